#include "qelz/curve/QelZSpline.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZPolygon2.h"

namespace {

struct Pts {
    std::vector<double> x, y;
    int32_t n() const { return int32_t(x.size()); }
};

Pts Of(std::initializer_list<_QELZVECTOR2> points) {
    Pts p;
    for (const _QELZVECTOR2& v : points) {
        p.x.push_back(v.x);
        p.y.push_back(v.y);
    }
    return p;
}

QelZVector2 At(const QelZSpline& s, double t) {
    QelZVector2 p;
    EXPECT_TRUE(s.SplineFor(t, p));
    return p;
}

std::vector<QelZVector2> StepAll(const QelZSpline& s, bool first) {
    std::vector<QelZVector2> out;
    QelZVector2 p;
    if (first) {
        if (!s.GetFirstPoint(p)) return out;
        out.push_back(p);
    }
    while (out.size() < 100000 && s.GetNextPoint(p)) out.push_back(p);
    return out;
}

TEST(QelZSpline, ThreePointOpenCurveTables) {
    const Pts p = Of({{0, 0}, {1, 1}, {2, 0}});
    QelZSpline s;
    ASSERT_GT(s.Init(p.n(), p.x.data(), p.y.data(), 0.01, 0), 0);
    EXPECT_EQ(s.GetKind(), QelZSpline::kKindOpen);
    EXPECT_DOUBLE_EQ(s.GetChordLength(), 2.0 * std::sqrt(2.0));
    const double T[] = {0, 0.5, 1}, ZX[] = {0, 0, 0}, ZY[] = {0, -2, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(s.GetT()[i], T[i]) << i;
        EXPECT_DOUBLE_EQ(s.GetControlPoint(i), T[i]) << i;
        EXPECT_NEAR(s.GetZX()[i], ZX[i], 1e-15) << i;
        EXPECT_NEAR(s.GetZY()[i], ZY[i], 1e-15) << i;
        const QelZVector2 q = At(s, T[i]);
        EXPECT_NEAR(q.x, p.x[size_t(i)], 1e-15);
        EXPECT_NEAR(q.y, p.y[size_t(i)], 1e-15);
    }
    const QelZVector2 q = At(s, 0.25);
    EXPECT_DOUBLE_EQ(q.x, 0.5);
    EXPECT_DOUBLE_EQ(q.y, 0.6875);
    EXPECT_EQ(s.GetControlPoint(-1), -1.0);
    EXPECT_EQ(s.GetControlPoint(3), -1.0);
    QelZVector2 out;
    EXPECT_FALSE(s.SplineFor(-0.01, out));
    EXPECT_FALSE(s.SplineFor(1.01, out));
}

TEST(QelZSpline, InitArgumentsAndSteppingCounts) {
    const Pts p = Of({{0, 0}, {1, 0}, {2, 0}});  // chord length 2
    struct Case {
        double step;
        int32_t count;
        int32_t result;
    } const cases[] = {
        {0.0, 7, 7},    // 1/delta = 6 intervals, 7 points
        {0.0, 2, 0},    {0.0, 1, 0},  {0.0, 0, 0},
        {-0.5, 5, 0},   {0.5, -1, 0},
        {0.5, 0, 5},    // delta 0.25 whatever the count
        {0.5, 99, 5},
        {3.0, 0, 2},    // a step beyond the chord: just the two ends
        {std::nan(""), 5, 0},
        {INFINITY, 5, 0},
    };
    for (const Case& c : cases) {
        QelZSpline s;
        EXPECT_EQ(s.Init(p.n(), p.x.data(), p.y.data(), c.step, c.count), c.result)
            << c.step << " " << c.count;
        EXPECT_EQ(s.GetKind(), c.result ? QelZSpline::kKindOpen : QelZSpline::kKindNone);
    }
    QelZSpline s;
    EXPECT_EQ(s.Init(2, p.x.data(), p.y.data(), 0.5, 0), 0);  // fewer than three points
    EXPECT_EQ(s.Init(3, nullptr, p.y.data(), 0.5, 0), 0);
}

TEST(QelZSpline, SteppingByRepeatedAdditionEndsExactlyAtOne) {
    const Pts p = Of({{0, 0}, {1, 0}, {2, 0}});
    QelZSpline s;
    ASSERT_EQ(s.Init(p.n(), p.x.data(), p.y.data(), 0.0, 7), 7);
    // Starting with GetNextPoint alone gives the start point first.
    const std::vector<QelZVector2> next = StepAll(s, false);
    ASSERT_EQ(next.size(), 8u);  // 0, 1/6 .. 5/6, 0.9999999999999999, 1
    EXPECT_EQ(next[0].x, 0.0);
    EXPECT_LT(next[6].x, 2.0);
    EXPECT_GT(next[6].x, 2.0 - 1e-12);
    EXPECT_EQ(next[7].x, 2.0);
    // Exhausted until restarted.
    QelZVector2 q;
    EXPECT_FALSE(s.GetNextPoint(q));
    const std::vector<QelZVector2> again = StepAll(s, true);
    ASSERT_EQ(again.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(again[i].x, next[i].x);
    // An uninitialised spline steps nowhere.
    QelZSpline none;
    EXPECT_FALSE(none.GetFirstPoint(q));
    EXPECT_FALSE(none.GetNextPoint(q));
}

// A refused initialisation leaves the previous curve exactly as it was.
TEST(QelZSpline, FailedInitialisationChangesNothing) {
    const Pts good = Of({{0, 0}, {1, 2}, {2, 0}, {3, 2}});
    const std::vector<Pts> bad = {
        Of({{0, 0}, {0, 0}, {1, 1}, {2, 0}}),         // zero-width interval (4 points)
        Of({{0, 0}, {1, 1}, {1, 1}}),                 // zero-width interval (3 points)
        Of({{0, 0}, {1, 1}, {2, 0}, {2, 0}, {3, 1}}), // inside, with another count
        Of({{0, 0}, {std::nan(""), 1}, {2, 0}}),
        Of({{0, 0}, {INFINITY, 1}, {2, 0}}),
        Of({{-1e308, 0}, {1e308, 1}, {-1e308, 0}}),   // chord length overflows
        Of({{0, 0}, {1e-300, 0}, {1e10, 0}}),         // an interval that vanishes in T
    };
    for (bool closed : {false, true}) {
        QelZSpline s;
        const int32_t r = closed ? s.Init2(good.n(), good.x.data(), good.y.data(), 0.01, 0)
                                 : s.Init(good.n(), good.x.data(), good.y.data(), 0.01, 0);
        ASSERT_GT(r, 0);
        const std::vector<QelZVector2> before = StepAll(s, true);
        const QelZRectW rect = s.GetValidRectW();
        for (const Pts& b : bad) {
            const int32_t f = closed ? s.Init2(b.n(), b.x.data(), b.y.data(), 0.01, 0)
                                     : s.Init(b.n(), b.x.data(), b.y.data(), 0.01, 0);
            EXPECT_EQ(f, 0) << b.x[1];
            EXPECT_EQ(s.GetPointNum(), 4);
            EXPECT_EQ(s.GetKind(), closed ? QelZSpline::kKindClosed : QelZSpline::kKindOpen);
            EXPECT_EQ(s.GetSteppingCount(), r);
            for (int i = 0; i < 4; ++i) {
                EXPECT_TRUE(std::isfinite(s.GetZX()[i]) && std::isfinite(s.GetZY()[i]));
                EXPECT_EQ(s.GetX()[i], good.x[size_t(i)]);
            }
        }
        const std::vector<QelZVector2> after = StepAll(s, true);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].x, before[i].x);
            EXPECT_EQ(after[i].y, before[i].y);
        }
        EXPECT_EQ(s.GetValidRectW().top, rect.top);
    }
    // A closed curve whose last point repeats the first makes a zero-width closing interval.
    const Pts ring = Of({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    QelZSpline s;
    EXPECT_EQ(s.Init2(ring.n(), ring.x.data(), ring.y.data(), 0.1, 0), 0);
}

TEST(QelZSpline, ClosedUnitSquare) {
    const Pts sq = Of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    QelZSpline s;
    ASSERT_EQ(s.Init2(sq.n(), sq.x.data(), sq.y.data(), 1.0, 0), 4);
    EXPECT_EQ(s.GetKind(), QelZSpline::kKindClosed);
    EXPECT_DOUBLE_EQ(s.GetChordLength(), 4.0);
    EXPECT_DOUBLE_EQ(s.GetParameterStep(), 0.25);
    const std::vector<QelZVector2> steps = StepAll(s, true);
    ASSERT_EQ(steps.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(steps[i].x, sq.x[i % 4], 1e-15) << i;
        EXPECT_NEAR(steps[i].y, sq.y[i % 4], 1e-15) << i;
    }
    // The curve bulges outside the square between the corners; the rectangle follows it.
    const QelZRectW r = s.GetValidRectW();
    double lowest = 0.0;
    for (int i = 0; i <= 4000; ++i) lowest = std::min(lowest, At(s, i / 4000.0).y);
    EXPECT_LT(lowest, -0.01);
    EXPECT_NEAR(r.top, lowest, 1e-6);
    EXPECT_NEAR(r.bottom, 1.0 - lowest, 1e-6);
    EXPECT_NEAR(r.left, lowest, 1e-6);
}

// dc/dt of segment i of one coordinate (positions T, values c, table z) at s from its start.
double SegmentSlope(const double* T, const double* c, const double* z, int i, double s) {
    const double w = T[i + 1] - T[i];
    return (c[i + 1] - c[i]) / w - w * (2 * z[i] + z[i + 1]) + s * (6 * z[i] + 3 * s * (z[i + 1] - z[i]) / w);
}

// The solvers must give curves whose tangent is continuous at every inner knot (and, closed, at
// the join), with natural ends on an open curve.
TEST(QelZSpline, TangentsAreContinuousAtTheKnots) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int round = 0; round < 30; ++round) {
        const int n = 3 + round % 9;
        Pts p;
        for (int i = 0; i < n; ++i) {
            p.x.push_back(u(rng));
            p.y.push_back(u(rng));
        }
        for (bool closed : {false, true}) {
            QelZSpline s;
            ASSERT_GT(closed ? s.Init2(n, p.x.data(), p.y.data(), 0.01, 0)
                             : s.Init(n, p.x.data(), p.y.data(), 0.01, 0),
                      0);
            const double* T = s.GetT();
            const int segments = closed ? n : n - 1;
            for (int axis = 0; axis < 2; ++axis) {
                const double* c = axis ? s.GetY() : s.GetX();
                const double* z = axis ? s.GetZY() : s.GetZX();
                for (int k = closed ? 0 : 1; k < segments; ++k) {
                    const int before = k > 0 ? k - 1 : segments - 1;
                    const double left = SegmentSlope(T, c, z, before, T[before + 1] - T[before]);
                    const double right = SegmentSlope(T, c, z, k, 0.0);
                    EXPECT_NEAR(left, right, 1e-9 * (1.0 + std::fabs(left)))
                        << round << " closed " << closed << " axis " << axis << " knot " << k;
                }
                if (!closed) {
                    EXPECT_EQ(z[0], 0.0);
                    EXPECT_EQ(z[n - 1], 0.0);
                } else {
                    EXPECT_EQ(z[0], z[n]);
                    EXPECT_EQ(c[0], c[n]);
                }
            }
            if (!closed) {
                // The derivative outputs are the tangents of the segments.
                double dx = 0, dy = 0;
                const QelZVector2 q = At(s, 0.5);
                ASSERT_TRUE(s.SplineFor(0.5, nullptr, nullptr, &dx, &dy));
                const QelZVector2 r = At(s, 0.5 + 1e-7);
                EXPECT_NEAR(dx, (r.x - q.x) / 1e-7, 1e-3 * (1 + std::fabs(dx)));
                EXPECT_NEAR(dy, (r.y - q.y) / 1e-7, 1e-3 * (1 + std::fabs(dy)));
            }
        }
    }
}

TEST(QelZSpline, YForXAtKnotsInsideAndOutside) {
    const Pts p = Of({{0, 0}, {0.3, 0.5}, {0.6, 0.7}, {1, 1}});
    QelZSpline s;
    ASSERT_GT(s.Init(p.n(), p.x.data(), p.y.data(), 0.01, 0), 0);
    for (int i = 0; i < 4; ++i) {
        double y = -1;
        ASSERT_TRUE(s.SplineFor(p.x[size_t(i)], &y, nullptr, nullptr, nullptr, nullptr));
        EXPECT_NEAR(y, p.y[size_t(i)], 1e-12) << i;
    }
    // Between the knots: the curve's x at the parameter found is the x asked for.
    for (double x = 0.01; x < 1.0; x += 0.0731) {
        double y = -1, dxdt = 0, dydt = 0;
        ASSERT_TRUE(s.SplineFor(x, &y, &dxdt, &dydt, nullptr, nullptr)) << x;
        EXPECT_GT(dxdt, 0.0);
        bool seen = false;
        for (int i = 0; i <= 200000 && !seen; ++i) {
            const QelZVector2 q = At(s, i / 200000.0);
            seen = std::fabs(q.x - x) < 1e-5 && std::fabs(q.y - y) < 1e-4;
        }
        EXPECT_TRUE(seen) << x;
    }
    QelZVector2 p1, p2;
    double y = 42;
    EXPECT_FALSE(s.SplineFor(-1e-6, &y, nullptr, nullptr, &p1, &p2));
    EXPECT_EQ(y, 42);
    EXPECT_EQ(p1.x, 0.0);
    EXPECT_EQ(p1.y, 0.0);
    const QelZVector2 in = At(s, 0.01);
    EXPECT_EQ(p2.x, in.x);
    EXPECT_EQ(p2.y, in.y);
    EXPECT_FALSE(s.SplineFor(1.5, &y, nullptr, nullptr, &p1, &p2));
    const QelZVector2 before = At(s, 0.99);
    EXPECT_EQ(p1.x, before.x);
    EXPECT_EQ(p2.x, 1.0);
    EXPECT_EQ(p2.y, 1.0);
    // A closed or uninitialised spline answers no x.
    QelZSpline none;
    EXPECT_FALSE(none.SplineFor(0.5, &y, nullptr, nullptr, &p1, &p2));
}

TEST(QelZSpline, ValidRectEnclosesTheOvershoot) {
    const Pts p = Of({{0, 0}, {1, 2}, {2, 0}, {3, 2}});
    QelZSpline s;
    ASSERT_GT(s.Init(p.n(), p.x.data(), p.y.data(), 0.01, 0), 0);
    const QelZRectW r = s.GetValidRectW();
    EXPECT_NEAR(r.left, 0.0, 1e-12);
    EXPECT_NEAR(r.top, -0.02860, 1e-5);
    EXPECT_NEAR(r.right, 3.0, 1e-12);
    EXPECT_NEAR(r.bottom, 2.02860, 1e-5);
    QelZSpline none;
    const QelZRectW e = none.GetValidRectW();
    EXPECT_EQ(e.left, 2147483647.0);
    EXPECT_EQ(e.bottom, -2147483648.0);
    // Random open and closed curves: the rectangle holds every point of the curve and is reached.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 20; ++round) {
        Pts q;
        for (int i = 0; i < 6; ++i) {
            q.x.push_back(u(rng));
            q.y.push_back(u(rng));
        }
        for (bool closed : {false, true}) {
            QelZSpline c;
            ASSERT_GT(closed ? c.Init2(6, q.x.data(), q.y.data(), 0.01, 0) : c.Init(6, q.x.data(), q.y.data(), 0.01, 0), 0);
            const QelZRectW b = c.GetValidRectW();
            QelZRectW seen(1e9, 1e9, -1e9, -1e9);
            for (int i = 0; i <= 20000; ++i) {
                const QelZVector2 v = At(c, i / 20000.0);
                seen.left = std::min(seen.left, v.x);
                seen.right = std::max(seen.right, v.x);
                seen.top = std::min(seen.top, v.y);
                seen.bottom = std::max(seen.bottom, v.y);
            }
            EXPECT_LE(b.left, seen.left + 1e-12);
            EXPECT_LE(b.top, seen.top + 1e-12);
            EXPECT_GE(b.right, seen.right - 1e-12);
            EXPECT_GE(b.bottom, seen.bottom - 1e-12);
            EXPECT_NEAR(b.left, seen.left, 1e-6);
            EXPECT_NEAR(b.top, seen.top, 1e-6);
            EXPECT_NEAR(b.right, seen.right, 1e-6);
            EXPECT_NEAR(b.bottom, seen.bottom, 1e-6);
        }
    }
}

TEST(QelZSpline, PolygonFormsMatchArrayForms) {
    const Pts p = Of({{0, 0}, {1, 2}, {2, 0}, {3, 2}, {1, -1}});
    QelZPolygon2 poly;
    for (int i = 0; i < p.n(); ++i) poly.InsBottom({p.x[size_t(i)], p.y[size_t(i)]});
    for (bool closed : {false, true}) {
        QelZSpline a, b;
        const int32_t ra = closed ? a.Init2(p.n(), p.x.data(), p.y.data(), 0.05, 0) : a.Init(p.n(), p.x.data(), p.y.data(), 0.05, 0);
        const int32_t rb = closed ? b.Init2(poly, 0.05, 0) : b.Init(poly, 0.05, 0);
        ASSERT_GT(ra, 0);
        EXPECT_EQ(ra, rb);
        for (double t = 0; t <= 1.0; t += 0.1) {
            EXPECT_EQ(At(a, t).x, At(b, t).x);
            EXPECT_EQ(At(a, t).y, At(b, t).y);
        }
    }
}

TEST(QelZSpline2, TwoPointSegmentAndBack) {
    const Pts two = Of({{0, 0}, {10, 5}});
    QelZSpline2 s;
    ASSERT_EQ(s.Init(2, two.x.data(), two.y.data(), 0.0, 0), 2);
    EXPECT_TRUE(s.IsTwoPoint());
    QelZVector2 p;
    double dx = 0, dy = 0;
    ASSERT_TRUE(s.GetFirstPoint(p, &dx, &dy));
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(dx, 10.0);
    EXPECT_EQ(dy, 5.0);
    ASSERT_TRUE(s.GetNextPoint(p));
    EXPECT_EQ(p.x, 10.0);
    EXPECT_EQ(p.y, 5.0);
    EXPECT_FALSE(s.GetNextPoint(p));
    ASSERT_TRUE(s.SplineFor(0.5, p));
    EXPECT_EQ(p.x, 5.0);
    EXPECT_EQ(p.y, 2.5);
    EXPECT_FALSE(s.SplineFor(1.5, p));
    EXPECT_EQ(s.GetPointCount(), 2);
    EXPECT_EQ(s.GetControlPoint(0), 0.0);
    EXPECT_EQ(s.GetControlPoint(1), 1.0);
    EXPECT_EQ(s.GetControlPoint(2), -1.0);
    EXPECT_DOUBLE_EQ(s.calcTotalLength(), std::hypot(10.0, 5.0));

    // Five points later: the spline through them is used from then on.
    const Pts five = Of({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
    ASSERT_EQ(s.Init(5, five.x.data(), five.y.data(), 0.0, 5), 5);
    EXPECT_FALSE(s.IsTwoPoint());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(s.SplineFor(s.GetControlPoint(i), p));
        EXPECT_NEAR(p.x, five.x[size_t(i)], 1e-12);
        EXPECT_NEAR(p.y, five.y[size_t(i)], 1e-12);
    }
    EXPECT_EQ(s.GetPointCount(), 4);  // ceil(1 / delta), not + 1
}

}  // namespace
