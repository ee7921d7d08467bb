// Blending pixels through the colour blender: every application kind against hand-worked
// figures, the display kinds with trimming and zoomed sampling, the skin adjustment, blends
// through tables never built, the dissolve on one and on eight threads, and two blenders sharing
// tables on two threads.
#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorBlend.h"

namespace {

using Px = std::array<int, 4>;  // blue, green, red, alpha

_QELZPIXEL32 P(const Px& v) { return {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}; }
Px A(const _QELZPIXEL32& p) { return {p.b, p.g, p.r, p.a}; }

// The run form over one pixel.
Px RunOne(const QelZColorBlend& b, const Px& s, const Px& d, int32_t x = 0, int32_t y = 0) {
    const _QELZPIXEL32 src = P(s);
    _QELZPIXEL32 dst = P(d);
    EXPECT_TRUE(b.Blend(&src, &dst, 1, x, y));
    return A(dst);
}

QelZColorBlend Made(uint32_t mode) {
    QelZColorBlend b;
    EXPECT_TRUE(b.Init(mode));
    return b;
}

}  // namespace

// The table kinds against the formulas, each through the run and the single-pixel form.
TEST(QelZColorBlendPixelsTest, TableKinds) {
    struct Case {
        const char* what;
        uint32_t mode;
        uint8_t opacity;  // alpha table InitAlphaLUT(opacity)
        Px s, d, want;
    };
    const Case cases[] = {
        {"mix, full weight: the table", 0x1003, 255, {128, 200, 10, 255}, {128, 100, 20, 7}, {64, 78, 0, 7}},
        {"mix, zero weight: the destination", 0x1003, 255, {128, 200, 10, 0}, {128, 100, 20, 7}, {128, 100, 20, 7}},
        // (255 x W + 0 x (F - W)) >> 23 with W = 128 x 32897: 128.
        {"mix, half weight", 0x1002, 128, {255, 255, 255, 255}, {0, 0, 0, 0}, {128, 128, 128, 0}},
        {"mix, half weight over white", 0x1002, 128, {0, 0, 0, 255}, {255, 255, 255, 0}, {127, 127, 127, 0}},
        {"fade to black, zero weight: column 0", 0x2002, 255, {200, 100, 50, 0}, {9, 9, 9, 9}, {0, 0, 0, 9}},
        {"fade to black, full weight", 0x2002, 255, {200, 100, 50, 255}, {9, 9, 9, 9}, {200, 100, 50, 9}},
        {"fade inverted to black", 0x3002, 255, {200, 100, 50, 255}, {9, 9, 9, 9}, {55, 155, 205, 9}},
        {"fade to white, zero weight: column 255", 0x4002, 255, {200, 100, 50, 0}, {9, 9, 9, 9}, {255, 255, 255, 9}},
        {"fade to white, full weight", 0x4003, 255, {200, 100, 50, 255}, {255, 128, 0, 9}, {200, 50, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZColorBlend b = Made(c.mode);
        ASSERT_TRUE(b.InitAlphaLUT(c.opacity));
        EXPECT_EQ(RunOne(b, c.s, c.d), c.want);
        EXPECT_EQ(A(b.Blend(P(c.s), P(c.d))), c.want);
    }
}

TEST(QelZColorBlendPixelsTest, ThresholdInversionAndKeyColours) {
    QelZColorBlend t = Made(0x6002);
    // Default under threshold 0: no whole pixel inverted; over thresholds 255: nothing inverted.
    EXPECT_EQ(RunOne(t, {0, 0, 0, 255}, {5, 5, 5, 5}), (Px{0, 0, 0, 5}));
    t.m_OverThreshold[0] = 128;
    t.m_OverThreshold[1] = 128;
    EXPECT_EQ(RunOne(t, {200, 128, 50, 255}, {5, 5, 5, 5}), (Px{55, 128, 50, 5}));  // 200 looked up as 55
    t.m_UnderThreshold = 60;
    EXPECT_EQ(RunOne(t, {10, 20, 59, 0}, {5, 5, 5, 5}), (Px{245, 235, 196, 5}));  // whole pixel inverted
    EXPECT_EQ(RunOne(t, {10, 20, 60, 255}, {5, 5, 5, 5}), (Px{10, 20, 60, 5}));   // one channel not below

    QelZColorBlend k = Made(0x7003);
    // All defaults: every pixel takes the mix.
    EXPECT_EQ(RunOne(k, {255, 0, 128, 255}, {128, 77, 128, 1}), (Px{128, 0, 64, 1}));
    k.m_OverColor = {1, 1, 1, 1};
    k.m_UnderColor = {2, 2, 2, 2};
    k.m_BandColor = {3, 3, 3, 3};
    for (uint8_t& o : k.m_OverThreshold) o = 200;
    k.m_UnderThreshold = 20;
    struct Case {
        const char* what;
        bool overAny, underAny, band;
        Px s, want;
    };
    const Px mixed = {64, 64, 64, 9};  // multiply of 128 over 128
    const Case cases[] = {
        {"any channel over", true, true, false, {201, 0, 128, 255}, {1, 1, 1, 1}},
        {"any channel at the limit is not over; any under", true, true, false, {200, 19, 128, 255}, {2, 2, 2, 2}},
        {"all over", false, true, false, {200, 200, 200, 255}, {1, 1, 1, 1}},
        {"not all over, no band: mix", false, false, false, {210, 120, 128, 255}, {105, 60, 64, 9}},
        {"band", false, false, true, {100, 10, 10, 255}, {3, 3, 3, 3}},
        {"all below the band: all under", false, false, true, {10, 10, 10, 255}, {2, 2, 2, 2}},
        {"all at or above the band's top", false, false, true, {160, 160, 160, 255}, {80, 80, 80, 9}},
        {"all at the under threshold", false, false, false, {20, 20, 20, 255}, {2, 2, 2, 2}},
        {"neither", false, false, false, {128, 128, 128, 255}, mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k.m_OverTestAnyChannel = c.overAny;
        k.m_UnderTestAnyChannel = c.underAny;
        k.m_BandTest = c.band;
        for (int i = 0; i < 3; ++i) k.m_BandLower[i] = 50, k.m_BandUpper[i] = 150;
        EXPECT_EQ(RunOne(k, c.s, {128, 128, 128, 9}), c.want);
    }
}

TEST(QelZColorBlendPixelsTest, ClipWarningAndDisplayCopy) {
    QelZColorBlend w = Made(0x8000);
    // Nothing on: (s2, s2, s1, s0) whatever the flags and the destination.
    EXPECT_EQ(RunOne(w, {10, 20, 30, 0xFF}, {1, 2, 3, 4}), (Px{30, 30, 20, 10}));
    EXPECT_EQ(A(w.Blend(P({10, 20, 30, 0xFF}), P({1, 2, 3, 4}))), (Px{30, 30, 20, 10}));
    w.m_UnderThreshold = 1;
    w.m_OverThreshold[2] = 250;
    struct Case {
        uint8_t flags;
        bool secondary;
        Px want;
    };
    const Case cases[] = {
        {0x90, false, {225, 225, 235, 245}},  // 0x80 inverts all three
        {0x20, false, {30, 30, 235, 10}},     // over flag of channel 1
        {0x50, false, {225, 225, 20, 245}},   // channels 0 and 2
        {0x08, false, {30, 30, 20, 10}},      // secondary flags off
        {0x08, true, {30, 30, 20, 245}},
        {0x06, true, {225, 225, 235, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flags));
        w.m_SecondaryWarning = c.secondary;
        EXPECT_EQ(RunOne(w, {10, 20, 30, c.flags}, {1, 2, 3, 4}), c.want);
    }

    QelZColorBlend copy = Made(0x9000);
    EXPECT_EQ(A(copy.Blend(P({10, 20, 30, 0}), P({1, 2, 3, 4}))), (Px{1, 2, 3, 4}));
    EXPECT_EQ(A(copy.Blend(P({10, 20, 30, 1}), P({1, 2, 3, 4}))), (Px{10, 20, 30, 4}));
    EXPECT_EQ(RunOne(copy, {10, 20, 30, 0}, {1, 2, 3, 4}), (Px{10, 20, 30, 4}));  // runs copy whatever the alpha
}

// Trimming: outside the rectangle's rows every pixel takes the trimming table; inside, the
// columns left and right of it do.
TEST(QelZColorBlendPixelsTest, Trimming) {
    QelZLookUpTable trim;
    ASSERT_TRUE(trim.Init(256));
    for (int i = 0; i < 256; ++i) trim.GetData()[i] = uint8_t(i / 2);
    std::vector<_QELZPIXEL32> src(40), dst(40);
    for (int i = 0; i < 40; ++i) src[size_t(i)] = {uint8_t(100 + i), 50, 8, 0x40};
    auto run = [&](QelZColorBlend& b, int32_t y, bool expect) {
        std::fill(dst.begin(), dst.end(), _QELZPIXEL32{1, 2, 3, 4});
        EXPECT_EQ(b.Blend(src.data(), dst.data(), 40, 10, y), expect);
    };
    for (uint32_t kind : {0x9000u, 0x8000u}) {
        SCOPED_TRACE(kind);
        QelZColorBlend b = Made(0x10000 | kind);
        b.m_TrimmingRect[0] = 20, b.m_TrimmingRect[1] = 5, b.m_TrimmingRect[2] = 30, b.m_TrimmingRect[3] = 6;
        // No trimming table yet: refused, nothing written.
        run(b, 5, false);
        EXPECT_EQ(A(dst[0]), (Px{1, 2, 3, 4}));
        ASSERT_TRUE(b.SetTrimmingLUT(trim));
        b.m_OverThreshold[0] = 200;  // over on: flag 0x40 inverts channel 0 in the middle
        run(b, 5, true);
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            const int s0 = 100 + i;
            if (i < 10 || i >= 20)
                EXPECT_EQ(A(dst[size_t(i)]), (Px{s0 / 2, 25, 4, 4}));
            else
                EXPECT_EQ(A(dst[size_t(i)]), (Px{kind == 0x9000 ? s0 : 255 - s0, 50, 8, 4}));
        }
        run(b, 6, true);  // the row below the rectangle
        EXPECT_EQ(A(dst[15]), (Px{57, 25, 4, 4}));
    }
    // The clip warning with neither warning on: everything after the left part trimmed, false.
    QelZColorBlend w = Made(0x18000);
    w.m_TrimmingRect[0] = 20, w.m_TrimmingRect[1] = 5, w.m_TrimmingRect[2] = 30, w.m_TrimmingRect[3] = 6;
    ASSERT_TRUE(w.SetTrimmingLUT(trim));
    run(w, 5, false);
    EXPECT_EQ(A(dst[15]), (Px{57, 25, 4, 4}));
    // A flag byte of 0 leaves the middle's destination pixel.
    w.m_UnderThreshold = 1;
    src[15].a = 0;
    run(w, 5, true);
    EXPECT_EQ(A(dst[15]), (Px{1, 2, 3, 4}));
}

TEST(QelZColorBlendPixelsTest, ZoomSampling) {
    std::vector<_QELZPIXEL32> src(64);
    for (int i = 0; i < 64; ++i) src[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    std::vector<_QELZPIXEL32> dst(16);
    auto sampled = [&](const QelZColorBlend& b, int32_t num, int32_t den, int32_t start) {
        std::fill(dst.begin(), dst.end(), _QELZPIXEL32{0, 0, 0, 0});
        EXPECT_TRUE(b.BlendZoom(src.data(), dst.data(), 16, num, den, start, 0, 0));
        std::vector<int> idx;
        for (const _QELZPIXEL32& p : dst) idx.push_back(p.g);  // green carries the index in both kinds
        return idx;
    };
    const QelZColorBlend copy = Made(0x9000), warn = Made(0x8000);
    std::vector<int> want;
    for (int i = 0; i < 16; ++i) want.push_back(3 + i);
    EXPECT_EQ(sampled(copy, 2, 2, 3), want);
    // The clip warning divides through the reciprocal: one below at every multiple of 3.
    std::vector<int> exact, recip;
    for (int i = 0; i < 16; ++i) exact.push_back((3 + i) * 3 / 3), recip.push_back(3 + i - 1);
    EXPECT_EQ(sampled(copy, 3, 3, 3), exact);
    EXPECT_EQ(sampled(warn, 3, 3, 3), recip);
    // A power of two divides exactly; the divisor 1 has the reciprocal 2^31 - 1.
    EXPECT_EQ(sampled(warn, 4, 4, 3), want);
    std::vector<int> twice, twiceRecip;
    for (int i = 0; i < 16; ++i) twice.push_back(2 * i), twiceRecip.push_back(i ? 2 * i - 1 : 0);
    EXPECT_EQ(sampled(copy, 2, 1, 0), twice);
    EXPECT_EQ(sampled(warn, 2, 1, 0), twiceRecip);
    // Empty runs, and modes that cannot zoom.
    EXPECT_TRUE(copy.BlendZoom(src.data(), dst.data(), 0, 1, 1, 0, 0, 0));
    EXPECT_FALSE(copy.BlendZoom(src.data(), dst.data(), 4, 1, 0, 0, 0, 0));
    EXPECT_FALSE(Made(0x1002).BlendZoom(src.data(), dst.data(), 4, 1, 1, 0, 0, 0));
    EXPECT_FALSE(Made(0x8801).BlendZoom(src.data(), dst.data(), 4, 1, 1, 0, 0, 0));
    EXPECT_TRUE(copy.CanBlendZoom() && warn.CanBlendZoom() && !Made(0x1002).CanBlendZoom());
}

// Blends through tables never built fail and write nothing; kinds outside the ten are refused.
TEST(QelZColorBlendPixelsTest, UnbuiltTablesAndForeignKinds) {
    const _QELZPIXEL32 s = {200, 100, 50, 255};
    for (uint32_t mode : {0x1003u, 0x2002u, 0x5002u, 0x6002u, 0x7002u}) {
        SCOPED_TRACE(mode);
        QelZColorBlend b;
        b.SetMode(mode);
        _QELZPIXEL32 d = {1, 2, 3, 4};
        EXPECT_FALSE(b.Blend(&s, &d, 1, 0, 0));
        EXPECT_EQ(A(d), (Px{1, 2, 3, 4}));
        EXPECT_EQ(A(b.Blend(s, d)), (Px{1, 2, 3, 4}));
    }
    QelZColorBlend plain;
    ASSERT_TRUE(plain.Init(0x1000));
    _QELZPIXEL32 d = {1, 2, 3, 4};
    EXPECT_FALSE(plain.Blend(&s, &d, 1, 0, 0));
    QelZColorBlend foreign = Made(0xA002);
    EXPECT_FALSE(foreign.Blend(&s, &d, 1, 0, 0));
    EXPECT_EQ(A(foreign.Blend(s, d)), (Px{1, 2, 3, 4}));
    EXPECT_FALSE(Made(0x0002).Blend(&s, &d, 1, 0, 0));
    EXPECT_TRUE(Made(0x1002).Blend(&s, &d, 0, 0, 0));  // empty runs succeed
    EXPECT_FALSE(Made(0x1002).Blend(&s, nullptr, 1, 0, 0));
}

// The skin adjustment moves a pixel toward the colour of its curved saturation and value, by the
// strength the alpha table gives its skin likelihood.
TEST(QelZColorBlendPixelsTest, SkinAdjustment) {
    QelZColor::Init();
    QelZColorBlend b = Made(0x1801);
    const _QELZPIXEL32 none = {0, 0, 0, 0};
    // Whiteness 0: unchanged.
    const _QELZPIXEL32 skin = {120, 150, 210, 33};
    EXPECT_EQ(A(b.Blend(none, skin)), A(skin));
    ASSERT_EQ(b.SetSkinWhiteness(30), 0);
    uint8_t hsv[3] = {skin.b, skin.g, skin.r};
    QelZColor::BGR2HSV(hsv, 1, 3);
    uint8_t L = 0;
    QelZColor::JudgeSkinBL_HSV(hsv[0], hsv[1], hsv[2], nullptr, &L);
    ASSERT_GT(L, 0) << "a skin tone";
    uint8_t target[3] = {hsv[0], uint8_t(b.GetSaturationCurve()[hsv[1]]), uint8_t(b.GetValueCurve()[hsv[2]])};
    QelZColor::HSV2BGR(target, 1, 3);
    // Full strength for any likelihood: the target, with the destination's alpha byte.
    ASSERT_TRUE(b.InitAlphaLUT(1u, 0, 255));
    EXPECT_EQ(A(b.Blend(none, skin)), (Px{target[0], target[1], target[2], 33}));
    // Strength k: each channel moves by ceil(k x |delta| / 255) toward the target.
    ASSERT_TRUE(b.InitAlphaLUT(1u, 0, 100));
    const _QELZPIXEL32 got = b.Blend(none, skin);
    const uint8_t* d = &skin.b;
    const uint8_t* g = &got.b;
    for (int c = 0; c < 3; ++c) {
        const int delta = target[c] - d[c];
        const int step = (100 * (delta < 0 ? -delta : delta) + 254) / 255;
        EXPECT_EQ(g[c], d[c] + (delta < 0 ? -step : step)) << c;
    }
    // The run form takes the same path; other formulas with the bit leave the destination.
    _QELZPIXEL32 run = skin;
    ASSERT_TRUE(b.Blend(&none, &run, 1, 0, 0));
    EXPECT_EQ(A(run), A(got));
    QelZColorBlend other = Made(0x1802);
    other.SetSkinWhiteness(30);
    EXPECT_EQ(A(other.Blend(none, skin)), A(skin));
}

TEST(QelZColorBlendPixelsTest, OverCompositingWithDefaultWeights) {
    // A blender only given its mode composites through the default weights.
    QelZColorBlend b;
    b.SetMode(0x1002);
    _QELZPIXEL32 s[2] = {{255, 128, 1, 255}, {200, 100, 50, 128}};
    _QELZPIXEL32 d[2] = {{7, 7, 7, 7}, {10, 20, 30, 128}};
    ASSERT_TRUE(b.BlendWithAlpha(s, d, 2));
    EXPECT_EQ(A(d[0]), (Px{254, 127, 0, 255}));
    EXPECT_EQ(A(d[1]), (Px{136, 73, 43, 192}));
}

// The dissolve: a seeded draw per pixel position, so one thread and eight threads that split the
// rows and the runs differently give the same pixels.
TEST(QelZColorBlendPixelsTest, DissolveSameOnOneAndEightThreads) {
    constexpr int W = 300, H = 64;
    QelZColorBlend b = Made(0x5002);
    ASSERT_TRUE(b.InitAlphaLUT(uint8_t(128)));
    b.SetDissolveSeed(1234);
    std::vector<_QELZPIXEL32> src(size_t(W) * H), base(size_t(W) * H);
    for (int i = 0; i < W * H; ++i) {
        src[size_t(i)] = {uint8_t(i), uint8_t(i >> 8), 200, 255};
        base[size_t(i)] = {1, 2, 3, 4};
    }
    std::vector<_QELZPIXEL32> one = base, eight = base;
    for (int y = 0; y < H; ++y) ASSERT_TRUE(b.Blend(&src[size_t(y) * W], &one[size_t(y) * W], W, 0, y));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int y = t; y < H; y += 8) {
                const int cut = 17 * t + 5;  // each thread cuts its runs elsewhere
                b.Blend(&src[size_t(y) * W], &eight[size_t(y) * W], cut, 0, y);
                b.Blend(&src[size_t(y) * W + cut], &eight[size_t(y) * W + cut], W - cut, cut, y);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    int wins = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(A(one[i]), A(eight[i])) << i;
        if (one[i].r == 200) {
            ++wins;
            EXPECT_EQ(A(one[i]), (Px{src[i].b, src[i].g, 200, 4}));
        }
    }
    // Opacity 128 of 255: the source wins about half the time.
    EXPECT_NEAR(double(wins) / (W * H), 128.0 / 256.0, 0.02);
    // Another seed gives another pattern; the same seed the same one.
    std::vector<_QELZPIXEL32> again = base;
    b.SetDissolveSeed(1235);
    ASSERT_TRUE(b.Blend(src.data(), again.data(), W, 0, 0));
    EXPECT_NE(std::memcmp(again.data(), one.data(), W * 4), 0);
    b.SetDissolveSeed(1234);
    again = base;
    ASSERT_TRUE(b.Blend(src.data(), again.data(), W, 0, 0));
    EXPECT_EQ(std::memcmp(again.data(), one.data(), W * 4), 0);
    // Single pixels draw a sequence that restarts with the seed.
    std::vector<int> first, second;
    for (int i = 0; i < 64; ++i) first.push_back(b.Blend(src[0], base[0]).r);
    b.SetDissolveSeed(1234);
    for (int i = 0; i < 64; ++i) second.push_back(b.Blend(src[0], base[0]).r);
    EXPECT_EQ(first, second);
    EXPECT_NE(std::count(first.begin(), first.end(), 200), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 3), 0);
    // Opacity 0 never lets the source through.
    ASSERT_TRUE(b.InitAlphaLUT(uint8_t(0)));
    again = base;
    ASSERT_TRUE(b.Blend(src.data(), again.data(), W, 0, 0));
    EXPECT_EQ(std::memcmp(again.data(), base.data(), W * 4), 0);
}

// Two blenders sharing tables (one borrows the other's) blend on two threads while further
// blenders take and drop references to the same tables (ThreadSanitizer reports any race).
TEST(QelZColorBlendPixelsTest, TwoBlendersSharingTablesOnTwoThreads) {
    QelZColorBlend a = Made(0x1005);
    ASSERT_TRUE(a.InitAlphaLUT(uint8_t(200)));
    QelZColorBlend b;
    b.SetMode(0x1005);
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(b.GetLUTForModify(k)->Handle(*a.GetLUT(k)));
    constexpr int N = 4096;
    std::vector<_QELZPIXEL32> src(N), da(N), db(N);
    for (int i = 0; i < N; ++i) {
        src[size_t(i)] = {uint8_t(i), uint8_t(i * 7), uint8_t(i * 13), uint8_t(i >> 4)};
        da[size_t(i)] = db[size_t(i)] = {uint8_t(i * 3), uint8_t(i >> 3), uint8_t(i * 5), 9};
    }
    std::vector<_QELZPIXEL32> ra, rb;
    auto work = [&](const QelZColorBlend& blender, std::vector<_QELZPIXEL32>& dst, std::vector<_QELZPIXEL32>& out) {
        std::vector<_QELZPIXEL32> d = dst;
        for (int round = 0; round < 20; ++round) {
            QelZColorBlend passer;
            passer.SetMode(0x1005);
            for (int k = 0; k < 4; ++k) passer.GetLUTForModify(k)->Handle(*blender.GetLUT(k));
            d = dst;
            blender.Blend(src.data(), d.data(), N, 0, round);
            std::vector<_QELZPIXEL32> e = dst;
            passer.Blend(src.data(), e.data(), N, 0, round);
            if (std::memcmp(d.data(), e.data(), size_t(N) * 4) != 0) d.clear();
        }
        out = d;
    };
    std::thread ta(work, std::cref(a), std::ref(da), std::ref(ra));
    std::thread tb(work, std::cref(b), std::ref(db), std::ref(rb));
    ta.join();
    tb.join();
    ASSERT_EQ(ra.size(), size_t(N));
    ASSERT_EQ(rb.size(), size_t(N));
    EXPECT_EQ(std::memcmp(ra.data(), rb.data(), size_t(N) * 4), 0);
}
