// The decoder's image writers: clipping at the right and bottom edges, the band and LRead, the
// 4:2:2 unit, the tiled writer's blocks, offset and valid area, blocks written without their
// background, the 4:2:0 unit, the 16-bit YCbCr lines, and the inline YCbCr conversion against
// the codec's reference conversion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJImageWriter.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

// A sample of the inverse transform's scale for an 8-bit level.
int32_t S(int32_t level) { return 4 * (level - 128); }

QELBHJIMAGEINFO Info(int32_t width, int32_t height, int32_t components, int32_t space = kQelBHColourUnknown) {
    QELBHJIMAGEINFO info{};
    info.width = width;
    info.height = height;
    info.componentCount = components;
    info.colourSpace = space;
    for (int32_t i = 0; i < 4; ++i) info.components[i] = {i + 1, 0, 0, 0, 1, 1};
    return info;
}

// Three w x h planes: luminance level (row * 7 + column * 3) % 256 as a sample, chroma zero
// (neutral grey of that level).
struct Planes {
    Planes(int32_t w, int32_t h) : y(size_t(w * h)), cb(size_t(w * h), 0), cr(size_t(w * h), 0), width(w) {
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) y[size_t(r * w + c)] = S(Level(r, c));
    }
    static int32_t Level(int32_t r, int32_t c) { return (r * 7 + c * 3) % 256; }
    const int32_t* const* get() {
        p[0] = y.data();
        p[1] = cb.data();
        p[2] = cr.data();
        p[3] = nullptr;
        return p;
    }
    std::vector<int32_t> y, cb, cr;
    const int32_t* p[4];
    int32_t width;
};

struct ClipCase {
    int32_t width, height, x, y, w, h;
    int32_t columns, rows;  // pixels expected written
};

// The bitmap path (PutImage) and the band path (PutImageUnit, LRead) clip alike.
TEST(QelBHJDIBWriter, ClipsAtTheImageEdgesAndSkipsTheSamplesBeyond) {
    const ClipCase cases[] = {
        {17, 8, 16, 0, 16, 8, 1, 8},   // second MCU column of a 17-pixel image: one pixel per row
        {20, 8, 16, 0, 16, 8, 4, 8},
        {32, 5, 16, 0, 16, 8, 16, 5},  // rows below the bottom are not read
        {16, 8, 16, 0, 16, 8, 0, 0},   // nothing right of the edge
        {16, 8, 0, 8, 16, 8, 0, 0},
        {40, 16, 8, 8, 16, 16, 16, 8},
    };
    for (const ClipCase& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << " at " << k.x << "," << k.y);
        QELBHJIMAGEINFO info = Info(k.width, k.height, 3);
        Planes planes(k.w, k.h);

        QelZDIB dib;
        QelBHJDIBWriter toBitmap(&info, &dib);
        ASSERT_TRUE(toBitmap.CreateDIB());
        ASSERT_EQ(dib.GetHeight(), -k.height);
        for (int32_t r = 0; r < k.height; ++r) std::memset(dib.GetPixelPointer() + r * dib.GetLineBytes(), 0x11, size_t(3 * k.width));
        toBitmap.PutImage(k.x, k.y, k.w, k.h, planes.get());
        for (int32_t r = 0; r < k.height; ++r)
            for (int32_t c = 0; c < k.width; ++c) {
                const uint8_t* px = dib.GetPixelPointer() + r * dib.GetLineBytes() + 3 * c;
                const bool inside = c >= k.x && c < k.x + k.columns && r >= k.y && r < k.y + k.rows;
                const int32_t want = inside ? Planes::Level(r - k.y, c - k.x) : 0x11;
                ASSERT_EQ(px[0], want) << r << "," << c;
                ASSERT_EQ(px[1], want) << r << "," << c;
                ASSERT_EQ(px[2], want) << r << "," << c;
            }

        QelBHJDIBWriter toBand(&info, nullptr);
        EXPECT_TRUE(toBand.UseLRead());
        EXPECT_FALSE(toBand.CreateDIB());
        toBand.PutImage(k.x, k.y, k.w, k.h, planes.get());  // without a bitmap: the band
        std::vector<uint8_t> line(size_t(3 * k.width));
        int32_t lines = 0;
        while (toBand.IsNextLineReady()) {
            ASSERT_EQ(toBand.LRead(line.data()), 1);
            for (int32_t c = k.x; c < k.x + k.columns; ++c) ASSERT_EQ(line[size_t(3 * c)], Planes::Level(lines, c - k.x));
            ++lines;
        }
        EXPECT_EQ(lines, k.rows);
        EXPECT_EQ(toBand.LRead(line.data()), 0);
    }
}

TEST(QelBHJDIBWriter, LReadWithoutDestinationStillTakesALine) {
    QELBHJIMAGEINFO info = Info(16, 16, 3);
    Planes planes(16, 16);
    QelBHJDIBWriter writer(&info, nullptr);
    EXPECT_EQ(writer.LRead(nullptr), 0);
    writer.PutImageUnit(0, 0, 16, 16, planes.get());
    EXPECT_EQ(writer.LRead(nullptr), 1);
    std::vector<uint8_t> line(48);
    ASSERT_EQ(writer.LRead(line.data()), 1);
    EXPECT_EQ(line[0], Planes::Level(1, 0));  // the second line: the first was taken
    EXPECT_EQ(writer.m_ReadyLines, 14);
}

TEST(QelBHJDIBWriter, Unit422AtARightEdgeUsesEachChromaSampleForTwoPixels) {
    QELBHJIMAGEINFO info = Info(20, 8, 3);
    QelBHJDIBWriter writer(&info, nullptr);
    EXPECT_TRUE(writer.IsEnabledPutImageUnit422());
    QELBHJIMAGEDBLOCK blocks[4];
    for (int32_t i = 0; i < 64; ++i) {
        blocks[0].sample[i] = S(10 + i);
        blocks[1].sample[i] = S(100 + i);
        blocks[2].sample[i] = 0;
        blocks[3].sample[i] = S(128 + 8 * (i % 8)) ;  // red rises with the chroma column
    }
    std::memset(writer.m_pBand, 0x11, size_t(writer.m_BandLineBytes) * 8);
    writer.PutImageUnit422(16, 0, blocks);
    ASSERT_EQ(writer.m_ReadyLines, 8);
    for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* line = writer.m_pBand + r * writer.m_BandLineBytes;
        for (int32_t c = 0; c < 20; ++c) {
            if (c < 16) {
                EXPECT_EQ(line[3 * c], 0x11) << "left of the unit";
                continue;
            }
            const int32_t col = c - 16;
            // Reference: the same samples through the codec's conversion.
            QelBHJCompToRGB ref(&info);
            const int32_t y = blocks[col / 8].sample[r * 8 + col % 8], cb = 0, cr = blocks[3].sample[r * 8 + col / 2];
            const int32_t* p[3] = {&y, &cb, &cr};
            ref.ConvertYCC(p);
            EXPECT_EQ(line[3 * c + 0], ref.m_Out[1]) << r << "," << c;
            EXPECT_EQ(line[3 * c + 1], ref.m_Out[2]) << r << "," << c;
            EXPECT_EQ(line[3 * c + 2], ref.m_Out[0]) << r << "," << c;
        }
        EXPECT_EQ(line[3 * 20], 0x11) << "right of the image";
    }
    // Column pairs share their chroma: pixels 16 and 17 differ only by luminance.
    const uint8_t* line = writer.m_pBand;
    EXPECT_EQ(int(line[3 * 17 + 2]) - int(line[3 * 16 + 2]), int(line[3 * 17]) - int(line[3 * 16]));
}

// The writers' inline YCbCr loops against the reference conversion, including samples far
// outside the 8-bit range (damaged data); white and black exactly.
TEST(QelBHJImageWriters, YCbCrPixelsEqualTheReferenceConversion) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(-3000, 3000);
    const int32_t n = 64;
    std::vector<int32_t> y(n), cb(n), cr(n);
    for (int32_t i = 0; i < n; ++i) y[size_t(i)] = any(rng), cb[size_t(i)] = any(rng), cr[size_t(i)] = any(rng);
    y[0] = 508, cb[0] = cr[0] = 0;   // white
    y[1] = -512, cb[1] = cr[1] = 0;  // black
    QELBHJIMAGEINFO info = Info(n, 1, 3);
    const int32_t* planes[4] = {y.data(), cb.data(), cr.data(), nullptr};
    QelBHJDIBWriter band(&info, nullptr);
    band.PutImageUnit(0, 0, n, 1, planes);
    std::vector<uint8_t> line(size_t(3 * n));
    ASSERT_EQ(band.LRead(line.data()), 1);
    QelBHJCompToRGB ref(&info);
    const int32_t* p[3] = {y.data(), cb.data(), cr.data()};
    for (int32_t i = 0; i < n; ++i) {
        ref.ConvertYCC(p);
        EXPECT_EQ(line[size_t(3 * i)], ref.m_Out[1]) << i;
        EXPECT_EQ(line[size_t(3 * i + 1)], ref.m_Out[2]) << i;
        EXPECT_EQ(line[size_t(3 * i + 2)], ref.m_Out[0]) << i;
    }
    EXPECT_EQ(line[0], 255);
    EXPECT_EQ(line[1], 255);
    EXPECT_EQ(line[2], 255);
    EXPECT_EQ(line[3], 0);
    EXPECT_EQ(line[5], 0);
}

// RGB and grey streams take the per-pixel conversion: RGB stored as blue, green, red.
TEST(QelBHJDIBWriter, RgbAndGreyStreams) {
    QELBHJIMAGEINFO rgb = Info(2, 1, 3);
    rgb.components[0].id = 'R', rgb.components[1].id = 'G', rgb.components[2].id = 'B';
    const int32_t r[2] = {S(200), S(0)}, g[2] = {S(100), S(255)}, b[2] = {S(50), S(1)};
    const int32_t* planes[4] = {r, g, b, nullptr};
    QelBHJDIBWriter writer(&rgb, nullptr);
    EXPECT_FALSE(writer.IsEnabledPutImageUnit422());
    writer.PutImageUnit(0, 0, 2, 1, planes);
    uint8_t line[6];
    ASSERT_EQ(writer.LRead(line), 1);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{50, 100, 200, 1, 255, 0}));

    QELBHJIMAGEINFO grey = Info(2, 1, 1);
    QelBHJDIBWriter greyWriter(&grey, nullptr);
    const int32_t* one[4] = {g, nullptr, nullptr, nullptr};
    greyWriter.PutImageUnit(0, 0, 2, 1, one);
    ASSERT_EQ(greyWriter.LRead(line), 1);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{100, 100, 100, 255, 255, 255}));
}

TEST(QelBHJYCbCr16Writer, LinesHoldLuminancePlus512AndTheChromaAsItIs) {
    QELBHJIMAGEINFO info = Info(3, 2, 3, kQelBHColourYCbCr);
    const int32_t y[6] = {-512, 0, 508, 4, 5, 6}, cb[6] = {-1, 7, -300, 0, 0, 0}, cr[6] = {100, -100, 65537, 0, 0, 0};
    const int32_t* planes[4] = {y, cb, cr, nullptr};
    QelBHJYCbCr16Writer writer(&info);
    EXPECT_TRUE(writer.UseLRead());
    writer.PutImage(0, 0, 3, 2, planes);
    uint16_t line[9];
    ASSERT_EQ(writer.LRead(reinterpret_cast<uint8_t*>(line)), 1);
    EXPECT_EQ(std::vector<uint16_t>(line, line + 9),
              (std::vector<uint16_t>{0, 0xFFFF, 100, 512, 7, 0xFF9C, 1020, uint16_t(-300), 1}));
    EXPECT_EQ(writer.LRead(nullptr), 1);
    EXPECT_EQ(writer.LRead(nullptr), 0);

    for (QELBHJIMAGEINFO other : {Info(3, 2, 1), Info(3, 2, 3, kQelBHColourRGB)}) {
        try {
            QelBHJYCbCr16Writer refused(&other);
            ADD_FAILURE() << "a stream that is not three-component YCbCr was accepted";
        } catch (const QelBHError& e) {
            EXPECT_EQ(e.GetCode(), QelBHError::kUnsupported);
        }
    }
}

TEST(QelBHJImageWriters, BaseAndDummy) {
    QelBHJDummyWriter dummy;
    EXPECT_EQ(dummy.m_McuWidth, -1);
    dummy.SetMCUInfo(10, 5, 2, 1);
    EXPECT_EQ(dummy.m_McusAcross, 10);
    EXPECT_EQ(dummy.m_McusDown, 5);
    EXPECT_EQ(dummy.m_McuWidth, 16);
    EXPECT_EQ(dummy.m_McuHeight, 8);
    EXPECT_FALSE(dummy.UseLRead());
    EXPECT_EQ(dummy.LRead(nullptr), 0);
    EXPECT_FALSE(dummy.IsEnabledPutImageUnit422());
}

// ---- Tiled writer ----

class QelBHJTccbWriterTest : public tccbtest::StoreFixture {};

TEST_F(QelBHJTccbWriterTest, UnitsGoIntoBlocksMadeFromTheBackgroundAndEndPublishesTheArea) {
    const uint8_t background[4] = {1, 2, 3, 4};
    QelZTccb* image = NewImage(4, background, 4);
    ASSERT_NE(image, nullptr);
    const int32_t bw = image->GetBlockWidth(), bh = image->GetBlockHeight();
    // Two blocks wide and one and a bit high, with ragged right and bottom edges.
    const int32_t width = bw + 20, height = bh + 9;
    QELBHJIMAGEINFO info = Info(width, height, 3);
    {
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        writer.SetMCUInfo((width + 15) / 16, (height + 15) / 16, 2, 2);
        Planes planes(16, 16);
        for (int32_t y = 0; y < height; y += 16)
            for (int32_t x = 0; x < width; x += 16) writer.PutImageUnit(x, y, 16, 16, planes.get());
        const QelZRect written = writer.End();
        EXPECT_EQ(written, QelZRect(0, 0, width, height));
    }
    EXPECT_EQ(image->GetValidRect(), QelZRect(0, 0, width, height));
    for (int32_t y : {0, 15, bh, height - 1})
        for (int32_t x : {0, 17, bw + 3, width - 1}) {
            const _QELZPIXEL32 p = tccbtest::At(image, x, y);
            const int32_t level = Planes::Level(y % 16, x % 16);
            EXPECT_EQ(p.b, level) << x << "," << y;
            EXPECT_EQ(p.r, level) << x << "," << y;
            EXPECT_EQ(p.a, 255) << x << "," << y;
        }
    // Right of the image, inside a written block: the background as it was.
    const _QELZPIXEL32 outside = tccbtest::At(image, width, 0);
    EXPECT_EQ(outside.b, 1);
    EXPECT_EQ(outside.a, 4);
    image->DisposeMySelf();
}

TEST_F(QelBHJTccbWriterTest, PutImageAppliesTheOffsetAndPutImageUnitDoesNot) {
    QelZTccb* image = NewImage();
    QELBHJIMAGEINFO info = Info(16, 16, 3);
    const QelZPoint offset(100, 50);
    Planes planes(16, 16);
    {
        QelBHJTccbWriter writer(&info, image, nullptr, &offset);
        writer.PutImage(0, 0, 16, 16, planes.get());
        EXPECT_EQ(writer.m_Written, QelZRect(100, 50, 116, 66));
        EXPECT_EQ(image->GetValidRect(), QelZRect(100, 50, 116, 66));
        EXPECT_EQ(tccbtest::At(image, 100 + 5, 50 + 3).g, Planes::Level(3, 5));
        EXPECT_EQ(tccbtest::At(image, 100 + 5, 50 + 3).a, 255);
        EXPECT_EQ(tccbtest::At(image, 5, 3).g, 0);
        writer.PutImageUnit(0, 0, 16, 16, planes.get());
        writer.End();
    }
    EXPECT_EQ(tccbtest::At(image, 5, 3).g, Planes::Level(3, 5));
    image->DisposeMySelf();
}

TEST_F(QelBHJTccbWriterTest, RefusesMissingTargetsAndBlocksThatTheMcuDoesNotDivide) {
    QelZTccb* image = NewImage();
    QELBHJIMAGEINFO info = Info(16, 16, 3);
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const QelBHError& e) {
            return e.GetCode();
        }
        return int32_t(0);
    };
    EXPECT_EQ(code([&] { QelBHJTccbWriter w(nullptr, image, nullptr, nullptr); }), QelBHError::kBadTableClass);
    EXPECT_EQ(code([&] { QelBHJTccbWriter w(&info, nullptr, nullptr, nullptr); }), QelBHError::kBadTableClass);
    QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
    EXPECT_EQ(code([&] { writer.SetMCUInfo(1, 1, 2, 2); }), 0);
    EXPECT_EQ(code([&] { writer.SetMCUInfo(1, 1, 3, 1); }), QelBHError::kUnsupported);  // 24 pixels wide
    writer.End();
    image->DisposeMySelf();
}

// A block that cannot be had is an error the decode hears of, not a silently missing MCU.
TEST(QelBHJTccbWriterFailures, BlocksThatCannotBeHadRaiseNoMemory) {
    morvelin_test::TempDir dir;
    QelZTccbManager mgr;
    ASSERT_EQ(mgr.Init(3 * tccbtest::kBlockBytes, nullptr, 0, tccbtest::kBlockBytes), 0);  // a pool of 3 blocks
    const QelZFileSpecify spec(dir.file("full").c_str());
    QelZTccbSection* full = mgr.Create(3ull * tccbtest::kBlockBytes, "full", &spec, nullptr, 0);  // no growth
    ASSERT_NE(full, nullptr);
    QelZTccb* image = full->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    ASSERT_NE(image, nullptr);
    const uint32_t v = 0x5A5A5A5A;
    ASSERT_EQ(image->SetPixel(0, 0, &v), 0);
    ASSERT_EQ(image->SetPixel(128, 0, &v), 0);
    QelZTccbPixelBlock a, b, d;  // every block of the pool held
    ASSERT_EQ(image->LockPixelBlockForReference(&a, 0, 0), 0);
    ASSERT_EQ(image->LockPixelBlockForReference(&b, 1, 0), 0);
    ASSERT_EQ(image->LockPixelBlockForReference(&d, QelZTccb::kDefaultBlockAddress, QelZTccb::kDefaultBlockAddress), 0);
    QELBHJIMAGEINFO info = Info(400, 16, 3);
    Planes planes(16, 16);
    int32_t unitCode = 0, imageCode = 0;
    {
        QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
        try {
            writer.PutImageUnit(384, 0, 16, 16, planes.get());
        } catch (const QelBHError& e) {
            unitCode = e.GetCode();
        }
        try {
            writer.PutImage(384, 0, 16, 16, planes.get());
        } catch (const QelBHError& e) {
            imageCode = e.GetCode();
        }
        EXPECT_TRUE(writer.End().IsEmpty());
    }
    EXPECT_EQ(unitCode, QelBHError::kNoMemory);
    EXPECT_EQ(imageCode, QelBHError::kNoMemory);
    for (QelZTccbPixelBlock* l : {&a, &b, &d}) ASSERT_EQ(image->UnlockPixelBlock(l, 0), 0);
    image->DisposeMySelf();
}

}  // namespace

namespace {

// YCbCr units of every width the decoders hand over (8 and 16 samples, and a long band) into a
// tiled image: each pixel equals the table conversion of its samples, which take every 12-bit
// value and arbitrary high bits.
TEST_F(QelBHJTccbWriterTest, YCbCrUnitsEqualTheTableConversion) {
    QelZTccb* image = NewImage(4, nullptr, 0);
    ASSERT_NE(image, nullptr);
    const int32_t bw = image->GetBlockWidth();
    ASSERT_GE(bw, 48);
    QELBHJIMAGEINFO info = Info(bw, 64, 3, kQelBHColourYCbCr);
    QelBHJCompToRGB table(&info);
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    struct Unit {
        int32_t x, y, w, h;
    };
    const Unit units[] = {{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 16, 16}, {0, 16, 8, 16}, {0, 32, bw, 8}, {8, 40, 40, 7}};
    for (const Unit& u : units) {
        std::vector<int32_t> planes[3];
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < u.w * u.h; ++i)
                planes[c].push_back(c == 0 && u.x == 0 && u.y == 32 ? i % 4096 - 2048 : int32_t(next()));
        {
            QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
            const int32_t* p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
            writer.PutImageUnit(u.x, u.y, u.w, u.h, p);
            writer.End();
        }
        const int32_t* q[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        for (int32_t r = 0; r < u.h; ++r)
            for (int32_t c = 0; c < u.w; ++c) {
                table.ConvertYCC(q);
                const _QELZPIXEL32 px = tccbtest::At(image, u.x + c, u.y + r);
                ASSERT_EQ(px.b, table.m_Out[1]) << u.w << "x" << u.h << " at " << c << "," << r;
                ASSERT_EQ(px.g, table.m_Out[2]) << u.w << "x" << u.h << " at " << c << "," << r;
                ASSERT_EQ(px.r, table.m_Out[0]) << u.w << "x" << u.h << " at " << c << "," << r;
                ASSERT_EQ(px.a, 255);
            }
    }
    image->DisposeMySelf();
}

}  // namespace

namespace {

// Random samples for units: every 12-bit value and arbitrary high bits.
std::vector<int32_t> RandomSamples(size_t n, uint32_t seed) {
    std::vector<int32_t> v(n);
    for (int32_t& s : v) s = int32_t(seed = seed * 1664525u + 1013904223u) >> 7;
    return v;
}

// Dirties the pool's free blocks, so that a block handed out without its background shows it.
void DirtyPool(QelZTccb* image, int32_t width, int32_t height) {
    std::vector<uint32_t> junk(size_t(width) * size_t(height), 0xA5C3E10Fu);
    image->SetPixel(QelZRect(0, 0, width, height), QelZRect(0, 0, width, height), junk.data(), QelZPoint(width, height));
    image->DisposeMySelf();
}

// Units written into a tiled image whose blocks the units cover whole (not filled with the
// background first) or partly (right and bottom edges, holes, a decode that stops early): every
// pixel equals what units written one by one through the sequential writer give over blocks
// made from the background, whatever the order of End, PutImage and the destructor.
TEST_F(QelBHJTccbWriterTest, BlocksCoveredWholeOrInPartEqualTheBackgroundFilledWrite) {
    const uint8_t background[4] = {9, 80, 170, 6};
    struct Case {
        const char* name;
        int32_t unitW, unitH;
        int32_t colourSpace;
        int32_t holeEvery;   // 0: none; else units k with k % holeEvery == 2 are left out
        int32_t stopAfter;   // units written before the decode stops (-1: all)
        bool end;            // End called (else only the destructor)
        bool ownBlock;       // block (1, 1) holds a pixel of its own before
        int32_t putImageAt;  // after this many units one PutImage of a unit (-1: none)
    } cases[] = {
        {"4:2:0 units, all", 16, 16, kQelBHColourYCbCr, 0, -1, true, false, -1},
        {"4:4:4 units, all", 8, 8, kQelBHColourYCbCr, 0, -1, true, false, -1},
        {"4:2:2 units with holes", 16, 8, kQelBHColourYCbCr, 7, -1, true, false, -1},
        {"stopped in the second block row", 16, 16, kQelBHColourYCbCr, 0, 170, true, false, -1},
        {"stopped, destructor only", 8, 8, kQelBHColourYCbCr, 0, 700, false, false, -1},
        {"a block of its own", 16, 16, kQelBHColourYCbCr, 5, -1, true, true, -1},
        {"generic colours with holes", 16, 16, kQelBHColourUnknown, 3, 200, true, false, -1},
        {"PutImage between units", 16, 16, kQelBHColourYCbCr, 0, 150, true, false, 40},
    };
    for (const Case& c : cases) {
        QelZTccb* images[2] = {};
        int32_t width = 0, height = 0;
        for (int32_t form = 0; form < 2; ++form) {
            {
                QelZTccb* dirty = NewImage(4, nullptr, 0);
                ASSERT_NE(dirty, nullptr);
                DirtyPool(dirty, 3 * dirty->GetBlockWidth(), 3 * dirty->GetBlockHeight());
            }
            QelZTccb* image = images[form] = NewImage(4, background, 4);
            ASSERT_NE(image, nullptr);
            const int32_t bw = image->GetBlockWidth(), bh = image->GetBlockHeight();
            width = 2 * bw + 24;
            height = 2 * bh + 8;
            if (c.ownBlock) {
                const uint32_t mark = 0x11223344u;
                ASSERT_EQ(image->SetPixel(bw + 5, bh + 5, &mark), 0);
            }
            QELBHJIMAGEINFO info = Info(width, height, 3, c.colourSpace);
            QelBHJTccbWriter writer(&info, image, nullptr, nullptr);
            int32_t k = 0;
            for (int32_t y = 0; y < height; y += c.unitH)
                for (int32_t x = 0; x < width; x += c.unitW, ++k) {
                    if (c.stopAfter >= 0 && k >= c.stopAfter) continue;
                    if (c.holeEvery && k % c.holeEvery == 2) continue;
                    const size_t n = size_t(c.unitW) * size_t(c.unitH);
                    const std::vector<int32_t> s[3] = {RandomSamples(n, uint32_t(k) * 3 + 1),
                                                       RandomSamples(n, uint32_t(k) * 3 + 2),
                                                       RandomSamples(n, uint32_t(k) * 3 + 3)};
                    const int32_t* p[4] = {s[0].data(), s[1].data(), s[2].data(), nullptr};
                    // The reference form writes through the sequential writer, unit by unit.
                    if (form == 1 || k == c.putImageAt)
                        writer.PutImage(x, y, c.unitW, c.unitH, p);
                    else
                        writer.PutImageUnit(x, y, c.unitW, c.unitH, p);
                }
            if (c.end || form == 1) writer.End();
        }
        const int32_t bw = images[0]->GetBlockWidth(), bh = images[0]->GetBlockHeight();
        const QelZRect all(0, 0, 3 * bw, 3 * bh);
        std::vector<uint8_t> got(size_t(all.Width()) * size_t(all.Height()) * 4), want(got.size());
        ASSERT_EQ(images[0]->GetPixel(all, all, got.data(), QelZPoint(all.Width(), all.Height())), 0);
        ASSERT_EQ(images[1]->GetPixel(all, all, want.data(), QelZPoint(all.Width(), all.Height())), 0);
        size_t differ = 0, first = got.size();
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) {
                ++differ;
                first = std::min(first, i);
            }
        EXPECT_EQ(differ, 0u) << c.name << ": first at pixel " << (first / 4) % size_t(all.Width()) << ","
                              << (first / 4) / size_t(all.Width());
        // Outside the image, in the blocks of its right and bottom edges: the background.
        EXPECT_EQ(tccbtest::At(images[0], width, 0).g, 80) << c.name;
        EXPECT_EQ(tccbtest::At(images[0], 0, height).a, 6) << c.name;
        for (QelZTccb* image : images) image->DisposeMySelf();
    }
}

// 4:2:0 MCUs handed over as transformed blocks give the pixels of planes with the chroma
// replicated, inside the image and where the MCU crosses its right or bottom edge.
TEST_F(QelBHJTccbWriterTest, FourTwoZeroBlocksEqualReplicatedPlanes) {
    QelZTccb* images[2] = {NewImage(4, nullptr, 0), NewImage(4, nullptr, 0)};
    ASSERT_NE(images[0], nullptr);
    ASSERT_NE(images[1], nullptr);
    const int32_t width = images[0]->GetBlockWidth() + 40, height = 53;
    QELBHJIMAGEINFO info = Info(width, height, 3, kQelBHColourYCbCr);
    {
        QelBHJTccbWriter units(&info, images[0], nullptr, nullptr), planes(&info, images[1], nullptr, nullptr);
        uint32_t seed = 5;
        for (int32_t y = 0; y < height; y += 16)
            for (int32_t x = 0; x < width; x += 16) {
                QELBHJIMAGEDBLOCK blocks[6];
                for (QELBHJIMAGEDBLOCK& b : blocks) {
                    const std::vector<int32_t> s = RandomSamples(64, ++seed);
                    std::copy(s.begin(), s.end(), b.sample);
                }
                std::vector<int32_t> p[3];
                for (auto& v : p) v.resize(256);
                for (int32_t r = 0; r < 16; ++r)
                    for (int32_t col = 0; col < 16; ++col) {
                        p[0][size_t(r * 16 + col)] = blocks[(r / 8) * 2 + col / 8].sample[(r % 8) * 8 + col % 8];
                        p[1][size_t(r * 16 + col)] = blocks[4].sample[(r / 2) * 8 + col / 2];
                        p[2][size_t(r * 16 + col)] = blocks[5].sample[(r / 2) * 8 + col / 2];
                    }
                const int32_t* q[4] = {p[0].data(), p[1].data(), p[2].data(), nullptr};
                units.PutImageUnit411(x, y, blocks);
                planes.PutImageUnit(x, y, 16, 16, q);
            }
        EXPECT_EQ(units.End(), planes.End());
    }
    const QelZRect all(0, 0, width, height);
    std::vector<uint8_t> a(size_t(width) * size_t(height) * 4), b(a.size());
    ASSERT_EQ(images[0]->GetPixel(all, all, a.data(), QelZPoint(width, height)), 0);
    ASSERT_EQ(images[1]->GetPixel(all, all, b.data(), QelZPoint(width, height)), 0);
    EXPECT_EQ(a, b);
    for (QelZTccb* image : images) image->DisposeMySelf();
}

}  // namespace
