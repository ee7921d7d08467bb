// The manager of the block virtual memory: owns the pool of real-memory blocks, the list of block
// stores and the resident list (every handle, of any store, that holds a pool block, most
// recently used first), and decides which block gives up its real memory when the pool is
// exhausted. The display host asks it to grow or shrink the pool as free memory changes.
//
// Eviction prefers unlocked clean blocks, searching from the tail; a dirty victim is written back
// first. With the clean-first flag on, and the eviction cursor in the last third of the list, it
// writes nothing while an unlocked clean block remains.
//
// Locks: the manager's recursive lock is taken after a store's lock and before the resident
// list's lock. Victims are chosen, written back and taken under the resident list's lock without
// any store lock, so the manager never waits for a store.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZListMT.h"
#include "qelz/runtime/QelZMemFix.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/vm/QelZMemVirtual.h"
#include "qelz/vm/QelZMemVirtualResidentList.h"

class QelZMemAlloc;

class QelZMemVirtualManager {
public:
    QelZMemVirtualManager() noexcept;
    // Runs End.
    ~QelZMemVirtualManager();
    QelZMemVirtualManager(const QelZMemVirtualManager&) = delete;
    QelZMemVirtualManager& operator=(const QelZMemVirtualManager&) = delete;

    // A pool of blockCount blocks of blockSize bytes (rounded up to a multiple of 4), each
    // aligned to the block size; a null allocator means the pool's own. Growth step, growth cap
    // and the clean-first flag return to their defaults (0, 0, false).
    int16_t Init(uint32_t blockSize, uint32_t blockCount, QelZMemAlloc* allocator);
    // Disposes every store of the list (their files are deleted) and releases the pool.
    int16_t End();

    // A new store with new files / opened from existing files, at the front of the store list;
    // null when not initialised or when the store fails.
    QelZMemVirtual* Create(uint32_t blockCount, const QelZFileSpecify* file,
                           QelZMemVirtualFileIO* io, int32_t growthStep, int32_t maximumBlocks);
    QelZMemVirtual* Open(const QelZFileSpecify* file, QelZMemVirtualFileIO* io,
                         int32_t growthStep, int32_t maximumBlocks);
    // Takes the store out of the list, closes (files kept) or disposes (files deleted) and
    // destroys it; the store's status, kQelZVMErrNotInit or kQelZVMErrNotMember.
    int16_t Close(QelZMemVirtual* store);
    int16_t Dispose(QelZMemVirtual* store);

    // A pool block: a free one, one from the pool's growth, or (evict set) one taken from a
    // resident block. Null when none can be had. The block is the caller's until it gives it to
    // a handle or back through FreeRealMem.
    void* AllocRealMem(uint8_t evict);
    // Gives a pool block back; null and foreign addresses are ignored.
    void FreeRealMem(void* address);
    // Resizes the pool to blockCount blocks: 1 when it moved and every resident address was
    // adjusted, 0 when it did not move, or a negative status (kQelZVMErrPoolBusy when a resident
    // block is locked or a pool block is out of the resident list while the pool may move).
    int16_t ModifyRealMem(uint32_t blockCount);

    // Settings of the pool's own growth: blocks added at a time (0: never grows) and the most
    // blocks it may reach (lowered automatically to what the allocator reports it can give).
    void SetGrowthStep(int32_t blocks);
    int32_t GetGrowthStep();
    void SetGrowthCap(int32_t blocks);
    int32_t GetGrowthCap();
    // Set by the tiled image store when it is about to need more blocks than the pool can hold
    // clean; eviction then writes nothing while an unlocked clean block remains.
    void SetCleanFirst(bool on);
    bool IsCleanFirst();

    // Observers.
    bool IsInit() const noexcept { return m_bInit.load(std::memory_order_acquire); }
    uint32_t GetBlockSize() const noexcept { return m_nBlockSize.load(std::memory_order_acquire); }
    int32_t GetPoolBlockNum() { return m_Pool.GetBlockNum(); }
    int32_t GetPoolUseNum() const { return m_Pool.GetUseNum(); }
    int32_t GetResidentNum();
    int32_t GetStoreNum() const noexcept { return m_Stores.GetNum(); }
    int32_t GetEvictCursor();
    // Whether address is the start of a pool block.
    bool IsPoolBlock(const void* address);

private:
    friend class QelZMemVirtual;

    // Eviction proper, with the manager's and the resident list's locks held.
    void* EvictLocked();
    // Unlinks a victim and returns its pool block (resident list locked).
    void* Take(QelZMemVirtualHandle* h) noexcept;
    // Removes a store from the list when it is there; whether it was.
    bool RemoveStore(QelZMemVirtual* store);
    // A block left the caller's hands for a handle (resident list locked) or the pool.
    void EndTransit() noexcept { m_nTransit.fetch_sub(1, std::memory_order_relaxed); }

    QelZMemFix m_Pool;
    QelZListPtrMT<QelZMemVirtual> m_Stores;
    QelZMemVirtualResidentList m_Resident;
    QelZMemAlloc* m_pAlloc;                 // the caller's allocator, null for the pool's own
    int32_t m_nGrowStep;
    int32_t m_nGrowCap;
    int32_t m_nEvictCursor;
    bool m_bCleanFirst;
    std::atomic<bool> m_bInit;
    std::atomic<uint32_t> m_nBlockSize;
    // Pool blocks handed out by AllocRealMem and neither linked to a handle nor given back:
    // while any exists the pool must not move.
    std::atomic<int32_t> m_nTransit;
    QelZBlockSemaphore m_Lock;
};
