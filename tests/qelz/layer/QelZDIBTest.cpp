#include "qelz/layer/QelZDIB.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Colours as 32-bit values whose bytes from the lowest are blue, green, red and the fourth byte.
tagQEL_WRGBQUAD Q(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
uint32_t V(const tagQEL_WRGBQUAD& q) {
    return uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbReserved) << 24;
}

TEST(QelZDIB, CreateRefusesWhatItCannotMakeAndKeepsTheOldBitmap) {
    QelZDIB dib;
    EXPECT_FALSE(dib.IsAlive());
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetLineCount(), 0);
    ASSERT_TRUE(dib.Create(3, 2, 24));
    dib.SetPixel(1, 1, Q(0x00112233u));
    struct Bad {
        int32_t w, h, bits;
    };
    const Bad bad[] = {{3, 2, 16 | 0x8000}, {3, 2, 0x8000}, {0, 2, 32},          {-1, 2, 32},
                       {3, 0, 32}, {3, INT32_MIN, 32},        {100000, 100000, 64}, {INT32_MAX, 1, 64}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << b.w << " x " << b.h << " bits " << b.bits);
        EXPECT_FALSE(dib.Create(b.w, b.h, b.bits));
        EXPECT_EQ(dib.GetWidth(), 3);
        EXPECT_EQ(V(dib.GetPixel(1, 1)), 0x00112233u);
    }
    // Palette and 16-bit depths are made.
    for (const int32_t bits : {1, 4, 8, 16}) {
        QelZDIB made;
        EXPECT_TRUE(made.Create(3, 2, bits)) << bits;
        EXPECT_EQ(made.GetBitCount(), bits);
    }
}

TEST(QelZDIB, HeaderLayoutAndRowPitch) {
    struct Case {
        int32_t w, h, bits;
        int32_t bitCount, lineBytes;
        uint32_t compression;
    };
    const Case cases[] = {
        {5, 3, 24, 24, 16, QelZDIB::kCompressionRGB},          // 15 bytes padded to 16
        {5, -3, 32, 32, 20, QelZDIB::kCompressionBitFields},   // masks follow the header
        {5, -3, 32 | QelZDIB::kNoMasks, 32, 20, QelZDIB::kCompressionRGB},
        {3, 2, 48, 48, 20, QelZDIB::kCompressionRGB},           // 18 bytes padded to 20
        {3, 2, 64, 64, 24, QelZDIB::kCompressionRGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " bits " << c.bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(c.w, c.h, c.bits));
        const tagQEL_WBITMAPINFOHEADER* h = dib.GetHeader();
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, c.w);
        EXPECT_EQ(h->biHeight, c.h);
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(dib.GetBitCount(), c.bitCount);
        EXPECT_EQ(h->biCompression, c.compression);
        EXPECT_EQ(dib.GetLineBytes(), c.lineBytes);
        EXPECT_EQ(h->biSizeImage, uint32_t(c.lineBytes * dib.GetLineCount()));
        EXPECT_EQ(dib.GetLineCount(), c.h < 0 ? -c.h : c.h);
        const auto* bytes = reinterpret_cast<const unsigned char*>(h);
        const bool masks = c.compression == QelZDIB::kCompressionBitFields;
        EXPECT_EQ(dib.GetPixelPointer(), bytes + 40 + (masks ? 12 : 0));
        if (masks) {
            uint32_t m[3];
            std::memcpy(m, bytes + 40, 12);
            EXPECT_EQ(m[0], 0x00FF0000u);
            EXPECT_EQ(m[1], 0x0000FF00u);
            EXPECT_EQ(m[2], 0x000000FFu);
        }
        // A new bitmap is all zero bytes.
        for (int32_t i = 0; i < dib.GetLineBytes() * dib.GetLineCount(); ++i) ASSERT_EQ(dib.GetPixelPointer()[i], 0);
    }
}

// Line 0 is the top of the picture: the last row in memory of a bottom-up bitmap.
TEST(QelZDIB, LinesCountFromTheTopInBothStorageOrders) {
    for (const int32_t h : {3, -3}) {
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(2, h, 24));
        dib.SetPixel(1, 0, Q(0x00ABCDEFu));
        const int32_t row = h < 0 ? 0 : 2;
        const unsigned char* p = dib.GetPixelPointer() + row * dib.GetLineBytes() + 3;
        EXPECT_EQ(p[0], 0xEF);
        EXPECT_EQ(p[1], 0xCD);
        EXPECT_EQ(p[2], 0xAB);
        EXPECT_EQ(dib.GetLineAddress(0), dib.GetPixelPointer() + row * dib.GetLineBytes());
        EXPECT_EQ(dib.GetLineAddress(3), nullptr);
        EXPECT_EQ(dib.GetLineAddress(-1), nullptr);
    }
}

TEST(QelZDIB, PixelValuesPerDepth) {
    struct Case {
        int32_t bits;
        uint32_t stored, read;  // SetPixel value and what GetPixel gives back
    };
    const Case cases[] = {
        {24, 0x80112233u, 0x00112233u},  // no fourth byte
        {32, 0x80112233u, 0x80112233u},
        {32 | QelZDIB::kNoMasks, 0x01FFFEFDu, 0x01FFFEFDu},
        {48, 0x80FF0102u, 0x00FF0102u},
        {64, 0x80FF0102u, 0x80FF0102u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(4, 2, c.bits));
        dib.SetPixel(3, 1, Q(c.stored));
        EXPECT_EQ(V(dib.GetPixel(3, 1)), c.read);
        EXPECT_EQ(V(dib.GetPixel(2, 1)), 0u);
        // Outside the bitmap: nothing stored, 0 read.
        dib.SetPixel(4, 1, Q(0xFFFFFFFFu));
        dib.SetPixel(-1, 0, Q(0xFFFFFFFFu));
        dib.SetPixel(0, 2, Q(0xFFFFFFFFu));
        EXPECT_EQ(V(dib.GetPixel(4, 1)), 0u);
        EXPECT_EQ(V(dib.GetPixel(0, -1)), 0u);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x)
                if (x != 3 || y != 1) {
                    EXPECT_EQ(V(dib.GetPixel(x, y)), 0u) << x << "," << y;
                }
    }
}

// 16-bit samples carry 12 significant bits: v >> 4, saturated at 255 from 4096 on.
TEST(QelZDIB, SixteenBitSamplesReadAsBytes) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(1, 1, 64));
    struct Case {
        uint16_t sample;
        uint8_t byte;
    };
    const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {4095, 255}, {4096, 255}, {65535, 255}, {0x0AB0, 0xAB}};
    for (const Case& c : cases) {
        const uint16_t px[4] = {c.sample, 0, c.sample, c.sample};
        std::memcpy(dib.GetPixelPointer(), px, 8);
        const uint32_t v = V(dib.GetPixel(0, 0));
        EXPECT_EQ(v & 0xFF, c.byte) << c.sample;
        EXPECT_EQ((v >> 8) & 0xFF, 0u);
        EXPECT_EQ((v >> 16) & 0xFF, c.byte) << c.sample;
        EXPECT_EQ(v >> 24, c.byte) << c.sample;
    }
    dib.SetPixel(0, 0, Q(0x01FF8000u));
    uint16_t px[4];
    std::memcpy(px, dib.GetPixelPointer(), 8);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0x800);
    EXPECT_EQ(px[2], 0xFF0);
    EXPECT_EQ(px[3], 0x010);
}

}  // namespace
