#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorSpectralBasics.h"
#include "qelz/curve/QelZCnvPolyLine.h"

namespace {

TEST(QelZColor, ConversionTables) {
    EXPECT_EQ(QelZColor::Init(), 0);
    EXPECT_EQ(QelZColor::Init(), 0);
    ASSERT_EQ(QelZColor::m_bTblCreated.load(), 1);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(QelZColor::m_GammaTbl[i], int(255.0 * std::pow(i / 255.0, 1.8))) << i;
        EXPECT_EQ(QelZColor::m_rGammaTbl[i], int(255.0 * std::pow(i / 255.0, 1 / 1.8))) << i;
    }
    EXPECT_EQ(QelZColor::m_GammaTbl[0], 0);
    EXPECT_EQ(QelZColor::m_GammaTbl[128], 73);
    EXPECT_EQ(QelZColor::m_rGammaTbl[128], 173);
    EXPECT_EQ(QelZColor::m_rGammaTbl[255], 255);

    const struct {
        int k, v;
    } div10[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {2549, 255}, {2550, 255}, {2551, 0}, {2559, 0}};
    for (const auto& c : div10) EXPECT_EQ(QelZColor::m_Div10Tbl[c.k], c.v) << c.k;

    // Signed index, products truncated toward zero.
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[1].green, 0);
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[1].blue, 1);
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[255].green, 0);   // a = -1
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[255].blue, -1);
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[128].green, -43);  // a = -128
    EXPECT_EQ(QelZColor::YCC2RGB_CbTbl[128].blue, -227);
    EXPECT_EQ(QelZColor::YCC2RGB_CrTbl[127].red, 178);
    EXPECT_EQ(QelZColor::YCC2RGB_CrTbl[127].green, 90);
    EXPECT_EQ(QelZColor::YCC2RGB_CrTbl[129].red, -178);   // a = -127
    EXPECT_EQ(QelZColor::YCC2RGB_CrTbl[129].green, -90);

    const QelZRGB2YCCEntry r = QelZColor::RGB2YCC_RTbl[255], g = QelZColor::RGB2YCC_GTbl[255],
                           b = QelZColor::RGB2YCC_BTbl[255];
    EXPECT_EQ(r.y + g.y + b.y, 253);  // white
    EXPECT_EQ(int(r.cb), 42);
    EXPECT_EQ(int(r.cr), 127);
    EXPECT_EQ(int(g.cb), 84);
    EXPECT_EQ(int(g.cr), 106);
    EXPECT_EQ(int(b.cb), 127);
    EXPECT_EQ(int(b.cr), 20);
}

TEST(QelZColorCIE, CrossingPointsOfTheIsotemperatureLines) {
    EXPECT_EQ(QelZColorCIE::Init(), 0);
    EXPECT_EQ(QelZColorCIE::Init(), 0);
    ASSERT_TRUE(QelZColorCIE::IsInit());
    EXPECT_EQ(QelZColorCIE::GetBlackBodyRowCount(), 65);
    const _QELZVECTOR2* c = QelZColorCIE::GetCrossingPoints();
    ASSERT_NE(c, nullptr);
    const struct {
        int j;
        double u, v;
    } cases[] = {{0, 0.4017745, 0.2094390}, {50, 0.3336563, 0.0350737}, {63, 0.3416687, -0.2744240}};
    for (const auto& k : cases) {
        EXPECT_NEAR(c[k.j].x, k.u, 5e-7) << k.j;
        EXPECT_NEAR(c[k.j].y, k.v, 5e-7) << k.j;
    }
    // The locus curves run through the rows.
    const QelZCnvPolyLine& u = QelZColorCIE::GetMired2u();
    const QelZCnvPolyLine& v = QelZColorCIE::GetMired2v();
    ASSERT_EQ(u.GetPointNum(), 65);
    ASSERT_EQ(v.GetPointNum(), 65);
    EXPECT_EQ(u.GetPoints()[10].x, 100.0);
    EXPECT_EQ(u.GetPoints()[10].y, 0.190312);
    EXPECT_EQ(v.GetPoints()[64].x, 640.0);
    EXPECT_EQ(v.GetPoints()[64].y, 0.360483);
    // Every crossing lies below the locus.
    for (int j = 0; j < 64; ++j) EXPECT_LT(c[j].y, QelZColorCIE::m_BlackBodyTbl[j][2]) << j;
}

TEST(QelZColorSpectreBasicFunctions, ColourMatchingFunctions) {
    const QelZVector3 at555 = QelZColorSpectreBasicFunctions::GetSpectreXYZ(555.0);
    EXPECT_EQ(at555.x, 0.5120501);
    EXPECT_EQ(at555.y, 1.0);
    EXPECT_EQ(at555.z, 0.005749999);
    const QelZVector3 a = QelZColorSpectreBasicFunctions::GetSpectreXYZ(360.0);
    const QelZVector3 b = QelZColorSpectreBasicFunctions::GetSpectreXYZ(365.0);
    const QelZVector3 mid = QelZColorSpectreBasicFunctions::GetSpectreXYZ(362.5);
    EXPECT_DOUBLE_EQ(mid.x, (a.x + b.x) / 2);
    EXPECT_DOUBLE_EQ(mid.y, (a.y + b.y) / 2);
    EXPECT_DOUBLE_EQ(mid.z, (a.z + b.z) / 2);
    EXPECT_EQ(QelZColorSpectreBasicFunctions::GetSpectreXYZ(830.0).y, 0.00000045181);
    for (double w : {359.9, 830.1, -1.0, 1e300, std::nan("")}) {
        const QelZVector3 z = QelZColorSpectreBasicFunctions::GetSpectreXYZ(w);
        EXPECT_EQ(z.x, 0.0) << w;
        EXPECT_EQ(z.y, 0.0) << w;
        EXPECT_EQ(z.z, 0.0) << w;
    }
}

TEST(QelZColorSpectreBasicFunctions, InitMakesTheD65LightAndItsXYZOnce) {
    const int16_t first = QelZColorSpectreBasicFunctions::Init();
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(QelZColorSpectreBasicFunctions::Init(), 1);
    const double* d65 = QelZColorSpectreBasicFunctions::GetLightD65();
    ASSERT_NE(d65, nullptr);
    EXPECT_EQ(d65[0], 49.98);
    EXPECT_EQ(d65[36], 100.0);  // 560 nm
    EXPECT_EQ(d65[80], 63.38);
    const QelZVector3 xyz = QelZColorSpectreBasicFunctions::GetXYZLightD65();
    EXPECT_NEAR(xyz.x, 24.7988, 5e-5);
    EXPECT_NEAR(xyz.y, 26.0923, 5e-5);
    EXPECT_NEAR(xyz.z, 28.4089, 5e-5);
    const double sum = xyz.x + xyz.y + xyz.z;
    EXPECT_NEAR(xyz.x / sum, 0.31272, 5e-6);
    EXPECT_NEAR(xyz.y / sum, 0.32903, 5e-6);
}

// The start-ups of the three table sets run at once from several threads: each table is built
// once and every caller finds it complete.
TEST(QelZColourTables, InitialisationFromSeveralThreads) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::vector<int> ok(kThreads, 0);
    std::vector<int> spectreZero(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ok, &spectreZero] {
            QelZColor::Init();
            const int16_t cie = QelZColorCIE::Init();
            const int16_t sp = QelZColorSpectreBasicFunctions::Init();
            spectreZero[size_t(t)] = sp == 0;
            const _QELZVECTOR2* c = QelZColorCIE::GetCrossingPoints();
            ok[size_t(t)] = cie == 0 && (sp == 0 || sp == 1) && c && c[0].x > 0.4 &&
                            QelZColor::m_Div10Tbl[2550] == 255 &&
                            QelZColor::YCC2RGB_CbTbl[128].blue == -227 &&
                            QelZColorSpectreBasicFunctions::GetXYZLightD65().y > 26.0;
        });
    }
    for (auto& th : threads) th.join();
    int builders = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(ok[size_t(t)], 1) << t;
        builders += spectreZero[size_t(t)];
    }
    EXPECT_LE(builders, 1);  // at most one caller built the model (none if an earlier test did)
}

}  // namespace
