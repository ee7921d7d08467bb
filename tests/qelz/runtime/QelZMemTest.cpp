#include "qelz/runtime/QelZMem.h"
#include "qelz/runtime/QelZMemAlloc.h"
#include "qelz/runtime/QelZMemFix.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(QelZMem, CheckCodeXorsWholeLittleEndianWords) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xAA, 0xBB};
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, 4), 0x04030201u);
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, 7), 0x04030201u);  // trailing 3 bytes ignored
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, 10), 0x04030201u ^ 0x40302010u);
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, 3), 0u);
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, 0), 0u);
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes, -8), 0u);
    // Works at any address, not only on word boundaries.
    EXPECT_EQ(QelZMem::CalcCheckCode(bytes + 1, 8), 0x10040302u ^ 0xAA403020u);
}

TEST(QelZMem, AlignedAllocationMeetsAlignmentAndOffset) {
    struct Case {
        uint32_t size, alignment, offset;
    };
    const Case cases[] = {{100, 64, 16}, {100, 64, 80}, {100, 64, 0},   {1, 1, 0},
                          {0, 16, 3},    {37, 4096, 4095}, {10, 0, 5}, {513, 3, 2}};
    for (const Case& c : cases) {
        void* raw = reinterpret_cast<void*>(1);
        unsigned char* p = static_cast<unsigned char*>(QelZMem::AllocAligned(&raw, c.size, c.alignment, c.offset));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(raw, nullptr);
        const uintptr_t a = c.alignment ? c.alignment : 1;
        EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + c.offset % a) % a, 0u)
            << c.size << "/" << c.alignment << "/" << c.offset;
        // The whole area lies inside the raw block (the sanitizer build checks the writes too).
        const uintptr_t rawEnd = reinterpret_cast<uintptr_t>(raw) + c.size + 2 * a - c.offset % a;
        EXPECT_GE(reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(raw));
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) + c.size, rawEnd);
        std::memset(p, 0x5A, c.size);
        QelZMem::FreeAligned(raw);
    }
}

TEST(QelZMem, AlignedAllocationRejectsSizesBeyond32Bits) {
    void* raw = reinterpret_cast<void*>(1);
    EXPECT_EQ(QelZMem::AllocAligned(&raw, UINT32_MAX - 10, 64, 0), nullptr);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(QelZMem::AllocAligned(nullptr, 10, 64, 0), nullptr);
    QelZMem::FreeAligned(nullptr);
}

TEST(QelZMem, TemporaryBlockIsSharedByOneUserAtATime) {
    ASSERT_FALSE(QelZMem::IsTempInUse());
    void* shared = QelZMem::AllocTemp(4096);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared) % 32, 0u);
    EXPECT_TRUE(QelZMem::IsTempInUse());
    std::memset(shared, 1, 4096);

    void* second = QelZMem::AllocTemp(16);  // the shared block is taken: a heap block
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, shared);
    QelZMem::FreeTemp(second);
    EXPECT_TRUE(QelZMem::IsTempInUse());
    QelZMem::FreeTemp(shared);
    EXPECT_FALSE(QelZMem::IsTempInUse());

    void* big = QelZMem::AllocTemp(4097);  // too large for the shared block even when it is free
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, shared);
    EXPECT_FALSE(QelZMem::IsTempInUse());
    std::memset(big, 2, 4097);
    QelZMem::FreeTemp(big);

    EXPECT_EQ(QelZMem::AllocTemp(-1), nullptr);
    QelZMem::FreeTemp(nullptr);
    EXPECT_EQ(QelZMem::AllocTemp(1), shared);  // the same block comes back once free
    QelZMem::FreeTemp(shared);
}

TEST(QelZMem, TemporaryBlocksAreNeverHandedToTwoThreads) {
    constexpr int kThreads = 4, kIter = 2000;
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&bad, t] {
            for (int i = 0; i < kIter; ++i) {
                auto* p = static_cast<unsigned char*>(QelZMem::AllocTemp(256));
                std::memset(p, t + 1, 256);
                for (int k = 0; k < 256; k += 17)
                    if (p[k] != t + 1) ++bad;
                QelZMem::FreeTemp(p);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_FALSE(QelZMem::IsTempInUse());
}

// ---------------------------------------------------------------------------------------------
// Recording allocator

namespace {

// An allocator over the heap that counts its storage calls and can be told to fail.
class CountingAlloc : public QelZMemAlloc {
public:
    ~CountingAlloc() override { AutomaticAllFree(); }
    void* AllocInternal(uint32_t size) override {
        ++m_allocs;
        return m_failAlloc ? nullptr : QelZMemAlloc::AllocInternal(size);
    }
    void* ReallocInternal(void* block, uint32_t newSize, uint32_t oldSize) override {
        m_lastOldSize = oldSize;
        return m_failRealloc ? nullptr : QelZMemAlloc::ReallocInternal(block, newSize, oldSize);
    }
    void FreeInternal(void* block, uint32_t size) override {
        ++m_frees;
        m_freedBytes += size;
        QelZMemAlloc::FreeInternal(block, size);
    }
    int m_allocs = 0, m_frees = 0;
    uint64_t m_freedBytes = 0;
    uint32_t m_lastOldSize = 0;
    bool m_failAlloc = false, m_failRealloc = false;
};

}  // namespace

TEST(QelZMemAlloc, RecordsBlocksUntilFreedAndAnswersTheirSizes) {
    CountingAlloc a;
    void* p = a.Alloc(100);
    void* q = a.Alloc(7);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(a.GetBlockNum(), 2);
    uint32_t size = 0;
    EXPECT_TRUE(a.GetBlockSize(p, &size));
    EXPECT_EQ(size, 100u);
    std::memset(p, 1, 100);

    int stranger;
    a.Free(&stranger);  // never handed out: ignored
    a.Free(nullptr);
    EXPECT_EQ(a.GetBlockNum(), 2);
    EXPECT_EQ(a.m_frees, 0);
    EXPECT_FALSE(a.GetBlockSize(&stranger, &size));

    a.Free(q);
    EXPECT_EQ(a.m_frees, 1);
    EXPECT_EQ(a.m_freedBytes, 7u);
    a.Free(q);  // a second free of the same block is ignored too
    EXPECT_EQ(a.m_frees, 1);

    a.m_failAlloc = true;
    EXPECT_EQ(a.Alloc(10), nullptr);
    EXPECT_EQ(a.GetBlockNum(), 1);

    EXPECT_TRUE(a.IsAddressChangeIfModify());
    EXPECT_EQ(a.SetReserveFact(0.5, 3), -1);
    EXPECT_EQ(a.GetMaxAllocSpace(), 0);
    EXPECT_EQ(a.GetAvailablePhysicalMemoryBytes(), -1);
}

TEST(QelZMemAlloc, ReallocKeepsRecordsRight) {
    CountingAlloc a;
    auto* p = static_cast<unsigned char*>(a.Realloc(nullptr, 16));  // a null block is Alloc
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.GetBlockNum(), 1);
    for (int i = 0; i < 16; ++i) p[i] = uint8_t(i);

    auto* q = static_cast<unsigned char*>(a.Realloc(p, 4000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(a.m_lastOldSize, 16u);
    EXPECT_EQ(q[15], 15);
    uint32_t size = 0;
    EXPECT_TRUE(a.GetBlockSize(q, &size));
    EXPECT_EQ(size, 4000u);
    EXPECT_EQ(a.GetBlockNum(), 1);

    a.m_failRealloc = true;  // a failed resize keeps the old block, still recorded
    EXPECT_EQ(a.Realloc(q, 1 << 20), nullptr);
    EXPECT_TRUE(a.GetBlockSize(q, &size));
    EXPECT_EQ(size, 4000u);
    a.m_failRealloc = false;

    int stranger;
    EXPECT_EQ(a.Realloc(&stranger, 10), nullptr);
    EXPECT_EQ(a.Realloc(q, 0), nullptr);  // size 0 frees
    EXPECT_EQ(a.GetBlockNum(), 0);
    EXPECT_EQ(a.m_frees, 1);
}

TEST(QelZMemAlloc, AutomaticAllFreeGivesEveryBlockToTheStorage) {
    CountingAlloc a;
    for (uint32_t i = 1; i <= 5; ++i) a.Alloc(i * 10);
    a.AutomaticAllFree();
    EXPECT_EQ(a.GetBlockNum(), 0);
    EXPECT_EQ(a.m_frees, 5);
    EXPECT_EQ(a.m_freedBytes, 150u);
    {
        QelZMemAlloc plain;  // the destructor frees what is left (the leak checker watches)
        plain.Alloc(64);
        plain.Alloc(32);
    }
}

// ---------------------------------------------------------------------------------------------
// Pool of equal-sized blocks

namespace {

// Storage that always moves when resized, at a distance from a 256-byte boundary that changes
// with every call, and that can report a chosen amount of free memory. Counts the pool's hooks.
class MovingAlloc : public QelZMemAlloc {
public:
    ~MovingAlloc() override {
        AutomaticAllFree();
        EXPECT_TRUE(m_raw.empty());
    }
    void* AllocInternal(uint32_t size) override {
        if (m_fail) return nullptr;
        auto* raw = static_cast<unsigned char*>(std::malloc(size_t(size) + 512));
        const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t shift = (256 - r % 256) + (m_shifts[m_calls++ % 3]);
        unsigned char* p = raw + shift;
        m_raw.push_back({p, raw});
        return p;
    }
    void* ReallocInternal(void* block, uint32_t newSize, uint32_t oldSize) override {
        void* q = AllocInternal(newSize);
        if (!q) return nullptr;
        std::memcpy(q, block, oldSize < newSize ? oldSize : newSize);
        FreeInternal(block, oldSize);
        return q;
    }
    void FreeInternal(void* block, uint32_t) override {
        for (size_t i = 0; i < m_raw.size(); ++i)
            if (m_raw[i].first == block) {
                std::free(m_raw[i].second);
                m_raw.erase(m_raw.begin() + long(i));
                return;
            }
        ADD_FAILURE() << "freeing a block never handed out";
    }
    void BeginAccess(void* block, uint32_t size) override {
        ++m_begins;
        m_lastBlock = block;
        m_lastSize = size;
    }
    void EndAccess(void* block, uint32_t size) override {
        ++m_ends;
        m_lastBlock = block;
        m_lastSize = size;
    }
    int64_t GetAvailablePhysicalMemoryBytes() override { return m_available; }

    std::vector<std::pair<void*, void*>> m_raw;
    const uintptr_t m_shifts[3] = {8, 200, 72};
    int m_calls = 0, m_begins = 0, m_ends = 0;
    void* m_lastBlock = nullptr;
    uint32_t m_lastSize = 0;
    int64_t m_available = -1;
    bool m_fail = false;
};

}  // namespace

TEST(QelZMemFix, HandsOutLowestFreeBlocksAndTakesThemBack) {
    MovingAlloc alloc;
    QelZMemFix pool;
    ASSERT_EQ(pool.Init(10, 3, &alloc, 0), 0);
    EXPECT_EQ(pool.GetBlockSize(), 12u);  // rounded up to a multiple of 4
    auto* base = static_cast<unsigned char*>(pool.GetBase());
    void* b[3];
    for (int i = 0; i < 3; ++i) {
        b[i] = pool.Alloc();
        EXPECT_EQ(b[i], base + 12 * i);
        EXPECT_EQ(alloc.m_lastBlock, b[i]);
        EXPECT_EQ(alloc.m_lastSize, 12u);
    }
    EXPECT_EQ(alloc.m_begins, 3);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetUseNum(), 3);

    pool.Free(b[1]);
    EXPECT_EQ(alloc.m_ends, 1);
    EXPECT_EQ(pool.Alloc(), b[1]);

    // Addresses that are not blocks in use change nothing.
    pool.Free(nullptr);
    pool.Free(base - 1);  // just below the pool: must not be taken for block 0
    pool.Free(base + 12 * 3);
    int stranger;
    pool.Free(&stranger);
    EXPECT_EQ(pool.GetUseNum(), 3);
    EXPECT_EQ(alloc.m_ends, 1);
    pool.Free(base + 12 + 5);  // inside block 1: gives block 1 back
    pool.Free(b[1]);           // already free
    EXPECT_EQ(pool.GetUseNum(), 2);
    EXPECT_EQ(alloc.m_ends, 2);

    EXPECT_EQ(pool.End(), 0);
    EXPECT_EQ(pool.GetBase(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(alloc.m_raw.empty());
}

TEST(QelZMemFix, SetUpErrors) {
    QelZMemFix pool;
    EXPECT_EQ(pool.ModifyBlockNum(4), QelZMemFix::kErrNotSetUp);
    EXPECT_EQ(pool.Init(0, 4), QelZMemFix::kErrInit);
    EXPECT_EQ(pool.Init(16, 0), QelZMemFix::kErrInit);
    EXPECT_EQ(pool.Init(UINT32_MAX, 1), QelZMemFix::kErrInit);         // size does not round up
    EXPECT_EQ(pool.Init(65536, 65536), QelZMemFix::kErrInit);          // 4 GiB of storage
    EXPECT_EQ(pool.Init(65536, 65535, nullptr, 1), QelZMemFix::kErrInit);  // 4 GiB with alignment
    MovingAlloc failing;
    failing.m_fail = true;
    EXPECT_EQ(pool.Init(16, 4, &failing), QelZMemFix::kErrInit);
    EXPECT_EQ(pool.Alloc(), nullptr);

    ASSERT_EQ(pool.Init(16, 4), 0);  // the pool's own allocator
    EXPECT_TRUE(pool.IsAddressChangeIfModify());
    EXPECT_EQ(pool.Init(16, 4), QelZMemFix::kErrInit);
    EXPECT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.End(), 0);
    ASSERT_EQ(pool.Init(32, 2), 0);  // can be set up again
    EXPECT_EQ(pool.GetBlockSize(), 32u);
}

TEST(QelZMemFix, BlockAlignmentPutsEveryBlockOnAMultipleOfItsSize) {
    MovingAlloc alloc;
    QelZMemFix pool;
    ASSERT_EQ(pool.Init(100, 5, &alloc, 1), 0);
    for (int i = 0; i < 5; ++i) {
        void* p = pool.Alloc();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 100, 0u);
        std::memset(p, 0x33, 100);  // inside the storage (the sanitizer build checks)
    }
}

TEST(QelZMemFix, ShrinkOnlyWhenTheBlocksBeyondAreFree) {
    for (uint8_t align : {uint8_t(0), uint8_t(1)}) {
        MovingAlloc alloc;
        QelZMemFix pool;
        ASSERT_EQ(pool.Init(64, 3, &alloc, align), 0);
        void* b0 = pool.Alloc();
        pool.Alloc();
        void* b2 = pool.Alloc();
        EXPECT_EQ(pool.ModifyBlockNum(2), QelZMemFix::kErrModify);
        EXPECT_EQ(pool.GetBlockNum(), 3);
        pool.Free(b2);
        std::memset(b0, 0x5A, 64);
        const int16_t st = pool.ModifyBlockNum(2);
        EXPECT_EQ(st, 1);  // moved with blocks in use
        EXPECT_EQ(pool.GetBlockNum(), 2);
        auto* moved = static_cast<unsigned char*>(pool.UpdateAddress(b0));
        EXPECT_EQ(moved, pool.GetBase());
        EXPECT_EQ(moved[63], 0x5A);
        EXPECT_EQ(pool.Alloc(), nullptr);  // 2 blocks, both in use

        // A size of 0 would free the storage: refused, and the pool keeps working.
        if (!align) {
            EXPECT_EQ(pool.ModifyBlockNum(0), QelZMemFix::kErrModify);
            EXPECT_EQ(pool.GetBlockNum(), 2);
            EXPECT_EQ(static_cast<unsigned char*>(pool.GetBase())[0], 0x5A);
        }
        alloc.m_fail = true;
        EXPECT_EQ(pool.ModifyBlockNum(5), QelZMemFix::kErrModify);
        EXPECT_EQ(pool.GetBlockNum(), 2);
    }
}

TEST(QelZMemFix, GrowAndMoveKeepBlockContentsAndIndices) {
    for (uint8_t align : {uint8_t(0), uint8_t(1)}) {
        MovingAlloc alloc;
        QelZMemFix pool;
        ASSERT_EQ(pool.Init(256, 3, &alloc, align), 0);
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 3; ++i) {
            blocks.push_back(static_cast<unsigned char*>(pool.Alloc()));
            std::memset(blocks.back(), 0x10 + i, 256);
        }
        pool.Free(blocks[1]);
        // Grow across several bitmap words; the storage moves to another distance from a block
        // boundary, so aligned contents must be shifted.
        ASSERT_EQ(pool.ModifyBlockNum(70), 1);
        EXPECT_EQ(pool.GetBlockNum(), 70);
        for (int i : {0, 2}) {
            auto* p = static_cast<unsigned char*>(pool.UpdateAddress(blocks[i]));
            EXPECT_EQ(pool.GetBlockIndex(p), i);
            if (align) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
            }
            for (int k = 0; k < 256; k += 51) EXPECT_EQ(p[k], 0x10 + i) << "block " << i << " byte " << k;
        }
        // Every remaining block can be had once, lowest first after the reset hint.
        int got = 0;
        int32_t previous = -1;
        while (void* p = pool.Alloc()) {
            const int32_t idx = pool.GetBlockIndex(p);
            EXPECT_GT(idx, previous);
            previous = idx;
            std::memset(p, 0x77, 256);
            ++got;
        }
        EXPECT_EQ(got, 68);
        EXPECT_EQ(pool.GetUseNum(), 70);

        // Shrink, then grow within the bitmap words kept: blocks beyond stay free.
        for (int i = 69; i >= 10; --i) pool.Free(static_cast<unsigned char*>(pool.GetBase()) + 256 * i);
        ASSERT_GE(pool.ModifyBlockNum(10), 0);
        ASSERT_GE(pool.ModifyBlockNum(40), 0);
        got = 0;
        while (pool.Alloc()) ++got;
        EXPECT_EQ(got, 30);
    }
}

TEST(QelZMemFix, AnUnmovedResizeKeepsAddresses) {
    QelZMemFix pool;  // the heap may or may not move the storage; either way the answer agrees
    ASSERT_EQ(pool.Init(4096, 4), 0);
    void* p = pool.Alloc();
    const void* before = pool.GetBase();
    const int16_t st = pool.ModifyBlockNum(3);
    ASSERT_GE(st, 0);
    EXPECT_EQ(st == 1, pool.GetBase() != before);
    if (st == 0) {
        EXPECT_EQ(pool.UpdateAddress(p), p);
    }
}

TEST(QelZMemFix, CanExpandRealMemKeeps100MiBFree) {
    MovingAlloc alloc;
    QelZMemFix pool;
    ASSERT_EQ(pool.Init(65536, 2, &alloc), 0);
    alloc.m_available = 104857600 + 600 * 1024;
    EXPECT_FALSE(pool.CanExpandRealMem(10));  // 600 KiB spare < 640 KiB
    EXPECT_TRUE(pool.CanExpandRealMem(9));
    alloc.m_available = 101 * 1048576;
    EXPECT_TRUE(pool.CanExpandRealMem(10));
    alloc.m_available = 0;
    EXPECT_FALSE(pool.CanExpandRealMem(1));

    QelZMemFix plain;
    EXPECT_TRUE(plain.CanExpandRealMem(1000000));  // not set up: no allocator
    ASSERT_EQ(plain.Init(65536, 1), 0);
    EXPECT_TRUE(plain.CanExpandRealMem(1000000));  // the base allocator does not know
}

TEST(QelZMemFix, ConcurrentAllocAndFreeNeverShareABlock) {
    QelZMemFix pool;
    constexpr int kBlocks = 16, kThreads = 4, kIter = 3000;
    ASSERT_EQ(pool.Init(64, kBlocks, nullptr, 1), 0);
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < kIter; ++i) {
                auto* p = static_cast<unsigned char*>(pool.Alloc());
                if (!p) continue;  // all blocks taken for the moment
                std::memset(p, t + 1, 64);
                std::this_thread::yield();
                for (int k = 0; k < 64; k += 9)
                    if (p[k] != t + 1) ++bad;
                pool.Free(p);
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(pool.GetUseNum(), 0);
}
