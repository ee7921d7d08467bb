#include "qelz/colour/QelZColorMatch.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorChart.h"
#include "qelz/colour/QelZColorMatrix.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/geometry/QelZAffin.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

QelZColorProfile MatchProfile() {
    QelZColorProfile p;
    EXPECT_EQ(p.SetEnvironment(1.0, 65535, nullptr, 100, 1, 1, 1), 0);
    return p;
}

QelZColorPatchScan Scan(bool gray, _QELZVECTOR3 target, _QELZVECTOR3 mean, int32_t count = 10, double weight = 1) {
    QelZColorPatchScan s;
    s.gray = gray;
    s.color = target;
    s.weight = weight;
    s.count = count;
    s.sum = QelZVector3(mean.x * count, mean.y * count, mean.z * count);
    return s;
}

QelZColorChart ChartOf(const std::vector<QelZColorPatchScan>& scans) {
    QelZColorChart c;
    EXPECT_EQ(c.SetColorPatchsScan(scans.data(), int32_t(scans.size())), 0);
    return c;
}

void ExpectBalance(const QelZColorProfile& p, double b, double g, double r) {
    EXPECT_NEAR(p.m_dBalance[0], b, 1e-12);
    EXPECT_NEAR(p.m_dBalance[1], g, 1e-12);
    EXPECT_NEAR(p.m_dBalance[2], r, 1e-12);
}

bool IsUnit(const _QELZMATRIX3& m) { return QelZMatrix3(m).IsSameAllowance(QelZMatrix3::m_unit); }

TEST(QelZColorMatchTest, SingleGreyPatch) {
    QelZColorMatrix estimator;
    QelZColorMatch match;
    match.m_pColorMatrix = &estimator;
    const QelZColorChart chart = ChartOf({Scan(true, {150, 150, 150}, {100, 200, 50})});
    QelZColorProfile p = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&p, chart, 0, 65535, -1, 0), 0);
    ExpectBalance(p, 1.5, 0.75, 3);
    EXPECT_TRUE(IsUnit(p.m_LinearMatrix));
    EXPECT_FALSE(p.m_bNonLinear);
    // With tone curves asked for, one grey patch builds none.
    QelZColorProfile q = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&q, chart, 1, 65535, -1, 0), 0);
    EXPECT_FALSE(q.m_bNonLinear);
    ExpectBalance(q, 1.5, 0.75, 3);
    // The black fit has no slope to fit with one grey patch: refused, the profile untouched.
    QelZColorProfile r = MatchProfile();
    EXPECT_EQ(match.ColorMatching(&r, chart, 0, 65535, -1, 1), -1);
    ExpectBalance(r, 1, 1, 1);
    // A reference component below 1 keeps the gains at 1.
    QelZColorProfile s = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&s, ChartOf({Scan(true, {150, 150, 150}, {0.5, 200, 50})}), 0, 65535, -1, 0), 0);
    ExpectBalance(s, 1, 1, 1);
}

TEST(QelZColorMatchTest, GreyPatchesGainsCurvesAndBlack) {
    QelZColorMatrix estimator;
    QelZColorMatch match;
    match.m_pColorMatrix = &estimator;
    // Greys measured 20, 110 and 210 for targets 10, 100 and 200: the reference is the
    // second brightest.
    const std::vector<QelZColorPatchScan> greys = {Scan(true, {10, 10, 10}, {20, 20, 20}),
                                                   Scan(true, {200, 200, 200}, {210, 210, 210}),
                                                   Scan(true, {100, 100, 100}, {110, 110, 110})};
    QelZColorProfile p = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&p, ChartOf(greys), 0, 65535, -1, 0), 0);
    ExpectBalance(p, 100.0 / 110, 100.0 / 110, 100.0 / 110);
    EXPECT_TRUE(IsUnit(p.m_LinearMatrix));
    EXPECT_FALSE(p.m_bAfterNonLinear0);
    // Black fit: gain (10 - 100) / (20 - 110) = 1, offset 20 - 10 = 10.
    QelZColorProfile b = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&b, ChartOf(greys), 0, 65535, -1, 1), 0);
    ExpectBalance(b, 1, 1, 1);
    ASSERT_TRUE(b.m_bAfterNonLinear0);
    QelZColorNonlinear after;
    ASSERT_EQ(b.GetAfterNonLinear0(&after), 0);
    EXPECT_NEAR(after.Convert({10, 10, 10}).y, 0, 1e-9);
    EXPECT_NEAR(after.Convert({65535, 65535, 65535}).x, 65535, 1e-6);
    // Black fit together with tone curves: curves, no offset.
    QelZColorProfile c = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&c, ChartOf(greys), 1, 65535, -1, 1), 0);
    EXPECT_TRUE(c.m_bNonLinear);
    EXPECT_FALSE(c.m_bAfterNonLinear0);
    QelZColorNonlinear nl;
    ASSERT_EQ(c.GetNonLinear(&nl), 0);
    // The curves keep their shape; their brightest point maps onto itself (the gains scale).
    EXPECT_NEAR(nl.Convert({110, 110, 110}).y, 100.0 * 210 / 200, 1e-6);
    EXPECT_NEAR(nl.Convert({210, 210, 210}).y, 210, 1e-6);
    // An offset that comes out negative sets no after stage.
    const std::vector<QelZColorPatchScan> lifted = {Scan(true, {30, 30, 30}, {20, 20, 20}),
                                                    Scan(true, {200, 200, 200}, {210, 210, 210}),
                                                    Scan(true, {100, 100, 100}, {110, 110, 110})};
    QelZColorProfile d = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&d, ChartOf(lifted), 0, 65535, -1, 1), 0);
    EXPECT_FALSE(d.m_bAfterNonLinear0);
}

TEST(QelZColorMatchTest, TooFewColourPatchesAndLeftOutScans) {
    QelZColorMatrix estimator;
    QelZColorMatch match;
    match.m_pColorMatrix = &estimator;
    std::vector<QelZColorPatchScan> s = {Scan(true, {100, 100, 100}, {100, 100, 100}),
                                         Scan(false, {200, 50, 50}, {180, 60, 55}),
                                         Scan(false, {50, 200, 50}, {60, 170, 55}),
                                         Scan(false, {50, 50, 200}, {52, 60, 190}, 0),   // failed scan
                                         Scan(false, {90, 90, 20}, {80, 95, 25}, 10, 0)};  // weight 0
    QelZColorProfile p = MatchProfile();
    EXPECT_EQ(match.ColorMatching(&p, ChartOf(s), 0, 65535, -1, 0), -1);
    EXPECT_TRUE(IsUnit(p.m_LinearMatrix));
    s[3] = Scan(false, {50, 50, 200}, {52, 60, 190});
    ASSERT_EQ(match.ColorMatching(&p, ChartOf(s), 0, 65535, -1, 0), 0);
    EXPECT_FALSE(IsUnit(p.m_LinearMatrix));
    QelZColorChart empty;
    EXPECT_EQ(match.ColorMatching(&p, empty, 0, 65535, -1, 0), -1);
    QelZColorMatch none;
    EXPECT_EQ(none.ColorMatching(&p, ChartOf(s), 0, 65535, -1, 0), -1);
}

TEST(QelZColorMatchTest, ChartToChart) {
    QelZColorMatrix estimator;
    estimator.SetCalcMethod(QelZColorMatrix::FREE);
    QelZColorMatch match;
    match.m_pColorMatrix = &estimator;
    const std::vector<QelZColorPatchScan> a = {Scan(false, {0, 0, 0}, {100, 20, 10}),
                                               Scan(false, {0, 0, 0}, {15, 120, 30}),
                                               Scan(false, {0, 0, 0}, {20, 25, 140})};
    // Chart b measured a's colours through a known matrix.
    const double K[3][3] = {{0.9, 0.1, 0.0}, {0.05, 0.8, 0.15}, {0.0, 0.2, 0.8}};
    std::vector<QelZColorPatchScan> b;
    for (const auto& s : a) {
        const double v[3] = {s.sum.x / s.count, s.sum.y / s.count, s.sum.z / s.count};
        _QELZVECTOR3 m{0, 0, 0};
        double* o[3] = {&m.x, &m.y, &m.z};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) *o[c] += v[r] * K[r][c];
        b.push_back(Scan(false, {1, 2, 3}, m, 7));
    }
    QelZColorProfile p = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&p, ChartOf(a), ChartOf(b), 0, 65535, -1), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.m_LinearMatrix.At(r, c), K[r][c], 1e-9) << r << c;
    // b's failed patch leaves a's patch out: two colour pairs are too few.
    b[1].count = 0;
    QelZColorProfile q = MatchProfile();
    EXPECT_EQ(match.ColorMatching(&q, ChartOf(a), ChartOf(b), 0, 65535, -1), -1);
}

// A 6 x 4 chart rendered through a known matrix and a projective warp, scanned and matched.
class QelZColorMatchScanTest : public tccbtest::StoreFixture {};

TEST_F(QelZColorMatchScanTest, RecoversTheRenderingMatrix) {
    std::string text = "ChartName=Synthetic\nChartRect=0 0 70 50\nPatchCount=6 4\nPatchCenterTopLeft=10 10\n"
                       "PatchCenterBottomRight=60 40\nPatchWidthHeight=5 5\n";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            char line[128];
            if (r == 3)
                std::snprintf(line, sizeof line, "TargetColor=GRAY %d %d %d\n", c, r, 40 + 30 * c);
            else
                std::snprintf(line, sizeof line, "TargetColor=1 %d %d %d %d %d\n", c, r, 60 + 22 * c, 70 + 40 * r,
                              190 - 18 * c - 25 * r);
            text += line;
        }
    QelZColorChart chart;
    QelZStorageMemory in(&text[0], int32_t(text.size()));
    ASSERT_EQ(chart.ReadFromTextFile(&in), 0);

    // K has columns summing to 1 (greys stay grey); pixels are 257 (target x K^-1).
    QelZMatrix3 K;
    const double k[3][3] = {{0.82, 0.10, 0.05}, {0.12, 0.75, 0.10}, {0.06, 0.15, 0.85}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) K.At(r, c) = k[r][c];
    _QELZMATRIX3 Kinv;
    ASSERT_EQ(K.Rev(&Kinv), 0);
    std::vector<_QELZPIXEL64> values;
    for (int32_t i = 0; i < 24; ++i) {
        const _QELZVECTOR3 t = chart.m_Patch[i].color;
        double o[3];
        for (int c = 0; c < 3; ++c) {
            o[c] = 257 * (t.x * Kinv.At(0, c) + t.y * Kinv.At(1, c) + t.z * Kinv.At(2, c));
            ASSERT_GT(o[c], 0);
            ASSERT_LT(o[c], 65535);
        }
        values.push_back({uint16_t(std::lround(o[0])), uint16_t(std::lround(o[1])), uint16_t(std::lround(o[2])), 0});
    }
    const QelZVector2 corners[4] = {QelZVector2(35, 25), QelZVector2(655, 60), QelZVector2(630, 480),
                                    QelZVector2(15, 440)};
    QelZAffin map;
    const QelZVector2 cc[4] = {QelZVector2(0, 0), QelZVector2(70, 0), QelZVector2(70, 50), QelZVector2(0, 50)};
    ASSERT_EQ(map.SetMapping(cc, corners), 0);
    const int32_t w = 700, h = 500;
    std::vector<_QELZPIXEL64> buf(size_t(w) * h, {0, 0, 0, 0});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const _QELZVECTOR2 p = map.Rconvert(QelZVector2(x, y));
            const int col = int(std::floor(p.x / 10.0 - 0.5)), row = int(std::floor(p.y / 10.0 - 0.5));
            if (col < 0 || col > 5 || row < 0 || row > 3) continue;
            buf[size_t(y) * w + x] = values[size_t(col + 6 * row)];
        }
    QelZTccb* image = NewImage(8);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->SetPixel(QelZRect(0, 0, w, h), QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
    QelZColorProfile scanProfile;
    ASSERT_EQ(scanProfile.SetPointxMax(65535), 0);
    ASSERT_EQ(chart.ScanFromTccb(image, corners, &scanProfile), 0);
    image->DisposeMySelf();

    QelZColorMatrix estimator;
    estimator.SetIdenCnt(200);
    QelZColorMatch match;
    match.m_pColorMatrix = &estimator;
    QelZColorProfile p = MatchProfile();
    ASSERT_EQ(match.ColorMatching(&p, chart, 0, 65535, -1, 0), 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.m_LinearMatrix.At(r, c), k[r][c], 1e-3) << r << c;
    ExpectBalance(p, 1.0 / 257, 1.0 / 257, 1.0 / 257);
    EXPECT_LT(match.m_EstimateValue, 0.05);
}

}  // namespace
