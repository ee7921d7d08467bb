// The TIFF LZW codec on its own: the shapes of encoded streams, the old-style variant, the table
// reset, the predictor, the strip geometry, corrupt streams, and round trips of 0 to 1 MiB.
#include <gtest/gtest.h>

#include <random>

#include "qelz/rawcodec/LZWTiffTestSupport.h"

using namespace lzw_test;

namespace {

// Codes packed 9 bits wide, most (TIFF 6.0) or least (old style) significant bit first.
Bytes Pack(const std::vector<int>& codes, bool lsb) {
    Bytes out;
    uint64_t acc = 0;
    int n = 0;
    for (int c : codes) {
        if (lsb) {
            acc |= uint64_t(c) << n;
            n += 9;
            while (n >= 8) out.push_back(uint8_t(acc)), acc >>= 8, n -= 8;
        } else {
            acc = acc << 9 | uint64_t(c);
            n += 9;
            while (n >= 8) out.push_back(uint8_t(acc >> (n - 8))), n -= 8;
        }
    }
    if (n > 0) out.push_back(lsb ? uint8_t(acc) : uint8_t(acc << (8 - n)));
    return out;
}

Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

}  // namespace

TEST(LZWTiffCodec, StreamShapes) {
    // No input: the end-of-information code alone.
    EXPECT_EQ(Encode({}), (Bytes{0x80, 0x80}));
    // One byte: clear, the byte, end of information, 27 bits in 4 bytes.
    const Bytes one = Encode({0x41});
    EXPECT_EQ(one, Pack({256, 0x41, 257}, false));
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(DecodeRow(one, 1), Bytes{0x41});
    // A run of 256 equal bytes shrinks.
    const Bytes run(256, 7);
    const Bytes code = Encode(run);
    EXPECT_LT(code.size(), 256u);
    EXPECT_EQ(DecodeRow(code, 256), run);
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    int32_t size;
    int16_t status;
    Bytes expect;
};

TEST(LZWTiffCodec, DecodeCases) {
    const DecodeCase cases[] = {
        {"TIFF 6.0 with repeat", Pack({256, 'A', 'B', 258, 260, 257}, false), 7, 0, Text("ABABABA")},
        // Old style: codes least significant bit first, recognised by 0x00 then a set low bit.
        {"old style", Pack({256, 'A', 'B', 258, 260, 257}, true), 7, 0, Text("ABABABA")},
        // A stream that fills the buffer needs no end code.
        {"no end code", Pack({256, 'x', 'y'}, false), 2, 0, Text("xy")},
        // A string longer than the room left fills the buffer with its front.
        {"cut string", Pack({256, 'A', 'B', 258}, false), 3, 0, Text("ABA")},
        {"ends early", Pack({256, 'x', 257}, false), 2, -1, {}},
        {"bits run out", Pack({256, 'x'}, false), 2, -1, {}},
        {"no clear first", Pack({'x', 'y', 257}, false), 2, -1, {}},
        {"code beyond table", Pack({256, 'x', 259, 257}, false), 3, -1, {}},
        {"string after clear", Pack({256, 258, 257}, false), 2, -1, {}},
        {"empty strip", {}, 1, -1, {}},
    };
    for (const DecodeCase& c : cases) {
        int16_t st = 99;
        const Bytes got = DecodeRow(c.stream, c.size, &st);
        EXPECT_EQ(st, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(got, c.expect) << c.name;
        }
    }
    // 0x80 0x00 is a TIFF 6.0 clear code, not the old-style mark.
    EXPECT_EQ(Pack({256, 'A', 257}, false)[0], 0x80);
}

TEST(LZWTiffCodec, TableResetAt4094) {
    std::mt19937 rng(5);
    Bytes in(20000);
    for (auto& b : in) b = uint8_t(rng());
    const Bytes code = Encode(in);
    const auto codes = Codes(code);
    ASSERT_GE(codes.size(), 3840u);
    ASSERT_EQ(codes[0].first, 256);
    // The table fills after 3836 new strings: the clear follows, written 12 bits wide, and the
    // next code is 9 bits wide again.
    size_t second = 0;
    for (size_t i = 1; i < codes.size() && !second; ++i)
        if (codes[i].first == 256) second = i;
    ASSERT_EQ(second, 1u + 3836u);
    EXPECT_EQ(codes[second].second, 12);
    EXPECT_EQ(codes[second + 1].second, 9);
    EXPECT_EQ(DecodeRow(code, int32_t(in.size())), in);
}

TEST(LZWTiffCodec, Predictor) {
    Geometry g;
    g.width = 2, g.spp = 3, g.predictor = 2, g.length = 2, g.rowsPerStrip = 2;
    QelZEncoderLZWTiff enc;
    ASSERT_EQ(enc.InitData(MakeIfd(g)), 0);
    Bytes rows{10, 20, 30, 11, 22, 33, 5, 6, 7, 4, 4, 4};
    const Bytes original = rows;
    ASSERT_EQ(enc.EncodeLzwBuffer(rows.data(), int32_t(rows.size())), 0);
    // Each row is differenced on its own; the caller's rows hold the differences.
    EXPECT_EQ(rows, (Bytes{10, 20, 30, 1, 2, 3, 5, 6, 7, 255, 254, 253}));
    QelZDecompressorLZWTiff dec;
    dec.InitData(MakeIfd(g));
    ASSERT_EQ(dec.DecodeLzwBuffer(enc.GetEncodeBuffer(), enc.GetEncodeBufferSize(), 0), 0);
    EXPECT_EQ(Bytes(dec.GetDecodeBuffer(), dec.GetDecodeBuffer() + 12), original);

    // 16-bit samples are differenced in the strip's byte order.
    for (bool big : {false, true}) {
        Geometry h;
        h.width = 3, h.bits = 16, h.predictor = 2;
        const Bytes words = big ? Bytes{0x01, 0x02, 0x03, 0x05, 0x00, 0x01} : Bytes{0x02, 0x01, 0x05, 0x03, 0x01, 0x00};
        QelZEncoderLZWTiff e;
        ASSERT_EQ(e.InitData(MakeIfd(h), big), 0);
        Bytes w = words;
        ASSERT_EQ(e.EncodeLzwBuffer(w.data(), 6), 0);
        EXPECT_EQ(w, big ? (Bytes{0x01, 0x02, 0x02, 0x03, 0xFC, 0xFC}) : (Bytes{0x02, 0x01, 0x03, 0x02, 0xFC, 0xFC}));
        QelZDecompressorLZWTiff d;
        d.InitData(MakeIfd(h), big);
        ASSERT_EQ(d.DecodeLzwBuffer(e.GetEncodeBuffer(), e.GetEncodeBufferSize(), 0), 0);
        EXPECT_EQ(Bytes(d.GetDecodeBuffer(), d.GetDecodeBuffer() + 6), words) << big;
    }

    // Other depths are left alone.
    Geometry t;
    t.width = 4, t.bits = 12, t.predictor = 2;
    Bytes twelve{1, 2, 3, 4, 5, 6};
    QelZEncoderLZWTiff e12;
    ASSERT_EQ(e12.InitData(MakeIfd(t)), 0);
    ASSERT_EQ(e12.EncodeLzwBuffer(twelve.data(), 6), 0);
    EXPECT_EQ(twelve, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(LZWTiffCodec, StripGeometry) {
    Geometry g;
    g.width = 3, g.length = 100, g.rowsPerStrip = 32;
    QelZDecompressorLZWTiff dec;
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.StripRows(0), 32);
    EXPECT_EQ(dec.StripRows(3), 4);
    EXPECT_EQ(dec.StripRows(4), 0);
    EXPECT_EQ(dec.StripRows(-1), 0);
    g.length = 96;
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.StripRows(2), 32);
    EXPECT_EQ(dec.StripRows(3), 0);
    g.rowsPerStrip = -1;  // absent: one strip of all rows
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.StripRows(0), 96);
    EXPECT_EQ(dec.StripRows(1), 0);
    g.rowsPerStrip = 0;  // refused
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.StripRows(0), 0);

    // The strip number follows successful decodes only; a strip past the image fails.
    g.length = 10, g.rowsPerStrip = 4;
    dec.InitData(MakeIfd(g));
    Bytes rows(12, 9);
    const Bytes code = Encode(rows);
    ASSERT_EQ(dec.DecodeLzwBuffer(code.data(), int32_t(code.size()), 1), 0);
    EXPECT_EQ(dec.GetStripeNo(), 1);
    const Bytes three = Encode(Bytes(3, 9));
    EXPECT_EQ(dec.DecodeLzwBuffer(three.data(), int32_t(three.size()), 2), -1);  // 6 bytes asked
    EXPECT_EQ(dec.GetStripeNo(), -1);
    const Bytes six = Encode(Bytes(6, 9));
    EXPECT_EQ(dec.DecodeLzwBuffer(six.data(), int32_t(six.size()), 2), 0);
    EXPECT_EQ(dec.GetDecodeBufferSize(), 6);
    EXPECT_EQ(dec.DecodeLzwBuffer(six.data(), int32_t(six.size()), 3), -1);
    EXPECT_EQ(dec.GetStripeNo(), -1);
}

TEST(LZWTiffCodec, NeverWritesPastTheStrip) {
    // A strip with far more data than asked decodes the first bytes only.
    std::mt19937 rng(9);
    Bytes in(50000);
    for (auto& b : in) b = uint8_t(rng() % 4);
    const Bytes code = Encode(in);
    EXPECT_EQ(DecodeRow(code, 1000), Bytes(in.begin(), in.begin() + 1000));
    // A few bytes of code cannot ask for a huge buffer.
    Geometry g;
    g.width = 1 << 20, g.length = 1 << 10, g.rowsPerStrip = 1 << 10;
    QelZDecompressorLZWTiff dec;
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.DecodeLzwBuffer(code.data(), 16, 0), -1);
    // Sizes from absurd depths and sample counts do not overflow into a small buffer.
    g.width = INT32_MAX, g.length = 1, g.rowsPerStrip = 1, g.bits = 65535, g.spp = 65535;
    dec.InitData(MakeIfd(g));
    EXPECT_EQ(dec.TIFFScanlineSize(), 0);
    EXPECT_EQ(dec.DecodeLzwBuffer(code.data(), int32_t(code.size()), 0), -1);
}

TEST(LZWTiffCodec, RandomRoundTrips) {
    std::mt19937 rng(77);
    for (int32_t size : {1, 2, 3, 257, 4093, 4096, 10001, 65543, 300000, 1 << 20}) {
        for (int kind = 0; kind < 3; ++kind) {
            Bytes in(static_cast<size_t>(size));
            uint8_t v = 0;
            for (size_t i = 0; i < in.size(); ++i) {
                if (kind == 0) in[i] = uint8_t(rng());                         // noise
                else if (kind == 1) in[i] = (rng() % 16) ? v : (v = uint8_t(rng()));  // runs
                else in[i] = uint8_t(i / 7 + (rng() % 3));                      // a ramp
            }
            const Bytes code = Encode(in);
            ASSERT_FALSE(code.empty());
            int16_t st = 1;
            const Bytes out = DecodeRow(code, size, &st);
            ASSERT_EQ(st, 0) << size << " " << kind;
            ASSERT_TRUE(out == in) << size << " " << kind;
        }
    }
}
