#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorConvert.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "TccbTestSupport.h"

namespace {

using T = QelZTccbTools;
using tccbtest::Pattern;

using Bytes = std::vector<unsigned char>;

class TccbChannel : public tccbtest::StoreFixture {
protected:
    // Writes the pattern of seed into rect.
    void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        const Bytes buf = Pattern(rect.left, rect.top, w, h, seed, image->GetPixelSize());
        ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
    }
    Bytes Read(QelZTccb* image, const QelZRect& rect) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        Bytes out(size_t(w) * size_t(h) * size_t(image->GetPixelSize()));
        EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
        return out;
    }
    std::vector<int32_t> Handles(QelZTccb* image, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
        std::vector<int32_t> v;
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = c0; c < c1; ++c) v.push_back(image->GetBlock(c, r));
        return v;
    }
    QelZPixel32 At(QelZTccb* image, int32_t x, int32_t y) {
        QelZPixel32 p;
        EXPECT_EQ(image->GetPixel(x, y, &p), 0);
        return p;
    }
    void Put(QelZTccb* image, int32_t x, int32_t y, const QelZPixel32& p) { ASSERT_EQ(image->SetPixel(x, y, &p), 0); }
};

// ---- XchgChannelData ----

// Each case: the four selectors and what they make of a pixel p with the second image's pixel s.
struct SelectorCase {
    const char* name;
    int32_t sel[4];
    std::function<_QELZPIXEL32(const _QELZPIXEL32& p, const _QELZPIXEL32& s)> want;
};

TEST_F(TccbChannel, SelectorsRebuildEveryPixelFromThePixelAsRead) {
    const SelectorCase cases[] = {
        {"keep", {-100, -100, -100, -100}, [](auto& p, auto&) { return p; }},
        {"swap blue and red", {-97, -98, -99, -100}, [](auto& p, auto&) { return _QELZPIXEL32{p.r, p.g, p.b, p.a}; }},
        {"complement", {-95, -94, -93, -92},
         [](auto& p, auto&) { return _QELZPIXEL32{uint8_t(~p.b), uint8_t(~p.g), uint8_t(~p.r), uint8_t(~p.a)}; }},
        {"second image", {-91, -90, -89, -88}, [](auto&, auto& s) { return s; }},
        {"alpha from a mask", {-100, -100, -100, -87},
         [](auto& p, auto& s) { return _QELZPIXEL32{p.b, p.g, p.r, uint8_t(255 - s.b)}; }},
        {"second complemented, crossed", {-84, -85, -86, -87},
         [](auto&, auto& s) { return _QELZPIXEL32{uint8_t(~s.a), uint8_t(~s.r), uint8_t(~s.g), uint8_t(~s.b)}; }},
        // Constants modulo 256, negative ones included.
        {"constants", {300, -1, 0, -83}, [](auto&, auto&) { return _QELZPIXEL32{44, 255, 0, 173}; }},
        // Alpha into the colour and blue into the alpha: all four from the pixel as read.
        {"rotate through alpha", {-96, -96, -96, -99}, [](auto& p, auto&) { return _QELZPIXEL32{p.a, p.a, p.a, p.b}; }},
    };
    // Straddles block columns 0..2 and block rows 0..1 of both 128 x 128 images.
    const QelZRect rect(100, 120, 260, 140);
    const QelZRect around(90, 110, 270, 150);
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTccb* image = NewImage(4);
        QelZTccb* mask = NewImage(4);
        Fill(image, around, 1);
        Fill(mask, around, 2);
        const Bytes before = Read(image, around);
        const Bytes second = Read(mask, around);
        ASSERT_EQ(T::XchgChannelData(image, rect, c.sel[0], c.sel[1], c.sel[2], c.sel[3], mask, nullptr), 0);
        const Bytes after = Read(image, around);
        int32_t bad = 0;
        for (int32_t y = around.top; y < around.bottom; ++y)
            for (int32_t x = around.left; x < around.right; ++x) {
                const size_t i = (size_t(y - around.top) * size_t(around.Width()) + size_t(x - around.left)) * 4;
                _QELZPIXEL32 p, s, got;
                std::memcpy(&p, &before[i], 4);
                std::memcpy(&s, &second[i], 4);
                std::memcpy(&got, &after[i], 4);
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                const _QELZPIXEL32 want = inside ? c.want(p, s) : p;
                if (!(got == want) && bad++ < 3) ADD_FAILURE() << "at " << x << "," << y;
            }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(image->GetValidRect(), QelZRect(around));
        section->DisposeTccb(image);
        section->DisposeTccb(mask);
    }
}

TEST_F(TccbChannel, SecondRectangleUsedOnlyWhenItHasTheSameSize) {
    QelZTccb* image = NewImage(4);
    QelZTccb* mask = NewImage(4);
    Put(mask, 2, 3, QelZPixel32(11, 0, 0, 0));
    Put(mask, 52, 63, QelZPixel32(22, 0, 0, 0));
    const QelZRect rect(2, 3, 4, 5);
    // Same size: read at (52, 63).
    QelZRect same(52, 63, 54, 65);
    ASSERT_EQ(T::XchgChannelData(image, rect, -91, -100, -100, -100, mask, &same), 0);
    EXPECT_EQ(At(image, 2, 3).b, 22);
    // Another size: read at rect itself.
    QelZRect other(52, 63, 60, 70);
    ASSERT_EQ(T::XchgChannelData(image, rect, -91, -100, -100, -100, mask, &other), 0);
    EXPECT_EQ(At(image, 2, 3).b, 11);
}

TEST_F(TccbChannel, SecondImageBeingTheImageReadsItUnchanged) {
    QelZTccb* image = NewImage(4);
    // A column of distinct blues; each row takes the blue of the row above it.
    for (int32_t y = 0; y < 300; ++y) Put(image, 5, y, QelZPixel32(uint8_t(y), 0, 0, 255));
    QelZRect above(5, 0, 6, 299);
    ASSERT_EQ(T::XchgChannelData(image, QelZRect(5, 1, 6, 300), -91, -100, -100, -100, image, &above), 0);
    for (int32_t y = 1; y < 300; ++y) ASSERT_EQ(At(image, 5, y).b, uint8_t(y - 1)) << y;
    EXPECT_EQ(section->GetTccbNum(), 1);  // the duplicate is gone
}

TEST_F(TccbChannel, XchgRefusals) {
    QelZTccb* image = NewImage(4);
    QelZTccb* wide = NewImage(8);
    const QelZRect rect(0, 0, 4, 4);
    EXPECT_EQ(T::XchgChannelData(nullptr, rect, -100, -100, -100, -100, nullptr, nullptr), -1);
    EXPECT_EQ(T::XchgChannelData(wide, rect, -100, -100, -100, -100, nullptr, nullptr), -1);
    // A selector naming a second image that is missing or of another pixel size.
    EXPECT_EQ(T::XchgChannelData(image, rect, -100, -100, -100, -88, nullptr, nullptr), -1);
    EXPECT_EQ(T::XchgChannelData(image, rect, -100, -100, -100, -88, wide, nullptr), -1);
    EXPECT_EQ(T::XchgChannelData(image, QelZRect(4, 0, 4, 4), -100, -100, -100, 7, nullptr, nullptr), -1);
    // A second image no selector names is not read at all.
    EXPECT_EQ(T::XchgChannelData(image, rect, -100, -100, -100, 7, wide, nullptr), 0);
    EXPECT_EQ(At(image, 3, 3).a, 7);
}

// ---- PermuteColor ----

TEST_F(TccbChannel, PermuteReplacesExactColoursOnly) {
    QelZTccb* image = NewImage(4);
    const QelZPixel32 from(10, 20, 30, 255), to(1, 2, 3, 4);
    Put(image, 0, 0, from);
    Put(image, 200, 130, from);
    Put(image, 5, 5, QelZPixel32(10, 20, 30, 254));  // differs in alpha only
    Put(image, 300, 300, from);                       // outside the rectangle
    const QelZRect rect(0, 0, 256, 256);
    ASSERT_EQ(T::PermuteColor(image, from, to, &rect), 0);
    EXPECT_TRUE(At(image, 0, 0) == to);
    EXPECT_TRUE(At(image, 200, 130) == to);
    EXPECT_TRUE(At(image, 5, 5) == QelZPixel32(10, 20, 30, 254));
    EXPECT_TRUE(At(image, 300, 300) == from);
    EXPECT_TRUE(At(image, 1, 0) == QelZPixel32(0, 0, 0, 0));  // default colour untouched
    // Without a rectangle: the valid rectangle, which holds (300, 300).
    ASSERT_EQ(T::PermuteColor(image, from, to, nullptr), 0);
    EXPECT_TRUE(At(image, 300, 300) == to);
    EXPECT_EQ(section->GetTccbNum(), 1);
}

TEST_F(TccbChannel, PermuteLeavesADuplicateSharingTheBlocksAlone) {
    QelZTccb* image = NewImage(4);
    Fill(image, QelZRect(0, 0, 384, 256), 5);
    const QelZPixel32 from(10, 20, 30, 40), to(1, 2, 3, 4);
    Put(image, 130, 129, from);
    QelZTccb* copy = section->DupTccb(image, -1, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    const Bytes before = Read(copy, QelZRect(0, 0, 384, 256));
    ASSERT_EQ(T::PermuteColor(image, from, to, nullptr), 0);
    EXPECT_TRUE(At(image, 130, 129) == to);
    EXPECT_TRUE(Read(copy, QelZRect(0, 0, 384, 256)) == before);
    EXPECT_EQ(section->GetTccbNum(), 2);
}

TEST_F(TccbChannel, PermuteRefusals) {
    QelZTccb* image = NewImage(4);
    QelZTccb* wide = NewImage(8);
    const QelZPixel32 a, b;
    EXPECT_EQ(T::PermuteColor(image, a, b, nullptr), kQelZTccbErrSequential);  // nothing written yet
    const QelZRect empty(5, 5, 5, 9);
    EXPECT_EQ(T::PermuteColor(image, a, b, &empty), kQelZTccbErrSequential);
    const QelZRect rect(0, 0, 2, 2);
    EXPECT_EQ(T::PermuteColor(wide, a, b, &rect), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::PermuteColor(nullptr, a, b, &rect), -1);
}

// ---- Convert64to32 ----

class TccbConvert64 : public TccbChannel {
protected:
    void SetUp() override {
        TccbChannel::SetUp();
        src = NewImage(8);
        dst = NewImage(4);
        ASSERT_EQ(conv.SetFrontGammaScale(1.0, 1000, 60000, 0, 255), 0);
        ASSERT_EQ(conv.SetScaleA(0, 65535, 0, 255), 0);
    }
    // Whether every pixel of rect of dst is the conversion of the source pixel.
    void ExpectConverted(const QelZRect& rect) {
        const Bytes in = Read(src, rect), out = Read(dst, rect);
        int32_t bad = 0;
        for (size_t i = 0; i < size_t(rect.Area()); ++i) {
            _QELZPIXEL64 p;
            _QELZPIXEL32 q;
            std::memcpy(&p, &in[i * 8], 8);
            std::memcpy(&q, &out[i * 4], 4);
            if (!(conv.ConvertTo32(p) == q)) ++bad;
        }
        EXPECT_EQ(bad, 0);
    }
    QelZTccb* src = nullptr;
    QelZTccb* dst = nullptr;
    QelZColorConvert conv;
};

TEST_F(TccbConvert64, WidensToWholeBlocksOfBothImages) {
    // Source blocks are 128 x 64, destination blocks 128 x 128.
    ASSERT_EQ(src->GetBlockHeight(), 64);
    ASSERT_EQ(dst->GetBlockHeight(), 128);
    struct Case {
        QelZRect rect, want;
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {0, 0, 128, 128}},
        {{-10, -3, 5, 70}, {-128, -128, 128, 128}},
        {{130, 64, 131, 65}, {128, 0, 256, 128}},
        {{128, 128, 256, 192}, {128, 128, 256, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.left);
        Fill(src, c.want, 3);
        QelZRect done(1, 1, 1, 1);
        ASSERT_EQ(T::Convert64to32(dst, src, c.rect, &conv, &done), 0);
        EXPECT_EQ(done, QelZRect(c.want));
        ExpectConverted(c.want);
    }
}

TEST_F(TccbConvert64, WithoutConvertedRectangleOnlyTheRectangle) {
    Fill(src, QelZRect(0, 0, 64, 64), 4);
    const QelZRect rect(10, 12, 30, 40);
    ASSERT_EQ(T::Convert64to32(dst, src, rect, &conv, nullptr), 0);
    ExpectConverted(rect);
    EXPECT_TRUE(At(dst, 9, 12) == QelZPixel32(0, 0, 0, 0));
    EXPECT_TRUE(At(dst, 30, 39) == QelZPixel32(0, 0, 0, 0));
    EXPECT_EQ(dst->GetValidRect(), rect);
}

TEST_F(TccbConvert64, UnchangedDestinationBlocksStayShared) {
    Fill(src, QelZRect(0, 0, 256, 256), 6);
    QelZRect done;
    ASSERT_EQ(T::Convert64to32(dst, src, QelZRect(0, 0, 256, 256), &conv, &done), 0);
    QelZTccb* copy = section->DupTccb(dst, -1, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(T::Convert64to32(dst, src, QelZRect(0, 0, 256, 256), &conv, &done), 0);
    EXPECT_EQ(Handles(dst, 0, 0, 2, 2), Handles(copy, 0, 0, 2, 2));
}

TEST_F(TccbConvert64, Refusals) {
    const QelZRect rect(0, 0, 8, 8);
    QelZRect done(7, 7, 8, 8);
    EXPECT_EQ(T::Convert64to32(src, dst, rect, &conv, &done), -1);  // sizes swapped
    EXPECT_EQ(T::Convert64to32(dst, src, rect, nullptr, &done), -1);
    EXPECT_EQ(T::Convert64to32(nullptr, src, rect, &conv, &done), -1);
    EXPECT_EQ(T::Convert64to32(dst, src, QelZRect(5, 5, 5, 5), &conv, &done), -1);
    // Empty in one direction only: nothing to read without widening.
    EXPECT_EQ(T::Convert64to32(dst, src, QelZRect(5, 5, 5, 9), &conv, nullptr), kQelZTccbErrSequential);
    EXPECT_EQ(done, QelZRect(7, 7, 8, 8));  // not stored on failure
}

// ---- CompareTccb ----

struct CompareResult {
    int16_t status = 99;
    int32_t total = -1, equal = -1;
    double rms = -1;
    _QELZPIXEL128 maxDiff{-1, -1, -1, -1};
    _QELZRECT diffRect{-1, -1, -1, -1};
};

CompareResult Compare(QelZTccb* a, QelZTccb* b, const _QELZRECT* rect = nullptr, const _QELZPOINT* pos = nullptr) {
    CompareResult r;
    r.status = T::CompareTccb(a, b, &r.total, &r.equal, &r.rms, &r.maxDiff, &r.diffRect, rect, pos);
    return r;
}

void ExpectMax(const _QELZPIXEL128& m, int32_t b, int32_t g, int32_t r, int32_t a) {
    EXPECT_EQ(m.b, b);
    EXPECT_EQ(m.g, g);
    EXPECT_EQ(m.r, r);
    EXPECT_EQ(m.a, a);
}

TEST_F(TccbChannel, CompareEqualImages) {
    QelZTccb* image = NewImage(4);
    Fill(image, QelZRect(0, 0, 140, 70), 8);
    const CompareResult r = Compare(image, image);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.total, 140 * 70);
    EXPECT_EQ(r.equal, r.total);
    EXPECT_EQ(r.rms, 0.0);
    ExpectMax(r.maxDiff, 0, 0, 0, 0);
    EXPECT_EQ(r.diffRect, QelZRect());
}

TEST_F(TccbChannel, CompareOnePixelDifference) {
    QelZTccb* a = NewImage(4);
    Fill(a, QelZRect(0, 0, 20, 20), 9);
    QelZTccb* b = section->DupTccb(a, -1, 0, nullptr);
    QelZPixel32 p = At(a, 5, 7);
    p.r = uint8_t(p.r >= 3 ? p.r - 3 : p.r + 3);
    Put(b, 5, 7, p);
    const CompareResult r = Compare(a, b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.total, 400);
    EXPECT_EQ(r.equal, 399);
    EXPECT_DOUBLE_EQ(r.rms, 3.0);
    ExpectMax(r.maxDiff, 0, 0, 3, 0);
    EXPECT_EQ(r.diffRect, QelZRect(5, 7, 6, 8));
}

TEST_F(TccbChannel, CompareAveragesOverDifferingPixelsOnly) {
    // 64-bit pixels, differences at two places far apart, the second one against a shifted area.
    QelZTccb* a = NewImage(8);
    QelZTccb* b = NewImage(8);
    const _QELZPIXEL64 zero{0, 0, 0, 0}, p1{3, 0, 0, 0}, p2{0, 0, 0, 1000};
    ASSERT_EQ(a->SetPixel(300, 2, &zero), 0);
    ASSERT_EQ(a->SetPixel(0, 0, &zero), 0);
    // b is read 1000 columns and 10 rows further on.
    ASSERT_EQ(b->SetPixel(1000 + 300, 10 + 2, &p1), 0);
    ASSERT_EQ(b->SetPixel(1000 + 17, 10 + 1, &p2), 0);
    const _QELZRECT rect{0, 0, 400, 3};
    const _QELZPOINT pos{1000, 10};
    const CompareResult r = Compare(a, b, &rect, &pos);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.total, 1200);
    EXPECT_EQ(r.equal, 1198);
    EXPECT_DOUBLE_EQ(r.rms, std::sqrt((9.0 + 1000000.0) / 2.0));
    ExpectMax(r.maxDiff, 3, 0, 0, 1000);
    EXPECT_EQ(r.diffRect, QelZRect(17, 1, 301, 3));
}

TEST_F(TccbChannel, CompareUsesTheFirstValidRectangleAndOptionalResults) {
    QelZTccb* a = NewImage(4);
    QelZTccb* b = NewImage(4);
    Fill(a, QelZRect(0, 0, 10, 10), 1);
    Fill(b, QelZRect(0, 0, 10, 10), 1);
    Put(b, 50, 50, QelZPixel32(1, 1, 1, 1));  // outside a's valid rectangle
    int32_t total = 0;
    EXPECT_EQ(T::CompareTccb(a, b, &total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(total, 100);
}

TEST_F(TccbChannel, CompareRefusals) {
    QelZTccb* a = NewImage(4);
    QelZTccb* wide = NewImage(8);
    QelZTccb* one = NewImage(1);
    QelZTccb* one2 = NewImage(1);
    const _QELZRECT rect{0, 0, 4, 4};
    EXPECT_EQ(Compare(a, wide, &rect).status, -1);
    EXPECT_EQ(Compare(a, nullptr, &rect).status, -1);
    EXPECT_EQ(Compare(nullptr, a, &rect).status, -1);
    EXPECT_EQ(Compare(one, one2, &rect).status, -1);
    EXPECT_EQ(Compare(a, a).status, -1);  // nothing written: empty valid rectangle
    const _QELZRECT flat{0, 0, 4, 0};
    EXPECT_EQ(Compare(a, a, &flat).status, -1);
    // A second area that would leave the plane, and an area of more than 2^31 - 1 pixels.
    const _QELZPOINT far{INT32_MAX - 2, 0};
    EXPECT_EQ(Compare(a, a, &rect, &far).status, -1);
    const _QELZRECT huge{0, 0, 65536, 65536};
    EXPECT_EQ(Compare(a, a, &huge).status, -1);
}

}  // namespace
