// Copy on write proved through the store's reference counts: sharing by duplication, splitting
// on the first write, equal writes that change nothing, duplication of a rectangle with the
// parts outside it cleared, block locks and their failures, dirty marks.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::StoreFixture;
using CopyOnWrite = StoreFixture;

// Every block handle the table of an image holds.
std::vector<int32_t> Handles(const QelZTccb* image) {
    std::vector<int32_t> out;
    for (int32_t r = 0; r < image->m_nRowNum; ++r)
        for (int32_t c = 0; c < image->m_pLine[r].m_nNum; ++c)
            if (image->m_pLine[r].m_pHandle[c] >= 0) out.push_back(image->m_pLine[r].m_pHandle[c]);
    return out;
}

TEST_F(CopyOnWrite, EqualWritesToTheDefaultBlockAddNothing) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    const int32_t def = image->GetDefaultBlock();
    const int32_t allocated = store()->GetAllocNum();
    EXPECT_EQ(Ref(def), 1);

    const uint32_t zero = 0;
    ASSERT_EQ(image->SetPixel(5, 6, &zero), 0);
    EXPECT_TRUE(image->HasNoBlock());
    EXPECT_EQ(Ref(def), 1);
    EXPECT_EQ(store()->GetAllocNum(), allocated);
    // The valid rectangle grows all the same.
    EXPECT_EQ(image->GetValidRect(), QelZRect(5, 6, 6, 7));

    // A whole block and a part of one written with the default colour through the rectangle
    // form add nothing either.
    std::vector<uint32_t> zeros(300 * 300, 0);
    ASSERT_EQ(image->SetPixel(QelZRect(0, 0, 128, 128), QelZRect(0, 0, 128, 128), zeros.data(), QelZPoint(300, 300)), 0);
    ASSERT_EQ(image->SetPixel(QelZRect(-10, -10, 290, 290), QelZRect(0, 0, 300, 300), zeros.data(), QelZPoint(300, 300)), 0);
    EXPECT_TRUE(image->HasNoBlock());
    EXPECT_EQ(Ref(def), 1);
    EXPECT_EQ(store()->GetAllocNum(), allocated);
    EXPECT_EQ(image->GetValidRect(), QelZRect(-10, -10, 290, 290));

    // A different value makes one block of the image's own; the default keeps its count.
    const uint32_t red = 0xFF0000FFu;
    ASSERT_EQ(image->SetPixel(5, 6, &red), 0);
    const std::vector<int32_t> own = Handles(image);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0], def);
    EXPECT_EQ(Ref(own[0]), 1);
    EXPECT_EQ(Ref(def), 1);
    EXPECT_EQ(store()->GetAllocNum(), allocated + 1);
    // Writing into a block of its own with one owner needs no new block.
    ASSERT_EQ(image->SetPixel(7, 8, &red), 0);
    EXPECT_EQ(Handles(image), own);
}

TEST_F(CopyOnWrite, DuplicateSharesEveryBlockAndSplitsOnlyWhatItWrites) {
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    auto pixels = tccbtest::Pattern(0, 0, 256, 256, 1, 4);
    ASSERT_EQ(src->SetPixel(QelZRect(0, 0, 256, 256), QelZRect(0, 0, 256, 256), pixels.data(), QelZPoint(256, 256)), 0);
    const std::vector<int32_t> blocks = Handles(src);
    ASSERT_EQ(blocks.size(), 4u);
    const int32_t def = src->GetDefaultBlock();

    QelZTccb* dup = section->DupTccb(src, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(Handles(dup), blocks);
    EXPECT_EQ(dup->GetDefaultBlock(), def);
    EXPECT_EQ(dup->GetValidRect(), src->GetValidRect());
    for (int32_t b : blocks) EXPECT_EQ(Ref(b), 2);
    EXPECT_EQ(Ref(def), 2);

    // An equal value leaves the block shared.
    uint32_t same;
    ASSERT_EQ(dup->GetPixel(200, 10, &same), 0);
    ASSERT_EQ(dup->SetPixel(200, 10, &same), 0);
    EXPECT_EQ(Handles(dup), blocks);
    EXPECT_EQ(Ref(blocks[1]), 2);

    // A different value gives the duplicate a block of its own for that cell only.
    const uint32_t v = ~same;
    ASSERT_EQ(dup->SetPixel(200, 10, &v), 0);
    const int32_t split = dup->GetBlock(1, 0);
    EXPECT_NE(split, src->GetBlock(1, 0));
    EXPECT_EQ(Ref(split), 1);
    EXPECT_EQ(Ref(src->GetBlock(1, 0)), 1);
    for (int32_t cell : {0, 2, 3}) EXPECT_EQ(Ref(blocks[size_t(cell)]), 2);
    // The source's pixels are untouched; the duplicate keeps the others.
    std::vector<unsigned char> back(pixels.size());
    ASSERT_EQ(src->GetPixel(QelZRect(0, 0, 256, 256), QelZRect(0, 0, 256, 256), back.data(), QelZPoint(256, 256)), 0);
    EXPECT_EQ(back, pixels);
    ASSERT_EQ(dup->GetPixel(QelZRect(0, 0, 256, 256), QelZRect(0, 0, 256, 256), back.data(), QelZPoint(256, 256)), 0);
    std::memcpy(pixels.data() + (10 * 256 + 200) * 4, &v, 4);
    EXPECT_EQ(back, pixels);

    // Disposing of the duplicate gives back exactly its references.
    ASSERT_EQ(dup->DisposeMySelf(), 0);
    for (int32_t b : blocks) EXPECT_EQ(Ref(b), 1);
    EXPECT_EQ(Ref(split), 0);
    EXPECT_EQ(Ref(def), 1);
}

TEST_F(CopyOnWrite, WholeBlockRewriteOfASharedBlockWithEqualPixelsStaysShared) {
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    auto pixels = tccbtest::Pattern(0, 0, 128, 128, 2, 4);
    ASSERT_EQ(src->SetPixel(QelZRect(0, 0, 128, 128), QelZRect(0, 0, 128, 128), pixels.data(), QelZPoint(128, 128)), 0);
    QelZTccb* dup = section->DupTccb(src, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    const int32_t shared = src->GetBlock(0, 0);
    ASSERT_EQ(dup->SetPixel(QelZRect(0, 0, 128, 128), QelZRect(0, 0, 128, 128), pixels.data(), QelZPoint(128, 128)), 0);
    EXPECT_EQ(dup->GetBlock(0, 0), shared);
    EXPECT_EQ(Ref(shared), 2);
    // One differing byte in the last pixel splits it, and only for the writer.
    pixels.back() ^= 1;
    ASSERT_EQ(dup->SetPixel(QelZRect(0, 0, 128, 128), QelZRect(0, 0, 128, 128), pixels.data(), QelZPoint(128, 128)), 0);
    EXPECT_NE(dup->GetBlock(0, 0), shared);
    EXPECT_EQ(Ref(shared), 1);
    uint32_t a, b;
    ASSERT_EQ(src->GetPixel(127, 127, &a), 0);
    ASSERT_EQ(dup->GetPixel(127, 127, &b), 0);
    EXPECT_EQ(a ^ b, 1u << 24);
}

// Dup of (10, 10, 300, 300) with clear-outside over 128 x 128 blocks: blocks 0 to 2 both ways
// are shared, and exactly rows 0..9 and 300..383 and columns 0..9 and 300..383 of those blocks
// become the default colour.
TEST_F(CopyOnWrite, RectangleDuplicateClearsExactlyOutsideTheRectangle) {
    const unsigned char grey[4] = {7, 7, 7, 7};
    QelZTccb* src = NewImage(4, grey, 4);
    ASSERT_NE(src, nullptr);
    const QelZRect all(-20, -20, 420, 420);
    auto pixels = tccbtest::Pattern(all.left, all.top, 440, 440, 5, 4);
    ASSERT_EQ(src->SetPixel(all, QelZRect(0, 0, 440, 440), pixels.data(), QelZPoint(440, 440)), 0);

    const QelZRect rect(10, 10, 300, 300);
    QelZTccb* dup = section->DupTccb(rect, src, 1, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetValidRect(), rect);
    // The table covers blocks 0 to 2 in both directions only.
    EXPECT_EQ(dup->m_nFirstRow, 0);
    EXPECT_EQ(dup->m_nRowNum, 3);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(dup->m_pLine[r].m_nFirstColumn, 0);
        EXPECT_EQ(dup->m_pLine[r].m_nNum, 3);
    }
    // The middle block lies wholly inside and stays shared; the edge blocks were rewritten.
    EXPECT_EQ(dup->GetBlock(1, 1), src->GetBlock(1, 1));
    EXPECT_EQ(Ref(src->GetBlock(1, 1)), 2);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            if (r != 1 || c != 1) {
                EXPECT_NE(dup->GetBlock(c, r), src->GetBlock(c, r)) << c << "," << r;
            }

    std::vector<unsigned char> got(384 * 384 * 4);
    ASSERT_EQ(dup->GetPixel(QelZRect(0, 0, 384, 384), QelZRect(0, 0, 384, 384), got.data(), QelZPoint(384, 384)), 0);
    size_t wrong = 0;
    for (int32_t y = 0; y < 384; ++y) {
        for (int32_t x = 0; x < 384; ++x) {
            const unsigned char* g = got.data() + (size_t(y) * 384 + size_t(x)) * 4;
            const bool inside = x >= 10 && x < 300 && y >= 10 && y < 300;
            const unsigned char* want =
                inside ? pixels.data() + (size_t(y + 20) * 440 + size_t(x + 20)) * 4 : grey;
            wrong += std::memcmp(g, want, 4) != 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // Outside the blocks of the rectangle the duplicate has nothing: the default colour.
    uint32_t px;
    ASSERT_EQ(dup->GetPixel(-5, 100, &px), 0);
    EXPECT_EQ(std::memcmp(&px, grey, 4), 0);
    // The source is unchanged.
    std::vector<unsigned char> back(pixels.size());
    ASSERT_EQ(src->GetPixel(all, QelZRect(0, 0, 440, 440), back.data(), QelZPoint(440, 440)), 0);
    EXPECT_EQ(back, pixels);
}

TEST_F(CopyOnWrite, RectangleDuplicateOfBlocksAlreadyDefaultOutsideStaysShared) {
    // A source whose pixels outside the rectangle are the default colour already: clearing
    // outside changes no byte, so every block stays shared.
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    auto pixels = tccbtest::Pattern(10, 10, 290, 290, 6, 4);
    ASSERT_EQ(src->SetPixel(QelZRect(10, 10, 300, 300), QelZRect(0, 0, 290, 290), pixels.data(), QelZPoint(290, 290)), 0);
    QelZTccb* dup = section->DupTccb(QelZRect(10, 10, 300, 300), src, 1, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(Handles(dup), Handles(src));
    for (int32_t b : Handles(src)) EXPECT_EQ(Ref(b), 2);
}

TEST_F(CopyOnWrite, RectangleOutsideTheValidRectangleSharesNoBlock) {
    QelZTccb* src = NewImage();
    ASSERT_NE(src, nullptr);
    const uint32_t v = 0x01020304;
    ASSERT_EQ(src->SetPixel(3, 3, &v), 0);
    QelZTccb* dup = section->DupTccb(QelZRect(500, 500, 600, 600), src, 1, -1, 0, nullptr);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetValidRect(), QelZTccb::kEmptyValidRect);
    EXPECT_TRUE(dup->HasNoBlock());
    EXPECT_EQ(Ref(src->GetBlock(0, 0)), 1);
    // The empty rectangle gives an empty image compatible with the source.
    QelZTccb* empty = section->DupTccb(QelZRect(), src, 0, -1, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->HasNoBlock());
    EXPECT_EQ(empty->GetPixelSize(), 4);
    EXPECT_EQ(empty->GetDefaultBlock(), src->GetDefaultBlock());
    uint32_t px = 1;
    ASSERT_EQ(empty->GetPixel(3, 3, &px), 0);
    EXPECT_EQ(px, 0u);
}

TEST_F(CopyOnWrite, BlockLocksAndTheirFailures) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    const int32_t def = image->GetDefaultBlock();
    QelZTccbPixelBlock lock;
    // The default block's address is for reading only; the record is left as it was.
    EXPECT_EQ(image->LockPixelBlockForModify(&lock, QelZTccb::kDefaultBlockAddress, QelZTccb::kDefaultBlockAddress, 0),
              kQelZTccbErrRefused);
    EXPECT_EQ(lock.handle, -1);
    EXPECT_EQ(lock.memory, nullptr);

    // A modify lock of a cell without a block holds a reference to the default block, which an
    // unchanged unlock gives back.
    ASSERT_EQ(image->LockPixelBlockForModify(&lock, -1, -1, 0), 0);
    EXPECT_EQ(lock.handle, def);
    EXPECT_EQ(Ref(def), 2);
    EXPECT_EQ(image->UnlockPixelBlock(&lock, 0), 0);
    EXPECT_EQ(Ref(def), 1);
    EXPECT_TRUE(image->HasNoBlock());
    // Unlocking twice: the record holds nothing the second time.
    EXPECT_EQ(image->UnlockPixelBlock(&lock, 0), kQelZTccbErrNotLocked);

    // Changed: the copy becomes the cell's block, the default block keeps its one reference.
    ASSERT_EQ(image->LockPixelBlockForModify(&lock, -1, -1, 1), 0);
    std::memset(lock.memory, 0xAB, tccbtest::kBlockBytes);
    EXPECT_EQ(image->UnlockPixelBlock(&lock, 1), 0);
    const int32_t own = image->GetBlock(-1, -1);
    ASSERT_GE(own, 0);
    EXPECT_EQ(Ref(own), 1);
    EXPECT_EQ(Ref(def), 1);
    uint32_t px;
    ASSERT_EQ(image->GetPixel(-1, -1, &px), 0);
    EXPECT_EQ(px, 0xABABABABu);
    ASSERT_EQ(image->GetPixel(-129, -1, &px), 0);
    EXPECT_EQ(px, 0u);

    // Rectangle forms: different sizes, then unsupported pixel sizes.
    std::vector<unsigned char> buf(64 * 64 * 4);
    EXPECT_EQ(image->GetPixel(QelZRect(0, 0, 10, 10), QelZRect(0, 0, 10, 11), buf.data(), QelZPoint(64, 64)),
              kQelZTccbErrRectSize);
    EXPECT_EQ(image->SetPixel(QelZRect(0, 0, 10, 10), QelZRect(0, 0, 11, 10), buf.data(), QelZPoint(64, 64)),
              kQelZTccbErrRectSize);
    QelZTccb* two = NewImage(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetPixel(QelZRect(0, 0, 10, 10), QelZRect(0, 0, 10, 10), buf.data(), QelZPoint(64, 64)),
              kQelZTccbErrPixelSize);
    EXPECT_EQ(two->SetPixel(QelZRect(0, 0, 10, 10), QelZRect(0, 0, 10, 10), buf.data(), QelZPoint(64, 64)),
              kQelZTccbErrPixelSize);
}

TEST_F(CopyOnWrite, ResetDirtyFlagMarksTheChosenBlocksClean) {
    QelZTccb* image = NewImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(store()->FlushDirtyBlock(-1), 1);  // the default block is written
    auto pixels = tccbtest::Pattern(0, 0, 384, 384, 9, 4);
    ASSERT_EQ(image->SetPixel(QelZRect(0, 0, 384, 384), QelZRect(0, 0, 384, 384), pixels.data(), QelZPoint(384, 384)), 0);
    EXPECT_EQ(store()->GetDirtyNum(), 9);
    auto dirty = [&](int32_t c, int32_t r) {
        QelZStBlock<QelZBlockSemaphore> lock(&store()->GetLock());
        return store()->GetHandle(image->GetBlock(c, r))->GetState() == QelZMemVirtualHandle::STATE_DIRTY;
    };
    // Only the blocks wholly inside: (0, 0, 129, 129) covers block 0 only.
    const QelZRect small(0, 0, 129, 129);
    EXPECT_EQ(image->ResetDirtyFlg(&small, 0), 0);
    EXPECT_FALSE(dirty(0, 0));
    EXPECT_TRUE(dirty(1, 0));
    EXPECT_TRUE(dirty(0, 1));
    EXPECT_EQ(store()->GetDirtyNum(), 8);
    // Partial: every block the rectangle touches.
    EXPECT_EQ(image->ResetDirtyFlg(&small, 1), 0);
    EXPECT_FALSE(dirty(1, 0));
    EXPECT_FALSE(dirty(1, 1));
    EXPECT_TRUE(dirty(2, 2));
    EXPECT_EQ(store()->GetDirtyNum(), 5);
    // (0, 0, 256, 256) without partial: blocks 0 and 1 both ways, nothing else.
    const QelZRect four(0, 0, 256, 256);
    EXPECT_EQ(image->ResetDirtyFlg(&four, 0), 0);
    EXPECT_EQ(store()->GetDirtyNum(), 5);
    // No rectangle: the valid rectangle.
    EXPECT_EQ(image->ResetDirtyFlg(nullptr, 0), 0);
    EXPECT_EQ(store()->GetDirtyNum(), 0);
}

}  // namespace
