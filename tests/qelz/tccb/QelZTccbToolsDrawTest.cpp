#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZArea.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "qelz/vm/VMTestSupport.h"
#include "TccbTestSupport.h"

namespace {

using T = QelZTccbTools;
using tccbtest::Fill;
using tccbtest::Read;
using Pt = std::pair<int32_t, int32_t>;

// A triangle in view coordinates. Scan lines cross an edge on [min y, max y) of the edge, so
// every line gives an even number of crossings.
class TriangleArea : public QelZArea {
public:
    TriangleArea(QelZVector2 a, QelZVector2 b, QelZVector2 c) : m_P{a, b, c} {
        SetValidRect(QelZRectW(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                               std::max({a.y, b.y, c.y})));
    }
    uint8_t IsNeedCalcCross() const noexcept override { return 1; }
    int32_t CalcCrossPoint(double y, double* xs, int32_t capacity) const noexcept override {
        if (y == m_FailAt) return -7;
        int32_t n = 0;
        for (int i = 0; i < 3; ++i) {
            const QelZVector2& p = m_P[i];
            const QelZVector2& q = m_P[(i + 1) % 3];
            if (p.y == q.y || y < std::min(p.y, q.y) || y >= std::max(p.y, q.y)) continue;
            if (n >= capacity) return -1;
            xs[n++] = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
        }
        for (int32_t i = 1; i < n; ++i)  // at most three: insertion
            for (int32_t j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
        return n;
    }
    double m_FailAt = NAN;

private:
    QelZVector2 m_P[3];
};

// Gives the crossings it is told, whatever the scan line.
class FixedCrossings : public QelZArea {
public:
    explicit FixedCrossings(std::vector<double> xs) : m_Xs(std::move(xs)) {
        SetValidRect(QelZRectW(0, 0, 100, 100));
    }
    uint8_t IsNeedCalcCross() const noexcept override { return 1; }
    int32_t CalcCrossPoint(double, double* xs, int32_t capacity) const noexcept override {
        const int32_t n = std::min<int32_t>(int32_t(m_Xs.size()), capacity);
        std::copy(m_Xs.begin(), m_Xs.begin() + n, xs);
        return n;
    }

private:
    std::vector<double> m_Xs;
};

class Reporter : public QelZProgress {
public:
    void SetPos(int32_t percent) override {
        positions.push_back(percent);
        if (int32_t(positions.size()) == cancelAt) SetCancel();
    }
    std::vector<int32_t> positions;
    int32_t cancelAt = -1;
};

class ToolsDraw : public tccbtest::StoreFixture {
protected:
    static QelZPixel32 Px(const QelZTccb* image, int32_t x, int32_t y) {
        QelZPixel32 p(0, 0, 0, 0);
        const_cast<QelZTccb*>(image)->GetPixel(x, y, &p);
        return p;
    }
    // The pixels of rect that differ from the image's default (zero) colour.
    static std::set<Pt> Drawn(QelZTccb* image, const QelZRect& rect) {
        std::set<Pt> s;
        const auto px = Read(image, rect);
        const size_t ps = size_t(image->GetPixelSize());
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                const size_t i = (size_t(y - rect.top) * size_t(rect.Width()) + size_t(x - rect.left)) * ps;
                if (std::any_of(px.begin() + i, px.begin() + i + ps, [](unsigned char b) { return b != 0; }))
                    s.insert({x, y});
            }
        return s;
    }
};

// ---------------------------------------------------------------------------------------------
// Lines

// The two ways of stepping: along x while |dy| < |dx|, otherwise along y; the minor coordinate
// is the truncated quotient, so negative directions round toward the start.
TEST_F(ToolsDraw, DrawLineSetsThePixelsOfItsStepping) {
    struct Case {
        Pt from, to;
        std::vector<Pt> pixels;
    };
    const Case cases[] = {
        {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {{0, 0}, {-4, 2}, {{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}, {-4, 2}}},
        {{0, 0}, {0, 0}, {{0, 0}}},
        {{3, 1}, {9, 1}, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}},
        {{0, 0}, {2, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {{0, 0}, {3, -3}, {{0, 0}, {1, -1}, {2, -2}, {3, -3}}},  // |dy| = |dx| steps along y
        {{5, 5}, {5, 1}, {{5, 5}, {5, 4}, {5, 3}, {5, 2}, {5, 1}}},
        {{-1, -1}, {-7, -2}, {{-1, -1}, {-2, -1}, {-3, -1}, {-4, -1}, {-5, -1}, {-6, -1}, {-7, -2}}},
        {{126, 0}, {130, 1}, {{126, 0}, {127, 0}, {128, 0}, {129, 0}, {130, 1}}},  // across blocks
        {{1, -129}, {0, -126}, {{1, -129}, {1, -128}, {1, -127}, {0, -126}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.from.first << "," << c.from.second << ")-(" << c.to.first << ","
                                        << c.to.second << ")");
        QelZTccb* image = NewImage();
        ASSERT_NE(image, nullptr);
        T::DrawLine(image, QelZPoint(c.from.first, c.from.second), QelZPoint(c.to.first, c.to.second),
                    QelZPixel32(1, 2, 3, 4));
        const std::set<Pt> expected(c.pixels.begin(), c.pixels.end());
        EXPECT_EQ(Drawn(image, QelZRect(-140, -140, 140, 140)), expected);
        for (const Pt& p : expected) EXPECT_EQ(Px(image, p.first, p.second), QelZPixel32(1, 2, 3, 4));
        section->DisposeTccb(image);
    }
}

TEST_F(ToolsDraw, HorizontalAndVerticalLinesFillTheirRectangle) {
    struct Case {
        bool vertical;
        Pt start;
        int32_t length;
        QelZRect covered;
    };
    const Case cases[] = {
        {false, {2, 3}, 5, QelZRect(2, 3, 7, 4)},
        {true, {2, 3}, 5, QelZRect(2, 3, 3, 8)},
        {false, {-3, -130}, 300, QelZRect(-3, -130, 297, -129)},
        {true, {127, -2}, 260, QelZRect(127, -2, 128, 258)},
        {false, {2, 3}, 0, QelZRect()},
        {true, {2, 3}, -4, QelZRect()},
        {false, {INT32_MAX - 2, 0}, 10, QelZRect(INT32_MAX - 2, 0, INT32_MAX, 1)},  // right edge saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.start.first << ","
                                        << c.start.second << " length " << c.length);
        QelZTccb* image = NewImage();
        ASSERT_NE(image, nullptr);
        const QelZPoint start(c.start.first, c.start.second);
        const int16_t st = c.vertical ? T::DrawVerticalLine(image, start, c.length, QelZPixel32(9, 8, 7, 6))
                                      : T::DrawHorizontalLine(image, start, c.length, QelZPixel32(9, 8, 7, 6));
        EXPECT_EQ(st, 0);
        if (c.covered.IsEmpty()) {
            EXPECT_EQ(image->GetValidRect(), QelZTccb::kEmptyValidRect);
        } else {
            EXPECT_EQ(image->GetValidRect(), c.covered);
            const QelZRect around(c.covered.left - 1, c.covered.top - 1,
                                  int32_t(std::min<int64_t>(int64_t(c.covered.right) + 1, INT32_MAX)), c.covered.bottom + 1);
            std::set<Pt> expected;
            for (int32_t y = c.covered.top; y < c.covered.bottom; ++y)
                for (int64_t x = c.covered.left; x < c.covered.right; ++x) expected.insert({int32_t(x), y});
            EXPECT_EQ(Drawn(image, around), expected);
        }
        section->DisposeTccb(image);
    }
}

TEST_F(ToolsDraw, Draw3DRectLightTopLeftDarkBottomRight) {
    QelZTccb* image = NewImage();
    const QelZPixel32 light(200, 201, 202, 255), dark(10, 11, 12, 255);
    ASSERT_EQ(T::Draw3DRect(image, QelZRect(0, 0, 4, 4), light, dark), 0);
    const char* expected[4] = {"LLLL", "L..D", "L..D", "LDDD"};
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const char e = expected[y][x];
            EXPECT_EQ(Px(image, x, y), e == 'L' ? light : e == 'D' ? dark : QelZPixel32(0, 0, 0, 0)) << x << "," << y;
        }
    // A missing image is not an error; pixels wider than a colour are refused.
    EXPECT_EQ(T::Draw3DRect(nullptr, QelZRect(0, 0, 4, 4), light, dark), 0);
    QelZTccb* wide = NewImage(8);
    EXPECT_EQ(T::Draw3DRect(wide, QelZRect(0, 0, 4, 4), light, dark), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::DrawHorizontalLine(wide, QelZPoint(0, 0), 4, light), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::DrawVerticalLine(wide, QelZPoint(0, 0), 4, light), kQelZTccbErrPixelSize);
    T::DrawLine(wide, QelZPoint(0, 0), QelZPoint(3, 3), light);
    EXPECT_EQ(wide->GetValidRect(), QelZTccb::kEmptyValidRect);
    EXPECT_EQ(T::DrawHorizontalLine(nullptr, QelZPoint(0, 0), 4, light), 0);
    T::DrawLine(nullptr, QelZPoint(0, 0), QelZPoint(3, 3), light);
}

// A pixel narrower than a colour takes the colour's first bytes.
TEST_F(ToolsDraw, LinesOnNarrowPixelsWriteTheColoursFirstBytes) {
    QelZTccb* image = NewImage(1);
    T::DrawLine(image, QelZPoint(0, 0), QelZPoint(2, 0), QelZPixel32(77, 1, 2, 3));
    ASSERT_EQ(T::DrawVerticalLine(image, QelZPoint(5, 0), 2, QelZPixel32(66, 1, 2, 3)), 0);
    uint8_t v[4] = {};
    for (int32_t x = 0; x < 3; ++x) {
        image->GetPixel(x, 0, v);
        EXPECT_EQ(v[0], 77);
    }
    image->GetPixel(5, 1, v);
    EXPECT_EQ(v[0], 66);
}

// ---------------------------------------------------------------------------------------------
// Rectangle fill

TEST_F(ToolsDraw, RectangleFillWithAnyPixelSize) {
    for (const int32_t ps : {1, 3, 4, 8, 12}) {
        SCOPED_TRACE(ps);
        std::vector<unsigned char> def(size_t(ps), 0x5A);
        QelZTccb* image = NewImage(ps, def.data(), ps);
        ASSERT_NE(image, nullptr);
        std::vector<unsigned char> pixel(static_cast<size_t>(ps));
        for (int32_t i = 0; i < ps; ++i) pixel[size_t(i)] = uint8_t(0xA0 + i);
        // Across block edges in both directions, negative coordinates included.
        const int32_t W = image->GetBlockWidth(), H = image->GetBlockHeight();
        const QelZRect rect(-3, -2, W + 5, H + 1);
        ASSERT_EQ(T::FillArea(image, rect, pixel.data()), 0);
        EXPECT_EQ(image->GetValidRect(), rect);
        std::vector<unsigned char> got(static_cast<size_t>(ps));
        for (int32_t y = rect.top - 1; y <= rect.bottom; ++y)
            for (int32_t x : {rect.left - 1, rect.left, 0, W - 1, W, rect.right - 1, rect.right}) {
                ASSERT_EQ(image->GetPixel(x, y, got.data()), 0);
                const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                EXPECT_EQ(got, in ? pixel : def) << x << "," << y;
            }
        // An empty rectangle touches nothing.
        ASSERT_EQ(T::FillArea(image, QelZRect(500, 500, 500, 600), pixel.data()), 0);
        EXPECT_EQ(image->GetValidRect(), rect);
        section->DisposeTccb(image);
    }
}

// ---------------------------------------------------------------------------------------------
// Area fill

// The triangle through every mapping, inside and outside, with colour, alpha or both, with and
// without clip, against a rasterisation of the rule: the scan line of row r lies at view
// y = r x scale + offset y; a crossing x starts or ends the pixels at column
// floor((x - offset x) / scale + 0.5); a pixel is inside when an odd number of crossings start
// at or left of it.
TEST_F(ToolsDraw, FillAreaOfATriangleMatchesTheScanRule) {
    const QelZRect region(-20, -20, 150, 150);  // the valid rectangle
    const QelZVector2 tri[3] = {QelZVector2(-10.3, -8.7), QelZVector2(140.2, 17.4), QelZVector2(48.6, 131.1)};
    struct Mapping {
        double scale, ox, oy;
    };
    const Mapping mappings[] = {{1.0, 0.0, 0.0}, {2.0, 4.0, 6.0}, {0.5, -3.0, 2.0}};
    const QelZRect clips[] = {QelZRect(), QelZRect(-5, 3, 131, 140)};
    const unsigned char colour[3] = {11, 22, 33};
    const unsigned char alpha = 255;
    int checked = 0;
    for (const Mapping& m : mappings)
        for (const QelZRect& clipRect : clips)
            for (const uint8_t inside : {1, 0})
                for (const int parts : {1, 2, 3}) {  // 1 colour, 2 alpha, 3 both
                    SCOPED_TRACE(testing::Message() << "scale " << m.scale << " clip " << !clipRect.IsEmpty()
                                                    << " inside " << int(inside) << " parts " << parts);
                    QelZMapping2 mapping;
                    ASSERT_EQ(mapping.SetMapping(m.scale, QelZVector2(m.ox, m.oy)), 0);
                    auto view = [&](const QelZVector2& p) {
                        return QelZVector2(p.x * m.scale + m.ox, p.y * m.scale + m.oy);
                    };
                    const TriangleArea area(view(tri[0]), view(tri[1]), view(tri[2]));
                    QelZTccb* image = NewImage();
                    ASSERT_NE(image, nullptr);
                    Fill(image, region, 7);
                    const auto before = Read(image, region);
                    const QelZRect* clip = clipRect.IsEmpty() ? nullptr : &clipRect;
                    ASSERT_EQ(T::FillArea(image, &area, &mapping, (parts & 1) ? colour : nullptr,
                                          (parts & 2) ? &alpha : nullptr, clip, inside, nullptr, 1),
                              0);
                    const auto after = Read(image, region);
                    const QelZRect limit = clip ? *clip : region;
                    size_t set = 0;
                    double xs[8];
                    for (int32_t y = region.top; y < region.bottom; ++y) {
                        const int32_t n = area.CalcCrossPoint(y * m.scale + m.oy, xs, 8);
                        for (int32_t x = region.left; x < region.right; ++x) {
                            int32_t started = 0;
                            for (int32_t k = 0; k < n; ++k)
                                if (std::floor((xs[k] - m.ox) / m.scale + 0.5) <= x) ++started;
                            const bool inArea = (started & 1) != 0;
                            const bool inLimit =
                                x >= limit.left && x < limit.right && y >= limit.top && y < limit.bottom;
                            const bool touched = inLimit && inArea == (inside != 0);
                            const size_t i = (size_t(y - region.top) * size_t(region.Width()) + size_t(x - region.left)) * 4;
                            unsigned char want[4];
                            std::memcpy(want, &before[i], 4);
                            if (touched) {
                                ++set;
                                if (parts & 1) std::memcpy(want, colour, 3);
                                if (parts & 2) want[3] = alpha;
                            }
                            ASSERT_EQ(std::memcmp(want, &after[i], 4), 0) << x << "," << y;
                        }
                    }
                    EXPECT_GT(set, 500u);
                    ++checked;
                    section->DisposeTccb(image);
                }
    EXPECT_EQ(checked, 36);
}

// A rectangular area is its bounds: inside fills bounds and clip, outside the rest of the clip.
TEST_F(ToolsDraw, FillAreaOfARectangle) {
    QelZArea area;
    area.SetValidRect(QelZRectW(0, 0, 20, 20));
    QelZMapping2 twice;
    ASSERT_EQ(twice.SetMapping(2.0, QelZVector2(0, 0)), 0);
    const unsigned char colour[3] = {1, 2, 3}, alpha = 200;

    QelZTccb* image = NewImage();
    ASSERT_EQ(T::FillArea(image, &area, &twice, colour, &alpha, nullptr, 1, nullptr, 1), 0);
    EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, 10, 10));
    EXPECT_EQ(Drawn(image, QelZRect(-2, -2, 12, 12)).size(), 100u);
    EXPECT_EQ(Px(image, 9, 9), QelZPixel32(1, 2, 3, 200));

    // Bounds of fractional view coordinates include every pixel they touch: (1.5, 0.25, 7.2,
    // 3.0) covers columns 1 to 7 and rows 0 to 2 at scale 1; clipped to x < 5. Alpha alone.
    QelZTccb* second = NewImage();
    Fill(second, QelZRect(-4, -4, 12, 12), 3);
    const auto before = Read(second, QelZRect(-4, -4, 12, 12));
    QelZArea frac;
    frac.SetValidRect(QelZRectW(1.5, 0.25, 7.2, 3.0));
    const QelZRect clip(-100, -100, 5, 100);
    ASSERT_EQ(T::FillArea(second, &frac, nullptr, nullptr, &alpha, &clip, 1, nullptr, 1), 0);
    const auto after = Read(second, QelZRect(-4, -4, 12, 12));
    for (int32_t y = -4; y < 12; ++y)
        for (int32_t x = -4; x < 12; ++x) {
            const size_t i = (size_t(y + 4) * 16 + size_t(x + 4)) * 4;
            const bool in = x >= 1 && x < 5 && y >= 0 && y < 3;
            EXPECT_EQ(std::memcmp(&before[i], &after[i], 3), 0) << x << "," << y;
            EXPECT_EQ(after[i + 3], in ? alpha : before[i + 3]) << x << "," << y;
        }

    // Outside, in the clip: everything but the bounds' pixels.
    QelZTccb* third = NewImage();
    const QelZRect clip2(-3, -3, 10, 6);
    ASSERT_EQ(T::FillArea(third, &frac, nullptr, colour, &alpha, &clip2, 0, nullptr, 1), 0);
    std::set<Pt> expected;
    for (int32_t y = -3; y < 6; ++y)
        for (int32_t x = -3; x < 10; ++x)
            if (!(x >= 1 && x < 8 && y >= 0 && y < 3)) expected.insert({x, y});
    EXPECT_EQ(Drawn(third, QelZRect(-10, -10, 20, 20)), expected);
}

// Crossing lists of every shape: pairs set inside; outside sets the gaps, up to the row's end
// after a complete pair and up to an unpaired last crossing.
TEST_F(ToolsDraw, FillAreaCrossingPairs) {
    struct Case {
        std::vector<double> xs;
        uint8_t inside;
        const char* row;  // columns 0 to 9 of the clip; '#' set
    };
    const Case cases[] = {
        {{2, 5}, 1, "..###....."},
        {{2, 5}, 0, "##...#####"},
        {{2, 5, 7}, 1, "..###....."},
        {{2, 5, 7}, 0, "##...##..."},
        {{2, 5, 7, 8}, 0, "##...##.##"},
        {{4}, 1, ".........."},
        {{4}, 0, "##########"},
        {{}, 0, "##########"},
        {{-30, 3.6, 6.4, 300}, 1, "####..####"},  // columns clamped to the row; 3.6 rounds to 4
        {{2.49, 2.5}, 1, "..#......."},
    };
    const QelZRect clip(0, 0, 10, 1);
    const unsigned char colour[3] = {5, 5, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " inside " << int(c.inside));
        const FixedCrossings area(c.xs);
        QelZTccb* image = NewImage();
        ASSERT_EQ(T::FillArea(image, &area, nullptr, colour, nullptr, &clip, c.inside, nullptr, 1), 0);
        std::string got;
        for (int32_t x = 0; x < 10; ++x) got += Px(image, x, 0).b == 5 ? '#' : '.';
        EXPECT_EQ(got, c.row);
        section->DisposeTccb(image);
    }
}

TEST_F(ToolsDraw, FillAreaReportsRowsAndStops) {
    const QelZRect clip(0, 0, 8, 10);
    const unsigned char alpha = 9;
    // Cancelled before the fourth row: three rows stay filled and the fill reports the cancel.
    for (const bool cross : {false, true}) {
        SCOPED_TRACE(cross);
        QelZArea rect;
        rect.SetValidRect(QelZRectW(0, 0, 8, 10));
        const FixedCrossings crossings({0, 8});
        const QelZArea& area = cross ? static_cast<const QelZArea&>(crossings) : rect;
        QelZTccb* image = NewImage();
        Reporter progress;
        progress.cancelAt = 4;
        EXPECT_EQ(T::FillArea(image, &area, nullptr, nullptr, &alpha, &clip, 1, &progress, 1), kQelZTccbCancelled);
        EXPECT_EQ(progress.positions, (std::vector<int32_t>{0, 10, 20, 30}));
        for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(Px(image, 3, y).a, y < 3 ? alpha : 0) << y;
        section->DisposeTccb(image);
    }
    // A failed crossing calculation stops the fill with its count; the rows before stay.
    TriangleArea tri(QelZVector2(0, 0), QelZVector2(8, 0), QelZVector2(0, 10));
    tri.m_FailAt = 5;
    QelZTccb* image = NewImage();
    EXPECT_EQ(T::FillArea(image, &tri, nullptr, nullptr, &alpha, &clip, 1, nullptr, 1), -7);
    EXPECT_EQ(Px(image, 0, 4).a, alpha);
    EXPECT_EQ(Px(image, 0, 5).a, 0);
}

TEST_F(ToolsDraw, FillAreaRefusals) {
    QelZArea area;
    area.SetValidRect(QelZRectW(0, 0, 4, 4));
    const unsigned char colour[3] = {1, 2, 3};
    QelZTccb* image = NewImage();
    QelZTccb* wide = NewImage(8);
    const QelZRect far(100, 100, 200, 200);
    EXPECT_EQ(T::FillArea(nullptr, &area, nullptr, colour, nullptr, nullptr, 1, nullptr, 1), kQelZTccbErrRefused);
    EXPECT_EQ(T::FillArea(image, nullptr, nullptr, colour, nullptr, nullptr, 1, nullptr, 1), kQelZTccbErrRefused);
    EXPECT_EQ(T::FillArea(wide, &area, nullptr, colour, nullptr, nullptr, 1, nullptr, 1), kQelZTccbErrPixelSize);
    // Nothing to fill: no error, whatever the pixel size.
    EXPECT_EQ(T::FillArea(wide, &area, nullptr, colour, nullptr, &far, 1, nullptr, 1), 0);
    EXPECT_EQ(T::FillArea(image, &area, nullptr, colour, nullptr, nullptr, 0, nullptr, 1), 0);  // empty valid rect
    EXPECT_EQ(T::FillArea(image, &area, nullptr, nullptr, nullptr, nullptr, 1, nullptr, 1), 0);
    EXPECT_EQ(image->GetValidRect(), QelZTccb::kEmptyValidRect);
    // The rectangle form.
    const unsigned char px[4] = {1, 2, 3, 4};
    EXPECT_EQ(T::FillArea(nullptr, QelZRect(0, 0, 2, 2), px), kQelZTccbErrRefused);
    EXPECT_EQ(T::FillArea(image, QelZRect(0, 0, 2, 2), nullptr), kQelZTccbErrRefused);
    EXPECT_EQ(T::FillArea(nullptr, QelZRect(0, 0, 0, 2), px), 0);
    EXPECT_EQ(T::FillArea(image, QelZRect(INT32_MIN, 0, INT32_MAX, 1), px), kQelZTccbErrRefused);  // too wide a line
}

// ---------------------------------------------------------------------------------------------
// Packed RGB buffers

TEST_F(ToolsDraw, RGBBufferBytesOf32BitImages) {
    QelZTccb* image = NewImage();
    const QelZPixel32 a(1, 2, 3, 0), b(4, 5, 6, 128);
    image->SetPixel(10, 20, &a);
    image->SetPixel(11, 20, &b);
    QelZBuffer<unsigned char> buf;
    const QelZRect rect(10, 20, 12, 21);
    ASSERT_EQ(T::MakeRGBPixelBuffer(image, &buf, &rect), 0);
    ASSERT_EQ(buf.GetCount(), 6);
    EXPECT_EQ(std::vector<unsigned char>(buf.GetData(), buf.GetData() + 6), (std::vector<unsigned char>{3, 2, 1, 6, 5, 4}));
    // Without a rectangle: the valid one.
    QelZBuffer<unsigned char> whole;
    ASSERT_EQ(T::MakeRGBPixelBuffer(image, &whole, nullptr), 0);
    EXPECT_EQ(whole.GetCount(), 6);

    // Back: red, green, blue into channels 2, 1, 0 with full alpha.
    QelZTccb* back = NewImage();
    ASSERT_EQ(T::TransferRGBPixelBufferToTccb(back, &buf, 2, 1), 0);
    EXPECT_EQ(back->GetValidRect(), QelZRect(0, 0, 2, 1));
    EXPECT_EQ(Px(back, 0, 0), QelZPixel32(1, 2, 3, 255));
    EXPECT_EQ(Px(back, 1, 0), QelZPixel32(4, 5, 6, 255));
}

TEST_F(ToolsDraw, RGBBufferValuesOf64BitImages) {
    QelZTccb* image = NewImage(8);
    const _QELZPIXEL64 a = {0x0102, 0x0304, 0x0506, 0x0708}, b = {0xFFFE, 0x8000, 0x0001, 0};
    image->SetPixel(-1, -1, &a);
    image->SetPixel(0, -1, &b);
    QelZBuffer<unsigned char> buf;
    const QelZRect rect(-1, -1, 1, 0);
    ASSERT_EQ(T::MakeRGBPixelBuffer(image, &buf, &rect), 0);
    ASSERT_EQ(buf.GetCount(), 12);
    uint16_t v[6];
    std::memcpy(v, buf.GetData(), 12);
    EXPECT_EQ(std::vector<uint16_t>(v, v + 6), (std::vector<uint16_t>{0x0506, 0x0304, 0x0102, 0x0001, 0x8000, 0xFFFE}));

    QelZTccb* back = NewImage(8);
    ASSERT_EQ(T::TransferRGBPixelBufferToTccb(back, &buf, 2, 1), 0);
    _QELZPIXEL64 p;
    back->GetPixel(0, 0, &p);
    EXPECT_EQ(std::vector<uint16_t>({p.b, p.g, p.r, p.a}), (std::vector<uint16_t>{0x0102, 0x0304, 0x0506, 0xFFFF}));
    back->GetPixel(1, 0, &p);
    EXPECT_EQ(std::vector<uint16_t>({p.b, p.g, p.r, p.a}), (std::vector<uint16_t>{0xFFFE, 0x8000, 0x0001, 0xFFFF}));
}

// A buffer written into an image several blocks large reads back byte for byte.
TEST_F(ToolsDraw, RGBBufferRoundTripOverBlocks) {
    for (const int32_t ps : {4, 8}) {
        SCOPED_TRACE(ps);
        QelZTccb* image = NewImage(ps);
        const int32_t w = image->GetBlockWidth() * 2 + 3, h = image->GetBlockHeight() + 5;
        const int32_t bytes = w * h * (ps == 4 ? 3 : 6);
        QelZBuffer<unsigned char> in(bytes);
        for (int32_t i = 0; i < bytes; ++i) in[i] = uint8_t(i * 7 + i / 251);
        ASSERT_EQ(T::TransferRGBPixelBufferToTccb(image, &in, w, h), 0);
        QelZBuffer<unsigned char> out;
        ASSERT_EQ(T::MakeRGBPixelBuffer(image, &out, nullptr), 0);
        ASSERT_EQ(out.GetCount(), bytes);
        EXPECT_EQ(std::memcmp(in.GetData(), out.GetData(), size_t(bytes)), 0);
        section->DisposeTccb(image);
    }
}

TEST_F(ToolsDraw, RGBBufferRefusals) {
    QelZTccb* image = NewImage();
    QelZTccb* narrow = NewImage(2);
    QelZBuffer<unsigned char> buf(2 * 3 * 3);
    std::memset(buf.GetData(), 0x11, 18);
    const QelZBuffer<unsigned char> empty;
    struct Case {
        QelZTccb* image;
        const QelZBuffer<unsigned char>* buffer;
        int32_t w, h;
    };
    const Case transfer[] = {
        {nullptr, &buf, 2, 3}, {image, nullptr, 2, 3}, {image, &empty, 2, 3}, {narrow, &buf, 2, 3},
        {image, &buf, 0, 3},   {image, &buf, 2, -1},   {image, &buf, 2, 4},
        {image, &buf, 65536, 65536},  // the size needed must not wrap to a small number
    };
    for (const Case& c : transfer) {
        EXPECT_EQ(T::TransferRGBPixelBufferToTccb(c.image, c.buffer, c.w, c.h), kQelZTccbErrRefused) << c.w << "x" << c.h;
    }
    QelZBuffer<unsigned char> shortBuf(2 * 3 * 3 - 1);
    EXPECT_EQ(T::TransferRGBPixelBufferToTccb(image, &shortBuf, 2, 3), kQelZTccbErrRefused);
    EXPECT_EQ(image->GetValidRect(), QelZTccb::kEmptyValidRect);
    EXPECT_EQ(Px(image, 0, 0), QelZPixel32(0, 0, 0, 0));

    // Making a buffer: every refusal leaves it empty.
    const QelZRect none(3, 3, 3, 9), huge(0, 0, 65536, 65536), wideRow(INT32_MIN, 0, INT32_MAX, 1);
    struct Make {
        QelZTccb* image;
        const QelZRect* rect;
    };
    const Make make[] = {{nullptr, nullptr}, {narrow, &huge}, {image, &none},
                         {image, nullptr},  // nothing valid yet
                         {image, &huge},    // beyond a buffer's size
                         {image, &wideRow}};
    for (const Make& m : make) {
        QelZBuffer<unsigned char> out(5);
        EXPECT_EQ(T::MakeRGBPixelBuffer(m.image, &out, m.rect), kQelZTccbErrRefused);
        EXPECT_EQ(out.GetData(), nullptr);
        EXPECT_EQ(out.GetCount(), 0);
    }
    EXPECT_EQ(T::MakeRGBPixelBuffer(image, nullptr, nullptr), kQelZTccbErrRefused);
}

// A row that cannot be read (its block is in the swap file, which fails) never reaches the
// caller as uninitialised bytes: the buffer is not handed out.
TEST_F(ToolsDraw, RGBBufferIsNeverHandedOutWithRowsItDidNotRead) {
    vmtest::FailingIO io;
    const QelZFileSpecify spec = Spec();
    QelZTccbSection* swapped = mgr.Create(64ull * tccbtest::kBlockBytes, "swapped", &spec, &io, 1ull << 30);
    ASSERT_NE(swapped, nullptr);
    // The section goes before the swap-file access it uses, on every path.
    struct Disposer {
        QelZTccbManager& mgr;
        QelZTccbSection* section;
        ~Disposer() { mgr.Dispose(section); }
    } disposer{mgr, swapped};
    QelZTccb* image = swapped->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    // More rows of blocks than the pool holds: the early ones go to the swap file.
    const int32_t W = image->GetBlockWidth(), H = image->GetBlockHeight();
    const QelZRect rect(0, 0, W, H * 96);
    const unsigned char px[4] = {9, 8, 7, 6};
    ASSERT_EQ(T::FillArea(image, QelZRect(0, 0, W, 1), px), 0);
    Fill(image, QelZRect(0, 1, W, rect.bottom), 5);
    QelZBuffer<unsigned char> buf;
    ASSERT_EQ(T::MakeRGBPixelBuffer(image, &buf, &rect), 0);
    EXPECT_EQ(buf.GetData()[0], 7);
    ASSERT_GT(io.writes.load(), 0) << "nothing went to the swap file";

    io.failReads = true;
    const int readsBefore = io.reads.load();
    EXPECT_EQ(T::MakeRGBPixelBuffer(image, &buf, &rect), kQelZTccbErrSequential);
    EXPECT_GT(io.reads.load(), readsBefore);
    EXPECT_EQ(buf.GetData(), nullptr);
    EXPECT_EQ(buf.GetCount(), 0);
    // The bitmap form reports the unread line as well.
    QelZDIB dib;
    EXPECT_EQ(T::WriteDIB(image, dib, &rect, nullptr, 0), kQelZTccbErrSequential);
    io.failReads = false;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

// A colour from a 32-bit value whose bytes from the lowest are blue, green, red and the fourth.
tagQEL_WRGBQUAD Quad(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Every depth a bitmap is made with reads into the image upright (line 0 at the top), with the
// bitmap's fourth byte as alpha when asked and 255 otherwise.
TEST_F(ToolsDraw, ReadDIBOfEveryDepth) {
    const int32_t w = 131, lines = 3;
    auto value = [](int32_t x, int32_t y) {
        return uint32_t(uint8_t(x * 3 + y)) | uint32_t(uint8_t(200 - x)) << 8 | uint32_t(uint8_t(y * 60)) << 16 |
               uint32_t(uint8_t(x ^ y)) << 24;
    };
    for (const int32_t bits : {24, 32, 32 | QelZDIB::kNoMasks, 48, 64})
        for (const int32_t h : {lines, -lines})
            for (const uint8_t withAlpha : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "bits " << bits << " height " << h << " alpha " << int(withAlpha));
                QelZDIB dib;
                ASSERT_TRUE(dib.Create(w, h, bits));
                for (int32_t y = 0; y < lines; ++y)
                    for (int32_t x = 0; x < w; ++x) dib.SetPixel(x, y, Quad(value(x, y)));
                QelZTccb* image = NewImage();
                ASSERT_EQ(T::ReadDIB(dib, image, withAlpha), 0);
                EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, w, lines));
                for (int32_t y = 0; y < lines; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        const uint32_t v = value(x, y);
                        const uint8_t fourth = (bits == 24 || bits == 48) ? 0 : uint8_t(v >> 24);
                        const QelZPixel32 want(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), withAlpha ? fourth : 255);
                        ASSERT_EQ(Px(image, x, y), want) << x << "," << y;
                    }
                section->DisposeTccb(image);
            }
}

TEST_F(ToolsDraw, WriteDIBReplacesOnlyFullyTransparentPixels) {
    QelZTccb* image = NewImage();
    const QelZPixel32 clear(10, 20, 30, 0), faint(40, 50, 60, 1), solid(70, 80, 90, 255);
    image->SetPixel(-2, 5, &clear);
    image->SetPixel(-1, 5, &faint);
    image->SetPixel(-2, 6, &solid);
    image->SetPixel(-1, 6, &clear);
    _QELZPIXEL32 bg = {1, 2, 3, 4};
    struct Case {
        _QELZPIXEL32* background;
        uint8_t withAlpha;
        QelZPixel32 clear;  // what a transparent pixel becomes
    };
    const Case cases[] = {{nullptr, 0, QelZPixel32(255, 255, 255, 255)}, {&bg, 0, QelZPixel32(1, 2, 3, 4)},
                          {&bg, 1, clear}};
    for (const Case& c : cases) {
        QelZDIB dib;
        ASSERT_EQ(T::WriteDIB(image, dib, nullptr, c.background, c.withAlpha), 0);
        ASSERT_EQ(dib.GetWidth(), 2);
        ASSERT_EQ(dib.GetHeight(), -2);
        ASSERT_EQ(dib.GetBitCount(), 32);
        ASSERT_EQ(dib.GetHeader()->biCompression, QelZDIB::kCompressionRGB);
        auto at = [&](int32_t x, int32_t y) {
            const tagQEL_WRGBQUAD q = dib.GetPixel(x, y);
            return QelZPixel32(q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved);
        };
        auto rgb = [](const QelZPixel32& p) { return std::vector<int>{p.b, p.g, p.r}; };
        EXPECT_EQ(rgb(at(0, 0)), rgb(c.clear));
        EXPECT_EQ(rgb(at(1, 0)), rgb(faint));  // own colour, not blended
        EXPECT_EQ(rgb(at(0, 1)), rgb(solid));
        EXPECT_EQ(rgb(at(1, 1)), rgb(c.clear));
        if (c.withAlpha) {
            EXPECT_EQ(at(1, 0), faint);
        }
    }
    // A given rectangle, reaching past what was written.
    QelZDIB dib;
    const QelZRect rect(-1, 6, 1, 8);
    ASSERT_EQ(T::WriteDIB(image, dib, &rect, nullptr, 1), 0);
    EXPECT_EQ(dib.GetWidth(), 2);
    EXPECT_EQ(dib.GetLineCount(), 2);
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(0x001E140Au));  // (10, 20, 30, 0), stored whole
    EXPECT_EQ(dib.GetPixel(1, 0), Quad(0));           // never written
    EXPECT_EQ(dib.GetPixel(0, 1), Quad(0));
}

TEST_F(ToolsDraw, DIBRefusals) {
    QelZTccb* image = NewImage();
    QelZTccb* wide = NewImage(8);
    QelZDIB dib, empty;
    ASSERT_TRUE(dib.Create(2, 2, 32));
    EXPECT_EQ(T::ReadDIB(dib, nullptr, 0), kQelZTccbErrRefused);
    EXPECT_EQ(T::ReadDIB(dib, wide, 0), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::ReadDIB(empty, image, 0), kQelZTccbErrSequential);
    EXPECT_EQ(T::WriteDIB(nullptr, dib, nullptr, nullptr, 0), kQelZTccbErrRefused);
    EXPECT_EQ(T::WriteDIB(wide, dib, nullptr, nullptr, 0), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::WriteDIB(image, dib, nullptr, nullptr, 0), kQelZTccbErrSequential);  // nothing valid
    const QelZRect inverted(5, 5, 2, 9);
    EXPECT_EQ(T::WriteDIB(image, dib, &inverted, nullptr, 0), kQelZTccbErrSequential);
    EXPECT_EQ(dib.GetWidth(), 2);  // the bitmap is untouched
    // Too large for a bitmap: refused, the old bitmap kept.
    const QelZRect huge(0, 0, 65536, 65536);
    EXPECT_EQ(T::WriteDIB(image, dib, &huge, nullptr, 0), kQelZTccbErrNoMemory);
    EXPECT_EQ(dib.GetWidth(), 2);
}

}  // namespace
