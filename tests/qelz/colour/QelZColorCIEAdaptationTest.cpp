// Bradford adaptation, white-keeping normalisation, the camera-setting conversion matrix and the
// crossing of two colour pairs.
#include <cmath>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"

namespace {

QelZMatrix3 Rows(const double (&r)[3][3]) {
    QelZMatrix3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = r[i][j];
    return m;
}

void ExpectNear(const _QELZVECTOR3& a, const _QELZVECTOR3& e, double tol) {
    EXPECT_NEAR(a.x, e.x, tol);
    EXPECT_NEAR(a.y, e.y, tol);
    EXPECT_NEAR(a.z, e.z, tol);
}

TEST(QelZColorCIEAdaptation, D65AndD50) {
    const double r6550[3][3] = {{1.0478870, 0.0295828, -0.0092518},
                                {0.0229194, 0.9904826, 0.0150723},
                                {-0.0502158, -0.0170787, 0.7516808}};
    const double r5065[3][3] = {{0.9555117, -0.0283257, 0.0123285},
                                {-0.0230735, 1.0099439, -0.0205349},
                                {0.0633085, 0.0210543, 1.3307089}};
    // The images of X, Y and Z are the rows.
    const _QELZVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(QelZColorCIE::XYZD65toXYZD50(static_cast<_QELZVECTOR3*>(nullptr), axes[0]), 0);  // prepares only
    for (int i = 0; i < 3; ++i) {
        _QELZVECTOR3 a, b;
        ASSERT_EQ(QelZColorCIE::XYZD65toXYZD50(&a, axes[i]), 0);
        ASSERT_EQ(QelZColorCIE::XYZD50toXYZD65(&b, axes[i]), 0);
        ExpectNear(a, {r6550[i][0], r6550[i][1], r6550[i][2]}, 1e-7);
        ExpectNear(b, {r5065[i][0], r5065[i][1], r5065[i][2]}, 1e-7);
    }
    const _QELZVECTOR3 d65{0.950456, 1, 1.089058}, d50{0.964202, 1, 0.824903};
    _QELZVECTOR3 w, back;
    ASSERT_EQ(QelZColorCIE::XYZD65toXYZD50(&w, d65), 0);
    ExpectNear(w, d50, 1e-6);
    ASSERT_EQ(QelZColorCIE::XYZD50toXYZD65(&back, w), 0);
    ExpectNear(back, d65, 1e-12);
    // The matrix form converts each row: sRGB's D65 matrix becomes one with the D50 white.
    QelZMatrix3 m50;
    ASSERT_EQ(QelZColorCIE::XYZD65toXYZD50(&m50, QelZColorCIE::GetsRGB2XYZ(1)), 0);
    EXPECT_NEAR(m50.At(0, 0) + m50.At(1, 0) + m50.At(2, 0), 0.964202, 1e-6);
    EXPECT_NEAR(m50.At(0, 2) + m50.At(1, 2) + m50.At(2, 2), 0.824903, 1e-6);
    QelZMatrix3 m65;
    ASSERT_EQ(QelZColorCIE::XYZD50toXYZD65(&m65, m50), 0);
    EXPECT_TRUE(m65.IsSameAllowance(QelZColorCIE::GetsRGB2XYZ(1)));
}

TEST(QelZColorCIEAdaptation, AnyWhites) {
    const _QELZVECTOR3 d65{0.950456, 1, 1.089058}, d50{0.964202, 1, 0.824903}, a{1.0985, 1, 0.3558};
    const _QELZVECTOR3 colour{0.3, 0.4, 0.2};
    _QELZVECTOR3 out, ref;
    ASSERT_EQ(QelZColorCIE::CalcColorAdaptation(&out, colour, d65, d65), 0);  // identity
    ExpectNear(out, colour, 1e-14);
    // The destination's luminance does not matter: 2 x D50 gives the D65 -> D50 matrix.
    ASSERT_EQ(QelZColorCIE::CalcColorAdaptation(&out, colour, {2 * d50.x, 2, 2 * d50.z}, d65), 0);
    ASSERT_EQ(QelZColorCIE::XYZD65toXYZD50(&ref, colour), 0);
    ExpectNear(out, ref, 1e-6);  // the table whites differ from these in the seventh place
    // Alternating pairs recompute every time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QelZColorCIE::CalcColorAdaptation(&out, d65, a, d65), 0);
        ExpectNear(out, a, 1e-12);
        ASSERT_EQ(QelZColorCIE::CalcColorAdaptation(&out, a, d50, a), 0);
        ExpectNear(out, d50, 1e-12);
    }
    // A white without luminance is refused rather than divided by.
    out = {7, 7, 7};
    EXPECT_EQ(QelZColorCIE::CalcColorAdaptation(&out, colour, {0.5, 0, 0.5}, d65), -1);
    EXPECT_EQ(QelZColorCIE::CalcColorAdaptation(&out, colour, d50, {0, 0, 0}), -1);
    EXPECT_EQ(out.x, 7.0);
}

TEST(QelZColorCIEAdaptation, NormalizeColorMatrix) {
    const QelZMatrix3 m = Rows({{1.6, -0.2, 0.1}, {-0.4, 1.5, -0.3}, {0.0, -0.1, 1.4}});
    QelZMatrix3 n, residual;
    _QELZVECTOR3 gains;
    ASSERT_EQ(QelZColorCIE::NormalizeColorMatrix(&n, m, &gains, &residual), 0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(n.At(0, j) + n.At(1, j) + n.At(2, j), 1.0, 1e-15);
    QelZMatrix3 again;
    ASSERT_EQ(QelZColorCIE::NormalizeColorMatrix(&again, n, nullptr, nullptr), 0);
    EXPECT_TRUE(again.IsSameAllowance(n));
    // residual = N^-1 G^-1 M with g the diagonal of M N^-1.
    QelZMatrix3 ni;
    ASSERT_EQ(n.Rev(&ni), 0);
    const QelZMatrix3 mni = m.Mul(ni);
    EXPECT_NEAR(gains.x, mni.At(0, 0), 1e-15);
    EXPECT_NEAR(gains.z, mni.At(2, 2), 1e-15);
    QelZMatrix3 gi;
    gi.At(0, 0) = 1 / gains.x, gi.At(1, 1) = 1 / gains.y, gi.At(2, 2) = 1 / gains.z;
    EXPECT_TRUE(residual.IsSameAllowance(ni.Mul(gi).Mul(m)));

    n = QelZMatrix3::m_unit;
    EXPECT_EQ(QelZColorCIE::NormalizeColorMatrix(&n, Rows({{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}), nullptr, nullptr), -1);
    EXPECT_TRUE(n.IsSameAllowance(QelZMatrix3::m_unit));
}

TEST(QelZColorCIEAdaptation, ConversionMatrix) {
    const QelZMatrix3 a = Rows({{1.7, -0.5, -0.2}, {-0.2, 1.4, -0.2}, {0.05, -0.45, 1.4}});
    const QelZMatrix3 b = Rows({{1.5, -0.3, -0.2}, {-0.25, 1.5, -0.25}, {0.0, -0.5, 1.5}});
    QelZMatrix3 out;
    ASSERT_EQ(QelZColorCIE::CalcConversionMatrix(&out, a, 2.0, 1.5, a, 2.0, 1.5), 0);
    EXPECT_TRUE(out.IsSameAllowance(QelZMatrix3::m_unit));
    EXPECT_EQ(QelZColorCIE::CalcConversionMatrix(nullptr, a, 2.0, 1.5, a, 2.0, 1.5), -1);
    // Doubling only the second setting's red gain halves what the first setting reads back for
    // an XYZ colour's red share: out = Q2^-1 Q1 with Q2 = diag(2, 1, 1) Q1.
    ASSERT_EQ(QelZColorCIE::CalcConversionMatrix(&out, b, 1.0, 1.0, b, 2.0, 1.0), 0);
    QelZMatrix3 expect;
    QelZMatrix3 q1i;  // computed independently: out = Q1^-1 diag(1/2, 1, 1) Q1
    QelZMatrix3 J;
    J.At(0, 2) = J.At(1, 1) = J.At(2, 0) = 1;
    const QelZMatrix3 q1 = J.Mul(b).Mul(J).Mul(QelZColorCIE::GetsRGB2XYZ(0));
    ASSERT_EQ(q1.Rev(&q1i), 0);
    QelZMatrix3 half = QelZMatrix3::m_unit;
    half.At(0, 0) = 0.5;
    expect = q1i.Mul(half).Mul(q1);
    EXPECT_TRUE(out.IsSameAllowance(expect));
    ASSERT_EQ(QelZColorCIE::CalcConversionMatrix(&out, a, 1, 1, QelZMatrix3::m_zero, 1, 1), -10101);
}

TEST(QelZColorCIEAdaptation, CrossColorMatching) {
    // P0, P1 span a plane through the origin; the segment P3 -> P2 crosses it.
    const _QELZVECTOR3 P[4] = {{1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1}, {0.2, 0.4, -1}};
    double w[4] = {9, 9, 9, 9}, scale = 0;
    QelZVector3 point;
    ASSERT_EQ(QelZColorCIE::CalcCrossColorMatching(w, &scale, &point, P), 0);
    EXPECT_NEAR(point.z, 0, 1e-15);
    EXPECT_NEAR(point.x, 0.25, 1e-15);
    EXPECT_NEAR(point.y, 0.35, 1e-15);
    EXPECT_NEAR(w[0] + w[1], 1, 1e-15);
    EXPECT_NEAR(w[2], 0.5, 1e-15);  // halfway along the segment
    EXPECT_NEAR(point.x, w[0] * scale * P[0].x + w[1] * P[1].x, 1e-15);
    // P3 on the same side as P2: no crossing, but the weights are written.
    const _QELZVECTOR3 Q[4] = {{1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1}, {0.2, 0.4, 0.5}};
    w[2] = 9;
    EXPECT_EQ(QelZColorCIE::CalcCrossColorMatching(w, &scale, &point, Q), -1);
    EXPECT_NE(w[2], 9.0);
    EXPECT_LT(w[2], 0);
}

}  // namespace
