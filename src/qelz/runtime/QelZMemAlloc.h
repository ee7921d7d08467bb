// An allocator with replaceable storage operations that records every block it hands out, so that
// it can answer a block's size and free everything it still holds when it is destroyed. One
// allocator is used by one thread at a time (the pool calls its allocator under its own lock).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"

struct _QELZMEMALLOC_ELEMENT {
    void* address;  // the block handed out
    uint32_t size;  // its size in bytes as requested
};

class QelZMemAlloc {
public:
    QelZMemAlloc() = default;
    QelZMemAlloc(const QelZMemAlloc&) = delete;
    QelZMemAlloc& operator=(const QelZMemAlloc&) = delete;

    // Storage operations that a derived allocator replaces; here the system heap.
    virtual void* AllocInternal(uint32_t size);
    virtual void* ReallocInternal(void* block, uint32_t newSize, uint32_t oldSize);
    virtual void FreeInternal(void* block, uint32_t size);
    // Frees every block still recorded.
    virtual void AutomaticAllFree();
    // Frees what is still recorded through this class's FreeInternal. A derived allocator whose
    // storage differs calls AutomaticAllFree in its own destructor.
    virtual ~QelZMemAlloc();

    // null is ignored, and so is an address this allocator did not hand out.
    virtual void Free(void* block);
    // Size 0 frees the block and returns null; a null block is Alloc(size); an unknown block
    // gives null. On failure the old block stays valid and recorded.
    virtual void* Realloc(void* block, uint32_t size);
    // A new block, or null.
    virtual void* Alloc(uint32_t size);
    // Called by the pool when one of its blocks is handed out and given back; no effect here.
    virtual void BeginAccess(void* block, uint32_t size);
    virtual void EndAccess(void* block, uint32_t size);
    // Whether a resized block may move: true.
    virtual bool IsAddressChangeIfModify();
    // Not supported here: -1.
    virtual int16_t SetReserveFact(double fact, int32_t value);
    // Unknown here: 0.
    virtual int64_t GetMaxAllocSpace();
    // Unknown here: -1.
    virtual int64_t GetAvailablePhysicalMemoryBytes();

    // The recorded size of a block this allocator handed out; false for an unknown block.
    bool GetBlockSize(const void* block, uint32_t* size) const;
    // Number of blocks recorded.
    int32_t GetBlockNum() const { return m_List.GetNum(); }

private:
    int32_t Find(const void* block) const;

    QelZListTemplate<_QELZMEMALLOC_ELEMENT> m_List;
};
