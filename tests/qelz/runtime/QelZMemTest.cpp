#include "qelz/runtime/QelZMem.h"

#include <atomic>
#include <cstdint>
#include <cstring>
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
