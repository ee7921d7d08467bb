#include "qelz/curve/QelZCnvPolarPolyLine.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

QelZVector2 Warp(const QelZCnvPolarPolyLine& w, double x, double y) {
    QelZVector2 out;
    EXPECT_EQ(w.Convert(QelZVector2(x, y), &out), 0);
    return out;
}

std::vector<QelZVector2> Probes() {
    std::vector<QelZVector2> p;
    for (int i = 0; i < 24; ++i) {
        const double a = -kPi + i * kPi / 12 + 0.01;
        const double r = 0.1 + 0.3 * (i % 4);
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

TEST(QelZCnvPolarPolyLine, Examples) {
    const QelZVector2 origin(0, 0);
    const QelZVector2 cross[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    QelZCnvPolarPolyLine same;
    ASSERT_EQ(same.Set(origin, cross, cross, 4), 0);
    for (const QelZVector2& p : Probes()) {
        const QelZVector2 q = Warp(same, p.x, p.y);
        EXPECT_NEAR(q.x, p.x, 1e-12);
        EXPECT_NEAR(q.y, p.y, 1e-12);
    }

    // One correspondence: the same change everywhere, by wrap-around entries at -2 pi and 2 pi.
    const QelZVector2 src(1, 0), out(2, 0), turned(0, 1);
    QelZCnvPolarPolyLine push;
    ASSERT_EQ(push.Set(origin, &src, &out, 1), 0);
    ASSERT_EQ(push.GetRadiusCurve().GetPointNum(), 3);
    EXPECT_DOUBLE_EQ(push.GetRadiusCurve().GetPoints()[0].x, -2 * kPi);
    EXPECT_DOUBLE_EQ(push.GetRadiusCurve().GetPoints()[2].x, 2 * kPi);
    QelZCnvPolarPolyLine turn;
    ASSERT_EQ(turn.Set(origin, &src, &turned, 1), 0);
    for (const QelZVector2& p : Probes()) {
        const QelZVector2 q = Warp(push, p.x, p.y);
        EXPECT_NEAR(q.x, 2 * p.x, 1e-12);
        EXPECT_NEAR(q.y, 2 * p.y, 1e-12);
        const QelZVector2 t = Warp(turn, p.x, p.y);  // a quarter turn
        EXPECT_NEAR(t.x, -p.y, 1e-12);
        EXPECT_NEAR(t.y, p.x, 1e-12);
    }
    // The centre stays where it is.
    const QelZVector2 c = Warp(push, 0, 0);
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.y, 0.0);

    // n = 0 empties the curves; the warp is then the identity.
    EXPECT_EQ(push.Set(origin, &src, &out, 0), 0);
    EXPECT_EQ(push.GetRadiusCurve().GetPointNum(), 0);
    const QelZVector2 id = Warp(push, 0.3, -0.7);
    EXPECT_EQ(id.x, 0.3);
    EXPECT_EQ(id.y, -0.7);
}

// Random correspondences around an off-origin centre: every source point lands on its target.
TEST(QelZCnvPolarPolyLine, SourcesLandOnTheirTargets) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 30; ++round) {
        const QelZVector2 centre(0.2, -0.1);
        const int n = 1 + round % 8;
        std::vector<QelZVector2> src, dst;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * (i + 0.3 * (u(rng) + 1)) / n - kPi;
            const double r = 0.5 + 0.4 * u(rng);
            src.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
            const double b = a + 0.5 * u(rng), s = r * (1 + 0.3 * u(rng));
            dst.push_back({centre.x + s * std::cos(b), centre.y + s * std::sin(b)});
        }
        QelZCnvPolarPolyLine w;
        ASSERT_EQ(w.Set(centre, src.data(), dst.data(), n), 0);
        for (int i = 0; i < n; ++i) {
            const QelZVector2 q = Warp(w, src[size_t(i)].x, src[size_t(i)].y);
            EXPECT_NEAR(q.x, dst[size_t(i)].x, 1e-12) << round << " " << i;
            EXPECT_NEAR(q.y, dst[size_t(i)].y, 1e-12) << round << " " << i;
        }
    }
}

TEST(QelZCnvPolarPolyLine, NeighboursAcrossTheHalfTurn) {
    // Sources just above -pi and just below pi, pushed out by 2 and by 4: a point at angle pi lies
    // between them through the wrap-around and is pushed out by the mean.
    const QelZVector2 origin(0, 0);
    const double e = 0.1;
    const QelZVector2 src[] = {{std::cos(kPi - e), std::sin(kPi - e)}, {std::cos(-kPi + e), std::sin(-kPi + e)}};
    const QelZVector2 dst[] = {{2 * src[0].x, 2 * src[0].y}, {4 * src[1].x, 4 * src[1].y}};
    QelZCnvPolarPolyLine w;
    ASSERT_EQ(w.Set(origin, src, dst, 2), 0);
    const QelZVector2 q = Warp(w, -1, 0);
    EXPECT_NEAR(q.x, -3, 1e-12);
    EXPECT_NEAR(q.y, 0, 1e-12);
}

TEST(QelZCnvPolarPolyLine, RefusedInput) {
    const QelZVector2 origin(0, 0);
    const QelZVector2 src[] = {{1, 0}, {0, 0}}, dst[] = {{2, 0}, {0.5, 0.5}};
    QelZCnvPolarPolyLine w;
    ASSERT_EQ(w.Set(origin, src, dst, 1), 0);
    // A source at the centre has no radius ratio: refused, nothing changed.
    EXPECT_EQ(w.Set(QelZVector2(5, 5), src, dst, 2), 0);  // not at that centre
    EXPECT_EQ(w.Set(origin, src, dst, 2), -1);
    EXPECT_EQ(w.GetCenter().x, 5.0);
    EXPECT_EQ(w.Set(origin, src, dst, -1), -1);
    EXPECT_EQ(w.Set(origin, nullptr, dst, 1), -1);
    EXPECT_EQ(w.GetCenter().x, 5.0);
    for (int i = 0; i < w.GetRadiusCurve().GetPointNum(); ++i)
        EXPECT_TRUE(std::isfinite(w.GetRadiusCurve().GetPoints()[i].y));
}

TEST(QelZCnvPolarPolyLine25D, ThirdValueScalesWithTheRadius) {
    const QelZVector2 origin(0, 0);
    const QelZVector3 src(1, 0, 0.5), dst(1, 0, 1);
    QelZCnvPolarPolyLine25D w;
    ASSERT_EQ(w.Set(origin, &src, &dst, 1), 0);
    EXPECT_DOUBLE_EQ(w.GetThirdCurve().Convert(0.0), 2.0);
    QelZVector3 out;
    ASSERT_EQ(w.Convert(QelZVector3(0.5, 0, 3), &out), 0);
    EXPECT_NEAR(out.x, 0.5, 1e-15);
    EXPECT_NEAR(out.y, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(out.z, 4.5);  // multiplied by 1.5
    ASSERT_EQ(w.Convert(QelZVector3(1, 0, 0.5), &out), 0);
    EXPECT_DOUBLE_EQ(out.z, 1.0);  // the source reaches its target
    ASSERT_EQ(w.Convert(QelZVector3(0, 0, 0.7), &out), 0);
    EXPECT_EQ(out.z, 0.7);  // the centre keeps its third value

    // Several correspondences: each source reaches its target in all three values.
    const QelZVector3 s3[] = {{1, 0, 0.5}, {0, 2, 0.8}, {-1, -1, 0.2}};
    const QelZVector3 d3[] = {{1.5, 0.2, 0.6}, {-0.3, 1.8, 0.4}, {-1.2, -0.8, 0.9}};
    ASSERT_EQ(w.Set(origin, s3, d3, 3), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(w.Convert(s3[i], &out), 0);
        EXPECT_NEAR(out.x, d3[i].x, 1e-12);
        EXPECT_NEAR(out.y, d3[i].y, 1e-12);
        EXPECT_NEAR(out.z, d3[i].z, 1e-12);
    }
    // A third value of 0 at a source has no ratio: refused, nothing changed.
    const QelZVector3 zero[] = {{1, 0, 0}};
    EXPECT_EQ(w.Set(origin, zero, d3, 1), -1);
    EXPECT_EQ(w.GetThirdCurve().GetPointNum(), 5);
    // Emptied: the identity.
    ASSERT_EQ(w.Set(origin, s3, d3, 0), 0);
    ASSERT_EQ(w.Convert(QelZVector3(0.3, 0.4, 0.5), &out), 0);
    EXPECT_EQ(out.x, 0.3);
    EXPECT_EQ(out.z, 0.5);
}

}  // namespace
