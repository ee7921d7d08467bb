// QelZBufferRealloc<T>: the owning array of plain elements whose block comes from the C allocator
// (malloc, realloc, free) instead of array new and delete, so that it can grow or shrink in place
// with ReallocFunc. Like every buffer it counts its block in the process-wide tally.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "qelz/runtime/QelZBuffer.h"

template <class T>
class QelZBufferRealloc : public QelZBuffer<T> {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "reallocating buffers hold plain elements only");
    using Base = QelZBuffer<T>;

public:
    QelZBufferRealloc() noexcept = default;
    QelZBufferRealloc(const QelZBufferRealloc&) = delete;
    QelZBufferRealloc& operator=(const QelZBufferRealloc&) = delete;

    // Frees and uncounts the block (unless the watch location holds null: then the block is in
    // other hands) and empties the buffer. 0, or -1 when there was no block.
    int16_t DeleteFunc() noexcept override {
        if (!this->m_pData) return -1;
        if (!this->m_ppWatch || *this->m_ppWatch) {
            std::free(this->m_pData);
            g_QelZBufferAllocatedMemoryBytes.Uncount(Base::Bytes(this->m_nCount));
        }
        this->m_pData = nullptr;
        this->m_nCount = 0;
        if (this->m_ppWatch) *this->m_ppWatch = nullptr;
        return 0;
    }
    // Replaces the block with count uninitialised elements. Null for count <= 0 or no memory
    // (the buffer is then empty and the tally as it was).
    T* NewFunc(int32_t count, uint8_t autoDelete) noexcept override {
        if (this->m_bAutoDelete) DeleteFunc();
        this->m_pData = nullptr;
        this->m_nCount = 0;
        this->m_bAutoDelete = autoDelete;
        if (count <= 0 || !Base::Fits(count)) return nullptr;
        const int64_t bytes = Base::Bytes(count);
        g_QelZBufferAllocatedMemoryBytes.Count(bytes);
        T* p = static_cast<T*>(std::malloc(std::size_t(bytes)));
        if (!p) {
            g_QelZBufferAllocatedMemoryBytes.Uncount(bytes);
            return nullptr;
        }
        this->m_pData = p;
        this->m_nCount = count;
        return p;
    }
    // Moves or resizes the block to count elements, keeping the leading ones. Null on failure
    // (the old block and the tally stay), also for a block the buffer does not own. A count of 0 or less releases an owned block and gives
    // null.
    virtual T* ReallocFunc(int32_t count) noexcept {
        if (count <= 0) {
            if (this->m_bAutoDelete) DeleteFunc();
            return nullptr;
        }
        // A block the buffer does not own is never moved.
        if (!Base::Fits(count) || (this->m_pData && !this->m_bAutoDelete)) return nullptr;
        const int64_t bytes = Base::Bytes(count);
        g_QelZBufferAllocatedMemoryBytes.Count(bytes);
        T* p = static_cast<T*>(std::realloc(this->m_pData, std::size_t(bytes)));
        if (!p) {
            g_QelZBufferAllocatedMemoryBytes.Uncount(bytes);
            return nullptr;
        }
        if (this->m_pData) g_QelZBufferAllocatedMemoryBytes.Uncount(Base::Bytes(this->m_nCount));
        this->m_pData = p;
        this->m_nCount = count;
        if (this->m_ppWatch) *this->m_ppWatch = p;
        return p;
    }
    ~QelZBufferRealloc() override {
        if (this->m_bAutoDelete) QelZBufferRealloc::DeleteFunc();
        this->m_bAutoDelete = 0;  // the base destructor must not release the block again
        this->m_pData = nullptr;
    }
};
