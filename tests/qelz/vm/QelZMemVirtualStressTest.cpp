// Several threads on block stores of one manager under memory pressure: every lock succeeds,
// every block keeps what its last writer put there, and nothing deadlocks (eviction takes victims
// of other stores without waiting for their locks).
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualManager.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostTempFolder.h"
#include "support/TestSupport.h"
#include "VMTestSupport.h"

namespace {

using vmtest::Fill;
using vmtest::Holds;

constexpr uint32_t kBlock = 4096;

// A small deterministic generator per thread.
struct Rng {
    explicit Rng(uint32_t seed) : x(seed * 747796405u + 2891336453u) {}
    uint32_t Next() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
    uint32_t x;
};

// The swap files go to the private temporary folder, here inside a test folder.
class StressFolder : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kHostTempDirVariable, dir.file("swap").c_str(), 1);
        ASSERT_EQ(HostTemporaryItemsFolder(&folder), 0);
    }
    void TearDown() override { unsetenv(kHostTempDirVariable); }
    QelZFileSpecify Spec(const std::string& name) const {
        return QelZFileSpecify((folder + "/" + name + ".sec").c_str());
    }
    morvelin_test::TempDir dir;
    std::string folder;
};

// One thread's work on its own store: rounds of modifications and checked reads, with flushes
// and read-ahead in between. Returns the number of failures seen.
int WorkOnStore(QelZMemVirtual* s, std::vector<uint32_t>* seeds, uint32_t threadSeed, int rounds) {
    Rng rng(threadSeed);
    int failures = 0;
    const int32_t n = int32_t(seeds->size());
    for (int round = 0; round < rounds; ++round) {
        const int32_t b = int32_t(rng.Next() % uint32_t(n));
        const uint32_t op = rng.Next() % 8;
        if (op < 3) {
            void* p = s->LockForModify(b, 1);
            if (!p) {
                ++failures;
                continue;
            }
            const uint32_t seed = threadSeed * 1000003u + uint32_t(round);
            Fill(p, kBlock, seed);
            int32_t nb = b;
            if (s->UnlockForModify(&nb, p, 1) != 0 || nb != b) ++failures;
            (*seeds)[size_t(b)] = seed;
        } else if (op < 7) {
            const void* p = s->LockForReference(b);
            if (!p) {
                ++failures;
                continue;
            }
            if (!Holds(p, kBlock, (*seeds)[size_t(b)])) ++failures;
            if (s->UnlockForReference(b) != 0) ++failures;
        } else if (round % 2) {
            s->FlushDirtyBlock(2);
        } else {
            s->SwapInBlock(1);
        }
    }
    return failures;
}

}  // namespace

TEST_F(StressFolder, TwoStoresUnderPressureNeitherDeadlockNorLoseData) {
    QelZMemVirtualManager mgr;
    ASSERT_EQ(mgr.Init(kBlock, 6, nullptr), 0);
    constexpr int32_t kBlocks = 24;  // each store four times the pool
    QelZMemVirtual* stores[2];
    std::vector<uint32_t> seeds[2];
    for (int t = 0; t < 2; ++t) {
        const QelZFileSpecify spec = Spec("stress" + std::to_string(t));
        stores[t] = mgr.Create(kBlocks, &spec, nullptr, 0, 0);
        ASSERT_NE(stores[t], nullptr);
        // Every block gets contents first: a block never written cannot be evicted.
        for (int32_t i = 0; i < kBlocks; ++i) {
            int32_t b = stores[t]->Alloc();
            ASSERT_EQ(b, i);
            void* p = stores[t]->LockForModify(b, 1);
            ASSERT_NE(p, nullptr);
            const uint32_t seed = 0x5000u + uint32_t(t * 100 + i);
            Fill(p, kBlock, seed);
            ASSERT_EQ(stores[t]->UnlockForModify(&b, p, 1), 0);
            seeds[t].push_back(seed);
        }
    }

    constexpr int kRounds = 10000;
    int failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] { failures[t] = WorkOnStore(stores[t], &seeds[t], uint32_t(t + 1), kRounds); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);

    // Everything survives closing and opening again.
    for (int t = 0; t < 2; ++t) ASSERT_EQ(mgr.Close(stores[t]), 0);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);
    for (int t = 0; t < 2; ++t) {
        const QelZFileSpecify spec = Spec("stress" + std::to_string(t));
        QelZMemVirtual* s = mgr.Open(&spec, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        for (int32_t b = 0; b < kBlocks; ++b) {
            const void* p = s->LockForReference(b);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(Holds(p, kBlock, seeds[t][size_t(b)])) << t << "/" << b;
            ASSERT_EQ(s->UnlockForReference(b), 0);
        }
    }
    EXPECT_EQ(mgr.End(), 0);
}

// The display host resizes the pool while two stores work: resizing is refused while blocks are
// locked, never corrupts an address, and never blocks a store.
TEST_F(StressFolder, PoolResizedWhileStoresWork) {
    QelZMemVirtualManager mgr;
    ASSERT_EQ(mgr.Init(kBlock, 8, nullptr), 0);
    constexpr int32_t kBlocks = 20;
    QelZMemVirtual* stores[2];
    std::vector<uint32_t> seeds[2];
    for (int t = 0; t < 2; ++t) {
        const QelZFileSpecify spec = Spec("resize" + std::to_string(t));
        stores[t] = mgr.Create(kBlocks, &spec, nullptr, 0, 0);
        ASSERT_NE(stores[t], nullptr);
        for (int32_t i = 0; i < kBlocks; ++i) {
            int32_t b = stores[t]->Alloc();
            void* p = stores[t]->LockForModify(b, 1);
            ASSERT_NE(p, nullptr);
            Fill(p, kBlock, uint32_t(t * 100 + i));
            ASSERT_EQ(stores[t]->UnlockForModify(&b, p, 1), 0);
            seeds[t].push_back(uint32_t(t * 100 + i));
        }
    }
    std::atomic<bool> done{false};
    int resized = 0;
    std::thread host([&] {
        for (int i = 0; !done.load(); ++i) {
            if (mgr.ModifyRealMem(i % 2 ? 8 : 10) >= 0) ++resized;
            std::this_thread::yield();
        }
    });
    int failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] { failures[t] = WorkOnStore(stores[t], &seeds[t], uint32_t(t + 7), 3000); });
    for (auto& th : threads) th.join();
    done = true;
    host.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    for (int t = 0; t < 2; ++t)
        for (int32_t b = 0; b < kBlocks; ++b) {
            const void* p = stores[t]->LockForReference(b);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(Holds(p, kBlock, seeds[t][size_t(b)])) << t << "/" << b;
            ASSERT_EQ(stores[t]->UnlockForReference(b), 0);
        }
    RecordProperty("resized", resized);
    EXPECT_EQ(mgr.End(), 0);
}

// Threads sharing one store, as the render threads share a section: each owns its numbers, and
// shares them by copy on write.
TEST_F(StressFolder, ThreadsSharingOneStoreWithCopyOnWrite) {
    QelZMemVirtualManager mgr;
    ASSERT_EQ(mgr.Init(kBlock, 8, nullptr), 0);
    const QelZFileSpecify spec = Spec("shared");
    QelZMemVirtual* s = mgr.Create(0, &spec, nullptr, 8, 256);
    ASSERT_NE(s, nullptr);
    constexpr int kThreads = 3;
    constexpr int kOwn = 6;
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Rng rng(uint32_t(t + 11));
            std::vector<int32_t> own;
            std::vector<uint32_t> seed;
            for (int i = 0; i < kOwn; ++i) {
                int32_t b = s->Alloc();
                void* p = b >= 0 ? s->LockForModify(b, 1) : nullptr;
                if (!p) {
                    ++failures[t];
                    return;
                }
                seed.push_back(uint32_t(t * 1000 + i));
                Fill(p, kBlock, seed.back());
                if (s->UnlockForModify(&b, p, 1) != 0) ++failures[t];
                own.push_back(b);
            }
            for (int round = 0; round < 1500; ++round) {
                const size_t k = rng.Next() % kOwn;
                int32_t b = own[k];
                if (round % 3 == 0) {
                    // Share, write a copy, drop the old number.
                    if (s->Dup(b) != b) ++failures[t];
                    void* p = s->LockForModify(b, 0);
                    if (!p || !Holds(p, kBlock, seed[k])) {
                        ++failures[t];
                        if (p) s->UnlockForModify(&b, p, 0);
                        s->Free(b);
                        continue;
                    }
                    const uint32_t next = uint32_t(t * 1000000 + round);
                    Fill(p, kBlock, next);
                    const int32_t old = b;
                    if (s->UnlockForModify(&b, p, 1) != 0 || b == old) ++failures[t];
                    if (s->Free(old) != 0) ++failures[t];
                    own[k] = b;
                    seed[k] = next;
                } else {
                    const void* p = s->LockForReference(b);
                    if (!p || !Holds(p, kBlock, seed[k])) ++failures[t];
                    if (p) s->UnlockForReference(b);
                }
            }
            for (int32_t b : own) s->Free(b);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(s->GetAllocNum(), 0);
    EXPECT_EQ(s->GetDirtyNum(), 0);
    EXPECT_EQ(mgr.GetPoolUseNum(), 0);
    EXPECT_EQ(mgr.Dispose(s), 0);
    EXPECT_EQ(mgr.End(), 0);
}
