// Outline tracing of marked areas of tiled images: the opening, boundary selection, clockwise
// tracing, inner outlines, and the inspection image added to a layer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/layer/QelZLayer.h"
#include "qelz/render/QelZBSBitmap.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/tccb/QelZOutlinePoint.h"
#include "qelz/tccb/QelZTccbAnalyze.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::At;
using tccbtest::RefusingSection;
using tccbtest::StoreFixture;
using Points = std::vector<std::pair<int32_t, int32_t>>;
using Outlines = QelZListTemplate<QelZOutlinePoint>;

constexpr _QELZPIXEL32 kSkin{10, 20, 200, 255};

uint8_t IsSkin(_QELZPIXEL32& p) { return p.r == 200; }

void Fill(QelZTccb* image, const QelZRect& r, const _QELZPIXEL32& p) {
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) image->SetPixel(x, y, &p);
}

Points PointsOf(const QelZOutlinePoint& outline) {
    Points out;
    for (int32_t i = 0; i < outline.GetNum(); ++i) out.push_back({outline.Get(i)->x, outline.Get(i)->y});
    return out;
}

// Twice the signed area by the shoelace formula: positive for an outline running clockwise on
// screen (rows growing downwards).
int64_t TwiceSignedArea(const Points& p) {
    int64_t s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        s += int64_t(a.first) * b.second - int64_t(b.first) * a.second;
    }
    return s;
}

// Every point differs from the next (the last from the first) by one step to one of the 8
// neighbours, and no point repeats.
void ExpectClosedChain(const Points& p) {
    std::set<std::pair<int32_t, int32_t>> seen(p.begin(), p.end());
    EXPECT_EQ(seen.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        const int32_t dx = std::abs(a.first - b.first), dy = std::abs(a.second - b.second);
        EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy > 0) << i;
    }
}

// The boundary of a filled square of side n at (x0, y0), clockwise from its top-left boundary
// pixel: every side without the corners.
Points SquareOutline(int32_t x0, int32_t y0, int32_t n) {
    Points p;
    const int32_t x1 = x0 + n - 1, y1 = y0 + n - 1;
    for (int32_t x = x0 + 1; x < x1; ++x) p.push_back({x, y0});
    for (int32_t y = y0 + 1; y < y1; ++y) p.push_back({x1, y});
    for (int32_t x = x1 - 1; x > x0; --x) p.push_back({x, y1});
    for (int32_t y = y1 - 1; y > y0; --y) p.push_back({x0, y});
    return p;
}

using Outline = StoreFixture;

TEST_F(Outline, FilledSquareGivesOneClockwiseOutlineFromItsTopLeft) {
    QelZTccb* image = NewImage();
    const _QELZPIXEL32 other{1, 2, 3, 255};
    Fill(image, QelZRect(10, 25, 40, 45), other);
    Fill(image, QelZRect(20, 30, 30, 40), kSkin);
    Outlines outlines;
    outlines.InsBottom(QelZOutlinePoint());  // emptied by the call
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 60, 60), IsSkin, outlines, nullptr), 0);
    ASSERT_EQ(outlines.GetNum(), 1);
    const QelZOutlinePoint& o = *outlines.Get(0);
    const Points p = PointsOf(o);
    EXPECT_EQ(p, SquareOutline(20, 30, 10));
    EXPECT_EQ(p.front(), std::make_pair(21, 30));
    EXPECT_GT(TwiceSignedArea(p), 0);
    ExpectClosedChain(p);
    EXPECT_EQ(o.GetInnerFlag(), 0);

    // The image keeps its pixels; the boundary pixels only get green 255.
    const std::set<std::pair<int32_t, int32_t>> boundary(p.begin(), p.end());
    for (int32_t y = 20; y < 50; ++y)
        for (int32_t x = 5; x < 45; ++x) {
            const bool skin = x >= 20 && x < 30 && y >= 30 && y < 40;
            const bool painted = x >= 10 && x < 40 && y >= 25 && y < 45;
            _QELZPIXEL32 expect = skin ? kSkin : painted ? other : _QELZPIXEL32{0, 0, 0, 0};
            if (boundary.count({x, y})) expect.g = 255;
            ASSERT_TRUE(At(image, x, y) == expect) << x << "," << y;
        }
    // Only the analysed image is left in the section.
    EXPECT_EQ(section->GetTccbNum(), 1);
}

TEST_F(Outline, RingGivesOuterThenInnerOutline) {
    QelZTccb* image = NewImage();
    Fill(image, QelZRect(0, 0, 20, 20), kSkin);
    Fill(image, QelZRect(6, 6, 14, 14), _QELZPIXEL32{0, 0, 0, 255});
    Outlines outlines;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(-5, -5, 25, 25), IsSkin, outlines, nullptr), 1);
    ASSERT_EQ(outlines.GetNum(), 2);
    const Points outer = PointsOf(*outlines.Get(0));
    EXPECT_EQ(outer, SquareOutline(0, 0, 20));
    EXPECT_EQ(outlines.Get(0)->GetInnerFlag(), 0);

    const Points inner = PointsOf(*outlines.Get(1));
    EXPECT_EQ(outlines.Get(1)->GetInnerFlag(), 1);
    EXPECT_EQ(inner.front(), std::make_pair(6, 5));
    EXPECT_EQ(inner.size(), size_t(32));
    ExpectClosedChain(inner);
    EXPECT_GT(TwiceSignedArea(inner), 0);
    // Every point of the inner outline lies beside the hole.
    for (const auto& [x, y] : inner) {
        auto hole = [](int32_t hx, int32_t hy) { return hx >= 6 && hx < 14 && hy >= 6 && hy < 14; };
        EXPECT_TRUE(hole(x + 1, y) || hole(x - 1, y) || hole(x, y + 1) || hole(x, y - 1)) << x << "," << y;
    }
}

TEST_F(Outline, TwoSeparateAreasInTheOrderOfTheirStartRows) {
    QelZTccb* image = NewImage();
    Fill(image, QelZRect(20, 3, 26, 9), kSkin);
    Fill(image, QelZRect(0, 0, 6, 6), kSkin);
    Outlines outlines;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 40, 40), IsSkin, outlines, nullptr), 1);
    ASSERT_EQ(outlines.GetNum(), 2);
    EXPECT_EQ(PointsOf(*outlines.Get(0)), SquareOutline(0, 0, 6));
    EXPECT_EQ(PointsOf(*outlines.Get(1)), SquareOutline(20, 3, 6));
    EXPECT_EQ(outlines.Get(0)->GetInnerFlag(), 0);
    EXPECT_EQ(outlines.Get(1)->GetInnerFlag(), 0);
}

// Two squares touching at one corner: the boundary crosses over at the corner. The first trace
// runs along the top and right of the upper square into the lower one and closes where it
// entered it; the part that led there is left out of the outline. The rest of the upper
// square's boundary is traced in the next pass (the other way round, as its start is on the
// left side).
TEST_F(Outline, TraceThatClosesAwayFromItsStartKeepsOnlyTheLoop) {
    QelZTccb* image = NewImage();
    Fill(image, QelZRect(0, 0, 10, 10), kSkin);
    Fill(image, QelZRect(10, 10, 20, 20), kSkin);
    Outlines outlines;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 30, 30), IsSkin, outlines, nullptr), 1);
    ASSERT_EQ(outlines.GetNum(), 2);
    Points lower{{10, 10}};
    for (const auto& p : SquareOutline(10, 10, 10)) lower.push_back(p);
    EXPECT_EQ(PointsOf(*outlines.Get(0)), lower);
    Points upper = SquareOutline(0, 0, 10);
    std::reverse(upper.begin(), upper.end());
    EXPECT_EQ(PointsOf(*outlines.Get(1)), upper);
    EXPECT_EQ(outlines.Get(1)->GetInnerFlag(), 0);
}

// What the opening removes, and boundaries of fewer than 10 pixels, give no outline; a thin
// tail on an area is cut off.
struct SmallCase {
    const char* name;
    std::vector<QelZRect> areas;
    size_t outlinePoints;  // 0: no outline
    bool openedAway;       // nothing is left after the opening
};

class OutlineSmall : public StoreFixture, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(OutlineSmall, OpeningAndMinimumBoundary) {
    const SmallCase& c = GetParam();
    QelZTccb* image = NewImage();
    for (const QelZRect& r : c.areas) Fill(image, r, kSkin);
    Outlines outlines;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 64, 64), IsSkin, outlines, nullptr), 0);
    if (c.outlinePoints == 0) {
        EXPECT_EQ(outlines.GetNum(), 0);
    } else {
        ASSERT_EQ(outlines.GetNum(), 1);
        EXPECT_EQ(size_t(outlines.Get(0)->GetNum()), c.outlinePoints);
    }
    // Where the opening leaves nothing, the image is not marked at all.
    if (!c.openedAway) return;
    for (const QelZRect& r : c.areas) {
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                ASSERT_TRUE(At(image, x, y) == kSkin) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutlineSmall,
    ::testing::Values(SmallCase{"SinglePixel", {QelZRect(10, 10, 11, 11)}, 0, true},
                      SmallCase{"TwoPixelLine", {QelZRect(5, 10, 40, 12)}, 0, true},
                      SmallCase{"TwoPixelColumn", {QelZRect(30, 2, 32, 50)}, 0, true},
                      SmallCase{"Square3", {QelZRect(10, 10, 13, 13)}, 0, false},
                      SmallCase{"Square4", {QelZRect(10, 10, 14, 14)}, 0, false},
                      SmallCase{"Square5", {QelZRect(10, 10, 15, 15)}, 12, false},
                      // A two-pixel tail on a square: the same outline as the square alone.
                      SmallCase{"SquareWithTail", {QelZRect(20, 30, 30, 40), QelZRect(30, 33, 50, 35)}, 32, false}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.name); });

TEST_F(Outline, MarksOfTheOpeningAreShownInTheLayer) {
    QelZTccb* image = NewImage();
    Fill(image, QelZRect(20, 30, 30, 40), kSkin);
    const _QELZPIXEL32 skin = kSkin;
    image->SetPixel(50, 50, &skin);
    QelZLayer layer;
    ASSERT_EQ(layer.InsertLayer(new QelZBSBase, QelZLayer::kInsertAtEnd, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(layer.InsertLayer(new QelZBSBase, QelZLayer::kInsertAtEnd, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_TRUE(layer.SetCurrent(0));
    Outlines outlines;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 64, 64), IsSkin, outlines, &layer), 0);
    ASSERT_EQ(layer.GetLayerCount(), 3);
    EXPECT_EQ(layer.GetCurrent(), 0);
    QelZBSBitmap* bitmap = QelZBSBitmap::Cast(layer.GetLayer(1));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_STREQ(bitmap->GetName(), "肌領域拡張: R:元, G:収縮, B:拡大");
    const QelZMapping2 m = bitmap->GetMapping(nullptr);
    EXPECT_EQ(m.GetFact(), 8.0);
    EXPECT_EQ(m.GetOffset().x, 0.0);
    EXPECT_EQ(m.GetOffset().y, 0.0);
    QelZTccb* marks = bitmap->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_CURRENT);
    ASSERT_NE(marks, nullptr);
    EXPECT_NE(marks, image);
    struct {
        int32_t x, y;
        _QELZPIXEL32 p;
    } const cases[] = {
        {25, 35, {255, 255, 255, 255}},  // marked, whole neighbourhood marked, opened
        {20, 30, {255, 0, 255, 255}},    // a corner: marked and opened only
        {50, 50, {0, 0, 255, 255}},      // a single pixel: marked only
        {10, 10, {0, 0, 0, 0}},          // never marked: the default colour
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(At(marks, c.x, c.y) == c.p) << c.x << "," << c.y;
    }
    // The work image is gone; the shown copy stays with the layer.
    EXPECT_EQ(section->GetTccbNum(), 2);
}

TEST_F(Outline, RefusedImagesLeaveTheListAsItWas) {
    Outlines outlines;
    outlines.InsBottom(QelZOutlinePoint());
    outlines.Get(0)->InsBottom(QelZPoint(1, 2));
    QelZTccb* wide = NewImage(8);
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(wide, QelZRect(0, 0, 8, 8), IsSkin, outlines, nullptr), -1);
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(nullptr, QelZRect(0, 0, 8, 8), IsSkin, outlines, nullptr), -1);

    RefusingSection refusing(store());
    QelZTccb* image = refusing.CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    Fill(image, QelZRect(0, 0, 10, 10), kSkin);
    refusing.refuse = true;
    EXPECT_EQ(QelZTccbAnalyze::CreateOutline(image, QelZRect(0, 0, 20, 20), IsSkin, outlines, nullptr), -1);
    ASSERT_EQ(outlines.GetNum(), 1);
    EXPECT_EQ(outlines.Get(0)->GetNum(), 1);
    EXPECT_EQ(outlines.Get(0)->GetInnerFlag(), -1);
    // Nothing was marked in the image.
    EXPECT_TRUE(At(image, 1, 0) == kSkin);
}

}  // namespace
