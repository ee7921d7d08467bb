#include "qelz/runtime/QelZSemaphore.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(QelZSemaphore, SetTestTakesAFreeLockAndReportsAHeldOne) {
    QelZSemaphore s;
    EXPECT_EQ(s.SetTest(), 0);
    EXPECT_TRUE(s.IsLocked());
    EXPECT_EQ(s.SetTest(), 1);
    EXPECT_TRUE(s.IsLocked());
    EXPECT_FALSE(s.LockNoWait());
    s.Unlock();
    EXPECT_TRUE(s.LockNoWait());
    s.Unlock();
}

TEST(QelZSemaphore, CopyOfAHeldLockIsFree) {
    QelZSemaphore s;
    s.Lock();
    QelZSemaphore c(s);
    EXPECT_FALSE(c.IsLocked());
    QelZSemaphore d;
    d.Lock();
    d = QelZSemaphore();  // assignment keeps the target's own state
    EXPECT_TRUE(d.IsLocked());
    d.Unlock();
    s.Unlock();
}

TEST(QelZSemaphore, ContendedCounterIsExact) {
    QelZSemaphore::Init();
    QelZSemaphore s;
    int64_t counter = 0;
    constexpr int kThreads = 4, kIter = 20000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < kIter; ++i) {
                if (i & 1) s.Lock(); else s.LockFast();
                ++counter;
                s.Unlock();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, int64_t(kThreads) * kIter);
}

TEST(QelZBlockSemaphore, RecursiveCountsAndExtraUnlock) {
    QelZBlockSemaphore b;
    b.Lock();
    b.Lock();
    b.LockFast();
    EXPECT_EQ(b.GetCount(), 3);
    EXPECT_EQ(b.GetOwner(), HostCurrentTaskID());
    b.Unlock();
    b.Unlock();
    EXPECT_TRUE(b.IsLocked());
    b.Unlock();
    EXPECT_FALSE(b.IsLocked());
    EXPECT_EQ(b.GetCount(), 0);
    b.Unlock();  // a fourth unlock changes nothing
    EXPECT_FALSE(b.IsLocked());
    EXPECT_EQ(b.GetCount(), 0);
}

TEST(QelZBlockSemaphore, LockNoWaitFromTwoThreads) {
    QelZBlockSemaphore b;
    ASSERT_TRUE(b.LockNoWait());
    EXPECT_TRUE(b.LockNoWait());  // the owner raises the count
    EXPECT_EQ(b.GetCount(), 2);

    bool otherGot = true;
    std::thread([&] { otherGot = b.LockNoWait(); }).join();
    EXPECT_FALSE(otherGot);

    b.Unlock();
    b.Unlock();
    std::thread([&] {
        otherGot = b.LockNoWait();
        if (otherGot) b.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(QelZBlockSemaphore, LockNoWaitFailsWhileGuardIsHeldEvenIfLockIsFree) {
    QelZBlockSemaphore b;
    ASSERT_TRUE(b.GuardForTest().LockNoWait());
    EXPECT_FALSE(b.LockNoWait());
    b.GuardForTest().Unlock();
    EXPECT_TRUE(b.LockNoWait());
    b.Unlock();
}

TEST(QelZBlockSemaphore, ExclusiveAcrossThreadsAndReentrantWithin) {
    QelZBlockSemaphore b;
    int64_t counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    constexpr int kThreads = 4, kIter = 5000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < kIter; ++i) {
                b.Lock();
                b.Lock();
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
                b.Unlock();
                b.Unlock();
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, int64_t(kThreads) * kIter);
    EXPECT_FALSE(b.IsLocked());
}

TEST(QelZStBlock, GuardsAScopeAndIgnoresNull) {
    QelZSemaphore s;
    {
        QelZStBlock<QelZSemaphore> g(&s);
        EXPECT_TRUE(s.IsLocked());
    }
    EXPECT_FALSE(s.IsLocked());

    QelZBlockSemaphore b;
    {
        QelZStBlock<QelZBlockSemaphore> g(&b);
        EXPECT_EQ(b.GetCount(), 1);
        g.Unlock();
        EXPECT_FALSE(b.IsLocked());
    }
    EXPECT_FALSE(b.IsLocked());

    { QelZStBlock<QelZSemaphore> none(nullptr); }
    SUCCEED();
}

TEST(QelZSemaphoreX, InitTwice) {
    EXPECT_EQ(QelZSemaphoreX::Init(), 0);
    EXPECT_EQ(QelZSemaphoreX::Init(), 0);
    EXPECT_EQ(QelZSemaphoreX::m_bInit, 1);
    EXPECT_EQ(QelZSemaphoreX::m_MainTID, nullptr);
}
