#include "host/HostSemaphore.h"

#include <chrono>

HostSemaphore::HostSemaphore(uint32_t maxCount, uint32_t initialCount) noexcept
    : m_nMax(maxCount == 0 ? 1 : maxCount), m_nCount(0) {
    m_nCount.store(initialCount < m_nMax ? initialCount : m_nMax, std::memory_order_relaxed);
}

bool HostSemaphore::TryWait() noexcept {
    uint32_t c = m_nCount.load(std::memory_order_relaxed);
    while (c > 0) {
        if (m_nCount.compare_exchange_weak(c, c - 1, std::memory_order_seq_cst,
                                           std::memory_order_relaxed))
            return true;
    }
    return false;
}

void HostSemaphore::Signal() noexcept {
    uint32_t c = m_nCount.load(std::memory_order_relaxed);
    for (;;) {
        if (c >= m_nMax) break;  // already full: the signal is lost, as for any full semaphore
        if (m_nCount.compare_exchange_weak(c, c + 1, std::memory_order_seq_cst,
                                           std::memory_order_relaxed))
            break;
    }
    // A waiter registers itself under the mutex before its last try, and both sides use
    // sequentially consistent operations: either the waiter sees the count or this side sees
    // the waiter. The notification is made under the mutex, so it cannot fall between the
    // waiter's last try and its sleep, and this object is not touched after the unlock.
    if (m_nWaiters.load(std::memory_order_seq_cst) != 0) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Cond.notify_one();
    }
}

bool HostSemaphore::Wait(int32_t timeoutMs) noexcept {
    if (TryWait()) return true;
    if (timeoutMs != kWaitForever && timeoutMs <= 0) return false;
    return WaitSlow(timeoutMs);
}

bool HostSemaphore::WaitSlow(int32_t timeoutMs) noexcept {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == kWaitForever;
    const Clock::time_point deadline =
        forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);

    std::unique_lock<std::mutex> lock(m_Mutex);
    m_nWaiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = false;
    for (;;) {
        if (TryWait()) {
            taken = true;
            break;
        }
        if (forever) {
            m_Cond.wait(lock);
        } else if (m_Cond.wait_until(lock, deadline) == std::cv_status::timeout) {
            taken = TryWait();
            break;
        }
    }
    m_nWaiters.fetch_sub(1, std::memory_order_seq_cst);
    // Another waiter may have been woken for the count this one took, or a count may remain
    // for another waiter when several signals came in together.
    if (m_nCount.load(std::memory_order_seq_cst) != 0 && m_nWaiters.load(std::memory_order_relaxed))
        m_Cond.notify_one();
    return taken;
}
