#include "qelz/vm/QelZMemVirtual.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/HostWriteFault.h"
#include "qelz/runtime/QelZMem.h"
#include "qelz/vm/QelZMemVirtualHandleMap.h"
#include "qelz/vm/QelZMemVirtualManager.h"

namespace {

using Handle = QelZMemVirtualHandle;

constexpr int32_t kStateVersion = 1;
constexpr int32_t kStateHeaderBytes = 8;
constexpr int32_t kStateRecordBytes = 8;
// State records moved per file transfer.
constexpr int32_t kStateChunkRecords = 512;

void PutLE32(unsigned char* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

int32_t GetLE32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Holds the resident list's lock for a scope.
class ResidentLock {
public:
    explicit ResidentLock(QelZMemVirtualResidentList& list) noexcept : m_List(list) { m_List.Lock(); }
    ~ResidentLock() { m_List.Unlock(); }
    ResidentLock(const ResidentLock&) = delete;
    ResidentLock& operator=(const ResidentLock&) = delete;

private:
    QelZMemVirtualResidentList& m_List;
};

}  // namespace

QelZMemVirtual::QelZMemVirtual(QelZMemVirtualManager* manager) noexcept
    : m_pIO(nullptr),
      m_pManager(manager),
      m_pHandles(nullptr),
      m_nBlockNum(0),
      m_nMaxBlockNum(0),
      m_nAllocNum(0),
      m_nAllocHint(0),
      m_nDirtyNum(0),
      m_nFlushCursor(0),
      m_nSwapInCursor(0),
      m_nGrowthStep(0),
      m_pExpandHandler(nullptr),
      m_nBlockSize(0) {}

QelZMemVirtual::~QelZMemVirtual() {
    if (m_pManager) m_pManager->RemoveStore(this);
    Dispose();
}

bool QelZMemVirtual::IsOwnHandle(const QelZMemVirtualHandle* h) const noexcept {
    if (!m_pHandles || !h) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(h);
    const uintptr_t first = reinterpret_cast<uintptr_t>(m_pHandles);
    if (a < first || (a - first) % sizeof(Handle) != 0) return false;
    return (a - first) / sizeof(Handle) < uintptr_t(m_nBlockNum);
}

// ---------------------------------------------------------------------------------------------
// Set-up and files

void QelZMemVirtual::SetFileSpecs(const QelZFileSpecify& file) {
    const QelZString base = file.GetNameWithoutExtension();
    m_DataSpec = file;
    m_DataSpec.SetName(base + ".vm0");
    m_StateSpec = file;
    m_StateSpec.SetName(base + ".vm1");
}

// The maximum block count: wanted, but no more than the data file can hold, and never below
// atLeast (which the caller has checked against the same limit).
int32_t QelZMemVirtual::LimitMaxBlocks(int64_t wanted, int64_t atLeast) const noexcept {
    const int64_t limit = int64_t(QelZMemVirtualFileIO::kMaxFileSize / m_nBlockSize);
    if (wanted < atLeast) wanted = atLeast;
    if (wanted > limit) wanted = limit;
    if (wanted < atLeast) wanted = atLeast;
    return int32_t(wanted);
}

bool QelZMemVirtual::NewHandles(int32_t count) noexcept {
    // At least one handle, so that a live store always has an array.
    m_pHandles = new (std::nothrow) Handle[size_t(count > 0 ? count : 1)];
    if (!m_pHandles) return false;
    for (int32_t i = 0; i < count; ++i) m_pHandles[i].m_pOwner = this;
    return true;
}

void QelZMemVirtual::DeleteHandles() noexcept {
    delete[] m_pHandles;
    m_pHandles = nullptr;
    m_nBlockNum = 0;
    m_nMaxBlockNum = 0;
    m_nAllocNum = 0;
    m_nAllocHint = 0;
    m_nDirtyNum.store(0, std::memory_order_relaxed);
    m_nFlushCursor = 0;
    m_nSwapInCursor = 0;
}

int16_t QelZMemVirtual::Create(uint32_t blockCount, const QelZFileSpecify* file,
                               QelZMemVirtualFileIO* io, int32_t growthStep, int32_t maximumBlocks) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (m_pHandles) return kQelZVMErrFileOpen;
    if (!file) return kQelZVMErrGeneral;
    const uint32_t blockSize = m_pManager ? m_pManager->GetBlockSize() : 0;
    if (blockSize == 0) return kQelZVMErrNotInit;
    const uint64_t bytes = uint64_t(blockCount) * blockSize;
    if (bytes > QelZMemVirtualFileIO::kMaxFileSize || blockSize > QelZMemVirtualFileIO::kMaxFileSize)
        return kQelZVMErrFileTooLarge;
    m_nBlockSize = blockSize;
    SetFileSpecs(*file);
    const int32_t maxBlocks = LimitMaxBlocks(maximumBlocks, blockCount);
    if (!NewHandles(maxBlocks)) return kQelZVMErrNoMemory;

    QelZMemVirtualFileIO* use = io ? io : &m_OwnIO;
    m_IOLock.LockFast();
    const int16_t st = use->Create(&m_DataSpec, bytes);
    if (st == 0) m_pIO = use;
    m_IOLock.Unlock();
    if (st != 0) {
        DeleteHandles();
        return st;
    }
    m_nBlockNum = int32_t(blockCount);
    m_nMaxBlockNum = maxBlocks;
    m_nAllocNum = 0;
    m_nAllocHint = 0;
    m_nDirtyNum.store(0, std::memory_order_relaxed);
    m_nFlushCursor = 0;
    m_nSwapInCursor = 0;
    m_nGrowthStep = growthStep;
    return 0;
}

// Reads and checks the state file into a new handle array of at least maximumBlocks handles;
// *count receives the block count. The array's size and the allocated count are set.
int16_t QelZMemVirtual::ReadStateFile(int32_t maximumBlocks, int32_t* count) {
    QelZMemVirtualFileIO stateIO;
    if (int16_t st = stateIO.Open(&m_StateSpec, QelZMemVirtualFileIO::kAnySize)) return st;
    unsigned char header[kStateHeaderBytes];
    if (int16_t st = stateIO.Read(header, kStateHeaderBytes, 0)) return st;
    if (GetLE32(header) != kStateVersion) return kQelZVMErrVersion;
    const int32_t n = GetLE32(header + 4);
    // The count must match the file's length and describe a data file that can exist.
    if (n < 0 || stateIO.GetFileSize() != uint64_t(kStateHeaderBytes) + uint64_t(n) * kStateRecordBytes ||
        uint64_t(n) * m_nBlockSize > QelZMemVirtualFileIO::kMaxFileSize)
        return kQelZVMErrStateFile;
    const int32_t maxBlocks = LimitMaxBlocks(maximumBlocks, n);
    if (!NewHandles(maxBlocks)) return kQelZVMErrNoMemory;

    unsigned char chunk[kStateChunkRecords * kStateRecordBytes];
    int32_t allocated = 0;
    for (int32_t first = 0; first < n; first += kStateChunkRecords) {
        const int32_t records = n - first < kStateChunkRecords ? n - first : kStateChunkRecords;
        int16_t st = stateIO.Read(chunk, records * kStateRecordBytes, QelZMemVirtualFileIO::kCurrentPosition);
        for (int32_t r = 0; st == 0 && r < records; ++r) {
            const unsigned char* rec = chunk + r * kStateRecordBytes;
            const uint8_t state = rec[0];
            const int32_t ref = GetLE32(rec + 4);
            if (state > Handle::STATE_DIRTY || ref < 0) {
                st = kQelZVMErrStateFile;
                break;
            }
            Handle& h = m_pHandles[first + r];
            h.m_nRef = ref;
            // No block is resident after opening, and the data file stands for every written
            // one: a block recorded dirty is read from it like a clean one. A free number keeps
            // nothing.
            h.SetState(ref == 0 ? Handle::STATE_EMPTY
                                : (state == Handle::STATE_EMPTY ? Handle::STATE_EMPTY : Handle::STATE_CLEAN));
            if (ref > 0) ++allocated;
        }
        if (st != 0) {
            DeleteHandles();
            return st;
        }
    }
    *count = n;
    m_nMaxBlockNum = maxBlocks;
    m_nAllocNum = allocated;
    return 0;
}

int16_t QelZMemVirtual::Open(const QelZFileSpecify* file, QelZMemVirtualFileIO* io,
                             int32_t growthStep, int32_t maximumBlocks) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (m_pHandles) return kQelZVMErrFileOpen;
    if (!file) return kQelZVMErrGeneral;
    const uint32_t blockSize = m_pManager ? m_pManager->GetBlockSize() : 0;
    if (blockSize == 0) return kQelZVMErrNotInit;
    if (blockSize > QelZMemVirtualFileIO::kMaxFileSize) return kQelZVMErrFileTooLarge;
    m_nBlockSize = blockSize;
    SetFileSpecs(*file);

    int32_t count = 0;
    if (int16_t st = ReadStateFile(maximumBlocks, &count)) return st;
    const int32_t allocated = m_nAllocNum;
    const int32_t maxBlocks = m_nMaxBlockNum;

    QelZMemVirtualFileIO* use = io ? io : &m_OwnIO;
    m_IOLock.LockFast();
    const int16_t st = use->Open(&m_DataSpec, uint64_t(count) * blockSize);
    if (st == 0) m_pIO = use;
    m_IOLock.Unlock();
    if (st != 0) {
        DeleteHandles();
        return st;
    }
    m_nBlockNum = count;
    m_nMaxBlockNum = maxBlocks;
    m_nAllocNum = allocated;
    m_nAllocHint = 0;
    m_nDirtyNum.store(0, std::memory_order_relaxed);
    m_nFlushCursor = 0;
    m_nSwapInCursor = 0;
    m_nGrowthStep = growthStep;
    return 0;
}

void QelZMemVirtual::ReleaseAllResident() {
    QelZStBlock<QelZBlockSemaphore> managerLock(&m_pManager->m_Lock);
    ResidentLock list(m_pManager->m_Resident);
    for (int32_t i = 0; i < m_nBlockNum; ++i) {
        Handle* h = m_pHandles + i;
        h->m_nLock = 0;
        h->m_nLockKind = Handle::LOCK_NONE;
        if (h->IsResident()) m_pManager->m_Pool.Free(m_pManager->Take(h));
    }
}

int16_t QelZMemVirtual::Close() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles) return kQelZVMErrFileNotOpen;
    int16_t st = FlushAll();
    // A dirty block left is a locked one whose contents never reached the file.
    if (st == 0 && GetDirtyNum() > 0) st = kQelZVMErrLocked;
    ReleaseAllResident();
    m_IOLock.LockFast();
    if (m_pIO) m_pIO->Close();
    m_pIO = nullptr;
    m_IOLock.Unlock();
    DeleteHandles();
    return st;
}

int16_t QelZMemVirtual::Dispose() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles) return 0;
    ReleaseAllResident();
    m_IOLock.LockFast();
    QelZMemVirtualFileIO* io = m_pIO;
    m_pIO = nullptr;
    m_IOLock.Unlock();
    if (io) {
        io->Close();
        io->Delete(&m_DataSpec);
        io->Delete(&m_StateSpec);
    }
    DeleteHandles();
    return 0;
}

int16_t QelZMemVirtual::WriteVMSFile(const QelZFileSpecify* file) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles) return kQelZVMErrFileNotOpen;
    const QelZFileSpecify& target = file ? *file : m_StateSpec;
    // Written whole beside the target and renamed over it, so that a full disk never leaves a
    // half-written state file in its place.
    QelZFileSpecify temp = target;
    temp.SetName(target.GetName() + ".tmp");
    QelZMemVirtualFileIO io;
    io.Delete(&temp);
    if (int16_t st = io.Create(&temp, 0)) return st;

    unsigned char chunk[kStateChunkRecords * kStateRecordBytes];
    PutLE32(chunk, kStateVersion);
    PutLE32(chunk + 4, m_nBlockNum);
    int16_t st = io.Write(chunk, kStateHeaderBytes, 0);
    for (int32_t first = 0; st == 0 && first < m_nBlockNum; first += kStateChunkRecords) {
        const int32_t records = m_nBlockNum - first < kStateChunkRecords ? m_nBlockNum - first : kStateChunkRecords;
        std::memset(chunk, 0, size_t(records) * kStateRecordBytes);
        for (int32_t r = 0; r < records; ++r) {
            const Handle& h = m_pHandles[first + r];
            chunk[r * kStateRecordBytes] = h.GetState();
            PutLE32(chunk + r * kStateRecordBytes + 4, h.m_nRef);
        }
        st = io.Write(chunk, records * kStateRecordBytes, QelZMemVirtualFileIO::kCurrentPosition);
    }
    if (st == 0) st = io.Flush();  // on the disk before it takes the old file's place
    const int16_t closed = io.Close();
    if (st == 0) st = closed;
    if (st == 0 && HostSysRename(temp.GetFullPathName(), target.GetFullPathName()) != 0)
        st = kQelZVMErrGeneral;
    if (st != 0) io.Delete(&temp);
    return st;
}

int16_t QelZMemVirtual::FlushAll() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles) return kQelZVMErrFileNotOpen;
    int16_t writeError = 0;
    FlushDirty(-1, &writeError);
    const int16_t st = WriteVMSFile(nullptr);
    if (st != 0) return st;
    if (writeError != 0) return writeError;
    return FlushFileBuffers();
}

// ---------------------------------------------------------------------------------------------
// Block numbers

int32_t QelZMemVirtual::Alloc() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles) return kQelZVMErrFileNotOpen;
    for (;;) {
        const int32_t n = m_nBlockNum;
        int32_t i = (m_nAllocHint >= 0 && m_nAllocHint < n) ? m_nAllocHint : 0;
        for (int32_t k = 0; k < n; ++k, i = (i + 1 == n) ? 0 : i + 1) {
            Handle& h = m_pHandles[i];
            if (h.m_nRef != 0) continue;
            m_nAllocHint = i;
            h.m_nRef = 1;
            h.SetState(Handle::STATE_EMPTY);
            h.m_nLockKind = Handle::LOCK_NONE;
            h.m_nCheckCode = 0;
            h.m_nImageStatus = 0;
            ++m_nAllocNum;
            return i;
        }
        if (m_nGrowthStep <= 0 || n >= m_nMaxBlockNum) return kQelZVMErrFull;
        int64_t grown = int64_t(n) + m_nGrowthStep;
        if (grown > m_nMaxBlockNum) grown = m_nMaxBlockNum;
        for (;;) {
            m_IOLock.LockFast();
            const int16_t st = m_pIO ? m_pIO->Expand(uint64_t(grown) * m_nBlockSize) : kQelZVMErrNoFile;
            m_IOLock.Unlock();
            if (st == 0) break;
            const ExpandFailureHandler handler = GetExpandFailureHandler();
            if (!handler) return kQelZVMErrFull;
            const int16_t answer = handler();
            // A positive answer would read as a block number.
            if (answer > 0) return kQelZVMErrFull;
            if (answer < 0) return answer;
        }
        m_nAllocHint = n;
        m_nBlockNum = int32_t(grown);
    }
}

int32_t QelZMemVirtual::Dup(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h || h->m_nRef == INT32_MAX) return kQelZVMErrBadHandle;
    ++h->m_nRef;
    return block;
}

void QelZMemVirtual::Release(Handle* h) {
    {
        QelZStBlock<QelZBlockSemaphore> managerLock(&m_pManager->m_Lock);
        ResidentLock list(m_pManager->m_Resident);
        h->m_nLock = 0;
        h->m_nLockKind = Handle::LOCK_NONE;
        if (h->GetState() == Handle::STATE_DIRTY) m_nDirtyNum.fetch_sub(1, std::memory_order_relaxed);
        h->SetState(Handle::STATE_EMPTY);
        if (h->IsResident()) m_pManager->m_Pool.Free(m_pManager->Take(h));
    }
    h->m_nCheckCode = 0;
    --m_nAllocNum;
}

int16_t QelZMemVirtual::Free(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h) return kQelZVMErrBadHandle;
    if (h->m_nRef == 1) Release(h);
    --h->m_nRef;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Locks

void QelZMemVirtual::DropLock(Handle* h) noexcept {
    if (--h->m_nLock <= 0) {
        h->m_nLock = 0;
        h->m_nLockKind = Handle::LOCK_NONE;
    }
}

void* QelZMemVirtual::MakeResident(Handle* h, uint8_t kind) {
    void* p = m_pManager->AllocRealMem(1);
    if (!p) return nullptr;
    if (h->GetState() == Handle::STATE_EMPTY) {
        // Nothing was written yet: the block reads as the data file would, as zeros.
        std::memset(p, 0, m_nBlockSize);
    } else if (IORead(Index(h), p) != 0) {
        // A block that could not be read is not handed out.
        m_pManager->FreeRealMem(p);
        return nullptr;
    }
    ResidentLock list(m_pManager->m_Resident);
    h->SetAddress(p);
    m_pManager->m_Resident.PushHead(h);
    m_pManager->EndTransit();
    ++h->m_nLock;
    if (kind == Handle::LOCK_MODIFY || h->m_nLockKind == Handle::LOCK_NONE) h->m_nLockKind = kind;
    return p;
}

void* QelZMemVirtual::LockForReference(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h || h->m_nLock == INT16_MAX) return nullptr;
    {
        ResidentLock list(m_pManager->m_Resident);
        if (void* p = h->GetAddress()) {
            m_pManager->m_Resident.MoveHead(h);
            ++h->m_nLock;
            if (h->m_nLockKind == Handle::LOCK_NONE) h->m_nLockKind = Handle::LOCK_REFERENCE;
            return p;
        }
    }
    return MakeResident(h, Handle::LOCK_REFERENCE);
}

int16_t QelZMemVirtual::UnlockForReference(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h || h->m_nLock <= 0 || h->m_nLockKind == Handle::LOCK_NONE) return kQelZVMErrBadHandle;
    ResidentLock list(m_pManager->m_Resident);
    DropLock(h);
    return 0;
}

void* QelZMemVirtual::LockForModify(int32_t block, uint8_t noCopy) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h || h->m_nLock == INT16_MAX) return nullptr;
    const uint8_t oldKind = h->m_nLockKind;
    void* own;
    {
        ResidentLock list(m_pManager->m_Resident);
        own = h->GetAddress();
        if (own) {
            ++h->m_nLock;
            h->m_nLockKind = Handle::LOCK_MODIFY;
        }
    }
    if (!own) {
        own = MakeResident(h, Handle::LOCK_MODIFY);
        if (!own) return nullptr;
    }
    if (h->m_nRef == 1) return own;

    // Shared: the caller writes into a private copy.
    void* copy = m_pManager->AllocRealMem(1);
    if (!copy) {
        ResidentLock list(m_pManager->m_Resident);
        --h->m_nLock;
        h->m_nLockKind = oldKind;
        return nullptr;
    }
    if (!noCopy) std::memcpy(copy, own, m_nBlockSize);
    return copy;
}

int16_t QelZMemVirtual::UnlockForModify(int32_t* block, void* address, uint8_t modified) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = block ? Allocated(*block) : nullptr;
    if (!h || h->m_nLock <= 0 || h->m_nLockKind != Handle::LOCK_MODIFY) return kQelZVMErrBadHandle;

    if (address == h->GetAddress()) {
        ResidentLock list(m_pManager->m_Resident);
        if (modified) {
            if (h->GetState() != Handle::STATE_DIRTY) {
                h->SetState(Handle::STATE_DIRTY);
                m_nDirtyNum.fetch_add(1, std::memory_order_relaxed);
            }
            h->m_nCheckCode = 0;
            h->m_nImageStatus = 0;
            m_pManager->m_Resident.MoveHead(h);
        }
        DropLock(h);
        return 0;
    }

    // A private copy: only a block of the pool can be one.
    if (!m_pManager->IsPoolBlock(address)) return kQelZVMErrBadHandle;
    if (!modified) {
        m_pManager->FreeRealMem(address);
        ResidentLock list(m_pManager->m_Resident);
        DropLock(h);
        return 0;
    }

    const int32_t newBlock = Alloc();
    if (newBlock < 0) return int16_t(newBlock);
    Handle* nh = m_pHandles + newBlock;
    if (nh->IsResident()) {
        // A fresh number holds no pool block; were it to, that block goes back first.
        QelZStBlock<QelZBlockSemaphore> managerLock(&m_pManager->m_Lock);
        ResidentLock list(m_pManager->m_Resident);
        m_pManager->m_Pool.Free(m_pManager->Take(nh));
    }
    // When the other owners have gone meanwhile, the old number is released outright.
    const bool releaseOld = h->m_nRef == 1;
    if (!releaseOld) --h->m_nRef;
    {
        ResidentLock list(m_pManager->m_Resident);
        nh->SetAddress(address);
        nh->SetState(Handle::STATE_DIRTY);
        m_nDirtyNum.fetch_add(1, std::memory_order_relaxed);
        nh->m_nCheckCode = 0;
        nh->m_nImageStatus = 0;
        m_pManager->m_Resident.PushHead(nh);
        m_pManager->EndTransit();
        DropLock(h);
    }
    if (releaseOld) {
        Release(h);
        h->m_nRef = 0;
    }
    *block = newBlock;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Transfers

int16_t QelZMemVirtual::IORead(int32_t index, void* p) {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Read(p, int32_t(m_nBlockSize), uint64_t(index) * m_nBlockSize)
                             : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    return st;
}

int16_t QelZMemVirtual::IOWrite(int32_t index, const void* p) {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Write(p, int32_t(m_nBlockSize), uint64_t(index) * m_nBlockSize)
                             : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    if (st != 0) m_nPageOutFailures.fetch_add(1, std::memory_order_relaxed);
    return st;
}

int16_t QelZMemVirtual::WriteBackLocked(Handle* h) {
    const int16_t st = IOWrite(Index(h), h->GetAddress());
    if (st == 0 && h->GetState() == Handle::STATE_DIRTY) {
        h->SetState(Handle::STATE_CLEAN);
        m_nDirtyNum.fetch_sub(1, std::memory_order_relaxed);
    }
    return st;
}

void QelZMemVirtual::DropPinned(Handle* h) {
    QelZStBlock<QelZBlockSemaphore> managerLock(&m_pManager->m_Lock);
    ResidentLock list(m_pManager->m_Resident);
    --h->m_nPin;
    if (h->GetState() == Handle::STATE_DIRTY) {
        h->SetState(Handle::STATE_CLEAN);
        m_nDirtyNum.fetch_sub(1, std::memory_order_relaxed);
    }
    h->m_nCheckCode = 0;
    if (h->IsResident()) m_pManager->m_Pool.Free(m_pManager->Take(h));
}

int16_t QelZMemVirtual::ReadBlock(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    return h ? ReadBlock(h) : kQelZVMErrBadHandle;
}

int16_t QelZMemVirtual::ReadBlock(Handle* h) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsOwnHandle(h) || h->m_nRef <= 0) return kQelZVMErrBadHandle;
    void* p;
    {
        ResidentLock list(m_pManager->m_Resident);
        if (h->m_nLockKind != Handle::LOCK_NONE) return kQelZVMErrLocked;
        p = h->GetAddress();
        if (!p) return kQelZVMErrNotResident;
        ++h->m_nPin;
    }
    const int16_t st = IORead(Index(h), p);
    if (st != 0) {
        // Part of the block may have been overwritten: it is dropped from memory, and the data
        // file stands for it.
        DropPinned(h);
        return st;
    }
    ResidentLock list(m_pManager->m_Resident);
    --h->m_nPin;
    return 0;
}

int16_t QelZMemVirtual::WriteBlock(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    return h ? WriteBlock(h) : kQelZVMErrBadHandle;
}

int16_t QelZMemVirtual::WriteBlock(Handle* h) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsOwnHandle(h) || h->m_nRef <= 0) return kQelZVMErrBadHandle;
    const void* p;
    {
        ResidentLock list(m_pManager->m_Resident);
        if (h->GetState() != Handle::STATE_DIRTY) return kQelZVMErrNotDirty;
        if (h->m_nLockKind != Handle::LOCK_NONE) return kQelZVMErrLocked;
        p = h->GetAddress();
        if (!p) return kQelZVMErrNotResident;
        ++h->m_nPin;
    }
    const int16_t st = IOWrite(Index(h), p);
    ResidentLock list(m_pManager->m_Resident);
    --h->m_nPin;
    if (st == 0 && h->GetState() == Handle::STATE_DIRTY) {
        h->SetState(Handle::STATE_CLEAN);
        m_nDirtyNum.fetch_sub(1, std::memory_order_relaxed);
    }
    return st;
}

int32_t QelZMemVirtual::FlushDirty(int32_t maximum, int16_t* firstError) {
    if (!m_pHandles) return 0;
    if (maximum < 0) maximum = m_nAllocNum;
    const int32_t n = m_nBlockNum;
    if (maximum < 1 || n == 0) return 0;
    int32_t i = m_nFlushCursor < 0 ? 0 : (m_nFlushCursor >= n ? n - 1 : m_nFlushCursor);
    int32_t count = 0;
    for (int32_t k = 0; k < n; ++k, i = (i + 1 == n) ? 0 : i + 1) {
        Handle* h = m_pHandles + i;
        if (h->GetState() != Handle::STATE_DIRTY) continue;
        m_nFlushCursor = i;
        const int16_t st = WriteBlock(h);
        // A locked block stays dirty for a later flush; a failed write is reported.
        if (st != 0 && st != kQelZVMErrLocked && firstError && *firstError == 0) *firstError = st;
        if (++count >= maximum) break;
    }
    return count;
}

int32_t QelZMemVirtual::FlushDirtyBlock(int32_t maximum) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return FlushDirty(maximum, nullptr);
}

void QelZMemVirtual::ResetDirtyFlg(int32_t block) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h) return;
    ResidentLock list(m_pManager->m_Resident);
    if (h->GetState() != Handle::STATE_DIRTY) return;
    h->SetState(Handle::STATE_CLEAN);
    m_nDirtyNum.fetch_sub(1, std::memory_order_relaxed);
    if (h->IsResident()) m_pManager->m_Resident.MoveTail(h);
}

int32_t QelZMemVirtual::SwapInBlock(int32_t maximum) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!m_pHandles || maximum == 0 || m_nBlockNum == 0) return 0;
    const int32_t free = m_pManager->GetPoolBlockNum() - m_pManager->GetPoolUseNum();
    if (free <= 0) return 0;
    const int32_t limit = maximum >= 0 ? maximum : free;
    const int32_t n = m_nBlockNum;
    int32_t i = m_nSwapInCursor < 0 ? 0 : (m_nSwapInCursor >= n ? n - 1 : m_nSwapInCursor);
    int32_t count = 0;
    for (int32_t k = 0; k < n && count < limit; ++k, i = (i + 1 == n) ? 0 : i + 1) {
        Handle* h = m_pHandles + i;
        if (h->m_nRef <= 0 || h->m_nLock > 0 || h->IsResident() || h->GetState() != Handle::STATE_CLEAN)
            continue;
        m_nSwapInCursor = i;
        void* p = m_pManager->AllocRealMem(1);
        if (!p) break;
        if (IORead(i, p) != 0) {
            // Not kept as read; read-ahead stops at the first failure.
            m_pManager->FreeRealMem(p);
            break;
        }
        ResidentLock list(m_pManager->m_Resident);
        h->SetAddress(p);
        m_pManager->m_Resident.PushTail(h);
        m_pManager->EndTransit();
        ++count;
    }
    return count;
}

uint32_t QelZMemVirtual::GetCheckCode(int32_t block, uint8_t compute, uint8_t load) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* h = Allocated(block);
    if (!h) return 0;
    if (h->m_nCheckCode != 0) return h->m_nCheckCode;
    if (!compute) return 0;
    void* p;
    {
        ResidentLock list(m_pManager->m_Resident);
        p = h->GetAddress();
        if (p) ++h->m_nPin;
    }
    uint32_t code;
    if (p) {
        code = QelZMem::CalcCheckCode(p, int32_t(m_nBlockSize));
        ResidentLock list(m_pManager->m_Resident);
        --h->m_nPin;
    } else {
        if (!load) return 0;
        p = LockForReference(block);
        if (!p) return 0;
        code = QelZMem::CalcCheckCode(p, int32_t(m_nBlockSize));
        UnlockForReference(block);
    }
    if (code == 0) code = 1;
    h->m_nCheckCode = code;
    return code;
}

int32_t QelZMemVirtual::Optimize(int32_t blockA, int32_t blockB, uint8_t load,
                                 QelZMemVirtualHandleMap* table) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    Handle* ha = Valid(blockA);
    Handle* hb = Valid(blockB);
    if (!ha || !hb) return kQelZVMErrBadHandle;
    if (blockA == blockB) return blockA;
    if (GetCheckCode(blockA, 1, load) != GetCheckCode(blockB, 1, load)) return kQelZVMErrDiffer;
    if (ha->m_nRef <= 0 || hb->m_nRef <= 0 || ha->GetState() == Handle::STATE_EMPTY ||
        hb->GetState() == Handle::STATE_EMPTY)
        return kQelZVMErrBadHandle;

    bool same = false;
    if (load) {
        void* pa = LockForReference(blockA);
        void* pb = pa ? LockForReference(blockB) : nullptr;
        if (pa && pb) same = std::memcmp(pa, pb, m_nBlockSize) == 0;
        if (pb) UnlockForReference(blockB);
        if (pa) UnlockForReference(blockA);
    } else {
        void* pa;
        void* pb;
        {
            ResidentLock list(m_pManager->m_Resident);
            pa = ha->GetAddress();
            pb = hb->GetAddress();
            if (pa && pb) {
                ++ha->m_nPin;
                ++hb->m_nPin;
            }
        }
        if (pa && pb) {
            same = std::memcmp(pa, pb, m_nBlockSize) == 0;
            ResidentLock list(m_pManager->m_Resident);
            --ha->m_nPin;
            --hb->m_nPin;
        }
    }
    if (!same) return kQelZVMErrDiffer;

    // The block with fewer owners goes into the other; on a tie the first goes into the second.
    const bool mergeA = ha->m_nRef <= hb->m_nRef;
    const int32_t merged = mergeA ? blockA : blockB;
    const int32_t survivor = mergeA ? blockB : blockA;
    const int32_t dup = Dup(survivor);
    if (dup < 0) return dup;
    Free(merged);
    if (table) table->ModifyHandle(merged, survivor);
    return survivor;
}

// ---------------------------------------------------------------------------------------------
// File operations without the store's lock

int16_t QelZMemVirtual::FlushFileBuffers() {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Flush() : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    return st;
}

int16_t QelZMemVirtual::RefreshFile() {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Refresh() : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    return st;
}

int16_t QelZMemVirtual::ReadMemory(void* buffer, uint64_t offset) {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Read(buffer, int32_t(m_nBlockSize), offset) : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    return st;
}

int16_t QelZMemVirtual::WriteMemory(const void* buffer, uint64_t offset) {
    m_IOLock.LockFast();
    const int16_t st = m_pIO ? m_pIO->Write(buffer, int32_t(m_nBlockSize), offset) : kQelZVMErrNoFile;
    m_IOLock.Unlock();
    return st;
}

int16_t QelZMemVirtual::CopyToFile(const QelZFileSpecify*) { return kQelZVMErrNotSupported; }

int32_t QelZMemVirtual::MaintenanceVMFile() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return 1;
}

int32_t QelZMemVirtual::CutOffVMFile(int32_t, const char*) { return 1; }
