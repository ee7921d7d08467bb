// Evaluation and comparison of conversion curves.
#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/QelZSpline.h"

namespace {

using Points = std::vector<_QELZVECTOR2>;

QelZCnvPolyLine Curve(const Points& p, uint8_t sort = 0) {
    QelZCnvPolyLine c;
    EXPECT_EQ(c.SetPoint(p.data(), int32_t(p.size()), sort), 0);
    return c;
}

// The piecewise-linear value by its definition: the segment is the largest e in [0, n-2] with
// x(e) <= x (0 below every point).
double Reference(const Points& p, double x) {
    const int n = int(p.size());
    int e = 0;
    for (int i = 0; i <= n - 2; ++i)
        if (p[size_t(i)].x <= x) e = i;
    const double dx = p[size_t(e) + 1].x - p[size_t(e)].x;
    return dx != 0 ? p[size_t(e)].y + (x - p[size_t(e)].x) * (p[size_t(e) + 1].y - p[size_t(e)].y) / dx : p[size_t(e)].y;
}

TEST(QelZCnvPolyLineEval, EmptyCurveIsTheIdentity) {
    QelZCnvPolyLine c;
    for (double x : {-3.0, 0.0, 0.4, 7.0})
        for (uint8_t clip : {0, 1}) {
            EXPECT_EQ(c.Convert(x, clip), x);
            EXPECT_EQ(c.ConvertSpline(x, 0.0, clip), x);
        }
    EXPECT_EQ(c.SetSplinePoint(), -1);
}

TEST(QelZCnvPolyLineEval, ConvertTable) {
    struct Case {
        Points points;
        uint8_t sort;
        double x;
        uint8_t clip;
        double expected;
    } const cases[] = {
        {{{0, -0.5}, {1, 2}}, 0, -1.0, 1, -0.5},  // end value as it is
        {{{0, -0.5}, {1, 2}}, 0, 0.5, 1, 0.75},
        {{{0, -0.5}, {1, 2}}, 0, 1.0, 1, 1.0},    // interpolated 2, limited
        {{{0, -0.5}, {1, 2}}, 0, 2.0, 1, 2.0},    // end value, not limited
        {{{0, -0.5}, {1, 2}}, 0, -0.5, 0, -1.75}, // linear extension
        {{{0, -0.5}, {1, 2}}, 0, 2.0, 0, 4.5},
        {{{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, 0, 0.5, 0, 0.8},  // a step: its last y
        {{{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, 0, 0.25, 0, 0.1},
        {{{0, 0.3}, {0, 0.1}, {1, 1}}, 1, 0.0, 0, 0.1},
        {{{0, 0.3}, {0, 0.1}, {1, 1}}, 1, -0.5, 1, 0.3},
        // A step at the very end: the next-to-last point's y (the run's largest after levelling).
        {{{0, 0}, {1, 0.9}, {1, 0.7}}, 0, 1.0, 0, 0.9},
    };
    for (const Case& c : cases) {
        const QelZCnvPolyLine curve = Curve(c.points, c.sort);
        EXPECT_DOUBLE_EQ(curve.Convert(c.x, c.clip), c.expected) << c.x << " clip " << int(c.clip);
    }
}

// The hint that the search starts from never changes a result: random curves with repeated x,
// evaluated ascending, descending and at random, against the definition.
TEST(QelZCnvPolyLineEval, ConvertDoesNotDependOnTheHint) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + int(rng() % 40);
        Points p;
        for (int i = 0; i < n; ++i) p.push_back({double(rng() % 20) / 10.0, double(rng() % 100) / 100.0});
        const QelZCnvPolyLine c = Curve(p, 1);
        const Points sorted(c.GetPoints(), c.GetPoints() + n);
        std::vector<double> xs;
        for (int i = -5; i <= 25; ++i) xs.push_back(i / 10.0 + ((i % 3) ? 0.03 : 0.0));
        std::vector<std::vector<double>> orders = {xs, std::vector<double>(xs.rbegin(), xs.rend())};
        std::shuffle(xs.begin(), xs.end(), rng);
        orders.push_back(xs);
        for (const std::vector<double>& order : orders)
            for (double x : order) ASSERT_EQ(c.Convert(x, 0), Reference(sorted, x)) << round << " " << x;
    }
}

TEST(QelZCnvPolyLineEval, ConvertSplineThroughThePointsAndBeyond) {
    const QelZCnvPolyLine c = Curve({{0, -0.5}, {0.5, 0.75}, {1, 2}});
    EXPECT_EQ(c.ConvertSpline(-1.0, 0.0, 1), 0.0);
    EXPECT_EQ(c.ConvertSpline(2.0, 0.0, 1), 1.0);
    EXPECT_EQ(c.SetSplinePoint(), 0);
    ASSERT_NE(c.GetSpline(), nullptr);

    const Points p = {{0, 0}, {0.2, 0.35}, {0.5, 0.7}, {0.8, 0.9}, {1, 1}};
    const QelZCnvPolyLine s = Curve(p);
    for (const _QELZVECTOR2& q : p) EXPECT_NEAR(s.ConvertSpline(q.x), q.y, 1e-12) << q.x;
    // Beyond the ends the curve continues as a straight line through the two points the spline
    // gives: the end point and the curve point one step (0.01 in the parameter) inside.
    const double a = s.ConvertSpline(1.1), b = s.ConvertSpline(1.2), d = s.ConvertSpline(1.3);
    EXPECT_NEAR(b - a, d - b, 1e-12);
    EXPECT_GT(b - a, 0.0);
    const double e = s.ConvertSpline(-0.1), f = s.ConvertSpline(-0.2);
    EXPECT_LT(f, e);
    EXPECT_LT(e, 0.0);
    // Clamped: ends and values limited to [0, 1].
    EXPECT_EQ(s.ConvertSpline(1.5, 0.0, 1), 1.0);
    EXPECT_EQ(s.ConvertSpline(-0.5, 0.0, 1), 0.0);
    // Between the points the spline is smooth, unlike the polyline.
    EXPECT_NE(s.ConvertSpline(0.35), s.Convert(0.35));
}

TEST(QelZCnvPolyLineEval, CurvesWithoutASplineEvaluateAsTheirLine) {
    // Two points, and points that coincide down to two distinct ones.
    const Points cases[] = {
        {{0, 0.2}, {1, 0.8}},
        {{0, 0.2}, {0, 0.2}, {1, 0.8}},
        {{0, 0.2}, {1, 0.8}, {1, 0.8}, {1, 0.8}},
    };
    for (const Points& p : cases) {
        const QelZCnvPolyLine c = Curve(p);
        for (double x : {-1.0, 0.0, 0.25, 0.5, 1.0, 3.0}) {
            const double line = 0.2 + 0.6 * x;
            EXPECT_NEAR(c.ConvertSpline(x), line, 1e-15) << p.size() << " " << x;
            const double clipped = x < 0 ? 0.2 : x > 1 ? 0.8 : std::min(1.0, std::max(0.0, line));
            EXPECT_NEAR(c.ConvertSpline(x, 0.0, 1), clipped, 1e-15) << p.size() << " " << x;
        }
        EXPECT_EQ(c.SetSplinePoint(), -1);
        EXPECT_EQ(c.GetSpline(), nullptr);
    }
    // A single repeated point has no spline and no line.
    const QelZCnvPolyLine one = Curve({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}});
    EXPECT_EQ(one.ConvertSpline(0.5), 0.0);
}

TEST(QelZCnvPolyLineEval, ChangingThePointsPreparesTheSplineAfresh) {
    QelZCnvPolyLine c = Curve({{0, 0}, {0.5, 0.8}, {1, 1}});
    const double before = c.ConvertSpline(0.25);
    const Points other = {{0, 0}, {0.5, 0.2}, {1, 1}};
    ASSERT_EQ(c.SetPoint(other.data(), 3, 0), 0);
    EXPECT_EQ(c.GetSpline(), nullptr);
    const double after = c.ConvertSpline(0.25);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, Curve(other).ConvertSpline(0.25));
    // A copy takes the points only and prepares its own spline.
    const QelZCnvPolyLine copy(c);
    EXPECT_EQ(copy.GetSpline(), nullptr);
    EXPECT_EQ(copy.ConvertSpline(0.25), after);
    QelZCnvPolyLine moved(std::move(c));
    EXPECT_EQ(moved.GetPointNum(), 3);
    EXPECT_EQ(moved.ConvertSpline(0.25), after);
    QelZCnvPolyLine assigned;
    EXPECT_EQ(assigned.Assign(moved), 0);
    EXPECT_TRUE(assigned == moved);
}

TEST(QelZCnvPolyLineEval, AddPoint) {
    QelZCnvPolyLine c;
    const Points two = {{0.5, 0.5}, {0.2, 0.1}};
    EXPECT_EQ(c.AddPoint(two.data(), 2), -1);  // an empty curve takes SetPoint
    c = Curve({{0, 0}, {1, 1}});
    EXPECT_EQ(c.AddPoint(nullptr, 2), -1);
    EXPECT_EQ(c.AddPoint(two.data(), 0), -1);
    ASSERT_EQ(c.AddPoint(two.data(), 2), 0);
    ASSERT_EQ(c.GetPointNum(), 4);
    const double xs[] = {0, 0.2, 0.5, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.GetPoints()[i].x, xs[i]);
}

TEST(QelZCnvPolyLineEval, Comparisons) {
    const QelZCnvPolyLine line = Curve({{0, 0}, {1, 1}});
    const QelZCnvPolyLine dense = Curve({{0, 0}, {0.5, 0.5}, {1, 1}});
    EXPECT_FALSE(line == dense);  // different counts, though they convert alike
    EXPECT_TRUE(line.IsEqualConvert(dense, 1));
    EXPECT_TRUE(line == Curve({{0, 0}, {1, 1 + 1e-12}}));
    EXPECT_FALSE(line == Curve({{0, 0}, {1, 1 + 1e-9}}));
    EXPECT_TRUE(QelZCnvPolyLine() == QelZCnvPolyLine());
    EXPECT_TRUE(line.IsEqualConvert(QelZCnvPolyLine(), 1));
    EXPECT_FALSE(line.IsEqualConvert(Curve({{0, 0}, {0.5, 0.6}, {1, 1}}), 0));
    // Same points, flat steps at both ends: equal inside, different beyond the ends.
    const QelZCnvPolyLine stepped = Curve({{0, 0}, {0, 0}, {1, 1}, {1, 1}});
    EXPECT_TRUE(line.IsEqualConvert(stepped, 0));
    EXPECT_FALSE(line.IsEqualConvert(stepped, 1));

    struct Case {
        Points points;
        bool linear;
    } const cases[] = {
        {{{0, 0}, {0.5, 0.5}, {1, 0.5}}, false},
        {{{0, 1}, {0.5, 1}, {1, 0}}, true},
        {{{0, 0.5}, {0.5, 0.5}, {1, 1}}, false},
        {{{0, 1}, {1, 0}}, true},
        {{{0, 0}, {1, 0}}, true},
        {{{0, 0}, {0.3, 0.2}, {0.6, 0.5}, {1, 1}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Curve(c.points).IsLinearPoints(), c.linear) << c.points.size();
}

// Eight threads evaluate one curve that nobody has prepared: the spline is built once, and every
// thread gets the values one thread gets alone.
TEST(QelZCnvPolyLineEval, EightThreadsOnOneUnpreparedCurve) {
    Points p;
    for (int i = 0; i < 64; ++i) {
        const double x = i / 63.0;
        p.push_back({x, std::sqrt(x) + 0.05 * std::sin(9 * x)});
    }
    std::vector<double> xs;
    for (int i = -100; i <= 1100; ++i) xs.push_back(i / 1000.0);

    const QelZCnvPolyLine alone = Curve(p);
    std::vector<double> linear, spline;
    for (double x : xs) {
        linear.push_back(alone.Convert(x, 0));
        spline.push_back(alone.ConvertSpline(x, 0.0, 0));
    }

    for (int round = 0; round < 20; ++round) {
        const QelZCnvPolyLine shared = Curve(p);
        std::vector<int> mismatches(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // Each thread walks the positions in its own order.
                for (size_t k = 0; k < xs.size(); ++k) {
                    const size_t i = (t % 2) ? xs.size() - 1 - k : (k * (2 * size_t(t) + 1)) % xs.size();
                    const double s = shared.ConvertSpline(xs[i], 0.0, 0);
                    const double l = shared.Convert(xs[i], 0);
                    if (s != spline[i] || l != linear[i]) ++mismatches[size_t(t)];
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
    }
}

}  // namespace
