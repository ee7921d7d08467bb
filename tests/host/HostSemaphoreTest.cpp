#include "host/HostSemaphore.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {
using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
}  // namespace

TEST(HostSemaphore, CountNeverExceedsTheMaximum) {
    HostSemaphore s(1, 1);
    s.Signal();
    s.Signal();
    EXPECT_EQ(s.GetCount(), 1u);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(0));
    EXPECT_FALSE(s.TryWait());

    HostSemaphore three(3, 7);  // initial count limited to the maximum
    EXPECT_EQ(three.GetCount(), 3u);
    HostSemaphore zeroMax(0, 0);  // a maximum of 0 becomes 1
    zeroMax.Signal();
    zeroMax.Signal();
    EXPECT_EQ(zeroMax.GetCount(), 1u);
}

TEST(HostSemaphore, TimedWaitsExpireAndNegativeWaitsOnlyTry) {
    HostSemaphore s(1, 0);
    auto t0 = Clock::now();
    EXPECT_FALSE(s.Wait(30));
    EXPECT_GE(MsSince(t0), 29);

    t0 = Clock::now();
    EXPECT_FALSE(s.Wait(0));
    EXPECT_FALSE(s.Wait(-5));
    EXPECT_LT(MsSince(t0), 20);
}

TEST(HostSemaphore, SignalFromAnotherThreadWakesTimedAndEndlessWaiters) {
    HostSemaphore s(1, 0);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Signal();
    });
    EXPECT_TRUE(s.Wait(10000));
    t.join();

    std::thread t2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Signal();
    });
    EXPECT_TRUE(s.Wait(HostSemaphore::kWaitForever));
    t2.join();
    EXPECT_EQ(s.GetCount(), 0u);
}

// Two threads hand a turn back and forth through two binary semaphores; a lost wake-up hangs
// the test, a double wake-up breaks the strict alternation of the shared counter.
TEST(HostSemaphore, PingPongHandsEveryTurnOverExactlyOnce) {
    HostSemaphore ping(1, 0), pong(1, 0);
    constexpr int kTurns = 20000;
    int shared = 0;  // guarded by the hand-over
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            ping.Wait(HostSemaphore::kWaitForever);
            ASSERT_EQ(shared, 2 * i + 1);
            ++shared;
            pong.Signal();
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        ASSERT_EQ(shared, 2 * i);
        ++shared;
        ping.Signal();
        pong.Wait(HostSemaphore::kWaitForever);
    }
    other.join();
    EXPECT_EQ(shared, 2 * kTurns);
}

// Several consumers on one counting semaphore: every count signalled is taken exactly once.
TEST(HostSemaphore, CountingSemaphoreServesSeveralWaiters) {
    constexpr int kConsumers = 4, kPerConsumer = 5000;
    HostSemaphore items(8, 0), space(8, 8);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&] {
            for (int i = 0; i < kPerConsumer; ++i) {
                items.Wait(HostSemaphore::kWaitForever);
                taken.fetch_add(1, std::memory_order_relaxed);
                space.Signal();
            }
        });
    for (int i = 0; i < kConsumers * kPerConsumer; ++i) {
        space.Wait(HostSemaphore::kWaitForever);
        items.Signal();
    }
    for (auto& t : consumers) t.join();
    EXPECT_EQ(taken.load(), kConsumers * kPerConsumer);
    EXPECT_EQ(items.GetCount(), 0u);
}
