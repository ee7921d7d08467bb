// A block store of the block virtual memory: many more fixed-size blocks than fit in real memory,
// paged between the manager's pool of real-memory blocks and a data file on disk. The tiled image
// store keeps one per section of images; it names blocks by number, locks a block to get its
// address, and shares unchanged blocks between images with copy on write.
//
// Files: the data file "<name>.vm0" holds block n at byte n x block size, raw, and is always
// block count x block size long; the state file "<name>.vm1", written by FlushAll and Close,
// holds every block's state and reference count so that a closed store can be opened again:
//   offset 0  int32 version (1)       offset 4  int32 block count
//   8 + 8n    uint8 state of block n  9 + 8n    3 bytes of 0   12 + 8n  int32 reference count
// all little-endian. Both names derive from the one specification given to Create or Open.
//
// Locks: each store operation runs under the store's recursive lock; a store's lock is taken
// before the manager's lock, which is taken before the resident list's lock; the store's I/O
// lock is held around single file transfers only. The manager never waits for a store's lock:
// it chooses, writes back and takes victims under the resident list's lock (see
// QelZMemVirtualHandle.h), so stores working at once cannot block each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/vm/QelZMemVirtualFileIO.h"
#include "qelz/vm/QelZMemVirtualHandle.h"
#include "qelz/vm/QelZMemVirtualStatus.h"

class QelZMemVirtualHandleMap;
class QelZMemVirtualManager;

class QelZMemVirtual : public QelZListElement {
public:
    // Called when the data file cannot grow: 0 asks for another attempt, a negative status is
    // Alloc's result.
    using ExpandFailureHandler = int16_t (*)();

    explicit QelZMemVirtual(QelZMemVirtualManager* manager) noexcept;
    // Leaves the manager's store list and disposes the store: a store that was not closed loses
    // its files.
    ~QelZMemVirtual() override;
    QelZMemVirtual(const QelZMemVirtual&) = delete;
    QelZMemVirtual& operator=(const QelZMemVirtual&) = delete;

    // New files with blockCount blocks. io null: the store's own file I/O. The maximum block
    // count is the larger of maximumBlocks and blockCount, limited to what the data file can
    // hold; growthStep block numbers are added when all are taken (0: never).
    int16_t Create(uint32_t blockCount, const QelZFileSpecify* file, QelZMemVirtualFileIO* io,
                   int32_t growthStep, int32_t maximumBlocks);
    // Opens the files a Close left. The state file is checked (VERSION, STATE_FILE) and the data
    // file must be exactly block count x block size long. No block is resident afterwards.
    int16_t Open(const QelZFileSpecify* file, QelZMemVirtualFileIO* io, int32_t growthStep,
                 int32_t maximumBlocks);
    // FlushAll, then gives every pool block back and closes the data file; both files stay. The
    // result is FlushAll's, or kQelZVMErrLocked when a locked dirty block could not be saved.
    int16_t Close();
    // Gives every pool block back and deletes both files. 0.
    int16_t Dispose();
    // Writes every dirty block, then the state file, then flushes the data file. The first
    // failure is returned: the state file's, a block write's, or the flush's.
    int16_t FlushAll();
    // Writes the state file (null: this store's) through a temporary file renamed over it.
    int16_t WriteVMSFile(const QelZFileSpecify* file);

    // A free block number with reference count 1 (growing the data file when all are taken),
    // or a negative status.
    int32_t Alloc();
    // Adds an owner: the number, or kQelZVMErrBadHandle.
    int32_t Dup(int32_t block);
    // Removes an owner; the last one releases the number, its locks and its pool block.
    int16_t Free(int32_t block);

    // The block's address for reading, or null (invalid or free block, no pool block to be had,
    // or a failed read).
    void* LockForReference(int32_t block);
    int16_t UnlockForReference(int32_t block);
    // An address for writing, or null. A shared block gives a private copy (contents undefined
    // with noCopy). A block that was never written reads as zeros.
    void* LockForModify(int32_t block, uint8_t noCopy);
    // Ends a modification lock. A modified private copy becomes a new block whose number replaces
    // *block; when no number can be had the status is returned and the lock and the copy stay.
    int16_t UnlockForModify(int32_t* block, void* address, uint8_t modified);

    // Reads the data file into a resident unlocked block; a failed read drops the block from
    // memory (the data file then stands for it).
    int16_t ReadBlock(int32_t block);
    int16_t ReadBlock(QelZMemVirtualHandle* handle);
    // Writes a resident unlocked dirty block to the data file; it becomes clean.
    int16_t WriteBlock(int32_t block);
    int16_t WriteBlock(QelZMemVirtualHandle* handle);
    // Writes up to maximum dirty blocks (negative: the allocated count) from the flush cursor
    // on; returns the number written or tried.
    int32_t FlushDirtyBlock(int32_t maximum);
    // A dirty block becomes clean without being written and the next eviction victim.
    void ResetDirtyFlg(int32_t block);
    // Reads up to maximum clean blocks ahead (negative: as many as the pool has free); returns
    // the number read.
    int32_t SwapInBlock(int32_t maximum);
    // The XOR code of the contents (0 unknown), computed when compute is set, reading the block
    // when load is set.
    uint32_t GetCheckCode(int32_t block, uint8_t compute, uint8_t load);
    // Merges two blocks of identical contents into one shared block: the survivor's number, or
    // kQelZVMErrBadHandle / kQelZVMErrDiffer. The merged number is renamed in table when given.
    int32_t Optimize(int32_t blockA, int32_t blockB, uint8_t load, QelZMemVirtualHandleMap* table);

    // File operations that need no store lock (the I/O lock serialises them).
    int16_t FlushFileBuffers();
    int16_t RefreshFile();
    // One block-size transfer at a byte offset of the data file.
    int16_t ReadMemory(void* buffer, uint64_t offset);
    int16_t WriteMemory(const void* buffer, uint64_t offset);
    // Not supported: kQelZVMErrNotSupported.
    int16_t CopyToFile(const QelZFileSpecify* file);
    // Takes and releases the lock; changes nothing. 1.
    int32_t MaintenanceVMFile();
    // Changes nothing. 1.
    int32_t CutOffVMFile(int32_t, const char*);

    // Settings (the expansion-failure handler is null at construction).
    void SetExpandFailureHandler(ExpandFailureHandler handler) noexcept {
        m_pExpandHandler.store(handler, std::memory_order_relaxed);
    }
    ExpandFailureHandler GetExpandFailureHandler() const noexcept {
        return m_pExpandHandler.load(std::memory_order_relaxed);
    }
    int32_t GetGrowthStep() const noexcept { return m_nGrowthStep; }

    // Observers; the tiled image store reads them while it holds the store's lock.
    QelZBlockSemaphore& GetLock() noexcept { return m_Lock; }
    QelZMemVirtualManager* GetManager() const noexcept { return m_pManager; }
    bool IsLive() const noexcept { return m_pHandles != nullptr; }
    uint32_t GetBlockSize() const noexcept { return m_nBlockSize; }
    int32_t GetBlockNum() const noexcept { return m_nBlockNum; }
    int32_t GetMaxBlockNum() const noexcept { return m_nMaxBlockNum; }
    int32_t GetAllocNum() const noexcept { return m_nAllocNum; }
    int32_t GetDirtyNum() const noexcept { return m_nDirtyNum.load(std::memory_order_relaxed); }
    // Block writes to the data file that failed since the store was made, also those of
    // evictions (which then leave the block dirty in memory and take another victim).
    uint64_t GetPageOutFailureNum() const noexcept { return m_nPageOutFailures.load(std::memory_order_relaxed); }
    // The handle of a number below the block count, or null.
    QelZMemVirtualHandle* GetHandle(int32_t block) noexcept { return Valid(block); }
    const QelZFileSpecify& GetDataFileSpecify() const noexcept { return m_DataSpec; }
    const QelZFileSpecify& GetStateFileSpecify() const noexcept { return m_StateSpec; }

private:
    friend class QelZMemVirtualManager;

    QelZMemVirtualHandle* Valid(int32_t block) const noexcept {
        return (m_pHandles && block >= 0 && block < m_nBlockNum) ? m_pHandles + block : nullptr;
    }
    QelZMemVirtualHandle* Allocated(int32_t block) const noexcept {
        QelZMemVirtualHandle* h = Valid(block);
        return (h && h->m_nRef > 0) ? h : nullptr;
    }
    int32_t Index(const QelZMemVirtualHandle* h) const noexcept { return int32_t(h - m_pHandles); }
    bool IsOwnHandle(const QelZMemVirtualHandle* h) const noexcept;

    void SetFileSpecs(const QelZFileSpecify& file);
    int32_t LimitMaxBlocks(int64_t wanted, int64_t atLeast) const noexcept;
    bool NewHandles(int32_t count) noexcept;
    void DeleteHandles() noexcept;
    int16_t ReadStateFile(int32_t maximumBlocks, int32_t* count);
    // A pool block read or zero-filled for h, linked at the head and locked with kind.
    void* MakeResident(QelZMemVirtualHandle* h, uint8_t kind);
    // Releases one lock of h (resident list locked).
    static void DropLock(QelZMemVirtualHandle* h) noexcept;
    // Frees the number of h completely: locks, dirty state, pool block.
    void Release(QelZMemVirtualHandle* h);
    // Drops a pinned resident block from memory after a failed read.
    void DropPinned(QelZMemVirtualHandle* h);
    // Gives every pool block of this store back.
    void ReleaseAllResident();
    int32_t FlushDirty(int32_t maximum, int16_t* firstError);
    int16_t IORead(int32_t index, void* p);
    int16_t IOWrite(int32_t index, const void* p);
    // Called by the manager with the resident list locked: writes an unlocked dirty victim.
    int16_t WriteBackLocked(QelZMemVirtualHandle* h);

    QelZMemVirtualFileIO* m_pIO;          // in use (I/O lock); null while not live
    QelZMemVirtualManager* m_pManager;
    QelZMemVirtualHandle* m_pHandles;     // m_nMaxBlockNum handles, null while not live
    int32_t m_nBlockNum;
    int32_t m_nMaxBlockNum;
    int32_t m_nAllocNum;
    int32_t m_nAllocHint;
    std::atomic<int32_t> m_nDirtyNum;     // also lowered by the manager's write-backs
    std::atomic<uint64_t> m_nPageOutFailures{0};
    QelZMemVirtualFileIO m_OwnIO;
    int32_t m_nFlushCursor;
    int32_t m_nSwapInCursor;
    int32_t m_nGrowthStep;
    std::atomic<ExpandFailureHandler> m_pExpandHandler;
    uint32_t m_nBlockSize;
    QelZBlockSemaphore m_Lock;
    QelZSemaphore m_IOLock;
    QelZFileSpecify m_DataSpec;
    QelZFileSpecify m_StateSpec;
};
