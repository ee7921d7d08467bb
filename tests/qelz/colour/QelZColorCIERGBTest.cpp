// Standard illuminants and the RGB-to-XYZ matrices of RGB spaces.
#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZMatrix3.h"

TEST(QelZColorCIERGB, StandardIlluminants) {
    _QELZVECTOR2 xy{9, 9};
    EXPECT_EQ(QelZColorCIE::GetxyStandardIlluminant(&xy, QelZColorCIE::STANDARD_ILLUMINANT_D50), 0);
    EXPECT_EQ(xy.x, 0.345703);
    EXPECT_EQ(xy.y, 0.358538);
    EXPECT_EQ(QelZColorCIE::GetxyStandardIlluminant(&xy, QelZColorCIE::_STANDARD_ILLUMINANT(7)), -1);
    EXPECT_EQ(QelZColorCIE::GetxyStandardIlluminant(&xy, QelZColorCIE::_STANDARD_ILLUMINANT(-1)), -1);
    EXPECT_EQ(xy.x, 0.345703);
}

// Rows are the XYZ of red, green and blue; the normalised matrix gives the white Y = 1, the plain
// one X + Y + Z = 3.
TEST(QelZColorCIERGB, sRGBMatrices) {
    _QELZVECTOR2 p[3], w;
    ASSERT_EQ(QelZColorCIE::GetsRGB(p, &w), 0);
    QelZMatrix3 n, plain, inverse;
    ASSERT_EQ(QelZColorCIE::CalcvRGB2XYZMatrix(&n, p, w, 1), 0);
    const double expect[3][3] = {{0.412391, 0.212639, 0.019331},
                                 {0.357584, 0.715169, 0.119195},
                                 {0.180481, 0.072192, 0.950532}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(n.At(r, c), expect[r][c], 1e-6);
    ASSERT_EQ(QelZColorCIE::CalcvRGB2XYZMatrix(&plain, p, w, 0), 0);
    double sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += plain.At(r, c);
    EXPECT_NEAR(sum, 3.0, 1e-12);
    ASSERT_EQ(QelZColorCIE::CalcXYZ2vRGBMatrix(&inverse, p, w, 1), 0);
    const QelZMatrix3 product = n.Mul(inverse);
    EXPECT_TRUE(product.IsSameAllowance(QelZMatrix3::m_unit));

    const _QELZVECTOR2 collinear[3] = {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}};
    EXPECT_EQ(QelZColorCIE::CalcvRGB2XYZMatrix(&n, collinear, w, 1), -10101);
}

TEST(QelZColorCIERGB, xyY2XYZ) {
    _QELZVECTOR3 out{7, 7, 7};
    EXPECT_EQ(QelZColorCIE::xyY2XYZ(&out, _QELZVECTOR3{0.3, 0, 0}), 0);
    EXPECT_EQ(out.x + out.y + out.z, 0.0);
    EXPECT_EQ(QelZColorCIE::xyY2XYZ(&out, _QELZVECTOR3{0.3, 0, 0.5}), -1);
    EXPECT_EQ(QelZColorCIE::xyY2XYZ(&out, _QELZVECTOR3{0.25, 0.5, 2}), 0);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 2.0);
    EXPECT_DOUBLE_EQ(out.z, 1.0);
}
