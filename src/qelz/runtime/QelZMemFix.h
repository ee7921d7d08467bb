// A pool of equal-sized blocks carved from one storage area, with a bitmap of the blocks in use.
// It is the real-memory pool of the block virtual memory and can be resized while in use. All
// fields are guarded by the pool's one-byte lock; the allocator is called only under it.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZMemAlloc.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZMemFix {
public:
    static constexpr int16_t kErrInit = -10301;     // set up already, zero size or count, no memory
    static constexpr int16_t kErrNotSetUp = -10306;  // no storage
    static constexpr int16_t kErrModify = -10323;    // a block beyond the new count in use, or no memory
    // Memory the machine keeps free when the pool asks whether it may grow: 100 MiB.
    static constexpr int64_t kKeepFreeBytes = 104857600;

    QelZMemFix() noexcept;
    ~QelZMemFix();
    QelZMemFix(const QelZMemFix&) = delete;
    QelZMemFix& operator=(const QelZMemFix&) = delete;

    // Sets up blockCount blocks of blockSize bytes (rounded up to a multiple of 4) through the
    // allocator (the pool's own when null). With blockAlignment every block starts on a multiple
    // of the block size. 0 or kErrInit.
    int16_t Init(uint32_t blockSize, uint32_t blockCount, QelZMemAlloc* allocator = nullptr,
                 uint8_t blockAlignment = 0);
    // The lowest free block at or after the hint (else from block 0), or null when all are in use.
    void* Alloc();
    // Gives a block back; null and addresses outside the pool are ignored.
    void Free(void* block);
    // Resizes the pool to blockCount blocks while blocks may be in use. 1 when the storage moved
    // while blocks were in use (their addresses then change: see UpdateAddress), 0 otherwise,
    // kErrNotSetUp or kErrModify (nothing changed) on failure.
    int16_t ModifyBlockNum(uint32_t blockCount);
    // An address of the storage before the last move, mapped to the same place in the new one.
    void* UpdateAddress(const void* address);
    // The allocator's answer: whether resizing may move the storage.
    bool IsAddressChangeIfModify();
    // Whether the machine can spare blocks more blocks while keeping kKeepFreeBytes free; true
    // when the allocator does not know.
    bool CanExpandRealMem(int32_t blocks);
    // Gives the storage back and clears the pool, which can then be set up again. 0.
    int16_t End();

    // Observers (taken under the lock).
    uint32_t GetBlockSize();
    int32_t GetBlockNum();
    int32_t GetUseNum() const { return m_nUseNum.load(std::memory_order_relaxed); }
    void* GetBase();
    // Index of the block that holds address, or -1.
    int32_t GetBlockIndex(const void* address);

private:
    int32_t FindClear(int32_t from, int32_t to) const;
    bool AnyInUse(int32_t from, int32_t to) const;

    QelZSemaphore m_Sem;
    unsigned char* m_pStorage;
    unsigned char* m_pBase;
    uint32_t m_nBlockSize;
    std::atomic<int32_t> m_nBlockNum;  // with the count in use, read without the lock by Alloc
    std::atomic<int32_t> m_nUseNum;
    int32_t m_nHint;
    int32_t m_nBitNum;
    int32_t m_nWordNum;
    int32_t m_nWordAlloc;  // words in the bitmap array (may exceed m_nWordNum after a shrink)
    uint32_t* m_pBits;
    QelZMemAlloc* m_pAlloc;
    QelZMemAlloc m_OwnAlloc;
    unsigned char* m_pPrevBase;
    bool m_bBlockAlign;
};
