// The access region: crossings of a line, the inside test, thinning and growth.
#include <cmath>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/QelERegion.h"

namespace {

QelERegion Region(std::initializer_list<_QELZVECTOR2> pts) {
    QelZPolygon2 p;
    for (const auto& v : pts) p.InsBottom(v);
    QelERegion r;
    r.Set(&p);
    return r;
}

std::vector<double> Cross(const QelERegion& r, double y, int32_t cap = 32) {
    std::vector<double> xs(size_t(cap > 0 ? cap : 1));
    const int32_t n = r.CalcCrossPoint(y, xs.data(), cap);
    if (n < 0) return {-999.0};
    xs.resize(size_t(n));
    return xs;
}

std::vector<_QELZVECTOR2> Vertices(const QelERegion& r) {
    std::vector<_QELZVECTOR2> v;
    for (int32_t i = 0; i < r.GetNum(); ++i) v.push_back(r.GetPolygon().Get(i));
    return v;
}

void ExpectVertices(const QelERegion& r, std::initializer_list<_QELZVECTOR2> want) {
    const std::vector<_QELZVECTOR2> got = Vertices(r);
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const auto& w : want) {
        EXPECT_NEAR(got[i].x, w.x, 1e-9) << "vertex " << i;
        EXPECT_NEAR(got[i].y, w.y, 1e-9) << "vertex " << i;
        ++i;
    }
}

TEST(QelERegion, SetRefusesOneOrTwoPointsAndCopiesDuplicate) {
    QelERegion r = Region({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    QelZPolygon2 two;
    two.InsBottom({1, 1});
    two.InsBottom({2, 2});
    EXPECT_EQ(r.Set(&two), -1);
    EXPECT_EQ(r.GetNum(), 4);
    QelERegion* d = r.Dup();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetNum(), 4);
    delete d;
    EXPECT_EQ(r.Set(nullptr), 0);
    EXPECT_EQ(r.GetNum(), 0);
    QelZPolygon2 out;
    EXPECT_EQ(r.Get(nullptr), -1);
    EXPECT_EQ(r.Get(&out), 0);
    EXPECT_EQ(out.GetNum(), 0);
}

TEST(QelERegion, TurningSumGivesOrientation) {
    EXPECT_NEAR(Region({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).CalcSumAng(), 2 * M_PI, 1e-12);
    EXPECT_NEAR(Region({{0, 0}, {0, 10}, {10, 10}, {10, 0}}).CalcSumAng(), -2 * M_PI, 1e-12);
}

TEST(QelERegion, CrossPointsTable) {
    struct Case {
        std::vector<_QELZVECTOR2> pts;
        double y;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 5, {0, 10}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, {0, 10}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10, {0, 10}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 11, {}},
        {{{0, 0}, {10, 10}, {-10, 10}}, 0, {}},        // touches the vertex only
        {{{0, 0}, {10, 5}, {0, 10}}, 5, {0, 10}},      // passes through the vertex
        {{{0, 0}, {3, 0}, {3, 5}, {6, 5}, {6, 0}, {9, 0}, {9, 10}, {0, 10}}, 5, {0, 3, 6, 9}},
        {{{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {0, 10}}, 5, {0, 5}},
        // concave: a notch from the top gives two spans on the rows it reaches
        {{{0, 0}, {4, 0}, {5, 6}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}, 3, {0, 4.5, 5.5, 10}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        QelZPolygon2 p;
        for (const auto& v : cases[i].pts) p.InsBottom(v);
        QelERegion r(p);
        const std::vector<double> got = Cross(r, cases[i].y);
        ASSERT_EQ(got.size(), cases[i].want.size()) << "case " << i;
        for (size_t j = 0; j < got.size(); ++j) EXPECT_NEAR(got[j], cases[i].want[j], 1e-12) << "case " << i;
    }
}

TEST(QelERegion, TooManyCrossingsGiveMinusOne) {
    // A comb whose 17 teeth cross y = 5 34 times.
    QelZPolygon2 p;
    for (int i = 0; i < 17; ++i) {
        p.InsBottom({double(4 * i), 0});
        p.InsBottom({double(4 * i + 2), 10});
    }
    p.InsBottom({200, 10});
    p.InsBottom({200, 20});
    p.InsBottom({-1, 20});
    QelERegion r(p);
    EXPECT_EQ(Cross(r, 5, 32), std::vector<double>{-999.0});
    EXPECT_FALSE(r.PtInRegion({1, 5}));
    EXPECT_EQ(Cross(r, 5, 64).size(), 34u);
}

TEST(QelERegion, InsideTest) {
    const QelERegion sq = Region({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_TRUE(sq.PtInRegion({10, 5}));
    EXPECT_TRUE(sq.PtInRegion({0, 0}));
    EXPECT_FALSE(sq.PtInRegion({10.5, 5}));
}

TEST(QelERegion, InflateBoxOffset) {
    QelERegion out;
    ASSERT_EQ(Region({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).Inflate(&out, 1, 2), 0);
    ExpectVertices(out, {{-1, -2}, {11, -2}, {11, 12}, {-1, 12}});
    ASSERT_EQ(Region({{0, 0}, {0, 10}, {10, 10}, {10, 0}}).Inflate(&out, 1, 2), 0);
    ExpectVertices(out, {{-1, -2}, {-1, 12}, {11, 12}, {11, -2}});
    const QelERegion ell = Region({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}});
    ASSERT_EQ(ell.Inflate(&out, 1, 1), 0);
    ExpectVertices(out, {{-1, -1}, {11, -1}, {11, 6}, {6, 6}, {6, 11}, {-1, 11}});
    ASSERT_EQ(ell.Inflate(&out, -1, -1), 0);
    ExpectVertices(out, {{1, 1}, {9, 1}, {9, 4}, {4, 4}, {4, 9}, {1, 9}});
    ASSERT_EQ(Region({{0, 0}, {10, 0}, {0, 10}}).Inflate(&out, 1, 1), 0);
    ExpectVertices(out, {{-1, -1}, {13, -1}, {-1, 13}});
    // A vertex in the middle of an edge is dropped first.
    ASSERT_EQ(Region({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}).Inflate(&out, 1, 1), 0);
    ExpectVertices(out, {{-1, -1}, {11, -1}, {11, 11}, {-1, 11}});
}

TEST(QelERegion, InflateInPlaceAndByNothing) {
    QelERegion r = Region({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}});
    ASSERT_EQ(r.Inflate(&r, 0, 1e-11), 0);
    EXPECT_EQ(r.GetNum(), 5);  // copied unthinned
    ASSERT_EQ(r.Inflate(&r, 2, 2), 0);
    ExpectVertices(r, {{-2, -2}, {12, -2}, {12, 12}, {-2, 12}});
    QelERegion line = Region({{0, 0}, {5, 0}, {10, 0}});
    QelERegion out = Region({{1, 1}, {2, 1}, {2, 2}});
    EXPECT_EQ(line.Inflate(&out, 1, 1), 0);  // all collinear: thinning empties, a copy follows
    EXPECT_EQ(out.GetNum(), 3);
}

}  // namespace
