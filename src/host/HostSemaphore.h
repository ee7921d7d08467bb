// Counting semaphore with a maximum count and timed waits: the semaphore service behind the run
// gate of the thread object and the trigger and done signals of the one-shot worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class HostSemaphore {
public:
    // Waits given to Wait(): kWaitForever blocks without limit, kWaitImmediate only tries once.
    static constexpr int32_t kWaitForever = -1;
    static constexpr int32_t kWaitImmediate = 0;

    // maxCount is at least 1; initialCount is limited to maxCount.
    explicit HostSemaphore(uint32_t maxCount = 1, uint32_t initialCount = 1) noexcept;
    HostSemaphore(const HostSemaphore&) = delete;
    HostSemaphore& operator=(const HostSemaphore&) = delete;

    // Adds one count and wakes one waiter. A signal at the maximum count has no effect.
    void Signal() noexcept;

    // Takes one count. timeoutMs: kWaitForever (-1) waits without limit; 0 or any other
    // negative value tries once; a positive value waits up to that many milliseconds.
    // Returns true when a count was taken, false when the time ran out.
    bool Wait(int32_t timeoutMs) noexcept;

    // One try without waiting (lock-free): true when a count was taken.
    bool TryWait() noexcept;

    // The count at this moment (for diagnostics and tests).
    uint32_t GetCount() const noexcept { return m_nCount.load(std::memory_order_acquire); }

private:
    bool WaitSlow(int32_t timeoutMs) noexcept;

    const uint32_t m_nMax;
    std::atomic<uint32_t> m_nCount;
    std::atomic<uint32_t> m_nWaiters{0};
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
};
