// Filling one channel of a mosaic image: which pixels each layout fills and from which, the
// windows along a line and at its ends, the edge-directed positions and their companion
// channels, the checkerboard's two diagonals, and what is refused.
#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZAreaBase.h"
#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/tccb/QelZTccb.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::Read;

// The spline between the third and fourth of six samples at a position in 1/1024.
int32_t Spline(std::initializer_list<int32_t> s, int32_t pos) {
    QelZAreaBase area;
    return area.CalcPixel(s.begin(), pos);
}

// Whether a layout knows the channel at offsets (x, y) from the valid rectangle's corner.
bool Known(int32_t type, int32_t x, int32_t y) {
    const int32_t base = type >= 10 ? type - 10 : type;
    const bool ex = x % 2 == 0, ey = y % 2 == 0;
    switch (base) {
        case 0: return ex && ey;
        case 1: return !ex && !ey;
        case 2: return !ex && ey;
        case 3: return ex && !ey;
        case 4:
        case 5: {
            if (ey) return false;
            const bool evenColumns = (y % 4 == 1) == (base == 4);
            return ex == evenColumns;
        }
        case 6: return (x + y) % 2 != 0;
        case 7: return (x + y) % 2 == 0;
    }
    return false;
}

int32_t Mod(int32_t a, int32_t m) { return ((a % m) + m) % m; }

class ConvCCD : public tccbtest::StoreFixture {
protected:
    // A 4-byte image whose pixels in r grown by `margin` are given by f(x offset, y offset, out),
    // with the valid rectangle set to r afterwards.
    QelZTccb* Make(const QelZRect& r, int32_t margin, const std::function<void(int32_t, int32_t, uint8_t*)>& f) {
        QelZTccb* image = NewImage(4);
        if (!image) return nullptr;
        const QelZRect outer(r.left - margin, r.top - margin, r.right + margin, r.bottom + margin);
        const int32_t w = int32_t(outer.Width()), h = int32_t(outer.Height());
        std::vector<uint8_t> buf(size_t(w) * size_t(h) * 4);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) f(x - margin, y - margin, &buf[(size_t(y) * size_t(w) + size_t(x)) * 4]);
        if (image->SetPixel(outer, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)) != 0) return nullptr;
        image->m_ValidRect = r;
        return image;
    }
    static uint8_t At(QelZTccb* image, const QelZRect& r, int32_t x, int32_t y, int32_t ch) {
        uint8_t p[4];
        EXPECT_EQ(image->GetPixel(r.left + x, r.top + y, p), 0);
        return p[ch];
    }
};

const int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 15};

// Every layout, on rectangles of several sizes and at odd and negative corners: the channel is
// 90 wherever it is known (also outside the rectangle) and 0 elsewhere. Afterwards every target
// inside the rectangle holds 90 (a target read as a known sample, or a known pixel taken for a
// target, would mix in the zeros); the other channels, the known pixels and everything outside the rectangle keep their
// bytes.
TEST_F(ConvCCD, EachLayoutFillsItsTargetsFromItsKnownPixels) {
    const struct {
        int32_t left, top, w, h;
    } rects[] = {{0, 0, 2, 2}, {-3, 5, 7, 6}, {11, -7, 12, 9}, {1, 1, 1, 6}, {2, 3, 6, 1}, {0, 0, 1, 1}};
    const int32_t ch = 2;
    for (int32_t type : kTypes)
        for (const auto& rc : rects) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rect " << rc.left << "," << rc.top << " "
                                            << rc.w << "x" << rc.h);
            const QelZRect r(rc.left, rc.top, rc.left + rc.w, rc.top + rc.h);
            QelZTccb* image = Make(r, 8, [&](int32_t x, int32_t y, uint8_t* p) {
                p[0] = uint8_t(x * 7 + y * 3);
                p[1] = uint8_t(x * y + 5);
                p[3] = uint8_t(200 + x - y);
                p[ch] = Known(type, Mod(x, 4), Mod(y, 4)) ? 90 : 0;
            });
            ASSERT_NE(image, nullptr);
            const QelZRect outer(r.left - 8, r.top - 8, r.right + 8, r.bottom + 8);
            const std::vector<uint8_t> before = Read(image, outer);
            ASSERT_EQ(QelZTccbZoom::ConvCCD2RGB(image, ch, type), 0);
            const std::vector<uint8_t> after = Read(image, outer);
            const int32_t ow = int32_t(outer.Width());
            for (int32_t y = -8; y < rc.h + 8; ++y)
                for (int32_t x = -8; x < rc.w + 8; ++x) {
                    const size_t i = (size_t(y + 8) * size_t(ow) + size_t(x + 8)) * 4;
                    const bool inside = x >= 0 && y >= 0 && x < rc.w && y < rc.h;
                    for (int32_t c = 0; c < 4; ++c) {
                        if (inside && c == ch && !Known(type, x, y)) {
                            // On a rectangle one pixel wide or high some lines have no known
                            // sample: they stay as they are, and a later pass reads them as such.
                            if (rc.w > 1 && rc.h > 1) {
                                ASSERT_EQ(after[i + size_t(c)], 90) << x << "," << y;
                            }
                        } else {
                            ASSERT_EQ(after[i + size_t(c)], before[i + size_t(c)]) << x << "," << y << " byte " << c;
                        }
                    }
                }
            EXPECT_EQ(image->GetValidRect(), r);
            section->DisposeTccb(image);
        }
}

// Single lines, where the result is the line's own windows: a window starts with the first known
// sample repeated, ends with the last one repeated, and the last known sample of the line is
// used even when it is the line's last pixel.
TEST_F(ConvCCD, LineWindows) {
    const struct {
        const char* what;
        int32_t type, w, h;  // the line runs along the longer side
        std::vector<int32_t> known, expected;
    } cases[] = {
        // Known at even offsets: the step 0 -> 100 gives 49 half-way (samples 0 0 0 | 100 100 100).
        {"even phase", 0, 12, 1, {0, 0, 0, 100, 100, 100}, {0, 1, 0, 0, 0, 49, 100, 109, 100, 99, 100, 100}},
        // Known at odd offsets of an even-length line: the target before the last pixel lies
        // between known samples 0 and 200 and uses both.
        {"odd phase, horizontal", 2, 8, 1, {0, 0, 0, 200}, {0, 0, 3, 0, 0, 0, 99, 200}},
        {"odd phase, vertical", 3, 1, 8, {0, 0, 0, 200}, {0, 0, 3, 0, 0, 0, 99, 200}},
        // A linear ramp gives the midpoints where the windows are full, and bends where they
        // repeat the end samples.
        {"ramp", 0, 14, 1, {10, 30, 50, 70, 90, 110, 130}, {10, 18, 30, 40, 50, 60, 70, 80, 90, 99, 110, 121, 130, 131}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QelZRect r(3, 4, 3 + c.w, 4 + c.h);
        const bool horizontal = c.w > 1;
        const int32_t firstKnown = Known(c.type, 0, 0) ? 0 : 1;
        QelZTccb* image = Make(r, 0, [&](int32_t x, int32_t y, uint8_t* p) {
            const int32_t i = horizontal ? x : y;
            p[0] = p[1] = p[3] = 0;
            p[2] = (i - firstKnown) % 2 == 0 && i >= firstKnown ? uint8_t(c.known[size_t((i - firstKnown) / 2)]) : 0xEE;
        });
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(QelZTccbZoom::ConvCCD2RGB(image, 2, c.type), 0);
        const int32_t n = horizontal ? c.w : c.h;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(At(image, r, horizontal ? i : 0, horizontal ? 0 : i, 2), c.expected[size_t(i)]) << "offset " << i;
        }
        section->DisposeTccb(image);
    }
}

// Edge-directed layouts: a window 0 0 0 | 100 100 100 has an edge between its middle samples,
// and the three companion samples across the target decide the position: 0 100 100 (the step
// before the target) moves it to 640, 0 0 100 (the step after) to 384. The right companion byte
// shows one pattern and every other byte the other, so a wrong byte gives the other value and an
// ignored edge gives 49.
TEST_F(ConvCCD, EdgeDirectedPositionsFollowTheCompanionChannel) {
    const int32_t v640 = Spline({0, 0, 0, 100, 100, 100}, 640);
    const int32_t v384 = Spline({0, 0, 0, 100, 100, 100}, 384);
    ASSERT_EQ(Spline({0, 0, 0, 100, 100, 100}, 512), 49);
    ASSERT_NE(v640, v384);
    const struct {
        const char* what;
        int32_t type, channel, w, h;
        bool horizontal;
        int32_t target, distance;
        std::vector<int32_t> rightByte;  // per line (row or column offset)
    } cases[] = {
        {"10 rows: byte 0 on even rows, 3 on row 1, 1 on row 3", 10, 2, 12, 4, true, 5, 2, {0, 3, 0, 1}},
        {"12 rows: byte 2 on even rows, 1 on row 1, 3 on row 3", 12, 0, 12, 4, true, 6, 2, {2, 1, 2, 3}},
        {"10 column: third target, byte 1", 10, 2, 1, 12, false, 5, 4, {1}},
        {"10 column: fourth target, byte 3", 10, 2, 1, 12, false, 7, 4, {3}},
        {"14 known row: byte 3", 14, 0, 12, 2, true, 5, 2, {0, 3}},
        {"15 known row: byte 1", 15, 0, 12, 2, true, 6, 2, {0, 1}},
        {"14 columns: byte 2 on even, 0 on odd", 14, 1, 2, 12, false, 6, 2, {2, 0}},
        {"15 columns: byte 2 on even, 0 on odd", 15, 1, 2, 12, false, 6, 2, {2, 0}},
    };
    for (const auto& c : cases)
        for (bool flip : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (flip ? " (flipped)" : ""));
            const QelZRect r(-5, 9, -5 + c.w, 9 + c.h);
            const int32_t t = c.target, d = c.distance;
            QelZTccb* image = Make(r, 0, [&](int32_t x, int32_t y, uint8_t* p) {
                const int32_t along = c.horizontal ? x : y, line = c.horizontal ? y : x;
                p[c.channel] = along < t ? 0 : along > t ? 100 : 0xEE;
                const bool companion = along == t - d || along == t || along == t + d;
                const int32_t k = (along - (t - d)) / d;
                for (int32_t b = 0; b < 4; ++b) {
                    if (b == c.channel) continue;
                    const bool before = (b == c.rightByte[size_t(line)]) != flip;
                    const int32_t before3[3] = {0, 100, 100}, after3[3] = {0, 0, 100};
                    p[b] = companion ? uint8_t(before ? before3[k] : after3[k]) : 0;
                }
            });
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(QelZTccbZoom::ConvCCD2RGB(image, c.channel, c.type), 0);
            for (size_t line = 0; line < c.rightByte.size(); ++line) {
                if (c.horizontal && c.type >= 14 && line != 1) continue;  // only row 1 is a known row
                const int32_t x = c.horizontal ? t : int32_t(line), y = c.horizontal ? int32_t(line) : t;
                EXPECT_EQ(At(image, r, x, y, c.channel), flip ? v384 : v640) << "line " << line;
            }
            section->DisposeTccb(image);
        }
}

// Checkerboards: known values depend only on x - y (100 where it is positive), so the corners
// along the down-right diagonals are exact and the target is the spline across the steps of
// the anti-diagonal; with the diagonals swapped every target would differ. The windows reach
// five pixels past the rectangle, where the image holds the same pattern.
TEST_F(ConvCCD, CheckerboardEstimatesAlongBothDiagonals) {
    // The target by e = (x - y) minus the type's parity, from -6 to 6 in steps of 2.
    const int32_t byE[7] = {0, 1, 0, 49, 109, 99, 100};
    for (int32_t type : {6, 7}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const QelZRect r(2, -3, 12, 6);
        QelZTccb* image = Make(r, 6, [&](int32_t x, int32_t y, uint8_t* p) {
            p[0] = 1;
            p[2] = 2;
            p[3] = 255;
            p[1] = Known(type, Mod(x, 2), Mod(y, 2)) ? (x - y > 0 ? 100 : 0) : 0xEE;
        });
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(QelZTccbZoom::ConvCCD2RGB(image, 1, type), 0);
        const int32_t parity = type - 6;
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                if (Known(type, x, y)) continue;
                const int32_t e = std::min(std::max(x - y - parity, -6), 6);
                EXPECT_EQ(At(image, r, x, y, 1), byE[(e + 6) / 2]) << x << "," << y;
            }
        section->DisposeTccb(image);
    }
}

// Nothing changes for an unknown layout, a channel outside 0 to 3, 8-byte pixels, a valid
// rectangle that is empty or has crossed edges, or one too close to the end of the coordinate
// range for the reads around it.
TEST_F(ConvCCD, RefusedRequestsChangeNothing) {
    const struct {
        const char* what;
        int32_t pixelSize, channel, type;
        QelZRect valid;
    } cases[] = {
        {"type -1", 4, 0, -1, QelZRect(0, 0, 8, 8)},   {"type 8", 4, 0, 8, QelZRect(0, 0, 8, 8)},
        {"type 9", 4, 0, 9, QelZRect(0, 0, 8, 8)},     {"type 11", 4, 0, 11, QelZRect(0, 0, 8, 8)},
        {"type 13", 4, 0, 13, QelZRect(0, 0, 8, 8)},   {"type 16", 4, 0, 16, QelZRect(0, 0, 8, 8)},
        {"channel -1", 4, -1, 0, QelZRect(0, 0, 8, 8)}, {"channel 4", 4, 4, 0, QelZRect(0, 0, 8, 8)},
        {"8-byte pixels", 8, 0, 0, QelZRect(0, 0, 8, 8)},
        {"crossed edges", 4, 0, 0, QelZRect(QelZTccb::kEmptyValidRect)},
        {"empty", 4, 0, 6, QelZRect(3, 3, 3, 8)},
        {"at the end of the range", 4, 0, 0, QelZRect(INT32_MAX - 12, 0, INT32_MAX - 4, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QelZTccb* image = NewImage(c.pixelSize);
        ASSERT_NE(image, nullptr);
        const QelZRect area = c.valid.IsEmpty() ? QelZRect(0, 0, 8, 8) : c.valid;
        std::vector<uint8_t> buf(size_t(area.Area()) * size_t(c.pixelSize));
        for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i * 37 % 251);
        ASSERT_EQ(image->SetPixel(area, QelZRect(0, 0, 8, 8), buf.data(), QelZPoint(8, 8)), 0);
        image->m_ValidRect = c.valid;
        EXPECT_EQ(QelZTccbZoom::ConvCCD2RGB(image, c.channel, c.type), 0);
        std::vector<uint8_t> after(buf.size());
        ASSERT_EQ(image->GetPixel(area, QelZRect(0, 0, 8, 8), after.data(), QelZPoint(8, 8)), 0);
        EXPECT_TRUE(after == buf);
        section->DisposeTccb(image);
    }
    EXPECT_EQ(QelZTccbZoom::ConvCCD2RGB(nullptr, 0, 0), 0);
}

}  // namespace
