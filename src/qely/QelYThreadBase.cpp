#include "qely/QelYThreadBase.h"

#include <unistd.h>

#include <exception>

QelYThreadBase::QelYThreadBase()
    : m_nPriority(THREAD_PRIORITY_NORMAL), m_nAppliedPriority(-2) {}

QelYThreadBase::~QelYThreadBase() {
    WaitSubThreadExit(HostSemaphore::kWaitForever);
    ReclaimThread();
}

void QelYThreadBase::ReclaimThread() {
    if (!m_Thread.joinable()) return;
    if (m_Thread.get_id() == std::this_thread::get_id())
        m_Thread.detach();  // destroyed from its own run: the thread ends by itself
    else
        m_Thread.join();  // the run has given its gate back; only the thread's exit is left
}

int16_t QelYThreadBase::CreateThreadSelf() {
    // The gate is held by the caller, so a previous run has given it back and its thread is
    // leaving; reclaim it before starting the next one.
    ReclaimThread();
    try {
        m_Thread = std::thread([this] { ThreadEntry(this); });
    } catch (const std::exception&) {
        return kErrCreateTask;
    }
    m_taskID = m_Thread.get_id();
    return 0;
}

int16_t QelYThreadBase::SleepSelf(int32_t ms) const { return SleepStatic(ms); }

int16_t QelYThreadBase::SetThreadPriorityStatic(_THREAD_PRIORITY priority) {
    if (priority == THREAD_PRIORITY_UNCHANGED) return 1;
    if (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) return 0;
    return -1;
}

int16_t QelYThreadBase::SetThreadPrioritySelf(_THREAD_PRIORITY priority) {
    m_nPriority.store(priority, std::memory_order_relaxed);
    return SetThreadPriorityStatic(priority);
}

int16_t QelYThreadBase::ThreadPriorityToTaskWeight(_THREAD_PRIORITY priority, uint32_t& weight) {
    switch (priority) {
        case THREAD_PRIORITY_UNCHANGED: return 1;
        case THREAD_PRIORITY_LOWEST: weight = 100; return 0;
        case THREAD_PRIORITY_LOW: weight = 50; return 0;
        case THREAD_PRIORITY_BELOW_NORMAL: weight = 1000; return 0;
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL: weight = 7000; return 0;
        case THREAD_PRIORITY_HIGH:
        case THREAD_PRIORITY_HIGHEST: weight = 10000; return 0;
        default: return -1;
    }
}

void QelYThreadBase::SetThreadWeight(uint32_t /*weight*/) {}

void QelYThreadBase::BeforeRun() {
    const int32_t priority = m_nPriority.load(std::memory_order_relaxed);
    if (priority != m_nAppliedPriority.load(std::memory_order_relaxed)) {
        if (SetThreadPrioritySelf(static_cast<_THREAD_PRIORITY>(priority)) >= 0)
            m_nAppliedPriority.store(priority, std::memory_order_relaxed);
    }
}

int32_t QelYThreadBase::GetProcessorCount() {
    static std::atomic<int32_t> s_nCount{0};
    int32_t n = s_nCount.load(std::memory_order_relaxed);
    if (n > 0) return n;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0)
        n = online > INT32_MAX ? INT32_MAX : static_cast<int32_t>(online);
    else
        n = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (n <= 0) n = -1;
    // Concurrent first calls compute the same value.
    if (n > 0) s_nCount.store(n, std::memory_order_relaxed);
    ms_nProcessorCount.store(n, std::memory_order_relaxed);
    return n;
}
