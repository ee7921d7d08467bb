#include "qely/QelYMemAlloc_Mac.h"

// The base's destructor would reach only the base's FreeInternal; blocks of this allocator are
// released as arrays, so the records are emptied here first.
QelYMemAlloc_Mac::~QelYMemAlloc_Mac() { AutomaticAllFree(); }

void* QelYMemAlloc_Mac::AllocInternal(uint32_t size) {
    return new unsigned char[size == 0 ? 1 : size];
}

void* QelYMemAlloc_Mac::ReallocInternal(void* /*block*/, uint32_t /*newSize*/, uint32_t /*oldSize*/) {
    return nullptr;
}

void QelYMemAlloc_Mac::FreeInternal(void* block, uint32_t /*size*/) {
    delete[] static_cast<unsigned char*>(block);
}
