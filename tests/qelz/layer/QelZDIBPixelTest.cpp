// Pixel and row access, sequential rows and run-length decoding of bitmaps.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/layer/QelZDIB.h"

namespace {

tagQEL_WRGBQUAD Quad(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) { return {b, g, r, a}; }

uint32_t V(const tagQEL_WRGBQUAD& q) {
    return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbReserved) << 24;
}

uint16_t Word(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Where 1- and 4-bit pixels live, and what raw reads and writes give at each depth.
TEST(QelZDIBPixel, RawPixelsByDepth) {
    QelZDIB one;
    ASSERT_TRUE(one.Create(16, -1, 1));
    one.GetPixelPointer()[1] = 0x40;  // bit 6 of byte 1
    unsigned char v = 9;
    for (int32_t x = 0; x < 16; ++x) {
        ASSERT_TRUE(one.GetPixel(x, 0, &v));
        EXPECT_EQ(v, x == 9 ? 1 : 0) << x;
    }
    EXPECT_FALSE(one.SetPixel(0, 0, &v));  // 1-bit bitmaps are not written raw

    QelZDIB four;
    ASSERT_TRUE(four.Create(5, -1, 4));
    const unsigned char seven = 0xF7, two = 0x02;
    EXPECT_TRUE(four.SetPixel(3, 0, &seven));  // low nibble of byte 1
    EXPECT_TRUE(four.SetPixel(2, 0, &two));    // high nibble of byte 1
    EXPECT_EQ(four.GetPixelPointer()[1], 0x27);
    ASSERT_TRUE(four.GetPixel(3, 0, &v));
    EXPECT_EQ(v, 7);

    struct Case {
        int32_t bits, bytes;
    };
    for (const Case& c : {Case{8, 1}, {16, 2}, {24, 3}, {32, 4}, {48, 6}, {64, 8}}) {
        SCOPED_TRACE(c.bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(3, 2, c.bits));
        const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        unsigned char out[9] = {0};
        EXPECT_TRUE(dib.SetPixel(2, 1, in));
        EXPECT_TRUE(dib.GetPixel(QelZPoint(2, 1), out));
        EXPECT_EQ(std::memcmp(in, out, size_t(c.bytes)), 0);
        EXPECT_EQ(out[c.bytes], 0);
        EXPECT_EQ(std::memcmp(dib.GetLineAddress(1) + 2 * c.bytes, in, size_t(c.bytes)), 0);
        // Outside the bitmap or without a buffer: refused.
        EXPECT_FALSE(dib.SetPixel(3, 1, in));
        EXPECT_FALSE(dib.GetPixel(0, 2, out));
        EXPECT_FALSE(dib.GetPixel(-1, 0, out));
        EXPECT_FALSE(dib.GetPixel(0, 0, static_cast<unsigned char*>(nullptr)));
        EXPECT_FALSE(dib.SetPixel(0, 0, static_cast<const unsigned char*>(nullptr)));
    }
}

TEST(QelZDIBPixel, ColourWritesByDepth) {
    const tagQEL_WRGBQUAD q = Quad(0xFF, 0x80, 0x08, 0x40);
    QelZDIB d16;
    ASSERT_TRUE(d16.Create(2, 1, 16));
    EXPECT_TRUE(d16.SetPixel(0, 0, q));
    EXPECT_EQ(Word(d16.GetPixelPointer()), 0x0C1F);
    EXPECT_FALSE(d16.SetPixel(2, 0, q));  // (width, 0)
    EXPECT_EQ(Word(d16.GetPixelPointer() + 2), 0);

    QelZDIB d48;
    ASSERT_TRUE(d48.Create(1, 1, 48));
    EXPECT_TRUE(d48.SetPixel(0, 0, q));
    EXPECT_EQ(Word(d48.GetPixelPointer()), 0x0FF0);
    EXPECT_EQ(Word(d48.GetPixelPointer() + 2), 0x0800);
    EXPECT_EQ(Word(d48.GetPixelPointer() + 4), 0x0080);
    QelZDIB d64;
    ASSERT_TRUE(d64.Create(1, 1, 64));
    EXPECT_TRUE(d64.SetPixel(0, 0, q));
    EXPECT_EQ(Word(d64.GetPixelPointer() + 6), 0x0400);

    for (const int32_t bits : {1, 4, 8}) {
        QelZDIB pal;
        ASSERT_TRUE(pal.Create(2, 1, bits));
        EXPECT_FALSE(pal.SetPixel(0, 0, q)) << bits;  // no colour matching
    }
}

// 12-bit samples read as bytes: v >> 4, 255 above 4095.
TEST(QelZDIBPixel, SamplesReadAsBytes) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(1, 1, 48));
    struct Case {
        uint16_t sample;
        uint8_t byte;
    };
    for (const Case& c : {Case{0x1000, 255}, {0x0FF0, 255}, {0x0FFF, 255}, {0x0010, 1}, {0x000F, 0}, {0xFFFF, 255}}) {
        const uint16_t px[3] = {c.sample, 0, 0x0800};
        std::memcpy(dib.GetPixelPointer(), px, 6);
        EXPECT_EQ(dib.GetPixel(0, 0), Quad(c.byte, 0, 0x80)) << c.sample;
        unsigned char row[4] = {9, 9, 9, 0x77};
        ASSERT_TRUE(dib.GetHLineUpConverting(0, row));
        EXPECT_EQ(row[0], c.byte);
        EXPECT_EQ(row[2], 0x80);
        EXPECT_EQ(row[3], 0x77);  // the fourth byte is left as it was
    }
}

// 16-bit words split by the masks; the uncovered bits give the fourth byte.
TEST(QelZDIBPixel, SixteenBitChannels) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(2, 1, 16));
    const uint16_t px[2] = {0xFFFF, 0x0C1F};
    std::memcpy(dib.GetPixelPointer(), px, 4);
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(0xF8, 0xFC, 0xF8, 0));
    EXPECT_EQ(dib.GetPixel(1, 0), Quad(0xF8, 0x80, 0x08, 0));
    // 5-5-5 with the top bit uncovered (masks take effect with Handle).
    dib.SetMask(0, 0x7C00);
    dib.SetMask(1, 0x03E0);
    dib.SetMask(2, 0x001F);
    ASSERT_TRUE(dib.Handle(dib.GetHeader()));
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(0xF8, 0xF8, 0xF8, 0x80));
    const uint16_t p2[2] = {0x7FFF, 0};
    std::memcpy(dib.GetPixelPointer(), p2, 4);
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(0xF8, 0xF8, 0xF8, 0));
    unsigned char row[8];
    ASSERT_TRUE(dib.GetHLineUpConverting(0, row));
    EXPECT_EQ(row[0], 0xF8);
    EXPECT_EQ(row[3], 0);
    // Masks wider than 8 bits keep their top 8 bits; an empty mask reads 0.
    dib.SetMask(0, 0xFFC0);
    dib.SetMask(1, 0);
    dib.SetMask(2, 0x003F);
    ASSERT_TRUE(dib.Handle(dib.GetHeader()));
    const uint16_t p3[2] = {0xABC5, 0};
    std::memcpy(dib.GetPixelPointer(), p3, 4);
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(0x05 << 2, 0, 0xAB, 0));
}

TEST(QelZDIBPixel, PaletteIndicesBeyondThePalette) {
    tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(3, 1, 8, 2, 4, nullptr, 0);  // 4 entries
    QelZDIB dib;
    ASSERT_TRUE(dib.Handle(h));
    dib.SetPalette(3, Quad(1, 2, 3, 4));
    const unsigned char idx[3] = {3, 4, 255};
    for (int32_t x = 0; x < 3; ++x) dib.SetPixel(x, 0, &idx[x]);
    EXPECT_EQ(dib.GetPixel(0, 0), Quad(1, 2, 3, 4));
    EXPECT_EQ(dib.GetPixel(1, 0), Quad(0, 0, 0, 0));
    EXPECT_EQ(dib.GetPixel(2, 0), Quad(0, 0, 0, 0));
    unsigned char row[12];
    std::memset(row, 0xEE, sizeof row);
    ASSERT_TRUE(dib.GetHLineUpConverting(0, row));
    const unsigned char want[12] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(row, want, 12), 0);
    QelZDIB::DeleteDIB(h);
}

// A 32-bit bitmap made by Create reads the same colours through GetPixel and through the row
// conversion: its masks describe blue, green, red in bytes 0, 1, 2.
TEST(QelZDIBPixel, ThirtyTwoBitRowsAgreeWithPixels) {
    for (const int32_t bits : {32, 32 | QelZDIB::kNoMasks}) {
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(3, 2, bits));
        const unsigned char px[4] = {0x11, 0x22, 0x33, 0x44};
        dib.SetPixel(1, 1, px);
        EXPECT_EQ(dib.GetPixel(1, 1), Quad(0x11, 0x22, 0x33, 0x44));
        unsigned char row[12];
        ASSERT_TRUE(dib.GetHLineUpConverting(1, row));
        EXPECT_EQ(row[4], 0x11);
        EXPECT_EQ(row[5], 0x22);
        EXPECT_EQ(row[6], 0x33);
        EXPECT_EQ(row[7], bits == 32 ? 0 : 0x44);  // bit fields: fourth byte 0; plain: as stored
    }
}

// Row conversion of every depth equals the pixels read one by one.
TEST(QelZDIBPixel, RowConversionMatchesPixels) {
    for (const int32_t bits : {1, 4, 8, 16, 24, 32, 64}) {
        SCOPED_TRACE(bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(13, -3, bits));
        for (int32_t i = 0; i < dib.GetPaletteNum(); ++i)
            dib.SetPalette(uint32_t(i), Quad(uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0));
        for (int32_t i = 0; i < dib.GetImageBytes(); ++i) dib.GetPixelPointer()[i] = uint8_t(i * 37 + 11);
        for (int32_t y = 0; y < 3; ++y) {
            std::vector<unsigned char> row(13 * 4);
            ASSERT_TRUE(dib.GetHLineUpConverting(y, row.data()));
            for (int32_t x = 0; x < 13; ++x) {
                tagQEL_WRGBQUAD q = dib.GetPixel(x, y);
                if (bits == 16) q.rgbReserved = 0;
                if (bits == 32) q.rgbReserved = 0;
                tagQEL_WRGBQUAD r;
                std::memcpy(&r, &row[size_t(x) * 4], 4);
                ASSERT_EQ(V(r), V(q)) << x << "," << y;
            }
        }
    }
}

TEST(QelZDIBPixel, RowCopies) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(3, 2, 24));
    const unsigned char in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(dib.SetHLine(0, in));
    EXPECT_EQ(dib.GetLineAddress(0), dib.GetPixelPointer() + 12);
    unsigned char out[12] = {0};
    EXPECT_TRUE(dib.GetHLine(0, out));
    EXPECT_EQ(std::memcmp(in, out, 12), 0);
    EXPECT_FALSE(dib.GetHLine(2, out));
    EXPECT_FALSE(dib.SetHLine(-1, in));
    EXPECT_FALSE(dib.GetHLine(0, nullptr));
    EXPECT_FALSE(dib.GetHLineUpConverting(2, out));
}

TEST(QelZDIBPixel, SequentialReadSteps) {
    struct Case {
        int32_t height, first, end;
        bool ok;
        int32_t stepRows;  // step in row bytes
        int32_t storedFirst;
    };
    const Case cases[] = {
        {6, 0, 6, true, -1, 5},  {6, 6, 0, false, 0, 0}, {6, 0, 5, true, -1, 5},  {6, 5, 0, true, 1, 0},
        {-6, 0, 5, true, 1, 0},  {-6, 5, 0, true, -1, 5}, {6, 3, 3, true, -1, 2}, {6, -1, 3, false, 0, 0},
        {6, 0, 7, false, 0, 0},  {6, 0, -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << ": " << c.first << " -> " << c.end);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(2, c.height, 24));
        EXPECT_EQ(dib.SeqReadInit(c.first, c.end), c.ok ? 1 : 0);
        if (!c.ok) continue;
        EXPECT_EQ(dib.m_lSeqStep, c.stepRows * dib.GetLineBytes());
        EXPECT_EQ(dib.m_pSeqAddress, dib.GetPixelPointer() + c.storedFirst * dib.GetLineBytes());
    }
    QelZDIB empty;
    EXPECT_FALSE(empty.SeqReadInit(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Run-length decoding

// A source block for an RLE image of w x h at `bits` with the palette count given.
struct RleImage {
    std::vector<unsigned char> block;
    tagQEL_WBITMAPINFOHEADER* Header() { return reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(block.data()); }

    // The palette holds biClrUsed entries, or the full count for 0.
    RleImage(int32_t w, int32_t h, int32_t bits, uint32_t palette)
        : block(40 + 4 * size_t(QelZDIB::CheckPaletteNum(bits, palette)), 0) {
        tagQEL_WBITMAPINFOHEADER* hd = Header();
        hd->biSize = 40;
        hd->biWidth = w;
        hd->biHeight = h;
        hd->biPlanes = 1;
        hd->biBitCount = uint16_t(bits);
        hd->biCompression = bits == 8 ? 1 : 2;
        hd->biClrUsed = palette;
        for (size_t i = 40; i < block.size(); i += 4) block[i] = uint8_t((i - 40) / 4);
    }
};

struct Decoded {
    uint8_t result;
    std::vector<unsigned char> block;
    int64_t rowsAt;
    int64_t lineBytes;
    // Stored row y (0 = the bottom of the picture).
    const unsigned char* Row(int64_t y) const { return block.data() + rowsAt + y * lineBytes; }
};

Decoded Decode(RleImage& img, const std::vector<unsigned char>& data) {
    Decoded d;
    const int64_t size = QelZDIB::CalcDecodeBufferSize(img.Header());
    d.block.assign(size_t(size), 0xEE);
    d.rowsAt = int64_t(img.block.size());
    d.lineBytes = QelZDIB::CalcLineBytes(img.Header()->biWidth, img.Header()->biBitCount);
    // The data in a block of its own size, so that any read past it is caught by the sanitizer.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[data.size()]);
    if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
    d.result = QelZDIB::DecodeRLE(img.Header(), reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(d.block.data()),
                                  exact.get(), int64_t(data.size()), size);
    return d;
}

TEST(QelZDIBRle, DecodeBufferSize) {
    RleImage img(10, 2, 8, 0);
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(img.Header()), 40 + 1024 + 24);
    img.Header()->biClrUsed = 16;
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(img.Header()), 40 + 64 + 24);
    img.Header()->biHeight = -2;
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(img.Header()), 0);
    img.Header()->biHeight = 2;
    img.Header()->biCompression = 0;
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(img.Header()), 0);
    img.Header()->biCompression = 1;
    img.Header()->biBitCount = 24;
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(img.Header()), 0);
    EXPECT_EQ(QelZDIB::CalcDecodeBufferSize(nullptr), 0);
}

TEST(QelZDIBRle, Rle8Streams) {
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        uint8_t result;
        std::vector<unsigned char> row0, row1;  // stored rows (4 bytes each)
    };
    const Case cases[] = {
        {"run, end of line, end of bitmap", {3, 7, 0, 0, 0, 1}, 1, {7, 7, 7, 0}, {0, 0, 0, 0}},
        {"a run of 10 into a 4-byte row", {10, 9, 0, 1}, 1, {9, 9, 9, 9}, {0, 0, 0, 0}},
        {"absolute run with padding", {0, 3, 1, 2, 3, 0, 1, 5, 0, 1}, 1, {1, 2, 3, 5}, {0, 0, 0, 0}},
        {"end of line after the last row", {1, 1, 0, 0, 1, 2, 0, 0}, 1, {1, 0, 0, 0}, {2, 0, 0, 0}},
        {"delta two right, one up", {0, 2, 2, 1, 1, 4, 0, 1}, 1, {0, 0, 0, 0}, {0, 0, 4, 0}},
        {"delta past the rows, then the end", {0, 2, 0, 9, 5, 5, 0, 1}, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"absolute run longer than the row", {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, 1, {1, 2, 3, 4}, {0, 0, 0, 0}},
        {"data ends without an end code", {3, 7}, 0, {7, 7, 7, 0}, {0, 0, 0, 0}},
        {"data ends inside a delta", {0, 2, 1}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"data ends inside an absolute run", {0, 5, 1, 2}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"an odd byte left over", {1, 1, 0}, 0, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"no data", {}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RleImage img(4, 2, 8, 0);
        const Decoded d = Decode(img, c.data);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(std::vector<unsigned char>(d.Row(0), d.Row(0) + 4), c.row0);
        EXPECT_EQ(std::vector<unsigned char>(d.Row(1), d.Row(1) + 4), c.row1);
        const auto* h = reinterpret_cast<const tagQEL_WBITMAPINFOHEADER*>(d.block.data());
        EXPECT_EQ(h->biCompression, 0u);
        EXPECT_EQ(h->biSizeImage, 8u);
        EXPECT_EQ(d.block[40 + 4 * 200], 200);  // the palette came along
        // The decoded block is a plain bitmap.
        QelZDIB dib;
        EXPECT_TRUE(dib.Handle(reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(const_cast<unsigned char*>(d.block.data()))));
    }
}

TEST(QelZDIBRle, Rle4Streams) {
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
        uint8_t result;
        std::vector<unsigned char> row0;  // stored row 0 (4 bytes: 8 pixels)
    };
    const Case cases[] = {
        {"absolute run of 5", {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, 1, {0x12, 0x34, 0x50, 0}},
        {"run alternating nibbles", {5, 0xAB, 0, 1}, 1, {0xAB, 0xAB, 0xA0, 0}},
        {"run after an odd start", {1, 0x10, 3, 0x23, 0, 1}, 1, {0x12, 0x32, 0, 0}},
        {"run past the row", {20, 0x77, 0, 1}, 1, {0x77, 0x77, 0x77, 0x77}},
        {"absolute run of 3 padded to 2 bytes", {0, 3, 0x12, 0x30, 2, 0x55, 0, 1}, 1, {0x12, 0x35, 0x50, 0}},
        {"absolute run of 5 missing its padding", {0, 5, 0x12, 0x34, 0x50}, 0, {0x12, 0x34, 0x50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RleImage img(7, 2, 4, 16);
        const Decoded d = Decode(img, c.data);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(std::vector<unsigned char>(d.Row(0), d.Row(0) + 4), c.row0);
    }
}

// Pixels no code reaches are index 0, whatever the buffer held.
TEST(QelZDIBRle, RowsAreClearedFirst) {
    RleImage img(4, 2, 8, 2);
    const Decoded d = Decode(img, {0, 1});
    EXPECT_EQ(d.result, 1);
    for (int64_t i = d.rowsAt; i < int64_t(d.block.size()); ++i) ASSERT_EQ(d.block[size_t(i)], 0) << i;
}

TEST(QelZDIBRle, Refusals) {
    std::vector<unsigned char> out(40 + 1024 + 64, 0);
    auto* dst = reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(out.data());
    const unsigned char data[] = {0, 1};
    struct Case {
        const char* what;
        void (*edit)(tagQEL_WBITMAPINFOHEADER*);
        int64_t dstBytes;
    };
    const Case cases[] = {
        {"top-down", [](tagQEL_WBITMAPINFOHEADER* h) { h->biHeight = -2; }, 2000},
        {"plain", [](tagQEL_WBITMAPINFOHEADER* h) { h->biCompression = 0; }, 2000},
        {"bit fields", [](tagQEL_WBITMAPINFOHEADER* h) { h->biCompression = 3; }, 2000},
        {"24 bits", [](tagQEL_WBITMAPINFOHEADER* h) { h->biBitCount = 24; }, 2000},
        {"colours used 257", [](tagQEL_WBITMAPINFOHEADER* h) { h->biClrUsed = 257; }, 2000},
        {"block one byte short", [](tagQEL_WBITMAPINFOHEADER*) {}, 40 + 1024 + 8 - 1},
        {"width 0", [](tagQEL_WBITMAPINFOHEADER* h) { h->biWidth = 0; }, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RleImage img(4, 2, 8, 0);
        c.edit(img.Header());
        img.block.resize(40 + 1024);
        EXPECT_EQ(QelZDIB::DecodeRLE(img.Header(), dst, data, 2, c.dstBytes), 0);
    }
    RleImage img(4, 2, 8, 0);
    img.block.resize(40 + 1024);
    EXPECT_EQ(QelZDIB::DecodeRLE(nullptr, dst, data, 2, 2000), 0);
    EXPECT_EQ(QelZDIB::DecodeRLE(img.Header(), nullptr, data, 2, 2000), 0);
    EXPECT_EQ(QelZDIB::DecodeRLE(img.Header(), dst, data, -1, 2000), 0);
    EXPECT_EQ(QelZDIB::DecodeRLE(img.Header(), dst, data, 2, 40 + 1024 + 8), 1);
    // The stream following the palette in the same block, decoded into another block.
    img.block.push_back(1);
    img.block.push_back(6);
    img.block.push_back(0);
    img.block.push_back(1);
    EXPECT_EQ(QelZDIB::DecodeRLE(img.Header(), dst, nullptr, 4, 2000), 1);
    EXPECT_EQ(out[40 + 1024], 6);
    // Decoding a block into itself would overwrite its own stream: refused.
    std::vector<unsigned char> self(40 + 1024 + 16, 0);
    std::memcpy(self.data(), img.block.data(), img.block.size());
    auto* selfHeader = reinterpret_cast<tagQEL_WBITMAPINFOHEADER*>(self.data());
    EXPECT_EQ(QelZDIB::DecodeRLE(selfHeader, selfHeader, nullptr, 4, int64_t(self.size())), 0);
    EXPECT_EQ(QelZDIB::EncodeRLE(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
