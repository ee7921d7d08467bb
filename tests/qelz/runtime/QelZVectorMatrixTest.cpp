#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"
#include "qelz/runtime/QelZVectorN.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

QelZMatrix3 FromRows(std::initializer_list<double> e) {
    QelZMatrix3 m;
    int k = 0;
    for (double v : e) {
        m.At(k / 3, k % 3) = v;
        ++k;
    }
    return m;
}

::testing::AssertionResult Near(const _QELZMATRIX3& a, const _QELZMATRIX3& b, double tol) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.At(r, c) - b.At(r, c)) <= tol))
                return ::testing::AssertionFailure()
                       << "element (" << r << "," << c << "): " << a.At(r, c) << " vs " << b.At(r, c);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(QelZMatrix3, LayoutIsColumnsAndConstantsAreReady) {
    QelZMatrix3 m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m.v[0].x, 1);  // column 0 holds row 0..2 of the first column
    EXPECT_EQ(m.v[0].y, 4);
    EXPECT_EQ(m.v[0].z, 7);
    EXPECT_EQ(m.v[2].x, 3);
    EXPECT_TRUE(Near(QelZMatrix3::m_zero, QelZMatrix3(), 0));
    QelZMatrix3 u;
    u.SetUnit();
    EXPECT_TRUE(Near(QelZMatrix3::m_unit, u, 0));
    EXPECT_EQ(QelZMatrix3::m_unit.At(1, 1), 1.0);
    EXPECT_EQ(QelZMatrix3::m_unit.At(1, 2), 0.0);
}

TEST(QelZMatrix3, ProductsActOnColumnVectors) {
    const QelZMatrix3 m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 10});
    const QelZVector3 r = m.Mul(QelZVector3(1, -1, 2));
    EXPECT_EQ(r.x, 1 - 2 + 6);
    EXPECT_EQ(r.y, 4 - 5 + 12);
    EXPECT_EQ(r.z, 7 - 8 + 20);
    const QelZMatrix3 n = FromRows({0, 1, 0, 0, 0, 1, 1, 0, 0});  // a permutation
    EXPECT_TRUE(Near(m.Mul(n), FromRows({3, 1, 2, 6, 4, 5, 10, 7, 8}), 0));
    EXPECT_TRUE(Near(n.Mul(m), FromRows({4, 5, 6, 7, 8, 10, 1, 2, 3}), 0));
}

TEST(QelZMatrix3, InverseAndSolve) {
    const QelZMatrix3 m = FromRows({2, -1, 0, -1, 2, -1, 0, -1, 2});
    QelZMatrix3 inv;
    ASSERT_EQ(m.Rev(&inv), 0);
    EXPECT_TRUE(Near(inv, FromRows({0.75, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.75}), 1e-15));
    EXPECT_TRUE(Near(m.Mul(inv), QelZMatrix3::m_unit, 1e-15));
    EXPECT_EQ(m.RevAllowance(&inv), 0);

    const QelZMatrix3 a = FromRows({3, 1, -2, 1, 4, 0.5, -2, 0, 5});
    _QELZVECTOR3 x{9, 9, 9};
    ASSERT_EQ(a.Solve(&x, QelZVector3(1, 2, 3)), 0);
    const QelZVector3 back = a.Mul(x);
    EXPECT_NEAR(back.x, 1, 1e-14);
    EXPECT_NEAR(back.y, 2, 1e-14);
    EXPECT_NEAR(back.z, 3, 1e-14);
}

TEST(QelZMatrix3, SingularMatricesGiveStatusAndLeaveOutputAlone) {
    const QelZMatrix3 singular = FromRows({1, 2, 3, 2, 4, 6, 0, 1, 1});
    QelZMatrix3 out = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9});
    const QelZMatrix3 before = out;
    _QELZVECTOR3 x{7, 7, 7};
    EXPECT_EQ(singular.Rev(&out), -10101);
    EXPECT_EQ(singular.RevAllowance(&out), -10101);
    EXPECT_EQ(singular.Solve(&x, QelZVector3(1, 2, 3)), -10101);
    EXPECT_EQ(QelZMatrix3().Rev(&out), -10101);
    EXPECT_TRUE(Near(out, before, 0));
    EXPECT_EQ(x.x, 7);

    // Determinant 1e-12: invertible, but within the allowance.
    const QelZMatrix3 tiny = FromRows({1e-4, 0, 0, 0, 1e-4, 0, 0, 0, 1e-4});
    EXPECT_EQ(tiny.Rev(&out), 0);
    EXPECT_NEAR(out.At(0, 0), 1e4, 1e-8);
    out = before;
    EXPECT_EQ(tiny.RevAllowance(&out), -10101);
    EXPECT_TRUE(Near(out, before, 0));
}

TEST(QelZMatrix3, BuildersOfSaturationRotationAndColorMatching) {
    QelZMatrix3 s;
    EXPECT_EQ(s.MakeUpSaturation(1), 0);
    EXPECT_TRUE(Near(s, QelZMatrix3::m_unit, 0));
    for (double sat : {0.0, -1.0}) {
        s.MakeUpSaturation(sat);
        EXPECT_TRUE(Near(s, FromRows({1 / 3., 1 / 3., 1 / 3., 1 / 3., 1 / 3., 1 / 3., 1 / 3., 1 / 3., 1 / 3.}), 1e-16));
    }
    s.MakeUpSaturation(1.6);
    const QelZVector3 grey = s.Mul(QelZVector3(0.4, 0.4, 0.4));
    EXPECT_NEAR(grey.y, 0.4, 1e-15);  // rows sum to 1: greys stay grey
    EXPECT_NEAR(s.At(0, 0), 1.4, 1e-15);

    _QELZMATRIX3 rot;
    QelZMatrix3::MakeUpRotationMatrix(&rot, 0, 0, kPi / 2);
    const QelZVector3 y = QelZMatrix3(rot).Mul(QelZVector3(1, 0, 0));
    EXPECT_NEAR(y.x, 0, 1e-15);
    EXPECT_NEAR(y.y, 1, 1e-15);
    EXPECT_NEAR(y.z, 0, 1e-15);
    QelZMatrix3::MakeUpRotationMatrix(&rot, 1e-11, -1e-11, 0);  // all factors skipped exactly
    EXPECT_TRUE(Near(rot, QelZMatrix3::m_unit, 0));
    // Order Rz * Ry * Rx: x first. Rotating x by 90 degrees about X then Z maps (0, 1, 0) to (0, 0, 1).
    QelZMatrix3::MakeUpRotationMatrix(&rot, kPi / 2, 0, kPi / 2);
    const QelZVector3 z = QelZMatrix3(rot).Mul(QelZVector3(0, 1, 0));
    EXPECT_NEAR(z.z, 1, 1e-15);

    QelZMatrix3 mats[3];
    for (int i = 0; i < 3; ++i) mats[i].MakeUpSaturation(i);
    const _QELZVECTOR2 pts[3] = {{0, 0}, {1, 0}, {0, 2}};
    QelZMatrix3 cm;
    ASSERT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(1, 0), mats, pts, 3), 0);
    EXPECT_TRUE(Near(cm, mats[1], 0));  // coincides with the second point: exactly its matrix
    ASSERT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(0.5, 0), mats, pts, 2), 0);
    QelZMatrix3 mid;
    mid.MakeUpSaturation(0.5);  // equal weights: the mean of saturation 0 and 1
    EXPECT_TRUE(Near(cm, mid, 1e-15));
    // Weights 1/d: target (0, 1) has d = 1, 2, 1 to the three points.
    ASSERT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(0, 1), mats, pts, 3), 0);
    QelZMatrix3 expect;
    expect.MakeUpSaturation((0 * 1 + 1 * 0.5 + 2 * 1) / 2.5);  // saturation is linear in s
    EXPECT_TRUE(Near(cm, expect, 1e-15));
    const QelZMatrix3 keep = cm;
    EXPECT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(0, 1), mats, pts, 0), -1);
    EXPECT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(0, 1), mats, nullptr, 2), -1);
    EXPECT_TRUE(Near(cm, keep, 0));
    EXPECT_EQ(cm.MakeUpColorMatchingMatrix(QelZVector2(5, 5), mats + 2, pts, 1), 0);
    EXPECT_TRUE(Near(cm, mats[2], 0));
}

TEST(QelZMatrix3, AllowanceComparisonIsRelativePerColumn) {
    const QelZMatrix3 m = FromRows({1, 0, 1e6, 0, 1, 0, 0, 0, 1});
    QelZMatrix3 n = m;
    n.At(0, 2) += 1e-5;  // within 1e-10 of the column's length 1e6
    EXPECT_TRUE(m.IsSameAllowance(n));
    n = m;
    n.At(0, 0) += 1e-9;
    EXPECT_FALSE(m.IsSameAllowance(n));
}

TEST(QelZMatrix3, TextForm) {
    const QelZMatrix3 m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, -9.5});
    char buf[256];
    const int32_t n = m.FormatStr(buf);
    EXPECT_EQ(std::string(buf),
              "|    1.000    2.000    3.000 |\n|    4.000    5.000    6.000 |\n"
              "|    7.000    8.000   -9.500 |\n");
    EXPECT_EQ(n, int32_t(std::strlen(buf)));
    EXPECT_EQ(m.FormatStr(nullptr), n);
    m.FormatStr(buf, "%g,%g,%g;%g,%g,%g;%g,%g,%g");
    EXPECT_EQ(std::string(buf), "1,2,3;4,5,6;7,8,-9.5");
}

TEST(QelZVector2, AnglesAndAllowance) {
    EXPECT_EQ(QelZVector2(-1, 0).XangMin(), 0);
    EXPECT_NEAR(QelZVector2(1, 1).XangMin(), kPi / 4, 1e-15);
    EXPECT_NEAR(QelZVector2(-1, 1).XangMin(), -kPi / 4, 1e-15);
    EXPECT_NEAR(QelZVector2(1, 2).XYangMin(), -std::atan(0.5), 1e-15);
    EXPECT_NEAR(QelZVector2(0, 3).YangMin(), 0, 1e-15);
    EXPECT_NEAR(QelZVector2(2, 1).XYangMin(), std::atan(0.5), 1e-15);
    EXPECT_NEAR(QelZVector2(1, 1).XYangMin(), kPi / 4, 1e-15);  // tie: the X angle
    EXPECT_EQ(QelZVector2().XangMin(), 0);
    EXPECT_EQ(QelZVector2().XYangMin(), 0);

    const QelZVector2 polar = QelZVector2::ConvRectangular2Polar(QelZVector2(0, -2));
    EXPECT_EQ(polar.x, 2);
    EXPECT_NEAR(polar.y, -kPi / 2, 1e-15);
    const QelZVector2 zero = QelZVector2::ConvRectangular2Polar(QelZVector2(-0.0, -0.0));
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);

    EXPECT_TRUE(QelZVector2(1e6, 0).IsSameAllowance(QelZVector2(1e6, 1e-5)));
    EXPECT_TRUE(QelZVector2(1e6, 0) != QelZVector2(1e6, 1e-3));
    EXPECT_TRUE(QelZVector2().IsSameAllowance(QelZVector2()));
    EXPECT_FALSE(QelZVector2().IsSameAllowance(QelZVector2(1e-100, 0)));
    const QelZVector2 d = QelZVector2(3, -6).Div(3);
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.y, -2);

    EXPECT_TRUE(QelZVector2::IsExistOnLine(QelZVector2(0, 0), QelZVector2(5, 5), QelZVector2(1, 1)));
    EXPECT_FALSE(QelZVector2::IsExistOnLine(QelZVector2(0, 0), QelZVector2(5, 5.001), QelZVector2(1, 1)));
    EXPECT_TRUE(QelZVector2::IsExistOnLine(QelZVector2(2, 2), QelZVector2(2, 2), QelZVector2(2, 2)));
    EXPECT_FALSE(QelZVector2::IsExistOnLine(QelZVector2(2, 2), QelZVector2(2, 3), QelZVector2(2, 2)));

    char buf[64];
    QelZVector2(1.5, -2).FormatStr(buf);
    EXPECT_STREQ(buf, "(   1.500,   -2.000)");
    QelZVector2(1.5, -2).FormatStr(buf, "%g/%g");
    EXPECT_STREQ(buf, "1.5/-2");

    EXPECT_EQ(QelZVector3(2, 3, 6).Len(), 7);
    EXPECT_TRUE(QelZVector3(2, 3, 6).IsSameAllowance(QelZVector3(2, 3, 6 + 1e-10)));
    EXPECT_FALSE(QelZVector3(2, 3, 6).IsSameAllowance(QelZVector3(2, 3, 6 + 1e-8)));
    const QelZPoint p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST(QelZVectorN, DimensionCopyAndText) {
    QelZVectorN v;
    char buf[128];
    EXPECT_EQ(v.FormatStr(buf), 2);
    EXPECT_STREQ(buf, "()");
    EXPECT_EQ(v.SetDimension(2), 0);
    EXPECT_EQ(v[0], 0);
    v[0] = 1;
    v[1] = 2;
    EXPECT_EQ(v.FormatStr(buf), int32_t(std::strlen("(   1.000,    2.000)")));
    EXPECT_STREQ(buf, "(   1.000,    2.000)");
    EXPECT_EQ(v.FormatStr(nullptr), 20);

    QelZVectorN w(v);
    v[0] = 5;
    EXPECT_EQ(w[0], 1);
    const double* storage = w.GetV();
    w = v;  // same dimension: no reallocation
    EXPECT_EQ(w.GetV(), storage);
    EXPECT_EQ(w[0], 5);
    QelZVectorN three;
    three.SetDimension(3);
    w = three;
    EXPECT_EQ(w.GetDimension(), 3);
    EXPECT_EQ(w[2], 0);
    w = QelZVectorN();
    EXPECT_EQ(w.GetDimension(), 0);
    EXPECT_EQ(w.GetV(), nullptr);

    EXPECT_EQ(v.SetDimension(-4), 0);
    EXPECT_EQ(v.GetDimension(), 0);
    EXPECT_EQ(v.GetV(), nullptr);
    v.SetDimension(1);
    v.DeleteV();
    EXPECT_EQ(v.GetDimension(), 0);
}

TEST(QelZVectorN, StringForms) {
    QelZVectorN v;
    EXPECT_STREQ(v.FormatString(), "()");
    EXPECT_STREQ(v.FormatStringTabSeparated(), "\n");
    v.SetDimension(3);
    v[0] = 1, v[1] = -2.25, v[2] = 1.0 / 3;
    EXPECT_STREQ(v.FormatString(), "(   1.000,   -2.250,    0.333)");
    EXPECT_STREQ(v.FormatString("%g"), "(1, -2.25, 0.333333)");
    EXPECT_STREQ(v.FormatStringTabSeparated(), "1\t-2.25\t0.3333333333\n");
    EXPECT_STREQ(v.FormatStringTabSeparated("%.1f"), "1.0\t-2.2\t0.3\n");
    // An element text beyond the 256-byte work area is cut, never overrun.
    const QelZString wide = v.FormatString("%300.1f");
    EXPECT_EQ(wide.GetLength(), 1 + 3 * 255);
}

TEST(QelZTextForms, StringFormsMatchBufferFormsAndIgnoreTheLocale) {
    // A decimal-comma locale must not change the text (skipped silently where none is installed).
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;

    QelZMatrix3 m;
    m.SetUnit();
    m.At(2, 0) = -0.5;
    char buf[256];
    m.FormatStr(buf);
    EXPECT_STREQ(m.FormatString(), buf);
    EXPECT_STREQ(buf, "|    1.000    0.000    0.000 |\n|    0.000    1.000    0.000 |\n"
                      "|   -0.500    0.000    1.000 |\n");
    EXPECT_STREQ(m.FormatString("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f"),
                 "1.0 0.0 0.0 0.0 1.0 0.0 -0.5 0.0 1.0");
    const QelZVector2 v(0.5, 2);
    v.FormatStr(buf);
    EXPECT_STREQ(v.FormatString(), buf);
    EXPECT_STREQ(v.FormatString("%g;%g"), "0.5;2");

    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
}
