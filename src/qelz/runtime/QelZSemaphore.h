// The two locks of the base runtime: the one-byte test-and-set lock and the recursive lock owned
// by a task. Both are small enough to embed by value; a copy of either is a free lock. Waiters
// never sleep for a time: they yield the processor between tries.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostThread.h"

// Compiler barrier: no memory access is moved across it by the compiler.
inline void QelZReadWriteBarrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

class QelZSemaphore {
public:
    constexpr QelZSemaphore() noexcept : m_Flag(0) {}
    // A copy is a free lock; assigning keeps this lock's own state.
    QelZSemaphore(const QelZSemaphore&) noexcept : m_Flag(0) {}
    QelZSemaphore& operator=(const QelZSemaphore&) noexcept { return *this; }

    // One try: returns the flag's previous value; 0 means the caller now holds the lock.
    uint8_t SetTest() noexcept {
        QelZReadWriteBarrier();
        uint8_t v = m_Flag.load(std::memory_order_relaxed);
        if (v != 0) return v;
        // Once Init has run the exchange is sequentially consistent, which carries the full
        // fence (a separate fence is not supported by ThreadSanitizer).
        if (m_bExecMFENCE.load(std::memory_order_relaxed))
            return m_Flag.exchange(1, std::memory_order_seq_cst);
        return m_Flag.exchange(1, std::memory_order_acquire);
    }
    bool LockNoWait() noexcept { return SetTest() == 0; }
    void Lock() noexcept {
        if (SetTest() != 0) WaitAndSet(1);
    }
    void LockFast() noexcept {
        if (SetTest() != 0) WaitAndSetFast();
    }
    void Unlock() noexcept {
        QelZReadWriteBarrier();
        m_Flag.store(0, std::memory_order_release);
    }
    bool IsLocked() const noexcept { return m_Flag.load(std::memory_order_relaxed) != 0; }

    // Waiting loops: return once the lock is held.
    void WaitAndSet(int32_t hint) noexcept;
    void WaitAndSetFast() noexcept;

    // Yields the processor once; the hint only selects the call and is otherwise unused.
    static void Wait(int32_t hint) noexcept;
    static void WaitFast() noexcept;

    // Start-up: full fences precede the exchange from now on. Returns 0.
    static int16_t Init() noexcept;
    static uint8_t IsLockFastEnable() noexcept { return m_bLockFastEnable; }

private:
    std::atomic<uint8_t> m_Flag;
    static std::atomic<uint8_t> m_bExecMFENCE;
    static const uint8_t m_bLockFastEnable;
};

// Recursive lock owned by one task at a time. The base byte is held exactly while the count is
// above 0; m_Guard protects the owner and the count for a few instructions at a time.
class QelZBlockSemaphore : public QelZSemaphore {
public:
    QelZBlockSemaphore() noexcept : m_OwnerID(nullptr), m_nCount(0) {}
    QelZBlockSemaphore(const QelZBlockSemaphore&) noexcept
        : QelZSemaphore(), m_OwnerID(nullptr), m_nCount(0) {}
    QelZBlockSemaphore& operator=(const QelZBlockSemaphore&) noexcept { return *this; }

    void Lock() noexcept {
        HostTaskID id = HostCurrentTaskID();
        if (!TryOnce(id)) LockInternal(id, m_OwnerID.load(std::memory_order_relaxed));
    }
    void LockFast() noexcept {
        HostTaskID id = HostCurrentTaskID();
        if (!TryOnce(id)) LockFastInternal(id, m_OwnerID.load(std::memory_order_relaxed));
    }
    // One try for the task; never waits, not even for the guard.
    bool LockNoWait(HostTaskID id) noexcept { return TryOnce(id); }
    bool LockNoWait() noexcept { return TryOnce(HostCurrentTaskID()); }
    // Releases one level. A call at count 0 changes nothing.
    void Unlock() noexcept;

    void LockInternal(HostTaskID id, HostTaskID previousOwner) noexcept;
    void LockFastInternal(HostTaskID id, HostTaskID previousOwner) noexcept;

    // Observers for diagnostics and tests (read under the guard).
    int32_t GetCount() noexcept;
    HostTaskID GetOwner() const noexcept { return m_OwnerID.load(std::memory_order_relaxed); }
    // True when the guard byte is held (tests use it to show that LockNoWait never waits).
    QelZSemaphore& GuardForTest() noexcept { return m_Guard; }

private:
    bool TryOnce(HostTaskID id) noexcept;

    QelZSemaphore m_Guard;
    std::atomic<HostTaskID> m_OwnerID;
    int32_t m_nCount;
};

// Takes a lock for the life of a scope; a null pointer takes nothing.
template <class T>
class QelZStBlock {
public:
    explicit QelZStBlock(T* p) noexcept : m_pSemaphore(p) {
        if (m_pSemaphore) m_pSemaphore->Lock();
    }
    ~QelZStBlock() { Unlock(); }
    QelZStBlock(const QelZStBlock&) = delete;
    QelZStBlock& operator=(const QelZStBlock&) = delete;
    void Unlock() noexcept {
        if (m_pSemaphore) m_pSemaphore->Unlock();
        m_pSemaphore = nullptr;
    }

private:
    T* m_pSemaphore;
};

// Class-wide record that is only initialised.
class QelZSemaphoreX {
public:
    static int16_t Init() noexcept;
    static uint8_t m_bInit;
    static HostTaskID m_MainTID;
};
