// The line window: every window line and margin pixel against a plain model of the edge fill
// (the two outermost image pixels or lines repeating alternately, each in its own parity, or a
// fixed value), over requests at each image edge and far outside it, the reference arrays,
// cancel, source errors, held-back lines and the pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageServerFilterBuffer.h"

namespace {

using nodetest::ByteAt;
using nodetest::FlagProgress;
using nodetest::PatternNode;
using PF = QelEImageTypeDefine::_PIXEL_FORMAT;

// The window under test, recording what its hook sees.
class Window : public QelEImageServerFilterBuffer {
public:
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(3999); }
    int16_t FilteringAfterGetLineSrc(void* line, int32_t width, int32_t x, int32_t y) override {
        const int32_t pb = m_nPixelBytesForHook;
        const auto* p = static_cast<const unsigned char*>(line) - size_t(m_nMarginX) * pb;
        hookLines.push_back(y);
        hookData.emplace_back(p, p + size_t(width + 2 * m_nMarginX) * pb);
        hookX.push_back(x);
        return hookStatus;
    }
    int32_t m_nPixelBytesForHook = 2;
    int16_t hookStatus = 0;
    std::vector<int32_t> hookLines, hookX;
    std::vector<std::vector<unsigned char>> hookData;
};

// Image coordinate that the parity fill gives position v of a span [lo, hi).
int32_t Mirror(int32_t v, int32_t lo, int32_t hi) {
    if (v < lo) return lo + ((lo - v) & 1);
    if (v >= hi) return hi - 2 + ((v - hi) & 1);
    return v;
}

struct Case {
    const char* name;
    _QELZRECT image;
    _QELZRECT request;
    int32_t mx, my, hold;
    int32_t format;
};

// Reads the whole request, comparing every window line (through the reference array) and every
// delivered line with the model; returns the number of source lines pulled.
void CheckWindow(const Case& c, const uint8_t* value) {
    SCOPED_TRACE(c.name);
    PatternNode src(static_cast<PF>(c.format), c.image);
    src.m_Seed = 7;
    const int32_t pb = src.m_Bytes;
    Window w;
    w.m_nPixelBytesForHook = pb;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(c.mx, c.my, c.hold), 0);
    if (value) w.SetOutOfPixelValue(value);
    ASSERT_EQ(w.OpenSequentialRead(&c.request, nullptr), 0);
    const int32_t mx = w.GetMarginX(), my = w.GetMarginY();
    EXPECT_EQ(mx, std::max(c.mx, 1));
    EXPECT_EQ(my, std::max(c.my, 1));
    const int32_t rw = c.request.right - c.request.left;
    auto expectPixel = [&](int32_t X, int32_t Y, const unsigned char* got) {
        const bool inside = c.image.left <= X && X < c.image.right && c.image.top <= Y && Y < c.image.bottom;
        for (int32_t k = 0; k < pb; ++k) {
            const uint8_t want = (value && !inside)
                                     ? value[k]
                                     : ByteAt(Mirror(X, c.image.left, c.image.right),
                                              Mirror(Y, c.image.top, c.image.bottom), k, 7);
            if (got[k] != want) {
                ADD_FAILURE() << "pixel " << X << "," << Y << " byte " << k;
                return false;
            }
        }
        return true;
    };
    std::vector<unsigned char> out(size_t(rw) * pb);
    bool ok = true;
    for (int32_t y = c.request.top; y < c.request.bottom && ok; ++y) {
        // Alternate delivering into a buffer and advancing only.
        const bool deliver = (y & 1) == 0;
        ASSERT_EQ(w.GetLine(deliver ? out.data() : nullptr), 0) << y;
        if (deliver)
            for (int32_t x = 0; x < rw && ok; ++x) ok = expectPixel(c.request.left + x, y, &out[size_t(x) * pb]);
        ASSERT_EQ(w.StartReference(), 0);
        unsigned char** mid = w.ReferenceLine(0);
        ASSERT_NE(mid, nullptr);
        EXPECT_EQ(mid[my + 1], nullptr);
        EXPECT_EQ(mid[my + 2], nullptr);
        EXPECT_EQ(mid[-my - 1], nullptr);
        EXPECT_EQ(mid[-my - 2], nullptr);
        for (int32_t k = -my; k <= my && ok; ++k)
            for (int32_t x = -mx; x < rw + mx && ok; ++x)
                ok = expectPixel(c.request.left + x, y + k, mid[k] + int64_t(x) * pb);
        EXPECT_EQ(w.EndReference(), 0);
    }
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    // Only image lines and columns were asked of the source, and never many more than the
    // window holds, however far outside the image the request lies.
    for (const _QELZRECT& r : src.m_Requests) {
        EXPECT_GE(r.left, c.image.left);
        EXPECT_LE(r.right, c.image.right);
        EXPECT_GE(r.top, c.image.top);
        EXPECT_LE(r.bottom, c.image.bottom);
        EXPECT_LE(r.right - r.left, std::max(rw + 2 * mx, 2));
        EXPECT_LE(r.bottom - r.top, std::max(c.request.bottom - c.request.top + 2 * my, 2));
    }
    EXPECT_EQ(src.m_Opens, src.m_Closes);
    // Margins keep their set values after the read.
    EXPECT_EQ(w.GetMarginX(), std::max(c.mx, 1));
    EXPECT_EQ(w.GetMarginY(), std::max(c.my, 1));
}

const Case kCases[] = {
    {"inside", {0, 0, 40, 30}, {5, 6, 30, 20}, 2, 2, 0, 16},
    {"top-left corner", {0, 0, 40, 30}, {0, 0, 12, 10}, 2, 2, 0, 16},
    {"bottom-right corner", {0, 0, 40, 30}, {30, 22, 40, 30}, 3, 3, 0, 16},
    {"top from line 1", {0, 0, 40, 30}, {4, 1, 20, 9}, 2, 2, 0, 16},
    {"whole image 48-bit", {0, 0, 17, 13}, {0, 0, 17, 13}, 3, 2, 0, 48},
    {"offset image", {3, 5, 20, 17}, {2, 4, 21, 18}, 1, 4, 0, 48},
    {"reaching far below", {0, 0, 20, 10}, {2, 5, 15, 40}, 1, 1, 0, 16},
    {"wholly below", {0, 0, 20, 10}, {2, 500, 15, 505}, 2, 2, 0, 16},
    {"wholly above-left", {0, 0, 20, 10}, {-300, -400, -290, -395}, 2, 2, 0, 16},
    {"wholly right", {0, 0, 20, 10}, {21, 2, 25, 8}, 2, 1, 0, 48},
    {"one column overlap", {0, 0, 20, 10}, {-3, 2, 1, 8}, 2, 1, 0, 16},
    {"margins raised from 0", {0, 0, 20, 10}, {0, 0, 20, 10}, 0, 0, 0, 16},
    {"2x2 image", {0, 0, 2, 2}, {0, 0, 2, 2}, 2, 2, 0, 16},
    {"2x2 image wide request", {0, 0, 2, 2}, {-5, -5, 7, 7}, 1, 1, 0, 48},
    {"held-back lines", {0, 0, 30, 40}, {3, 0, 25, 40}, 2, 3, 4, 16},
    {"1x1 request", {0, 0, 30, 40}, {29, 39, 30, 40}, 1, 1, 0, 16},
};

TEST(QelEImageServerFilterBuffer, ParityFillMatchesModel) {
    for (const Case& c : kCases) CheckWindow(c, nullptr);
}

TEST(QelEImageServerFilterBuffer, FixedValueFillMatchesModel) {
    const uint8_t value[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28};
    for (const Case& c : kCases) CheckWindow(c, value);
}

TEST(QelEImageServerFilterBuffer, ParityFillCopiesSamePhase) {
    // The column one outside copies the second image column, two outside the first; the same
    // for lines above and below.
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 10, 8});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(2, 2, 0), 0);
    const _QELZRECT all{0, 0, 10, 8};
    ASSERT_EQ(w.OpenSequentialRead(&all, nullptr), 0);
    auto px = [](unsigned char* p, int32_t x) { return uint16_t(p[x * 2] | p[x * 2 + 1] << 8); };
    for (int32_t y = 0; y < 8; ++y) {
        ASSERT_EQ(w.GetLine(nullptr), 0);
        ASSERT_EQ(w.StartReference(), 0);
        unsigned char** m = w.ReferenceLine(0);
        for (int32_t k = -2; k <= 2; ++k) {
            EXPECT_EQ(px(m[k], -1), px(m[k], 1));
            EXPECT_EQ(px(m[k], -2), px(m[k], 0));
            EXPECT_EQ(px(m[k], 10), px(m[k], 8));
            EXPECT_EQ(px(m[k], 11), px(m[k], 9));
        }
        if (y == 0) {
            EXPECT_EQ(0, std::memcmp(m[-1] - 4, m[1] - 4, 14 * 2));
            EXPECT_EQ(0, std::memcmp(m[-2] - 4, m[0] - 4, 14 * 2));
        }
        if (y == 7) {
            EXPECT_EQ(0, std::memcmp(m[1] - 4, m[-1] - 4, 14 * 2));
            EXPECT_EQ(0, std::memcmp(m[2] - 4, m[0] - 4, 14 * 2));
        }
        EXPECT_EQ(w.EndReference(), 0);
    }
    EXPECT_EQ(w.CloseSequentialRead(), 0);
}

TEST(QelEImageServerFilterBuffer, SetBufferSizeAndTooSmallImages) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 1, 1});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    EXPECT_EQ(w.SetBufferSize(0, 0, 0), 0);
    EXPECT_EQ(w.GetMarginX(), 1);
    EXPECT_EQ(w.GetMarginY(), 1);
    EXPECT_EQ(w.SetBufferSize(3, 2, 5), 0);
    EXPECT_EQ(w.SetBufferSize(-1, 2, 0), -1);
    EXPECT_EQ(w.SetBufferSize(1, -2, 0), -1);
    EXPECT_EQ(w.GetMarginX(), 3);
    EXPECT_EQ(w.GetMarginY(), 2);
    EXPECT_EQ(w.GetHoldLines(), 5);
    // A 1 x 1 image cannot be parity filled.
    const _QELZRECT one{0, 0, 1, 1};
    EXPECT_EQ(w.OpenSequentialRead(&one, nullptr), -1);
    const _QELZRECT empty{3, 3, 3, 9};
    EXPECT_EQ(w.OpenSequentialRead(&empty, nullptr), -1);
    EXPECT_EQ(src.m_Opens, 0);
    // With a fixed value it can: everything around the pixel is the value.
    const uint8_t v[2] = {9, 8};
    w.SetOutOfPixelValue(v);
    ASSERT_NE(w.GetOutOfPixelValue(), nullptr);
    ASSERT_EQ(w.OpenSequentialRead(&one, nullptr), 0);
    ASSERT_EQ(w.GetLine(nullptr), 0);
    ASSERT_EQ(w.StartReference(), 0);
    unsigned char** m = w.ReferenceLine(0);
    EXPECT_EQ(m[0][0], ByteAt(0, 0, 0));
    EXPECT_EQ(m[-1][0], 9);
    EXPECT_EQ(m[2][-3 * 2 + 1], 8);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    w.SetOutOfPixelValue(nullptr);
    EXPECT_EQ(w.GetOutOfPixelValue(), nullptr);
    // Closing what is not open releases nothing.
    EXPECT_EQ(w.CloseSequentialRead(), -1);
}

TEST(QelEImageServerFilterBuffer, FillOnlyNeverReadsTheSource) {
    PatternNode src(static_cast<PF>(48), _QELZRECT{0, 0, 20, 10});
    Window w;
    w.m_nPixelBytesForHook = 6;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(1, 1, 0), 0);
    const uint8_t v[6] = {1, 2, 3, 4, 5, 6};
    w.SetOutOfPixelValue(v);
    const _QELZRECT far{100, 100, 110, 140};
    ASSERT_EQ(w.OpenSequentialRead(&far, nullptr), 0);
    EXPECT_TRUE(w.IsFillOnly());
    std::vector<unsigned char> line(60);
    for (int32_t y = 0; y < 40; ++y) {
        ASSERT_EQ(w.GetLine(line.data()), 0);
        for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(0, std::memcmp(&line[x * 6], v, 6));
    }
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    EXPECT_EQ(src.m_Opens, 0);
    EXPECT_TRUE(w.hookLines.empty());
    // The node is free again: another thread can open it.
    std::thread([&] {
        EXPECT_EQ(w.OpenSequentialRead(&far, nullptr), 0);
        EXPECT_EQ(w.CloseSequentialRead(), 0);
    }).join();
}

TEST(QelEImageServerFilterBuffer, HookSeesFilledImageLines) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 20, 10});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(2, 2, 0), 0);
    const uint8_t v[2] = {0x55, 0x66};
    w.SetOutOfPixelValue(v);
    const _QELZRECT r{0, 0, 6, 10};
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = 0; y < 10; ++y) ASSERT_EQ(w.GetLine(nullptr), 0);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    // Every image line once, in order, with the value in the margins left of the image.
    ASSERT_EQ(w.hookLines.size(), 10u);
    for (int32_t y = 0; y < 10; ++y) {
        EXPECT_EQ(w.hookLines[y], y);
        EXPECT_EQ(w.hookX[y], 0);
        EXPECT_EQ(w.hookData[y][0], 0x55);
        EXPECT_EQ(w.hookData[y][3], 0x66);
        EXPECT_EQ(w.hookData[y][4], ByteAt(0, y, 0));
        EXPECT_EQ(w.hookData[y][9 * 2], ByteAt(7, y, 0));
    }
}

TEST(QelEImageServerFilterBuffer, ReferenceLineShifts) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 20, 10});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(2, 1, 0), 0);
    EXPECT_EQ(w.EndReference(), -1);
    EXPECT_EQ(w.StartReference(), -1);
    const _QELZRECT r{4, 2, 12, 8};
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    EXPECT_EQ(w.EndReference(), 0);
    EXPECT_EQ(w.ReferenceLine(0), nullptr);  // not referencing
    ASSERT_EQ(w.GetLine(nullptr), 0);
    ASSERT_EQ(w.StartReference(), 0);
    unsigned char** m0 = w.ReferenceLine(0);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(w.ReferenceLine(-1), nullptr);
    unsigned char** m3 = w.ReferenceLine(3);
    ASSERT_NE(m3, nullptr);
    EXPECT_NE(m3, m0);
    for (int32_t k = -1; k <= 1; ++k) EXPECT_EQ(m3[k], m0[k] + 3 * 2);
    EXPECT_EQ(m3[2], nullptr);
    EXPECT_EQ(m3[-3], nullptr);
    unsigned char** m5 = w.ReferenceLine(5);
    ASSERT_EQ(m5, m3);  // the second shift replaces the first
    EXPECT_EQ(m5[0], m0[0] + 5 * 2);
    // Shifts that leave the line (request width 8 + margin 2) are refused.
    EXPECT_NE(w.ReferenceLine(9), nullptr);
    EXPECT_EQ(w.ReferenceLine(10), nullptr);
    EXPECT_EQ(w.EndReference(), 0);
    EXPECT_EQ(w.ReferenceLine(0), nullptr);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
}

TEST(QelEImageServerFilterBuffer, CancelWithinSixteenLines) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 20, 100});
    FlagProgress progress;
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(1, 1, 0), 0);
    const _QELZRECT r{0, 0, 20, 100};
    ASSERT_EQ(w.OpenSequentialRead(&r, &progress), 0);
    int32_t y = 0;
    for (; y < 10; ++y) ASSERT_EQ(w.GetLine(nullptr), 0);
    progress.cancel = true;
    int16_t st = 0;
    int32_t after = 0;
    while ((st = w.GetLine(nullptr)) == 0) ++after;
    EXPECT_EQ(st, 1);
    EXPECT_LE(after, 16);
    // A cancel does not end the read: going on after the cancel is cleared works.
    progress.cancel = false;
    EXPECT_EQ(w.GetLine(nullptr), 0);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
}

TEST(QelEImageServerFilterBuffer, SourceErrorEndsTheRead) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 20, 30});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    ASSERT_EQ(w.SetBufferSize(1, 2, 0), 0);
    const _QELZRECT r{0, 0, 20, 30};
    src.m_FailRow = 8;
    src.m_FailStatus = -42;
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    int16_t st = 0;
    for (int32_t y = 0; y < 30 && st == 0; ++y) st = w.GetLine(nullptr);
    EXPECT_EQ(st, -42);
    EXPECT_EQ(w.GetLine(nullptr), -19000);
    EXPECT_EQ(w.StartReference(), -19000);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    // A failing hook fails the fetch the same way.
    w.hookStatus = -7;
    src.m_FailRow = -1;
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    EXPECT_EQ(w.GetLine(nullptr), -7);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    // The next open starts afresh.
    w.hookStatus = 0;
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = 0; y < 30; ++y) ASSERT_EQ(w.GetLine(nullptr), 0);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    // A failed source open releases the node.
    src.m_FailOpen = -5;
    EXPECT_EQ(w.OpenSequentialRead(&r, nullptr), -5);
    src.m_FailOpen = 0;
    std::thread([&] {
        EXPECT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
        EXPECT_EQ(w.CloseSequentialRead(), 0);
    }).join();
}

TEST(QelEImageServerFilterBuffer, PassThroughWithoutBufferSize) {
    PatternNode src(static_cast<PF>(16), _QELZRECT{0, 0, 20, 30});
    Window w;
    ASSERT_EQ(w.SetSrc(&src), 0);
    const _QELZRECT r{3, 4, 9, 12};
    ASSERT_EQ(w.OpenSequentialRead(&r, nullptr), 0);
    std::vector<unsigned char> line(12);
    for (int32_t y = 4; y < 12; ++y) {
        ASSERT_EQ(w.GetLine(line.data()), 0);
        EXPECT_EQ(line, nodetest::RowAt(3, 9, y, 2));
    }
    EXPECT_EQ(w.StartReference(), -1);
    EXPECT_EQ(w.CloseSequentialRead(), 0);
    ASSERT_EQ(src.m_Requests.size(), 1u);
    EXPECT_EQ(src.m_Requests[0].top, 4);
    EXPECT_EQ(src.m_Requests[0].bottom, 12);
    EXPECT_EQ(src.m_Lines, 8);
    EXPECT_EQ(w.GetMarginX(), 0);
}

}  // namespace
