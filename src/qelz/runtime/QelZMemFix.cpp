#include "qelz/runtime/QelZMemFix.h"

#include <cstring>
#include <new>

namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The address rounded up to a multiple of the block size.
unsigned char* AlignToBlock(unsigned char* p, uint32_t blockSize) {
    const uintptr_t r = Addr(p);
    const uintptr_t up = (r + blockSize - 1) / blockSize * blockSize;
    return p + (up - r);
}

}  // namespace

QelZMemFix::QelZMemFix() noexcept
    : m_pStorage(nullptr),
      m_pBase(nullptr),
      m_nBlockSize(0),
      m_nBlockNum(0),
      m_nUseNum(0),
      m_nHint(0),
      m_nBitNum(0),
      m_nWordNum(0),
      m_nWordAlloc(0),
      m_pBits(nullptr),
      m_pAlloc(nullptr),
      m_pPrevBase(nullptr),
      m_bBlockAlign(false) {}

QelZMemFix::~QelZMemFix() { End(); }

int16_t QelZMemFix::Init(uint32_t blockSize, uint32_t blockCount, QelZMemAlloc* allocator,
                         uint8_t blockAlignment) {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (m_pStorage || blockSize == 0 || blockCount == 0) return kErrInit;
    if (blockSize > UINT32_MAX - 3 || blockCount > uint32_t(INT32_MAX)) return kErrInit;
    const uint32_t size = (blockSize + 3) & ~uint32_t(3);
    const bool align = blockAlignment != 0;
    const uint64_t bytes = (uint64_t(blockCount) + (align ? 1 : 0)) * size;
    if (bytes > UINT32_MAX) return kErrInit;

    QelZMemAlloc* alloc = allocator ? allocator : &m_OwnAlloc;
    auto* storage = static_cast<unsigned char*>(alloc->Alloc(uint32_t(bytes)));
    if (!storage) return kErrInit;
    const int32_t words = int32_t((uint64_t(blockCount) + 31) / 32);
    uint32_t* bits = new (std::nothrow) uint32_t[size_t(words)]();
    if (!bits) {
        alloc->Free(storage);
        return kErrInit;
    }
    m_pAlloc = alloc;
    m_pStorage = storage;
    m_pBase = align ? AlignToBlock(storage, size) : storage;
    m_pPrevBase = m_pBase;
    m_nBlockSize = size;
    m_nBlockNum.store(int32_t(blockCount), std::memory_order_relaxed);
    m_nUseNum.store(0, std::memory_order_relaxed);
    m_nHint = 0;
    m_pBits = bits;
    m_nBitNum = int32_t(blockCount);
    m_nWordNum = words;
    m_nWordAlloc = words;
    m_bBlockAlign = align;
    return 0;
}

// Lowest clear bit in [from, to), or -1. Whole words are tested at once.
int32_t QelZMemFix::FindClear(int32_t from, int32_t to) const {
    if (from < 0) from = 0;
    for (int32_t w = from / 32; w * 32 < to; ++w) {
        uint32_t free = ~m_pBits[w];
        if (w == from / 32) free &= ~uint32_t(0) << (from % 32);
        if (to - w * 32 < 32) free &= (uint32_t(1) << (to - w * 32)) - 1;
        if (free) return w * 32 + __builtin_ctz(free);
    }
    return -1;
}

bool QelZMemFix::AnyInUse(int32_t from, int32_t to) const {
    for (int32_t i = from; i < to; ++i)
        if (m_pBits[i / 32] & (uint32_t(1) << (i % 32))) return true;
    return false;
}

void* QelZMemFix::Alloc() {
    // A full pool answers without waiting for the lock.
    if (m_nUseNum.load(std::memory_order_relaxed) >= m_nBlockNum.load(std::memory_order_relaxed))
        return nullptr;
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (!m_pBits || m_nUseNum.load(std::memory_order_relaxed) >= m_nBlockNum.load(std::memory_order_relaxed))
        return nullptr;
    int32_t i = FindClear(m_nHint, m_nBitNum);
    if (i < 0) i = FindClear(0, m_nBitNum);
    if (i < 0) {
        m_nHint = 0;
        return nullptr;
    }
    m_pBits[i / 32] |= uint32_t(1) << (i % 32);
    m_nHint = i;
    m_nUseNum.fetch_add(1, std::memory_order_relaxed);
    unsigned char* p = m_pBase + size_t(i) * m_nBlockSize;
    m_pAlloc->BeginAccess(p, m_nBlockSize);
    return p;
}

void QelZMemFix::Free(void* block) {
    if (!block || m_nUseNum.load(std::memory_order_relaxed) == 0) return;
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (!m_pBase || Addr(block) < Addr(m_pBase)) return;  // below the pool: not ours
    const uintptr_t index = (Addr(block) - Addr(m_pBase)) / m_nBlockSize;
    if (index >= uintptr_t(m_nBlockNum.load(std::memory_order_relaxed)) || index >= uintptr_t(m_nBitNum))
        return;
    const int32_t i = int32_t(index);
    const uint32_t bit = uint32_t(1) << (i % 32);
    if (!(m_pBits[i / 32] & bit)) return;
    m_pBits[i / 32] &= ~bit;
    m_nUseNum.fetch_sub(1, std::memory_order_relaxed);
    if (i < m_nHint) m_nHint = i;
    m_pAlloc->EndAccess(m_pBase + size_t(i) * m_nBlockSize, m_nBlockSize);
}

int16_t QelZMemFix::ModifyBlockNum(uint32_t blockCount) {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (!m_pStorage) return kErrNotSetUp;
    if (blockCount > uint32_t(INT32_MAX)) return kErrModify;
    const int32_t n = int32_t(blockCount);
    const int32_t old = m_nBlockNum.load(std::memory_order_relaxed);
    if (n < old && AnyInUse(n, m_nBitNum)) return kErrModify;
    const uint64_t bytes = (uint64_t(n) + (m_bBlockAlign ? 1 : 0)) * m_nBlockSize;
    // A size of 0 would make the allocator free the storage instead of resizing it.
    if (bytes == 0 || bytes > UINT32_MAX) return kErrModify;
    auto* area = static_cast<unsigned char*>(m_pAlloc->Realloc(m_pStorage, uint32_t(bytes)));
    if (!area) return kErrModify;

    int16_t result = 0;
    if (area != m_pStorage) {
        const size_t oldOffset = size_t(m_pBase - m_pStorage);
        m_pPrevBase = m_pBase;
        m_pStorage = area;
        m_pBase = m_bBlockAlign ? AlignToBlock(area, m_nBlockSize) : area;
        const size_t newOffset = size_t(m_pBase - area);
        // The resize kept the bytes at their distance from the area's start; the blocks must
        // start at the new base.
        if (newOffset != oldOffset)
            std::memmove(m_pBase, area + oldOffset, size_t(n < old ? n : old) * m_nBlockSize);
        if (m_nUseNum.load(std::memory_order_relaxed) > 0) result = 1;
    }

    // The bitmap never holds fewer words than its bit count needs.
    const int32_t words = int32_t((int64_t(n) + 31) / 32);
    if (n <= m_nBitNum) {
        m_nBitNum = n;
        m_nWordNum = words;
    } else {
        if (words > m_nWordAlloc) {
            uint32_t* bits = new (std::nothrow) uint32_t[size_t(words)]();
            if (bits) {
                std::memcpy(bits, m_pBits, sizeof(uint32_t) * size_t(m_nWordNum));
                delete[] m_pBits;
                m_pBits = bits;
                m_nWordAlloc = words;
            }
        }
        if (words <= m_nWordAlloc) {
            for (int32_t i = m_nBitNum; i < n; ++i) m_pBits[i / 32] &= ~(uint32_t(1) << (i % 32));
            m_nBitNum = n;
            m_nWordNum = words;
        }
        // Otherwise the bit count stays: blocks beyond it are never handed out.
    }
    m_nHint = 0;
    m_nBlockNum.store(n, std::memory_order_relaxed);
    return result;
}

void* QelZMemFix::UpdateAddress(const void* address) {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    return reinterpret_cast<void*>(Addr(m_pBase) + (Addr(address) - Addr(m_pPrevBase)));
}

bool QelZMemFix::IsAddressChangeIfModify() {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    return (m_pAlloc ? m_pAlloc : &m_OwnAlloc)->IsAddressChangeIfModify();
}

bool QelZMemFix::CanExpandRealMem(int32_t blocks) {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (!m_pAlloc) return true;
    const int64_t avail = m_pAlloc->GetAvailablePhysicalMemoryBytes();
    if (avail < 0) return true;
    return !(avail - kKeepFreeBytes < int64_t(blocks) * int64_t(m_nBlockSize));
}

int16_t QelZMemFix::End() {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (m_pStorage) m_pAlloc->Free(m_pStorage);
    delete[] m_pBits;
    m_pStorage = nullptr;
    m_pBase = nullptr;
    m_pPrevBase = nullptr;
    m_pBits = nullptr;
    m_nBitNum = 0;
    m_nWordNum = 0;
    m_nWordAlloc = 0;
    m_nBlockSize = 0;
    m_nBlockNum.store(0, std::memory_order_relaxed);
    m_nUseNum.store(0, std::memory_order_relaxed);
    m_nHint = 0;
    m_pAlloc = nullptr;
    return 0;
}

uint32_t QelZMemFix::GetBlockSize() {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    return m_nBlockSize;
}

int32_t QelZMemFix::GetBlockNum() { return m_nBlockNum.load(std::memory_order_relaxed); }

void* QelZMemFix::GetBase() {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    return m_pBase;
}

int32_t QelZMemFix::GetBlockIndex(const void* address) {
    QelZStBlock<QelZSemaphore> lock(&m_Sem);
    if (!m_pBase || Addr(address) < Addr(m_pBase)) return -1;
    const uintptr_t index = (Addr(address) - Addr(m_pBase)) / m_nBlockSize;
    return index < uintptr_t(m_nBlockNum.load(std::memory_order_relaxed)) ? int32_t(index) : -1;
}
