// The tiled image itself: block geometry, default block and colour, valid rectangle, block
// table, block utilities, the reading cursor and the raw block copies.
#include "qelz/tccb/QelZTccb.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/tccb/QelZTccbBlock.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "qelz/tccb/QelZTccbTools.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::StoreFixture;

constexpr _QELZRECT kMarker = QelZTccb::kEmptyValidRect;

struct GeometryCase {
    int32_t pixelSize, width, height;
};

class TccbGeometry : public StoreFixture, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(TccbGeometry, BlockSizeForPixelSize) {
    const GeometryCase c = GetParam();
    QelZTccb* image = NewImage(c.pixelSize);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBlockWidth(), c.width);
    EXPECT_EQ(image->GetBlockHeight(), c.height);
    EXPECT_LE(int64_t(c.width) * c.height * c.pixelSize, tccbtest::kBlockBytes);
    EXPECT_EQ(image->GetValidRect(), kMarker);
    // The block sizes compute alike without an image.
    int32_t w = 0, h = 0;
    ASSERT_TRUE(QelZTccb::CalcBlockSize(tccbtest::kBlockBytes, c.pixelSize, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, TccbGeometry,
                         ::testing::Values(GeometryCase{1, 256, 256}, GeometryCase{2, 256, 128},
                                           GeometryCase{3, 256, 85}, GeometryCase{4, 128, 128},
                                           GeometryCase{6, 128, 85}, GeometryCase{8, 128, 64},
                                           GeometryCase{12, 128, 42}, GeometryCase{16, 64, 64}));

using Tccb = StoreFixture;

TEST_F(Tccb, PixelSizesThatDoNotFitABlockAreRefusedWithoutLeakingBlocks) {
    const int32_t before = store()->GetAllocNum();
    for (int32_t size : {0, -1, -4, tccbtest::kBlockBytes + 1, INT32_MAX}) {
        EXPECT_EQ(NewImage(size), nullptr) << size;
        int32_t w, h;
        EXPECT_FALSE(QelZTccb::CalcBlockSize(tccbtest::kBlockBytes, size, &w, &h));
    }
    EXPECT_EQ(section->GetTccbNum(), 0);
    EXPECT_EQ(store()->GetAllocNum(), before);
    // One pixel per block is the largest pixel.
    QelZTccb* big = NewImage(tccbtest::kBlockBytes);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetBlockWidth(), 1);
    EXPECT_EQ(big->GetBlockHeight(), 1);
}

TEST_F(Tccb, PatternRepeatsOverTheWholeDefaultBlockAcrossPixels) {
    const unsigned char pattern[3] = {0x11, 0x22, 0x33};
    for (int32_t pixelSize : {3, 4}) {
        QelZTccb* image = NewImage(pixelSize, pattern, 3);
        ASSERT_NE(image, nullptr);
        QelZTccbPixelBlock lock;
        ASSERT_EQ(image->LockPixelBlockForReference(&lock, QelZTccb::kDefaultBlockAddress,
                                                    QelZTccb::kDefaultBlockAddress), 0);
        EXPECT_EQ(lock.handle, image->GetDefaultBlock());
        const auto* p = static_cast<const unsigned char*>(lock.memory);
        // Every byte, the tail no pixel covers included (256 bytes for 3-byte pixels).
        size_t wrong = 0;
        for (size_t i = 0; i < size_t(tccbtest::kBlockBytes); ++i) wrong += p[i] != pattern[i % 3];
        EXPECT_EQ(wrong, 0u) << pixelSize;
        EXPECT_EQ(image->UnlockPixelBlock(&lock, 0), 0);
    }
}

TEST_F(Tccb, EveryPositionReadsTheDefaultColourUntilWritten) {
    const unsigned char pattern[4] = {1, 2, 3, 4};
    QelZTccb* image = NewImage(4, pattern, 4);
    ASSERT_NE(image, nullptr);
    const _QELZPOINT points[] = {{0, 0},          {-1, -1},         {127, 128},       {-129, 5000},
                                 {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX},
                                 {INT32_MAX, INT32_MIN}};
    for (const _QELZPOINT& pt : points) {
        unsigned char px[4] = {9, 9, 9, 9};
        ASSERT_EQ(image->GetPixel(pt.x, pt.y, px), 0);
        EXPECT_EQ(std::memcmp(px, pattern, 4), 0) << pt.x << "," << pt.y;
    }
    EXPECT_EQ(image->GetValidRect(), kMarker);
    EXPECT_TRUE(image->HasNoBlock());
}

TEST_F(Tccb, PixelsAtTheEdgesOfTheCoordinateRangeRoundTrip) {
    // 3-byte pixels: H = 85 does not divide 2^31, the block rows of the extremes reach past
    // the 32-bit range. One image per point: the block table is dense between the blocks it
    // holds, and extremes far apart would make it span the whole range.
    const _QELZPOINT points[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX},
                                 {INT32_MAX, INT32_MIN}, {-1, -85}, {-1, -86}};
    for (int32_t pixelSize : {3, 4, 12}) {
        for (const _QELZPOINT& pt : points) {
            QelZTccb* image = NewImage(pixelSize);
            ASSERT_NE(image, nullptr);
            unsigned char want[12], got[12], next[12];
            tccbtest::PixelAt(pt.x, pt.y, 7, pixelSize, want);
            ASSERT_EQ(image->SetPixel(pt.x, pt.y, want), 0);
            ASSERT_EQ(image->GetPixel(pt.x, pt.y, got), 0);
            EXPECT_EQ(std::memcmp(want, got, size_t(pixelSize)), 0) << pixelSize << " " << pt.x << "," << pt.y;
            // Its neighbour in the same block row still reads the default colour.
            const int32_t nx = pt.x == INT32_MAX ? pt.x - 1 : pt.x + 1;
            ASSERT_EQ(image->GetPixel(nx, pt.y, next), 0);
            for (int32_t i = 0; i < pixelSize; ++i) EXPECT_EQ(next[i], 0);
            // The last coordinate has no exclusive edge above it: the rectangle stops there.
            const QelZRect valid = image->GetValidRect();
            EXPECT_EQ(valid.left, pt.x);
            EXPECT_EQ(valid.top, pt.y);
            EXPECT_EQ(valid.right, pt.x == INT32_MAX ? INT32_MAX : pt.x + 1);
            EXPECT_EQ(valid.bottom, pt.y == INT32_MAX ? INT32_MAX : pt.y + 1);
            ASSERT_EQ(image->DisposeMySelf(), 0);
        }
    }
    EXPECT_EQ(store()->GetAllocNum(), 0);
}

TEST_F(Tccb, ValidRectangleGrowsEdgeByEdge) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    image->UpdateValidRect(5, -7);
    EXPECT_EQ(image->GetValidRect(), QelZRect(5, -7, 6, -6));
    image->UpdateValidRect(QelZRect(10, 0, 20, 3));
    EXPECT_EQ(image->GetValidRect(), QelZRect(5, -7, 20, 3));
    // The given rectangle is taken as it is, empty or not.
    image->UpdateValidRect(0, 100, -50, 50);
    EXPECT_EQ(image->GetValidRect(), QelZRect(0, -7, 20, 50));
}

TEST_F(Tccb, BlockAddressesInsideARectangle) {
    QelZTccb* image = NewImage();  // 128 x 128 blocks
    ASSERT_NE(image, nullptr);
    struct {
        QelZRect pixels, blocks;
    } cases[] = {
        {{10, 10, 300, 300}, {1, 1, 2, 2}},
        {{0, 0, 100, 100}, {0, 0, 0, 0}},
        {{0, 0, 256, 256}, {0, 0, 2, 2}},
        {{-256, -129, 0, 1}, {-2, -1, 0, 0}},
        {{-256, -256, 0, 0}, {-2, -2, 0, 0}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-16777216, -16777216, 16777215, 16777215}},
    };
    for (const auto& c : cases) EXPECT_EQ(image->CalcBlockAddressInsideRect(c.pixels), c.blocks);
}

TEST(TccbAlpha, BlockAlphaChecks) {
    std::vector<unsigned char> px(16 * 4, 0);
    EXPECT_TRUE(QelZTccb::CheckBlockAlphaMin(4, 4, px.data()));
    EXPECT_FALSE(QelZTccb::CheckBlockAlphaMax(4, 4, px.data()));
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    EXPECT_TRUE(QelZTccb::CheckBlockAlphaMax(4, 4, px.data()));
    px[4 * 15 + 2] = 0;  // colour bytes do not count
    EXPECT_TRUE(QelZTccb::CheckBlockAlphaMax(4, 4, px.data()));
    px[4 * 15 + 3] = 254;
    EXPECT_FALSE(QelZTccb::CheckBlockAlphaMax(4, 4, px.data()));
    EXPECT_FALSE(QelZTccb::CheckBlockAlphaMin(4, 4, px.data()));
    EXPECT_TRUE(QelZTccb::CheckBlockAlphaMin(0, 4, nullptr));
    EXPECT_TRUE(QelZTccb::CheckBlockAlphaMax(4, -1, nullptr));
}

TEST(TccbBlockTable, GrowsInEveryDirectionKeepingCells) {
    QelZTccbBlock table;
    EXPECT_EQ(table.GetBlock(0, 0), -1);
    ASSERT_EQ(table.SetBlock(3, 5, 30), 0);
    ASSERT_EQ(table.SetBlock(-2, 5, 31), 0);   // columns before
    ASSERT_EQ(table.SetBlock(7, 5, 32), 0);    // columns after
    ASSERT_EQ(table.SetBlock(0, 2, 33), 0);    // rows before
    ASSERT_EQ(table.SetBlock(1, 9, 34), 0);    // rows after
    EXPECT_EQ(table.m_nFirstRow, 2);
    EXPECT_EQ(table.m_nRowNum, 8);
    const QelZTccbBlockLine* row5 = table.GetLine(5);
    ASSERT_NE(row5, nullptr);
    EXPECT_EQ(row5->m_nFirstColumn, -2);
    EXPECT_EQ(row5->m_nNum, 10);
    EXPECT_EQ(table.GetBlock(3, 5), 30);
    EXPECT_EQ(table.GetBlock(-2, 5), 31);
    EXPECT_EQ(table.GetBlock(7, 5), 32);
    EXPECT_EQ(table.GetBlock(0, 2), 33);
    EXPECT_EQ(table.GetBlock(1, 9), 34);
    // New cells between hold -1; rows added in between hold no cell.
    EXPECT_EQ(table.GetBlock(0, 5), -1);
    EXPECT_EQ(table.GetLine(3)->m_nNum, 0);
    EXPECT_EQ(table.GetBlock(1, 3), -1);
    EXPECT_EQ(table.GetBlock(INT32_MIN, 5), -1);
    EXPECT_EQ(table.GetBlock(INT32_MAX, INT32_MAX), -1);
    EXPECT_FALSE(table.HasNoBlock());
}

TEST_F(Tccb, CursorReadsWhatGetPixelReads) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    const QelZRect area(-150, -140, 150, 140);
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    auto buf = tccbtest::Pattern(area.left, area.top, w, h, 3, 4);
    ASSERT_EQ(image->SetPixel(area, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
    QelZTccbGetPixel cursor(image);
    // Across the written area and beyond it, in an order that changes blocks often.
    for (int32_t y = -200; y < 200; y += 7) {
        for (int32_t x = 190; x >= -190; x -= 5) {
            uint32_t viaCursor = 0, direct = 1;
            ASSERT_EQ(cursor.GetPixel(x, y, &viaCursor), 0);
            ASSERT_EQ(image->GetPixel(x, y, &direct), 0);
            ASSERT_EQ(viaCursor, direct) << x << "," << y;
        }
    }
    // The cursor holds one reference lock until it lets go.
    ASSERT_NE(cursor.m_Lock.handle, -1);
    const int32_t held = cursor.m_Lock.handle;
    {
        QelZStBlock<QelZBlockSemaphore> lock(&store()->GetLock());
        EXPECT_EQ(store()->GetHandle(held)->GetLockCount(), 1);
    }
    cursor.Unlock();
    QelZStBlock<QelZBlockSemaphore> lock(&store()->GetLock());
    EXPECT_EQ(store()->GetHandle(held)->GetLockCount(), 0);
}

TEST_F(Tccb, SamplersReadTheImageAsTheirPixelSource) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    auto pixels = tccbtest::Pattern(120, 120, 16, 16, 4, 4);
    ASSERT_EQ(image->SetPixel(QelZRect(120, 120, 136, 136), QelZRect(0, 0, 16, 16), pixels.data(), QelZPoint(16, 16)), 0);
    QelZPixelSource* source = image;
    EXPECT_EQ(source->GetPixelSize(), 4);
    // At a whole position the bilinear sample is the pixel itself, across a block edge too.
    for (int32_t x : {126, 127, 128}) {
        unsigned char sample[4], px[4];
        ASSERT_EQ(QelZTccbZoom::GetPixel(x, 127.0, sample, image, QelZTccbZoom::kFilterBilinear), 0);
        ASSERT_EQ(image->GetPixel(x, 127, px), 0);
        EXPECT_EQ(std::memcmp(sample, px, 4), 0) << x;
    }
}

TEST(TccbTools, RawCopiesClipOnBothSidesAlike) {
    // A 6 x 4 source of bytes numbered 1.., copied as 1-byte pixels into an 5 x 5 destination.
    std::vector<unsigned char> src(24);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i + 1);
    struct Case {
        QelZRect srcRect;
        QelZPoint dstPos;
        std::vector<int> expectRow0;  // destination row y0 from x0, y0 as given
        int x0, y0;
    } cases[] = {
        {{1, 1, 4, 3}, {0, 0}, {8, 9, 10, 0, 0}, 0, 0},          // plain
        {{4, 0, 9, 1}, {3, 0}, {0, 0, 0, 5, 6}, 0, 0},          // clipped by both arrays' widths
        {{-2, 0, 2, 1}, {0, 0}, {0, 0, 1, 2, 0}, 0, 0},         // negative source left shifts the copy
        {{0, 0, 4, 1}, {-2, 0}, {3, 4, 0, 0, 0}, 0, 0},         // negative destination shifts the source
        {{0, 3, 2, 9}, {1, 4}, {0, 19, 20, 0, 0}, 0, 4},        // bottom rows clipped
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> dst(25, 0);
        QelZTccbTools::BlockBitBltN(1, src.data(), QelZPoint(6, 4), c.srcRect, dst.data(), QelZPoint(5, 5), c.dstPos);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst[size_t(c.y0) * 5 + size_t(x)], c.expectRow0[size_t(x)])
                << c.srcRect.left << "," << c.srcRect.top << " x " << x;
    }
    // Nothing at all when the rectangle is empty or lies outside.
    std::vector<unsigned char> dst(25, 0);
    QelZTccbTools::BlockBitBltN(1, src.data(), QelZPoint(6, 4), QelZRect(3, 3, 3, 4), dst.data(), QelZPoint(5, 5),
                                QelZPoint(0, 0));
    QelZTccbTools::BlockBitBltN(1, src.data(), QelZPoint(6, 4), QelZRect(6, 0, 8, 2), dst.data(), QelZPoint(5, 5),
                                QelZPoint(0, 0));
    EXPECT_EQ(std::vector<unsigned char>(25, 0), dst);
}

TEST(TccbTools, AlphaBlendCopyKeepsDestinationAlpha) {
    const unsigned char src[8] = {255, 0, 100, 128, 10, 20, 30, 0};
    unsigned char dst[8] = {0, 255, 100, 77, 1, 2, 3, 4};
    EXPECT_EQ(QelZTccbTools::BlockBitBltEx(src, QelZPoint(2, 1), QelZRect(0, 0, 2, 1), dst, QelZPoint(2, 1),
                                           QelZPoint(0, 0), nullptr),
              0);
    // (s a + d (255 - a)) / 255 with a = 128: 255 -> 128, 0 over 255 -> 127, 100 over 100 -> 100.
    EXPECT_EQ(dst[0], 128);
    EXPECT_EQ(dst[1], 127);
    EXPECT_EQ(dst[2], 100);
    EXPECT_EQ(dst[3], 77);
    // Alpha 0 leaves the destination.
    EXPECT_EQ(std::vector<unsigned char>(dst + 4, dst + 8), (std::vector<unsigned char>{1, 2, 3, 4}));
}

}  // namespace
