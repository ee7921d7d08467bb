// Nearest-sampling stretches of tiled images: through a mapping and by integer ratios.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "TccbTestSupport.h"

namespace {

using T = QelZTccbTools;
using tccbtest::Pattern;

struct Px {
    uint8_t b, g, r, a;
};

inline int64_t FloorDiv(int64_t a, int64_t d) {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

class CancelAlways : public QelZProgress {
public:
    uint8_t IsCancel() override { return 1; }
};

class TccbStretch : public tccbtest::StoreFixture {
protected:
    void SetUp() override { Start(256); }

    static void Fill(QelZTccb* image, const QelZRect& rect, uint32_t seed) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        const auto buf = Pattern(rect.left, rect.top, w, h, seed, image->GetPixelSize());
        ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
    }
    static std::vector<uint32_t> Read(QelZTccb* image, const QelZRect& rect) {
        const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
        std::vector<uint32_t> out(size_t(w) * size_t(h));
        EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, w, h), out.data(), QelZPoint(w, h)), 0);
        return out;
    }
    static uint32_t At(QelZTccb* image, int32_t x, int32_t y) {
        uint32_t v = 0;
        EXPECT_EQ(image->GetPixel(x, y, &v), 0);
        return v;
    }
};

// ---------------------------------------------------------------------------------------------
// Through a mapping

TEST_F(TccbStretch, SourceRectangleOfADestinationRectangle) {
    struct Case {
        double fact;
        int32_t ox, oy;
        QelZRect dst, want;
    };
    const Case cases[] = {
        {2.0, 0, 0, QelZRect(0, 0, 10, 10), QelZRect(0, 0, 5, 5)},
        {0.5, 0, 0, QelZRect(0, 0, 10, 10), QelZRect(0, 0, 20, 20)},
        {1.0, 7, -3, QelZRect(0, 0, 10, 10), QelZRect(-7, 3, 3, 13)},
        {3.0, 0, 0, QelZRect(-7, 2, 8, 9), QelZRect(-3, 0, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fact);
        QelZMapping2 m;
        ASSERT_EQ(m.SetMapping(c.fact, c.ox, c.oy), 0);
        EXPECT_EQ(T::CalcStretchSourceRect(c.dst, c.ox, c.oy, m.GetFact0x10000(), m.GetRFact0x10000()), c.want);
    }
    // A degenerate scale whose forward factor is 0 still ends.
    const QelZRect r = T::CalcStretchSourceRect(QelZRect(-100, -100, 100, 100), 0, 0, 0, INT32_MAX);
    EXPECT_FALSE(r.IsEmpty());
}

// Every destination pixel is the source pixel at ((x - ox) x inv) >> 16, ((y - oy) x inv) >> 16,
// whichever path the stretch takes (sampling, or the plain copy at scale 1).
TEST_F(TccbStretch, NearestSamplesThroughMappings) {
    struct Case {
        double fact;
        double ox, oy;
        QelZRect dst;
    };
    const Case cases[] = {
        {2.0, 0, 0, QelZRect(0, 0, 300, 270)},
        {0.5, 0, 0, QelZRect(0, 0, 150, 140)},
        {0.25, 7, 3, QelZRect(-9, 2, 140, 135)},
        {3.0, -10, 4, QelZRect(-150, -20, 160, 140)},
        {1.0, 5, 6, QelZRect(-3, 1, 200, 150)},
        {0.7, -3.4, 2.6, QelZRect(-40, -30, 190, 160)},
    };
    const QelZRect area(-700, -700, 700, 700);
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    Fill(src, area, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.fact);
        QelZMapping2 m;
        ASSERT_EQ(m.SetMapping(c.fact, QelZVector2(c.ox, c.oy)), 0);
        QelZTccb* dst = NewImage();
        ASSERT_NE(dst, nullptr);
        ASSERT_EQ(T::StretchTransferEx(src, dst, c.dst, &m, T::ALPHABLEND_COPY, 2, nullptr, nullptr), 0);
        const auto got = Read(dst, c.dst);
        const int64_t inv = m.GetRFact0x10000();
        const int32_t ox = m.GetOffsetINT().x, oy = m.GetOffsetINT().y;
        size_t i = 0;
        for (int32_t y = c.dst.top; y < c.dst.bottom; ++y)
            for (int32_t x = c.dst.left; x < c.dst.right; ++x, ++i) {
                const int64_t sx = FloorDiv((int64_t(x) - ox) * inv, 65536);
                const int64_t sy = FloorDiv((int64_t(y) - oy) * inv, 65536);
                ASSERT_EQ(got[i], At(src, int32_t(sx), int32_t(sy))) << x << "," << y;
            }
        EXPECT_EQ(dst->GetValidRect(), c.dst);
        EXPECT_EQ(section->DisposeTccb(dst), 0);
    }
}

TEST_F(TccbStretch, DoubleAndHalfSizeSamples) {
    QelZTccb* src = NewImage();
    QelZTccb* up = NewImage();
    QelZTccb* down = NewImage();
    ASSERT_NE(src, nullptr);
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    Fill(src, QelZRect(0, 0, 400, 400), 6);
    QelZMapping2 twice, half;
    ASSERT_EQ(twice.SetMapping(2.0, 0, 0), 0);
    ASSERT_EQ(half.SetMapping(0.5, 0, 0), 0);
    ASSERT_EQ(T::StretchTransferExInternal(src, up, QelZRect(0, 0, 400, 400), &twice, T::ALPHABLEND_COPY, 0, nullptr), 0);
    ASSERT_EQ(T::StretchTransferExInternal(src, down, QelZRect(0, 0, 200, 200), &half, T::ALPHABLEND_COPY, 0, nullptr),
              0);
    for (int32_t j = 0; j < 200; j += 3)
        for (int32_t k = 0; k < 200; k += 5) {
            const uint32_t s = At(src, k, j);
            // Every source pixel as a 2 x 2 square.
            ASSERT_EQ(At(up, 2 * k, 2 * j), s);
            ASSERT_EQ(At(up, 2 * k + 1, 2 * j), s);
            ASSERT_EQ(At(up, 2 * k, 2 * j + 1), s);
            ASSERT_EQ(At(up, 2 * k + 1, 2 * j + 1), s);
            ASSERT_EQ(At(down, k, j), At(src, 2 * k, 2 * j));
        }
}

TEST_F(TccbStretch, MultiplyAlphaScalesOnlyTheDestinationAlpha) {
    struct Case {
        Px src, dst, want;
    };
    const Case cases[] = {
        {{1, 2, 3, 128}, {40, 50, 60, 255}, {40, 50, 60, 128}},
        {{1, 2, 3, 128}, {40, 50, 60, 100}, {40, 50, 60, 50}},
        {{1, 2, 3, 255}, {40, 50, 60, 100}, {40, 50, 60, 100}},
        {{1, 2, 3, 0}, {40, 50, 60, 100}, {40, 50, 60, 0}},
    };
    QelZMapping2 twice;
    ASSERT_EQ(twice.SetMapping(2.0, 0, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dst.a));
        // Without a mapping the method still samples (no hand-over to the plain copy).
        const QelZMapping2* const mappings[] = {nullptr, &twice};
        for (const QelZMapping2* m : mappings) {
            QelZTccb* src = NewImage(4, &c.src, 4);
            QelZTccb* dst = NewImage(4, &c.dst, 4);
            ASSERT_NE(src, nullptr);
            ASSERT_NE(dst, nullptr);
            const QelZRect rect(120, 125, 140, 131);
            ASSERT_EQ(T::StretchTransferEx(src, dst, rect, m, T::ALPHABLEND_MULTIPLYALPHA, 0, nullptr, nullptr), 0);
            Px got{}, outside{};
            ASSERT_EQ(dst->GetPixel(130, 128, &got), 0);
            ASSERT_EQ(dst->GetPixel(119, 128, &outside), 0);
            EXPECT_EQ(std::memcmp(&got, &c.want, 4), 0) << int(got.a);
            EXPECT_EQ(std::memcmp(&outside, &c.dst, 4), 0);
            EXPECT_EQ(section->DisposeTccb(src), 0);
            EXPECT_EQ(section->DisposeTccb(dst), 0);
        }
    }
}

// Methods 1 and 2 blend through a colour-blend object when one is given (its alpha rule rounds
// up: 192 where the composite gives 191; at opacity 0 nothing changes); method 0 ignores it.
TEST_F(TccbStretch, ColourBlendObjectOnlyForBlendMethods) {
    QelZColorBlend over;
    ASSERT_TRUE(over.SetMode(0x1001));
    QelZColorBlend clear;
    ASSERT_TRUE(clear.SetMode(0x1001));
    ASSERT_TRUE(clear.InitAlphaLUT(uint8_t(0)));
    const Px s{200, 10, 255, 128}, d{100, 250, 0, 128};
    Px viaObject = d;
    ASSERT_TRUE(over.BlendWithAlpha(reinterpret_cast<const _QELZPIXEL32*>(&s), reinterpret_cast<_QELZPIXEL32*>(&viaObject), 1));
    ASSERT_EQ(viaObject.a, 192);
    struct Case {
        int32_t method;
        const QelZColorBlend* blend;
        bool scaled;
        Px want;
    };
    const Case cases[] = {
        {1, &over, false, viaObject},
        {2, &over, true, viaObject},
        {1, &clear, true, d},
        {2, &clear, false, d},
        {0, &over, true, s},
        {0, &over, false, s},
        {2, nullptr, true, {166, 89, 170, 191}},
        {1, nullptr, false, {150, 129, 128, 128}},
    };
    QelZMapping2 half;
    ASSERT_EQ(half.SetMapping(0.5, 0, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " object " << (c.blend != nullptr) << " scaled "
                                        << c.scaled);
        QelZTccb* src = NewImage(4, &s, 4);
        QelZTccb* dst = NewImage(4, &d, 4);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        const QelZRect rect(100, 100, 160, 140);
        ASSERT_EQ(T::StretchTransferEx(src, dst, rect, c.scaled ? &half : nullptr, T::_ALPHABLEND_METHOD(c.method), 0,
                                       c.blend, nullptr),
                  0);
        for (const QelZPoint p : {QelZPoint(100, 100), QelZPoint(159, 139), QelZPoint(130, 128)}) {
            Px got{};
            ASSERT_EQ(dst->GetPixel(p.x, p.y, &got), 0);
            EXPECT_EQ(std::memcmp(&got, &c.want, 4), 0)
                << int(got.b) << " " << int(got.g) << " " << int(got.r) << " " << int(got.a);
        }
        EXPECT_EQ(section->DisposeTccb(src), 0);
        EXPECT_EQ(section->DisposeTccb(dst), 0);
    }
}

TEST_F(TccbStretch, MappingStatusesAndCancel) {
    QelZTccb* a = NewImage(4);
    QelZTccb* wide = NewImage(8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(wide, nullptr);
    Fill(a, QelZRect(0, 0, 300, 300), 7);
    QelZMapping2 twice;
    ASSERT_EQ(twice.SetMapping(2.0, 0, 0), 0);
    QelZColorBlend over;
    over.SetMode(0x1001);
    const QelZRect r(0, 0, 20, 20);
    EXPECT_EQ(T::StretchTransferEx(a, wide, QelZRect(0, 0, 0, 5), &twice, T::ALPHABLEND_COPY, 0, nullptr, nullptr), 0);
    EXPECT_EQ(T::StretchTransferEx(a, wide, r, &twice, T::ALPHABLEND_COPY, 0, nullptr, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::StretchTransferEx(wide, a, r, &twice, T::ALPHABLEND_COMPOSITE, 0, &over, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::StretchTransferExInternal(wide, a, r, nullptr, T::ALPHABLEND_MULTIPLYALPHA, 0, nullptr),
              kQelZTccbErrPixelSize);
    // Without scaling the plain copy answers.
    EXPECT_EQ(T::StretchTransferExInternal(wide, a, r, nullptr, T::ALPHABLEND_COPY, 0, nullptr), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::StretchTransferEx(nullptr, a, r, &twice, T::ALPHABLEND_COPY, 0, nullptr, nullptr), kQelZTccbErrRefused);
    // A line too wide for a line buffer.
    EXPECT_EQ(T::StretchTransferEx(a, a, QelZRect(INT32_MIN, 0, INT32_MAX, 1), &twice, T::ALPHABLEND_COPY, 0, nullptr,
                                   nullptr),
              kQelZTccbErrSequential);

    // A cancel on the first row writes nothing, yet the valid rectangle covers the rectangle.
    const QelZColorBlend* const blends[] = {nullptr, &over};
    for (const QelZColorBlend* blend : blends) {
        QelZTccb* dst = NewImage();
        ASSERT_NE(dst, nullptr);
        CancelAlways cancel;
        const QelZRect rect(-5, 3, 180, 150);
        EXPECT_EQ(T::StretchTransferEx(a, dst, rect, &twice, T::ALPHABLEND_COMPOSITE, 0, blend, &cancel),
                  kQelZTccbCancelled);
        EXPECT_EQ(cancel.GetCount(), 1);
        EXPECT_FALSE(cancel.IsRunning());
        EXPECT_EQ(dst->GetValidRect(), rect);
        EXPECT_TRUE(Read(dst, rect) == std::vector<uint32_t>(size_t(rect.Width() * rect.Height()), 0));
    }
    // Without a cancel the reporter counts one step per row and ends.
    QelZTccb* dst = NewImage();
    ASSERT_NE(dst, nullptr);
    QelZProgress progress;
    EXPECT_EQ(T::StretchTransferEx(a, dst, QelZRect(0, 0, 50, 37), &twice, T::ALPHABLEND_COPY, 0, nullptr, &progress), 0);
    EXPECT_EQ(progress.GetTotalCount(), 37);
    EXPECT_EQ(progress.GetCount(), 37);
    EXPECT_EQ(progress.GetPercent(), 100);
}

// ---------------------------------------------------------------------------------------------
// Block-wise integer stretch

TEST_F(TccbStretch, IntegerStretchSamples) {
    struct Case {
        QelZRect src, dst;
        uint8_t align;
    };
    // Ratios that divide exactly, so that every block part samples the global ratio.
    const Case cases[] = {
        {QelZRect(3, 5, 153, 140), QelZRect(0, 0, 300, 270), 1},    // x2
        {QelZRect(-40, 10, 260, 290), QelZRect(0, 0, 150, 140), 1},  // x0.5
        {QelZRect(-40, 10, 260, 290), QelZRect(128, 256, 278, 396), 0},
        {QelZRect(0, 0, 100, 50), QelZRect(130, 50, 330, 150), 0},  // x2 from inside blocks
    };
    const QelZRect area(-300, -300, 600, 600);
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    Fill(src, area, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dst " << c.dst.left << "," << c.dst.top << " align " << int(c.align));
        QelZTccb* dst = NewImage();
        ASSERT_NE(dst, nullptr);
        Fill(dst, area, 9);
        const auto before = Read(dst, area);
        ASSERT_EQ(T::StretchTransfer(src, c.src, dst, c.dst, c.align), 0);
        const auto got = Read(dst, area);
        const int64_t sw = c.src.Width(), sh = c.src.Height(), dw = c.dst.Width(), dh = c.dst.Height();
        size_t i = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x, ++i) {
                const bool inside = x >= c.dst.left && x < c.dst.right && y >= c.dst.top && y < c.dst.bottom;
                if (!inside) {
                    // Without alignment nothing outside the rectangle changes.
                    if (!c.align) {
                        ASSERT_EQ(got[i], before[i]) << x << "," << y;
                    }
                    continue;
                }
                const int32_t sx = int32_t(c.src.left + (x - c.dst.left) * sw / dw);
                const int32_t sy = int32_t(c.src.top + (y - c.dst.top) * sh / dh);
                ASSERT_EQ(got[i], At(src, sx, sy)) << x << "," << y;
            }
        EXPECT_EQ(section->DisposeTccb(dst), 0);
    }
}

// Aligned to blocks, a rectangle that starts inside a block and ends in the next one is filled
// to its right and bottom edges.
TEST_F(TccbStretch, AlignedStretchFillsTheLastBlockColumnAndRow) {
    const Px p{9, 8, 7, 255};
    QelZTccb* src = NewImage(4, &p, 4);
    QelZTccb* dst = NewImage();
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    const QelZRect rect(100, 100, 220, 220);
    ASSERT_EQ(T::StretchTransfer(src, QelZRect(0, 0, 1, 1), dst, rect, 1), 0);
    uint32_t want;
    std::memcpy(&want, &p, 4);
    const auto got = Read(dst, rect);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want) << i;
    EXPECT_EQ(dst->GetValidRect(), rect);
}

TEST_F(TccbStretch, IntegerStretchStatusesAndOnePixelSource) {
    QelZTccb* a = NewImage();
    QelZTccb* wide = NewImage(8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(wide, nullptr);
    Fill(a, QelZRect(0, 0, 10, 10), 10);
    const QelZRect r(0, 0, 100, 100);
    EXPECT_EQ(T::StretchTransfer(a, QelZRect(0, 0, 1, 1), a, QelZRect(200, 0, 200, 100), 1), kQelZTccbErrRefused);
    EXPECT_EQ(T::StretchTransfer(a, QelZRect(0, 0, 0, 1), a, QelZRect(200, 0, 300, 100), 1), kQelZTccbErrRefused);
    EXPECT_EQ(T::StretchTransfer(a, QelZRect(0, 0, 5, 5), wide, r, 1), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::StretchTransfer(wide, QelZRect(0, 0, 5, 5), a, QelZRect(200, 0, 300, 100), 1), kQelZTccbErrPixelSize);
    EXPECT_EQ(T::StretchTransfer(nullptr, QelZRect(0, 0, 5, 5), a, r, 1), kQelZTccbErrRefused);

    QelZTccb* dst = NewImage();
    ASSERT_NE(dst, nullptr);
    ASSERT_EQ(T::StretchTransfer(a, QelZRect(3, 4, 4, 5), dst, r, 1), 0);
    const uint32_t p = At(a, 3, 4);
    const auto got = Read(dst, r);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], p) << i;
    EXPECT_EQ(dst->GetValidRect(), r);
}

// Rectangles of one image that meet are sampled from an unchanged duplicate: the result equals
// the same stretch from a separate copy.
TEST_F(TccbStretch, IntegerStretchWithinOneImage) {
    const QelZRect area(-20, -20, 300, 300);
    const QelZRect from(0, 0, 90, 70), to(30, 20, 210, 160);
    QelZTccb* image = NewImage();
    QelZTccb* copy = NewImage();
    QelZTccb* reference = NewImage();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(reference, nullptr);
    Fill(image, area, 11);
    Fill(copy, area, 11);
    Fill(reference, area, 11);
    ASSERT_EQ(T::StretchTransfer(copy, from, reference, to, 0), 0);
    ASSERT_EQ(T::StretchTransfer(image, from, image, to, 1), 0);
    EXPECT_TRUE(Read(image, area) == Read(reference, area));
    EXPECT_EQ(section->GetTccbNum(), 3);
}

TEST_F(TccbStretch, BlockStretchBltClipsAndPlacesTheirPart) {
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    Fill(src, QelZRect(0, 0, 300, 300), 12);
    // A 10 x 6 array; the part (4, 2, 14, 7) samples (120, 120, 140, 130) at half size and is
    // clipped at the array's right edge.
    std::vector<uint32_t> array(60, 0xDEADBEEF);
    ASSERT_EQ(T::BlockStretchBlt(src, QelZRect(120, 120, 140, 130), array.data(), QelZPoint(10, 6),
                                 QelZRect(4, 2, 14, 7)),
              0);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const bool inside = x >= 4 && y >= 2;
            const uint32_t want = inside ? At(src, 120 + 2 * (x - 4), 120 + 2 * (y - 2)) : 0xDEADBEEF;
            ASSERT_EQ(array[size_t(y) * 10 + size_t(x)], want) << x << "," << y;
        }
}

}  // namespace
