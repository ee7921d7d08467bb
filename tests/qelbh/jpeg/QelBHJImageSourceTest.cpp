// The encoder's image sources: bitmap and tiled-image sources give the samples of the picture,
// repeat the last column and row beyond the edges, give 0 for requests wholly outside, and
// agree with each other on synthetic pictures and on every sample camera JPEG.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "SourceTestSupport.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJTccbReader.h"
#include "qelz/tccb/TccbTestSupport.h"

using namespace sourcetest;

namespace {

// Every request of w x h over the picture extended to whole requests, for each component,
// compared with what the picture gives.
void ExpectAllRequests(QelBHJImageReader& src, const Picture& p, int32_t w, int32_t h, const char* what) {
    for (int32_t comp = 0; comp < 3; ++comp)
        for (int32_t y = 0; y < p.height; y += h)
            for (int32_t x = 0; x < p.width; x += w)
                ASSERT_EQ(Get(src, x, y, w, h, comp), Expected(p, x, y, w, h, comp))
                    << what << " component " << comp << " request at " << x << "," << y << " size " << w << "x" << h;
}

// The one-pass conversion of all three components (into planes wider than the request) gives
// for every rectangle - inside, across the edges, wholly or partly outside - what GetImage
// gives component by component.
void ExpectOnePassEqualsGetImage(QelBHJImageReader& src, int32_t width, int32_t height, const std::string& what) {
    struct Rect {
        int32_t x, y, w, h;
    } rects[] = {{0, 0, 8, 8},          {0, 0, width + 5, height + 3}, {width - 3, height - 2, 16, 16},
                 {5, 3, 40, 16},        {width, 0, 8, 8},              {0, height, 8, 8},
                 {-1, 0, 8, 8},         {1, 1, 1, 1},                  {width - 1, 0, 1, height + 9}};
    for (const Rect& r : rects) {
        const int32_t stride = r.w + 3;
        std::vector<int16_t> buf(size_t(3) * size_t(stride) * size_t(r.h), int16_t(0x7777));
        int16_t* const planes[3] = {buf.data(), buf.data() + size_t(stride) * size_t(r.h),
                                    buf.data() + 2 * size_t(stride) * size_t(r.h)};
        ASSERT_TRUE(src.GetImageYCC(r.x, r.y, r.w, r.h, planes, stride)) << what;
        for (int32_t comp = 0; comp < 3; ++comp) {
            const std::vector<int32_t> want = Get(src, r.x, r.y, r.w, r.h, comp);
            std::vector<int32_t> got;
            for (int32_t y = 0; y < r.h; ++y)
                for (int32_t x = 0; x < r.w; ++x) got.push_back(planes[comp][y * stride + x]);
            ASSERT_EQ(got, want) << what << " component " << comp << " at " << r.x << "," << r.y << " " << r.w << "x"
                                 << r.h;
        }
    }
}

}  // namespace

TEST(QelBHJDIBReader, OnePassConversionEqualsGetImage) {
    const Picture p = Synthetic(37, 21, 3);
    for (int bits : {24, 32})
        for (bool topDown : {false, true}) {
            QelZDIB dib;
            ASSERT_TRUE(MakeDib(p, bits, topDown, &dib));
            QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
            ExpectOnePassEqualsGetImage(src, p.width, p.height,
                                        std::to_string(bits) + (topDown ? " bits top-down" : " bits bottom-up"));
        }
}

// Every colour of 8 bits per channel, once each in a 4096 x 4096 bitmap (and again shifted by
// 5 columns, so that the colours meet every position of a wide conversion step): the one-pass
// conversion of both pixel sizes gives exactly the table conversion GetImage uses.
TEST(QelBHJDIBReader, OnePassConversionEqualsTableForEveryColour) {
    constexpr int32_t kSide = 4096, kRows = 16;
    QelBHJRGBtoYCC table[3];
    for (int32_t c = 0; c < 3; ++c) table[c].SelectComponent(c + 1);
#if defined(__x86_64__)
    // Where the processor has it, the vector form is the one checked here.
    EXPECT_EQ(QelBHJPackedYCC::Get().vector, bool(__builtin_cpu_supports("avx2")));
#endif
    for (int bits : {32, 24})
        for (int32_t shift : {0, 5}) {
            QelZDIB dib;
            ASSERT_TRUE(dib.Create(kSide, -kSide, bits | QelZDIB::kNoMasks));
            const int32_t step = bits / 8;
            const auto colour = [&](int32_t x, int32_t y) { return uint32_t(y) * kSide + uint32_t((x + shift) % kSide); };
            for (int32_t y = 0; y < kSide; ++y) {
                uint8_t* d = dib.GetPixelPointer() + int64_t(y) * dib.GetLineBytes();
                for (int32_t x = 0; x < kSide; ++x, d += step) {
                    const uint32_t v = colour(x, y);
                    d[0] = uint8_t(v);
                    d[1] = uint8_t(v >> 8);
                    d[2] = uint8_t(v >> 16);
                    if (step == 4) d[3] = uint8_t(v * 7);
                }
            }
            QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
            std::vector<int16_t> buf(size_t(3) * kSide * kRows);
            int16_t* const planes[3] = {buf.data(), buf.data() + kSide * kRows, buf.data() + 2 * kSide * kRows};
            int64_t wrong = 0;
            for (int32_t y0 = 0; y0 < kSide; y0 += kRows) {
                ASSERT_TRUE(src.GetImageYCC(0, y0, kSide, kRows, planes, kSide));
                for (int32_t r = 0; r < kRows; ++r)
                    for (int32_t x = 0; x < kSide; ++x) {
                        const uint32_t v = colour(x, y0 + r);
                        for (int32_t c = 0; c < 3; ++c) {
                            const int32_t want = table[c].Convert(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
                            if (planes[c][r * kSide + x] != want && ++wrong <= 5)
                                ADD_FAILURE() << bits << " bits: colour " << std::hex << v << std::dec << " component "
                                              << c << " gives " << planes[c][r * kSide + x] << ", the table " << want;
                        }
                    }
            }
            EXPECT_EQ(wrong, 0) << bits << " bits, shift " << shift;
        }
}

TEST(QelBHJDIBReader, ConstructionRefusesWhatItCannotRead) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(4, 4, 24));
    EXPECT_EQ(RaisedCode([&] { QelBHJDIBReader r(nullptr, dib.GetPixelPointer()); }), QelBHError::kNoImage);
    EXPECT_EQ(RaisedCode([&] { QelBHJDIBReader r(Info(dib), nullptr); }), QelBHError::kNoImage);
    struct Case {
        uint16_t bits;
        uint32_t compression;
        int32_t code;
    } cases[] = {{24, 0, 0}, {32, 0, 0}, {8, 0, QelBHError::kUnsupported}, {16, 0, QelBHError::kUnsupported},
                 {1, 0, QelBHError::kUnsupported}, {24, 1, QelBHError::kUnsupported}, {32, 3, QelBHError::kUnsupported}};
    for (const Case& c : cases) {
        tagQEL_WBITMAPINFO info = *Info(dib);
        info.bmiHeader.biBitCount = c.bits;
        info.bmiHeader.biCompression = c.compression;
        EXPECT_EQ(RaisedCode([&] { QelBHJDIBReader r(&info, dib.GetPixelPointer()); }), c.code)
            << c.bits << " bits, compression " << c.compression;
    }
}

// A 10 x 10 picture read in 16 x 16 requests repeats column 9 and row 9; requests beyond the
// right or bottom edge are 0; both storage orders and both depths give the same samples.
TEST(QelBHJDIBReader, EdgesRepeatAndOutsideIsZeroInEveryLayout) {
    const Picture p = Synthetic(10, 10);
    for (int bits : {24, 32})
        for (bool topDown : {false, true}) {
            QelZDIB dib;
            ASSERT_TRUE(MakeDib(p, bits, topDown, &dib));
            QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
            EXPECT_EQ(src.m_LineBytes, (topDown ? -1 : 1) * (bits == 24 ? 32 : 40));
            const std::string what = std::to_string(bits) + (topDown ? " bits top-down" : " bits bottom-up");
            ExpectAllRequests(src, p, 16, 16, what.c_str());
            const std::vector<int32_t> zero(256, 0);
            for (int comp = 0; comp < 3; ++comp) {
                EXPECT_EQ(Get(src, 10, 0, 16, 16, comp), zero) << what;
                EXPECT_EQ(Get(src, 0, 10, 16, 16, comp), zero) << what;
                EXPECT_EQ(Get(src, 16, 16, 16, 16, comp), zero) << what;
            }
            std::unique_ptr<QelBHJImageReader> dup(src.Dup4Reference());
            ExpectAllRequests(*dup, p, 8, 8, (what + " duplicate").c_str());
        }
}

TEST(QelBHJDIBReader, WhiteAndBlackSamples) {
    struct Case {
        uint8_t v;
        int32_t y;
    } cases[] = {{255, 255 * 256 - 32768}, {0, -32768}};
    for (const Case& c : cases) {
        Picture p = Synthetic(3, 2);
        std::fill(p.pixels.begin(), p.pixels.end(), c.v);
        QelZDIB dib;
        ASSERT_TRUE(MakeDib(p, 24, false, &dib));
        QelBHJDIBReader src(Info(dib), dib.GetPixelPointer());
        EXPECT_EQ(Get(src, 0, 0, 8, 8, 0), std::vector<int32_t>(64, c.y)) << int(c.v);
        EXPECT_EQ(Get(src, 0, 0, 8, 8, 1), std::vector<int32_t>(64, 0)) << int(c.v);
        EXPECT_EQ(Get(src, 0, 0, 8, 8, 2), std::vector<int32_t>(64, 0)) << int(c.v);
    }
}

TEST(QelBHJDIBReader, DescribesBaseline420WithDensitiesFromTheHeader) {
    QelZDIB dib;
    ASSERT_TRUE(dib.Create(33, -7, 24));
    tagQEL_WBITMAPINFO info = *Info(dib);
    struct Case {
        int32_t ppm, dpi;
    } cases[] = {{2835, 72}, {11811, 300}, {0, 0}, {3937, 100}};
    for (const Case& c : cases) {
        info.bmiHeader.biXPelsPerMeter = c.ppm;
        info.bmiHeader.biYPelsPerMeter = c.ppm * 2;
        QelBHJDIBReader src(&info, dib.GetPixelPointer());
        QELBHJIMAGEINFO ii;
        src.GetImageInfo(&ii);
        EXPECT_EQ(ii.xDensity, c.dpi) << c.ppm;
        EXPECT_EQ(ii.yDensity, int32_t((1665 * int64_t(c.ppm) * 2 + 32768) / 65536)) << c.ppm;
        EXPECT_EQ(ii.width, 33);
        EXPECT_EQ(ii.height, 7);
        EXPECT_EQ(ii.precision, 8);
        EXPECT_EQ(ii.componentCount, 3);
        EXPECT_EQ(ii.colourSpace, kQelBHColourYCbCr);
        const int32_t expect[3][6] = {{1, 0, 0, 0, 1, 1}, {2, 1, 1, 1, 2, 2}, {3, 1, 1, 1, 2, 2}};
        for (int i = 0; i < 3; ++i) {
            const QELBHJIMAGEINFO::COMPINFO& k = ii.components[i];
            EXPECT_EQ((std::vector<int32_t>{k.id, k.dcTable, k.acTable, k.quantTable, k.hRatio, k.vRatio}),
                      std::vector<int32_t>(expect[i], expect[i] + 6));
        }
        EXPECT_EQ(std::memcmp(ii.quantTables[0], QelBHJImageReader::GetStandardQtable(0)->value, 128), 0);
        EXPECT_EQ(std::memcmp(ii.quantTables[1], QelBHJImageReader::GetStandardQtable(1)->value, 128), 0);
    }
}

class QelBHJTccbReaderTest : public tccbtest::StoreFixture {
protected:
    // 64 x 64 blocks of 4-byte pixels.
    void SetUp() override { Start(256, 16384); }
};

TEST_F(QelBHJTccbReaderTest, NullImageIsRefused) {
    EXPECT_EQ(RaisedCode([] { QelBHJTccbReader r(nullptr, nullptr, false); }), QelBHError::kNoImage);
}

// Rectangles at block boundaries and off them, inside and across blocks, with the source's
// requests of 8 and 16 samples: the tiled source gives what the bitmap source gives.
TEST_F(QelBHJTccbReaderTest, EqualsTheBitmapSourceForEveryRectangle) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetBlockWidth(), 64);
    ASSERT_EQ(image->GetBlockHeight(), 64);
    const Picture whole = Synthetic(200, 150, 7);
    ASSERT_EQ(PutIntoTccb(whole, image, 0, 0), 0);
    struct Case {
        QelZRect rect;
        int32_t cache;
        bool aligned;
    } cases[] = {
        {QelZRect(0, 0, 200, 150), 4, true},   {QelZRect(64, 64, 181, 141), 4, true},
        {QelZRect(3, 5, 120, 99), 8, false},   {QelZRect(60, 61, 77, 78), 8, false},
        {QelZRect(0, 0, 1, 1), 4, true},       {QelZRect(130, 7, 200, 150), 8, false},
    };
    for (const Case& c : cases) {
        Picture part;
        part.width = int(c.rect.Width());
        part.height = int(c.rect.Height());
        part.channels = 3;
        for (int y = c.rect.top; y < c.rect.bottom; ++y)
            for (int x = c.rect.left; x < c.rect.right; ++x) {
                uint8_t rgb[3];
                Rgb(whole, x, y, rgb);
                part.pixels.insert(part.pixels.end(), rgb, rgb + 3);
            }
        QelZDIB dib;
        ASSERT_TRUE(MakeDib(part, 24, false, &dib));
        QelBHJDIBReader bitmap(Info(dib), dib.GetPixelPointer());
        QelBHJTccbReader tiled(image, &c.rect, false);
        EXPECT_EQ(tiled.CacheSize(), c.cache);
        EXPECT_EQ(tiled.m_bAligned, c.aligned);
        const std::string what = "rect " + std::to_string(c.rect.left) + "," + std::to_string(c.rect.top);
        for (int32_t size : {8, 16}) {
            ExpectAllRequests(tiled, part, size, size, what.c_str());
            for (int32_t comp = 0; comp < 3; ++comp)
                for (int32_t y = 0; y < part.height + size; y += size)
                    for (int32_t x = 0; x < part.width + size; x += size)
                        ASSERT_EQ(Get(tiled, x, y, size, size, comp), Get(bitmap, x, y, size, size, comp))
                            << what << " at " << x << "," << y;
        }
        tiled.End();
    }
}

// The source reads its own duplicate: changing or disposing of the image afterwards changes
// nothing it gives; the valid rectangle is the default area.
// Off the block grid and across blocks (64 x 64 pixels).
TEST_F(QelBHJTccbReaderTest, OnePassConversionEqualsGetImage) {
    QelZTccb* image = NewImage();
    ASSERT_EQ(PutIntoTccb(Synthetic(150, 140, 9), image, 0, 0), 0);
    const QelZRect r(7, 5, 140, 131);
    QelBHJTccbReader src(image, &r, false);
    ExpectOnePassEqualsGetImage(src, int32_t(r.Width()), int32_t(r.Height()), "tiled");
    QelZTccb* wide = NewImage(6);
    QelBHJTccbReader other(wide, &r, false);
    ExpectOnePassEqualsGetImage(other, int32_t(r.Width()), int32_t(r.Height()), "6-byte pixels");
}

TEST_F(QelBHJTccbReaderTest, ReadsItsOwnDuplicateOfTheValidArea) {
    QelZTccb* image = NewImage();
    const Picture p = Synthetic(70, 40, 3);
    ASSERT_EQ(PutIntoTccb(p, image, 10, 20), 0);
    auto src = std::make_unique<QelBHJTccbReader>(image, nullptr, false);
    EXPECT_EQ(src->m_Rect.left, 10);
    EXPECT_EQ(src->m_Rect.top, 20);
    QELBHJIMAGEINFO info;
    src->SetDpi(300, 150);
    src->GetImageInfo(&info);
    EXPECT_EQ(info.width, 70);
    EXPECT_EQ(info.height, 40);
    EXPECT_EQ(info.xDensity, 300);
    EXPECT_EQ(info.yDensity, 150);
    EXPECT_EQ(info.componentCount, 3);
    EXPECT_EQ(info.components[1].hRatio, 2);

    ASSERT_EQ(PutIntoTccb(Synthetic(70, 40, 99), image, 10, 20), 0);
    ASSERT_EQ(image->DisposeMySelf(), 0);
    ExpectAllRequests(*src, p, 16, 16, "after the image changed");
    std::unique_ptr<QelBHJImageReader> dup(src->Dup4Reference());
    src.reset();
    ExpectAllRequests(*dup, p, 8, 8, "duplicate");
}

TEST_F(QelBHJTccbReaderTest, EmptyImageGivesAnEmptyRectangleAndZeros) {
    QelZTccb* image = NewImage();
    QelBHJTccbReader src(image, nullptr, false);
    QELBHJIMAGEINFO info;
    src.GetImageInfo(&info);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(Get(src, 0, 0, 8, 8, 0), std::vector<int32_t>(64, 0));
}

TEST_F(QelBHJTccbReaderTest, DescriptionFollowsThePixelSize) {
    struct Case {
        int32_t pixelSize, width, precision, components, colourSpace;
    } cases[] = {{4, 30, 8, 3, kQelBHColourYCbCr}, {6, 30, 16, 3, kQelBHColourRGB}, {2, 15, 16, 2, kQelBHColourRaw2}};
    for (const Case& c : cases) {
        QelZTccb* image = NewImage(c.pixelSize);
        ASSERT_NE(image, nullptr);
        const QelZRect r(0, 0, 30, 9);
        QelBHJTccbReader src(image, &r, false);
        QELBHJIMAGEINFO info;
        src.GetImageInfo(&info);
        EXPECT_EQ(info.width, c.width) << c.pixelSize;
        EXPECT_EQ(info.height, 9);
        EXPECT_EQ(info.precision, c.precision) << c.pixelSize;
        EXPECT_EQ(info.componentCount, c.components) << c.pixelSize;
        EXPECT_EQ(info.colourSpace, c.colourSpace) << c.pixelSize;
    }
}

// Line mode: each line of the rectangle as the image holds it, in any order; bad requests -1.
TEST_F(QelBHJTccbReaderTest, LineModeGivesTheRectanglesLines) {
    QelZTccb* image = NewImage();
    const QelZRect r(5, 7, 90, 80);
    tccbtest::Fill(image, QelZRect(0, 0, 128, 128), 11);
    const std::vector<unsigned char> expect = tccbtest::Read(image, r);
    QelBHJTccbReader src(image, &r, true);
    EXPECT_EQ(src.CacheSize(), 0);
    const size_t lineBytes = size_t(r.Width()) * 4;
    std::vector<unsigned char> line(lineBytes);
    for (int32_t y : {0, 1, 2, 40, 3, 72, 72})
        ASSERT_EQ(src.GetLineData(y, line.data()), 0) << y;
    // The same line twice in a row is that line both times.
    for (int32_t y : {0, 0, 1, 2, 40, 3, 3, 72, 71, 72, 72}) {
        std::fill(line.begin(), line.end(), 0);
        ASSERT_EQ(src.GetLineData(y, line.data()), 0) << y;
        EXPECT_EQ(std::memcmp(line.data(), expect.data() + size_t(y) * lineBytes, lineBytes), 0) << "line " << y;
    }
    EXPECT_EQ(src.GetLineData(73, line.data()), -1);
    EXPECT_EQ(src.GetLineData(-1, line.data()), -1);
    EXPECT_EQ(src.GetLineData(0, nullptr), -1);
    QelBHJTccbReader blocks(image, &r, false);
    EXPECT_EQ(blocks.GetLineData(0, line.data()), -1);
}

// Every sample camera JPEG, decoded small by djpeg: the tiled source (off the block grid) and
// the bitmap source give the picture's samples.
TEST_F(QelBHJTccbReaderTest, SampleCameraPicturesGiveEqualSamplesThroughBothSources) {
    MORVELIN_REQUIRE_SAMPLES();
    DCTTEST_REQUIRE_TOOL("djpeg");
    const std::vector<std::string> files = morvelin_jpeg_test::SampleJpegFiles();
    ASSERT_FALSE(files.empty());
    int decoded = 0;
    for (const std::string& file : files) {
        Picture p;
        if (!DecodeSample(file, "1/8", &p)) continue;  // streams djpeg cannot read
        ++decoded;
        QelZDIB dib;
        ASSERT_TRUE(MakeDib(p, 24, decoded % 2 == 0, &dib));
        QelBHJDIBReader bitmap(Info(dib), dib.GetPixelPointer());
        ExpectAllRequests(bitmap, p, 16, 16, file.c_str());
        QelZTccb* image = NewImage();
        ASSERT_EQ(PutIntoTccb(p, image, 3, 5), 0) << file;
        const QelZRect r(3, 5, 3 + p.width, 5 + p.height);
        QelBHJTccbReader tiled(image, &r, false);
        ExpectAllRequests(tiled, p, 16, 8, file.c_str());
        tiled.End();
        ASSERT_EQ(image->DisposeMySelf(), 0);
    }
    EXPECT_GT(decoded, 0);
}
