#include "qelz/tccb/QelZDMH.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZDiv.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<_QELZPIXEL32>;

Bytes EncodeRow(const Pixels& px) {
    Bytes out(px.size() * 4 + 1, 0xEE);
    const int32_t n = QelZDMH::Encode(px.data(), out.data(), int32_t(px.size()));
    out.resize(size_t(n));
    return out;
}

Bytes EncodeAlphaRow(const Pixels& px) {
    Bytes out(px.size() * 4 + 1, 0xEE);
    const int32_t n = QelZDMH::EncodeAlpha(px.data(), out.data(), int32_t(px.size()));
    out.resize(size_t(n));
    return out;
}

// Packs code words given as bit texts, most significant first, zero-filling the last byte.
Bytes PackBits(std::initializer_list<const char*> words) {
    std::string bits;
    for (const char* w : words) bits += w;
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

bool SamePixels(const Pixels& a, const Pixels& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

// Rows of several characters: smooth ramps, flat stretches (runs), noise and their mixtures.
Pixels MakeRow(std::mt19937& rng, int32_t n, int kind) {
    Pixels px(static_cast<size_t>(n));
    std::uniform_int_distribution<int> byte(0, 255), small(-3, 3), len(1, 400);
    uint8_t v[4] = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
    int step[4] = {small(rng), small(rng), small(rng), small(rng)};
    int left = len(rng);
    for (int32_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:  // noise
            for (int c = 0; c < 4; ++c) v[c] = uint8_t(byte(rng));
            break;
        case 1:  // gentle gradients with jitter
            for (int c = 0; c < 4; ++c) v[c] = uint8_t(v[c] + step[c] + (byte(rng) < 40 ? small(rng) : 0));
            break;
        default:  // stretches of constant slope, changing at random places
            if (--left == 0) {
                left = len(rng);
                for (int c = 0; c < 4; ++c) step[c] = small(rng);
                if (byte(rng) < 30) v[0] = uint8_t(byte(rng));
            }
            for (int c = 0; c < 4; ++c) v[c] = uint8_t(v[c] + step[c]);
            break;
        }
        px[size_t(i)] = {v[0], v[1], v[2], v[3]};
    }
    return px;
}

}  // namespace

// ---- The code itself ----

TEST(QelZDMHCode, TreeDecodesEveryCodeWordToItsSymbol) {
    for (int32_t s = 0; s < QelZDMH::kSymbols; ++s) {
        const int32_t len = QelZDMH::m_HuffCodeLength[s];
        ASSERT_GE(len, 3);
        ASSERT_LE(len, QelZDMH::kMaxCodeLength);
        int32_t node = 0, reached = -1;
        for (int32_t b = len - 1; b >= 0; --b) {
            const int32_t bit = (QelZDMH::m_HuffCode[s] >> b) & 1;
            const int32_t child = bit ? QelZDMH::m_NodeChild2[node] : QelZDMH::m_NodeChild1[node];
            if (child < QelZDMH::kSymbols) {
                EXPECT_EQ(b, 0) << "symbol " << s << " ends early";
                reached = child;
                break;
            }
            node = child - QelZDMH::kSymbols;
        }
        EXPECT_EQ(reached, s);
    }
    // A few words straight from the format: difference 0 is 011, the run marker 0011010110.
    EXPECT_EQ(QelZDMH::m_HuffCode[0], 0x3);
    EXPECT_EQ(QelZDMH::m_HuffCodeLength[0], 3);
    EXPECT_EQ(QelZDMH::m_HuffCode[256], 0xD6);
    EXPECT_EQ(QelZDMH::m_HuffCodeLength[256], 10);
    EXPECT_EQ(QelZDMH::m_HuffCode[255], 0xA);
    EXPECT_EQ(QelZDMH::m_HuffCode[208], 0x627);
}

// ---- Specified byte vectors ----

TEST(QelZDMHVectors, OneAndTwoPixelsAreStoredRaw) {
    const Pixels one = {{1, 2, 3, 4}};
    EXPECT_EQ(EncodeRow(one), (Bytes{0, 1, 2, 3, 4}));
    const Pixels two[] = {{{0, 0, 0, 0}, {0, 0, 0, 0}}, {{9, 8, 7, 6}, {5, 4, 3, 2}}};
    for (const Pixels& px : two) {
        const Bytes coded = EncodeRow(px);
        ASSERT_EQ(coded.size(), 9u);
        EXPECT_EQ(coded[0], 0);
        EXPECT_EQ(std::memcmp(coded.data() + 1, px.data(), 8), 0);
    }
    Pixels back(1);
    const Bytes in = {0, 1, 2, 3, 4};
    EXPECT_EQ(QelZDMH::Decode(back.data(), in.data(), 1, int32_t(in.size())), 5);
    EXPECT_TRUE(SamePixels(back, one));
}

TEST(QelZDMHVectors, FourZeroPixels) {
    const Pixels px(4, _QELZPIXEL32{0, 0, 0, 0});
    EXPECT_EQ(EncodeRow(px), (Bytes{1, 0, 0x6D, 0x80, 0, 0x6D, 0x80, 0, 0x6D, 0x80, 0, 0x6D, 0x80}));
}

TEST(QelZDMHVectors, RedRampUsesOneRun) {
    Pixels px(20, _QELZPIXEL32{0, 0, 0, 0});
    for (int i = 0; i < 20; ++i) px[size_t(i)].r = uint8_t(i);
    // Red: 1, run of 17 (m = 9), 1. Green, blue and alpha: 0, run of 17, 0.
    const Bytes flat = PackBits({"011", "0011010110", "010010", "011"});
    ASSERT_EQ(flat, (Bytes{0x66, 0xB2, 0x4C}));
    const Bytes expected = {1, 0, 0x93, 0x59, 0x29, 0, 0x66, 0xB2, 0x4C, 0, 0x66, 0xB2, 0x4C, 0, 0x66, 0xB2, 0x4C};
    const Bytes coded = EncodeRow(px);
    EXPECT_EQ(coded, expected);
    Pixels back(20);
    EXPECT_EQ(QelZDMH::Decode(back.data(), coded.data(), 20, int32_t(coded.size())), 17);
    EXPECT_TRUE(SamePixels(back, px));
}

TEST(QelZDMHVectors, RunsStartAtEightRepeats) {
    // Red rises by 1 for pixels 1 to 9 (eight repeats after the first), then the last pixel rises
    // by 5: one run with m = 0. With one pixel fewer there are seven repeats: single words.
    for (int repeats : {8, 7}) {
        const int n = repeats + 3;
        Pixels px(static_cast<size_t>(n), _QELZPIXEL32{0, 0, 0, 0});
        for (int i = 1; i < n - 1; ++i) px[size_t(i)].r = uint8_t(i);
        px[size_t(n - 1)].r = uint8_t(n - 2 + 5);
        Bytes red = {0};
        if (repeats == 8) {
            const Bytes bits = PackBits({"1001", "0011010110", "011", "00111"});
            red.insert(red.end(), bits.begin(), bits.end());
        } else {
            const Bytes bits = PackBits({"1001", "1001", "1001", "1001", "1001", "1001", "1001", "1001", "00111"});
            red.insert(red.end(), bits.begin(), bits.end());
        }
        const Bytes coded = EncodeRow(px);
        ASSERT_EQ(coded[0], 1) << repeats;
        EXPECT_EQ(Bytes(coded.begin() + 1, coded.begin() + 1 + int(red.size())), red) << repeats;
        Pixels back(static_cast<size_t>(n));
        EXPECT_EQ(QelZDMH::Decode(back.data(), coded.data(), n, int32_t(coded.size())), int32_t(coded.size()));
        EXPECT_TRUE(SamePixels(back, px)) << repeats;
    }
}

TEST(QelZDMHVectors, RandomPixelsFallBackToRaw) {
    std::mt19937 rng(7);
    const Pixels px = MakeRow(rng, 64, 0);
    const Bytes coded = EncodeRow(px);
    ASSERT_EQ(coded.size(), 257u);
    EXPECT_EQ(coded[0], 0);
    EXPECT_EQ(std::memcmp(coded.data() + 1, px.data(), 256), 0);
}

TEST(QelZDMHVectors, AlphaForms) {
    EXPECT_EQ(EncodeAlphaRow({{1, 2, 3, 200}}), (Bytes{1, 200}));
    Pixels px = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const Bytes raw = {0, 10, 20};
    EXPECT_EQ(QelZDMH::DecodeAlpha(px.data(), raw.data(), 2, 3), 3);
    EXPECT_TRUE(SamePixels(px, Pixels{{1, 2, 3, 10}, {5, 6, 7, 20}}));
    // Even noise is coded: the alpha stream never reaches the raw size of the pixels.
    std::mt19937 rng(3);
    const Pixels noise = MakeRow(rng, 64, 0);
    const Bytes coded = EncodeAlphaRow(noise);
    EXPECT_EQ(coded[0], 1);
    EXPECT_LT(coded.size(), 256u);
}

// ---- Round trips ----

TEST(QelZDMHRoundTrip, EveryLengthUpTo5000) {
    std::mt19937 rng(12345);
    for (int32_t n = 1; n <= 5000; ++n) {
        const int kind = int(n % 3);
        const Pixels px = MakeRow(rng, n, kind);
        const Bytes coded = EncodeRow(px);
        ASSERT_LE(coded.size(), size_t(4 * n + 1));
        ASSERT_TRUE(coded.size() < size_t(4 * n) || (coded.size() == size_t(4 * n + 1) && coded[0] == 0)) << n;
        Pixels back(size_t(n), _QELZPIXEL32{0xAA, 0xAA, 0xAA, 0xAA});
        ASSERT_EQ(QelZDMH::Decode(back.data(), coded.data(), n, int32_t(coded.size())), int32_t(coded.size())) << n;
        ASSERT_TRUE(SamePixels(back, px)) << "length " << n << " kind " << kind;

        // Alpha alone: only the alpha bytes change.
        const Bytes alpha = EncodeAlphaRow(px);
        Pixels onlyAlpha(size_t(n), _QELZPIXEL32{1, 2, 3, 0});
        ASSERT_EQ(QelZDMH::DecodeAlpha(onlyAlpha.data(), alpha.data(), n, int32_t(alpha.size())),
                  int32_t(alpha.size())) << n;
        for (int32_t i = 0; i < n; ++i) {
            const _QELZPIXEL32& p = onlyAlpha[size_t(i)];
            ASSERT_TRUE(p.b == 1 && p.g == 2 && p.r == 3 && p.a == px[size_t(i)].a) << n << " @" << i;
        }
    }
}

TEST(QelZDMHRoundTrip, SmoothRowsCompress) {
    std::mt19937 rng(99);
    const Pixels px = MakeRow(rng, 4096, 2);
    const Bytes coded = EncodeRow(px);
    EXPECT_EQ(coded[0], 1);
    EXPECT_LT(coded.size(), px.size() * 4 / 4);  // long constant slopes: far below a quarter
}

TEST(QelZDMHRoundTrip, LongestRunsAndWrapAround) {
    // A channel that climbs through 255 back to 0 and holds long constant stretches exercises
    // runs of the maximum length (263) and differences taken modulo 256.
    Pixels px(2000);
    for (int i = 0; i < 2000; ++i) px[size_t(i)] = {uint8_t(i * 3), uint8_t(250 + i), uint8_t(i < 1000 ? 7 : 200), 255};
    const Bytes coded = EncodeRow(px);
    EXPECT_EQ(coded[0], 1);
    Pixels back(2000);
    EXPECT_EQ(QelZDMH::Decode(back.data(), coded.data(), 2000, int32_t(coded.size())), int32_t(coded.size()));
    EXPECT_TRUE(SamePixels(back, px));
}

// ---- Damaged input ----

TEST(QelZDMHDamage, TruncatedInputIsReportedNeverOverread) {
    std::mt19937 rng(5);
    for (int kind = 0; kind < 3; ++kind) {
        const int32_t n = 300;
        const Pixels px = MakeRow(rng, n, kind);
        const Bytes coded = EncodeRow(px);
        const Bytes alpha = EncodeAlphaRow(px);
        for (int32_t len = 0; len < int32_t(coded.size()); ++len) {
            // An exact-size heap copy lets AddressSanitizer catch any read past the end.
            std::unique_ptr<uint8_t[]> in(new uint8_t[size_t(len) + (len == 0)]);
            std::memcpy(in.get(), coded.data(), size_t(len));
            Pixels back(static_cast<size_t>(n));
            ASSERT_EQ(QelZDMH::Decode(back.data(), in.get(), n, len), len + 1) << kind << " " << len;
        }
        for (int32_t len = 0; len < int32_t(alpha.size()); ++len) {
            std::unique_ptr<uint8_t[]> in(new uint8_t[size_t(len) + (len == 0)]);
            std::memcpy(in.get(), alpha.data(), size_t(len));
            Pixels back(static_cast<size_t>(n));
            ASSERT_EQ(QelZDMH::DecodeAlpha(back.data(), in.get(), n, len), len + 1) << kind << " " << len;
        }
    }
}

TEST(QelZDMHDamage, BadStreamsCannotMatchTheirLength) {
    Pixels back(3);
    // A run of at least 8 in a channel of 3 pixels would pass the last pixel.
    Bytes run = {1, 0};
    const Bytes bits = PackBits({"0011010110", "011"});
    run.insert(run.end(), bits.begin(), bits.end());
    EXPECT_EQ(QelZDMH::Decode(back.data(), run.data(), 3, int32_t(run.size())), int32_t(run.size()) + 1);
    EXPECT_EQ(QelZDMH::DecodeAlpha(back.data(), run.data(), 3, int32_t(run.size())), int32_t(run.size()) + 1);
    // A run marker followed by another marker instead of a count.
    Bytes twice = {1, 0};
    const Bytes bits2 = PackBits({"0011010110", "0011010110"});
    twice.insert(twice.end(), bits2.begin(), bits2.end());
    EXPECT_EQ(QelZDMH::DecodeAlpha(back.data(), twice.data(), 3, int32_t(twice.size())), int32_t(twice.size()) + 1);
    // Unknown form byte; raw forms shorter than the pixels.
    const Bytes form2 = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(QelZDMH::Decode(back.data(), form2.data(), 3, 13), 14);
    const Bytes shortRaw = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(QelZDMH::Decode(back.data(), shortRaw.data(), 3, 12), 13);
    EXPECT_EQ(QelZDMH::DecodeAlpha(back.data(), shortRaw.data(), 12, 12), 13);
    // Nothing to decode consumes nothing; a length that cannot grow gives -1.
    EXPECT_EQ(QelZDMH::Decode(back.data(), shortRaw.data(), 0, 12), 0);
    EXPECT_EQ(QelZDMH::Decode(back.data(), form2.data(), 3, INT32_MAX - 1), INT32_MAX);
}

TEST(QelZDMHDamage, DecodingNeverWritesPastNPixels) {
    // A valid stream of 50 pixels decoded as 20: the decoder stops at 20 and leaves the guard.
    std::mt19937 rng(8);
    const Pixels px = MakeRow(rng, 50, 2);
    const Bytes coded = EncodeRow(px);
    ASSERT_EQ(coded[0], 1);
    Pixels back(21, _QELZPIXEL32{0x5A, 0x5A, 0x5A, 0x5A});
    QelZDMH::Decode(back.data(), coded.data(), 20, int32_t(coded.size()));
    const _QELZPIXEL32 guard = back[20];
    EXPECT_TRUE(guard.b == 0x5A && guard.g == 0x5A && guard.r == 0x5A && guard.a == 0x5A);
}

// ---- Fixed-point divisor ----

TEST(QelZDivTest, ReciprocalsAndQuotients) {
    QelZDiv d;
    d.SetDiv(255);
    EXPECT_EQ(d.m_nDiv, 255);
    EXPECT_EQ(d.m_nMul, 8421504);
    EXPECT_EQ(d.Div(255 * 255), 254);  // one below the exact quotient
    EXPECT_EQ(d.Div(510), 1);

    d.SetDiv(1);
    EXPECT_EQ(d.m_nMul, 2147483647);
    EXPECT_EQ(d.Div(1000), 999);
    EXPECT_EQ(d.Div(0), 0);

    d.SetDiv(-1);
    EXPECT_EQ(d.m_nMul, INT32_MIN);
    EXPECT_EQ(d.Div(7), -7);

    d.SetDiv(3);
    EXPECT_EQ(d.m_nMul, 715827882);
    EXPECT_EQ(d.Div(-9), -3);  // arithmetic shift: floor of -8.99999...

    // The divisor held already: nothing is recomputed.
    d.m_nMul = 12345;
    d.SetDiv(3);
    EXPECT_EQ(d.m_nMul, 12345);

    QelZDiv fresh;
    EXPECT_EQ(fresh.m_nDiv, 0);
    fresh.SetDiv(0);
    EXPECT_EQ(fresh.Div(100), 0);
}
