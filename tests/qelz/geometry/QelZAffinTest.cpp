#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qelz/geometry/QelZAffin.h"

namespace {

constexpr double kTol = 1e-10;

void ExpectPoint(const _QELZVECTOR2& p, double x, double y, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST(QelZAffin, IdentityStaysInactive) {
    QelZAffin a;
    EXPECT_EQ(a.IsActive(), 0);
    const QelZVector2 sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(a.SetMapping(sq, sq), 0);
    EXPECT_EQ(a.IsActive(), 0);
    ASSERT_EQ(a.SetZoom(3.0), 0);
    ExpectPoint(a.Convert(_QELZVECTOR2{4.25, -7}), 4.25, -7, 0);
    ExpectPoint(a.Rconvert(_QELZVECTOR2{4.25, -7}), 4.25, -7, 0);
}

TEST(QelZAffin, ScalingAndZoom) {
    QelZAffin a;
    const QelZVector2 unit[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const QelZVector2 twice[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    ASSERT_EQ(a.SetMapping(unit, twice), 0);
    EXPECT_EQ(a.IsActive(), 1);
    ExpectPoint(a.Convert(_QELZVECTOR2{0.5, 0.5}), 1, 1);
    ExpectPoint(a.Rconvert(_QELZVECTOR2{1, 1}), 0.5, 0.5);
    ASSERT_EQ(a.SetZoom(2), 0);
    ExpectPoint(a.Convert(_QELZVECTOR2{0.5, 0.5}), 2, 2);
    ExpectPoint(a.Rconvert(_QELZVECTOR2{2, 2}), 0.5, 0.5);
    for (double bad : {0.0, -2.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(a.SetZoom(bad), -10002);
    EXPECT_EQ(a.GetZoom(), 2.0);
}

TEST(QelZAffin, DegenerateCornersFail) {
    QelZAffin a;
    const QelZVector2 collinear[] = {{0, 0}, {1, 1}, {2, 2}, {0, 5}};
    const QelZVector2 ok[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(a.SetMapping(collinear, ok), -10101);
    EXPECT_EQ(a.IsActive(), 0);
    EXPECT_EQ(a.SetMapping(ok, collinear), -10101);
    EXPECT_EQ(a.IsActive(), 0);
    // A fourth point on the line of two others gives a zero coefficient.
    const QelZVector2 fourth[] = {{0, 0}, {4, 0}, {4, 4}, {2, 0}};
    EXPECT_EQ(a.SetMapping(fourth, ok), -10101);
    QelZMatrix3 m;
    EXPECT_EQ(QelZAffin::CalcMatrix(nullptr, ok, ok), -10001);
    EXPECT_EQ(QelZAffin::CalcMatrix(&m, ok, ok), 0);
}

// A projective transform composed with its inverse gives every point back within the tolerance.
TEST(QelZAffin, ComposedWithInverseIsIdentity) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> jitter(-15.0, 15.0), pos(-100.0, 600.0), zoom(0.25, 4.0);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        const QelZVector2 src[] = {{0, 0}, {500, 0}, {500, 400}, {0, 400}};
        QelZVector2 dst[4];
        for (int i = 0; i < 4; ++i) dst[i] = QelZVector2(src[i].x + jitter(rng), src[i].y + jitter(rng));
        QelZAffin a;
        ASSERT_EQ(a.SetMapping(src, dst), 0);
        ASSERT_EQ(a.SetZoom(zoom(rng)), 0);
        // The corners land where they were asked to.
        for (int i = 0; i < 4; ++i)
            ExpectPoint(a.Convert(src[i]), dst[i].x * a.GetZoom(), dst[i].y * a.GetZoom(), 1e-8);
        for (int k = 0; k < 20; ++k) {
            const _QELZVECTOR2 p{pos(rng), pos(rng)};
            const _QELZVECTOR2 back = a.Rconvert(a.Convert(p));
            const double scale = std::max(1.0, std::hypot(p.x, p.y));
            EXPECT_LE(std::hypot(back.x - p.x, back.y - p.y), kTol * scale);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4000);
}

TEST(QelZAffin, ValidBox) {
    const QelZVector2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const QelZVector2 crossed[] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    const QelZVector2 concave[] = {{0, 0}, {10, 0}, {5, 1}, {0, 10}};
    const QelZVector2 flat[] = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    const QelZVector2 reversed[] = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
    EXPECT_EQ(QelZAffin::IsValidBox(square), 1);
    EXPECT_EQ(QelZAffin::IsValidBox(crossed), 0);
    EXPECT_EQ(QelZAffin::IsValidBox(concave), 0);
    EXPECT_EQ(QelZAffin::IsValidBox(flat), 0);
    EXPECT_EQ(QelZAffin::IsValidBox(reversed), 1);  // convexity, whatever the turning sense
}

TEST(QelZAffin, StraighteningAQuad) {
    QelZAffin a;
    const QelZVector2 upright[] = {{2, 3}, {12, 3}, {12, 9}, {2, 9}};
    ASSERT_EQ(a.SetMapping(upright), 0);
    EXPECT_EQ(a.IsActive(), 0);
    ExpectPoint(a.Convert(upright[2]), 12, 9);

    // A rotated square becomes an upright square of the same size about the same centre.
    const double c = std::cos(0.3), s = std::sin(0.3);
    QelZVector2 rot[4];
    const double corners[4][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    for (int i = 0; i < 4; ++i)
        rot[i] = QelZVector2(100 + c * corners[i][0] - s * corners[i][1], 50 + s * corners[i][0] + c * corners[i][1]);
    ASSERT_EQ(a.SetMapping(rot), 0);
    EXPECT_EQ(a.IsActive(), 1);
    for (int i = 0; i < 4; ++i) ExpectPoint(a.Convert(rot[i]), 100 + corners[i][0], 50 + corners[i][1], 1e-9);

    const QelZVector2 degenerate[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(a.SetMapping(degenerate), -10101);
}

TEST(QelZAffin, IntegerCoefficients) {
    QelZAffin id;
    EXPECT_EQ(id.GetIntCoef(0, 0), 32000 * 65536);
    EXPECT_EQ(id.GetIntCoef(1, 1), 32000 * 65536);
    EXPECT_EQ(id.GetIntCoef(0, 1), 0);
    EXPECT_EQ(id.GetIntCoef(0, 2), 0);
    EXPECT_EQ(id.GetIntCoef22(), int64_t(32000) * 65536);
    EXPECT_EQ(id.GetIntCoef20(), 0);

    // A pure translation by (100, -50) and a zoom of 2: destination pixel (x, y) maps to the
    // source point (x / 2 - 100, y / 2 + 50).
    QelZAffin a;
    const QelZVector2 src[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const QelZVector2 dst[] = {{100, -50}, {110, -50}, {110, -40}, {100, -40}};
    ASSERT_EQ(a.SetMapping(src, dst), 0);
    ASSERT_EQ(a.SetZoom(2.0), 0);
    for (int x : {0, 7, 1000, 32768})
        for (int y : {0, -3, 2000}) {
            const double sx = (double(x) * a.GetIntCoef(0, 0) + double(y) * a.GetIntCoef(1, 0)) / 65536.0 +
                              double(a.GetIntCoef20()) / 4294967296.0;
            const double sw = (double(x) * a.GetIntCoef(0, 2) + double(y) * a.GetIntCoef(1, 2)) / 65536.0 +
                              double(a.GetIntCoef22()) / 65536.0;
            EXPECT_NEAR(sx / sw, x / 2.0 - 100, 1e-3);
        }
}

TEST(QelZAffin, HosenVector) {
    QelZAffin id;
    const QelZVector3 n = id.GetHosenVector(1.0);
    EXPECT_DOUBLE_EQ(n.x, 0.0);
    EXPECT_DOUBLE_EQ(n.y, 0.0);
    EXPECT_DOUBLE_EQ(n.z, -1.0);  // (0, 1, 0) x (1, 0, 0)
}

}  // namespace
