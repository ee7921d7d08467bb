#include "qely/QelYActiveSleep.h"

#include <chrono>
#include <limits>

#include "qelz/runtime/QelZThreadBase.h"

QelYActiveSleep::QelYActiveSleep() noexcept
    : m_nCPULoad(100),
      m_nMaxOccupyTime(50000),
      m_nResetInterval(100000),
      m_nMaxSleep(5000),
      m_tvLastCall(0),
      m_tvLastSleepEnd(0),
      m_nCallsPerCheck(1),
      m_nCallCount(0),
      m_llRunTime(0),
      m_llSleepTime(0) {}

QelYActiveSleep::~QelYActiveSleep() = default;

int64_t QelYActiveSleep::NowMicroseconds() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void QelYActiveSleep::SleepMilliseconds(int32_t ms) const { QelZThreadBase::SleepStatic(ms); }

void QelYActiveSleep::SleepAndAccount(int32_t ms, int64_t now, int64_t delta) const {
    SleepMilliseconds(ms);
    m_tvLastSleepEnd = NowMicroseconds();
    m_llSleepTime += m_tvLastSleepEnd - now;
    m_llRunTime += delta;
    m_tvLastCall = now;
}

void QelYActiveSleep::ActiveSleepInternal() const {
    const int64_t now = NowMicroseconds();
    if (m_tvLastCall == 0) {
        m_tvLastCall = now;
        return;
    }
    const int64_t delta = now - m_tvLastCall;

    if (delta >= m_nResetInterval || m_llRunTime > 10000000) {
        // A pause or ten seconds of accounted running: start the statistics again.
        m_nCallsPerCheck = 1;
        m_llRunTime = 0;
        m_llSleepTime = 0;
    } else {
        // Sleep owed to reach the target load (64-bit, held within 32 bits).
        int64_t owed = m_llRunTime * (100 - static_cast<int64_t>(m_nCPULoad)) / 100 - m_llSleepTime;
        if (owed > std::numeric_limits<int32_t>::max()) owed = std::numeric_limits<int32_t>::max();
        if (owed < std::numeric_limits<int32_t>::min()) owed = std::numeric_limits<int32_t>::min();

        // Aim at one call about every half occupy interval.
        if (delta > 0) {
            int64_t calls = (static_cast<int64_t>(m_nMaxOccupyTime) * m_nCallsPerCheck / delta) / 2;
            m_nCallsPerCheck = calls < 1 ? 1 : calls > 100 ? 100 : static_cast<int32_t>(calls);
        } else {
            m_nCallsPerCheck = 100;
        }

        if (owed > 0) {
            const int64_t us = owed < m_nMaxSleep ? owed : m_nMaxSleep;
            SleepAndAccount(static_cast<int32_t>(us / 1000), now, delta);
            return;
        }
    }

    // Yield check: give the processor up once per occupy interval.
    if (m_tvLastSleepEnd != 0 && now - m_tvLastSleepEnd < m_nMaxOccupyTime) {
        m_tvLastCall = now;
        return;
    }
    SleepAndAccount(0, now, delta);
}
