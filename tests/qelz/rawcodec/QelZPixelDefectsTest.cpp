// The defective-pixel map: registration limits, rectangles, sorting and the row table, queries,
// copies, and the Bayer correction's neighbour rule.
#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZRect.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

TEST(QelZPixelDefects, RegistrationLimits) {
    struct Case {
        int32_t maxColumn, maxRow, capacity;
        int16_t status;
    } cases[] = {
        {65535, 65535, 4, 0},  {65536, 0, 4, -1}, {0, 65536, 4, -1}, {-1, 10, 4, -1},
        {10, -1, 4, -1},       {10, 10, -1, -1},  {10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        QelZPixelDefects map;
        ASSERT_EQ(map.BeginRegistration(3, 3, 2), 0);
        ASSERT_EQ(map.SetDefectPoint(1, 1), 0);
        EXPECT_EQ(map.BeginRegistration(c.maxColumn, c.maxRow, c.capacity), c.status)
            << c.maxColumn << " " << c.maxRow << " " << c.capacity;
        EXPECT_EQ(map.GetCount(), 0);  // a new registration, or an emptied map
        if (c.status != 0) {
            EXPECT_EQ(map.GetCapacity(), 0);
            EXPECT_EQ(map.SetDefectPoint(0, 0), -1);
        }
    }

    QelZPixelDefects map;
    ASSERT_EQ(map.BeginRegistration(9, 4, 3), 0);
    const struct {
        int32_t x, y;
        int16_t status;
    } points[] = {{-1, 0, -1}, {0, -1, -1}, {10, 0, -1}, {0, 5, -1}, {9, 4, 0},
                  {0, 0, 0},   {5, 2, 0},   {1, 1, -1}};  // the last one: the map is full
    for (const auto& p : points) EXPECT_EQ(map.SetDefectPoint(p.x, p.y), p.status) << p.x << "," << p.y;
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_EQ(map.SetDefectPoint(_QELZPOINT{1, 1}), -1);
}

TEST(QelZPixelDefects, RectanglesStopAtTheFirstRefusal) {
    struct Case {
        const char* what;
        int32_t capacity;
        _QELZRECT rect;
        int16_t status;
        std::vector<std::pair<int, int>> registered;
    } cases[] = {
        {"inside", 10, {1, 1, 3, 3}, 0, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"empty", 10, {3, 3, 3, 5}, 0, {}},
        {"reversed", 10, {5, 5, 2, 2}, 0, {}},
        {"past the last column", 10, {8, 0, 11, 2}, -1, {{8, 0}, {9, 0}}},
        {"past the capacity", 3, {0, 0, 2, 2}, -1, {{0, 0}, {1, 0}, {0, 1}}},
        {"negative start", 10, {-1, 0, 2, 1}, -1, {}},
    };
    for (const Case& c : cases) {
        QelZPixelDefects map;
        ASSERT_EQ(map.BeginRegistration(9, 9, c.capacity), 0);
        EXPECT_EQ(map.SetDefectRect(c.rect), c.status) << c.what;
        ASSERT_EQ(map.GetCount(), int32_t(c.registered.size())) << c.what;
        for (size_t i = 0; i < c.registered.size(); ++i) {
            EXPECT_EQ(map.GetPoints()[i].x, c.registered[i].first) << c.what;
            EXPECT_EQ(map.GetPoints()[i].y, c.registered[i].second) << c.what;
        }
    }
}

TEST(QelZPixelDefects, SortingRowTableAndQueries) {
    // Random points with repeats, checked against a set.
    std::mt19937 rng(7);
    const int32_t maxColumn = 499, maxRow = 299;
    QelZPixelDefects map;
    ASSERT_EQ(map.BeginRegistration(maxColumn, maxRow, 5000), 0);
    std::set<std::pair<int, int>> truth;  // (row, column)
    for (int i = 0; i < 5000; ++i) {
        const int x = int(rng() % 500), y = int(rng() % 300);
        ASSERT_EQ(map.SetDefectPoint(x, y), 0);
        truth.insert({y, x});
    }
    EXPECT_EQ(map.GetLineDefectsNum(0), -1);  // no table before the end of registration
    EXPECT_EQ(map.IsDefectPixel(0, 0), 0);
    ASSERT_EQ(map.EndRegistration(), 0);
    ASSERT_EQ(map.GetCount(), int32_t(truth.size()));  // repeats kept once
    size_t i = 0;
    for (const auto& p : truth) {
        ASSERT_EQ(map.GetPoints()[i].y, p.first);
        ASSERT_EQ(map.GetPoints()[i].x, p.second);
        ++i;
    }
    std::vector<int32_t> columns(size_t(maxColumn) + 1);
    for (int32_t y = 0; y <= maxRow; ++y) {
        std::vector<int32_t> expected;
        for (auto it = truth.lower_bound({y, 0}); it != truth.end() && it->first == y; ++it)
            expected.push_back(it->second);
        ASSERT_EQ(map.GetLineDefectsNum(y), int32_t(expected.size())) << y;
        ASSERT_EQ(map.GetLineDefects(y, columns.data()), int32_t(expected.size())) << y;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), columns.begin())) << y;
    }
    for (int n = 0; n < 2000; ++n) {
        const int x = int(rng() % 500), y = int(rng() % 300);
        EXPECT_EQ(map.IsDefectPixel(x, y), truth.count({y, x}) ? 1 : 0) << x << "," << y;
    }
    // Rows outside the map.
    EXPECT_EQ(map.GetLineDefectsNum(-1), -1);
    EXPECT_EQ(map.GetLineDefectsNum(maxRow + 1), -1);
    EXPECT_EQ(map.GetLineDefects(maxRow + 1, columns.data()), -1);
    // Positions outside the extent count as defects once there is a table.
    const struct {
        int32_t x, y;
    } outside[] = {{-1, 0}, {0, -1}, {maxColumn + 1, 0}, {0, maxRow + 1}, {INT32_MIN, INT32_MAX}};
    for (const auto& o : outside) EXPECT_EQ(map.IsDefectPixel(o.x, o.y), 1) << o.x << "," << o.y;
}

TEST(QelZPixelDefects, EmptyMapsAndTheRowTable) {
    QelZPixelDefects none;  // default: no extent, no table
    EXPECT_EQ(none.IsDefectPixel(-5, 3), 0);
    EXPECT_EQ(none.GetLineDefectsNum(0), -1);
    EXPECT_EQ(none.MakeUpLineTbl(), 0);
    EXPECT_EQ(none.EndRegistration(), -1);

    QelZPixelDefects empty;
    ASSERT_EQ(empty.BeginRegistration(99, 49, 10), 0);
    EXPECT_EQ(empty.EndRegistration(), -1);  // nothing registered
    EXPECT_EQ(empty.MakeUpLineTbl(), 0);     // an empty table: every row counts 0
    EXPECT_EQ(empty.GetLineDefectsNum(0), 0);
    EXPECT_EQ(empty.GetLineDefectsNum(49), 0);
    EXPECT_EQ(empty.GetLineDefects(10, nullptr), 0);
    EXPECT_EQ(empty.IsDefectPixel(5, 5), 0);
    std::vector<uint16_t> row(100, 7);
    const uint16_t* lines[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
    EXPECT_EQ(empty.CorrectDefects(row.data(), lines, 0, 100, 10), 1);
}

TEST(QelZPixelDefects, CopiesRebuildTheRowTable) {
    QelZPixelDefects copy, assigned;
    {
        QelZPixelDefects map;
        ASSERT_EQ(map.BeginRegistration(20, 20, 8), 0);
        for (auto p : {std::make_pair(3, 7), std::make_pair(1, 7), std::make_pair(4, 2)})
            ASSERT_EQ(map.SetDefectPoint(p.first, p.second), 0);
        ASSERT_EQ(map.EndRegistration(), 0);
        QelZPixelDefects c(map);
        copy = c;
        assigned = map;
    }
    for (const QelZPixelDefects* m : {&copy, &assigned}) {
        EXPECT_EQ(m->GetCount(), 3);
        EXPECT_EQ(m->GetCapacity(), 8);
        EXPECT_EQ(m->GetMaxColumn(), 20);
        EXPECT_EQ(m->GetMaxRow(), 20);
        EXPECT_TRUE(m->HasLineTbl());
        EXPECT_EQ(m->GetLineDefectsNum(7), 2);
        EXPECT_EQ(m->IsDefectPixel(1, 7), 1);
        EXPECT_EQ(m->IsDefectPixel(4, 2), 1);
        EXPECT_EQ(m->IsDefectPixel(2, 7), 0);
    }
    // A copy of a map still registering (points unsorted, no table) sorts and gets its table.
    QelZPixelDefects open;
    ASSERT_EQ(open.BeginRegistration(9, 9, 4), 0);
    ASSERT_EQ(open.SetDefectPoint(5, 5), 0);
    ASSERT_EQ(open.SetDefectPoint(1, 5), 0);
    QelZPixelDefects c(open);
    int32_t cols[2] = {};
    ASSERT_EQ(c.GetLineDefects(5, cols), 2);
    EXPECT_EQ(cols[0], 1);
    EXPECT_EQ(cols[1], 5);
}

// The correction on a 5-line Bayer fixture: sample (x, y) = 1000 + 10 x + 100 y, so that the mean
// of a symmetric set of neighbours is the defect's own value.
TEST(QelZPixelDefects, CorrectDefectsNeighbourRule) {
    constexpr int W = 12, kRow = 4;
    auto value = [](int x, int y) { return uint16_t(1000 + 10 * x + 100 * y); };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> defects;  // (x, y)
        unsigned linesPresent;                     // bit k: lines[k] is given
        int left, width;
        std::vector<std::pair<int, int>> expect;  // (x, value) in row kRow after the call
        int16_t status;
        std::vector<std::pair<int, int>> patch = {};  // fixture samples changed first (x in row kRow)
    };
    const Case cases[] = {
        {"single defect: all eight neighbours", {{5, 4}}, 0x1F, 0, W, {{5, 1450}, {4, 1440}}, 0},
        {"rounded to nearest", {{5, 4}}, 0x11 ^ 0x1F, 0, W, {{5, 1451}}, 0, {{7, 1471}}},
        {"cluster: defective neighbours skipped",
         {{5, 4}, {7, 4}, {5, 2}, {5, 6}, {6, 4}},
         0x1F,
         0,
         W,
         {{5, 1446}},
         0},
        {"both ends of the range", {{0, 4}, {11, 4}}, 0x1F, 0, W, {{0, 1412}, {11, 1498}}, 0},
        {"ends of a sub-range",
         {{2, 4}, {9, 4}},
         0x1F,
         2,
         8,
         {{2, 1412 + 20}, {9, 1498 - 20}},
         0},
        {"defect outside the range is left", {{1, 4}, {5, 4}}, 0x1F, 2, 8, {{1, 1410}, {5, 1450}}, 0},
        {"along the row at 4 when the near sites fail",
         {{3, 4}, {5, 4}, {7, 4}},
         0x04,
         0,
         W,
         {{5, 1450}, {3, 1410}, {7, 1490}},
         0},
        {"one side only at the same distance",
         {{3, 4}, {5, 4}, {7, 4}, {9, 4}},
         0x04,
         0,
         W,
         {{5, 1410}, {3, 1410}, {7, 1510}, {9, 1510}},
         0},
        {"further along the row", {{1, 4}, {3, 4}, {5, 4}, {7, 4}}, 0x04, 0, W, {{5, 1490}}, 0},
        {"nothing usable: left as it is", {{1, 4}}, 0x04, 0, 3, {{1, 1410}}, -1},
    };
    for (const Case& c : cases) {
        QelZPixelDefects map;
        ASSERT_EQ(map.BeginRegistration(W - 1, 9, 64), 0);
        for (const auto& d : c.defects) ASSERT_EQ(map.SetDefectPoint(d.first, d.second), 0);
        ASSERT_EQ(map.EndRegistration(), 0);

        std::vector<std::vector<uint16_t>> rows(5, std::vector<uint16_t>(W));
        for (int k = 0; k < 5; ++k)
            for (int x = 0; x < W; ++x) rows[size_t(k)][size_t(x)] = value(x, kRow - 2 + k);
        for (const auto& p : c.patch) rows[2][size_t(p.first)] = uint16_t(p.second);
        const uint16_t* lines[5];
        for (int k = 0; k < 5; ++k)
            lines[k] = (c.linesPresent >> k) & 1 ? rows[size_t(k)].data() + c.left : nullptr;
        std::vector<uint16_t> out = rows[2];
        const int16_t st = map.CorrectDefects(out.data() + c.left, lines, c.left, c.width, kRow);
        EXPECT_EQ(st, c.status) << c.what;
        for (const auto& e : c.expect) EXPECT_EQ(out[size_t(e.first)], e.second) << c.what << " x=" << e.first;
        // Samples that are not defects of the row are never touched.
        for (int x = 0; x < W; ++x) {
            if (map.IsDefectPixel(x, kRow)) continue;
            EXPECT_EQ(out[size_t(x)], rows[2][size_t(x)]) << c.what << " x=" << x;
        }
    }

    // Correcting in place (the output is lines[2]) gives the same as into a separate line.
    QelZPixelDefects map;
    ASSERT_EQ(map.BeginRegistration(W - 1, 9, 8), 0);
    for (int x : {2, 4, 6}) ASSERT_EQ(map.SetDefectPoint(x, kRow), 0);
    ASSERT_EQ(map.EndRegistration(), 0);
    std::vector<std::vector<uint16_t>> rows(5, std::vector<uint16_t>(W));
    for (int k = 0; k < 5; ++k)
        for (int x = 0; x < W; ++x) rows[size_t(k)][size_t(x)] = uint16_t(x * 37 % 11 + k * 5);
    const uint16_t* lines[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                rows[4].data()};
    std::vector<uint16_t> separate = rows[2];
    ASSERT_EQ(map.CorrectDefects(separate.data(), lines, 0, W, kRow), 0);
    ASSERT_EQ(map.CorrectDefects(rows[2].data(), lines, 0, W, kRow), 0);
    EXPECT_EQ(rows[2], separate);
    // Rows without defects, and missing lines.
    EXPECT_EQ(map.CorrectDefects(separate.data(), lines, 0, W, 3), 1);
    EXPECT_EQ(map.CorrectDefects(separate.data(), lines, 0, W, 100), 1);
    EXPECT_EQ(map.CorrectDefects(nullptr, lines, 0, W, kRow), -1);
    EXPECT_EQ(map.CorrectDefects(separate.data(), nullptr, 0, W, kRow), -1);
}

// A whole dead row with its neighbours missing: every defect takes the nearest live site of its
// colour along the row, however far (and a row this long stays quick).
TEST(QelZPixelDefects, DeadRowTakesTheNearestLiveSitesOfItsColour) {
    constexpr int W = 6000, kRow = 10;
    QelZPixelDefects map;
    ASSERT_EQ(map.BeginRegistration(W - 1, 20, W), 0);
    ASSERT_EQ(map.SetDefectRect(_QELZRECT{2, kRow, W - 2, kRow + 1}), 0);
    ASSERT_EQ(map.EndRegistration(), 0);
    std::vector<uint16_t> row(W);
    for (int x = 0; x < W; ++x) row[size_t(x)] = uint16_t(x);
    const uint16_t* lines[5] = {nullptr, nullptr, row.data(), nullptr, nullptr};
    std::vector<uint16_t> out = row;
    ASSERT_EQ(map.CorrectDefects(out.data(), lines, 0, W, kRow), 0);
    for (int x = 2; x < W - 2; ++x) {
        // Live sites: 0 and W - 2 (even), 1 and W - 1 (odd); the nearer one wins, a tie averages.
        const int lo = x & 1, hi = (x & 1) ? W - 1 : W - 2;
        const int dl = x - lo, dh = hi - x;
        const int expected = dl < dh ? lo : dh < dl ? hi : (lo + hi + 1) / 2;
        ASSERT_EQ(out[size_t(x)], expected) << x;
    }
}
