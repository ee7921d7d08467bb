// The platform tile sections: their image and section classes, the swap-file access the
// manager gives them, and paging within a time budget.
#include "qely/QelYTccbManager.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qely/QelYTccb.h"
#include "qely/QelYTccbFileIO.h"
#include "qely/QelYTccbSection.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "support/TestSupport.h"

namespace {

// Small blocks keep hundreds of them cheap: 4-byte pixels in 32 x 32 blocks.
constexpr int32_t kBlock = 4096;

class PlatformTiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mgr.Init(1000 * kBlock, nullptr, 0, kBlock), 0);
        section = mgr.Create(64 * kBlock, "tiles", &spec, nullptr, 1ull << 28);
        ASSERT_NE(section, nullptr);
    }
    // An image of 800 x 800 pixels: 625 blocks of its own, all dirty, plus its default block.
    QelZTccb* Fill() {
        QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr);
        std::vector<uint32_t> px(800 * 800);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u) | 1;
        EXPECT_EQ(image->SetPixel(QelZRect(0, 0, 800, 800), QelZRect(0, 0, 800, 800), px.data(), QelZPoint(800, 800)), 0);
        return image;
    }
    int32_t Dirty() { return section->GetMemVirtual()->GetDirtyNum(); }

    morvelin_test::TempDir dir;
    QelZFileSpecify spec{dir.file("t.dat").c_str()};
    QelYTccbManager mgr;
    QelYTccbSection* section = nullptr;
};

TEST_F(PlatformTiles, SectionsAndImagesAreThePlatformsOwn) {
    // The pool came from the embedded allocator, and the section owns a swap-file access.
    EXPECT_GT(mgr.m_alloc.GetBlockNum(), 0);
    EXPECT_NE(dynamic_cast<QelYTccbFileIO*>(section->GetFileIO()), nullptr);
    EXPECT_EQ(mgr.GetSection("tiles"), section);
    QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 7, "img");
    auto* platform = dynamic_cast<QelYTccb*>(image);
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(image->GetCreationTag(), 7);
    // The empty valid rectangle (right below left) reads as all zero.
    CRect out(1, 2, 3, 4);
    EXPECT_EQ(platform->GetValidRect(&out).Width(), 0);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.bottom, 0);
    const uint32_t v = 5;
    ASSERT_EQ(image->SetPixel(-3, 9, &v), 0);
    const CRect r = platform->GetValidRect(nullptr);
    EXPECT_EQ(r.left, -3);
    EXPECT_EQ(r.top, 9);
    EXPECT_EQ(r.right, -2);
    EXPECT_EQ(r.bottom, 10);
    // Duplicates are the platform's images too.
    EXPECT_NE(dynamic_cast<QelYTccb*>(section->DupTccb(image, -1, 0, nullptr)), nullptr);
    // A swap-file access given by the caller stays the caller's.
    QelZMemVirtualFileIO io;
    QelYTccbSection* given = mgr.Create(kBlock, "given", &spec, &io, 0);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->GetFileIO(), nullptr);
    EXPECT_TRUE(io.IsOpen());
    ASSERT_EQ(mgr.Dispose(given), 0);
    // A failing create deletes the access it made (checked under AddressSanitizer).
    EXPECT_EQ(mgr.Create(kBlock, "a/b", &spec, nullptr, 0), nullptr);
}

TEST_F(PlatformTiles, TimedFlushPlansFromTheMeasuredRate) {
    Fill();
    const int32_t dirty = Dirty();
    ASSERT_EQ(dirty, 626);
    // No time: nothing.
    EXPECT_EQ(section->FlushDirtyBlock(-1, 0), 0);
    EXPECT_EQ(Dirty(), dirty);
    // A count is flushed untimed.
    EXPECT_EQ(section->FlushDirtyBlock(5, 1000), 5);
    // 5 ms at 100 blocks per second is no block, raised to one.
    EXPECT_EQ(section->FlushDirtyBlock(-1, 5), 1);
    EXPECT_EQ(Dirty(), dirty - 6);
    // A measured 800 blocks per second is capped at 500.
    section->m_nFlushRate = 800;
    EXPECT_EQ(section->FlushDirtyBlock(-1, 1000), 500);
    EXPECT_GT(section->m_nFlushRate.load(), 0);
    // The manager plans the same way over all sections.
    mgr.m_nFlushRate = 800;
    mgr.m_nMaxFlushRate = 50;
    EXPECT_EQ(mgr.FlushDirtyBlock(-1, 1000), 50);
    EXPECT_EQ(mgr.FlushDirtyBlock(-1, 0), 0);
    // A negative budget flushes everything untimed.
    EXPECT_EQ(Dirty(), 626 - 6 - 500 - 50);
    EXPECT_EQ(mgr.FlushDirtyBlock(-1, -1), 70);
    EXPECT_EQ(Dirty(), 0);
}

TEST_F(PlatformTiles, TimedSwapInReadsBlocksBackWithinTheBudget) {
    QelZTccb* image = Fill();
    std::vector<uint32_t> before(800 * 800);
    ASSERT_EQ(image->GetPixel(QelZRect(0, 0, 800, 800), QelZRect(0, 0, 800, 800), before.data(), QelZPoint(800, 800)), 0);
    // Closed and opened again: every block is in the swap file only.
    ASSERT_EQ(mgr.Close(section), 0);
    section = mgr.Open("tiles", &spec, nullptr, 1ull << 28);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(section->GetFileIO(), nullptr);
    EXPECT_EQ(mgr.GetMemVirtualManager().GetPoolUseNum(), 0);
    // The section tries one block even without time; the manager none.
    EXPECT_EQ(section->SwapInBlock(-1, 0), 1);
    EXPECT_EQ(mgr.SwapInBlock(-1, 0), 0);
    EXPECT_EQ(section->SwapInBlock(2, 0), 2);
    // A budget reads on until nothing is left (the pool holds them all).
    const int32_t rest = mgr.SwapInBlock(-1, 60000);
    EXPECT_EQ(rest, 626 - 3);
    EXPECT_EQ(mgr.GetMemVirtualManager().GetPoolUseNum(), 626);
    EXPECT_EQ(section->SwapInBlock(-1, 1000), 0);
    std::vector<uint32_t> after(before.size());
    ASSERT_EQ(section->GetTccb(0)->GetPixel(QelZRect(0, 0, 800, 800), QelZRect(0, 0, 800, 800), after.data(),
                                             QelZPoint(800, 800)),
              0);
    EXPECT_EQ(after, before);
}

}  // namespace
