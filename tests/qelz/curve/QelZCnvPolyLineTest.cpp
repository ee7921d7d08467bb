#include "qelz/curve/QelZCnvPolyLine.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Points = std::vector<_QELZVECTOR2>;

Points Of(const QelZCnvPolyLine& c) {
    const _QELZVECTOR2* p = c.GetPoints();
    return p ? Points(p, p + c.GetPointNum()) : Points();
}

// Exact comparison; NaN equals NaN.
bool Same(const Points& a, const Points& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i].x, &b[i].x, sizeof(double)) != 0 && a[i].x != b[i].x) return false;
        if (std::memcmp(&a[i].y, &b[i].y, sizeof(double)) != 0 && a[i].y != b[i].y) return false;
    }
    return true;
}

std::string Show(const Points& p) {
    std::string s;
    for (const _QELZVECTOR2& v : p) s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
    return s;
}

TEST(QelZCnvPolyLine, CountsZeroOneAndNegative) {
    QelZCnvPolyLine c;
    EXPECT_EQ(c.GetPointNum(), 0);
    EXPECT_EQ(c.GetPoints(), nullptr);
    const _QELZVECTOR2 two[] = {{0, 0}, {1, 1}};
    ASSERT_EQ(c.SetPoint(two, 2, 0), 0);
    EXPECT_EQ(c.SetPoint(two, 1, 0), -1);
    EXPECT_EQ(c.SetPoint(two, -3, 1), -1);
    EXPECT_EQ(c.SetPoint(nullptr, 4, 0), -1);
    EXPECT_TRUE(Same(Of(c), Points(two, two + 2)));
    EXPECT_EQ(c.SetPoint(nullptr, 0, 0), 0);
    EXPECT_EQ(c.GetPointNum(), 0);
    EXPECT_EQ(c.GetPoints(), nullptr);
}

TEST(QelZCnvPolyLine, EndRunsAreEvened) {
    struct Case {
        Points in;
        uint8_t sort;
        Points out;
    } const cases[] = {
        {{{0, 0.3}, {0, 0.1}, {1, 1}}, 1, {{0, 0.3}, {0, 0.1}, {1, 1}}},
        {{{0, 0.1}, {0, 0.3}, {1, 1}}, 1, {{0, 0.1}, {0, 0.1}, {1, 1}}},
        {{{0, 0}, {1, 0.7}, {1, 0.9}}, 1, {{0, 0}, {1, 0.9}, {1, 0.9}}},
        {{{0, 0}, {1, 0.9}, {1, 0.7}}, 1, {{0, 0}, {1, 0.9}, {1, 0.7}}},
        // A run at each end, and one x for all points.
        {{{0, 0.5}, {0, 0.2}, {0, 0.4}, {0.5, 0.5}, {1, 0.6}, {1, 0.8}, {1, 0.7}},
         0,
         {{0, 0.5}, {0, 0.2}, {0, 0.2}, {0.5, 0.5}, {1, 0.8}, {1, 0.8}, {1, 0.7}}},
        {{{2, 0.5}, {2, 0.1}, {2, 0.9}}, 0, {{2, 0.5}, {2, 0.5}, {2, 0.1}}},
        // Without sorting, unordered points stay where they are, and the end runs are taken
        // as the rule defines them (here both points are in both runs).
        {{{1, 0}, {0, 1}}, 0, {{1, 0}, {0, 0}}},
        {{{1, 0}, {0, 1}}, 1, {{0, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        QelZCnvPolyLine curve;
        ASSERT_EQ(curve.SetPoint(c.in.data(), int32_t(c.in.size()), c.sort), 0);
        EXPECT_TRUE(Same(Of(curve), c.out)) << Show(c.in) << " -> " << Show(Of(curve));
    }
}

TEST(QelZCnvPolyLine, NaNInsideARunTakesTheRunValue) {
    const double nan = std::nan("");
    const Points in = {{0, 0.4}, {0, nan}, {0, 0.2}, {1, 1}};
    QelZCnvPolyLine c;
    ASSERT_EQ(c.SetPoint(in.data(), 4, 0), 0);
    EXPECT_TRUE(Same(Of(c), Points{{0, 0.4}, {0, 0.2}, {0, 0.2}, {1, 1}})) << Show(Of(c));
}

TEST(QelZCnvPolyLine, SortingShortAndLongListsGivesAscendingX) {
    std::mt19937 rng(7);
    for (int n : {3, 15, 16, 100}) {
        Points in;
        for (int i = 0; i < n; ++i) in.push_back({double(rng() % 1000) / 10.0, double(i)});
        QelZCnvPolyLine c;
        ASSERT_EQ(c.SetPoint(in.data(), n, 1), 0);
        const Points out = Of(c);
        ASSERT_EQ(int(out.size()), n);
        for (int i = 1; i < n; ++i) EXPECT_LE(out[i - 1].x, out[i].x) << n;
    }
    // NaN x values neither crash the sort nor go astray among the numbers.
    Points in;
    for (int i = 0; i < 40; ++i) in.push_back({i % 3 ? double(40 - i) : std::nan(""), 0.5});
    QelZCnvPolyLine c;
    ASSERT_EQ(c.SetPoint(in.data(), 40, 1), 0);
    const Points out = Of(c);
    int i = 0;
    while (i < 40 && !std::isnan(out[i].x)) ++i;
    for (int j = i; j < 40; ++j) EXPECT_TRUE(std::isnan(out[j].x));
    for (int j = 1; j < i; ++j) EXPECT_LE(out[j - 1].x, out[j].x);
}

// The cache key mixes a curve's points as they are: SetPoint of a curve's own points must
// change nothing, whatever the points (steps at the ends, unsorted, repeated x, NaN).
TEST(QelZCnvPolyLine, SettingACurvesOwnPointsChangesNothing) {
    std::mt19937 rng(12345);
    const double values[] = {0.0, 0.25, 0.5, 1.0, std::nan("")};
    for (int round = 0; round < 3000; ++round) {
        const int n = 2 + int(rng() % 7);
        Points in;
        for (int i = 0; i < n; ++i) in.push_back({values[rng() % 4], values[rng() % 5]});
        QelZCnvPolyLine c;
        ASSERT_EQ(c.SetPoint(in.data(), n, uint8_t(rng() % 2)), 0);
        const Points once = Of(c);
        ASSERT_EQ(c.SetPoint(c.GetPoints(), c.GetPointNum(), 0), 0);
        ASSERT_TRUE(Same(Of(c), once)) << Show(in) << " -> " << Show(once) << " -> " << Show(Of(c));
        QelZCnvPolyLine copy(c);
        EXPECT_TRUE(Same(Of(copy), once));
    }
}

}  // namespace
