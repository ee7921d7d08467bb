// Scaling, inversion, composition, solving, simplification and smoothing of conversion curves.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/CurveTestSupport.h"

namespace {

using curve_test::Curve;
using curve_test::Of;
using curve_test::Points;

std::string Show(const Points& p) {
    std::string s;
    for (const _QELZVECTOR2& v : p) s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
    return s;
}

void ExpectPoints(const QelZCnvPolyLine& c, const Points& expected, double tol = 1e-15) {
    const Points got = Of(c);
    ASSERT_EQ(got.size(), expected.size()) << Show(got);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, tol) << i << " " << Show(got);
        EXPECT_NEAR(got[i].y, expected[i].y, tol) << i << " " << Show(got);
    }
}

TEST(QelZCnvPolyLineTransform, SetScalesAndMirrors) {
    const QelZCnvPolyLine src = Curve({{0, 0}, {0.5, 0.8}, {1, 1}});
    struct Case {
        double xs, ys;
        Points expected;
    } const cases[] = {
        {-1, 1, {{-1, 1}, {-0.5, 0.8}, {0, 0}}},
        {2, 0.5, {{0, 0}, {1, 0.4}, {2, 0.5}}},
        {0, 1, {{0, 1}, {0, 1}, {0, 0}}},  // every x 0: both end runs levelled
    };
    for (const Case& c : cases) {
        QelZCnvPolyLine r;
        EXPECT_EQ(r.Set(src, c.xs, c.ys), 0);
        ExpectPoints(r, c.expected);
    }
    // The source may be the curve itself.
    QelZCnvPolyLine self = src;
    EXPECT_EQ(self.Set(self, 2, 0.5), 0);
    ExpectPoints(self, {{0, 0}, {1, 0.4}, {2, 0.5}});
    // A source of fewer than 2 points empties the target.
    EXPECT_EQ(self.Set(QelZCnvPolyLine(), 1, 1), 0);
    EXPECT_EQ(self.GetPointNum(), 0);
}

TEST(QelZCnvPolyLineTransform, SetReverse) {
    QelZCnvPolyLine r;
    EXPECT_EQ(r.SetReverse(Curve({{0, 0}, {0.5, 0.8}, {1, 1}})), 0);
    ExpectPoints(r, {{0, 0}, {0.8, 0.5}, {1, 1}});
    EXPECT_EQ(r.SetReverse(Curve({{0, 1}, {1, 0}})), 0);
    ExpectPoints(r, {{0, 1}, {1, 0}});
    // A flat stretch becomes a vertical step.
    EXPECT_EQ(r.SetReverse(Curve({{0, 0}, {0.4, 0.5}, {0.6, 0.5}, {1, 1}})), 0);
    EXPECT_EQ(r.Convert(0.25), 0.2);
    EXPECT_EQ(r.Convert(0.75), 0.8);
    // In place, and the inverse of the inverse.
    QelZCnvPolyLine c = Curve({{0, 0.1}, {0.3, 0.5}, {1, 0.9}});
    const QelZCnvPolyLine original = c;
    EXPECT_EQ(c.SetReverse(c), 0);
    EXPECT_EQ(c.SetReverse(c), 0);
    EXPECT_TRUE(c == original);
    EXPECT_EQ(r.SetReverse(QelZCnvPolyLine()), 0);
    EXPECT_EQ(r.GetPointNum(), 0);
}

TEST(QelZCnvPolyLineTransform, Composition) {
    const QelZCnvPolyLine identity = Curve({{0, 0}, {1, 1}});
    const QelZCnvPolyLine p = Curve({{0, 0}, {0.5, 0.25}, {1, 1}});
    const QelZCnvPolyLine r = identity * p;
    ExpectPoints(r, {{0, 0}, {0, 0}, {0.5, 0.25}, {1, 1}, {1, 1}});
    EXPECT_TRUE(r.IsEqualConvert(p, 0));  // alike on the range; flat beyond it (steps at the ends)
    EXPECT_FALSE(r.IsEqualConvert(p, 1));
    // An empty operand gives a copy of the other.
    EXPECT_TRUE(QelZCnvPolyLine() * p == p);
    EXPECT_TRUE(p * QelZCnvPolyLine() == p);
    EXPECT_EQ((QelZCnvPolyLine() * QelZCnvPolyLine()).GetPointNum(), 0);

    // For monotonic curves the composition agrees with applying one after the other, at the knots
    // exactly and everywhere within the polylines' own difference.
    std::mt19937 rng(8);
    for (int round = 0; round < 50; ++round) {
        Points a, b;
        double ya = 0, yb = 0;
        for (int i = 0; i <= 6; ++i) {
            ya += 0.05 + double(rng() % 100) / 400.0;
            yb += 0.05 + double(rng() % 100) / 400.0;
            a.push_back({i / 6.0, ya});
            b.push_back({ya * 0.9 + 0.01 * i, yb});
        }
        const QelZCnvPolyLine f = Curve(b), g = Curve(a);
        const QelZCnvPolyLine fg = f * g;
        EXPECT_EQ(fg.GetPointNum(), 14);
        for (const _QELZVECTOR2& q : Of(fg)) EXPECT_NEAR(fg.Convert(q.x), f.Convert(g.Convert(q.x)), 1e-12);
        for (double x = -0.2; x <= 1.2; x += 0.01) EXPECT_NEAR(fg.Convert(x), f.Convert(g.Convert(x)), 1e-12) << x;
    }
}

TEST(QelZCnvPolyLineTransform, Solve) {
    const QelZCnvPolyLine b = Curve({{0, 0}, {0.3, 0.6}, {1, 1}});
    QelZCnvPolyLine x;
    EXPECT_EQ(QelZCnvPolyLine::Solve(nullptr, b, b), -1);
    ASSERT_EQ(QelZCnvPolyLine::Solve(&x, b, b), 0);
    for (double v = 0; v <= 1.0; v += 0.05) EXPECT_NEAR(x.Convert(v), v, 1e-12) << v;
    // b(X(v)) = a(v).
    const QelZCnvPolyLine a = Curve({{0, 0.1}, {0.5, 0.5}, {1, 0.9}});
    ASSERT_EQ(QelZCnvPolyLine::Solve(&x, a, b), 0);
    for (double v = 0; v <= 1.0; v += 0.05) EXPECT_NEAR(b.Convert(x.Convert(v)), a.Convert(v), 1e-12) << v;
}

TEST(QelZCnvPolyLineTransform, Optimize) {
    Points line;
    for (int i = 0; i < 10; ++i) line.push_back({i / 9.0, 0.2 + 0.5 * i / 9.0});
    QelZCnvPolyLine c = Curve(line);
    EXPECT_EQ(c.Optimize(0.01), 0);
    ExpectPoints(c, {line[0], line[1], line[7], line[8], line[9]});

    // Four points, or a tolerance of 0, change nothing.
    for (double tol : {0.01, 0.0, -1.0}) {
        const Points four(line.begin(), line.begin() + (tol > 0 ? 4 : 10));
        QelZCnvPolyLine d = Curve(four);
        EXPECT_EQ(d.Optimize(tol), 0);
        ExpectPoints(d, four);
    }

    // A dense curve keeps within the tolerance of itself.
    Points dense;
    for (int i = 0; i <= 400; ++i) dense.push_back({i / 400.0, std::pow(i / 400.0, 0.45)});
    QelZCnvPolyLine g = Curve(dense);
    ASSERT_EQ(g.Optimize(0.002), 0);
    EXPECT_LT(g.GetPointNum(), 200);
    for (const _QELZVECTOR2& q : dense) EXPECT_NEAR(g.Convert(q.x), q.y, 0.002 + 1e-12) << q.x;
}

TEST(QelZCnvPolyLineTransform, Smoothing) {
    QelZCnvPolyLine c = Curve({{0, 0}, {1, 1}});
    ASSERT_EQ(c.Smoothing(0.1, 0.25, 0.001), 0);
    // Samples at -0.1, 0.15, 0.4, 0.65, 0.9, 1.15; the one at 0.4 is dropped.
    const double xs[] = {-0.1, 0.15, 0.65, 0.9, 1.15};
    ASSERT_EQ(c.GetPointNum(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(c.GetPoints()[i].x, xs[i], 1e-12);
        EXPECT_NEAR(c.GetPoints()[i].y, xs[i], 1e-12);
    }
    // A step beyond the widened range, a step of 0 and an empty curve change nothing.
    for (double step : {5.0, 0.0, -0.1, std::nan("")}) {
        QelZCnvPolyLine d = Curve({{0, 0}, {1, 1}});
        EXPECT_EQ(d.Smoothing(0.1, step, 0.001), 0);
        ExpectPoints(d, {{0, 0}, {1, 1}});
    }
    QelZCnvPolyLine empty;
    EXPECT_EQ(empty.Smoothing(0.1, 0.25, 0.001), 0);
    EXPECT_EQ(empty.GetPointNum(), 0);
    // A corner is rounded: the average of five samples around it.
    QelZCnvPolyLine corner = Curve({{0, 0}, {0.5, 0.5}, {1, 0.5}});
    ASSERT_EQ(corner.Smoothing(0.2, 0.01, 0.0), 0);
    const double expected = (0.4 + 0.45 + 0.5 + 0.5 + 0.5) / 5.0;
    EXPECT_NEAR(corner.Convert(0.5), expected, 1e-9);
}

}  // namespace
