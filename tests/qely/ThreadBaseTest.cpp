#include "qely/QelYThreadBase.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using P = QelZThreadBase::_THREAD_PRIORITY;
P Prio(int32_t v) { return static_cast<P>(v); }

class RecordingThread : public QelYThreadBase {
public:
    ~RecordingThread() override { WaitSubThreadExit(-1); }
    void Run() override {
        runThread = std::this_thread::get_id();
        runs.fetch_add(1);
        if (holdRun) while (!releaseRun.load()) std::this_thread::yield();
    }
    std::thread::id runThread;  // read by the owner after WaitSubThreadExit
    std::atomic<int> runs{0};
    bool holdRun = false;
    std::atomic<bool> releaseRun{false};
};

TEST(QelYThreadBase, PriorityStatuses) {
    struct Case {
        int32_t priority;
        int16_t status;
    };
    const Case cases[] = {{0, 1},  {10, 0}, {13, 0},  {16, 0},         {9, -1},
                          {17, -1}, {-1, -1}, {-2, -1}, {INT32_MIN, -1}, {1000, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(QelYThreadBase::SetThreadPriorityStatic(Prio(c.priority)), c.status)
            << c.priority;
        RecordingThread t;
        EXPECT_EQ(t.SetThreadPriority(Prio(c.priority)), c.status) << c.priority;
        EXPECT_EQ(t.GetThreadPriority(), c.priority);  // recorded even when refused
    }
}

TEST(QelYThreadBase, PriorityToTaskWeight) {
    struct Case {
        int32_t priority;
        int16_t status;
        uint32_t weight;
    };
    const Case cases[] = {{10, 0, 100},   {11, 0, 50},    {12, 0, 1000},  {13, 0, 7000},
                          {14, 0, 7000},  {15, 0, 10000}, {16, 0, 10000}, {0, 1, 12345},
                          {17, -1, 12345}, {9, -1, 12345}, {-1, -1, 12345}};
    for (const Case& c : cases) {
        uint32_t weight = 12345;
        EXPECT_EQ(QelYThreadBase::ThreadPriorityToTaskWeight(Prio(c.priority), weight), c.status)
            << c.priority;
        EXPECT_EQ(weight, c.weight) << c.priority;
    }
}

TEST(QelYThreadBase, RecordedPriorityIsAppliedOnTheNewThread) {
    RecordingThread t;
    EXPECT_EQ(t.GetThreadPriority(), 13);
    EXPECT_EQ(t.GetAppliedThreadPriority(), -2);
    EXPECT_EQ(t.SetThreadPriority(QelZThreadBase::THREAD_PRIORITY_LOW), 0);
    ASSERT_EQ(t.CreateThread(0), 0);
    ASSERT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(t.GetThreadPriority(), 11);
    EXPECT_EQ(t.GetAppliedThreadPriority(), 11);
}

TEST(QelYThreadBase, RunsOnItsOwnThreadAndRestarts) {
    RecordingThread t;
    for (int i = 1; i <= 50; ++i) {
        ASSERT_EQ(t.CreateThread(0), 0);
        ASSERT_EQ(t.WaitSubThreadExit(-1), 0);
        EXPECT_EQ(t.runs.load(), i);
        EXPECT_NE(t.runThread, std::this_thread::get_id());
        EXPECT_EQ(t.runThread, t.GetTaskID());
        EXPECT_EQ(t.GetState(), QelZThreadBase::STATE_ENDED);
    }
}

TEST(QelYThreadBase, StartDuringARunIsRefused) {
    RecordingThread t;
    t.holdRun = true;
    ASSERT_EQ(t.CreateThread(0), 0);
    EXPECT_EQ(t.CreateThread(0), -11011);
    EXPECT_EQ(t.CreateThread(10), -11011);
    EXPECT_EQ(t.WaitSubThreadExit(10), -11011);
    t.releaseRun = true;
    EXPECT_EQ(t.WaitSubThreadExit(-1), 0);
    EXPECT_EQ(t.runs.load(), 1);
}

TEST(QelYThreadBase, SleepAndProcessorQueries) {
    RecordingThread t;
    EXPECT_EQ(t.Sleep(0), 0);
    EXPECT_EQ(t.Sleep(-5), 0);
    EXPECT_EQ(t.SleepSelf(1), 0);

    int32_t n = QelYThreadBase::GetProcessorCount();
    EXPECT_GT(n, 0);
    EXPECT_EQ(QelYThreadBase::GetProcessorCount(), n);
    EXPECT_EQ(QelZThreadBase::ms_nProcessorCount.load(), n);

    EXPECT_EQ(QelYThreadBase::GetCurrentProcessorNo(), -1);
    EXPECT_EQ(QelYThreadBase::GetThreadIdealProcessorStatic(), -1);
    EXPECT_EQ(QelYThreadBase::SetThreadIdealProcessorStatic(2), -1);
    EXPECT_EQ(QelYThreadBase::SetMinimumTimeSlice(), 0);
    EXPECT_EQ(QelYThreadBase::ResetMinimumTimeSlice(), 0);
}

// The platform thread waits for a run in its own destructor as well, so an object deleted
// while its Run works is destroyed only after the run.
TEST(QelYThreadBase, DestroyingARunningThreadWaitsForTheRun) {
    struct SlowThread : QelYThreadBase {
        std::atomic<bool>* done;
        void Run() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        void AfterRun() override { done->store(true); }
        ~SlowThread() override { WaitSubThreadExit(-1); }
    };
    std::atomic<bool> done{false};
    auto* t = new SlowThread;
    t->done = &done;
    ASSERT_EQ(t->CreateThread(0), 0);
    delete t;
    EXPECT_TRUE(done.load());
}

}  // namespace
