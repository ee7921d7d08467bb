#include "qelz/runtime/QelZThreadBase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A one-time event a test thread can wait for.
class Event {
public:
    void Set() {
        std::lock_guard<std::mutex> l(m_);
        set_ = true;
        cv_.notify_all();
    }
    bool WaitFor(int ms = 10000) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return set_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// What the hooks of a test thread do; owned by the test so that it outlives the thread object.
struct Script {
    std::function<void()> before, run, after;
    std::mutex logMutex;
    std::vector<std::string> log;
    void Log(std::string s) {
        std::lock_guard<std::mutex> l(logMutex);
        log.push_back(std::move(s));
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> l(logMutex);
        return log;
    }
};

// Test double of a platform thread: starts a std::thread on the entry function. The system
// threads are kept by the test (joined at its end), so that destroying the object exercises
// the base's own wait and nothing else.
class TestThread : public QelZThreadBase {
public:
    TestThread(Script* script, std::vector<std::thread>* threads)
        : m_pScript(script), m_pThreads(threads) {}

    int16_t CreateThreadSelf() override {
        ++createCalls;
        if (failCreate) return kErrCreateTask;
        m_pThreads->emplace_back(&QelZThreadBase::ThreadEntry, this);
        return 0;
    }
    int16_t SleepSelf(int32_t ms) const override { return SleepStatic(ms); }
    int16_t SetThreadPrioritySelf(_THREAD_PRIORITY) override { return 0; }

    void BeforeRun() override {
        Script* s = m_pScript;
        s->Log("before:" + std::to_string(GetState()));
        if (s->before) s->before();
    }
    void Run() override {
        Script* s = m_pScript;
        s->Log("run:" + std::to_string(GetState()));
        if (s->run) s->run();
    }
    void AfterRun() override {
        Script* s = m_pScript;
        s->Log("after:" + std::to_string(GetState()));
        if (s->after) s->after();  // must not touch this object: it may be in destruction
    }

    int createCalls = 0;
    bool failCreate = false;

private:
    Script* m_pScript;
    std::vector<std::thread>* m_pThreads;
};

class ThreadBaseTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    Script script;
    std::vector<std::thread> threads;
};

TEST_F(ThreadBaseTest, FreshObjectIsIdleWithAFreeGate) {
    TestThread t(&script, &threads);
    EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_IDLE);
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(t.WaitSubThreadExit(0), 0);
    EXPECT_EQ(t.createCalls, 0);
}

TEST_F(ThreadBaseTest, RunCallsTheHooksInOrderOnAnotherTaskWithTheStates) {
    std::atomic<HostTaskID> runTask{nullptr};
    script.run = [&] { runTask = QelZThreadBase::GetCurrentThreadID(); };
    TestThread t(&script, &threads);
    ASSERT_EQ(t.CreateThread(0), 0);
    EXPECT_EQ(t.createCalls, 1);
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED);
    EXPECT_EQ(script.Log(), (std::vector<std::string>{"before:1", "run:2", "after:3"}));
    EXPECT_NE(runTask.load(), nullptr);
    EXPECT_NE(runTask.load(), QelZThreadBase::GetCurrentThreadID());
    EXPECT_EQ(QelZThreadBase::GetCurrentThreadID(), HostCurrentTaskID());
    EXPECT_EQ(t.WaitSubThreadExit(0), 0);  // gate free after the run
}

TEST_F(ThreadBaseTest, StartAndWaitTimeOutWhileARunIsInProgress) {
    Event release;
    script.run = [&] { release.WaitFor(); };
    TestThread t(&script, &threads);
    ASSERT_EQ(t.CreateThread(0), 0);

    auto t0 = Clock::now();
    EXPECT_EQ(t.CreateThread(0), QelZThreadBase::kErrTimeout);
    EXPECT_EQ(t.CreateThread(-3), QelZThreadBase::kErrTimeout);
    EXPECT_LT(MsSince(t0), 200);  // refused without waiting

    t0 = Clock::now();
    EXPECT_EQ(t.CreateThread(30), QelZThreadBase::kErrTimeout);
    EXPECT_GE(MsSince(t0), 29);
    t0 = Clock::now();
    EXPECT_EQ(t.WaitSubThreadExit(30), QelZThreadBase::kErrTimeout);
    EXPECT_GE(MsSince(t0), 29);
    EXPECT_EQ(t.WaitSubThreadExit(0), QelZThreadBase::kErrTimeout);
    EXPECT_EQ(t.createCalls, 1);

    release.Set();
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED);
}

TEST_F(ThreadBaseTest, StartWithATimeOutWaitsForTheRunningRunToEnd) {
    Event release;
    std::atomic<int> runs{0};
    script.run = [&] {
        if (runs.fetch_add(1) == 0) release.WaitFor();
    };
    TestThread t(&script, &threads);
    ASSERT_EQ(t.CreateThread(0), 0);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.Set();
    });
    EXPECT_EQ(t.CreateThread(10000), 0);
    releaser.join();
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(t.createCalls, 2);
}

TEST_F(ThreadBaseTest, FailedCreationLeavesStateAndGateAsTheyWere) {
    TestThread t(&script, &threads);
    t.failCreate = true;
    EXPECT_EQ(t.CreateThread(0), QelZThreadBase::kErrCreateTask);
    EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_IDLE);
    EXPECT_EQ(t.WaitSubThreadExit(0), 0);

    t.failCreate = false;
    ASSERT_EQ(t.CreateThread(0), 0);
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    t.failCreate = true;
    EXPECT_EQ(t.CreateThread(0), QelZThreadBase::kErrCreateTask);
    EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED);
    EXPECT_EQ(t.WaitSubThreadExit(0), 0);
}

// A hook that throws ends the run: the gate is given back, the state is "ended", the later
// hooks are not called, and the object can be started again and destroyed without hanging.
TEST_F(ThreadBaseTest, ThrowingHookEndsTheRunAndGivesTheGateBack) {
    struct Case {
        const char* hook;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"before", {"before:1"}},
        {"run", {"before:1", "run:2"}},
        {"after", {"before:1", "run:2", "after:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        Script s;
        std::function<void()> thrower = [] { throw std::runtime_error("hook failed"); };
        if (std::string(c.hook) == "before") s.before = thrower;
        if (std::string(c.hook) == "run") s.run = thrower;
        if (std::string(c.hook) == "after") s.after = thrower;
        {
            TestThread t(&s, &threads);
            ASSERT_EQ(t.CreateThread(0), 0);
            EXPECT_EQ(t.WaitSubThreadExit(10000), 0);
            EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED);
            EXPECT_EQ(s.Log(), c.expected);
            ASSERT_EQ(t.CreateThread(0), 0);  // restart works
            EXPECT_EQ(t.WaitSubThreadExit(10000), 0);
        }  // destruction after a throwing run must not hang
        for (auto& th : threads) th.join();
        threads.clear();
    }
}

// The owner destroys the object while AfterRun is still working: the destructor returns only
// after AfterRun has returned.
TEST_F(ThreadBaseTest, DestructionWaitsUntilAfterRunHasReturned) {
    Event inAfterRun;
    std::atomic<bool> afterRunDone{false};
    script.after = [&] {
        inAfterRun.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        afterRunDone = true;
    };
    auto* t = new TestThread(&script, &threads);
    ASSERT_EQ(t->CreateThread(0), 0);
    ASSERT_TRUE(inAfterRun.WaitFor());
    delete t;
    EXPECT_TRUE(afterRunDone.load());
}

// The task may finish its whole run before CreateThread returns; the state must then still
// read "ended", never be put back to "created".
TEST_F(ThreadBaseTest, QuickRunsEndInTheEndedState) {
    TestThread t(&script, &threads);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(t.CreateThread(0), 0);
        ASSERT_EQ(t.WaitSubThreadExit(-1), 0);
        ASSERT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED) << "run " << i;
        ASSERT_EQ(t.CreateThread(0), 0) << "run " << i;
        ASSERT_EQ(t.WaitSubThreadExit(-1), 0);
    }
}

// A restart as soon as Run has returned (state "ended" while AfterRun still works) does not let
// the new run overlap the old one's AfterRun, and keeps the gate held for the new run.
TEST_F(ThreadBaseTest, RestartFromEndedDoesNotOverlapThePreviousAfterRun) {
    std::atomic<int> inside{0}, maxInside{0}, runs{0};
    auto enter = [&] {
        int n = inside.fetch_add(1) + 1;
        int m = maxInside.load();
        while (n > m && !maxInside.compare_exchange_weak(m, n)) {}
    };
    script.before = enter;
    script.run = [&] { runs.fetch_add(1); };
    script.after = [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        inside.fetch_sub(1);
    };
    TestThread t(&script, &threads);
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(t.CreateThread(0), 0);
        while (t.GetState() != QelZThreadBase::STATE_ENDED) std::this_thread::yield();
    }
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(runs.load(), kRuns);
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(ThreadBaseStatic, SleepStaticYieldsForZeroOrLessAndSleepsOtherwise) {
    auto t0 = Clock::now();
    EXPECT_EQ(QelZThreadBase::SleepStatic(0), 0);
    EXPECT_EQ(QelZThreadBase::SleepStatic(-5), 0);
    EXPECT_LT(MsSince(t0), 100);
    t0 = Clock::now();
    EXPECT_EQ(QelZThreadBase::SleepStatic(20), 0);
    EXPECT_GE(MsSince(t0), 19);
}

TEST(ThreadBaseStatic, StackAdjustBytes) {
    struct Case {
        uintptr_t frame, previous;
        uint32_t distance, expected;
    };
    const Case cases[] = {
        // previous' low 16 bits equal the frame's plus the distance: masked difference 0 -> 16
        {0x7fff12340000u + 0x1000u, 0x7fff00000000u + 0x1000u + 7708u, 7708, 16},
        {0x2000, (0x2000 + 7708) & 0xFFFF, 7708, 16},
        // wrap-around of the low 16 bits
        {0x10010, (0x0010 + 7708) & 0xFFFF, 7708, 16},
        {0xFFF0, 0xFFF0u + 7708u, 7708, 16},
        // previous position 0: the new one lies 7708 below it modulo 64 KiB
        {0x20000, 0, 7708, 7708 & 0xFFF0},
        {0x20005, 0, 7708, (0x20005 + 7708) & 0xFFF0},
        // only the low 16 bits of the previous position count
        {0x30000, 0xABCD0000, 100, 100 & 0xFFF0},
    };
    for (const Case& c : cases) {
        uint32_t a = QelZThreadBase::StackAdjustBytes(c.frame, c.previous, c.distance);
        EXPECT_EQ(a, c.expected) << std::hex << c.frame << " " << c.previous;
        EXPECT_EQ(a % 16, 0u);
        EXPECT_LT(a, 65536u);
    }
}

// Two steps from the same frame depth: the second position is the first minus the distance
// (modulo 64 KiB, to 16 bytes).
TEST(ThreadBaseStatic, SuccessiveStaggerStepsMoveByTheDistance) {
    auto step = [] { return QelZThreadBase::CalcStackAjdustBytes(7708); };
    uint32_t a1 = step();
    uint32_t a2 = step();
    uint32_t expected = (a1 + 7708) & 0xFFF0;
    if (expected == 0) expected = 16;
    EXPECT_EQ(a2, expected);
    EXPECT_NE(QelZThreadBase::GetStackPointer(), 0u);
}

}  // namespace
