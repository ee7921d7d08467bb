#include "qely/QelYProgressTimerCanceller.h"

#include <time.h>

namespace {

int64_t MonotonicMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + int64_t(t.tv_nsec) / 1000;
}

std::atomic<QelYProgressTimerCanceller::Clock> g_clock{nullptr};

}  // namespace

void QelYProgressTimerCanceller::SetClock(Clock clock) noexcept { g_clock.store(clock, std::memory_order_release); }

int64_t QelYProgressTimerCanceller::Now() noexcept {
    const Clock c = g_clock.load(std::memory_order_acquire);
    return c ? c() : MonotonicMicros();
}

void QelYProgressTimerCanceller::Start() noexcept {
    m_nStart.store(Now(), std::memory_order_relaxed);
    m_bStarted.store(1, std::memory_order_release);
}

uint8_t QelYProgressTimerCanceller::IsCancel() {
    if (m_bCancelled.load(std::memory_order_acquire)) return 1;
    if (!m_bStarted.load(std::memory_order_acquire)) return 0;
    const int64_t limit = m_nLimit.load(std::memory_order_relaxed);
    if (limit <= 0 || Now() - m_nStart.load(std::memory_order_relaxed) >= limit) {
        m_bCancelled.store(1, std::memory_order_release);
        return 1;
    }
    return 0;
}
