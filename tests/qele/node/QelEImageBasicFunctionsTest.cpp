// Pixel formats, colour-filter addresses and the scaling conversions between the colour records:
// sizes of every code, each conversion's copy, scaled, reciprocal and table paths, the rounding
// conversion without limit with its rebuilt lookup object, and the creators' hook arguments.
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/QelEImageBasicFunctions.h"
#include "qelz/rawcodec/QelZMV2TypeDefine.h"
#include "qelz/tccb/QelE.h"

namespace {

using F = QelEImageBasicFunctions;

constexpr _QELZPIXEL64 M(uint16_t c, uint16_t a) { return _QELZPIXEL64{c, c, c, a}; }

TEST(QelEPixelFormat, PixelBytesOfEveryCode) {
    struct Case {
        int32_t code;
        int32_t bytes;
    } cases[] = {{16, 2},   {17, 2},   {24, 3},   {32, 4},   {47, 6},   {48, 6},   {50, 6},   {54, 6},
                 {64, 8},   {304, 6},  {560, 6},  {4000, 6}, {4001, 10}, {4002, 12}, {4003, 16}, {4010, 14},
                 {4011, 18}, {4021, 14}, {4022, 8}, {4026, 22}, {4027, 26}, {4028, 16}, {4029, 20}, {4030, 20}, {4031, 8},
                 {4035, 6}, {4040, 8},
                 // outside the size table
                 {96, 0},   {4020, 0}, {4023, 0}, {4024, 0}, {4041, 0}, {0, 0}, {-1, 0}, {-2, 0},
                 {1, 0},    {4099, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(F::PixelFormat2PixelBytes(c.code), c.bytes) << c.code;
        // Every code of the size table has the same size in the full layout list.
        if (c.bytes) {
            EXPECT_EQ(QelEImageTypeDefine::PixelBytesOfLayout(c.code), c.bytes) << c.code;
        }
    }
    EXPECT_EQ(QelEImageTypeDefine::PixelBytesOfLayout(96), int32_t(sizeof(_QELZPIXEL96)));
    EXPECT_EQ(QelEImageTypeDefine::PixelBytesOfLayout(17), int32_t(sizeof(_QELEPIXEL_BAYER)));
    EXPECT_EQ(QelEImageTypeDefine::PixelBytesOfLayout(47), int32_t(sizeof(_QELEPIXEL_BAYER_SR)));
    EXPECT_EQ(QelEImageTypeDefine::PixelBytesOfLayout(24), int32_t(sizeof(_QELZPIXEL24)));
}

TEST(QelEPixelFormat, ColourAddressPhaseOfEveryCode) {
    using T = QelZMV2TypeDefine;
    for (int32_t a = 0; a < 12; ++a) {
        const int32_t base = a & ~3;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const int32_t p = ((y & 1) << 1) | (x & 1);
                EXPECT_EQ(T::GetColorIndex(a, x, y), base + ((a - base) ^ p)) << a << " " << x << "," << y;
            }
    }
    // Concrete phases of the RGGB-type code 0 and the BGGR-type code 3.
    EXPECT_EQ(T::GetColorIndex(0, 0, 0), T::kColorIndexR);
    EXPECT_EQ(T::GetColorIndex(0, 1, 0), T::kColorIndexGinR);
    EXPECT_EQ(T::GetColorIndex(0, 0, 1), T::kColorIndexGinB);
    EXPECT_EQ(T::GetColorIndex(0, 1, 1), T::kColorIndexB);
    EXPECT_EQ(T::GetColorIndex(3, 0, 0), T::kColorIndexB);
    EXPECT_EQ(T::GetColorIndex(3, 1, 1), T::kColorIndexR);
    EXPECT_EQ(T::GetColorIndex(5, 1, 0), 4);
    EXPECT_EQ(T::GetColorIndex(12, 0, 0), T::kColorIndexNone);
    EXPECT_EQ(T::GetColorIndex(-1, 0, 0), T::kColorIndexNone);
    EXPECT_STREQ(T::GetColorIndexName(0), "R");
    EXPECT_STREQ(T::GetColorIndexName(1), "GinR");
    EXPECT_STREQ(T::GetColorIndexName(2), "GinB");
    EXPECT_STREQ(T::GetColorIndexName(3), "B");
    EXPECT_STREQ(T::GetColorIndexName(4), "UNKNOWN");
    EXPECT_STREQ(T::GetColorIndexName(-1), "UNKNOWN");
}

TEST(QelEConvert, SixtyFourToThirtyTwo) {
    // Scaled path in all four components.
    const _QELZPIXEL64 src[] = {{65535, 65535, 65535, 65535}, {32768, 32768, 32768, 32768}, {0, 1, 2, 3}};
    _QELZPIXEL32 dst[3];
    ASSERT_EQ(F::ConvertPixelFormat(src, dst, 3, M(65535, 65535), M(255, 255)), 0);
    EXPECT_EQ(dst[0], (_QELZPIXEL32{255, 255, 255, 255}));
    EXPECT_EQ(dst[1], (_QELZPIXEL32{127, 127, 127, 127}));
    EXPECT_EQ(dst[2], (_QELZPIXEL32{0, 0, 0, 0}));
    // Copy path: the colour maxima agree, the fourth is clipped to its destination maximum.
    const _QELZPIXEL64 c[] = {{10, 20, 300, 100}, {1, 2, 3, 1000}};
    ASSERT_EQ(F::ConvertPixelFormat(c, dst, 2, M(255, 65535), M(255, 255)), 0);
    EXPECT_EQ(dst[0], (_QELZPIXEL32{10, 20, 255, 100}));
    EXPECT_EQ(dst[1], (_QELZPIXEL32{1, 2, 3, 255}));
}

TEST(QelEConvert, ThirtyTwoToFortyEight) {
    const _QELZPIXEL32 src[] = {{0, 1, 128, 9}, {255, 255, 255, 0}};
    _QELZPIXEL48 dst[2];
    ASSERT_EQ(F::ConvertPixelFormat(src, dst, 2, M(255, 255), M(4087, 0)), 0);  // fixed table
    EXPECT_EQ(dst[0].b, 0);
    EXPECT_EQ(dst[0].g, 16);
    EXPECT_EQ(dst[0].r, 2051);
    EXPECT_EQ(dst[1].b, 4087);
    ASSERT_EQ(F::ConvertPixelFormat(src, dst, 2, M(255, 255), M(65535, 0)), 0);  // reciprocal
    EXPECT_EQ(dst[0].g, 256);
    EXPECT_EQ(dst[1].b, 65534);
    ASSERT_EQ(F::ConvertPixelFormat(src, dst, 2, M(200, 255), M(200, 0)), 0);  // copy, clipped
    EXPECT_EQ(dst[0].r, 128);
    EXPECT_EQ(dst[1].b, 200);
    // To RGB order for the writer.
    const _QELZPIXEL32 one{10, 20, 30, 40};
    _QELZPIXEL48 rgb;
    ASSERT_EQ(F::ConvertPixelFormat2RGB(&one, &rgb, 1, M(255, 255), M(255, 255)), 0);
    uint16_t mem[3];
    std::memcpy(mem, &rgb, sizeof(mem));
    EXPECT_EQ(mem[0], 30);
    EXPECT_EQ(mem[1], 20);
    EXPECT_EQ(mem[2], 10);
    ASSERT_EQ(F::ConvertPixelFormat2RGB(&one, &rgb, 1, M(255, 255), M(65535, 65535)), 0);
    EXPECT_EQ(rgb.b, 30 * 257);
    EXPECT_EQ(rgb.r, 10 * 257);
}

TEST(QelEConvert, FortyEightToThirtyTwoWithLimit) {
    struct Case {
        uint16_t sMax, dMax, v, expect;
    } cases[] = {{4087, 255, 4087, 255}, {4087, 255, 4086, 254}, {4087, 255, 65535, 255},
                 {4095, 255, 4095, 254}, {4095, 255, 2048, 127}, {255, 255, 300, 255}};
    for (const Case& c : cases) {
        const _QELZPIXEL48 s{c.v, c.v, c.v};
        _QELZPIXEL32 d{};
        ASSERT_EQ(F::ConvertPixelFormat(&s, &d, 1, M(c.sMax, 0), M(c.dMax, 0x1F7)), 0);
        EXPECT_EQ(d.b, c.expect) << c.sMax << " " << c.v;
        EXPECT_EQ(d.r, c.expect) << c.sMax << " " << c.v;
        EXPECT_EQ(d.a, 0xF7);  // low eight bits of the destination's fourth maximum
    }
}

TEST(QelEConvert, WithoutLimitTableDivisionAndCopy) {
    struct Case {
        uint16_t sMax, v, expect;
    } cases[] = {{4095, 0, 0},     {4095, 8, 0},     {4095, 9, 1},      {4095, 2047, 127}, {4095, 2048, 128},
                 {4095, 4094, 255}, {4095, 4095, 255}, {65535, 128, 0},  {65535, 129, 1},   {65535, 32767, 127},
                 {65535, 32768, 127}, {65535, 65535, 255}, {255, 200, 200}};
    for (const Case& c : cases) {
        const _QELZPIXEL48 s{c.v, c.v, c.v};
        _QELZPIXEL32 d{};
        F::LUTObject48_32 own;
        ASSERT_EQ(F::ConvertPixelFormatWithoutLimit(&s, &d, 1, M(c.sMax, 0), M(255, 255), &own), 0);
        EXPECT_EQ(d.g, c.expect) << c.sMax << " " << c.v;
        EXPECT_EQ(d.a, 255);
        _QELZPIXEL32 p{};
        ASSERT_EQ(F::ConvertPixelFormatWithoutLimit(&s, &p, 1, M(c.sMax, 0), M(255, 255)), 0);  // process-wide
        EXPECT_EQ(p.g, c.expect) << c.sMax << " " << c.v;
    }
    // Above the source maximum the table gives the destination maximum; no read outside it.
    const _QELZPIXEL48 big{5000, 65535, 4095};
    _QELZPIXEL32 d{};
    F::LUTObject48_32 own;
    ASSERT_EQ(F::ConvertPixelFormatWithoutLimit(&big, &d, 1, _QELZPIXEL64{1023, 1023, 1023, 0}, M(255, 0), &own), 0);
    EXPECT_EQ(d, (_QELZPIXEL32{255, 255, 255, 0}));
}

TEST(QelEConvert, LookupObjectIsRebuiltWhenMaximaChange) {
    F::LUTObject48_32 lut;
    EXPECT_EQ(lut.m_SrcMax[0], 0);
    std::vector<_QELZPIXEL48> src;
    for (uint16_t v = 0; v < 4096; v += 7) src.push_back(_QELZPIXEL48{v, v, v});
    std::vector<_QELZPIXEL32> a(src.size()), b(src.size());
    ASSERT_EQ(F::ConvertPixelFormatWithoutLimit(src.data(), a.data(), int32_t(src.size()),
                                                _QELZPIXEL64{4095, 4095, 4095, 0}, M(255, 255), &lut), 0);
    ASSERT_EQ(F::ConvertPixelFormatWithoutLimit(src.data(), b.data(), int32_t(src.size()),
                                                _QELZPIXEL64{4095, 4095, 1023, 0}, M(255, 255), &lut), 0);
    EXPECT_EQ(lut.m_SrcMax[2], 1023);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_EQ(b[i].b, a[i].b);
        EXPECT_EQ(b[i].g, a[i].g);
        const uint32_t v = src[i].r;
        EXPECT_EQ(b[i].r, v > 1023 ? 255u : (v * 255 + 511) / 1023) << v;
    }
}

TEST(QelEConvert, PlainFamiliesAndFourthComponent) {
    const _QELZPIXEL24 s24[] = {{1, 2, 255}};
    _QELZPIXEL64 d64{};
    ASSERT_EQ(F::ConvertPixelFormat(s24, &d64, 1, M(255, 0), _QELZPIXEL64{65535, 65535, 65535, 777}), 0);
    EXPECT_EQ(d64.b, 257);
    EXPECT_EQ(d64.r, 65535);
    EXPECT_EQ(d64.a, 777);
    _QELZPIXEL48 d48{};
    ASSERT_EQ(F::ConvertPixelFormat(s24, &d48, 1, M(255, 0), M(4095, 0)), 0);
    EXPECT_EQ(d48.g, 2 * 4095 / 255);
    const _QELZPIXEL48 s48{100, 200, 5000};
    ASSERT_EQ(F::ConvertPixelFormat(&s48, &d64, 1, M(4095, 0), M(4095, 9)), 0);  // copy, clipped
    EXPECT_EQ(d64.r, 4095);
    EXPECT_EQ(d64.a, 9);
    ASSERT_EQ(F::ConvertPixelFormat(&s48, &d48, 1, M(4095, 0), M(65535, 0)), 0);
    EXPECT_EQ(d48.b, 100u * 65535 / 4095);
    EXPECT_EQ(d48.r, 65535);
    const _QELZPIXEL32 s32{255, 0, 128, 255};
    ASSERT_EQ(F::ConvertPixelFormat(&s32, &d64, 1, M(255, 255), M(65535, 65535)), 0);
    EXPECT_EQ(d64.b, 65535);
    EXPECT_EQ(d64.a, 65535);
    ASSERT_EQ(F::ConvertPixelFormat(&s32, &d64, 1, M(255, 200), M(255, 200)), 0);  // copy: fourth clipped
    EXPECT_EQ(d64.a, 200);
    const _QELZPIXEL64 s64{1000, 2000, 3000, 4000};
    ASSERT_EQ(F::ConvertPixelFormat(&s64, &d48, 1, M(4000, 0), M(255, 0)), 0);
    EXPECT_EQ(d48.g, 2000u * 255 / 4000);
    _QELZPIXEL64 o{};
    ASSERT_EQ(F::ConvertPixelFormat(&s64, &o, 1, M(4000, 4000), M(8000, 8000)), 0);
    EXPECT_EQ(o.a, 8000);
    EXPECT_EQ(o.b, 2000);
}

TEST(QelEConvert, CountsOfZeroAndBelowAndZeroMaxima) {
    const _QELZPIXEL48 s{1, 2, 3};
    _QELZPIXEL32 d{7, 7, 7, 7};
    _QELZPIXEL48 d48{7, 7, 7};
    for (int32_t n : {0, -1, -1000}) {
        EXPECT_EQ(F::ConvertPixelFormat(&s, &d, n, M(4095, 0), M(255, 0)), 0);
        EXPECT_EQ(F::ConvertPixelFormatWithoutLimit(&s, &d, n, M(4095, 0), M(255, 0)), 0);
        EXPECT_EQ(F::ConvertPixelFormat(&s, &d48, n, M(4095, 0), M(255, 0)), 0);
    }
    EXPECT_EQ(d, (_QELZPIXEL32{7, 7, 7, 7}));
    EXPECT_EQ(d48.b, 7);
    // A source maximum of 0 is refused rather than divided by.
    EXPECT_EQ(F::ConvertPixelFormat(&s, &d, 1, _QELZPIXEL64{4095, 0, 4095, 0}, M(255, 0)), -1);
    EXPECT_EQ(F::ConvertPixelFormatWithoutLimit(&s, &d, 1, _QELZPIXEL64{0, 4095, 4095, 0}, M(255, 0)), -1);
    EXPECT_EQ(F::ConvertPixelFormat(&s, &d48, 1, _QELZPIXEL64{0, 4095, 4095, 0}, M(255, 0)), -1);
    const _QELZPIXEL64 s64{1, 2, 3, 4};
    EXPECT_EQ(F::ConvertPixelFormat(&s64, &d, 1, _QELZPIXEL64{10, 10, 10, 0}, M(255, 255)), -1);
    EXPECT_EQ(d, (_QELZPIXEL32{7, 7, 7, 7}));
    // A maximum of 1 on the reciprocal path.
    const _QELZPIXEL32 one{1, 0, 1, 0};
    ASSERT_EQ(F::ConvertPixelFormat(&one, &d48, 1, M(1, 0), M(1000, 0)), 0);
    EXPECT_EQ(d48.b, 999);
}

TEST(QelEConvert, SharedLookupObjectAcrossThreads) {
    // Rows with two different maxima through one process-wide object never see a half-built table.
    std::vector<_QELZPIXEL48> src;
    for (uint16_t v = 0; v < 4096; ++v) src.push_back(_QELZPIXEL48{v, v, v});
    auto run = [&](uint16_t sMax, bool* ok) {
        std::vector<_QELZPIXEL32> d(src.size());
        for (int it = 0; it < 200; ++it) {
            F::ConvertPixelFormatWithoutLimit(src.data(), d.data(), int32_t(src.size()), M(sMax, 0), M(255, 0));
            for (size_t v = 0; v < src.size(); v += 97) {
                const uint32_t e = v > sMax ? 255u : uint32_t((v * 255 + (sMax - 1u) / 2) / sMax);
                if (d[v].b != e) *ok = false;
            }
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(run, uint16_t(4095), &ok1), t2(run, uint16_t(1023), &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// Hook recording what the creators hand the engine.
struct HookLog {
    int calls = 0;
    int32_t pixelSize = 0;
    std::vector<uint8_t> pattern;
    bool nullPattern = false;
};
HookLog g_hook;
QelZTccb* RecordCreateTccb(int32_t pixelSize, const void* pattern, int32_t length) {
    ++g_hook.calls;
    g_hook.pixelSize = pixelSize;
    g_hook.nullPattern = pattern == nullptr;
    g_hook.pattern.assign(static_cast<const uint8_t*>(pattern), static_cast<const uint8_t*>(pattern) + (pattern ? length : 0));
    return reinterpret_cast<QelZTccb*>(&g_hook);
}
QelZTccb* RecordRead(const void* path, uint8_t option) {
    return option == 7 ? static_cast<QelZTccb*>(const_cast<void*>(path)) : nullptr;
}

TEST(QelECreators, TccbBackgroundAndMissingHooks) {
    const QelEInvokeFunctions saved = QelE::ms_invokeFunctions;
    QelE::SetInvokeFunctions(QelEInvokeFunctions{});
    EXPECT_EQ(F::CreateTccb(4), nullptr);
    EXPECT_EQ(F::CreateTccb(8), nullptr);
    EXPECT_EQ(F::CreateBSBitmap(nullptr), nullptr);
    EXPECT_EQ(F::ReadImageFile("x", 7), nullptr);
    QelEInvokeFunctions f;
    f.m_pfnCreateTccb = RecordCreateTccb;
    f.m_pfnReadImageFile = RecordRead;
    QelE::SetInvokeFunctions(f);
    g_hook = HookLog{};
    EXPECT_NE(F::CreateTccb(4), nullptr);
    EXPECT_EQ(g_hook.pixelSize, 4);
    EXPECT_EQ(g_hook.pattern, (std::vector<uint8_t>{255, 255, 255, 0}));
    EXPECT_NE(F::CreateTccb(8), nullptr);
    EXPECT_EQ(g_hook.pixelSize, 8);
    EXPECT_TRUE(g_hook.nullPattern);
    EXPECT_EQ(g_hook.calls, 2);
    int marker = 0;
    EXPECT_EQ(F::ReadImageFile(&marker, 7), reinterpret_cast<QelZTccb*>(&marker));
    EXPECT_EQ(F::ReadImageFile(&marker, 6), nullptr);
    QelE::SetInvokeFunctions(saved);
}

}  // namespace

namespace {

// The scaled path divides exactly for every pair of maxima: compared with 64-bit division over
// awkward divisors (primes, powers of two, 1, 65535) and values up to the source maximum.
TEST(QelEConvert, ScaledPathIsExactForAnyMaxima) {
    const uint16_t maxima[] = {1, 2, 3, 255, 256, 4087, 4095, 4096, 32767, 32768, 65521, 65535};
    for (uint16_t s : maxima)
        for (uint16_t d : maxima) {
            if (s == d) continue;
            std::vector<_QELZPIXEL64> src;
            for (uint32_t v = 0; v <= s; v += (s > 4096 ? 7 : 1))
                src.push_back(_QELZPIXEL64{uint16_t(v), uint16_t(s - v), uint16_t(v / 2), uint16_t(v)});
            src.push_back(_QELZPIXEL64{s, s, s, s});
            std::vector<_QELZPIXEL64> dst(src.size());
            ASSERT_EQ(F::ConvertPixelFormat(src.data(), dst.data(), int32_t(src.size()), M(s, s), M(d, d)), 0);
            for (size_t i = 0; i < src.size(); ++i) {
                const uint64_t e = std::min<uint64_t>(uint64_t(src[i].g) * d / s, d);
                ASSERT_EQ(dst[i].g, e) << s << " -> " << d << " v " << src[i].g;
                ASSERT_EQ(dst[i].a, std::min<uint64_t>(uint64_t(src[i].a) * d / s, d));
            }
        }
}

}  // namespace
