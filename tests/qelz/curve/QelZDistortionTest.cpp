// The radial distortion functions over a curve and the identity fit of the two-pair model.
#include <gtest/gtest.h>

#include "qelz/curve/QelZDistortion.h"

namespace {

TEST(QelZDistortionPolyLine, FollowsTheCurveAndExtendsItsEnds) {
    QelZDistortionPolyLine d;
    const QelZDistortion& asBase = d;
    // Fewer than two points: the argument itself, like the base.
    EXPECT_EQ(asBase.DistortionFunc(9.0), 9.0);

    const _QELZVECTOR2 pts[] = {{0.0, 1.0}, {100.0, 1.5}, {200.0, 1.25}};
    ASSERT_EQ(d.m_Curve.SetPoint(pts, 3, 1), 0);
    const struct {
        double r2, factor;
    } cases[] = {{0.0, 1.0}, {50.0, 1.25}, {100.0, 1.5}, {150.0, 1.375},
                 {-100.0, 0.5},   // below the first point: the first segment extended
                 {400.0, 0.75}};  // beyond the last point: the last segment extended, no clamping
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(asBase.DistortionFunc(c.r2), c.factor) << c.r2;
}

TEST(QelZDistortion2, MappingOntoItselfIsTheIdentity) {
    QelZDistortion2 m(3.0, 4.0);
    const _QELZVECTOR2 c{5, 5};
    const _QELZVECTOR2 a[2] = {{8, 9}, {8, 9}};
    const _QELZVECTOR2 b[2] = {{5, 15}, {5, 15}};
    ASSERT_EQ(m.SetMapping(c, a, b), 0);
    EXPECT_NEAR(m.m_Slope, 0.0, 1e-15);
    EXPECT_NEAR(m.m_Offset, 1.0, 1e-15);
    EXPECT_EQ(QelZDistortion().DistortionFunc(4.0), 4.0);
}

}  // namespace
