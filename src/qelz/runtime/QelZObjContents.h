// Base of every shared object: an intrusive reference count, a recursive lock and an ownership
// flag. Shared objects are referred to through holders (QelZObjContainer<T>), never through bare
// owning pointers; the last holder to let go of an owned object finalises and deletes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZSemaphore.h"

class QelZObjContents {
public:
    // Both constructors give a fresh, unshared object: count 0, lock free, not owned, no size.
    QelZObjContents() noexcept : m_nRefCount(0), m_bOwned(0), m_nSize(0) {}
    QelZObjContents(const QelZObjContents&) noexcept : QelZObjContents() {}
    // Assigning copies no sharing state: the target keeps its own count, lock, flag and size.
    QelZObjContents& operator=(const QelZObjContents&) noexcept { return *this; }

    // Called when the last holder lets go of an owned object. True: the holder deletes the
    // object. False: the object has arranged its own disposal. Overrides clean up first and
    // then return the base result.
    virtual uint8_t QelZObjContentsAutomaticFinalize();

    virtual ~QelZObjContents();

    // The number of holders referring to the object. Safe to read without the lock; the value
    // is only stable while the object's lock (or a guard on it) is held.
    int32_t GetRefCount() const noexcept { return m_nRefCount.load(std::memory_order_acquire); }

    // Number of holders referring to the object. Changed only with m_Lock held; atomic because
    // it is read without the lock (copy-on-write tests, diagnostics).
    std::atomic<int32_t> m_nRefCount;
    // The object's recursive lock: taken by holders while they change the count and by guards
    // for reference or modification. Guards m_nRefCount changes, m_bOwned and m_nSize.
    QelZBlockSemaphore m_Lock;
    // Set when a holder adopts the object; while set, the last holder to let go finalises it.
    uint8_t m_bOwned;
    // Bytes this object now counts in the holders' tally; 0 when it is not counted (adopted
    // without a size, or already taken out of the tally).
    uint32_t m_nSize;
};
