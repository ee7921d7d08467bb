#include "qele/thread/QelEThread.h"
#include "support/TestThreadService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Algo = QelEThread::_MULTI_THREAD_DIV_ALGOLITHM;
const Algo kAlgorithms[] = {QelEThread::ODD_EVEN, QelEThread::LEFT_RIGHT, QelEThread::MTDA_SIMPLE,
                            QelEThread::MTDA_PML};

// A stage whose row kernel follows the division protocol, counts the writes of every pixel and
// notes which thread ran each share.
class CountingStage : public QelEThread {
public:
    explicit CountingStage(int32_t ability = 2) : m_nAbility(ability) {}
    ~CountingStage() override { KillFilteringThread(); }

    int32_t GetMaxThreadAbility() const override { return m_nAbility; }

    int16_t FilteringThread(int32_t index) override {
        if (index == 1) {
            m_Share1Thread = std::this_thread::get_id();
            if (m_bThrow) throw std::runtime_error("share failed");
            if (m_nShare1Status != 0) return m_nShare1Status;
        }
        if (index == 0 && m_nShare0DelayUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(m_nShare0DelayUs));
        ForEachPixel(index, [&](int32_t x) {
            m_Writes[size_t(x)].fetch_add(1, std::memory_order_relaxed);
            m_Out[size_t(x)] = m_In[size_t(x)] * 3 + 1;
            m_Who[size_t(x)] = index;
        });
        return 0;
    }

    // One row the way a stage runs it: trigger, thread 0's share, wait. The combined status.
    int16_t RunRow(int32_t width) {
        Prepare(width);
        const int16_t trig = TriggerFilteringThread(width);
        if (uint16_t(trig) > 1) return trig;
        int16_t st = FilteringThread(0);
        const int16_t wait = WaitFilteringThreadDone();
        if (uint16_t(wait) > 1) st = wait;
        return st;
    }

    // The row's inputs and cleared outputs.
    void Prepare(int32_t width) {
        m_In.resize(size_t(width));
        for (int32_t x = 0; x < width; ++x) m_In[size_t(x)] = x * 7 + m_nRow;
        m_Out.assign(size_t(width), -1);
        m_Who.assign(size_t(width), -1);
        m_Writes = std::unique_ptr<std::atomic<int>[]>(new std::atomic<int>[size_t(width) + 1]);
        for (int32_t x = 0; x < width; ++x) m_Writes[size_t(x)] = 0;
        ++m_nRow;
    }

    // Every pixel written once with the right value.
    void ExpectRowDone(int32_t width) const {
        for (int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(m_Writes[size_t(x)].load(), 1) << "pixel " << x << " of " << width;
            ASSERT_EQ(m_Out[size_t(x)], m_In[size_t(x)] * 3 + 1);
        }
    }

    using QelEThread::m_DivBoundary;
    using QelEThread::m_nLeftPos;
    using QelEThread::m_nRightPos;
    using QelEThread::m_nUseThreadNum;
    using QelEThread::m_HistData;
    using QelEThread::m_tvSubEnd;
    using QelEThread::m_bKillOnClose;

    int32_t m_nAbility;
    int32_t m_nRow = 0;
    int16_t m_nShare1Status = 0;
    bool m_bThrow = false;
    int32_t m_nShare0DelayUs = 0;
    std::thread::id m_Share1Thread;
    std::vector<int32_t> m_In, m_Out, m_Who;
    std::unique_ptr<std::atomic<int>[]> m_Writes;
};

TEST(QelEThread, UseThreadNumIsCappedByAbilityAndTwo) {
    struct Case {
        int32_t ability, requested, expected;
    };
    const Case cases[] = {{2, 0, 1}, {2, -3, 1}, {1, 5, 1}, {4, 5, 2}, {2, 2, 2}, {4, 1, 1}, {0, 2, 1}};
    for (const Case& c : cases) {
        CountingStage s(c.ability);
        int32_t taken = -7;
        EXPECT_EQ(s.SetUseThreadNum(c.requested, &taken), 0);
        EXPECT_EQ(taken, c.expected) << c.ability << " " << c.requested;
        EXPECT_EQ(s.GetUseThreadNum(), c.expected);
        EXPECT_EQ(s.SetUseThreadNum(c.requested, nullptr), 0);
        EXPECT_FALSE(s.IsOneShotThreadAlive());  // configuration makes no thread
    }
    CountingStage s;
    EXPECT_EQ(s.GetUseThreadNum(), 1);
    EXPECT_EQ(s.GetThreadDivAlgolithm(), QelEThread::MTDA_SIMPLE);
    EXPECT_EQ(s.GetMaxThreadAbility(), 2);
}

TEST(QelEThread, AlgorithmNames) {
    struct Case {
        int32_t value;
        const char* name;
    };
    const Case cases[] = {{0, "ODD_EVEN"}, {1, "LEFT_RIGHT"}, {2, "MTDA_SIMPLE"}, {10, "MTDA_PML"},
                          {3, nullptr},    {-1, nullptr},    {9, nullptr}};
    for (const Case& c : cases) {
        const char* got = QelEThread::GetMTDAString(Algo(c.value));
        if (c.name)
            EXPECT_STREQ(got, c.name);
        else
            EXPECT_EQ(got, nullptr) << c.value;
    }
    CountingStage s;
    EXPECT_EQ(s.SetThreadDivAlgolithm(QelEThread::LEFT_RIGHT), 0);
    EXPECT_EQ(s.GetThreadDivAlgolithm(), QelEThread::LEFT_RIGHT);
}

TEST(QelEThread, TriggerPreparesBoundariesAndCursors) {
    struct Case {
        int32_t threads, width;
        int16_t result;
        int32_t b0, b1, b2;
    };
    const Case cases[] = {
        {2, 10, 0, 0, 5, 10}, {2, 7, 0, 0, 3, 7}, {2, 1, 0, 0, 0, 1}, {1, 10, 1, 0, 10, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CountingStage s;
        s.SetUseThreadNum(c.threads, nullptr);
        s.OpenFilteringThread();
        s.Prepare(c.width);
        EXPECT_EQ(s.TriggerFilteringThread(c.width), c.result);
        EXPECT_EQ(s.m_DivBoundary[0], c.b0);
        EXPECT_EQ(s.m_DivBoundary[1], c.b1);
        if (c.b2 >= 0) {
            EXPECT_EQ(s.m_DivBoundary[2], c.b2);
        }
        EXPECT_EQ(s.m_nLeftPos.load(), 0);
        EXPECT_EQ(s.m_nRightPos.load(), c.width - 1);
        if (c.result == 0) {
            EXPECT_EQ(s.TriggerFilteringThread(c.width), -1);  // a row is already in flight
            EXPECT_EQ(s.WaitFilteringThreadDone(), 0);
        } else {
            EXPECT_EQ(s.WaitFilteringThreadDone(), 1);
        }
    }
    // Two threads asked for but no worker made: the trigger fails, the division is still set.
    CountingStage s;
    s.SetUseThreadNum(2, nullptr);
    EXPECT_EQ(s.TriggerFilteringThread(4), -1);
    EXPECT_EQ(s.m_DivBoundary[1], 2);
}

TEST(QelEThread, EveryPixelComputedOnceForEveryDivision) {
    for (Algo algo : kAlgorithms) {
        for (int32_t threads = 1; threads <= 2; ++threads) {
            SCOPED_TRACE(std::string(QelEThread::GetMTDAString(algo)) + " threads " +
                         std::to_string(threads));
            CountingStage s;
            s.SetThreadDivAlgolithm(algo);
            s.SetUseThreadNum(threads, nullptr);
            EXPECT_EQ(s.OpenFilteringThread(), threads == 2 ? 0 : 1);
            for (int32_t width = 1; width <= 100; ++width) {
                for (int rep = 0; rep < 3; ++rep) {
                    ASSERT_EQ(s.RunRow(width), 0);
                    s.ExpectRowDone(width);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
            EXPECT_EQ(s.CloseFilteringThread(), threads == 2 ? 0 : 1);
        }
    }
}

TEST(QelEThread, LeftRightThreadOneStopsShortOfThreadZero) {
    CountingStage s;
    s.SetThreadDivAlgolithm(QelEThread::LEFT_RIGHT);
    s.SetUseThreadNum(2, nullptr);
    // No worker: run thread 1's whole share first on this thread, then thread 0's.
    s.Prepare(40);
    EXPECT_EQ(s.TriggerFilteringThread(40), -1);
    EXPECT_EQ(s.FilteringThread(1), 0);
    EXPECT_EQ(s.m_nRightPos.load(), 31);
    EXPECT_EQ(s.FilteringThread(0), 0);
    EXPECT_EQ(s.m_nLeftPos.load(), 32);
    for (int32_t x = 0; x < 40; ++x) {
        EXPECT_EQ(s.m_Writes[x].load(), 1);
        EXPECT_EQ(s.m_Who[size_t(x)], x < 32 ? 0 : 1) << x;
    }
    // Thread 1 starting after thread 0 has finished computes nothing.
    s.Prepare(40);
    s.TriggerFilteringThread(40);
    EXPECT_EQ(s.FilteringThread(0), 0);
    EXPECT_EQ(s.FilteringThread(1), 0);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(s.m_Writes[x].load(), 1);
    EXPECT_EQ(s.m_nRightPos.load(), 39);
}

TEST(QelEThread, SimpleDivisionOfOnePixelGoesToThreadOne) {
    CountingStage s;
    s.SetUseThreadNum(2, nullptr);
    ASSERT_EQ(s.OpenFilteringThread(), 0);
    ASSERT_EQ(s.RunRow(1), 0);
    s.ExpectRowDone(1);
    EXPECT_EQ(s.m_Who[0], 1);
}

// The row's second share runs either on the worker or, when the worker has not picked it up by
// the time of the wait, on the calling thread; both give the same pixels.
TEST(QelEThread, ShareRunsOnTheWorkerOrIsTakenBack) {
    CountingStage s;
    s.SetUseThreadNum(2, nullptr);
    ASSERT_EQ(s.OpenFilteringThread(), 0);
    const std::thread::id self = std::this_thread::get_id();
    bool onCaller = false, onWorker = false;
    for (int i = 0; i < 2000 && !(onCaller && onWorker); ++i) {
        // With thread 0's share slow the worker takes the row; with it empty the caller usually
        // gets there first.
        s.m_nShare0DelayUs = onWorker ? 0 : 2000;
        ASSERT_EQ(s.RunRow(onWorker ? 2 : 64), 0);
        s.ExpectRowDone(onWorker ? 2 : 64);
        (s.m_Share1Thread == self ? onCaller : onWorker) = true;
    }
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(onCaller);
    // After a take-back the worker finds no job and keeps serving rows.
    s.m_nShare0DelayUs = 2000;
    ASSERT_EQ(s.RunRow(10), 0);
    s.ExpectRowDone(10);
}

TEST(QelEThread, WaitReturnsTheSecondSharesStatus) {
    CountingStage s;
    s.SetUseThreadNum(2, nullptr);
    ASSERT_EQ(s.OpenFilteringThread(), 0);
    s.m_nShare1Status = -25;
    EXPECT_EQ(s.RunRow(8), -25);
    s.m_nShare1Status = 0;
    s.m_bThrow = true;
    EXPECT_EQ(s.RunRow(8), -1);
    s.m_bThrow = false;
    EXPECT_EQ(s.RunRow(8), 0);
}

TEST(QelEThread, CloseKeepsOrEndsTheWorker) {
    CountingStage s;
    s.SetUseThreadNum(2, nullptr);
    EXPECT_EQ(s.RequestFilteringThreadDie(), -1);  // none yet
    EXPECT_EQ(s.KillFilteringThread(), -1);
    ASSERT_EQ(s.OpenFilteringThread(), 0);
    EXPECT_EQ(s.CloseFilteringThread(), 0);
    EXPECT_TRUE(s.IsOneShotThreadAlive());
    ASSERT_EQ(s.OpenFilteringThread(), 0);  // the same worker serves the next read
    ASSERT_EQ(s.RunRow(20), 0);
    s.ExpectRowDone(20);

    EXPECT_EQ(s.SetThreadKillOnClose(1), 0);
    EXPECT_EQ(s.m_bKillOnClose, 1);
    EXPECT_EQ(s.CloseFilteringThread(), 0);
    EXPECT_FALSE(s.IsOneShotThreadAlive());
    EXPECT_EQ(s.TriggerFilteringThread(5), -1);
    ASSERT_EQ(s.OpenFilteringThread(), 0);  // a new worker
    EXPECT_TRUE(s.IsOneShotThreadAlive());
    ASSERT_EQ(s.RunRow(20), 0);
    s.ExpectRowDone(20);

    EXPECT_EQ(s.RequestFilteringThreadDie(), 0);
    s.WaitSubThreadExit(-1);
    EXPECT_FALSE(s.IsOneShotThreadAlive());

    // With one thread every operation says so.
    CountingStage one;
    EXPECT_EQ(one.OpenFilteringThread(), 1);
    EXPECT_EQ(one.CreateFilteringThread(), 1);
    EXPECT_EQ(one.CloseFilteringThread(), 1);
    EXPECT_EQ(one.KillFilteringThread(), 1);
    EXPECT_EQ(one.RequestFilteringThreadDie(), 1);
    EXPECT_FALSE(one.IsOneShotThreadAlive());
}

TEST(QelEThread, TimingTotalsOnlyWhileStatisticsAreOn) {
    const uint8_t saved = QelEThread::m_bHist;
    CountingStage two;
    two.SetUseThreadNum(2, nullptr);
    ASSERT_EQ(two.OpenFilteringThread(), 0);
    QelEThread::m_bHist = 0;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(two.RunRow(50), 0);
    EXPECT_EQ(two.m_HistData.nSamples, 0);
    EXPECT_EQ(two.m_HistData.nMainTime + two.m_HistData.nSubTime + two.m_HistData.nSyncWait, 0);

    QelEThread::m_bHist = 1;
    CountingStage one;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(one.RunRow(50), 0);
    EXPECT_EQ(one.m_HistData.nSamples, 5);
    EXPECT_GE(one.m_HistData.nMainTime, 0);
    EXPECT_EQ(one.m_HistData.nSubTime, 0);
    EXPECT_EQ(one.m_HistData.nSyncGap, 0);
    EXPECT_EQ(one.m_HistData.nSyncWait, 0);

    two.m_nShare0DelayUs = 1000;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(two.RunRow(50), 0);
    EXPECT_EQ(two.m_HistData.nSamples, 3);
    EXPECT_GE(two.m_HistData.nMainTime, 3 * 1000);
    EXPECT_GE(two.m_HistData.nSubTime, 0);
    EXPECT_GE(two.m_HistData.nSyncWait, 0);
    QelEThread::m_bHist = saved;
}

TEST(QelEThread, CursorsLieFarFromEveryOtherMember) {
    CountingStage s;
    const auto at = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
    const intptr_t left = at(&s.m_nLeftPos), right = at(&s.m_nRightPos);
    EXPECT_GE(right - left, 512);
    EXPECT_GE(left - at(&s.m_tvSubEnd + 1), 512);
    EXPECT_GE(at(&s.m_nAbility) - (right + 4), 512);  // the first member of the stage
    EXPECT_GE(at(&s) + intptr_t(sizeof(QelEThread)) - (right + 4), 512);
}

using TestService = morvelin_test::TestThreadService;

TEST(QelEThread, RegisteredServiceRunsTheSharesBeyondTwo) {
    {
        CountingStage s(8);
        int32_t taken = 0;
        s.SetUseThreadNum(8, &taken);
        EXPECT_EQ(taken, 2);  // no service: two threads at most
    }
    TestService* service = new TestService;
    QelZThreadService::m_sptheQelZThreadService = service;
    {
        struct Case {
            int32_t ability, requested;
            Algo algo;
            int32_t expected;
        };
        const Case cases[] = {{8, 8, QelEThread::MTDA_SIMPLE, 8}, {4, 8, QelEThread::ODD_EVEN, 4},
                              {8, 12, QelEThread::MTDA_PML, 8},   {8, 8, QelEThread::LEFT_RIGHT, 2}};
        for (const Case& c : cases) {
            CountingStage s(c.ability);
            s.SetThreadDivAlgolithm(c.algo);
            int32_t taken = 0;
            s.SetUseThreadNum(c.requested, &taken);
            EXPECT_EQ(taken, c.expected);
        }
        CountingStage lowered(8);
        lowered.SetUseThreadNum(4, nullptr);
        lowered.SetThreadDivAlgolithm(QelEThread::LEFT_RIGHT);
        EXPECT_EQ(lowered.GetUseThreadNum(), 2);

        for (Algo algo : {QelEThread::MTDA_SIMPLE, QelEThread::ODD_EVEN}) {
            for (int32_t threads : {3, 4, 8}) {
                SCOPED_TRACE(std::string(QelEThread::GetMTDAString(algo)) + " " + std::to_string(threads));
                CountingStage s(8);
                s.SetThreadDivAlgolithm(algo);
                s.SetUseThreadNum(threads, nullptr);
                ASSERT_EQ(s.GetUseThreadNum(), threads);
                ASSERT_EQ(s.OpenFilteringThread(), 0);
                for (int32_t width = 1; width <= 100; ++width) {
                    ASSERT_EQ(s.RunRow(width), 0);
                    s.ExpectRowDone(width);
                    if (::testing::Test::HasFatalFailure()) break;
                }
                if (threads == 8) {
                    ASSERT_EQ(s.TriggerFilteringThread(16), 0);
                    EXPECT_EQ(s.m_DivBoundary[3], 6);
                    EXPECT_EQ(s.m_DivBoundary[8], 16);
                    s.WaitFilteringThreadDone();
                }
                EXPECT_EQ(s.CloseFilteringThread(), 0);
            }
        }
        // A failing share beyond the second is reported by the wait.
        class FailingStage : public CountingStage {
        public:
            FailingStage() : CountingStage(4) {}
            int16_t FilteringThread(int32_t index) override {
                return index == 3 ? int16_t(-33) : CountingStage::FilteringThread(index);
            }
        } failing;
        failing.SetUseThreadNum(4, nullptr);
        ASSERT_EQ(failing.OpenFilteringThread(), 0);
        EXPECT_EQ(failing.RunRow(40), -33);
    }
    EXPECT_GT(service->m_nRan.load() + service->m_nWithdrawn.load(), 0);
    QelZThreadService::m_sptheQelZThreadService.Release();
}

}  // namespace
