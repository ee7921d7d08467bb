// QelYPerformanceProfiler: the diagnostic profiler of the libraries. A function keeps a
// function-local profiler named after itself and times sections with QelYPerformanceProfiler-
// Session scopes. Measuring is off unless SetProfile switches it on (nothing in the system does);
// when on, AllReport and WriteReport list every profiler that has measured something.
//
// Every profiler that has measured is linked into the process-wide list m_List; its counters
// change only under that list's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZListMT.h"

class QelYPathSpecA;
class QelYPerformanceProfilerList;
class QelZString;
class QelZStringEx;

class QelYPerformanceProfiler : public QelZListElement {
public:
    explicit QelYPerformanceProfiler(const char* name) noexcept;
    // Leaves the list when linked.
    ~QelYPerformanceProfiler() override;
    QelYPerformanceProfiler(const QelYPerformanceProfiler&) = delete;
    QelYPerformanceProfiler& operator=(const QelYPerformanceProfiler&) = delete;

    static void SetProfile(uint8_t on) noexcept { m_bProfile.store(on ? 1 : 0); }
    static bool IsProfile() noexcept { return m_bProfile.load(std::memory_order_relaxed) != 0; }

    // Adds one measurement of us microseconds (loops > 0: a loop measurement of that many
    // loops) and links the profiler into the list. Used by the sessions.
    void AddMeasurement(int64_t us, int32_t loops) noexcept;

    // Replaces out with this profiler's line: name, total ms, average, minimum, maximum, count
    // (and, with loop measurements, the average per loop, the loops and the loop counts of the
    // shortest and longest measurement), tab-separated, ended with CR LF.
    void Report(QelZString* out) const;
    // Empties out and appends the line of every profiler whose count is above 0; returns the
    // number of lines, or -1 for no output.
    static int32_t AllReport(QelZStringEx* out);
    // Writes a heading and the report to the file of the path (created or replaced); the number
    // of lines, or -1 when the path is not valid or the file cannot be written.
    static int32_t WriteReport(const QelYPathSpecA& path);

    const char* m_pszName;
    int64_t m_llTotal = 0;
    int64_t m_llMax = 0;
    int64_t m_llMin = 0;
    int32_t m_nCount = 0;
    int64_t m_llLoops = 0;
    int32_t m_nMinLoop = 0;
    int32_t m_nMaxLoop = 0;

    static std::atomic<uint8_t> m_bProfile;
    static QelYPerformanceProfilerList m_List;
};

// The list of profilers with its lock; walks and counter updates hold the lock.
class QelYPerformanceProfilerList : public QelZListPtrMT<QelYPerformanceProfiler> {
public:
    void Lock() const noexcept { StructureLock().LockFast(); }
    void Unlock() const noexcept { StructureLock().Unlock(); }
    // With the lock held: calls f for every linked profiler, first to last.
    template <class F>
    void ForEachLocked(F f) const {
        const int32_t n = QelZList::GetNum();
        QelZListElement* e = FirstElement();
        for (int32_t i = 0; i < n; ++i, e = e->GetNext())
            f(static_cast<QelYPerformanceProfiler*>(e));
    }
    // With the lock held: links e at the bottom when it is not linked yet.
    void LinkLocked(QelYPerformanceProfiler* e) noexcept;
    // With the lock held: unlinks e when it is linked.
    void UnlinkLocked(QelYPerformanceProfiler* e) noexcept;
};

// Times the scope for a profiler when measuring is on at its start.
class QelYPerformanceProfilerSession {
public:
    explicit QelYPerformanceProfilerSession(QelYPerformanceProfiler& profiler) noexcept;
    ~QelYPerformanceProfilerSession();
    QelYPerformanceProfilerSession(const QelYPerformanceProfilerSession&) = delete;
    QelYPerformanceProfilerSession& operator=(const QelYPerformanceProfilerSession&) = delete;
    // Makes the measurement a loop measurement of this many loops.
    void SetLoops(int32_t loops) noexcept { m_nLoops = loops; }

private:
    QelYPerformanceProfiler* m_pProfiler;  // null when measuring was off
    int64_t m_llStart;
    int32_t m_nLoops;
};
