#include "qely/QelYOneShotThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A worker whose job is a function set by the test.
class Worker : public QelYOneShotThread {
public:
    ~Worker() override { KillOneShotThread(); }

    int16_t OneShotFunc() override {
        lastJobThread = std::this_thread::get_id();
        return job ? job() : 0;
    }
    void SetRequestedProcessor(int32_t p) { m_nRequestedProcessor = p; }

    std::function<int16_t()> job;
    std::thread::id lastJobThread;  // written by the job's runner, read after collection
};

TEST(QelYOneShotThread, StateErrorsReturnMinusOne) {
    Worker w;
    EXPECT_EQ(w.WaitOneShotThreadDone(), 0);  // nothing triggered: result 0, no blocking
    EXPECT_EQ(w.TriggerOneShotThread(), -1);   // idle
    EXPECT_EQ(w.RequestOneShotThreadDie(), -1);
    EXPECT_EQ(w.KillOneShotThread(), -1);

    ASSERT_EQ(w.CreateOneShotThread(), 0);
    EXPECT_TRUE(w.IsOneShotThreadAlive());
    EXPECT_EQ(w.CreateOneShotThread(), -1);  // already alive
    w.job = [] { return int16_t(7); };
    EXPECT_EQ(w.TriggerOneShotThread(), 0);
    EXPECT_EQ(w.TriggerOneShotThread(), -1);  // not yet collected
    EXPECT_EQ(w.WaitOneShotThreadDone(), 7);
    EXPECT_EQ(w.WaitOneShotThreadDone(), 7);  // nothing pending: the last result

    EXPECT_EQ(w.KillOneShotThread(), 0);
    EXPECT_FALSE(w.IsOneShotThreadAlive());
    EXPECT_EQ(w.GetState(), QelZThreadBase::STATE_ENDED);
    EXPECT_EQ(w.KillOneShotThread(), -1);
    EXPECT_EQ(w.TriggerOneShotThread(), -1);  // ended
}

// Every pair runs the job exactly once, on whichever thread takes the trigger first. The job's
// counter is a plain int: the semaphores alone must order it between the two threads.
TEST(QelYOneShotThread, ManyTriggerWaitPairsRunEveryJobExactlyOnce) {
    Worker w;
    int runs = 0;
    std::atomic<int> onWorker{0};
    const std::thread::id self = std::this_thread::get_id();
    w.job = [&] {
        ++runs;
        if (std::this_thread::get_id() != self) onWorker.fetch_add(1, std::memory_order_relaxed);
        return int16_t(runs & 0x3FFF);
    };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    constexpr int kPairs = 100000;
    for (int i = 1; i <= kPairs; ++i) {
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        ASSERT_EQ(w.WaitOneShotThreadDone(), int16_t(i & 0x3FFF));
        ASSERT_EQ(runs, i);
    }
    EXPECT_EQ(w.KillOneShotThread(), 0);
    EXPECT_EQ(runs, kPairs);
    RecordProperty("jobs_on_worker", onWorker.load());
}

// A pass collected before the worker has woken is taken back and run by the collecting thread;
// the worker, woken too late, finds no trigger and runs nothing for that pass.
TEST(QelYOneShotThread, TakeBackRunsTheJobOnTheCaller) {
    Worker w;
    int runs = 0, onCaller = 0;  // plain: the hand-over alone must order them
    const std::thread::id self = std::this_thread::get_id();
    w.job = [&] {
        ++runs;
        if (std::this_thread::get_id() == self) ++onCaller;
        return int16_t(runs);
    };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    int passes = 0;
    while (onCaller == 0 && passes < 20000) {
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        ASSERT_EQ(w.WaitOneShotThreadDone(), int16_t(passes + 1));
        ++passes;
    }
    ASSERT_GT(onCaller, 0) << "no pass was taken back in " << passes << " passes";
    EXPECT_EQ(w.lastJobThread, self);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(w.KillOneShotThread(), 0);  // orders the worker's last writes before the check
    EXPECT_EQ(runs, passes);
}

TEST(QelYOneShotThread, JobRunsOnTheWorkerWhenItIsWaiting) {
    Worker w;
    std::atomic<bool> started{false};
    w.job = [&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return int16_t(3);
    };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    ASSERT_EQ(w.TriggerOneShotThread(), 0);
    while (!started.load()) std::this_thread::yield();  // the worker took it
    EXPECT_EQ(w.WaitOneShotThreadDone(), 3);
    EXPECT_NE(w.lastJobThread, std::this_thread::get_id());
}

TEST(QelYOneShotThread, ThrowingJobGivesMinusOneOnTheWorkerAndPassesOnTheCaller) {
    Worker w;
    std::atomic<bool> started{false};
    w.job = [&]() -> int16_t {
        started = true;
        throw std::runtime_error("job failed");
    };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    ASSERT_EQ(w.TriggerOneShotThread(), 0);
    while (!started.load()) std::this_thread::yield();
    EXPECT_EQ(w.WaitOneShotThreadDone(), -1);
    EXPECT_TRUE(w.IsOneShotThreadAlive());  // the worker stays for further jobs

    // On the take-back path the exception reaches the collector, and the pass is collected.
    const std::thread::id self = std::this_thread::get_id();
    std::atomic<int> thrownHere{0};
    w.job = [&]() -> int16_t {
        if (std::this_thread::get_id() == self) {
            thrownHere.fetch_add(1);
            throw std::runtime_error("job failed here");
        }
        return 0;
    };
    for (int i = 0; i < 20000 && thrownHere.load() == 0; ++i) {
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        try {
            EXPECT_EQ(w.WaitOneShotThreadDone(), 0);
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_GT(thrownHere.load(), 0);
    w.job = [] { return int16_t(5); };
    EXPECT_EQ(w.TriggerOneShotThread(), 0);  // the failed pass was collected
    EXPECT_EQ(w.WaitOneShotThreadDone(), 5);
}

// An end request right behind a trigger wakes the worker through the same semaphore. It must
// never be taken for a second trigger: whatever the interleaving, the collection returns the
// result of the one job, run exactly once (by the worker if it claimed the job before it saw
// the request, otherwise by the collector), and the worker ends.
TEST(QelYOneShotThread, EndRequestBehindATriggerRunsTheJobExactlyOnce) {
    Worker w;
    int runs = 0;  // plain: the hand-over alone must order it
    w.job = [&] { return int16_t(++runs); };
    const std::thread::id self = std::this_thread::get_id();
    int onCaller = 0;
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(w.CreateOneShotThread(), 0);
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        ASSERT_EQ(w.RequestOneShotThreadDie(), 0);
        const int16_t r = w.WaitOneShotThreadDone();
        ASSERT_EQ(w.WaitSubThreadExit(10000), 0);  // the worker ends by itself
        ASSERT_FALSE(w.IsOneShotThreadAlive());
        ASSERT_EQ(runs, i + 1);
        ASSERT_EQ(r, int16_t(i + 1));
        if (w.lastJobThread == self) ++onCaller;
        EXPECT_EQ(w.KillOneShotThread(), -1);
    }
    RecordProperty("jobs_on_caller", onCaller);
}

// Ending the worker while a triggered job is still pending: the collection runs the job.
TEST(QelYOneShotThread, JobLeftBehindByAnEndedWorkerIsRunByTheCollector) {
    Worker w;
    std::atomic<int> runs{0};
    w.job = [&] { return int16_t(runs.fetch_add(1) + 10); };
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(w.CreateOneShotThread(), 0);
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        ASSERT_EQ(w.KillOneShotThread(), 0);
        ASSERT_EQ(w.WaitOneShotThreadDone(), int16_t(i + 10));
        ASSERT_EQ(runs.load(), i + 1);
    }
}

TEST(QelYOneShotThread, RecreatedWorkerStartsWithEmptySemaphores) {
    Worker w;
    std::atomic<int> runs{0};
    w.job = [&] {
        runs.fetch_add(1);
        return int16_t(0);
    };
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(w.CreateOneShotThread(), 0) << round;
        ASSERT_EQ(w.TriggerOneShotThread(), 0);
        ASSERT_EQ(w.WaitOneShotThreadDone(), 0);
        ASSERT_EQ(w.KillOneShotThread(), 0);  // leaves a done signal behind
    }
    EXPECT_EQ(runs.load(), 20);
    // A stale done signal would let the collection return before the job: check the result.
    w.job = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return int16_t(9);
    };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    ASSERT_EQ(w.TriggerOneShotThread(), 0);
    EXPECT_EQ(w.WaitOneShotThreadDone(), 9);
}

TEST(QelYOneShotThread, DestroyingEndsAnIdleWorker) {
    struct Plain : QelYOneShotThread {
        int16_t OneShotFunc() override { return 1; }
    };
    {
        Plain p;
        ASSERT_EQ(p.CreateOneShotThread(), 0);
        ASSERT_EQ(p.TriggerOneShotThread(), 0);
        ASSERT_EQ(p.WaitOneShotThreadDone(), 1);
    }  // the destructor asks the worker to end and waits for it
    {
        Plain never;  // never started: nothing to wait for
    }
    SUCCEED();
}

TEST(QelYOneShotThread, RequestedProcessorIsAcceptedWithoutEffect) {
    Worker w;
    w.SetRequestedProcessor(3);
    w.job = [] { return int16_t(2); };
    ASSERT_EQ(w.CreateOneShotThread(), 0);
    ASSERT_EQ(w.TriggerOneShotThread(), 0);
    EXPECT_EQ(w.WaitOneShotThreadDone(), 2);
}

}  // namespace
