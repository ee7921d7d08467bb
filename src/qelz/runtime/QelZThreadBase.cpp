#include "qelz/runtime/QelZThreadBase.h"

#include <alloca.h>

#include <chrono>
#include <thread>

QelZSemaphore QelZThreadBase::m_sem;
uintptr_t QelZThreadBase::m_SP_Previous = 0;
std::atomic<int32_t> QelZThreadBase::ms_nProcessorCount{-1};

QelZThreadBase::QelZThreadBase() : m_RunGate(1, 1), m_State(STATE_IDLE) {}

QelZThreadBase::~QelZThreadBase() {
    // Wait for a run in progress to give the gate back; the gate itself goes with the object.
    m_RunGate.Wait(HostSemaphore::kWaitForever);
    m_RunGate.Signal();
}

int32_t QelZThreadBase::CreateThread(int32_t timeoutMs) {
    const int32_t state = m_State.load(std::memory_order_acquire);
    if (state == STATE_CREATED || state == STATE_RUNNING) {
        if (timeoutMs <= 0) return kErrTimeout;
        if (!m_RunGate.Wait(timeoutMs)) return kErrTimeout;
        // The gate was seen free within the time-out; it is kept for the new run.
    } else {
        // Idle: the gate is free. Ended: Run has returned and the task gives the gate back
        // once AfterRun has returned, which is waited for so that the new run owns the gate.
        m_RunGate.Wait(HostSemaphore::kWaitForever);
    }

    // The state is set before the task exists: the task moves it on to running and ended, and
    // must not find it overwritten with "created" after a quick run.
    m_State.store(STATE_CREATED, std::memory_order_release);
    int16_t status;
    try {
        status = CreateThreadSelf();
    } catch (...) {
        m_State.store(state, std::memory_order_release);
        m_RunGate.Signal();
        throw;
    }
    if (status != 0) {
        m_State.store(state, std::memory_order_release);
        m_RunGate.Signal();
        return status;
    }
    return 0;
}

int16_t QelZThreadBase::WaitSubThreadExit(int32_t timeoutMs) {
    if (!m_RunGate.Wait(timeoutMs)) return kErrTimeout;
    m_RunGate.Signal();  // the gate is only observed, not kept
    return 0;
}

int16_t QelZThreadBase::SleepStatic(int32_t ms) {
    if (ms <= 0)
        HostYield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

int32_t QelZThreadBase::ThreadEntry(void* object) noexcept {
    try {
        static_cast<QelZThreadBase*>(object)->RunInternal();
    } catch (...) {
        // Exceptions end the task quietly; RunInternal has already given the gate back.
    }
    return 0;
}

uintptr_t QelZThreadBase::GetStackPointer() {
    // The frame of this call stands for the stack position (a local's address would be a
    // pointer into a frame that is gone, which compilers rightly warn about).
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

uint32_t QelZThreadBase::CalcStackAjdustBytes(uint32_t distance) {
    volatile char local = 0;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(&local);
    m_sem.Lock();
    const uint32_t adjust = StackAdjustBytes(frame, m_SP_Previous, distance);
    m_SP_Previous = frame - adjust;
    m_sem.Unlock();
    return adjust;
}

namespace {
// Gives the gate back and marks the run ended when RunInternal leaves, normally or by an
// exception from a hook, so that no waiter is left waiting for ever.
struct RunEndGuard {
    HostSemaphore& gate;
    std::atomic<int32_t>& state;
    ~RunEndGuard() {
        state.store(QelZThreadBase::STATE_ENDED, std::memory_order_release);
        gate.Signal();  // last touch of the thread object: its owner may delete it now
    }
};
}  // namespace

void QelZThreadBase::RunInternal() {
    RunEndGuard guard{m_RunGate, m_State};
    // Stagger the stack: successive runs start their frames kStackStaggerDistance bytes apart
    // within each 64 KiB, so that concurrent tasks' stacks do not share cache sets.
    const uint32_t adjust = CalcStackAjdustBytes(kStackStaggerDistance);
    const size_t reserve = (adjust + 30u) & 0x1FFF0u;
    void* pad = alloca(reserve);
    // Keep the reservation: the compiler must not drop or shrink it.
    asm volatile("" : : "r"(pad) : "memory");
    RunHooks();
}

void QelZThreadBase::RunHooks() {
    BeforeRun();
    m_State.store(STATE_RUNNING, std::memory_order_release);
    Run();
    m_State.store(STATE_ENDED, std::memory_order_release);
    AfterRun();
}
