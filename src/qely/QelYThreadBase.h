// The platform thread: runs the base thread object's run sequence on a POSIX thread, sleeps,
// records and checks priorities, and answers the processor count. Subclasses supply Run.
//
// Priorities are recorded and checked but not applied: every thread runs at the system's
// default scheduling priority.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "qelz/runtime/QelZThreadBase.h"

class QelYThreadBase : public QelZThreadBase {
public:
    QelYThreadBase();
    // Waits for a run in progress to end and reclaims the system thread.
    ~QelYThreadBase() override;

    // Starts a system thread whose entry is ThreadEntry(this). 0, or kErrCreateTask (-11001).
    int16_t CreateThreadSelf() override;
    // SleepStatic(ms): 0 or less yields once, otherwise sleeps. Always 0.
    int16_t SleepSelf(int32_t ms) const override;
    // Records the priority, then answers as SetThreadPriorityStatic.
    int16_t SetThreadPrioritySelf(_THREAD_PRIORITY priority) override;
    // On the new thread: applies the recorded priority when it differs from the one applied.
    void BeforeRun() override;
    void AfterRun() override {}

    // 1 for 0 (nothing to do), 0 for 10 to 16, -1 for every other value.
    static int16_t SetThreadPriorityStatic(_THREAD_PRIORITY priority);
    // Maps a level to a scheduling weight: 0 and the weight for 10 to 16; 1 and the weight
    // untouched for 0; -1 and the weight untouched otherwise.
    static int16_t ThreadPriorityToTaskWeight(_THREAD_PRIORITY priority, uint32_t& weight);
    // Accepts a weight and does nothing.
    void SetThreadWeight(uint32_t weight);

    // Processors of the machine; -1 when the system cannot tell. A positive answer is cached
    // for the process and also stored in QelZThreadBase::ms_nProcessorCount.
    static int32_t GetProcessorCount();
    static int16_t SetMinimumTimeSlice() { return 0; }
    static int16_t ResetMinimumTimeSlice() { return 0; }
    // Processor numbers and affinities are not offered: each returns -1 and changes nothing.
    static int32_t GetCurrentProcessorNo() { return -1; }
    static int32_t SetThreadIdealProcessorStatic(int32_t /*no*/) { return -1; }
    static int32_t GetThreadIdealProcessorStatic() { return -1; }

    // The recorded priority (13 after construction).
    _THREAD_PRIORITY GetThreadPriority() const {
        return static_cast<_THREAD_PRIORITY>(m_nPriority.load(std::memory_order_relaxed));
    }
    // The priority last applied on the thread; -2 until one was applied.
    int32_t GetAppliedThreadPriority() const {
        return m_nAppliedPriority.load(std::memory_order_relaxed);
    }
    // The id of the last system thread started for this object; a default id before.
    std::thread::id GetTaskID() const { return m_taskID; }

private:
    void ReclaimThread();

    std::thread m_Thread;
    std::thread::id m_taskID;
    std::atomic<int32_t> m_nPriority;
    std::atomic<int32_t> m_nAppliedPriority;
};
