// Pixel-write parameters: the blend of every mask kind against hand-worked figures, compositing
// by the source alpha, the channel mask, weight tables, runs and patterns, the masked rectangle
// write into a tiled image against a per-pixel reference, the container record, copies, and the
// filter-layer mask blends.
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbAccess.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "TccbTestSupport.h"

namespace {

using Px = std::array<int, 4>;  // blue, green, red, alpha

_QELZPIXEL32 P(const Px& v) { return {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}; }
Px A(const _QELZPIXEL32& p) { return {p.b, p.g, p.r, p.a}; }
bool Same(const _QELZPIXEL32& a, const _QELZPIXEL32& b) { return std::memcmp(&a, &b, 4) == 0; }

const Px kSrc = {200, 100, 50, 30};
const Px kDst = {10, 20, 30, 40};
const Px kMask = {255, 128, 0, 64};
const Px kZero = {0, 0, 0, 0};
const Px kFull = {255, 255, 255, 255};

// Every mask kind over one source, destination and mask. The figures follow from the tables
// (operation 1 copies the source, 3 multiplies) and weights of 32897 per mask step.
TEST(QelZTccbAccessBlend, MaskKindsAndTheirRunForms) {
    struct Case {
        uint32_t mode;
        Px mask;
        Px expected;
    };
    const Case cases[] = {
        {0x1001, kMask, {200, 60, 30, 37}},
        {0x1003, kMask, {7, 13, 30, 30}},
        {0x1003, kFull, {7, 7, 5, 4}},    // a full weight gives exactly the table's value
        {0x1003, kZero, kDst},            // a zero weight gives exactly the destination
        {0x2001, kMask, {200, 50, 0, 7}},
        {0x2001, kZero, kZero},           // a source faded to 0 goes into the operation
        {0x2003, kMask, {7, 3, 0, 1}},
        {0x3001, kMask, {55, 77, 0, 56}},
        {0x4001, kMask, {200, 177, 255, 198}},
        {0x4003, kMask, {7, 13, 30, 31}},
        {0x1801, kMask, kDst},            // blending switched off
        {0x5001, kFull, kDst},            // a kind this class does not carry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode);
        QelZTccbAccess acc;
        ASSERT_TRUE(acc.Init(c.mode));
        EXPECT_EQ(A(acc.Blend(P(kSrc), P(kDst), P(c.mask))), c.expected);

        // Runs, a single source pixel over a run and a pattern all blend pixel by pixel alike.
        const std::vector<_QELZPIXEL32> src(5, P(kSrc)), mask(5, P(c.mask));
        std::vector<_QELZPIXEL32> run(5, P(kDst)), fill(5, P(kDst)), pattern(5, P(kDst));
        EXPECT_EQ(acc.Blend(src.data(), run.data(), mask.data(), 5), 0);
        EXPECT_EQ(acc.Blend(P(kSrc), fill.data(), mask.data(), 5), 1);
        EXPECT_EQ(acc.Blend(src.data(), QelZPoint(1, 2), pattern.data(), 5, mask.data()), 1);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(A(run[size_t(i)]), c.expected);
            EXPECT_EQ(A(fill[size_t(i)]), c.expected);
            EXPECT_EQ(A(pattern[size_t(i)]), c.expected);
        }
    }
}

// Compositing by the source's own alpha. The colours are divided by the fixed-point reciprocal of
// the composite's weight (one below the exact quotient at times); the alpha is the composite's.
TEST(QelZTccbAccessBlend, CompositingBySourceAlpha) {
    struct Case {
        const char* what;
        uint32_t mode;
        Px src, dst, mask, expected;
    };
    const Case cases[] = {
        {"opaque source, full mask", 0x1001, {255, 128, 1, 255}, {7, 200, 90, 33}, kFull, {254, 127, 0, 255}},
        // Exact over: 146.8, 93.4, 73.3 and alpha 191.7.
        {"alpha 128 over alpha 128", 0x1001, {200, 100, 50, 128}, {40, 80, 120, 128}, kFull, {146, 93, 73, 192}},
        {"alpha 128 over nothing", 0x1001, {200, 100, 50, 128}, kZero, kFull, {199, 99, 49, 128}},
        {"opaque through mask alpha 128", 0x1001, {200, 100, 50, 255}, {40, 80, 120, 100}, {255, 255, 255, 128},
         {155, 94, 69, 178}},
        {"operation not consulted", 0x1003, {200, 100, 50, 128}, {40, 80, 120, 128}, kFull, {146, 93, 73, 192}},
        {"source alpha 0", 0x1001, {200, 100, 50, 0}, {40, 80, 120, 77}, kFull, {40, 80, 120, 77}},
        {"mask alpha 0", 0x1001, {200, 100, 50, 255}, {40, 80, 120, 77}, {255, 255, 255, 0}, {40, 80, 120, 77}},
        {"blending off", 0x1801, {200, 100, 50, 255}, {40, 80, 120, 77}, kFull, {40, 80, 120, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZTccbAccess acc;
        ASSERT_TRUE(acc.Init(c.mode));
        EXPECT_EQ(A(acc.BlendWithAlpha(P(c.src), P(c.dst), P(c.mask))), c.expected);
        const std::vector<_QELZPIXEL32> src(3, P(c.src)), mask(3, P(c.mask));
        std::vector<_QELZPIXEL32> run(3, P(c.dst)), fill(3, P(c.dst)), pattern(3, P(c.dst));
        EXPECT_EQ(acc.BlendWithAlpha(src.data(), run.data(), mask.data(), 3), 1);
        EXPECT_EQ(acc.BlendWithAlpha(P(c.src), fill.data(), mask.data(), 3), 1);
        EXPECT_EQ(acc.BlendWithAlpha(src.data(), QelZPoint(-1, 3), pattern.data(), 3, mask.data()), 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(A(run[size_t(i)]), c.expected);
            EXPECT_EQ(A(fill[size_t(i)]), c.expected);
            EXPECT_EQ(A(pattern[size_t(i)]), c.expected);
        }
    }
}

// A byte 0 of the channel mask keeps its channel in every kind and every path, also where a zero
// mask byte alone would feed a zero source into the operation.
TEST(QelZTccbAccessBlend, ChannelMaskKeepsLockedBytes) {
    const uint32_t cm = 0xFF00FF00u;  // green and alpha may change; blue and red are locked
    const Px src = {200, 100, 50, 255}, dst = {10, 20, 30, 40};
    auto checkLocked = [&](const _QELZPIXEL32& out, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(out.b, dst[0]);
        EXPECT_EQ(out.r, dst[2]);
        EXPECT_NE(out.g, dst[1]);
    };
    for (uint32_t mode : {0x1001u, 0x2001u, 0x3001u, 0x4001u, 0x1003u}) {
        SCOPED_TRACE(testing::Message() << std::hex << mode);
        QelZTccbAccess acc;
        ASSERT_TRUE(acc.Init(mode));
        acc.SetChannelMask(cm);
        EXPECT_FALSE(acc.IsChannelMaskFull());
        EXPECT_FALSE(acc.IsChannelMaskZero());
        checkLocked(acc.Blend(P(src), P(dst), P(kFull)), "single");
        checkLocked(acc.BlendWithAlpha(P(src), P(dst), P({255, 255, 255, 128})), "with alpha");
        // Without a mask the run blends each pixel with a full mask when the channel mask is
        // not full.
        _QELZPIXEL32 s = P(src), d = P(dst);
        acc.Blend(&s, &d, nullptr, 1);
        checkLocked(d, "run without mask");
        d = P(dst);
        acc.BlendWithAlpha(&s, &d, nullptr, 1);
        checkLocked(d, "alpha run without mask");
        d = P(dst);
        EXPECT_EQ(acc.BlockBitBltWithMask(&s, QelZPoint(1, 1), QelZRect(0, 0, 1, 1), nullptr, QelZPoint(), QelZPoint(),
                                          &d, QelZPoint(1, 1), QelZPoint(0, 0)),
                  1);
        EXPECT_EQ(A(d), (Px{10, 100, 30, 255}));
    }
    QelZTccbAccess acc;
    acc.SetChannelMask(0);
    EXPECT_TRUE(acc.IsChannelMaskZero());
    EXPECT_EQ(A(acc.Blend(P(src), P(dst), P(kFull))), dst);
}

TEST(QelZTccbAccessBlend, WeightTables) {
    QelZTccbAccess acc;  // mode 0x1001: the weight alone mixes source and destination
    const Px src = {255, 255, 255, 255}, dst = kZero;
    ASSERT_TRUE(acc.InitAlphaLUT(uint8_t(128)));
    EXPECT_EQ(A(acc.Blend(P(src), P(dst), P(kFull))), (Px{128, 128, 128, 128}));
    EXPECT_EQ(A(acc.Blend(P(src), P(dst), P({2, 1, 255, 0}))), (Px{1, 0, 128, 0}));
    // A step: nothing up to the threshold, full weight above it.
    ASSERT_TRUE(acc.InitAlphaLUT(1u, uint8_t(100), uint8_t(255)));
    EXPECT_EQ(A(acc.Blend(P(src), P(dst), P({100, 101, 0, 255}))), (Px{0, 255, 0, 255}));

    // Weights above full count as full; in the fading kinds they would otherwise index past the
    // tables.
    QelZLookUpTable huge;
    ASSERT_TRUE(huge.Init(1024));
    std::memset(huge.GetData(), 0xFF, 1024);
    for (uint32_t mode : {0x2001u, 0x3001u, 0x4001u}) {
        QelZTccbAccess over, full;
        ASSERT_TRUE(over.Init(mode));
        ASSERT_TRUE(full.Init(mode));
        ASSERT_TRUE(over.InitAlphaLUT(&huge));
        for (const Px& s : {Px{0, 1, 254, 255}, Px{255, 128, 3, 9}})
            EXPECT_EQ(A(over.Blend(P(s), P({255, 255, 255, 255}), P(kMask))),
                      A(full.Blend(P(s), P({255, 255, 255, 255}), P(kFull))));
    }
}

TEST(QelZTccbAccessBlend, RunsWithoutMask) {
    QelZTccbAccess acc;
    ASSERT_TRUE(acc.Init(0x1003));
    const Px src = {200, 100, 50, 30};
    std::vector<_QELZPIXEL32> s(4, P(src)), d(4, P(kDst));
    // A full channel mask copies the run whatever the operation.
    EXPECT_EQ(acc.Blend(s.data(), d.data(), nullptr, 4), 0);
    for (const auto& p : d) EXPECT_EQ(A(p), src);
    d.assign(4, P(kDst));
    EXPECT_EQ(acc.BlendWithAlpha(s.data(), d.data(), nullptr, 4), 0);
    for (const auto& p : d) EXPECT_EQ(A(p), src);
    // One pixel over a run without a mask blends by the table (multiply) with full weight.
    d.assign(4, P(kDst));
    EXPECT_EQ(acc.Blend(P(src), d.data(), nullptr, 4), 1);
    for (const auto& p : d) EXPECT_EQ(A(p), (Px{7, 7, 5, 4}));
    d.assign(4, P(kDst));
    EXPECT_EQ(acc.BlendWithAlpha(P(src), d.data(), nullptr, 4), 1);
    for (const auto& p : d) EXPECT_EQ(A(p), (Px{7, 7, 5, 4}));
    // Refused runs change nothing.
    d.assign(4, P(kDst));
    EXPECT_EQ(acc.Blend(P(src), d.data(), nullptr, 0), 0);
    EXPECT_EQ(acc.Blend(P(src), nullptr, nullptr, 4), 0);
    EXPECT_EQ(acc.BlendWithAlpha(s.data(), nullptr, s.data(), 4), 0);
    EXPECT_EQ(acc.Blend(s.data(), QelZPoint(0, 0), d.data(), 4, nullptr), 0);
    for (const auto& p : d) EXPECT_EQ(A(p), kDst);
}

// The pattern's start: the offset modulo the period, so that dst[0] takes pattern[offset mod
// period] for any offset.
TEST(QelZTccbAccessBlend, PatternsStartAtTheOffsetModuloThePeriod) {
    struct Case {
        int32_t offset, period;
        std::vector<int> indices;  // pattern pixel of each destination pixel
    };
    const Case cases[] = {
        {-1, 4, {3, 0, 1, 2, 3, 0, 1}}, {0, 4, {0, 1, 2, 3, 0, 1, 2}}, {2, 3, {2, 0, 1, 2, 0, 1, 2}},
        {9, 4, {1, 2, 3, 0, 1, 2, 3}},  {-5, 4, {3, 0, 1, 2, 3, 0, 1}}, {5, 1, {0, 0, 0, 0, 0, 0, 0}},
    };
    const std::vector<_QELZPIXEL32> pattern = {P({1, 0, 0, 9}), P({2, 0, 0, 9}), P({3, 0, 0, 9}), P({4, 0, 0, 9})};
    QelZTccbAccess acc;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.period);
        std::vector<_QELZPIXEL32> d(7, P(kDst)), masked(7, P(kDst));
        // Pixels with a zero mask keep the destination.
        std::vector<_QELZPIXEL32> mask(7, P(kFull));
        mask[2] = P(kZero);
        ASSERT_EQ(acc.Blend(pattern.data(), QelZPoint(c.offset, c.period), d.data(), 7, nullptr), 1);
        ASSERT_EQ(acc.Blend(pattern.data(), QelZPoint(c.offset, c.period), masked.data(), 7, mask.data()), 1);
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(A(d[i]), A(pattern[size_t(c.indices[i])]));
            EXPECT_EQ(A(masked[i]), i == 2 ? kDst : A(pattern[size_t(c.indices[i])]));
        }
    }
}

// A derived class that changes the single-pixel blend: runs, patterns and the masked rectangle
// copy follow it.
class Inverting : public QelZTccbAccess {
public:
    _QELZPIXEL32 Blend(const _QELZPIXEL32& src, const _QELZPIXEL32& dst, const _QELZPIXEL32& mask) const override {
        if (mask.a == 0) return dst;
        return {uint8_t(255 - src.b), uint8_t(255 - src.g), uint8_t(255 - src.r), src.a};
    }
    using QelZTccbAccess::Blend;
};

TEST(QelZTccbAccessBlend, RunsFollowADerivedPixelBlend) {
    Inverting inv;
    const Px src = {200, 100, 50, 30}, inverted = {55, 155, 205, 30};
    std::vector<_QELZPIXEL32> s(3, P(src)), d(3, P(kDst)), mask(3, P(kFull));
    mask[1] = P(kZero);
    inv.Blend(s.data(), d.data(), mask.data(), 3);
    EXPECT_EQ(A(d[0]), inverted);
    EXPECT_EQ(A(d[1]), kDst);
    d.assign(3, P(kDst));
    inv.Blend(s.data(), QelZPoint(0, 1), d.data(), 3, mask.data());
    EXPECT_EQ(A(d[2]), inverted);
    d.assign(3, P(kDst));
    EXPECT_EQ(inv.BlockBitBltWithMask(s.data(), QelZPoint(3, 1), QelZRect(0, 0, 3, 1), mask.data(), QelZPoint(3, 1),
                                      QelZPoint(0, 0), d.data(), QelZPoint(3, 1), QelZPoint(0, 0)),
              1);
    EXPECT_EQ(A(d[0]), inverted);
    EXPECT_EQ(A(d[1]), kDst);
    std::unique_ptr<QelZTccbAccess> dup(inv.Dup());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(A(dup->Blend(P(src), P(kDst), P(kFull))), src);  // a plain copy of the parameters
}

TEST(QelZTccbAccessBlend, EndedTablesKeepTheDestination) {
    QelZTccbAccess acc;
    ASSERT_TRUE(acc.Init(0x2003));
    ASSERT_TRUE(acc.End());
    EXPECT_TRUE(acc.GetAlphaChannelLUT().IsEmpty());
    EXPECT_EQ(A(acc.Blend(P(kSrc), P(kDst), P(kMask))), kDst);
    std::vector<_QELZPIXEL32> d(2, P(kDst)), m(2, P(kMask));
    acc.Blend(P(kSrc), d.data(), m.data(), 2);
    EXPECT_EQ(A(d[1]), kDst);
    // Init builds them again.
    ASSERT_TRUE(acc.Init(0x1003));
    EXPECT_EQ(A(acc.Blend(P(kSrc), P(kDst), P(kFull))), (Px{7, 7, 5, 4}));
}

// ---------------------------------------------------------------------------------------------
// Filter-layer mask blends

TEST(QelZTccbAccessFilterMask, BlendAndEffectiveness) {
    struct Case {
        Px filtered, base, mask;
        uint32_t channels;
        Px expected;
        bool effective;
    };
    const Case cases[] = {
        // t = K_c x K_3 / 255 per colour; alpha by K_3.
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {255, 128, 51, 255}, 0xFFFFFFFF, {255, 127, 60, 200}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {255, 255, 255, 128}, 0xFFFFFFFF, {128, 127, 75, 150}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {255, 255, 255, 128}, 0x00FFFFFF, {128, 127, 75, 100}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {255, 255, 255, 128}, 0x000000FF, {128, 255, 50, 100}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {255, 255, 255, 0}, 0xFFFFFFFF, {0, 255, 50, 100}, false},
        // Colour bytes 1 with alpha 254: t = 0 for the colours, alpha still mixes.
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {1, 1, 1, 254}, 0x00FFFFFF, {0, 255, 50, 100}, false},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {1, 1, 1, 254}, 0xFFFFFFFF, {0, 255, 50, 199}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, {1, 1, 1, 255}, 0x00FFFFFF, {1, 254, 50, 100}, true},
        {{255, 0, 100, 200}, {0, 255, 50, 100}, kFull, 0, {0, 255, 50, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.channels << " mask " << c.mask[3]);
        EXPECT_EQ(A(QelZTccbAccess::FilterMaskBlend(P(c.filtered), P(c.base), P(c.mask), c.channels)), c.expected);
        EXPECT_EQ(QelZTccbAccess::IsEffectiveMaskBlend(P(c.mask), c.channels), c.effective);
    }
    // Runs.
    const std::vector<_QELZPIXEL32> f(3, P({255, 0, 100, 200})), effective(3, P(kFull));
    std::vector<_QELZPIXEL32> base(3, P({0, 255, 50, 100})), mixed = effective;
    mixed[1] = P({1, 1, 1, 254});
    EXPECT_EQ(QelZTccbAccess::FilterMaskBlend(f.data(), base.data(), effective.data(), 3, 0xFFFFFFFF), 1);
    EXPECT_EQ(A(base[2]), (Px{255, 0, 100, 200}));
    EXPECT_EQ(QelZTccbAccess::FilterMaskBlend(f.data(), base.data(), effective.data(), 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(QelZTccbAccess::FilterMaskBlend(f.data(), nullptr, effective.data(), 3, 0xFFFFFFFF), 0);
    EXPECT_EQ(QelZTccbAccess::FilterMaskBlend(f.data(), base.data(), nullptr, 3, 0xFFFFFFFF), 0);
    EXPECT_TRUE(QelZTccbAccess::IsEffectiveMaskBlend(effective.data(), 3, 0x00FFFFFF));
    EXPECT_FALSE(QelZTccbAccess::IsEffectiveMaskBlend(mixed.data(), 3, 0x00FFFFFF));
    EXPECT_TRUE(QelZTccbAccess::IsEffectiveMaskBlend(mixed.data(), 3, 0xFF000000));
    EXPECT_FALSE(QelZTccbAccess::IsEffectiveMaskBlend(effective.data(), 3, 0));
    EXPECT_TRUE(QelZTccbAccess::IsEffectiveMaskBlend(nullptr, 0, 0));
    EXPECT_FALSE(QelZTccbAccess::IsEffectiveMaskBlend(nullptr, 2, 0xFFFFFFFF));
}

// ---------------------------------------------------------------------------------------------
// Rectangle writes into a tiled image

class QelZTccbAccessWrite : public tccbtest::StoreFixture {
protected:
    // Random pixels; masks with many zero and full bytes so that every path is taken.
    static std::vector<_QELZPIXEL32> Random(size_t n, uint32_t seed, bool maskLike) {
        std::mt19937 rng(seed);
        std::vector<_QELZPIXEL32> v(n);
        for (auto& p : v) {
            uint8_t* b = &p.b;
            for (int k = 0; k < 4; ++k) {
                const uint32_t r = rng();
                b[k] = maskLike && (r & 3) == 0 ? 0 : maskLike && (r & 3) == 1 ? 255 : uint8_t(r >> 8);
            }
        }
        return v;
    }
    // The image's pixels of rect, row by row.
    std::vector<_QELZPIXEL32> Read(QelZTccb* image, const QelZRect& rect) {
        std::vector<_QELZPIXEL32> out(size_t(rect.Area()));
        EXPECT_EQ(image->GetPixel(rect, QelZRect(0, 0, int32_t(rect.Width()), int32_t(rect.Height())), out.data(),
                                  QelZPoint(int32_t(rect.Width()), int32_t(rect.Height()))),
                  0);
        return out;
    }
};

// A masked write across four blocks (and around the origin) equals blending pixel by pixel;
// pixels around the rectangle stay, and the valid rectangle grows by the rectangle.
TEST_F(QelZTccbAccessWrite, MaskedRectangleEqualsPerPixelBlend) {
    struct Case {
        QelZRect dst;
        uint32_t mode, channelMask;
        bool withMask;
    };
    // Blocks of 4-byte pixels are 128 x 128.
    const Case cases[] = {
        {QelZRect(100, 90, 160, 170), 0x1003, 0xFFFFFFFF, true},
        {QelZRect(-20, -10, 30, 40), 0x2001, 0xFFFFFFFF, true},
        {QelZRect(-140, 120, -100, 140), 0x4004, 0x00FFFFFF, true},
        {QelZRect(120, 100, 300, 260), 0x1001, 0xFF00FF00, true},
        {QelZRect(100, 90, 160, 170), 0x1001, 0x00FF00FF, false},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dst.left << "," << c.dst.top << " mode " << std::hex << c.mode);
        QelZTccb* image = NewImage();
        ASSERT_NE(image, nullptr);
        const QelZRect around(c.dst.left - 5, c.dst.top - 5, c.dst.right + 5, c.dst.bottom + 5);
        const int32_t aw = int32_t(around.Width()), ah = int32_t(around.Height());
        const std::vector<_QELZPIXEL32> before = Random(size_t(aw) * size_t(ah), seed++, false);
        ASSERT_EQ(image->SetPixel(around, QelZRect(0, 0, aw, ah), before.data(), QelZPoint(aw, ah)), 0);

        // Source and mask buffers larger than the rectangle, read at offsets of their own.
        const int32_t w = int32_t(c.dst.Width()), h = int32_t(c.dst.Height());
        const QelZPoint srcSize(w + 7, h + 3), maskSize(w + 2, h + 9);
        const QelZRect srcRect(5, 2, 5 + w, 2 + h), maskRect(1, 6, 1 + w, 6 + h);
        const auto src = Random(size_t(srcSize.x) * size_t(srcSize.y), seed++, false);
        const auto mask = Random(size_t(maskSize.x) * size_t(maskSize.y), seed++, true);

        QelZTccbAccess acc;
        ASSERT_TRUE(acc.Init(c.mode));
        acc.SetChannelMask(c.channelMask);
        ASSERT_EQ(acc.SetPixel(image, c.dst, srcRect, src.data(), srcSize, maskRect, c.withMask ? mask.data() : nullptr,
                               maskSize),
                  0);

        const std::vector<_QELZPIXEL32> after = Read(image, around);
        int wrong = 0;
        for (int32_t y = 0; y < ah; ++y) {
            for (int32_t x = 0; x < aw; ++x) {
                const size_t i = size_t(y) * size_t(aw) + size_t(x);
                const int32_t u = x - 5, v = y - 5;
                _QELZPIXEL32 expected = before[i];
                if (u >= 0 && v >= 0 && u < w && v < h) {
                    const _QELZPIXEL32& s = src[size_t(srcRect.top + v) * size_t(srcSize.x) + size_t(srcRect.left + u)];
                    if (c.withMask) {
                        const _QELZPIXEL32& m =
                            mask[size_t(maskRect.top + v) * size_t(maskSize.x) + size_t(maskRect.left + u)];
                        expected = acc.Blend(s, before[i], m);
                    } else {
                        uint8_t* e = &expected.b;
                        for (int k = 0; k < 4; ++k) {
                            const uint8_t cm = uint8_t(c.channelMask >> (8 * k));
                            e[k] = uint8_t(((&s.b)[k] & cm) | (e[k] & ~cm));
                        }
                    }
                }
                if (!Same(after[i], expected) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x + around.left << ", " << y + around.top << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(image->GetValidRect(), around);
        section->DisposeTccb(image);
    }
}

TEST_F(QelZTccbAccessWrite, ValidRectangleGrowsByTheWrittenRectangleOnly) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    QelZTccbAccess acc;
    const QelZRect dst(100, 90, 160, 170);
    const std::vector<_QELZPIXEL32> src(60 * 80, P(kSrc)), mask(60 * 80, P(kFull));
    ASSERT_EQ(acc.SetPixel(image, dst, QelZRect(0, 0, 60, 80), src.data(), QelZPoint(60, 80), QelZRect(0, 0, 60, 80),
                           mask.data(), QelZPoint(60, 80)),
              0);
    EXPECT_EQ(image->GetValidRect(), dst);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t r = 0; r < 2; ++r) EXPECT_GE(image->GetBlock(c, r), 0);
    EXPECT_LT(image->GetBlock(2, 1), 0);
    _QELZPIXEL32 p;
    ASSERT_EQ(image->GetPixel(159, 169, &p), 0);
    EXPECT_EQ(A(p), kSrc);
    ASSERT_EQ(image->GetPixel(160, 169, &p), 0);
    EXPECT_EQ(A(p), kZero);
}

TEST_F(QelZTccbAccessWrite, RefusedWritesChangeNothing) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    QelZTccbAccess acc;
    const std::vector<_QELZPIXEL32> buf(100, P(kSrc));
    const QelZPoint size(10, 10);
    const QelZRect r(0, 0, 10, 10), smaller(0, 0, 9, 10);
    EXPECT_EQ(acc.SetPixel(image, r, smaller, buf.data(), size, r, buf.data(), size), kQelZTccbErrRectSize);
    // The mask rectangle counts even without a mask once the channel mask is not full.
    acc.SetChannelMask(0x00FFFFFF);
    EXPECT_EQ(acc.SetPixel(image, r, r, buf.data(), size, smaller, nullptr, size), kQelZTccbErrRectSize);
    EXPECT_EQ(acc.SetPixel(nullptr, r, r, buf.data(), size, r, buf.data(), size), kQelZTccbErrRefused);
    EXPECT_EQ(image->GetBlock(0, 0), -1);
    EXPECT_EQ(image->GetValidRect(), QelZTccb::kEmptyValidRect);
    QelZTccb* wide = NewImage(8);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(acc.SetPixel(wide, r, r, buf.data(), size, r, buf.data(), size), kQelZTccbErrPixelSize);
}

// Source or mask rectangles reaching past their buffers write only the part inside both.
TEST_F(QelZTccbAccessWrite, PartsOutsideTheBuffersAreLeftOut) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    QelZTccbAccess acc;
    const std::vector<_QELZPIXEL32> src(8 * 8, P(kSrc)), mask(8 * 8, P(kFull));
    // Source from (-2, 0): columns 0-1 of the rectangle have no source; mask from (0, 4): rows
    // 4-7 have no mask.
    ASSERT_EQ(acc.SetPixel(image, QelZRect(0, 0, 8, 8), QelZRect(-2, 0, 6, 8), src.data(), QelZPoint(8, 8),
                           QelZRect(0, 4, 8, 12), mask.data(), QelZPoint(8, 8)),
              0);
    const auto px = Read(image, QelZRect(0, 0, 8, 8));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(A(px[size_t(y * 8 + x)]), x >= 2 && y < 4 ? kSrc : kZero) << x << "," << y;
}

// A write that changes no pixel leaves blocks shared with a duplicate unsplit; one that changes
// pixels gives the image blocks of its own.
TEST_F(QelZTccbAccessWrite, UnchangedBlocksStayShared) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    const std::vector<_QELZPIXEL32> fill(256 * 256, P(kDst));
    ASSERT_EQ(image->SetPixel(QelZRect(0, 0, 256, 256), QelZRect(0, 0, 256, 256), fill.data(), QelZPoint(256, 256)), 0);
    QelZTccb* dup = section->DupTccb(image, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    const int32_t shared = image->GetBlock(1, 1);
    ASSERT_EQ(dup->GetBlock(1, 1), shared);

    QelZTccbAccess acc;
    const std::vector<_QELZPIXEL32> src(100 * 100, P(kSrc)), none(100 * 100, P(kZero)), full(100 * 100, P(kFull));
    const QelZRect dst(100, 100, 200, 200), buf(0, 0, 100, 100);
    ASSERT_EQ(acc.SetPixel(dup, dst, buf, src.data(), QelZPoint(100, 100), buf, none.data(), QelZPoint(100, 100)), 0);
    EXPECT_EQ(dup->GetBlock(1, 1), shared);
    EXPECT_EQ(Ref(shared), 2);
    ASSERT_EQ(acc.SetPixel(dup, dst, buf, src.data(), QelZPoint(100, 100), buf, full.data(), QelZPoint(100, 100)), 0);
    EXPECT_NE(dup->GetBlock(1, 1), shared);
    EXPECT_EQ(Ref(shared), 1);
    _QELZPIXEL32 p;
    ASSERT_EQ(image->GetPixel(150, 150, &p), 0);
    EXPECT_EQ(A(p), kDst);
    ASSERT_EQ(dup->GetPixel(150, 150, &p), 0);
    EXPECT_EQ(A(p), kSrc);
}

// ---------------------------------------------------------------------------------------------
// Container record and copies

// 256 bytes of a range: a ramp that does not reach 255 from start on.
std::vector<uint8_t> Range(int start) {
    std::vector<uint8_t> r(256, 255);
    for (int i = start; i < 256; ++i) r[size_t(i)] = uint8_t((i * 7) % 200);
    return r;
}

class QelZTccbAccessRecord : public ::testing::Test {
protected:
    void SetUp() override { fileSpec = QelZFileSpecify(dir.file("access.qel").c_str()); }
    // Writes one session holding what write puts there.
    void WriteSession(const std::function<void(QelZFileFormat&)>& write) {
        std::remove(dir.file("access.qel").c_str());
        QelZFileFormat out;
        ASSERT_EQ(out.Create(&fileSpec), 0);
        ASSERT_EQ(out.BeginSession(7, 0), 0);
        write(out);
        ASSERT_EQ(out.EndSession(), 0);
        ASSERT_EQ(out.Close(), 0);
    }
    // Reads the first session's payload into acc.
    int16_t ReadSession(QelZTccbAccess& acc) {
        QelZFileFormat in;
        EXPECT_EQ(in.OpenForRead(&fileSpec), 0);
        uint32_t payload = 0;
        EXPECT_EQ(in.ReadSessionHeader(nullptr, nullptr, &payload), 0);
        return acc.ReadFrom(&in);
    }
    std::string Payload() const { return morvelin_test::ReadWholeFile(dir.file("access.qel")).substr(96); }
    std::string Record(const QelZTccbAccess& acc) {
        WriteSession([&](QelZFileFormat& f) { ASSERT_EQ(acc.WriteTo(&f), 0); });
        return Payload();
    }
    // Both blend every pixel of a sample alike and hold equal tables.
    static void ExpectSameBlends(const QelZTccbAccess& a, const QelZTccbAccess& b) {
        EXPECT_EQ(a.GetLastMode(), b.GetLastMode());
        EXPECT_EQ(a.GetChannelMask(), b.GetChannelMask());
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(a.GetLUT(k)->Equal(*b.GetLUT(k))) << k;
        EXPECT_TRUE(a.GetAlphaChannelLUT().Equal(b.GetAlphaChannelLUT()));
        std::mt19937 rng(5);
        for (int i = 0; i < 2000; ++i) {
            _QELZPIXEL32 p[3];
            for (auto& q : p) {
                const uint32_t r = rng();
                std::memcpy(&q, &r, 4);
            }
            ASSERT_TRUE(Same(a.Blend(p[0], p[1], p[2]), b.Blend(p[0], p[1], p[2])));
        }
    }

    morvelin_test::TempDir dir;
    QelZFileSpecify fileSpec;
    const std::vector<uint8_t> src0 = Range(10), src3 = Range(30), dst1 = Range(100), dst3 = Range(200);
};

TEST_F(QelZTccbAccessRecord, RoundTripAndLayout) {
    QelZTccbAccess acc;
    ASSERT_TRUE(acc.InitIndividualRange(0x1003, src0.data(), nullptr, nullptr, src3.data(), nullptr, dst1.data(),
                                        nullptr, dst3.data()));
    acc.SetChannelMask(0x00FF00FF);
    // The green table is limited by its destination range; blue and red share one table.
    EXPECT_FALSE(acc.GetLUT(1)->Equal(*acc.GetLUT(0)));
    EXPECT_EQ(acc.GetLUT(2)->GetData(), acc.GetLUT(0)->GetData());

    const std::string rec = Record(acc);
    ASSERT_EQ(rec.size(), QelZTccbAccess::kRecordBytes);
    uint32_t head[2];
    std::memcpy(head, rec.data(), 8);
    EXPECT_EQ(head[0], 0x1003u);
    EXPECT_EQ(head[1], 0x00FF00FFu);
    const std::string none(256, '\xFF');
    auto table = [&](int i) { return rec.substr(8 + size_t(i) * 256, 256); };
    EXPECT_EQ(table(0), std::string(src0.begin(), src0.end()));
    EXPECT_EQ(table(1), none);
    EXPECT_EQ(table(2), none);
    EXPECT_EQ(table(3), std::string(dst1.begin(), dst1.end()));
    EXPECT_EQ(table(4), none);
    EXPECT_EQ(table(5), none);
    EXPECT_EQ(table(6), std::string(src3.begin(), src3.end()));
    EXPECT_EQ(table(7), std::string(dst3.begin(), dst3.end()));

    QelZTccbAccess back;
    ASSERT_EQ(ReadSession(back), 0);
    ExpectSameBlends(acc, back);
    EXPECT_EQ(Record(back), rec);

    // A fresh object stores no ranges at all.
    const std::string fresh = Record(QelZTccbAccess());
    EXPECT_EQ(fresh.substr(8), std::string(8 * 256, '\xFF'));
}

// A record from a machine of the other byte order: mode and channel mask are swapped on reading.
TEST_F(QelZTccbAccessRecord, OtherByteOrder) {
    std::string file(76, '\0');
    std::memcpy(&file[0], "QEL Multi purpose file format.\x1A", 31);
    auto be = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    file.replace(64, 12, be(1) + be(1) + be(76));
    file += be(20 + QelZTccbAccess::kRecordBytes) + be(1) + be(7) + be(0) + be(20);
    file += be(0x1003) + be(0xFFFF0000u);
    for (int i = 0; i < 8; ++i) file += i == 3 ? std::string(dst1.begin(), dst1.end()) : std::string(256, '\xFF');
    std::ofstream(dir.file("access.qel"), std::ios::binary) << file;

    QelZTccbAccess back, expected;
    ASSERT_TRUE(expected.InitIndividualRange(0x1003, nullptr, nullptr, nullptr, nullptr, nullptr, dst1.data(), nullptr,
                                             nullptr));
    expected.SetChannelMask(0xFFFF0000u);
    ASSERT_EQ(ReadSession(back), 0);
    ExpectSameBlends(expected, back);
}

// Records that are short or whose mode switches blending off are refused and change nothing.
TEST_F(QelZTccbAccessRecord, MalformedRecordsAreRefused) {
    QelZTccbAccess good;
    ASSERT_TRUE(good.InitIndividualRange(0x2003, src0.data(), nullptr, nullptr, nullptr, nullptr, dst1.data(), nullptr,
                                         nullptr));
    good.SetChannelMask(0x0000FFFF);
    const std::string full = Record(good);

    struct Case {
        const char* what;
        std::string payload;
        bool fileStatus;  // a read status of the file rather than -1
    };
    std::string off = full;
    const uint32_t skin = 0x1801;
    std::memcpy(&off[0], &skin, 4);
    const Case cases[] = {
        {"empty", "", true},
        {"header only", full.substr(0, 8), true},
        {"one table short", full.substr(0, full.size() - 256), true},
        {"one byte short", full.substr(0, full.size() - 1), true},
        {"blending off", off, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSession([&](QelZFileFormat& f) {
            if (!c.payload.empty()) {
                ASSERT_EQ(f.Write(c.payload.data(), uint32_t(c.payload.size())), 0);
            }
        });
        QelZTccbAccess acc;
        ASSERT_TRUE(acc.InitIndividualRange(0x1004, nullptr, src0.data(), nullptr, nullptr, dst3.data(), nullptr,
                                            nullptr, nullptr));
        acc.SetChannelMask(0x12345678);
        QelZTccbAccess before(acc);
        const int16_t st = ReadSession(acc);
        if (c.fileStatus)
            EXPECT_LT(st, -1);
        else
            EXPECT_EQ(st, -1);
        ExpectSameBlends(before, acc);
        EXPECT_EQ(Record(acc), Record(before));
    }
    EXPECT_NE(good.ReadFrom(nullptr), 0);
    EXPECT_NE(good.WriteTo(nullptr), 0);
}

// Copies carry mode, tables, weights, channel mask and ranges; tables shared between channels
// stay shared in the copy.
TEST_F(QelZTccbAccessRecord, CopiesStoreWhatTheOriginalStores) {
    QelZTccbAccess acc;
    ASSERT_TRUE(acc.InitIndividualRange(0x1005, src0.data(), nullptr, nullptr, src3.data(), dst1.data(), nullptr,
                                        dst1.data(), dst3.data()));
    ASSERT_TRUE(acc.InitAlphaLUT(uint8_t(100)));
    acc.SetChannelMask(0xFF00FFFF);
    std::unique_ptr<QelZTccbAccess> dup(acc.Dup());
    ASSERT_NE(dup, nullptr);
    ExpectSameBlends(acc, *dup);
    EXPECT_EQ(dup->GetLUT(2)->GetData(), dup->GetLUT(0)->GetData());
    EXPECT_NE(dup->GetLUT(1)->GetData(), dup->GetLUT(0)->GetData());
    EXPECT_TRUE(dup->GetLUT(3)->Equal(*acc.GetLUT(3)));
    EXPECT_EQ(Record(*dup), Record(acc));

    // A copy of a freshly made object shares its alpha table with channel 0, as the original.
    QelZTccbAccess fresh;
    QelZTccbAccess copy(fresh);
    EXPECT_EQ(copy.GetAlphaChannelLUT().GetData(), copy.GetLUT(0)->GetData());
    ExpectSameBlends(fresh, copy);
}

// Init builds tables without ranges, so the record stores none, and reading it back gives the
// same blends.
TEST_F(QelZTccbAccessRecord, InitAfterRangesStoresNoStaleRange) {
    QelZTccbAccess acc;
    ASSERT_TRUE(acc.InitIndividualRange(0x1003, src0.data(), src0.data(), src0.data(), nullptr, dst1.data(),
                                        dst1.data(), dst1.data(), nullptr));
    ASSERT_TRUE(acc.Init(0x1004));
    EXPECT_EQ(acc.GetAlphaChannelLUT().GetData(), acc.GetLUT(0)->GetData());
    const std::string rec = Record(acc);
    EXPECT_EQ(rec.substr(8), std::string(8 * 256, '\xFF'));
    QelZTccbAccess back;
    ASSERT_EQ(ReadSession(back), 0);
    ExpectSameBlends(acc, back);
}

TEST(QelZTccbAccessSetUp, DefaultsAndRangeSetUp) {
    QelZTccbAccess acc;
    EXPECT_EQ(acc.GetLastMode(), 0x1001u);
    EXPECT_TRUE(acc.IsChannelMaskFull());
    EXPECT_EQ(acc.GetAlphaChannelLUT().GetData(), acc.GetLUT(0)->GetData());
    EXPECT_EQ(acc.GetAlphaSrcRange().GetData(), acc.GetSrcRange(0)->GetData());
    EXPECT_EQ(acc.GetAlphaDstRange().GetData(), acc.GetSrcRange(0)->GetData());
    // Bit 0x800 refuses the ranges: only the mode changes.
    const uint8_t* lut0 = acc.GetLUT(0)->GetData();
    EXPECT_FALSE(acc.InitIndividualRange(0x1803, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(acc.GetLastMode(), 0x1803u);
    EXPECT_EQ(acc.GetLUT(0)->GetData(), lut0);
    // Otherwise the alpha table and ranges become the object's own.
    ASSERT_TRUE(acc.InitIndividualRange(0x1003, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(acc.GetAlphaChannelLUT().IsBorrowing());
    EXPECT_FALSE(acc.GetAlphaSrcRange().IsBorrowing());
    EXPECT_EQ(acc.GetAlphaChannelLUT().GetLength(), 65536u);
    EXPECT_TRUE(acc.GetAlphaChannelLUT().Equal(*acc.GetLUT(0)));
    // All three colour channels share one table.
    EXPECT_EQ(acc.GetLUT(1)->GetData(), acc.GetLUT(0)->GetData());
    EXPECT_EQ(acc.GetLUT(2)->GetData(), acc.GetLUT(0)->GetData());
}

}  // namespace
