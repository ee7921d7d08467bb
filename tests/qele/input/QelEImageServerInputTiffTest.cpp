// The TIFF input on made files: photometric defaults of grey and bilevel data, bit positions of
// a bilevel rectangle, 16-bit RGB as format 64, 32 (high bytes, reducible) and 48 (scaled, both
// byte orders), the range from the file's tags, strips without RowsPerStrip, LZW strips made by
// our encoder, the Kodak one-strip form, and the directories that are refused at open or per line.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/input/TiffInputTestSupport.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/rawcodec/LZWTiffTestSupport.h"
#include "qelz/rawcodec/RawStreamEncoders.h"

namespace {

using tifftest::Bytes;
using tifftest::StripTiff;

// The input with its line hook reachable, for formats the line loop never asks for.
class LineAccess : public QelEImageServerInputTiff {
public:
    using QelEImageServerInputTiff::GetLineInternal;
};

Bytes Row(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}

// A computed row of n samples of the given bytes each (16-bit samples in the file's order).
Bytes PatternRow(uint32_t width, int spp, int bytes, int y, bool big) {
    Bytes b;
    for (uint32_t x = 0; x < width; ++x)
        for (int s = 0; s < spp; ++s) {
            const uint32_t v = (x * 977u + uint32_t(y) * 131u + uint32_t(s) * 29u) * 2654435761u >> 13;
            if (bytes == 1) {
                b.push_back(uint8_t(v));
            } else if (big) {
                b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
            } else {
                b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
            }
        }
    return b;
}

uint16_t Get16(const Bytes& row, size_t sample, bool big) {
    return big ? uint16_t(row[2 * sample] << 8 | row[2 * sample + 1]) : uint16_t(row[2 * sample + 1] << 8 | row[2 * sample]);
}

class TiffInput : public nodetest::NodeFixture {};

TEST_F(TiffInput, GreyAndBilevelPhotometricDefaults) {
    // 8-bit grey: without the tag the samples are inverted (WhiteIsZero); with BlackIsZero not.
    for (int photometric : {-1, 0, 1}) {
        SCOPED_TRACE(photometric);
        StripTiff t;
        t.width = 4, t.height = 2, t.spp = 1, t.photometric = photometric;
        t.rows = {Row({0, 10, 200, 255}), Row({1, 2, 3, 4})};
        auto o = tifftest::Open(t.Build());
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), 8);
        int16_t st;
        const Bytes got = tifftest::ReadAll(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(got.size(), 32u);
        const bool invert = photometric != 1;
        for (size_t i = 0; i < 8; ++i) {
            const uint8_t s = t.rows[i / 4][i % 4];
            const uint8_t want = invert ? uint8_t(255 - s) : s;
            EXPECT_EQ(got[4 * i], want);
            EXPECT_EQ(got[4 * i + 1], want);
            EXPECT_EQ(got[4 * i + 2], want);
            EXPECT_EQ(got[4 * i + 3], 255);
        }
    }
    // Bilevel: a set bit is black without the tag and with WhiteIsZero, white with BlackIsZero.
    for (int photometric : {-1, 0, 1}) {
        SCOPED_TRACE(photometric);
        StripTiff t;
        t.width = 10, t.height = 1, t.bits = 1, t.spp = 1, t.photometric = photometric;
        t.rows = {Row({0xA5, 0x40})};  // 1010 0101 01
        auto o = tifftest::Open(t.Build());
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), 1);
        int16_t st;
        const Bytes got = tifftest::ReadAll(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        const int bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
        for (int i = 0; i < 10; ++i) {
            const bool black = photometric == 1 ? !bits[i] : bits[i];
            EXPECT_EQ(got[4 * size_t(i)], black ? 0 : 255) << i;
        }
    }
}

TEST_F(TiffInput, BilevelRectangleStartsAtItsBit) {
    // Pixel x is set exactly when x is a multiple of 3; a 20-pixel rectangle from pixel 13 reads
    // bytes 1 to 4 and starts at bit 5 of byte 1.
    StripTiff t;
    t.width = 40, t.height = 3, t.bits = 1, t.spp = 1, t.photometric = 1;
    Bytes row(5, 0);
    for (int x = 0; x < 40; ++x)
        if (x % 3 == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    t.rows = {row, row, row};
    auto o = tifftest::Open(t.Build());
    ASSERT_EQ(o->status, 0);
    const _QELZRECT r{13, 1, 33, 2};
    int16_t st;
    const Bytes got = tifftest::ReadAll(*o->node, &r, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(got.size(), 80u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[4 * size_t(i)], (13 + i) % 3 == 0 ? 255 : 0) << 13 + i;
}

TEST_F(TiffInput, SixteenBitRgbFormatsAndByteOrders) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        StripTiff t;
        t.big = big, t.width = 9, t.height = 6, t.bits = 16, t.rowsPerStrip = 4;
        for (int y = 0; y < 6; ++y) t.rows.push_back(PatternRow(9, 3, 2, y, big));
        const Bytes file = t.Build();

        // No preference: format 64, the samples in host order, alpha the maximum.
        auto o = tifftest::Open(file);
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetPixelFormat(), 64);
        EXPECT_EQ(o->node->GetPixelMaxValue().r, 65535);
        EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), 49);
        const int32_t* ability = o->node->GetPyramidAbility();
        EXPECT_EQ(ability[0], 1);
        EXPECT_EQ(ability[1], 0) << "format 64 is not reduced";
        int16_t st;
        const Bytes got = tifftest::ReadAll(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                uint16_t px[4];
                std::memcpy(px, &got[(size_t(y) * 9 + size_t(x)) * 8], 8);
                EXPECT_EQ(px[0], Get16(t.rows[size_t(y)], size_t(x) * 3 + 2, big));
                EXPECT_EQ(px[1], Get16(t.rows[size_t(y)], size_t(x) * 3 + 1, big));
                EXPECT_EQ(px[2], Get16(t.rows[size_t(y)], size_t(x) * 3, big));
                EXPECT_EQ(px[3], 65535);
            }

        // Format 48 through the line hook, scaled to a maximum of 4095.
        LineAccess node;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        ASSERT_EQ(node.Open(&s, -2), 0);
        std::vector<uint16_t> line(9 * 3);
        const _QELZPIXEL64 max{4095, 4095, 4095, 65535};
        const QelZRect image(0, 0, 9, 6);
        ASSERT_EQ(node.GetLineInternal(&s, line.data(), 48, image, image, _QELZPIXEL64{0, 0, 0, 0}, max, 5), 0);
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(line[size_t(x) * 3 + 2], Get16(t.rows[5], size_t(x) * 3, big) * 4095u / 65535u);

        // A request for 32: the high bytes, range 0 ... 255, and reducible.
        auto o32 = tifftest::Open(file, 32, 2);
        ASSERT_EQ(o32->status, 0);
        EXPECT_EQ(o32->node->GetPixelFormat(), 32);
        EXPECT_EQ(o32->node->GetPixelMaxValue().g, 255);
        EXPECT_EQ(o32->node->GetImageRect().right, 4);
        EXPECT_EQ(o32->node->GetImageRect().bottom, 3);
        const Bytes reduced = tifftest::ReadAll(*o32->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const Bytes& row = t.rows[size_t(y) * 2];
                EXPECT_EQ(reduced[(size_t(y) * 4 + size_t(x)) * 4 + 2], Get16(row, size_t(x) * 6, big) >> 8);
                EXPECT_EQ(reduced[(size_t(y) * 4 + size_t(x)) * 4], Get16(row, size_t(x) * 6 + 2, big) >> 8);
            }
        // A request for 48 (neither the default nor 32) is refused.
        EXPECT_EQ(tifftest::Open(file, 48)->status, -1);
    }
}

TEST_F(TiffInput, Format48FromEightBitRgb) {
    StripTiff t;
    t.width = 2, t.height = 1;
    t.rows = {Row({255, 128, 0, 1, 2, 3})};
    const Bytes file = t.Build();
    LineAccess node;
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    ASSERT_EQ(node.Open(&s, -2), 0);
    uint16_t line[6];
    const _QELZPIXEL64 max{4095, 4095, 4095, 255};
    const QelZRect image(0, 0, 2, 1);
    ASSERT_EQ(node.GetLineInternal(&s, line, 48, image, image, _QELZPIXEL64{0, 0, 0, 0}, max, 0), 0);
    EXPECT_EQ(line[2], 4095);  // red 255
    EXPECT_EQ(line[1], 2055);  // green 128
    EXPECT_EQ(line[0], 0);
    // Formats the input does not deliver.
    EXPECT_EQ(node.GetLineInternal(&s, line, 24, image, image, _QELZPIXEL64{0, 0, 0, 0}, max, 0), -1);
    EXPECT_EQ(node.GetLineInternal(&s, line, 64, image, image, _QELZPIXEL64{0, 0, 0, 0}, max, 0), -1);
}

TEST_F(TiffInput, StripsWithoutRowsPerStrip) {
    // 1000 rows in 3 strips without RowsPerStrip: 334 rows a strip, row 668 starts the third.
    StripTiff t;
    t.width = 2, t.height = 1000, t.spp = 1, t.photometric = 1, t.rowsPerStrip = 334, t.rowsPerStripTag = -1;
    for (int y = 0; y < 1000; ++y) t.rows.push_back(Row({y & 0xFF, (y >> 8) + 100}));
    auto o = tifftest::Open(t.Build());
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetRowsPerStrip(), 334);
    int16_t st;
    const _QELZRECT r{0, 667, 2, 669};
    const Bytes got = tifftest::ReadAll(*o->node, &r, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(got[0], 667 & 0xFF);
    EXPECT_EQ(got[4], 102);
    EXPECT_EQ(got[8], 668 & 0xFF);
    EXPECT_EQ(got[12], 102);

    // RowsPerStrip 2^32 - 1 (one strip of everything) reads the same way.
    StripTiff one = t;
    one.rowsPerStrip = 1000, one.rowsPerStripTag = int32_t(0xFFFFFFFF);
    auto o1 = tifftest::Open(one.Build());
    ASSERT_EQ(o1->status, 0);
    EXPECT_EQ(o1->node->GetRowsPerStrip(), 1000);
}

TEST_F(TiffInput, RangeFromTheFile) {
    struct Case {
        const char* name;
        std::vector<uint16_t> minSample, maxSample;
        std::vector<std::pair<uint32_t, uint32_t>> reference;
        int16_t status;
        _QELZPIXEL64 min, max;
    } cases[] = {
        {"defaults", {}, {}, {}, 0, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"min and max per sample", {1, 2, 3}, {201, 202, 203}, {}, 0, {3, 2, 1, 0}, {203, 202, 201, 255}},
        {"reference black and white",
         {},
         {},
         {{10, 1}, {240, 1}, {20, 1}, {230, 1}, {30, 1}, {70000, 1}},
         0,
         {30, 20, 10, 0},
         {65535, 230, 240, 255}},
        {"a count that does not match is ignored", {5}, {100}, {}, 0, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"maximum 0", {}, {0, 200, 200}, {}, -1, {}, {}},
        {"minimum above maximum", {250, 0, 0}, {200, 200, 200}, {}, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripTiff t;
        t.width = 2, t.height = 1, t.minSample = c.minSample, t.maxSample = c.maxSample;
        t.referenceBlackWhite = c.reference;
        t.rows = {Row({1, 2, 3, 4, 5, 6})};
        auto o = tifftest::Open(t.Build());
        EXPECT_EQ(o->status, c.status);
        if (c.status != 0) continue;
        const _QELZPIXEL64 lo = o->node->GetPixelMinValue(), hi = o->node->GetPixelMaxValue();
        const uint16_t got[7] = {lo.b, lo.g, lo.r, hi.b, hi.g, hi.r, hi.a};
        const uint16_t want[7] = {c.min.b, c.min.g, c.min.r, c.max.b, c.max.g, c.max.r, c.max.a};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], want[i]) << i;
    }
}

TEST_F(TiffInput, LzwStripsOfOurEncoder) {
    // RGB, RGBA and 16-bit RGB in strips of 5 rows, with and without the predictor, both orders.
    struct Case {
        int bits, spp, predictor;
        bool big;
    } cases[] = {{8, 3, 1, false}, {8, 3, 2, true}, {8, 4, 2, false}, {16, 3, 1, true}, {16, 3, 2, false}, {16, 3, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.spp) + " samples, predictor " +
                     std::to_string(c.predictor) + (c.big ? " MM" : " II"));
        StripTiff t;
        t.big = c.big, t.width = 23, t.height = 12, t.bits = c.bits, t.spp = c.spp, t.compression = 5;
        t.rowsPerStrip = 5, t.predictor = c.predictor;
        for (int y = 0; y < 12; ++y) t.rows.push_back(PatternRow(23, c.spp, c.bits / 8, y, c.big));
        lzw_test::Geometry g;
        g.width = 23, g.bits = c.bits, g.spp = c.spp, g.predictor = c.predictor;
        for (int y = 0; y < 12; y += 5) {
            Bytes plain;
            for (int k = y; k < std::min(12, y + 5); ++k) plain.insert(plain.end(), t.rows[size_t(k)].begin(), t.rows[size_t(k)].end());
            g.length = g.rowsPerStrip = std::min(12, y + 5) - y;
            t.strips.push_back(lzw_test::Encode(plain, g, c.big));
            ASSERT_FALSE(t.strips.back().empty());
        }
        auto o = tifftest::Open(t.Build());
        ASSERT_EQ(o->status, 0);
        int16_t st;
        // Rows out of order across strips: each strip is decoded when it is needed.
        for (int32_t y : {11, 0, 6, 5, 4}) {
            const _QELZRECT r{0, y, 23, y + 1};
            const Bytes got = tifftest::ReadAll(*o->node, &r, &st);
            ASSERT_EQ(st, 0) << y;
            const Bytes& row = t.rows[size_t(y)];
            for (size_t x = 0; x < 23; ++x) {
                if (c.bits == 8) {
                    EXPECT_EQ(got[4 * x], row[c.spp * x + 2]);
                    EXPECT_EQ(got[4 * x + 2], row[c.spp * x]);
                    EXPECT_EQ(got[4 * x + 3], c.spp == 4 ? row[4 * x + 3] : 255);
                } else {
                    uint16_t px[4];
                    std::memcpy(px, &got[8 * x], 8);
                    EXPECT_EQ(px[0], Get16(row, 3 * x + 2, c.big));
                    EXPECT_EQ(px[2], Get16(row, 3 * x, c.big));
                }
            }
        }
    }
}

TEST_F(TiffInput, KodakYCbCrStripReadsOnceInOrder) {
    const int32_t w = 40, h = 6;
    const raw_enc::KodakImage img = raw_enc::EncodeKodakYCbCr(w, h, 3);
    StripTiff t;
    t.width = uint32_t(w), t.height = uint32_t(h), t.bits = 12, t.spp = 3, t.photometric = 6, t.compression = 65000;
    t.strips = {img.data};
    auto o = tifftest::Open(t.Build());
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), 54);
    int16_t st;
    const Bytes got = tifftest::ReadAll(*o->node, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int16_t Y = int16_t(img.lines[(size_t(y) * size_t(w) + size_t(x)) * 3]);
            EXPECT_EQ(got[(size_t(y) * size_t(w) + size_t(x)) * 4], uint8_t(Y / 8));
        }
    // One pass per open: after the last line every further line answers -1.
    EXPECT_NE(tifftest::ReadAll(*o->node, nullptr, &st).size(), got.size());
    EXPECT_EQ(st, -1);

    // Without byte counts, or in more than one strip, the Kodak form is refused.
    StripTiff noCounts = t;
    noCounts.stripByteCounts = false;
    EXPECT_EQ(tifftest::Open(noCounts.Build())->status, -1);
    StripTiff two = t;
    two.strips = {img.data, img.data};
    EXPECT_EQ(tifftest::Open(two.Build())->status, -1);
}

TEST_F(TiffInput, RefusedDirectories) {
    auto base = [] {
        StripTiff t;
        t.width = 6, t.height = 4, t.rowsPerStrip = 2;
        for (int y = 0; y < 4; ++y) t.rows.push_back(PatternRow(6, 3, 1, y, false));
        return t;
    };
    struct Case {
        const char* name;
        void (*change)(StripTiff&);
    } cases[] = {
        {"planar configuration 2", [](StripTiff& t) { t.planar = 2; }},
        {"fill order 2", [](StripTiff& t) { t.fillOrder = 2; }},
        {"tiled", [](StripTiff& t) { t.tiled = true; }},
        {"rows per strip 0", [](StripTiff& t) { t.rowsPerStripTag = 0; }},
        {"LZW without byte counts", [](StripTiff& t) { t.compression = 5, t.stripByteCounts = false; }},
        {"deflate", [](StripTiff& t) { t.compression = 8; }},
        {"packbits", [](StripTiff& t) { t.compression = 32773; }},
        {"16-bit grey", [](StripTiff& t) { t.bits = 16, t.spp = 1, t.photometric = 1; }},
        {"palette", [](StripTiff& t) { t.spp = 1, t.photometric = 3; }},
        {"CMYK", [](StripTiff& t) { t.spp = 4, t.photometric = 5; }},
        {"JPEG compression 7", [](StripTiff& t) { t.compression = 7, t.photometric = 6; }},
        {"width 0", [](StripTiff& t) { t.width = 0; }},
        {"a row longer than the file", [](StripTiff& t) { t.width = 300000000; }},
        {"no strips", [](StripTiff& t) { t.stripsOverride = 0; }},
        {"JPEG stream beyond the end of the file", [](StripTiff& t) { t.jpegInterchangeFormat = 0x7FFFFFF0; }},
    };
    StripTiff good = base();
    EXPECT_EQ(tifftest::Open(good.Build())->status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripTiff t = base();
        c.change(t);
        EXPECT_NE(tifftest::Open(t.Build())->status, 0);
    }
    // BigTIFF: the header's version 43.
    Bytes big = good.Build();
    big[2] = 43;
    EXPECT_NE(tifftest::Open(big)->status, 0);
}

TEST_F(TiffInput, FieldByFieldDescription) {
    QelEImageServerInputTiffBase node;
    EXPECT_EQ(node.GetObjectType(), 1100);
    EXPECT_EQ(node.GetPyramidAbility()[15], 16) << "nothing described yet: every factor";
    QelZBuffer<uint32_t> offsets(2), counts(2);
    offsets.GetData()[0] = 8, offsets.GetData()[1] = 20;
    counts.GetData()[0] = counts.GetData()[1] = 12;
    const _QELZRECT rect{0, 0, 2, 4};
    const _QELZPIXEL64 lo{0, 0, 0, 0}, hi{255, 255, 255, 255};
    EXPECT_EQ(node.SetJpegInfo(-5), -1);
    EXPECT_EQ(node.SetJpegInfo(100), 0);
    EXPECT_EQ(node.GetJpegOffset(), 100);
    EXPECT_EQ(node.GetPyramidAbility()[3], 8);
    EXPECT_EQ(node.GetPyramidAbility()[4], 0);
    // Rows per strip 0 would divide by zero; the Kodak form needs its byte counts.
    EXPECT_EQ(node.SetTiffInfo(32, 25, rect, lo, hi, 0, offsets, 1, 2, 0, &counts), -1);
    EXPECT_EQ(node.SetTiffInfo(32, 54, rect, lo, hi, 4, offsets, 65000, 6, 0, nullptr), -1);
    EXPECT_EQ(node.GetJpegOffset(), 100) << "a refused description changes nothing";
    EXPECT_EQ(node.SetTiffInfo(32, 25, rect, lo, hi, 2, offsets, 1, 2, 0, &counts), 0);
    EXPECT_EQ(node.GetJpegOffset(), -1);
    EXPECT_EQ(node.GetRowsPerStrip(), 2);
    EXPECT_EQ(node.GetTiffPixelFormatII(), 25);
    EXPECT_EQ(node.SetTiffInfo(64, 49, rect, lo, hi, 2, offsets, 1, 2, 0, &counts), 0);
    EXPECT_EQ(node.GetPyramidAbility()[1], 0) << "format 64 is not reduced";
    EXPECT_EQ(node.SetTiffInfo(nullptr, 0, 0), -1);
}

TEST_F(TiffInput, LinesBeyondTheStripsOrTheFileFail) {
    // Two strips of two rows for an image of six rows: rows 4 and 5 have no strip.
    StripTiff t;
    t.width = 6, t.height = 6, t.rowsPerStrip = 2, t.stripsOverride = 2;
    for (int y = 0; y < 6; ++y) t.rows.push_back(PatternRow(6, 3, 1, y, false));
    auto o = tifftest::Open(t.Build());
    ASSERT_EQ(o->status, 0);
    int16_t st;
    const _QELZRECT upper{0, 0, 6, 4};
    EXPECT_EQ(tifftest::ReadAll(*o->node, &upper, &st).size(), 6u * 4 * 4);
    EXPECT_EQ(st, 0);
    const _QELZRECT lower{0, 4, 6, 5};
    tifftest::ReadAll(*o->node, &lower, &st);
    EXPECT_EQ(st, -1);

    // A strip that runs past the end of the file: its rows fail with the stream's status.
    StripTiff past = t;
    past.stripsOverride = -1;
    Bytes file = past.Build();
    auto o2 = tifftest::Open(file);
    ASSERT_EQ(o2->status, 0);
    // Cut the stream inside the last strip (the strips lie before the directory, so the node
    // keeps its description while the bytes go).
    o2->storage->SetBuffer(o2->bytes.data(), 8 + 6 * 3 * 5);
    const _QELZRECT last{0, 5, 6, 6};
    tifftest::ReadAll(*o2->node, &last, &st);
    EXPECT_NE(st, 0);
    const _QELZRECT first{0, 0, 6, 1};
    tifftest::ReadAll(*o2->node, &first, &st);
    EXPECT_EQ(st, 0);
}

}  // namespace
