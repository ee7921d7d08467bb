// One block number of a block store: its owners, where its contents are, and its locks.
//
// Guards: the reference count, the check code and the image status belong to the owning store's
// lock. Residency (the real-memory address and the links of the resident list), the lock count,
// the lock kind and the pin count change only under both the store's lock and the resident list's
// lock, so the manager can choose and take a victim under the resident list's lock alone. The
// state also changes there, and from dirty to clean when the manager writes a victim back; it is
// atomic so that the store may read it under its own lock alone.
#pragma once

#include <atomic>
#include <cstdint>

class QelZMemVirtual;
class QelZMemVirtualManager;
class QelZMemVirtualResidentList;

// The links of the resident list (the list's sentinel is one too).
struct QelZMemVirtualResidentLink {
    QelZMemVirtualResidentLink* m_pResNext = nullptr;
    QelZMemVirtualResidentLink* m_pResPrev = nullptr;
};

class QelZMemVirtualHandle : private QelZMemVirtualResidentLink {
public:
    enum : uint8_t { STATE_EMPTY = 0, STATE_CLEAN = 1, STATE_DIRTY = 2 };
    enum : uint8_t { LOCK_NONE = 0, LOCK_REFERENCE = 1, LOCK_MODIFY = 2 };

    QelZMemVirtualHandle() noexcept
        : m_nRef(0),
          m_pAddress(nullptr),
          m_pOwner(nullptr),
          m_nCheckCode(0),
          m_nLock(0),
          m_nPin(0),
          m_nState(STATE_EMPTY),
          m_nLockKind(LOCK_NONE),
          m_nImageStatus(0) {}
    QelZMemVirtualHandle(const QelZMemVirtualHandle&) = delete;
    QelZMemVirtualHandle& operator=(const QelZMemVirtualHandle&) = delete;

    // Observers for the owner of the store's lock.
    int32_t GetRefCount() const noexcept { return m_nRef; }
    void* GetAddress() const noexcept { return m_pAddress.load(std::memory_order_relaxed); }
    QelZMemVirtual* GetOwner() const noexcept { return m_pOwner; }
    // The stored XOR code of the contents, 0 while not computed.
    uint32_t GetStoredCheckCode() const noexcept { return m_nCheckCode; }
    int16_t GetLockCount() const noexcept { return m_nLock; }
    uint8_t GetState() const noexcept { return m_nState.load(std::memory_order_relaxed); }
    uint8_t GetLockKind() const noexcept { return m_nLockKind; }
    // A value the tiled image store caches here (the alpha status of the block's pixels); the
    // store sets it to 0 whenever the block number is allocated or modified.
    uint8_t GetImageStatus() const noexcept { return m_nImageStatus; }
    void SetImageStatus(uint8_t status) noexcept { m_nImageStatus = status; }

private:
    friend class QelZMemVirtual;
    friend class QelZMemVirtualManager;
    friend class QelZMemVirtualResidentList;

    // Locked for the manager's purposes: held by a caller or pinned by the store's own I/O.
    bool IsBusy() const noexcept { return m_nLock > 0 || m_nPin > 0; }
    bool IsResident() const noexcept { return GetAddress() != nullptr; }
    void SetAddress(void* p) noexcept { m_pAddress.store(p, std::memory_order_relaxed); }
    void SetState(uint8_t s) noexcept { m_nState.store(s, std::memory_order_relaxed); }

    int32_t m_nRef;                   // owners sharing the block; 0: the number is free
    std::atomic<void*> m_pAddress;    // the pool block holding the contents, or null
    QelZMemVirtual* m_pOwner;         // the store whose handle array holds this handle
    uint32_t m_nCheckCode;            // XOR code of the contents (0: not computed; 0 stored as 1)
    int16_t m_nLock;                  // locks of either kind not yet released
    int16_t m_nPin;                   // transfers of the store's own in progress
    std::atomic<uint8_t> m_nState;    // STATE_EMPTY, STATE_CLEAN or STATE_DIRTY
    uint8_t m_nLockKind;              // LOCK_NONE, LOCK_REFERENCE or LOCK_MODIFY
    uint8_t m_nImageStatus;
};
