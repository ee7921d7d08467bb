// Image analysis of tiled images: seed fills, histograms, centres of gravity, polygon area and
// perimeter, histogram variance and line drawing.
#include "qelz/tccb/QelZTccbAnalyze.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZBuffer.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::At;
using tccbtest::RefusingSection;
using tccbtest::StoreFixture;
using Cells = std::set<std::pair<int32_t, int32_t>>;

constexpr _QELZPIXEL32 kClear{0, 0, 0, 0};
constexpr _QELZPIXEL32 kWall{10, 20, 30, 255};
constexpr _QELZPIXEL32 kPaint{1, 2, 3, 255};

std::pair<int32_t, int32_t> XY(const QelZPoint& p) { return {p.x, p.y}; }

// The positions within area whose pixel differs from the image's default colour (transparent
// black in these tests).
Cells Written(QelZTccb* image, const QelZRect& area) {
    Cells out;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
            if (At(image, x, y) != kClear) out.insert({x, y});
    return out;
}

// Counts calls of the fill predicate that see a pixel for the second time; the source pixels
// are told apart by their colour bytes (see Tagged).
struct FillLog {
    int32_t duplicates = 0;
    std::set<uint32_t> seen;
};

// Source pixels carry their own position in blue/green/red so the predicate can log it.
_QELZPIXEL32 Tagged(int32_t x, int32_t y, uint8_t alpha) { return _QELZPIXEL32{uint8_t(x), uint8_t(y), uint8_t((x >> 8) | ((y >> 8) << 4)), alpha}; }

uint8_t AcceptClear(_QELZPIXEL32& source, _QELZPIXEL32* out, void* user) {
    if (user) {
        auto* log = static_cast<FillLog*>(user);
        const uint32_t key = uint32_t(source.b) | uint32_t(source.g) << 8 | uint32_t(source.r) << 16;
        if (!log->seen.insert(key).second) ++log->duplicates;
    }
    if (source.a != 0) return 0;
    *out = kPaint;
    return 1;
}

uint8_t RejectAll(_QELZPIXEL32&, _QELZPIXEL32*, void*) { return 0; }

// A section that can be told to refuse new images.
using Analyze = StoreFixture;

// ---------------------------------------------------------------------------------------------
// Seed fill

// A 48 x 48 source of random walls; the fill from a free seed must accept exactly the pixels a
// plain breadth-first search reaches, call the predicate once per visited pixel, paint exactly
// those pixels in the mask and report their bounding box.
TEST_F(Analyze, SeedFillAcceptsExactlyTheReachablePixels) {
    constexpr int32_t kSize = 48;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        QelZTccb* source = NewImage();
        QelZTccb* mask = NewImage();
        std::vector<uint8_t> wall(kSize * kSize);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                wall[size_t(y * kSize + x)] = (rng() % 100) < 38;
                const _QELZPIXEL32 p = Tagged(x, y, wall[size_t(y * kSize + x)] ? 255 : 0);
                source->SetPixel(x, y, &p);
            }
        const int32_t sx = 24, sy = 24;
        wall[size_t(sy * kSize + sx)] = 0;
        const _QELZPIXEL32 free = Tagged(sx, sy, 0);
        source->SetPixel(sx, sy, &free);

        // Reference: 4-connected breadth-first search.
        Cells expect;
        std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
        expect.insert({sx, sy});
        while (!queue.empty()) {
            auto [x, y] = queue.front();
            queue.pop_front();
            const int32_t d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            for (const auto& s : d) {
                const int32_t nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize || wall[size_t(ny * kSize + nx)]) continue;
                if (expect.insert({nx, ny}).second) queue.push_back({nx, ny});
            }
        }
        QelZRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
        for (const auto& c : expect) {
            box.left = std::min(box.left, c.first);
            box.top = std::min(box.top, c.second);
            box.right = std::max(box.right, c.first + 1);
            box.bottom = std::max(box.bottom, c.second + 1);
        }

        FillLog log;
        QelZRect found;
        int32_t count = -5;
        ASSERT_EQ(QelZTccbAnalyze::CreateMaskTccb(sx, sy, source, QelZRect(0, 0, kSize, kSize), found, mask,
                                                  AcceptClear, &log, &count),
                  0);
        EXPECT_EQ(count, int32_t(expect.size())) << seed;
        EXPECT_EQ(found, box) << seed;
        EXPECT_EQ(log.duplicates, 0) << seed;
        EXPECT_EQ(Written(mask, QelZRect(-2, -2, kSize + 2, kSize + 2)), expect) << seed;
        EXPECT_TRUE(At(mask, sx, sy) == kPaint);
        // The work image is gone again.
        EXPECT_EQ(section->GetTccbNum(), 2);
        section->DisposeTccb(source);
        section->DisposeTccb(mask);
    }
}

// An open area is cut at the bounds: nothing outside them is visited.
TEST_F(Analyze, SeedFillStopsAtTheBounds) {
    QelZTccb* source = NewImage();
    QelZTccb* mask = NewImage();
    const QelZRect bounds(-7, 3, 9, 11);
    QelZRect found;
    int32_t count = 0;
    // Every pixel reads as the default (transparent) colour: the mask shows what was accepted.
    ASSERT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 5, source, bounds, found, mask, AcceptClear, nullptr, &count), 0);
    EXPECT_EQ(count, 16 * 8);
    EXPECT_EQ(found, bounds);
    EXPECT_EQ(mask->GetValidRect(), bounds);
    EXPECT_EQ(Written(mask, QelZRect(-10, 0, 12, 14)).size(), size_t(16 * 8));
    // A seed outside the bounds fills nothing.
    QelZTccb* mask2 = NewImage();
    ASSERT_EQ(QelZTccbAnalyze::CreateMaskTccb(20, 5, source, bounds, found, mask2, AcceptClear, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(mask2->GetValidRect(), QelZTccb::kEmptyValidRect);
}

TEST_F(Analyze, RejectedSeedLeavesEverythingUntouched) {
    QelZTccb* source = NewImage();
    QelZTccb* mask = NewImage();
    QelZRect found(1, 2, 3, 4);
    int32_t count = 9;
    ASSERT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, source, QelZRect(-5, -5, 5, 5), found, mask, RejectAll, nullptr,
                                              &count),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(found, QelZRect(QelZTccbAnalyze::kNoneFound));
    EXPECT_EQ(mask->GetValidRect(), QelZTccb::kEmptyValidRect);
    // The count may be left out.
    EXPECT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, source, QelZRect(-5, -5, 5, 5), found, mask, AcceptClear, nullptr,
                                              nullptr),
              0);
    EXPECT_EQ(found, QelZRect(-5, -5, 5, 5));
}

// The marks of the fill live in the alpha byte of a duplicate of the mask: an opaque default
// colour is refused, and so is a mask that cannot be duplicated or is not 4-byte.
TEST_F(Analyze, SeedFillAndAreaRefuseWhatTheyCannotWorkOn) {
    QelZTccb* source = NewImage();
    const uint8_t opaque[4] = {0, 0, 0, 255};
    QelZTccb* opaqueMask = NewImage(4, opaque, 4);
    QelZRect found(1, 2, 3, 4);
    int32_t count = 9;
    EXPECT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, source, QelZRect(0, 0, 4, 4), found, opaqueMask, AcceptClear,
                                              nullptr, &count),
              -2);
    EXPECT_EQ(found, QelZRect(1, 2, 3, 4));
    EXPECT_EQ(count, 9);
    EXPECT_EQ(opaqueMask->GetValidRect(), QelZTccb::kEmptyValidRect);
    const _QELZPOINT square[4] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
    EXPECT_EQ(QelZTccbAnalyze::CalcArea(square, 4, opaqueMask, nullptr), -2);

    QelZTccb* wide = NewImage(8);
    EXPECT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, source, QelZRect(0, 0, 4, 4), found, wide, AcceptClear, nullptr,
                                              &count),
              -1);
    EXPECT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, nullptr, QelZRect(0, 0, 4, 4), found, source, AcceptClear,
                                              nullptr, &count),
              -1);
    EXPECT_EQ(QelZTccbAnalyze::CalcArea(square, 4, wide, nullptr), -1);
    EXPECT_EQ(QelZTccbAnalyze::CalcArea(square, 4, nullptr, nullptr), -1);

    RefusingSection refusing(store());
    QelZTccb* mask = refusing.CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(mask, nullptr);
    refusing.refuse = true;
    EXPECT_EQ(QelZTccbAnalyze::CreateMaskTccb(0, 0, source, QelZRect(0, 0, 4, 4), found, mask, AcceptClear, nullptr,
                                              &count),
              -1);
    EXPECT_EQ(QelZTccbAnalyze::CalcArea(square, 4, mask, nullptr), -1);
    EXPECT_EQ(mask->GetValidRect(), QelZTccb::kEmptyValidRect);
}

// The fill runs without recursion: a 4000 x 4000 region is filled in one call.
class AnalyzeLarge : public StoreFixture {
protected:
    void SetUp() override { Start(2300); }
};

TEST_F(AnalyzeLarge, SeedFillOfAVeryLargeRegion) {
    constexpr int32_t kSide = 4000;
    QelZTccb* source = NewImage();
    QelZTccb* mask = NewImage();
    QelZRect found;
    int32_t count = 0;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(QelZTccbAnalyze::CreateMaskTccb(kSide / 2, kSide / 3, source, QelZRect(0, 0, kSide, kSide), found,
                                              mask, AcceptClear, nullptr, &count),
              0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(count, kSide * kSide);
    EXPECT_EQ(found, QelZRect(0, 0, kSide, kSide));
    EXPECT_EQ(mask->GetValidRect(), QelZRect(0, 0, kSide, kSide));
    for (auto [x, y] : {std::pair<int32_t, int32_t>{0, 0}, {kSide - 1, 0}, {0, kSide - 1}, {kSide - 1, kSide - 1}, {1234, 3210}})
        EXPECT_TRUE(At(mask, x, y) == kPaint) << x << "," << y;
    EXPECT_TRUE(At(mask, kSide, 0) == kClear);
    EXPECT_TRUE(At(mask, -1, 5) == kClear);
    EXPECT_EQ(section->GetTccbNum(), 2);
    RecordProperty("seconds", std::to_string(seconds));
}

// ---------------------------------------------------------------------------------------------
// Polygon area and perimeter

struct PolygonCase {
    const char* name;
    std::vector<_QELZPOINT> points;
    int32_t area;
    double perimeter;
    QelZPoint centre;  // meaningful when area > 0
};

class AnalyzePolygon : public StoreFixture, public ::testing::WithParamInterface<PolygonCase> {};

TEST_P(AnalyzePolygon, AreaCentreAndPerimeter) {
    const PolygonCase& c = GetParam();
    QelZTccb* image = NewImage();
    const _QELZPIXEL32 dot{9, 9, 9, 9};
    image->SetPixel(100, 100, &dot);
    const QelZRect validBefore = image->GetValidRect();
    QelZPoint centre(-1, -1);
    const int32_t n = int32_t(c.points.size());
    EXPECT_EQ(QelZTccbAnalyze::CalcArea(c.points.data(), n, image, &centre), c.area);
    if (c.area > 0) {
        EXPECT_EQ(centre.x, c.centre.x);
        EXPECT_EQ(centre.y, c.centre.y);
    }
    EXPECT_NEAR(QelZTccbAnalyze::CalcPerimeter(c.points.data(), n), c.perimeter, 1e-9);
    // The measured image is not drawn on, and the canvas is disposed of.
    EXPECT_EQ(image->GetValidRect(), validBefore);
    EXPECT_EQ(section->GetTccbNum(), 1);
    // A repeated first point at the end changes nothing.
    if (n > 1) {
        std::vector<_QELZPOINT> closed = c.points;
        closed.push_back(c.points[0]);
        EXPECT_EQ(QelZTccbAnalyze::CalcArea(closed.data(), n + 1, image, nullptr), c.area);
        EXPECT_NEAR(QelZTccbAnalyze::CalcPerimeter(closed.data(), n + 1), c.perimeter, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnalyzePolygon,
    ::testing::Values(
        PolygonCase{"Square", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}, 100, 36.0, QelZPoint(4, 4)},
        PolygonCase{"Triangle", {{0, 0}, {3, 3}, {0, 3}}, 10, 3 * 1.41421356 + 3 + 3, QelZPoint(1, 2)},
        PolygonCase{"NegativeSquare", {{-20, -20}, {-11, -20}, {-11, -11}, {-20, -11}}, 100, 36.0, QelZPoint(-15, -15)},
        PolygonCase{"LShape", {{0, 0}, {9, 0}, {9, 4}, {4, 4}, {4, 9}, {0, 9}}, 75, 36.0, QelZPoint(3, 3)},
        PolygonCase{"Segment", {{0, 0}, {3, 4}}, 5, 10.0, QelZPoint(1, 2)},
        PolygonCase{"SinglePoint", {{5, 5}}, 0, 0.0, QelZPoint()},
        PolygonCase{"Empty", {}, 0, 0.0, QelZPoint()}),
    [](const ::testing::TestParamInfo<PolygonCase>& info) { return std::string(info.param.name); });

TEST(AnalyzeJudges, AreaPredicateAndWeight) {
    _QELZPIXEL32 out{1, 1, 1, 1};
    _QELZPIXEL32 clear{5, 6, 7, 0}, half{5, 6, 7, 1};
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CalcArea(clear, &out, nullptr), 1);
    EXPECT_TRUE((out == _QELZPIXEL32{255, 0, 0, 255}));
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CalcArea(half, &out, nullptr), 0);
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CalcArea(clear, nullptr, nullptr), 0);
    _QELZPIXEL32 blue{255, 0, 0, 255}, blueish{255, 9, 9, 255}, faint{255, 0, 0, 254}, red{0, 0, 255, 255};
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CenterOfGravity(blue), 0);
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CenterOfGravity(blueish), 0);
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CenterOfGravity(faint), 1);
    EXPECT_EQ(QelZTccbAnalyze::Jugde4CenterOfGravity(red), 1);
}

// ---------------------------------------------------------------------------------------------
// Histogram, centre of gravity, variance

int32_t BlueValue(_QELZPIXEL32& p) {
    if (p.b == 0) return INT32_MIN;
    if (p.b == 200) return 2000000000;
    return p.b;
}

TEST_F(Analyze, HistogramCountsInRangeBelowAndAbove) {
    QelZTccb* image = NewImage();
    // Values by position, rows from the top: 0 (counted nowhere), 5, 7, 3 (below), 9 (above), 6.
    const uint8_t blue[2][3] = {{0, 5, 7}, {3, 9, 6}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const _QELZPIXEL32 p{blue[y][x], 0, 0, 255};
            image->SetPixel(10 + x, 20 + y, &p);
        }
    QelZBuffer<int32_t> h;
    int32_t mean = -1;
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(10, 20, 13, 22), BlueValue, h, &mean, 5, 7), 3);
    ASSERT_EQ(h.GetCount(), 5);
    const int32_t expect[5] = {1, 1, 1, 1, 1};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(h[i], expect[i]) << i;
    EXPECT_EQ(mean, 6);

    // 0 to 255 gives 258 counters; pixels outside the rectangle read as the default colour
    // (blue 0: counted nowhere).
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(9, 20, 13, 22), BlueValue, h, nullptr, 0, 255), 5);
    ASSERT_EQ(h.GetCount(), 258);
    EXPECT_EQ(h[3] + h[5] + h[6] + h[7] + h[9], 5);
    EXPECT_EQ(h[256] + h[257], 0);

    // No value in range: the mean is left alone.
    mean = -1;
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(10, 20, 13, 22), BlueValue, h, &mean, 100, 110), 0);
    EXPECT_EQ(mean, -1);
    EXPECT_EQ(h[11], 5);  // 5, 7, 3, 9 and 6 are all below the range
    EXPECT_EQ(h[12], 0);
}

TEST_F(Analyze, HistogramMeanOfLargeValuesDoesNotWrap) {
    QelZTccb* image = NewImage();
    const _QELZPIXEL32 p{200, 0, 0, 255};
    for (int32_t x = 0; x < 4; ++x) image->SetPixel(x, 0, &p);
    QelZBuffer<int32_t> h;
    int32_t mean = 0;
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(0, 0, 4, 1), BlueValue, h, &mean, 2000000000, 2000000000), 4);
    EXPECT_EQ(mean, 2000000000);
    // An empty range keeps the counters below and above it; a range that leaves no room for
    // them gives no histogram.
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(0, 0, 5, 1), BlueValue, h, &mean, 11, 10), 0);
    ASSERT_EQ(h.GetCount(), 2);
    EXPECT_EQ(h[1], 4);
    EXPECT_EQ(h[0], 0);  // the default colour's value is counted nowhere
    EXPECT_EQ(QelZTccbAnalyze::CreateHistogram(image, QelZRect(0, 0, 4, 1), BlueValue, h, &mean, 10, 2), 0);
    EXPECT_EQ(h.GetCount(), 0);
}

int32_t BlueWeight(_QELZPIXEL32& p) { return p.b == 1 ? -1 : int32_t(p.b) * 40; }

TEST_F(Analyze, CentreOfGravityWeighsPixelsAndSkipsNegativeWeights) {
    QelZTccb* image = NewImage();
    const _QELZPIXEL32 w1{1, 0, 0, 255}, w3{3, 0, 0, 255};
    image->SetPixel(2, 2, &w1);  // weight -1: skipped
    image->SetPixel(4, 2, &w3);  // weight 120
    const _QELZPIXEL32 w2{2, 0, 0, 255};
    image->SetPixel(8, 6, &w2);  // weight 80
    // (4 * 120 + 8 * 80) / 200 = 5.6, (2 * 120 + 6 * 80) / 200 = 3.6: truncated.
    EXPECT_EQ(XY(QelZTccbAnalyze::CalcCenterOfGravity(image, QelZRect(0, 0, 10, 10), BlueWeight)), XY(QelZPoint(5, 3)));
    const QelZPoint none(INT32_MIN, INT32_MIN);
    EXPECT_EQ(XY(QelZTccbAnalyze::CalcCenterOfGravity(image, QelZRect(0, 0, 10, 0), BlueWeight)), XY(none));
    EXPECT_EQ(XY(QelZTccbAnalyze::CalcCenterOfGravity(image, QelZRect(20, 20, 30, 30), BlueWeight)), XY(none));
    // Coordinates times weights beyond 32 bits.
    const _QELZPIXEL32 heavy{250, 0, 0, 255};  // weight 10000
    image->SetPixel(1000000, -700000, &heavy);
    EXPECT_EQ(XY(QelZTccbAnalyze::CalcCenterOfGravity(image, QelZRect(999999, -700001, 1000002, -699998), BlueWeight)),
              XY(QelZPoint(1000000, -700000)));
}

TEST(AnalyzeVariance, Table) {
    const int32_t spread[3] = {1, 2, 1};
    EXPECT_DOUBLE_EQ(QelZTccbAnalyze::CalcValiance(spread, 3, 1, 0), 0.5);
    EXPECT_DOUBLE_EQ(QelZTccbAnalyze::CalcValiance(spread, 3, 11, 10), 0.5);
    const int32_t one[2] = {0, 3};
    EXPECT_DOUBLE_EQ(QelZTccbAnalyze::CalcValiance(one, 2, 0, 100000), 100001.0 * 100001.0);
    const int32_t zeros[3] = {0, 0, 0};
    EXPECT_EQ(QelZTccbAnalyze::CalcValiance(zeros, 3, 1, 0), 0.0);
    EXPECT_EQ(QelZTccbAnalyze::CalcValiance(nullptr, 3, 1, 0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

struct LineCase {
    _QELZPOINT from, to;
    std::vector<std::pair<int32_t, int32_t>> pixels;
};

class AnalyzeLine : public StoreFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(AnalyzeLine, SetsExactlyTheRasterPixels) {
    const LineCase& c = GetParam();
    const Cells expect(c.pixels.begin(), c.pixels.end());
    QelZTccb* image = NewImage();
    QelZTccbAnalyze::DrawLine(image, c.from, c.to, kPaint);
    EXPECT_EQ(Written(image, QelZRect(-8, -8, 12, 12)), expect);
    // Drawn the other way round, the same pixels.
    QelZTccb* back = NewImage();
    QelZTccbAnalyze::DrawLine(back, c.to, c.from, kPaint);
    EXPECT_EQ(Written(back, QelZRect(-8, -8, 12, 12)), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnalyzeLine,
    ::testing::Values(LineCase{{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
                      LineCase{{0, 0}, {2, 4}, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
                      LineCase{{3, -2}, {3, 1}, {{3, -2}, {3, -1}, {3, 0}, {3, 1}}},
                      LineCase{{-3, 5}, {0, 5}, {{-3, 5}, {-2, 5}, {-1, 5}, {0, 5}}},
                      LineCase{{0, 0}, {3, -3}, {{0, 0}, {1, -1}, {2, -2}, {3, -3}}},
                      // Into negative coordinates the end points are reached too.
                      LineCase{{0, 0}, {-2, -4}, {{-2, -4}, {-1, -3}, {-1, -2}, {0, -1}, {0, 0}}},
                      LineCase{{7, 7}, {7, 7}, {{7, 7}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "Line" + std::to_string(info.index); });

TEST_F(Analyze, RectAndCrossIncludeTheirEnds) {
    QelZTccb* image = NewImage();
    QelZTccbAnalyze::DrawRect(image, _QELZRECT{1, 1, 4, 3}, kPaint);
    Cells frame;
    for (int32_t x = 1; x <= 4; ++x) frame.insert({x, 1}), frame.insert({x, 3});
    frame.insert({1, 2});
    frame.insert({4, 2});
    EXPECT_EQ(Written(image, QelZRect(-2, -2, 8, 8)), frame);

    QelZTccb* cross = NewImage();
    QelZTccbAnalyze::DrawCross(cross, _QELZPOINT{5, 5}, kPaint, 2);
    const Cells x{{3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {3, 7}, {4, 6}, {6, 4}, {7, 3}};
    EXPECT_EQ(Written(cross, QelZRect(0, 0, 10, 10)), x);

    // Images of another pixel size are not drawn on.
    QelZTccb* wide = NewImage(8);
    QelZTccbAnalyze::DrawLine(wide, _QELZPOINT{0, 0}, _QELZPOINT{3, 3}, kPaint);
    EXPECT_EQ(wide->GetValidRect(), QelZTccb::kEmptyValidRect);
}

}  // namespace
