// The abstract thread object: a run gate held while a run is in progress, the run state, the
// fixed order of hooks around Run, waiting for a run to end, sleeping, priorities and the
// current task id. Task creation, sleeping and priorities are supplied by the platform thread
// (QelYThreadBase), which hands ThreadEntry(this) to the task it creates.
//
// Destruction: the destructor waits for a run in progress to end. A class that overrides Run or
// a hook must end the run in its own destructor (WaitSubThreadExit(-1) or its own shutdown)
// before its members go away: once a derived destructor has started, a hook still to be called
// on the task would otherwise run on a partly destroyed object.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostSemaphore.h"
#include "host/HostThread.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZThreadBase {
public:
    // Priorities as the platform thread interprets them: 0 leaves the priority unchanged,
    // 10 to 16 are seven levels from low to high, 13 is the normal level. Other values may be
    // passed and are refused by the platform thread.
    enum _THREAD_PRIORITY : int32_t {
        THREAD_PRIORITY_UNCHANGED = 0,
        THREAD_PRIORITY_LOWEST = 10,
        THREAD_PRIORITY_LOW = 11,
        THREAD_PRIORITY_BELOW_NORMAL = 12,
        THREAD_PRIORITY_NORMAL = 13,
        THREAD_PRIORITY_ABOVE_NORMAL = 14,
        THREAD_PRIORITY_HIGH = 15,
        THREAD_PRIORITY_HIGHEST = 16,
    };

    // Run states.
    enum : int32_t { STATE_IDLE = 0, STATE_CREATED = 1, STATE_RUNNING = 2, STATE_ENDED = 3 };

    // Statuses of the thread area.
    static constexpr int16_t kErrCreateTask = -11001;  // the task could not be created
    static constexpr int16_t kErrTimeout = -11011;     // wait timed out or start refused

    // Distance between the stack positions of two successively started runs.
    static constexpr uint32_t kStackStaggerDistance = 7708;

    QelZThreadBase();
    virtual ~QelZThreadBase();
    QelZThreadBase(const QelZThreadBase&) = delete;
    QelZThreadBase& operator=(const QelZThreadBase&) = delete;

    // Platform slots.
    virtual int16_t CreateThreadSelf() = 0;
    virtual int16_t SleepSelf(int32_t ms) const = 0;
    virtual void Run() = 0;
    virtual int16_t SetThreadPrioritySelf(_THREAD_PRIORITY priority) = 0;
    // Hooks on the task around Run; the base does nothing.
    virtual void BeforeRun() {}
    virtual void AfterRun() {}

    // Starts a run. While a run may be in progress (created or running): a time-out of 0 or
    // less refuses at once, otherwise the call waits up to timeoutMs for the run to end.
    // Returns 0, kErrTimeout, or the status of CreateThreadSelf.
    int32_t CreateThread(int32_t timeoutMs);

    // Waits for the current run to end: -1 without limit, otherwise up to timeoutMs
    // milliseconds (0 or another negative value only looks). 0, or kErrTimeout.
    int16_t WaitSubThreadExit(int32_t timeoutMs);

    int16_t Sleep(int32_t ms) const { return SleepSelf(ms); }
    int16_t SetThreadPriority(_THREAD_PRIORITY priority) { return SetThreadPrioritySelf(priority); }

    // ms of 0 or less yields the processor once; otherwise sleeps ms milliseconds. Returns 0.
    static int16_t SleepStatic(int32_t ms);

    // The calling task's id: the owner id of the recursive lock.
    static HostTaskID GetCurrentThreadID() { return HostCurrentTaskID(); }

    // The run state (STATE_IDLE .. STATE_ENDED).
    int32_t GetState() const { return m_State.load(std::memory_order_acquire); }

    // The task entry handed to the platform: runs RunInternal() of the thread object given as
    // argument and drops any exception that leaves it. Returns 0.
    static int32_t ThreadEntry(void* object) noexcept;

    // Stack stagger step: computes the adjust bytes for the address of a local of this call
    // and the previous run's position, and records the new position. Returns the adjust bytes.
    static uint32_t CalcStackAjdustBytes(uint32_t distance);
    // The adjust bytes for a frame address and a previous position (only its low 16 bits
    // count): a multiple of 16 below 65536, 16 when the masked difference is 0.
    static uint32_t StackAdjustBytes(uintptr_t frame, uintptr_t previous, uint32_t distance) {
        uint32_t a = static_cast<uint32_t>(frame - ((previous & 0xFFFFu) - distance)) & 0xFFF0u;
        return a == 0 ? 16u : a;
    }
    // An address inside the caller's stack region (approximately the stack pointer).
    static uintptr_t GetStackPointer();

    // Process-wide processor count; -1 until the platform thread has asked the system.
    static std::atomic<int32_t> ms_nProcessorCount;

protected:
    // The body of a run, executed on the new task: stack stagger, BeforeRun, Run, AfterRun.
    // The run gate is given back and the state becomes ended also when a hook throws.
    void RunInternal();

    HostSemaphore m_RunGate;          // maximum 1, free while no run is in progress
    std::atomic<int32_t> m_State;     // written by the owner and by the task

private:
    void RunHooks();

    static QelZSemaphore m_sem;             // guards m_SP_Previous
    static uintptr_t m_SP_Previous;         // stack position of the last started run
};
