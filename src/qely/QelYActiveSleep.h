// The engine's idle throttle: a shared object that image nodes call from their progress
// reports. It sleeps just enough to hold the thread's processor load at m_nCPULoad percent and
// yields the processor at least once per occupy interval.
//
// Calling contract: after each progress report the node adds 1 to m_nCallCount; when it reaches
// m_nCallsPerCheck the node sets it to 0 and calls ActiveSleepInternal(). The object has no lock:
// it is used by one reporting thread at a time.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContents.h"

class QelYActiveSleep : public QelZObjContents {
public:
    QelYActiveSleep() noexcept;
    ~QelYActiveSleep() override;

    // Accounts the time since the previous call and sleeps or yields as the load requires.
    void ActiveSleepInternal() const;

    int32_t m_nCPULoad;        // target processor load in percent (the engine sets 10 to 100)
    int32_t m_nMaxOccupyTime;  // microseconds the thread may run without giving up the processor
    int32_t m_nResetInterval;  // microseconds between two calls after which statistics restart
    int32_t m_nMaxSleep;       // longest single sleep in microseconds
    mutable int64_t m_tvLastCall;      // time of the previous call (µs); 0: none yet
    mutable int64_t m_tvLastSleepEnd;  // time the last sleep or yield ended (µs); 0: none yet
    mutable int32_t m_nCallsPerCheck;  // progress steps between two calls; 1 to 100
    int32_t m_nCallCount;              // progress steps counted by the caller since the last call
    mutable int64_t m_llRunTime;       // µs of running accounted since the last restart
    mutable int64_t m_llSleepTime;     // µs of sleeping and yielding accounted since then

protected:
    // The clock (monotonic, in microseconds) and the sleep (0 or less: one yield); tests
    // replace them.
    virtual int64_t NowMicroseconds() const;
    virtual void SleepMilliseconds(int32_t ms) const;

private:
    void SleepAndAccount(int32_t ms, int64_t now, int64_t delta) const;
};
