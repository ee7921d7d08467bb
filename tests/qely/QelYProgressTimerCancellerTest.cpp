// The time-limited canceller with the clock replaced by the test: not started, a zero limit, the
// limit's edge, the latch surviving a new start, and the monotonic clock by default.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qely/QelYProgressTimerCanceller.h"

namespace {

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

struct FakeClockScope {
    FakeClockScope() {
        g_now = 1000000;
        QelYProgressTimerCanceller::SetClock(FakeClock);
    }
    ~FakeClockScope() { QelYProgressTimerCanceller::SetClock(nullptr); }
};

TEST(QelYProgressTimerCanceller, AnswersByLimitAndLatches) {
    FakeClockScope clock;
    QelYProgressTimerCanceller c;
    EXPECT_EQ(c.GetObjectType(), 10);
    EXPECT_EQ(c.IsMultiThreadSafety(), 1);
    c.SetLimit(0);
    EXPECT_EQ(c.IsCancel(), 0) << "not started: never cancels";

    c.Start();
    EXPECT_EQ(c.IsCancel(), 1) << "a limit of 0 cancels at the first question";

    c.ClearCancel();
    c.SetLimit(50000);
    c.Start();
    g_now += 49999;
    EXPECT_EQ(c.IsCancel(), 0);
    g_now += 1;
    EXPECT_EQ(c.IsCancel(), 1) << "cancels once the limit has passed";
    c.Start();
    EXPECT_EQ(c.IsCancel(), 1) << "a new start does not clear the latch";
    c.ClearCancel();
    EXPECT_EQ(c.IsCancel(), 0);

    c.SetLimit(-5);
    EXPECT_EQ(c.IsCancel(), 1) << "a negative limit cancels";
}

TEST(QelYProgressTimerCanceller, StartAtClockZeroCounts) {
    // A start time that happens to be 0 on the clock is a real start.
    FakeClockScope clock;
    g_now = 0;
    QelYProgressTimerCanceller c;
    c.SetLimit(10);
    c.Start();
    g_now = 10;
    EXPECT_EQ(c.IsCancel(), 1);
}

TEST(QelYProgressTimerCanceller, RealClockAndThreads) {
    QelYProgressTimerCanceller c;
    c.SetLimit(20000);
    c.Start();
    EXPECT_EQ(c.IsCancel(), 0);
    std::atomic<int> seen{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            while (!c.IsCancel()) std::this_thread::yield();
            seen.fetch_add(1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(seen.load(), 4);
}

}  // namespace
