#include "qely/QelYActiveSleep.h"

#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZObjContainer.h"

namespace {

// Active sleep on a simulated clock: sleeping advances the clock by the milliseconds asked for,
// a yield by yieldUs.
class FakeClockSleep : public QelYActiveSleep {
public:
    int64_t now = 1000000000;
    int64_t yieldUs = 20;
    mutable std::vector<int32_t> sleeps;  // each sleep in ms; 0 is a yield

    void Advance(int64_t us) { now += us; }

protected:
    int64_t NowMicroseconds() const override { return now; }
    void SleepMilliseconds(int32_t ms) const override {
        sleeps.push_back(ms);
        const_cast<FakeClockSleep*>(this)->now += ms > 0 ? int64_t(ms) * 1000 : yieldUs;
    }
};

TEST(QelYActiveSleep, Defaults) {
    QelYActiveSleep s;
    EXPECT_EQ(s.m_nCPULoad, 100);
    EXPECT_EQ(s.m_nMaxOccupyTime, 50000);
    EXPECT_EQ(s.m_nResetInterval, 100000);
    EXPECT_EQ(s.m_nMaxSleep, 5000);
    EXPECT_EQ(s.m_nCallsPerCheck, 1);
    EXPECT_EQ(s.m_nCallCount, 0);
    EXPECT_EQ(s.m_tvLastCall, 0);
    EXPECT_EQ(s.m_llRunTime, 0);
    EXPECT_EQ(s.m_llSleepTime, 0);
}

TEST(QelYActiveSleep, FirstCallRecordsAndALateCallRestartsAndYields) {
    FakeClockSleep s;
    s.ActiveSleepInternal();
    EXPECT_EQ(s.m_tvLastCall, s.now);
    EXPECT_TRUE(s.sleeps.empty());

    s.m_nCallsPerCheck = 40;
    s.m_llRunTime = 777;
    s.Advance(200000);
    const int64_t callTime = s.now;
    s.ActiveSleepInternal();
    EXPECT_EQ(s.sleeps, std::vector<int32_t>{0});  // restarted, then one yield
    EXPECT_EQ(s.m_nCallsPerCheck, 1);
    EXPECT_EQ(s.m_llRunTime, 200000);  // the interval is accounted after the restart
    EXPECT_EQ(s.m_llSleepTime, 20);
    EXPECT_EQ(s.m_tvLastCall, callTime);
    EXPECT_EQ(s.m_tvLastSleepEnd, callTime + 20);
}

TEST(QelYActiveSleep, FullLoadOnlyYieldsOncePerOccupyInterval) {
    FakeClockSleep s;
    s.yieldUs = 0;
    s.ActiveSleepInternal();
    s.Advance(10000);
    s.ActiveSleepInternal();  // no sleep end yet: yields at once
    ASSERT_EQ(s.sleeps.size(), 1u);
    for (int i = 0; i < 20; ++i) {  // 200 ms more, calls 10 ms apart
        s.Advance(10000);
        s.ActiveSleepInternal();
    }
    // One yield per 50 ms, never a sleep.
    EXPECT_EQ(s.sleeps, std::vector<int32_t>(5, 0));
    for (int32_t ms : s.sleeps) EXPECT_EQ(ms, 0);
}

TEST(QelYActiveSleep, HalfLoadSleepsWhatIsOwedInSlicesOfTheLongestSleep) {
    FakeClockSleep s;
    s.m_nCPULoad = 50;
    s.m_tvLastCall = s.now;
    s.m_llRunTime = 40000;
    s.m_llSleepTime = 10000;
    s.Advance(20000);
    s.ActiveSleepInternal();  // owed 40000 / 2 - 10000 = 10 ms, capped at 5 ms
    EXPECT_EQ(s.sleeps, std::vector<int32_t>{5});
    EXPECT_EQ(s.m_llSleepTime, 15000);
    EXPECT_EQ(s.m_llRunTime, 60000);
    EXPECT_EQ(s.m_nCallsPerCheck, 1);  // 50000 * 1 / 20000 / 2

    // Sleeps shorter than 1 ms are a yield.
    FakeClockSleep t;
    t.m_nCPULoad = 50;
    t.m_tvLastCall = t.now;
    t.m_llRunTime = 1000;
    t.Advance(1000);
    t.ActiveSleepInternal();  // owed 500 µs -> 0 ms
    EXPECT_EQ(t.sleeps, std::vector<int32_t>{0});
}

TEST(QelYActiveSleep, LongRunTimeRestarts) {
    FakeClockSleep s;
    s.m_nCPULoad = 10;
    s.m_tvLastCall = s.now;
    s.m_llRunTime = 10000001;
    s.m_nCallsPerCheck = 50;
    s.Advance(1000);
    s.ActiveSleepInternal();
    EXPECT_EQ(s.m_nCallsPerCheck, 1);
    EXPECT_EQ(s.sleeps, std::vector<int32_t>{0});  // no sleep owed after a restart
}

// The call rate adapts to about two calls per occupy interval and stays within 1..100.
TEST(QelYActiveSleep, CallsPerCheckStaysWithinBounds) {
    struct Case {
        int64_t delta;
        int32_t before, after;
    };
    const Case cases[] = {
        {1000, 1, 25},  {1000, 10, 100}, {25000, 1, 1}, {100, 1, 100},
        {50000, 2, 1},  {0, 7, 100},     {99999, 100, 25},
    };
    for (const Case& c : cases) {
        FakeClockSleep s;
        s.m_tvLastCall = s.now;
        s.m_tvLastSleepEnd = s.now;  // no yield due
        s.m_nCallsPerCheck = c.before;
        s.Advance(c.delta);
        s.ActiveSleepInternal();
        EXPECT_EQ(s.m_nCallsPerCheck, c.after) << c.delta << " " << c.before;
        EXPECT_GE(s.m_nCallsPerCheck, 1);
        EXPECT_LE(s.m_nCallsPerCheck, 100);
    }
}

TEST(QelYActiveSleep, RealClockThrottlesWithoutHanging) {
    QelZObjContainer<QelYActiveSleep> holder(new QelYActiveSleep);
    holder->m_nCPULoad = 50;
    for (int i = 0; i < 200; ++i) {
        if (++holder->m_nCallCount >= holder->m_nCallsPerCheck) {
            holder->m_nCallCount = 0;
            holder->ActiveSleepInternal();
        }
    }
    EXPECT_GE(holder->m_nCallsPerCheck, 1);
    EXPECT_LE(holder->m_nCallsPerCheck, 100);
}

}  // namespace
