// QelYProgressTimerCanceller: a progress object that cancels a long engine read once a time limit
// has passed since it was started. A pixel read-out through the develop chain gives it a short
// limit, and a longer one for a second try.
//
// The user sets the limit, then Start(); a new read calls ClearCancel() and Start() again. The
// cancel latches: once IsCancel has answered true it keeps answering true until ClearCancel.
// Time runs on the monotonic clock, so a change of the system time cannot cut a read short or
// stretch it; the clock can be replaced (tests).
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZProgress.h"

class QelYProgressTimerCanceller : public QelZProgress {
public:
    // Microseconds of a monotonic clock.
    typedef int64_t (*Clock)();

    QelYProgressTimerCanceller() noexcept = default;

    int32_t GetObjectType() const override { return 10; }
    // The latch when set. Otherwise false until Start(); a limit of 0 or less, or a limit that
    // has passed since Start(), sets the latch and answers true.
    uint8_t IsCancel() override;
    // The engine may ask from its worker threads.
    uint8_t IsMultiThreadSafety() const override { return 1; }

    void SetLimit(int64_t microseconds) noexcept { m_nLimit.store(microseconds, std::memory_order_relaxed); }
    int64_t GetLimit() const noexcept { return m_nLimit.load(std::memory_order_relaxed); }
    // The limit starts to run now.
    void Start() noexcept;
    // Clears the latch (the timer keeps its start).
    void ClearCancel() noexcept { m_bCancelled.store(0, std::memory_order_release); }
    bool IsStarted() const noexcept { return m_bStarted.load(std::memory_order_acquire) != 0; }

    // The clock every canceller reads; null restores the system's monotonic clock.
    static void SetClock(Clock clock) noexcept;
    static int64_t Now() noexcept;

private:
    std::atomic<int64_t> m_nStart{0};
    std::atomic<int64_t> m_nLimit{0};
    std::atomic<uint8_t> m_bStarted{0};
    std::atomic<uint8_t> m_bCancelled{0};
};
