#include "qely/QelYMemAlloc_Mac.h"

#include <cstring>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZMemFix.h"

TEST(QelYMemAlloc, ResizingIsRefusedAndTheOldBlockStays) {
    QelYMemAlloc_Mac alloc;
    auto* p = static_cast<unsigned char*>(alloc.Alloc(64));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x3C, 64);
    EXPECT_EQ(alloc.Realloc(p, 4096), nullptr);
    EXPECT_EQ(alloc.Realloc(p, 16), nullptr);
    uint32_t size = 0;
    ASSERT_TRUE(alloc.GetBlockSize(p, &size));
    EXPECT_EQ(size, 64u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0x3C);

    // The base's rules still hold: size 0 frees, a null block allocates.
    EXPECT_EQ(alloc.Realloc(p, 0), nullptr);
    EXPECT_EQ(alloc.GetBlockNum(), 0);
    void* q = alloc.Realloc(nullptr, 10);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(alloc.GetBlockNum(), 1);
    alloc.Free(q);
    alloc.Free(nullptr);
    EXPECT_EQ(alloc.GetBlockNum(), 0);
}

// Blocks left outstanding are released as arrays when the allocator goes (the sanitizer build
// reports a leak or a mismatched release otherwise).
TEST(QelYMemAlloc, OutstandingBlocksAreReleasedOnDestruction) {
    auto* alloc = new QelYMemAlloc_Mac;
    for (uint32_t i = 0; i < 5; ++i) ASSERT_NE(alloc->Alloc(100 + i), nullptr);
    EXPECT_NE(alloc->Alloc(0), nullptr);
    EXPECT_EQ(alloc->GetBlockNum(), 6);
    delete alloc;
}

// A pool over this allocator works but can never be resized.
TEST(QelYMemAlloc, PoolOverItCannotBeResized) {
    QelYMemAlloc_Mac alloc;
    {
        QelZMemFix pool;
        ASSERT_EQ(pool.Init(4096, 4, &alloc, 1), 0);
        void* b = pool.Alloc();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, 0u);
        EXPECT_EQ(pool.ModifyBlockNum(8), QelZMemFix::kErrModify);
        EXPECT_EQ(pool.GetBlockNum(), 4);
        pool.Free(b);
    }
    EXPECT_EQ(alloc.GetBlockNum(), 0);
}
