#include "qelz/layer/QelZDIB.h"

#include <cstring>
#include <vector>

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

namespace {

TEST(QelZDIB, SizeCalculations) {
    EXPECT_EQ(QelZDIB::CalcLineBytes(1, 1), 4);
    EXPECT_EQ(QelZDIB::CalcLineBytes(5, 24), 16);
    EXPECT_EQ(QelZDIB::CalcLineBytes(33, 1), 8);
    EXPECT_EQ(QelZDIB::CalcLineBytes(3, 4), 4);
    EXPECT_EQ(QelZDIB::CalcImageBytes(5, -3, 24), 48);
    // No wrap at sizes a 32-bit product would overflow.
    EXPECT_EQ(QelZDIB::CalcImageBytes(65535, 65535, 64), int64_t(65535) * 65535 * 8);
    struct Palette {
        int32_t bits, max;
    };
    for (const Palette& p : {Palette{1, 2}, {4, 16}, {8, 256}, {16, 0}, {24, 0}, {32, 0}, {48, 0}, {64, 0},
                             {32 | QelZDIB::kNoMasks, 0}, {2, -1}, {0, -1}, {12, -1}, {128, -1}}) {
        EXPECT_EQ(QelZDIB::CalcPaletteNum(p.bits), p.max) << p.bits;
    }
    EXPECT_EQ(QelZDIB::CheckPaletteNum(8, 0), 256);
    EXPECT_EQ(QelZDIB::CheckPaletteNum(8, 16), 16);
    EXPECT_EQ(QelZDIB::CheckPaletteNum(8, 257), -1);
    EXPECT_EQ(QelZDIB::CheckPaletteNum(24, 1), -1);
    EXPECT_EQ(QelZDIB::CheckPaletteNum(3, 0), -1);
}

// Block sizes and header fields of CreateDIB; every refused request gives null and size 0.
TEST(QelZDIB, CreateDIBSizesAndRefusals) {
    struct Case {
        int32_t w, h, bits;
        uint32_t kind;
        int32_t palette, spare;
        int32_t size;  // 0: refused
        uint32_t compression, clrUsed;
    };
    const Case cases[] = {
        {10, 10, 8, 2, 0, 0, 40 + 1024 + 120, 0, 256},
        {10, 10, 8, 2, 300, 0, 0, 0, 0},
        {10, 10, 8, 0, 0, 0, 40, 0, 256},          // kind 0: header only, still announcing 256
        {10, 10, 8, 0, 300, 0, 40, 0, 256},        // kind 0 ignores the asked count
        {10, 10, 8, 1, 16, 0, 40 + 64, 0, 16},
        {10, 10, 8, 2, 16, 8, 40 + 64 + 120 + 8, 0, 16},
        {4, 4, 32, 0, -1, 0, 52, 3, 0},
        {4, 4, 32 | QelZDIB::kNoMasks, 0, -1, 0, 40, 0, 0},
        {4, 4, 16, 2, -1, 0, 52 + 32, 3, 0},
        {4, 4, 16 | QelZDIB::kNoMasks, 2, -1, 0, 0, 0, 0},
        {4, -4, 1, 2, -1, 0, 40 + 8 + 16, 0, 2},
        {3, 2, 48, 2, -1, 0, 40 + 40, 0, 0},
        {3, 2, 24, 2, -1, -1, 0, 0, 0},            // negative spare
        {3, 2, 7, 2, -1, 0, 0, 0, 0},
        {0, 2, 24, 2, -1, 0, 0, 0, 0},
        {3, 0, 24, 2, -1, 0, 0, 0, 0},
        {3, INT32_MIN, 24, 2, -1, 0, 0, 0, 0},
        {65535, 65535, 64, 2, -1, 0, 0, 0, 0},     // 34 GB: refused, not wrapped
        {65535, 65535, 64, 0, -1, 0, 0, 0, 0},     // a header whose pixels cannot be addressed
        {16384, 16384, 64, 2, -1, 0, 0, 0, 0},     // just over 2 GiB
        {4, 4, 24, 2, -1, INT32_MAX, 0, 0, 0},     // the spare bytes push it over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " bits " << c.bits << " kind " << c.kind
                                        << " palette " << c.palette << " spare " << c.spare);
        int32_t size = -5;
        tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(c.w, c.h, c.bits, c.kind, c.palette, &size, c.spare);
        EXPECT_EQ(size, c.size);
        if (c.size == 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, c.w);
        EXPECT_EQ(h->biHeight, c.h);
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(h->biBitCount, c.bits & 0x7FFF);
        EXPECT_EQ(h->biCompression, c.compression);
        EXPECT_EQ(h->biSizeImage, uint32_t(QelZDIB::CalcImageBytes(c.w, c.h, c.bits & 0x7FFF)));
        EXPECT_EQ(h->biXPelsPerMeter, 3780);
        EXPECT_EQ(h->biYPelsPerMeter, 3780);
        EXPECT_EQ(h->biClrUsed, c.clrUsed);
        EXPECT_EQ(h->biClrImportant, 0u);
        // A wrapping bitmap accepts every block CreateDIB makes.
        QelZDIB w;
        EXPECT_TRUE(w.Handle(h));
        EXPECT_TRUE(w.IsHandle());
        EXPECT_EQ(w.GetPaletteNum(), int32_t(c.clrUsed));
        EXPECT_EQ(QelZDIB::DeleteDIB(h), 1);
    }
    EXPECT_EQ(QelZDIB::DeleteDIB(nullptr), 0);
    tagQEL_WBITMAPINFOHEADER* noSize = QelZDIB::CreateDIB(4, 4, 24, 2, -1, nullptr, 0);  // size output optional
    EXPECT_NE(noSize, nullptr);
    QelZDIB::DeleteDIB(noSize);
}

TEST(QelZDIB, DefaultMasks) {
    struct Case {
        int32_t bits;
        uint32_t r, g, b;
    };
    for (const Case& c : {Case{16, 0xF800, 0x07E0, 0x001F}, Case{32, 0x00FF0000, 0x0000FF00, 0x000000FF}}) {
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(2, 2, c.bits));
        EXPECT_EQ(dib.GetMask(0), c.r);
        EXPECT_EQ(dib.GetMask(1), c.g);
        EXPECT_EQ(dib.GetMask(2), c.b);
        EXPECT_EQ(dib.GetMask(3), 0u);
        EXPECT_FALSE(dib.SetMask(3, 1));
        EXPECT_TRUE(dib.SetMask(2, 0x1F));
        EXPECT_EQ(dib.GetMask(2), 0x1Fu);
    }
    QelZDIB plain;
    ASSERT_TRUE(plain.Create(2, 2, 24));
    EXPECT_EQ(plain.GetMask(0), 0u);
    EXPECT_FALSE(plain.SetMask(0, 1));
}

// Handle refuses every header it cannot describe and then leaves the bitmap empty.
TEST(QelZDIB, HandleRefusals) {
    struct Case {
        const char* what;
        void (*edit)(tagQEL_WBITMAPINFOHEADER*);
        int32_t bits;
        bool accepted;
    };
    const Case cases[] = {
        {"size 108", [](tagQEL_WBITMAPINFOHEADER* h) { h->biSize = 108; }, 24, false},
        {"RLE8", [](tagQEL_WBITMAPINFOHEADER* h) { h->biCompression = 1; }, 8, false},
        {"RLE4", [](tagQEL_WBITMAPINFOHEADER* h) { h->biCompression = 2; }, 4, false},
        {"16 bits plain", [](tagQEL_WBITMAPINFOHEADER* h) { h->biCompression = 0; }, 16, false},
        {"24 bits with colours used 1", [](tagQEL_WBITMAPINFOHEADER* h) { h->biClrUsed = 1; }, 24, false},
        {"8 bits with colours used 257", [](tagQEL_WBITMAPINFOHEADER* h) { h->biClrUsed = 257; }, 8, false},
        {"bit fields with a wrong image size", [](tagQEL_WBITMAPINFOHEADER* h) { h->biSizeImage += 4; }, 32, false},
        {"plain with a wrong image size", [](tagQEL_WBITMAPINFOHEADER* h) { h->biSizeImage += 4; }, 24, true},
        {"bit count 12", [](tagQEL_WBITMAPINFOHEADER* h) { h->biBitCount = 12; }, 24, false},
        {"bit count with bit 15", [](tagQEL_WBITMAPINFOHEADER* h) { h->biBitCount |= 0x8000; }, 24, false},
        {"height INT32_MIN", [](tagQEL_WBITMAPINFOHEADER* h) { h->biHeight = INT32_MIN; }, 24, false},
        {"width 0", [](tagQEL_WBITMAPINFOHEADER* h) { h->biWidth = 0; }, 24, false},
        {"pixels beyond 2 GiB", [](tagQEL_WBITMAPINFOHEADER* h) { h->biWidth = h->biHeight = 65535; }, 64, false},
        {"colours used 16", [](tagQEL_WBITMAPINFOHEADER* h) { h->biClrUsed = 16; }, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(4, 3, c.bits, 2, -1, nullptr, 0);
        ASSERT_NE(h, nullptr);
        c.edit(h);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(2, 2, 24));
        EXPECT_EQ(dib.Handle(h), c.accepted ? 1 : 0);
        EXPECT_EQ(dib.IsAlive(), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(dib.GetHeader(), nullptr);
            EXPECT_EQ(dib.GetLineAddress(0), nullptr);
            EXPECT_EQ(dib.GetWidth(), 0);
        }
        QelZDIB::DeleteDIB(h);
    }
    QelZDIB dib;
    EXPECT_FALSE(dib.Handle(nullptr));
}

// Rows are counted from the top: the last stored row of a bottom-up bitmap.
TEST(QelZDIB, RowAndPixelAddresses) {
    for (const int32_t h : {3, -3}) {
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(9, h, 4));
        const int32_t lb = dib.GetLineBytes();
        ASSERT_EQ(lb, 8);
        unsigned char* p = dib.GetPixelPointer();
        EXPECT_EQ(dib.GetLineAddress(0), h > 0 ? p + 2 * lb : p);
        EXPECT_EQ(dib.GetLineAddress(2), h > 0 ? p : p + 2 * lb);
        EXPECT_EQ(dib.GetLineAddress(3), nullptr);
        EXPECT_EQ(dib.GetLineAddress(-1), nullptr);
        EXPECT_EQ(dib.GetPixelAddress(QelZPoint(3, 0)), dib.GetLineAddress(0) + 1);  // 4 bits: the byte that holds it
        EXPECT_EQ(dib.GetPixelAddress(QelZPoint(8, 2)), dib.GetLineAddress(2) + 4);
        EXPECT_EQ(dib.GetPixelAddress(QelZPoint(9, 0)), nullptr);
        EXPECT_EQ(dib.GetPixelAddress(QelZPoint(0, 3)), nullptr);
        EXPECT_EQ(dib.GetPixelAddress(QelZPoint(-1, 0)), nullptr);
        EXPECT_EQ(dib.GetSizeRect(QelZPoint(5, 6)), QelZRect(5, 6, 14, 9));
        int32_t w = 0, hh = 0, bits = 0;
        EXPECT_TRUE(dib.GetSize(&w, &hh, &bits));
        EXPECT_EQ(w, 9);
        EXPECT_EQ(hh, h);
        EXPECT_EQ(bits, 4);
    }
    QelZDIB empty;
    EXPECT_EQ(empty.GetLineAddress(0), nullptr);
    EXPECT_EQ(empty.GetSizeRect(7, 8), QelZRect(7, 8, 7, 8));
    EXPECT_FALSE(empty.GetSize(nullptr, nullptr, nullptr));
    EXPECT_EQ(empty.GetHeaderSize(3), -1);
}

TEST(QelZDIB, HeaderSizesAndTotals) {
    struct Case {
        int32_t bits;
        int32_t plain, withPalette, withMasks;
        uint32_t total;  // for 3 x 2 pixels
    };
    const Case cases[] = {
        {8, 40, 40 + 1024, 40, 40 + 1024 + 8},
        {1, 40, 48, 40, 40 + 8 + 8},
        {16, 40, 40, 52, 52 + 16},
        {24, 40, 40, 40, 40 + 24},
        {32, 40, 40, 52, 52 + 24},
        {32 | QelZDIB::kNoMasks, 40, 40, 40, 40 + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        QelZDIB dib;
        ASSERT_TRUE(dib.Create(3, 2, c.bits));
        EXPECT_EQ(dib.GetHeaderSize(0), c.plain);
        EXPECT_EQ(dib.GetHeaderSize(1), c.withPalette);
        EXPECT_EQ(dib.GetHeaderSize(2), c.withMasks);
        EXPECT_EQ(dib.GetTotalBytes(), c.total);
        EXPECT_EQ(uint32_t(dib.GetImageBytes()), dib.GetHeader()->biSizeImage);
    }
}

TEST(QelZDIB, PaletteBounds) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(2, 2, 4));
    ASSERT_EQ(dib.GetPaletteNum(), 16);
    const tagQEL_WRGBQUAD red{0, 0, 255, 0};
    EXPECT_TRUE(dib.SetPalette(15, red));
    EXPECT_EQ(dib.GetPalette(15), red);
    tagQEL_WRGBQUAD out{1, 2, 3, 4};
    EXPECT_TRUE(dib.GetPalette(15, &out));
    EXPECT_EQ(out, red);
    EXPECT_FALSE(dib.SetPalette(16, red));
    EXPECT_EQ(dib.GetPalette(16), (tagQEL_WRGBQUAD{0, 0, 0, 0}));
    EXPECT_FALSE(dib.GetPalette(16, &out));
    EXPECT_FALSE(dib.GetPalette(0, nullptr));
    // The palette sits between header and pixels.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(dib.GetHeader()) + 40 + 15 * 4,
              reinterpret_cast<const unsigned char*>(dib.GetPixelPointer()) - 4);
    QelZDIB direct;
    ASSERT_TRUE(direct.Create(2, 2, 24));
    EXPECT_FALSE(direct.SetPalette(0, red));
}

TEST(QelZDIB, Resolution) {
    struct Case {
        uint32_t dpi, dpm;
    };
    for (const Case& c : {Case{72, 2834}, {300, 11811}, {96, 3779}, {0, 0}, {429496, 16909291}, {429497, 16909291},
                          {UINT32_MAX, 16909291}}) {
        EXPECT_EQ(QelZDIB::DPItoDPM(c.dpi), c.dpm) << c.dpi;
    }
    EXPECT_EQ(QelZDIB::DPMtoDPI(3779), 96u);
    EXPECT_EQ(QelZDIB::DPMtoDPI(3780), 96u);
    EXPECT_EQ(QelZDIB::DPMtoDPI(UINT32_MAX), uint32_t((uint64_t(UINT32_MAX) * 254 + 5000) / 10000));
    QelZDIB dib;
    uint32_t x = 0, y = 0;
    EXPECT_FALSE(dib.SetDPI(72, 300));
    EXPECT_FALSE(dib.GetDPI(&x, &y));
    ASSERT_TRUE(dib.Create(2, 2, 24));
    EXPECT_TRUE(dib.GetDPI(&x, &y));
    EXPECT_EQ(x, 96u);
    EXPECT_TRUE(dib.SetDPI(72, 300));
    EXPECT_EQ(dib.GetHeader()->biXPelsPerMeter, 2834);
    EXPECT_EQ(dib.GetHeader()->biYPelsPerMeter, 11811);
    EXPECT_TRUE(dib.GetDPI(&x, &y));
    EXPECT_EQ(x, 72u);
    EXPECT_EQ(y, 300u);
}

// Owned, wrapping and empty states.
TEST(QelZDIB, OwnershipStates) {
    QelZDIB owned;
    ASSERT_TRUE(owned.Create(3, 2, 24));
    EXPECT_FALSE(owned.IsHandle());
    tagQEL_WBITMAPINFOHEADER* block = QelZDIB::CreateDIB(3, 2, 24, 2, -1, nullptr, 0);
    ASSERT_NE(block, nullptr);
    {
        QelZDIB wrap;
        ASSERT_TRUE(wrap.Handle(block));
        EXPECT_TRUE(wrap.IsHandle());
        EXPECT_EQ(wrap.FreeMemory(), 0);
        EXPECT_EQ(wrap.Delete(), 0);
        EXPECT_EQ(wrap.GetHeader(), block);  // kept
        wrap.SetPixel(0, 0, Q(0x123456));
    }  // the wrapping bitmap frees nothing
    EXPECT_EQ(reinterpret_cast<unsigned char*>(block)[40 + 12 + 2], 0x12);  // the top row is stored last
    EXPECT_EQ(owned.Delete(), 1);
    EXPECT_FALSE(owned.IsAlive());
    EXPECT_EQ(owned.Delete(), 0);

    // FreeMemory forgets a header that lay in the freed block.
    ASSERT_TRUE(owned.Create(3, 2, 24));
    EXPECT_EQ(owned.FreeMemory(), 1);
    EXPECT_FALSE(owned.IsAlive());
    EXPECT_EQ(owned.GetLineAddress(0), nullptr);
    // SetAllocatedMemory followed by Handle owns a block from CreateDIB; the old header goes.
    ASSERT_TRUE(owned.Create(3, 2, 24));
    EXPECT_EQ(owned.SetAllocatedMemory(block), block);
    EXPECT_FALSE(owned.IsAlive());
    EXPECT_TRUE(owned.Handle(block));
    EXPECT_FALSE(owned.IsHandle());
    EXPECT_EQ(V(owned.GetPixel(0, 0)), 0x123456u);
    // The bitmap frees block now.
}

// A caller's pixel buffer with rows longer than the natural size.
TEST(QelZDIB, WrapsForeignPixelsWithLongRows) {
    tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(5, -3, 32, 0, -1, nullptr, 0);
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> pixels(3 * 64, 0);
    QelZDIB dib;
    ASSERT_TRUE(dib.Handle(h));
    EXPECT_EQ(dib.SetPixelPointer(pixels.data()), pixels.data());
    EXPECT_EQ(dib.SetLineBytes(64), 64u);
    EXPECT_EQ(dib.GetImageBytes(), 192);
    EXPECT_EQ(h->biSizeImage, 192u);
    EXPECT_EQ(dib.GetTotalBytes(), 52u + 192u);
    EXPECT_EQ(dib.GetLineAddress(2), pixels.data() + 128);
    EXPECT_TRUE(dib.SetPixel(4, 2, Q(0x01020304)));
    EXPECT_EQ(pixels[128 + 16], 4);
    // Rows too short for their pixels, 0 and sizes beyond the signed range are refused.
    EXPECT_EQ(dib.SetLineBytes(19), 0u);
    EXPECT_EQ(dib.SetLineBytes(0), 0u);
    EXPECT_EQ(dib.SetLineBytes(0x80000000u), 0u);
    EXPECT_EQ(dib.GetLineBytes(), 64);
    // A copy has natural rows holding the same pixels.
    QelZDIB copy;
    ASSERT_TRUE(copy.Create(dib));
    EXPECT_EQ(copy.GetLineBytes(), 20);
    EXPECT_EQ(copy.GetHeight(), -3);
    EXPECT_EQ(copy.GetMask(0), 0x00FF0000u);
    EXPECT_EQ(V(copy.GetPixel(4, 2)), 0x01020304u);
    QelZDIB empty;
    EXPECT_EQ(empty.SetLineBytes(4), 0u);
    QelZDIB::DeleteDIB(h);
}

TEST(QelZDIB, ReinitializeGrowsOnlyIntoItsBlock) {
    QelZDIB dib(8, 8, 24, 0);
    ASSERT_TRUE(dib.IsAlive());
    const uint32_t total = dib.GetTotalBytes();  // 40 + 8 x 24
    ASSERT_EQ(total, 40u + 192u);
    // Larger: refused, nothing changed.
    EXPECT_FALSE(dib.ReinitializeDIB(9, 8, 24, 2, -1, 0));
    EXPECT_EQ(dib.GetWidth(), 8);
    EXPECT_EQ(dib.m_ulSpareBytes, 0u);
    // Smaller, top-down: accepted; the room left becomes spare bytes.
    EXPECT_TRUE(dib.ReinitializeDIB(4, -4, 24, 2, -1, 8));
    EXPECT_EQ(dib.GetWidth(), 4);
    EXPECT_EQ(dib.GetHeight(), -4);
    EXPECT_EQ(dib.m_ulSpareBytes, total - (40u + 48u));
    // Back to the full size: the spare bytes are the room.
    EXPECT_TRUE(dib.ReinitializeDIB(8, 8, 24, 2, -1, 0));
    EXPECT_EQ(dib.m_ulSpareBytes, 0u);
    // A depth whose palette does not fit; 16 bits without masks; nothing owned.
    EXPECT_FALSE(dib.ReinitializeDIB(8, 8, 8, 2, -1, 0));
    EXPECT_FALSE(dib.ReinitializeDIB(2, 2, 16 | QelZDIB::kNoMasks, 2, -1, 0));
    EXPECT_TRUE(dib.ReinitializeDIB(2, 2, 16, 2, -1, 0));
    EXPECT_EQ(dib.GetMask(1), 0x07E0u);
    // A caller raising the spare count cannot make the block look larger than it is.
    dib.m_ulSpareBytes = 1u << 20;
    EXPECT_FALSE(dib.ReinitializeDIB(100, 100, 24, 2, -1, 0));
    tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(8, 8, 24, 2, -1, nullptr, 0);
    QelZDIB wrap;
    ASSERT_TRUE(wrap.Handle(h));
    EXPECT_FALSE(wrap.ReinitializeDIB(2, 2, 24, 2, -1, 0));
    QelZDIB::DeleteDIB(h);
}

// The margins are cleared whenever a header is taken.
TEST(QelZDIB, HandleClearsMargins) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(4, 4, 24));
    dib.m_lMargin[2] = 3;
    EXPECT_TRUE(dib.ReinitializeDIB(2, 2, 24, 2, -1, 0));
    EXPECT_EQ(dib.m_lMargin[2], 0);
}

TEST(QelZDIB, CreateFromHeadersAndInfos) {
    QelZDIB src;
    ASSERT_TRUE(src.Create(3, -2, 8));
    src.SetDPI(300, 72);
    src.GetHeader()->biClrImportant = 7;
    for (uint32_t i = 0; i < 256; ++i) src.SetPalette(i, tagQEL_WRGBQUAD{uint8_t(i), 1, 2, 0});
    src.SetPixel(2, 1, reinterpret_cast<const unsigned char*>("\x05"));

    QelZDIB fromHeader(src.GetHeader());
    EXPECT_EQ(fromHeader.GetHeight(), -2);
    EXPECT_EQ(fromHeader.GetHeader()->biXPelsPerMeter, 11811);
    EXPECT_EQ(fromHeader.GetHeader()->biClrImportant, 7u);
    EXPECT_EQ(fromHeader.GetPalette(5), (tagQEL_WRGBQUAD{0, 0, 0, 0}));  // header only

    QelZDIB fromInfo;
    ASSERT_TRUE(fromInfo.Create(static_cast<const tagQEL_WBITMAPINFO*>(src)));
    EXPECT_EQ(fromInfo.GetPalette(5), (tagQEL_WRGBQUAD{5, 1, 2, 0}));
    unsigned char index = 9;
    EXPECT_TRUE(fromInfo.GetPixel(2, 1, &index));
    EXPECT_EQ(index, 0);  // pixels are not copied

    QelZDIB copy;
    copy = src;
    EXPECT_EQ(copy.GetPalette(255), (tagQEL_WRGBQUAD{255, 1, 2, 0}));
    EXPECT_EQ(V(copy.GetPixel(2, 1)), 0x00020105u);
    EXPECT_EQ(copy.GetHeader()->biYPelsPerMeter, 2834);
    EXPECT_NE(copy.GetPixelPointer(), src.GetPixelPointer());
    // Copying itself or an empty bitmap.
    EXPECT_TRUE(copy.Create(copy));
    EXPECT_EQ(V(copy.GetPixel(2, 1)), 0x00020105u);
    QelZDIB empty;
    EXPECT_FALSE(copy.Create(empty));
    EXPECT_EQ(copy.GetWidth(), 3);
    // A header Handle refuses: nothing made, the bitmap as it was.
    tagQEL_WBITMAPINFOHEADER bad = *src.GetHeader();
    bad.biSize = 108;
    EXPECT_FALSE(copy.Create(reinterpret_cast<const tagQEL_WBITMAPINFO*>(&bad)));
    EXPECT_EQ(copy.GetWidth(), 3);
    // The assignment from a header is Handle.
    QelZDIB wrap;
    wrap = src.GetHeader();
    EXPECT_TRUE(wrap.IsHandle());
    EXPECT_EQ(wrap.GetPalette(9), (tagQEL_WRGBQUAD{9, 1, 2, 0}));
}

// The spare bytes travel with a copy and may be used to grow later.
TEST(QelZDIB, SpareBytesOfCopies) {
    QelZDIB src(4, 4, 24, 100);
    ASSERT_TRUE(src.IsAlive());
    EXPECT_EQ(src.m_ulSpareBytes, 100u);
    QelZDIB copy;
    ASSERT_TRUE(copy.Create(src));
    EXPECT_EQ(copy.m_ulSpareBytes, 100u);
    EXPECT_TRUE(copy.ReinitializeDIB(4, 5, 24, 2, -1, 0));  // 12 more bytes of rows fit in 100
}

TEST(QelZDIB, CopyEqualNeedsEqualLayouts) {
    QelZDIB a, b;
    ASSERT_TRUE(a.Create(5, 3, 8));
    ASSERT_TRUE(b.Create(5, 3, 8));
    a.SetPalette(7, tagQEL_WRGBQUAD{1, 2, 3, 0});
    a.SetPixel(4, 2, reinterpret_cast<const unsigned char*>("\x07"));
    EXPECT_TRUE(b.CopyEqual(a));
    EXPECT_EQ(V(b.GetPixel(4, 2)), 0x00030201u);
    EXPECT_FALSE(b.CopyEqual(b));

    struct Other {
        int32_t w, h, bits;
    };
    for (const Other& o : {Other{5, -3, 8}, {6, 3, 8}, {5, 3, 4}, {5, 3, 24}}) {
        QelZDIB c;
        ASSERT_TRUE(c.Create(o.w, o.h, o.bits));
        EXPECT_FALSE(b.CopyEqual(c)) << o.w << " " << o.h << " " << o.bits;
    }
    // Another palette layout (16 entries against 256).
    tagQEL_WBITMAPINFOHEADER* h16 = QelZDIB::CreateDIB(5, 3, 8, 2, 16, nullptr, 0);
    QelZDIB small;
    ASSERT_TRUE(small.Handle(h16));
    EXPECT_FALSE(b.CopyEqual(small));
    EXPECT_FALSE(small.CopyEqual(b));
    QelZDIB::DeleteDIB(h16);
    // Masks against none.
    QelZDIB m, n;
    ASSERT_TRUE(m.Create(2, 2, 32));
    ASSERT_TRUE(n.Create(2, 2, 32 | QelZDIB::kNoMasks));
    EXPECT_FALSE(m.CopyEqual(n));
    // Spare bytes of the source must fit in the target.
    QelZDIB spare(5, 3, 8, 64);
    EXPECT_FALSE(b.CopyEqual(spare));
    QelZDIB roomy(5, 3, 8, 64);
    EXPECT_TRUE(roomy.CopyEqual(spare));
}

// Long rows on either side are copied row by row.
TEST(QelZDIB, CopyEqualWithLongRows) {
    tagQEL_WBITMAPINFOHEADER* h = QelZDIB::CreateDIB(3, 2, 24, 0, -1, nullptr, 0);
    std::vector<unsigned char> pixels(2 * 32, 0xEE);
    QelZDIB wide;
    ASSERT_TRUE(wide.Handle(h));
    wide.SetPixelPointer(pixels.data());
    wide.SetLineBytes(32);
    wide.SetPixel(2, 0, Q(0x0A0B0C));
    QelZDIB natural;
    ASSERT_TRUE(natural.Create(3, 2, 24));
    EXPECT_TRUE(natural.CopyEqual(wide));
    EXPECT_EQ(V(natural.GetPixel(2, 0)), 0x000A0B0Cu);
    EXPECT_EQ(V(natural.GetPixel(0, 1)), 0x00EEEEEEu);
    natural.SetPixel(1, 1, Q(0x010203));
    EXPECT_TRUE(wide.CopyEqual(natural));
    EXPECT_EQ(V(wide.GetPixel(1, 1)), 0x00010203u);
    EXPECT_EQ(pixels[12], 0xEE);  // beyond the natural row: untouched
    QelZDIB::DeleteDIB(h);
}

TEST(QelZDIB, Init4BytePadding) {
    QelZDIB up, down;
    ASSERT_TRUE(up.Create(5, 2, 24));    // 15 bytes of 16
    ASSERT_TRUE(down.Create(5, -2, 24));
    EXPECT_TRUE(up.Init4BytePadding(0xAB));
    EXPECT_TRUE(down.Init4BytePadding(0xAB));
    EXPECT_EQ(up.GetPixelPointer()[15], 0xAB);
    EXPECT_EQ(up.GetPixelPointer()[31], 0xAB);
    EXPECT_EQ(up.GetPixelPointer()[14], 0);
    EXPECT_EQ(down.GetPixelPointer()[15], 0);  // the signed height leaves top-down rows alone
    QelZDIB empty;
    EXPECT_FALSE(empty.Init4BytePadding(1));
}

}  // namespace
