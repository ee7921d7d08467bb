// The platform allocator of the tiled-image store's real-memory pool: the base runtime's recording
// allocator whose blocks come from array allocation (released as arrays) and which refuses to
// resize a block. Exhaustion raises std::bad_alloc from AllocInternal; the base's Alloc lets it pass.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZMemAlloc.h"

class QelYMemAlloc_Mac : public QelZMemAlloc {
public:
    QelYMemAlloc_Mac() = default;
    // Releases every block still recorded through this class's FreeInternal.
    ~QelYMemAlloc_Mac() override;

    // A new block from the array allocation operator (size 0 gives a 1-byte block).
    void* AllocInternal(uint32_t size) override;
    // Always null: the block stays as it is, so the base's Realloc keeps the old block and its
    // record.
    void* ReallocInternal(void* block, uint32_t newSize, uint32_t oldSize) override;
    // Releases a block made by AllocInternal; null is ignored.
    void FreeInternal(void* block, uint32_t size) override;
};
