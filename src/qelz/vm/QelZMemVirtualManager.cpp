#include "qelz/vm/QelZMemVirtualManager.h"

#include <new>

#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZMemAlloc.h"

namespace {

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

QelZMemVirtualManager::QelZMemVirtualManager() noexcept
    : m_pAlloc(nullptr),
      m_nGrowStep(0),
      m_nGrowCap(0),
      m_nEvictCursor(-1),
      m_bCleanFirst(false),
      m_bInit(false),
      m_nBlockSize(0),
      m_nTransit(0) {}

QelZMemVirtualManager::~QelZMemVirtualManager() { End(); }

int16_t QelZMemVirtualManager::Init(uint32_t blockSize, uint32_t blockCount, QelZMemAlloc* allocator) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (IsInit()) return kQelZVMErrAlreadyInit;
    int16_t st;
    try {
        st = m_Pool.Init(blockSize, blockCount, allocator, 1);
    } catch (const std::bad_alloc&) {
        // An allocator may report exhaustion by the standard exception.
        st = kQelZVMErrPoolInit;
    }
    if (st != 0) return st;
    m_pAlloc = allocator;
    m_nGrowStep = 0;
    m_nGrowCap = 0;
    m_bCleanFirst = false;
    m_nEvictCursor = -1;
    m_nTransit.store(0, std::memory_order_relaxed);
    m_nBlockSize.store(m_Pool.GetBlockSize(), std::memory_order_release);
    m_bInit.store(true, std::memory_order_release);
    return 0;
}

int16_t QelZMemVirtualManager::End() {
    m_Lock.Lock();
    if (!IsInit()) {
        m_Lock.Unlock();
        return kQelZVMErrNotInit;
    }
    // A store takes its own lock before the manager's: each is disposed with the manager's lock
    // released.
    while (QelZMemVirtual* store = m_Stores.DelTop()) {
        m_Lock.Unlock();
        store->Dispose();
        delete store;
        m_Lock.Lock();
    }
    {
        // Handles of stores made outside the list lose their pool blocks with the pool.
        ResidentLock list(m_Resident);
        while (QelZMemVirtualHandle* h = m_Resident.Head()) {
            m_Resident.Unlink(h);
            h->SetAddress(nullptr);
        }
    }
    m_Pool.End();
    m_bInit.store(false, std::memory_order_release);
    m_nBlockSize.store(0, std::memory_order_release);
    m_pAlloc = nullptr;
    m_nTransit.store(0, std::memory_order_relaxed);
    m_nEvictCursor = -1;
    m_Lock.Unlock();
    return 0;
}

QelZMemVirtual* QelZMemVirtualManager::Create(uint32_t blockCount, const QelZFileSpecify* file,
                                              QelZMemVirtualFileIO* io, int32_t growthStep,
                                              int32_t maximumBlocks) {
    if (!IsInit()) return nullptr;
    QelZMemVirtual* store = new (std::nothrow) QelZMemVirtual(this);
    if (!store) return nullptr;
    if (store->Create(blockCount, file, io, growthStep, maximumBlocks) != 0) {
        delete store;
        return nullptr;
    }
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_Stores.InsTop(store);
    return store;
}

QelZMemVirtual* QelZMemVirtualManager::Open(const QelZFileSpecify* file, QelZMemVirtualFileIO* io,
                                            int32_t growthStep, int32_t maximumBlocks) {
    if (!IsInit()) return nullptr;
    QelZMemVirtual* store = new (std::nothrow) QelZMemVirtual(this);
    if (!store) return nullptr;
    if (store->Open(file, io, growthStep, maximumBlocks) != 0) {
        delete store;
        return nullptr;
    }
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_Stores.InsTop(store);
    return store;
}

bool QelZMemVirtualManager::RemoveStore(QelZMemVirtual* store) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    for (int32_t i = m_Stores.GetNum() - 1; i >= 0; --i) {
        if (m_Stores.Get(i) == store) {
            m_Stores.Del(i);
            return true;
        }
    }
    return false;
}

int16_t QelZMemVirtualManager::Close(QelZMemVirtual* store) {
    if (!IsInit()) return kQelZVMErrNotInit;
    if (!store || !RemoveStore(store)) return kQelZVMErrNotMember;
    const int16_t st = store->Close();
    delete store;
    return st;
}

int16_t QelZMemVirtualManager::Dispose(QelZMemVirtual* store) {
    if (!IsInit()) return kQelZVMErrNotInit;
    if (!store || !RemoveStore(store)) return kQelZVMErrNotMember;
    const int16_t st = store->Dispose();
    delete store;
    return st;
}

void* QelZMemVirtualManager::AllocRealMem(uint8_t evict) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInit()) return nullptr;
    if (void* p = m_Pool.Alloc()) {
        m_nTransit.fetch_add(1, std::memory_order_relaxed);
        return p;
    }

    // The pool grows by itself only with a growth step, and only as far as the machine allows
    // while the expansion limiter is on.
    if (m_nGrowStep > 0 && (!QelZGlobalFlags::m_bRealMemExpansionLimiter.load(std::memory_order_relaxed) ||
                            m_Pool.CanExpandRealMem(m_nGrowStep))) {
        const int64_t blockSize = int64_t(GetBlockSize());
        if (m_pAlloc) {
            const int64_t space = m_pAlloc->GetMaxAllocSpace();
            if (space > 0 && blockSize > 0) {
                int64_t n = space / blockSize;
                if (n > 0) --n;  // the pool is block-aligned: one block goes to the alignment
                if (n > 0 && n < m_nGrowCap) m_nGrowCap = int32_t(n);
            }
        }
        const int32_t current = m_Pool.GetBlockNum();
        int64_t target = int64_t(current) + m_nGrowStep;
        if (target > m_nGrowCap) target = m_nGrowCap;
        if (target > current && ModifyRealMem(uint32_t(target)) == 0) {
            if (void* p = m_Pool.Alloc()) {
                m_nTransit.fetch_add(1, std::memory_order_relaxed);
                return p;
            }
        }
        // After a move (1) the request goes on as if the pool had not grown.
    }

    if (!evict) return nullptr;
    void* p;
    {
        ResidentLock list(m_Resident);
        p = EvictLocked();
    }
    if (p) m_nTransit.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* QelZMemVirtualManager::Take(QelZMemVirtualHandle* h) noexcept {
    void* p = h->GetAddress();
    m_Resident.Unlink(h);
    h->SetAddress(nullptr);
    return p;
}

void* QelZMemVirtualManager::EvictLocked() {
    const int32_t n = m_Resident.GetNum();
    if (n == 0) return nullptr;

    bool cleanOnly;
    if (m_nEvictCursor < 0 || m_nEvictCursor >= n || !m_bCleanFirst) {
        m_nEvictCursor = n - 1;
        cleanOnly = m_bCleanFirst;
    } else {
        QelZMemVirtualHandle* tail = m_Resident.Tail();
        if (!tail->IsBusy() && tail->GetState() == QelZMemVirtualHandle::STATE_CLEAN) {
            m_nEvictCursor = n - 1;
            return Take(tail);
        }
        cleanOnly = true;
    }
    int32_t start;
    if (m_nEvictCursor < int32_t(int64_t(2) * n / 3)) {
        cleanOnly = false;
        start = n - 1;
    } else {
        start = m_nEvictCursor;
    }

    // First pass: from the start toward the head. Clean blocks are taken as they come; dirty
    // ones are written back and taken unless only clean blocks are wanted. Empty blocks have
    // nothing in the data file to stand for them and are never taken.
    int32_t i = start;
    for (QelZMemVirtualHandle* h = m_Resident.At(start); h; --i, h = m_Resident.Prev(h)) {
        if (h->IsBusy()) continue;
        const uint8_t state = h->GetState();
        if (state == QelZMemVirtualHandle::STATE_CLEAN) {
            m_nEvictCursor = i;
            return Take(h);
        }
        if (!cleanOnly && state == QelZMemVirtualHandle::STATE_DIRTY &&
            h->m_pOwner->WriteBackLocked(h) == 0)
            return Take(h);
    }
    if (!cleanOnly) return nullptr;

    // Second pass when no clean block was found at or below the cursor: the whole list, with
    // dirty blocks written back.
    i = n - 1;
    for (QelZMemVirtualHandle* h = m_Resident.Tail(); h; --i, h = m_Resident.Prev(h)) {
        if (h->IsBusy()) continue;
        const uint8_t state = h->GetState();
        if (state == QelZMemVirtualHandle::STATE_CLEAN) {
            m_nEvictCursor = i;
            return Take(h);
        }
        if (state == QelZMemVirtualHandle::STATE_DIRTY && h->m_pOwner->WriteBackLocked(h) == 0)
            return Take(h);
    }
    return nullptr;
}

void QelZMemVirtualManager::FreeRealMem(void* address) {
    if (!address) return;
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInit()) return;
    const int32_t before = m_Pool.GetUseNum();
    m_Pool.Free(address);
    if (m_Pool.GetUseNum() < before) EndTransit();
}

bool QelZMemVirtualManager::IsPoolBlock(const void* address) {
    const uint32_t blockSize = GetBlockSize();
    if (!address || blockSize == 0) return false;
    const int32_t index = m_Pool.GetBlockIndex(address);
    if (index < 0) return false;
    return static_cast<const unsigned char*>(address) ==
           static_cast<unsigned char*>(m_Pool.GetBase()) + size_t(index) * blockSize;
}

int16_t QelZMemVirtualManager::ModifyRealMem(uint32_t blockCount) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    if (!IsInit()) return kQelZVMErrNotInit;
    if (blockCount > uint32_t(INT32_MAX)) return kQelZVMErrPoolBusy;
    const int32_t n = int32_t(blockCount);
    // Held throughout: no store can lock, link or move a resident block meanwhile.
    ResidentLock list(m_Resident);
    const int32_t current = m_Pool.GetBlockNum();
    const bool shrink = n < current;
    const bool mayMove = m_Pool.IsAddressChangeIfModify();
    if (shrink || mayMove) {
        for (QelZMemVirtualHandle* h = m_Resident.Head(); h; h = m_Resident.Next(h))
            if (h->IsBusy()) return kQelZVMErrPoolBusy;
        // A block in a caller's hands would be left behind by a move.
        if (mayMove && m_nTransit.load(std::memory_order_relaxed) > 0) return kQelZVMErrPoolBusy;
    }

    if (shrink) {
        const uint32_t blockSize = GetBlockSize();
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_Pool.GetBase());
        const uintptr_t end = base + uintptr_t(current) * blockSize;
        for (QelZMemVirtualHandle* h = m_Resident.Tail(); h;) {
            QelZMemVirtualHandle* prev = m_Resident.Prev(h);
            const uintptr_t a = reinterpret_cast<uintptr_t>(h->GetAddress());
            if (a >= base && a < end) {
                if ((a - base) % blockSize != 0) return kQelZVMErrNotMember;
                if ((a - base) / blockSize >= uintptr_t(n)) {
                    if (h->GetState() == QelZMemVirtualHandle::STATE_DIRTY) {
                        const int16_t st = h->m_pOwner->WriteBackLocked(h);
                        if (st != 0) return st;
                    }
                    m_Pool.Free(Take(h));
                }
            }
            h = prev;
        }
    }

    const int16_t st = m_Pool.ModifyBlockNum(blockCount);
    if (st < 0) return st;
    if (st == 1) {
        for (QelZMemVirtualHandle* h = m_Resident.Head(); h; h = m_Resident.Next(h))
            h->SetAddress(m_Pool.UpdateAddress(h->GetAddress()));
    }
    return st;
}

void QelZMemVirtualManager::SetGrowthStep(int32_t blocks) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_nGrowStep = blocks;
}

int32_t QelZMemVirtualManager::GetGrowthStep() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_nGrowStep;
}

void QelZMemVirtualManager::SetGrowthCap(int32_t blocks) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_nGrowCap = blocks;
}

int32_t QelZMemVirtualManager::GetGrowthCap() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_nGrowCap;
}

void QelZMemVirtualManager::SetCleanFirst(bool on) {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    m_bCleanFirst = on;
}

bool QelZMemVirtualManager::IsCleanFirst() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_bCleanFirst;
}

int32_t QelZMemVirtualManager::GetResidentNum() {
    ResidentLock list(m_Resident);
    return m_Resident.GetNum();
}

int32_t QelZMemVirtualManager::GetEvictCursor() {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    return m_nEvictCursor;
}
