// Process-wide tally of the shared objects that holders have adopted with a size: bytes and
// objects now counted, with their peaks.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZSemaphore.h"

// A consistent copy of the four counters.
struct QelZObjTallyValues {
    int64_t m_nBytes;
    int64_t m_nPeakBytes;
    int64_t m_nObjects;
    int64_t m_nPeakObjects;
};

class QelZObjTally {
public:
    // Constant-initialised, so holders used during static initialisation of other files find
    // it ready.
    constexpr QelZObjTally() noexcept
        : m_nBytes(0), m_nPeakBytes(0), m_nObjects(0), m_nPeakObjects(0) {}
    QelZObjTally(const QelZObjTally&) = delete;
    QelZObjTally& operator=(const QelZObjTally&) = delete;

    // Counts one object of `size` bytes, raising the peaks.
    void Add(uint32_t size) noexcept;
    // Takes one object of `size` bytes out again.
    void Subtract(uint32_t size) noexcept;
    // The counters, read together under the lock.
    QelZObjTallyValues Get() const noexcept;

private:
    // Guards the four counters; held only while they are read or written.
    mutable QelZSemaphore m_Lock;
    int64_t m_nBytes;
    int64_t m_nPeakBytes;
    int64_t m_nObjects;
    int64_t m_nPeakObjects;
};
