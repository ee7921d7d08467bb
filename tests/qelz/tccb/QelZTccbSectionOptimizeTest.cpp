// Block sharing of a section (QelZTccbSection::Optimize).
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSaveTbl.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "TccbTestSupport.h"

namespace {

class BlockSharing : public tccbtest::StoreFixture {
protected:
    // Fills block (c, r) of a 4-byte image (128 x 128 blocks) with one colour.
    void FillBlock(QelZTccb* image, int32_t c, int32_t r, uint8_t v) {
        std::vector<unsigned char> px(128 * 128 * 4, v);
        const QelZRect at(c * 128, r * 128, c * 128 + 128, r * 128 + 128);
        ASSERT_EQ(image->SetPixel(at, QelZRect(0, 0, 128, 128), px.data(), QelZPoint(128, 128)), 0);
    }
    bool Resident(int32_t block) {
        QelZStBlock<QelZBlockSemaphore> lock(&store()->GetLock());
        const QelZMemVirtualHandle* h = store()->GetHandle(block);
        return h && h->GetAddress() != nullptr;
    }
};

class BlockSharingSmallPool : public BlockSharing {
protected:
    void SetUp() override { Start(4); }
};

}  // namespace

TEST_F(BlockSharing, NothingToDo) {
    EXPECT_EQ(section->Optimize(nullptr, nullptr, nullptr, 1, 1, nullptr, nullptr), 0);
    QelZTccb* a = NewImage();
    FillBlock(a, 0, 0, 1);
    FillBlock(a, 1, 0, 2);
    QelZTccb* b = section->DupTccb(a, -1, 0, nullptr);
    const int32_t h0 = a->GetBlock(0, 0), h1 = a->GetBlock(1, 0);
    EXPECT_EQ(section->Optimize(a, b, nullptr, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(a->GetBlock(0, 0), h0);
    EXPECT_EQ(b->GetBlock(1, 0), h1);
    EXPECT_EQ(Ref(h0), 2);
    EXPECT_EQ(Ref(h1), 2);
}

TEST_F(BlockSharing, OnlyEqualDefaultBlocksMergeBetweenDifferentImages) {
    const unsigned char grey[4] = {50, 50, 50, 255};
    QelZTccb* a = NewImage(4, grey, 4);
    QelZTccb* b = NewImage(4, grey, 4);
    ASSERT_NE(a->GetDefaultBlock(), b->GetDefaultBlock());
    FillBlock(a, 0, 0, 1);
    FillBlock(b, 0, 0, 2);
    const int32_t ha = a->GetBlock(0, 0), hb = b->GetBlock(0, 0);
    EXPECT_EQ(section->Optimize(a, b, nullptr, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(a->GetBlock(0, 0), ha);
    EXPECT_EQ(b->GetBlock(0, 0), hb);
    EXPECT_EQ(a->GetDefaultBlock(), b->GetDefaultBlock());
    EXPECT_EQ(Ref(a->GetDefaultBlock()), 2);
}

TEST_F(BlockSharing, SecondRectangleAndCollect) {
    QelZTccb* a = NewImage();
    QelZTccb* b = NewImage();
    FillBlock(a, 0, 0, 7);
    FillBlock(a, 1, 0, 9);
    FillBlock(a, 2, 0, 9);
    FillBlock(a, 3, 0, 9);
    FillBlock(b, 2, 1, 7);  // A's block (0, 0) lies at B's block (2, 1)
    FillBlock(b, 3, 1, 8);
    FillBlock(b, 4, 1, 5);
    const QelZRect inA(0, 0, 512, 128), inB(256, 128, 768, 256);
    EXPECT_EQ(section->Optimize(a, b, &inA, 1, 0, &inB, nullptr), 0);
    EXPECT_EQ(a->GetBlock(0, 0), b->GetBlock(2, 1));
    EXPECT_EQ(Ref(a->GetBlock(0, 0)), 2);
    // (1, 0) and (2, 0) met different blocks of B and were collected and shared; (3, 0) had no
    // block of B to meet and takes no part.
    EXPECT_EQ(a->GetBlock(1, 0), a->GetBlock(2, 0));
    EXPECT_NE(a->GetBlock(3, 0), a->GetBlock(1, 0));
    EXPECT_EQ(Ref(a->GetBlock(1, 0)), 2);
}

TEST_F(BlockSharing, MergesRenameTheSaveTable) {
    QelZTccb* a = NewImage();
    FillBlock(a, 0, 0, 4);
    FillBlock(a, 1, 0, 4);
    const int32_t h0 = a->GetBlock(0, 0), h1 = a->GetBlock(1, 0);
    QelZTccbSaveTbl table;
    ASSERT_EQ(table.SetElement(h0, 1000), 0);
    ASSERT_EQ(table.SetElement(h1, 2000), 0);
    EXPECT_EQ(section->Optimize(a, nullptr, nullptr, 1, 0, nullptr, &table), 0);
    // Equal counts: the second block survives and takes the first's entry.
    ASSERT_EQ(a->GetBlock(0, 0), h1);
    int32_t location = 0;
    EXPECT_EQ(table.ScanLocation(h1, &location), 0);
    EXPECT_EQ(location, 1000);
    EXPECT_EQ(table.ScanLocation(h0, &location), -1);
}

TEST_F(BlockSharing, HashedPassMergesEqualGroups) {
    // 60 blocks in three colours in a shuffled order: three stored blocks remain.
    QelZTccb* a = NewImage();
    for (int32_t i = 0; i < 60; ++i) FillBlock(a, i % 12, i / 12, uint8_t(1 + (i * 7) % 3));
    EXPECT_EQ(section->Optimize(a, nullptr, nullptr, 1, 1, nullptr, nullptr), 0);
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 60; ++i) {
        const int32_t h = a->GetBlock(i % 12, i / 12);
        if (std::find(seen.begin(), seen.end(), h) == seen.end()) seen.push_back(h);
        std::vector<unsigned char> px(4);
        ASSERT_EQ(a->GetPixel((i % 12) * 128 + 5, (i / 12) * 128 + 9, px.data()), 0);
        EXPECT_EQ(px[0], 1 + (i * 7) % 3);
    }
    EXPECT_EQ(seen.size(), 3u);
    for (int32_t h : seen) EXPECT_EQ(Ref(h), 20);
}

TEST_F(BlockSharingSmallPool, SwappedBlocksTakePartOnlyWhenAsked) {
    QelZTccb* a = NewImage();
    FillBlock(a, 0, 0, 3);
    FillBlock(a, 1, 0, 3);
    // Different blocks push the first two out of the four-block pool.
    for (int32_t c = 2; c < 10; ++c) FillBlock(a, c, 0, uint8_t(10 + c));
    const int32_t h0 = a->GetBlock(0, 0), h1 = a->GetBlock(1, 0);
    ASSERT_FALSE(Resident(h0));
    ASSERT_FALSE(Resident(h1));
    EXPECT_EQ(section->Optimize(a, nullptr, nullptr, 1, 0, nullptr, nullptr), 0);
    EXPECT_NE(a->GetBlock(0, 0), a->GetBlock(1, 0));
    EXPECT_EQ(section->Optimize(a, nullptr, nullptr, 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(a->GetBlock(0, 0), a->GetBlock(1, 0));
    EXPECT_EQ(Ref(a->GetBlock(0, 0)), 2);
}
