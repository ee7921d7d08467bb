#include "qelz/runtime/QelZProgress.h"

#include <climits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records every percentage reported through the hook.
class RecordingProgress : public QelZProgress {
public:
    ~RecordingProgress() override = default;
    void SetPos(int32_t percent) override { reports.push_back(percent); }
    void Cancel() { SetCancel(); }
    std::vector<int32_t> TakeReports() {
        std::vector<int32_t> r;
        r.swap(reports);
        return r;
    }
    std::vector<int32_t> reports;
};

using Reports = std::vector<int32_t>;

TEST(QelZProgress, FiftyStepsReportZeroTwoNinetyNineAndHundred) {
    RecordingProgress p;
    EXPECT_EQ(p.GetObjectType(), 1);
    EXPECT_EQ(p.IsMultiThreadSafety(), 0);
    EXPECT_EQ(p.StartProgress(50), 0);
    EXPECT_EQ(p.TakeReports(), Reports{0});
    EXPECT_EQ(p.Progress(1, 0), 0);
    EXPECT_EQ(p.TakeReports(), Reports{2});
    EXPECT_EQ(p.Progress(50, 0), 0);
    EXPECT_EQ(p.TakeReports(), Reports{99});  // never 100 before the end
    EXPECT_EQ(p.GetCount(), 50);
    EXPECT_EQ(p.EndProgress(), 0);
    EXPECT_EQ(p.TakeReports(), Reports{100});
    EXPECT_EQ(p.IsRunning(), 0);
    EXPECT_EQ(p.EndProgress(), -1);
}

TEST(QelZProgress, PercentIsReportedOnlyWhenItChanges) {
    RecordingProgress p;
    p.StartProgress(1000);
    p.TakeReports();
    EXPECT_EQ(p.Progress(0, 0), 0);  // same count: nothing
    EXPECT_EQ(p.TakeReports(), Reports{});
    EXPECT_EQ(p.Progress(1, 0), 0);  // 100/1000 truncates to 0, raised to 1
    EXPECT_EQ(p.TakeReports(), Reports{1});
    EXPECT_EQ(p.Progress(1, 0), 0);  // same count again
    EXPECT_EQ(p.Progress(0, 1), 0);  // adding 0
    EXPECT_EQ(p.Progress(5, 1), 0);  // count 6: still 1 %
    EXPECT_EQ(p.TakeReports(), Reports{});
    EXPECT_EQ(p.GetCount(), 6);
    EXPECT_EQ(p.Progress(494, 1), 0);
    EXPECT_EQ(p.TakeReports(), Reports{50});
    EXPECT_EQ(p.Progress(-600, 1), 0);  // below 0: limited to 1
    EXPECT_EQ(p.TakeReports(), Reports{1});
}

TEST(QelZProgress, PercentFormula) {
    struct Case {
        int64_t count, total;
        int32_t percent;
    };
    const Case cases[] = {
        {0, 0, 0},       {5, 0, 0},          {0, 10, 1},         {1, 3, 33},
        {2, 3, 66},      {3, 3, 99},         {7, 3, 99},         {-1, 10, 1},
        {5, -10, 1},     {INT32_MAX, INT32_MAX, 99}, {INT32_MAX / 2, INT32_MAX, 49},
        {INT32_MIN, -1, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QelZProgress::CalcPercent(c.count, c.total), c.percent)
            << c.count << "/" << c.total;
}

TEST(QelZProgress, TotalOfZeroReportsZeroUntilATotalIsSet) {
    RecordingProgress p;
    p.StartProgress(0);
    EXPECT_EQ(p.Progress(7, 0), 0);
    EXPECT_EQ(p.TakeReports(), Reports{0});  // start only; 0 % again is no change
    EXPECT_EQ(p.ModifyProgress(14, 0), 0);
    EXPECT_EQ(p.TakeReports(), Reports{50});
    EXPECT_EQ(p.ModifyProgress(14, 0), 0);  // unchanged total: computed again, same percent
    EXPECT_EQ(p.ModifyProgress(0, 1), 0);
    EXPECT_EQ(p.TakeReports(), Reports{});
    EXPECT_EQ(p.ModifyProgress(56, 1), 0);  // total 70: 10 %
    EXPECT_EQ(p.GetTotalCount(), 70);
    EXPECT_EQ(p.TakeReports(), Reports{10});
}

TEST(QelZProgress, CountsSaturateInsteadOfWrapping) {
    RecordingProgress p;
    p.StartProgress(100);
    p.Progress(INT32_MAX - 1, 0);
    p.Progress(10, 1);
    EXPECT_EQ(p.GetCount(), INT32_MAX);
    p.ModifyProgress(INT32_MIN, 0);
    p.ModifyProgress(-10, 1);
    EXPECT_EQ(p.GetTotalCount(), INT32_MIN);
}

TEST(QelZProgress, OperationsWithoutARunFail) {
    RecordingProgress p;
    EXPECT_EQ(p.Progress(1, 0), -1);
    EXPECT_EQ(p.ModifyProgress(10, 0), -1);
    EXPECT_EQ(p.EndProgress(), -1);
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.TakeReports(), Reports{});
}

TEST(QelZProgress, MaskFreezesEveryReportingOperation) {
    RecordingProgress p;
    EXPECT_EQ(p.Mask(), 0);
    EXPECT_EQ(p.Mask(), 1);
    EXPECT_EQ(p.Progress(1, 0), 0);  // 0, not -1: masked
    EXPECT_EQ(p.StartProgress(10), 0);
    EXPECT_EQ(p.ModifyProgress(5, 0), 0);
    EXPECT_EQ(p.EndProgress(), 0);
    EXPECT_EQ(p.IsRunning(), 0);
    EXPECT_EQ(p.GetTotalCount(), 0);
    EXPECT_EQ(p.TakeReports(), Reports{});
    EXPECT_EQ(p.Unmask(), 1);
    EXPECT_EQ(p.StartProgress(10), 0);  // still masked at depth 1
    EXPECT_EQ(p.TakeReports(), Reports{});
    EXPECT_EQ(p.Unmask(), 0);
    EXPECT_EQ(p.StartProgress(10), 0);
    EXPECT_EQ(p.TakeReports(), Reports{0});
}

TEST(QelZProgress, RestartEndsTheRunningRunFirst) {
    RecordingProgress p;
    p.StartProgress(10);
    p.Progress(5, 0);
    p.StartProgress(20);
    EXPECT_EQ(p.TakeReports(), (Reports{0, 50, 100, 0}));
    EXPECT_EQ(p.GetCount(), 0);
    EXPECT_EQ(p.GetTotalCount(), 20);
}

TEST(QelZProgress, CancelledProgressNeverReportsTheEnd) {
    RecordingProgress p;
    p.StartProgress(10);
    p.Progress(3, 0);
    p.Cancel();
    EXPECT_EQ(p.IsCancel(), 1);
    EXPECT_EQ(p.EndProgress(), 0);
    EXPECT_EQ(p.TakeReports(), (Reports{0, 30}));
    EXPECT_EQ(p.GetPercent(), 30);
    p.StartProgress(10);  // a restart keeps the cancel flag
    EXPECT_EQ(p.IsCancel(), 1);
    p.StartProgress(10);  // and does not report 100 for the run it ends
    EXPECT_EQ(p.TakeReports(), (Reports{0, 0}));
}

TEST(QelZProgress, SeveralThreadsAddingStepsLoseNone) {
    QelZProgress p;
    p.StartProgress(4 * 10000);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) p.Progress(1, 1);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(p.GetCount(), 40000);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dividers

#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZProgressDivide.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// A parent that records its reports (from any thread), can be cancelled and masked, and counts
// the cancel polls it receives.
class ParentProgress : public QelZProgress {
public:
    explicit ParentProgress(bool multiThreadSafe = false) : m_bSafe(multiThreadSafe) {}
    void SetPos(int32_t percent) override {
        std::lock_guard<std::mutex> l(m_Mutex);
        m_Reports.push_back(percent);
        m_Threads.push_back(std::this_thread::get_id());
    }
    uint8_t IsCancel() override {
        polls.fetch_add(1);
        return QelZProgress::IsCancel();
    }
    uint8_t IsMultiThreadSafety() const override { return m_bSafe ? 1 : 0; }
    void Cancel() { SetCancel(); }
    std::vector<int32_t> TakeReports() {
        std::lock_guard<std::mutex> l(m_Mutex);
        std::vector<int32_t> r;
        r.swap(m_Reports);
        return r;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> l(m_Mutex);
        return m_Threads;
    }
    std::atomic<int> polls{0};

private:
    bool m_bSafe;
    std::mutex m_Mutex;
    std::vector<int32_t> m_Reports;
    std::vector<std::thread::id> m_Threads;
};

TEST(QelZProgressDivide, KindsAndSlaveLink) {
    QelZProgressDivide d;
    EXPECT_EQ(d.GetObjectType(), 2);
    EXPECT_EQ(d.GetSlave()->GetObjectType(), 3);
    EXPECT_EQ(d.GetSlave()->GetDivide(), &d);
    EXPECT_EQ(d.GetProgressFact2(), 0.5);
    EXPECT_EQ(d.GetParent(), nullptr);

    QelZProgressDivideSlave lone;  // a slave without a divider answers false and reports nothing
    EXPECT_EQ(lone.IsCancel(), 0);
    EXPECT_EQ(lone.IsMultiThreadSafety(), 0);
    lone.SetPos(50);
}

TEST(QelZProgressDivide, HalfFactorBlendsBothChannels) {
    ParentProgress parent;
    QelZProgressDivide d;
    EXPECT_EQ(d.SetProgressFact2(0.5), 0);
    EXPECT_EQ(d.StartProgress2(&parent, 100), 0);
    EXPECT_EQ(parent.TakeReports(), Reports{});  // 0 is the start position: not reported
    d.StartProgress(100);  // the callee's run, first channel
    d.Progress(40, 0);     // first channel 40 -> blend 20
    EXPECT_EQ(d.GetPos(), 40);
    EXPECT_EQ(d.Progress2(60, 0), 0);  // second channel 60 -> blend 50
    EXPECT_EQ(parent.TakeReports(), (Reports{20, 50}));
    EXPECT_EQ(d.GetParentPos(), 50);
    EXPECT_EQ(d.Progress2(60, 0), 0);  // same count: nothing
    EXPECT_EQ(d.Progress2(0, 1), 0);
    EXPECT_EQ(parent.TakeReports(), Reports{});
    EXPECT_EQ(d.EndProgress2(), 0);  // second channel at 100: blend 70
    EXPECT_EQ(parent.TakeReports(), Reports{70});
    EXPECT_EQ(d.GetParent(), nullptr);
    EXPECT_EQ(d.EndProgress2(), -1);
    EXPECT_EQ(d.Progress2(1, 0), -1);
}

TEST(QelZProgressDivide, FactorIsLimitedToZeroToOne) {
    struct Case {
        double in, stored;
    };
    const Case cases[] = {{-1, 0},  {3, 1},   {0.25, 0.25}, {0, 0},
                          {1, 1},   {std::numeric_limits<double>::quiet_NaN(), 0},
                          {-std::numeric_limits<double>::infinity(), 0},
                          {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        QelZProgressDivide d;
        EXPECT_EQ(d.SetProgressFact2(c.in), 0);
        EXPECT_EQ(d.GetProgressFact2(), c.stored) << c.in;
    }
}

TEST(QelZProgressDivide, SecondChannelPercentages) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetProgressFact2(1.0);  // the parent sees the second channel alone
    d.StartProgress2(&parent, 50);
    d.Progress2(1, 0);
    d.Progress2(50, 0);
    d.Progress2(-5, 0);
    d.EndProgress2();
    EXPECT_EQ(parent.TakeReports(), (Reports{2, 99, 1, 100}));

    // A total of 0 reports 0 % until a total is set: no division by zero.
    d.StartProgress2(&parent, 0);
    EXPECT_EQ(d.Progress2(7, 0), 0);
    EXPECT_EQ(d.Progress2(3, 1), 0);
    EXPECT_EQ(d.GetPos2(), 0);
    EXPECT_EQ(parent.TakeReports(), Reports{});

    // Large counts neither overflow nor wrap.
    d.StartProgress2(&parent, std::numeric_limits<int32_t>::max());
    d.Progress2(std::numeric_limits<int32_t>::max() / 2, 0);
    d.Progress2(std::numeric_limits<int32_t>::max(), 1);
    EXPECT_EQ(parent.TakeReports(), (Reports{100, 49, 99}));  // 100 ends the run of total 0
}

TEST(QelZProgressDivide, SlaveReportsTheSecondChannel) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetProgressFact2(0.2);
    d.StartProgress2(&parent, 100);
    QelZProgress* slave = d.GetSlave();
    slave->StartProgress(10);
    slave->Progress(5, 0);  // slave 50 % -> second channel 50 -> blend 10
    EXPECT_EQ(d.GetPos2(), 50);
    d.StartProgress(4);
    d.Progress(2, 0);  // first channel 50 -> 0.8 * 50 + 0.2 * 50 = 50
    EXPECT_EQ(parent.TakeReports(), (Reports{10, 50}));
}

TEST(QelZProgressDivide, MaskedParentReceivesNothing) {
    ParentProgress parent;
    parent.Mask();
    QelZProgressDivide d;
    d.StartProgress2(&parent, 10);
    d.Progress2(5, 0);
    d.EndProgress2();
    EXPECT_EQ(parent.TakeReports(), Reports{});
}

TEST(QelZProgressDivide, WithoutAParentEverythingIsAcceptedAndNothingReported) {
    QelZProgressDivide d;
    d.SetPos(30);
    EXPECT_EQ(d.GetPos(), 0);  // the first channel records only with a parent
    EXPECT_EQ(d.SetPos2(40), 40);
    EXPECT_EQ(d.StartProgress2(nullptr, 10), 0);
    EXPECT_EQ(d.Progress2(5, 0), 0);
    d.Idle2();
    EXPECT_EQ(d.IsCancel(), 0);
    EXPECT_EQ(d.IsCancel2(), 0);
    EXPECT_EQ(d.IsMultiThreadSafety(), 0);
    EXPECT_EQ(d.EndProgress2(), 0);
}

TEST(QelZProgressDivide, RestartReportsTheEndToTheOldParentFirst) {
    ParentProgress oldParent, newParent;
    QelZProgressDivide d;
    d.SetProgressFact2(1.0);
    d.StartProgress2(&oldParent, 10);
    d.Progress2(3, 0);
    d.StartProgress2(&newParent, 10);
    EXPECT_EQ(oldParent.TakeReports(), (Reports{30, 100}));
    d.Progress2(5, 0);
    EXPECT_EQ(newParent.TakeReports(), Reports{50});
    EXPECT_EQ(oldParent.TakeReports(), Reports{});
}

TEST(QelZProgressDivide, CancelPropagatesFromTheParent) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetProgressFact2(1.0);
    d.StartProgress2(&parent, 10);
    EXPECT_EQ(d.IsCancel(), 0);
    EXPECT_EQ(d.GetSlave()->IsCancel(), 0);
    parent.Cancel();
    EXPECT_EQ(d.IsCancelFlag(), 0);  // not polled yet
    EXPECT_EQ(d.GetSlave()->IsCancel(), 1);
    EXPECT_EQ(d.IsCancel(), 1);
    // A cancelled divider reports no end, and a restart keeps the flag.
    d.Progress2(4, 0);
    d.EndProgress2();
    EXPECT_EQ(parent.TakeReports(), Reports{40});
    ParentProgress other;
    d.StartProgress2(&other, 10);
    EXPECT_EQ(d.IsCancel(), 1);

    // Attaching a cancelled parent cancels at once.
    QelZProgressDivide d2;
    d2.StartProgress2(&parent, 10);
    EXPECT_EQ(d2.IsCancelFlag(), 1);

    // A sub-operation that uses the divider as its progress sees the parent's cancel.
    QelZProgressDivide d3;
    ParentProgress p3;
    d3.StartProgress2(&p3, 10);
    QelZProgress* sub = &d3;
    EXPECT_EQ(sub->IsCancel(), 0);
    p3.Cancel();
    EXPECT_EQ(sub->IsCancel(), 1);
}

TEST(QelZProgressDivide, MultiThreadModeFollowsTheParent) {
    ParentProgress plain, safe(true);
    QelZProgressDivide d;
    EXPECT_EQ(d.SetMultiThreadMode(1), 0);
    EXPECT_EQ(d.IsMultiThreadMode(), 0);  // no parent yet
    d.StartProgress2(&plain, 10);
    EXPECT_EQ(d.IsMultiThreadMode(), 1);
    EXPECT_EQ(d.IsMultiThreadSafety(), 1);
    EXPECT_EQ(d.GetSlave()->IsMultiThreadSafety(), 1);
    d.StartProgress2(&safe, 10);  // a safe parent needs no shielding
    EXPECT_EQ(d.IsMultiThreadMode(), 0);
    EXPECT_EQ(d.IsMultiThreadSafety(), 1);  // the parent's answer
    d.SetMultiThreadMode(0);
    d.StartProgress2(&plain, 10);
    EXPECT_EQ(d.IsMultiThreadMode(), 0);
    EXPECT_EQ(d.IsMultiThreadSafety(), 0);
}

TEST(QelZProgressDivide, MultiThreadModeRecordsFirstChannelAndPollsAtMostEvery10Ms) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetMultiThreadMode(1);
    d.StartProgress2(&parent, 100);
    ASSERT_EQ(d.IsMultiThreadMode(), 1);
    parent.TakeReports();

    d.SetPos(80);  // only recorded
    EXPECT_EQ(parent.TakeReports(), Reports{});
    d.Idle2();  // reaches the parent with the next second-channel report: 0.5 * 80
    EXPECT_EQ(parent.TakeReports(), Reports{40});

    // The own flag answers; the parent is not asked.
    parent.Cancel();
    const int before = parent.polls.load();
    EXPECT_EQ(d.IsCancel(), 0);
    EXPECT_EQ(parent.polls.load(), before);

    // Unchanged positions poll at most once per 10 ms (the clock advances in 1/60 s ticks).
    const uint32_t start = QelZProgressDivide::GetMilliseconds();
    int calls = 0;
    while (QelZProgressDivide::GetMilliseconds() == start && calls < 1000000) {
        d.Idle2();
        ++calls;
    }
    EXPECT_LE(parent.polls.load() - before, 2) << calls << " calls";
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    d.Idle2();
    EXPECT_EQ(d.IsCancel(), 1);
    // IsCancel2 polls whatever the mode.
    QelZProgressDivide d2;
    ParentProgress p2;
    d2.SetMultiThreadMode(1);
    d2.StartProgress2(&p2, 10);
    p2.Cancel();
    EXPECT_EQ(d2.IsCancel(), 0);
    EXPECT_EQ(d2.IsCancel2(), 1);
}

TEST(QelZProgressDivide, MultiThreadModeChangedPositionPollsAtOnce) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetMultiThreadMode(1);
    d.SetProgressFact2(1.0);
    d.StartProgress2(&parent, 100);
    parent.Cancel();
    d.Progress2(1, 0);  // position changed: polled
    EXPECT_EQ(d.IsCancel(), 1);
}

// Threaded stages report into the first channel of a divider in multi-thread mode while the
// controlling thread reports its own steps; only the controlling thread reaches the parent.
TEST(QelZProgressDivide, ThreadedStagesReportIntoAMultiThreadDivider) {
    ParentProgress parent;
    QelZProgressDivide d;
    d.SetMultiThreadMode(1);
    d.StartProgress2(&parent, 1000);
    d.StartProgress(4 * 5000);
    std::atomic<bool> stop{false};
    std::vector<std::thread> stages;
    for (int t = 0; t < 4; ++t)
        stages.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ASSERT_EQ(d.IsMultiThreadSafety(), 1);
                d.Progress(1, 1);
                if (d.IsCancel()) break;
            }
        });
    for (int i = 1; i <= 1000; ++i) d.Progress2(i, 0);
    for (auto& t : stages) t.join();
    d.Idle2();
    d.EndProgress();
    d.EndProgress2();
    EXPECT_EQ(d.GetCount(), 20000);
    const auto threads = parent.Threads();
    ASSERT_FALSE(threads.empty());
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    const Reports reports = parent.TakeReports();
    EXPECT_EQ(reports.back(), 100);
}

// Dividers are shared objects: holders share one and the last one deletes it.
TEST(QelZProgressDivide, SharedThroughHolders) {
    struct Tracked : QelZProgressDivide {
        explicit Tracked(bool* deleted) : m_pDeleted(deleted) {}
        ~Tracked() override { *m_pDeleted = true; }
        bool* m_pDeleted;
    };
    bool deleted = false;
    ParentProgress parent;
    {
        QelZObjContainer<Tracked> a(new Tracked(&deleted));
        QelZObjContainer<Tracked> b(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        b->StartProgress2(&parent, 10);
        a->Progress2(5, 0);
        EXPECT_EQ(parent.TakeReports(), Reports{25});
        a = QelZObjContainer<Tracked>();
        EXPECT_FALSE(deleted);
        b->EndProgress2();
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
