// The white-balance calculator: gains to temperature and back, calibration by presets, limits.
#include <cmath>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZWBCalc.h"

namespace {

// A camera whose virtual primaries come from a camera-to-sRGB matrix.
struct Camera {
    _QELZVECTOR2 primaries[3];
    _QELZVECTOR2 refGain{2.1, 1.45};
    double refK = 5200, refDelta = 0.002;
    Camera() {
        QelZMatrix3 m;
        const double rows[3][3] = {{1.62, -0.45, -0.17}, {-0.18, 1.42, -0.24}, {0.02, -0.38, 1.36}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.At(r, c) = rows[r][c];
        EXPECT_EQ(QelZColorCIE::sRGB2vRGB(primaries, m), 0);
    }
    int16_t Init(QelZWBCalc* calc, int32_t n = 0, const _QELZVECTOR2* gains = nullptr, const double* ks = nullptr,
                 const double* deltas = nullptr, const _QELZVECTOR2* gMin = nullptr, const _QELZVECTOR2* gMax = nullptr,
                 const double* kMin = nullptr, const double* dMax = nullptr) const {
        return calc->Init(refGain, refK, refDelta, primaries, gMin, gMax, kMin, nullptr, nullptr, dMax, n, gains, ks,
                          deltas);
    }
};

class QelZWBCalcTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QelZColorCIE::Init(), 0); }
    Camera cam;
};

TEST_F(QelZWBCalcTest, DefaultsAndReference) {
    QelZWBCalc calc;
    EXPECT_EQ(calc.m_TableCount, -1);
    EXPECT_EQ(calc.m_GainMax.x, 9.9);
    EXPECT_EQ(calc.m_KelvinMin, 2000.0);
    ASSERT_EQ(cam.Init(&calc), 0);
    EXPECT_EQ(calc.m_TableCount, 0);
    double r, b, K, d;
    ASSERT_EQ(calc.Kelvin2WB(&r, &b, cam.refK, cam.refDelta), 0);
    EXPECT_NEAR(r, cam.refGain.x, 1e-12);
    EXPECT_NEAR(b, cam.refGain.y, 1e-12);
    ASSERT_EQ(calc.WB2Kelvin(&K, cam.refGain.x, cam.refGain.y, &d), 0);
    EXPECT_NEAR(K, cam.refK, 1e-8);
    EXPECT_NEAR(d, cam.refDelta, 1e-12);
    _QELZVECTOR2 xy;
    ASSERT_EQ(calc.WB2xy(&xy, cam.refGain.x, cam.refGain.y), 0);
    EXPECT_NEAR(xy.x, calc.m_Whitexy.x, 1e-14);
    ASSERT_EQ(calc.xy2WB(&r, &b, xy, 0), 0);
    EXPECT_NEAR(r, cam.refGain.x, 1e-12);
    // Warmer light needs less red gain and more blue gain.
    double r2, b2;
    ASSERT_EQ(calc.Kelvin2WB(&r2, &b2, 3200, 0), 0);
    EXPECT_LT(r2, r);
    EXPECT_GT(b2, cam.refGain.y);
    // A zero gain is refused.
    EXPECT_EQ(calc.WB2Kelvin(&K, 0, 1.5, &d), -1);
    EXPECT_EQ(calc.WB2xy(&xy, 2, 0), -1);
}

TEST_F(QelZWBCalcTest, InitLimits) {
    const _QELZVECTOR2 big{5, 5}, small{1, 1}, tight{3, 3};
    const double k1500 = 1500, k1600 = 1600, d15 = 0.15, d16 = 0.16;
    const struct {
        const char* what;
        int32_t presets;
        const _QELZVECTOR2 *gMin, *gMax;
        const double *kMin, *dMax;
        int16_t status;
    } cases[] = {
        {"one preset", 1, nullptr, nullptr, nullptr, nullptr, -1},
        {"negative presets", -2, nullptr, nullptr, nullptr, nullptr, -1},
        {"kelvin min 1500", 0, nullptr, nullptr, &k1500, nullptr, -1},
        {"kelvin min 1600", 0, nullptr, nullptr, &k1600, nullptr, 0},
        {"delta max 0.15", 0, nullptr, nullptr, nullptr, &d15, 0},
        {"delta max 0.16", 0, nullptr, nullptr, nullptr, &d16, -1},
        {"min not below max", 0, &big, &small, nullptr, nullptr, -1},
        {"reference gain above max", 0, nullptr, &small, nullptr, nullptr, -1},
        {"reference gain within", 0, &small, &tight, nullptr, nullptr, 0},
    };
    const _QELZVECTOR2 g[1] = {{2, 1.5}};
    const double ks[1] = {5000};
    for (const auto& c : cases) {
        QelZWBCalc calc;
        EXPECT_EQ(cam.Init(&calc, c.presets, g, ks, nullptr, c.gMin, c.gMax, c.kMin, c.dMax), c.status) << c.what;
    }
    QelZWBCalc calc;
    EXPECT_EQ(calc.Init(cam.refGain, 1900.0, 0.0, cam.primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        0, nullptr, nullptr, nullptr),
              -1);  // reference below the temperature limit
    EXPECT_EQ(calc.Init(cam.refGain, 5000.0, 0.06, cam.primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        0, nullptr, nullptr, nullptr),
              -1);  // reference deviation outside
}

// Presets labelled on the camera's own scale: internal (K, delta) -> gains, labelled with a
// shifted temperature and deviation.
struct Presets {
    static constexpr int n = 5;
    _QELZVECTOR2 gains[n];
    double kelvins[n], deltas[n], internalK[n], internalDelta[n];
    explicit Presets(const Camera& cam) {
        QelZWBCalc plain;
        EXPECT_EQ(cam.Init(&plain), 0);
        const double k[n] = {2800, 3600, 5000, 6500, 8000};
        const double d[n] = {-0.003, 0.001, 0.004, 0.0, 0.006};
        for (int i = 0; i < n; ++i) {
            internalK[i] = k[i];
            internalDelta[i] = d[i];
            EXPECT_EQ(plain.Kelvin2WBInternal(&gains[i].x, &gains[i].y, k[i], d[i]), 0);
            kelvins[i] = k[i] * (1.03 + 0.01 * i);
            deltas[i] = i == 2 ? QelZWBCalc::kNoPresetDelta : d[i] - 0.002;
        }
    }
};

TEST_F(QelZWBCalcTest, CalibratedRoundTrips) {
    const Presets p(cam);
    QelZWBCalc calc;
    ASSERT_EQ(cam.Init(&calc, p.n, p.gains, p.kelvins, p.deltas), 0);
    EXPECT_EQ(calc.m_TableCount, p.n + 2);
    for (int i = 0; i < p.n; ++i) {
        // A preset without a deviation contributes no offset: its internal deviation is read.
        const double label = p.deltas[i] == QelZWBCalc::kNoPresetDelta ? p.internalDelta[i] : p.deltas[i];
        double r, b, K, d;
        ASSERT_EQ(calc.Kelvin2WB(&r, &b, p.kelvins[i], label), 0) << i;
        EXPECT_NEAR(r, p.gains[i].x, 1e-9) << i;
        EXPECT_NEAR(b, p.gains[i].y, 1e-9) << i;
        ASSERT_EQ(calc.WB2Kelvin(&K, p.gains[i].x, p.gains[i].y, &d), 0) << i;
        EXPECT_NEAR(K, p.kelvins[i], 1e-9 * p.kelvins[i]) << i;
        EXPECT_NEAR(d, label, 1e-9) << i;
        double ik, id;
        ASSERT_EQ(calc.ConvertToInternalKelvin(&ik, &id, p.kelvins[i], label), 0);
        EXPECT_NEAR(ik, p.internalK[i], 1e-9 * ik);
    }
    // Between presets the scales convert back and forth.
    double ik, id, ck, cd;
    ASSERT_EQ(calc.ConvertToInternalKelvin(&ik, &id, 4321, 0.003), 0);
    ASSERT_EQ(calc.ConvertToCameraKelvin(&ck, &cd, ik, id), 0);
    EXPECT_NEAR(ck, 4321, 1e-8);
    EXPECT_NEAR(cd, 0.003, 1e-12);
    EXPECT_EQ(calc.ConvertToInternalKelvin(&ik, &id, 0, 0), -1);
}

// A preset whose conversion fails is skipped wherever it stands; fewer than two usable presets
// fail and keep the calibration there was.
TEST_F(QelZWBCalcTest, FailingPresetsAreSkipped) {
    const Presets p(cam);
    // Gains of a light bluer than any temperature.
    const _QELZVECTOR2 bad{cam.refGain.x * 20, cam.refGain.y * 0.05};
    {
        QelZWBCalc probe;
        ASSERT_EQ(cam.Init(&probe), 0);
        double K;
        ASSERT_NE(probe.WB2KelvinInternal(&K, bad.x, bad.y, nullptr), 0);
    }
    for (int where : {0, Presets::n}) {  // failing first, failing last
        _QELZVECTOR2 g[Presets::n + 1];
        double k[Presets::n + 1], d[Presets::n + 1];
        for (int i = 0, j = 0; i <= Presets::n; ++i) {
            if (i == where) {
                g[i] = bad, k[i] = 4000, d[i] = 0;
            } else {
                g[i] = p.gains[j], k[i] = p.kelvins[j], d[i] = p.deltas[j];
                ++j;
            }
        }
        QelZWBCalc calc;
        ASSERT_EQ(cam.Init(&calc, Presets::n + 1, g, k, d), 0) << where;
        EXPECT_EQ(calc.m_TableCount, Presets::n + 2) << where;
        double r, b;
        ASSERT_EQ(calc.Kelvin2WB(&r, &b, p.kelvins[0], p.deltas[0]), 0);
        EXPECT_NEAR(r, p.gains[0].x, 1e-9) << where;
    }
    // Only one usable preset: failure, and the earlier calibration stays.
    QelZWBCalc calc;
    ASSERT_EQ(cam.Init(&calc, p.n, p.gains, p.kelvins, p.deltas), 0);
    double before;
    ASSERT_EQ(calc.Kelvin2WB(&before, nullptr, 4000, 0), 0);
    const _QELZVECTOR2 g2[3] = {bad, p.gains[1], bad};
    const double k2[3] = {3000, 4000, 5000};
    EXPECT_EQ(cam.Init(&calc, 3, g2, k2, nullptr), -1);
    EXPECT_EQ(calc.m_TableCount, p.n + 2);
    double after;
    ASSERT_EQ(calc.Kelvin2WB(&after, nullptr, 4000, 0), 0);
    EXPECT_EQ(after, before);
}

TEST_F(QelZWBCalcTest, GainLimits) {
    QelZWBCalc open;
    ASSERT_EQ(cam.Init(&open), 0);
    double rWarm, bWarm, rCool, bCool;
    ASSERT_EQ(open.Kelvin2WB(&rWarm, &bWarm, 2500, 0), 0);
    ASSERT_EQ(open.Kelvin2WB(&rCool, &bCool, 15000, 0), 0);
    ASSERT_LT(rWarm, cam.refGain.x);
    ASSERT_GT(bWarm, cam.refGain.y);
    // Limits that admit the reference but neither extreme.
    const _QELZVECTOR2 gMin{(rWarm + cam.refGain.x) / 2, (bCool + cam.refGain.y) / 2};
    const _QELZVECTOR2 gMax{(rCool + cam.refGain.x) / 2, (bWarm + cam.refGain.y) / 2};
    QelZWBCalc calc;
    ASSERT_EQ(cam.Init(&calc, 0, nullptr, nullptr, nullptr, &gMin, &gMax), 0);
    double r = -1, b = -1;
    EXPECT_EQ(calc.Kelvin2WB(&r, &b, 2500, 0), -1);
    EXPECT_EQ(r, -1.0);
    _QELZVECTOR2 warm, cool;
    ASSERT_EQ(QelZColorCIE::Kelvin2xy(&warm, 2500, 0), 0);
    ASSERT_EQ(QelZColorCIE::Kelvin2xy(&cool, 15000, 0), 0);
    EXPECT_EQ(calc.xy2WB(&r, &b, warm, 0), -1);
    ASSERT_EQ(calc.xy2WB(&r, &b, warm, 1), 0);
    EXPECT_EQ(r, gMin.x);  // red below the minimum
    EXPECT_EQ(b, gMax.y);  // blue above the maximum
    ASSERT_EQ(calc.xy2WB(&r, &b, cool, 1), 0);
    EXPECT_EQ(r, gMax.x);
    EXPECT_EQ(b, gMin.y);
    // Outside the camera's gamut: refused even with limiting.
    EXPECT_EQ(calc.xy2WB(&r, &b, {0.05, 0.9}, 1), -1);
}

TEST_F(QelZWBCalcTest, DeviationRange) {
    QelZWBCalc calc;
    const _QELZVECTOR2 gMin{1.2, 0.9}, gMax{3.0, 2.4};
    ASSERT_EQ(cam.Init(&calc, 0, nullptr, nullptr, nullptr, &gMin, &gMax), 0);
    double lo = 9, hi = 9;
    ASSERT_EQ(calc.Kelvin2DeltaBlackBodyMinMax(&lo, &hi, cam.refK, 1e-7), 0);
    EXPECT_LE(lo, cam.refDelta);
    EXPECT_GE(hi, cam.refDelta);
    EXPECT_GE(lo, calc.m_DeltaMin);
    EXPECT_LE(hi, calc.m_DeltaMax);
    // The ends found are valid and just beyond them is not (unless they are the limits).
    double r, b;
    EXPECT_EQ(calc.Kelvin2WB(&r, &b, cam.refK, lo), 0);
    EXPECT_EQ(calc.Kelvin2WB(&r, &b, cam.refK, hi), 0);
    if (lo > calc.m_DeltaMin) {
        EXPECT_NE(calc.Kelvin2WB(&r, &b, cam.refK, lo - 2e-7), 0);
    }
    if (hi < calc.m_DeltaMax) {
        EXPECT_NE(calc.Kelvin2WB(&r, &b, cam.refK, hi + 2e-7), 0);
    }
    EXPECT_TRUE(lo > calc.m_DeltaMin || hi < calc.m_DeltaMax);  // the limits bite somewhere

    // A tolerance that is not positive is refused instead of bisecting without end.
    EXPECT_EQ(calc.Kelvin2DeltaBlackBodyMinMax(&lo, &hi, cam.refK, 0), -1);
    EXPECT_EQ(calc.Kelvin2DeltaBlackBodyMinMax(&lo, &hi, cam.refK, -1e-3), -1);
    // No deviation keeps the gains within the limits at a very warm light.
    lo = 9;
    EXPECT_EQ(calc.Kelvin2DeltaBlackBodyMinMax(&lo, &hi, 2000, 1e-6), -1);
    EXPECT_EQ(lo, 9.0);
}

}  // namespace
