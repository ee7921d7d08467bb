#include "qelz/runtime/QelZMemAlloc.h"

#include <cstdlib>

void* QelZMemAlloc::AllocInternal(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void* QelZMemAlloc::ReallocInternal(void* block, uint32_t newSize, uint32_t /*oldSize*/) {
    return std::realloc(block, newSize == 0 ? 1 : newSize);
}

void QelZMemAlloc::FreeInternal(void* block, uint32_t /*size*/) { std::free(block); }

// Virtual calls made here reach this class's own operations.
QelZMemAlloc::~QelZMemAlloc() { AutomaticAllFree(); }

void QelZMemAlloc::AutomaticAllFree() {
    const int32_t n = m_List.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const _QELZMEMALLOC_ELEMENT e = *m_List.Get(0);
        m_List.DelTop();
        FreeInternal(e.address, e.size);
    }
}

int32_t QelZMemAlloc::Find(const void* block) const {
    const int32_t n = m_List.GetNum();
    for (int32_t i = 0; i < n; ++i)
        if (m_List.Get(i)->address == block) return i;
    return -1;
}

void* QelZMemAlloc::Alloc(uint32_t size) {
    void* p = AllocInternal(size);
    if (!p) return nullptr;
    try {
        m_List.InsTop(_QELZMEMALLOC_ELEMENT{p, size});
    } catch (...) {
        // A block that cannot be recorded is not handed out.
        FreeInternal(p, size);
        return nullptr;
    }
    return p;
}

void QelZMemAlloc::Free(void* block) {
    if (!block) return;
    const int32_t i = Find(block);
    if (i < 0) return;
    const uint32_t size = m_List.Get(i)->size;
    m_List.Del(i);
    FreeInternal(block, size);
}

void* QelZMemAlloc::Realloc(void* block, uint32_t size) {
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    if (!block) return Alloc(size);
    const int32_t i = Find(block);
    if (i < 0) return nullptr;
    _QELZMEMALLOC_ELEMENT* e = m_List.Get(i);
    void* q = ReallocInternal(block, size, e->size);
    if (!q) return nullptr;
    // The record is updated where it stands: no allocation, so the new block is always recorded.
    e->address = q;
    e->size = size;
    return q;
}

void QelZMemAlloc::BeginAccess(void* /*block*/, uint32_t /*size*/) {}

void QelZMemAlloc::EndAccess(void* /*block*/, uint32_t /*size*/) {}

bool QelZMemAlloc::IsAddressChangeIfModify() { return true; }

int16_t QelZMemAlloc::SetReserveFact(double /*fact*/, int32_t /*value*/) { return -1; }

int64_t QelZMemAlloc::GetMaxAllocSpace() { return 0; }

int64_t QelZMemAlloc::GetAvailablePhysicalMemoryBytes() { return -1; }

bool QelZMemAlloc::GetBlockSize(const void* block, uint32_t* size) const {
    const int32_t i = Find(block);
    if (i < 0) return false;
    if (size) *size = m_List.Get(i)->size;
    return true;
}
