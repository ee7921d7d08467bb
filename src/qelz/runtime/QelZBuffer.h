// Owning typed arrays. QelZBuffer<T> keeps a heap block of T elements with its count, an
// ownership flag and an optional watch location (a pointer variable of the owner's that mirrors
// the data pointer). QelZBufferAligned<T, A> takes its block from the aligned allocator. Every
// block a buffer allocates is counted in the process-wide tally g_QelZBufferAllocatedMemoryBytes.
// Exhausted memory never throws out of a buffer: the operations return null and leave it empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

#include "qelz/runtime/QelZMem.h"
#include "qelz/runtime/QelZSemaphore.h"

// Bytes and blocks of all counted buffer blocks, with their peaks. Every change is made under
// m_Lock. The members have no initialisers on purpose: the object is zeroed before any dynamic
// initialisation, so buffers built by other modules' static constructors are counted correctly
// whatever the order of initialisation.
struct QelZBufferTally {
    QelZSemaphore m_Lock;
    int64_t m_nBytes;
    int64_t m_nPeakBytes;
    int64_t m_nBlocks;
    int64_t m_nPeakBlocks;

    struct Values {
        int64_t bytes, peakBytes, blocks, peakBlocks;
    };

    void Count(int64_t bytes) noexcept {
        m_Lock.LockFast();
        m_nBytes += bytes;
        if (m_nBytes > m_nPeakBytes) m_nPeakBytes = m_nBytes;
        m_nBlocks += 1;
        if (m_nBlocks > m_nPeakBlocks) m_nPeakBlocks = m_nBlocks;
        m_Lock.Unlock();
    }
    void Uncount(int64_t bytes) noexcept {
        m_Lock.LockFast();
        m_nBytes -= bytes;
        m_nBlocks -= 1;
        m_Lock.Unlock();
    }
    // A consistent copy of the four counters.
    Values Get() noexcept {
        m_Lock.LockFast();
        Values v{m_nBytes, m_nPeakBytes, m_nBlocks, m_nPeakBlocks};
        m_Lock.Unlock();
        return v;
    }
};

extern QelZBufferTally g_QelZBufferAllocatedMemoryBytes;

// Default alignment (1) and alignment offset (0) of aligned buffers.
uint32_t QelZBufferAligned_GetDefAlignment() noexcept;
uint32_t QelZBufferAligned_GetDefAlignOffset() noexcept;

// Raises the failed-assertion report of an aligned buffer asked to release data that did not
// come from the aligned allocator.
void QelZBufferAligned_ReportForeignData() noexcept;

template <class T>
class QelZBuffer {
public:
    QelZBuffer() noexcept : m_pData(nullptr), m_nCount(0), m_bAutoDelete(1), m_ppWatch(nullptr) {}
    explicit QelZBuffer(int32_t count, uint8_t autoDelete = 1) noexcept : QelZBuffer() {
        QelZBuffer::NewFunc(count, autoDelete);
    }
    // Deep copy; the copy always owns its block and has no watch location. Exhausted memory
    // gives an empty copy; an exception of an element's assignment passes on.
    QelZBuffer(const QelZBuffer& src) : QelZBuffer() {
        if (QelZBuffer::NewFunc(src.m_nCount, 1)) CopyElements(src);
    }
    // Deep copy into this buffer, keeping its ownership flag and watch location. A failed
    // allocation leaves this buffer empty.
    QelZBuffer& operator=(const QelZBuffer& src) {
        if (this != &src && New(src.m_nCount, m_bAutoDelete)) CopyElements(src);
        return *this;
    }

    // Frees and uncounts the block (unless the watch location holds null: then the block is in
    // other hands) and empties the buffer. 0, or -1 when there was no block.
    virtual int16_t DeleteFunc() noexcept {
        if (!m_pData) return -1;
        if (!m_ppWatch || *m_ppWatch) {
            delete[] m_pData;
            g_QelZBufferAllocatedMemoryBytes.Uncount(Bytes(m_nCount));
        }
        m_pData = nullptr;
        m_nCount = 0;
        if (m_ppWatch) *m_ppWatch = nullptr;
        return 0;
    }
    // Replaces the block with count new elements (contents are not carried over; plain elements
    // are not cleared). Returns the first element, or null for count <= 0 or no memory.
    virtual T* NewFunc(int32_t count, uint8_t autoDelete) noexcept {
        if (m_bAutoDelete) DeleteFunc();
        m_pData = nullptr;
        m_nCount = 0;
        m_bAutoDelete = autoDelete;
        if (count <= 0 || !Fits(count)) return nullptr;
        const int64_t bytes = Bytes(count);
        m_nCount = count;
        g_QelZBufferAllocatedMemoryBytes.Count(bytes);
        T* p = nullptr;
        try {
            p = new (std::nothrow) T[std::size_t(count)];
        } catch (...) {
            p = nullptr;  // an element constructor threw; the array is already released
        }
        if (!p) {
            g_QelZBufferAllocatedMemoryBytes.Uncount(bytes);
            m_nCount = 0;
        }
        m_pData = p;
        return m_pData;
    }
    virtual ~QelZBuffer() {
        if (m_bAutoDelete) QelZBuffer::DeleteFunc();
    }
    // Hands an owned block to the caller (who releases it with delete[]): the buffer stops
    // owning and uncounts it but still shows it. Null when the buffer does not own its block.
    virtual T* Detach() noexcept {
        if (!m_bAutoDelete) return nullptr;
        m_bAutoDelete = 0;
        if (m_pData) g_QelZBufferAllocatedMemoryBytes.Uncount(Bytes(m_nCount));
        return m_pData;
    }

    // NewFunc, then the new data pointer is written to the watch location if there is one.
    T* New(int32_t count, uint8_t autoDelete = 1) noexcept {
        NewFunc(count, autoDelete);
        if (m_ppWatch) *m_ppWatch = m_pData;
        return m_pData;
    }
    // NewFunc; the new data pointer goes to the old watch location (if any) and to *watch, which
    // becomes the watch location.
    T* New(int32_t count, uint8_t autoDelete, T** watch) noexcept {
        NewFunc(count, autoDelete);
        if (m_ppWatch) *m_ppWatch = m_pData;
        m_ppWatch = watch;
        if (m_ppWatch) *m_ppWatch = m_pData;
        return m_pData;
    }

    T* GetData() noexcept { return m_pData; }
    const T* GetData() const noexcept { return m_pData; }
    int32_t GetCount() const noexcept { return m_nCount; }
    uint8_t IsAutoDelete() const noexcept { return m_bAutoDelete; }
    T** GetWatch() const noexcept { return m_ppWatch; }
    T& operator[](int32_t i) noexcept { return m_pData[i]; }
    const T& operator[](int32_t i) const noexcept { return m_pData[i]; }

protected:
    static int64_t Bytes(int32_t count) noexcept { return int64_t(count) * int64_t(sizeof(T)); }
    static bool Fits(int32_t count) noexcept {
        return uint64_t(count) <= std::numeric_limits<std::size_t>::max() / sizeof(T);
    }
    void CopyElements(const QelZBuffer& src) {
        for (int32_t i = 0; i < m_nCount && i < src.m_nCount; ++i) m_pData[i] = src.m_pData[i];
    }

    T* m_pData;
    int32_t m_nCount;
    uint8_t m_bAutoDelete;
    T** m_ppWatch;
};

// The owning array of plain elements whose block comes from QelZMem::AllocAligned. Elements are
// never constructed or destroyed one by one, and an aligned block is never handed out. A is part
// of the type only.
template <class T, int A>
class QelZBufferAligned : public QelZBuffer<T> {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "aligned buffers hold plain elements only");
    using Base = QelZBuffer<T>;

public:
    QelZBufferAligned() noexcept
        : m_pRaw(nullptr),
          m_nAlign(QelZBufferAligned_GetDefAlignment()),
          m_nAlignOffset(QelZBufferAligned_GetDefAlignOffset()) {}
    explicit QelZBufferAligned(int32_t count, uint8_t autoDelete = 1) noexcept : QelZBufferAligned() {
        QelZBufferAligned::NewFunc(count, autoDelete);
    }
    QelZBufferAligned(const QelZBufferAligned& src) noexcept : QelZBufferAligned() {
        if (QelZBufferAligned::NewFunc(src.m_nCount, 1)) this->CopyElements(src);
    }
    QelZBufferAligned& operator=(const QelZBufferAligned& src) noexcept {
        Base::operator=(src);  // allocates through this form's NewFunc
        return *this;
    }

    int16_t DeleteFunc() noexcept override {
        if (!this->m_pData) return -1;
        if (!this->m_ppWatch || *this->m_ppWatch) {
            if (m_pRaw) {
                QelZMem::FreeAligned(m_pRaw);
                g_QelZBufferAllocatedMemoryBytes.Uncount(Base::Bytes(this->m_nCount));
            } else {
                QelZBufferAligned_ReportForeignData();
            }
        }
        this->m_pData = nullptr;
        this->m_nCount = 0;
        m_pRaw = nullptr;
        if (this->m_ppWatch) *this->m_ppWatch = nullptr;
        return 0;
    }
    T* NewFunc(int32_t count, uint8_t autoDelete) noexcept override {
        if (this->m_bAutoDelete) DeleteFunc();
        this->m_pData = nullptr;
        this->m_nCount = 0;
        m_pRaw = nullptr;
        this->m_bAutoDelete = autoDelete;
        if (count <= 0) return nullptr;
        const int64_t bytes = Base::Bytes(count);
        if (bytes > int64_t(UINT32_MAX)) return nullptr;
        this->m_nCount = count;
        g_QelZBufferAllocatedMemoryBytes.Count(bytes);
        // The default alignment of 1 would place the block one byte past the raw block; elements
        // are always given at least their natural alignment.
        const uint32_t align = m_nAlign < alignof(T) ? uint32_t(alignof(T)) : m_nAlign;
        void* p = QelZMem::AllocAligned(&m_pRaw, uint32_t(bytes), align, m_nAlignOffset);
        if (!p) {
            g_QelZBufferAllocatedMemoryBytes.Uncount(bytes);
            this->m_nCount = 0;
            m_pRaw = nullptr;
        }
        this->m_pData = static_cast<T*>(p);
        return this->m_pData;
    }
    ~QelZBufferAligned() override {
        if (this->m_bAutoDelete) QelZBufferAligned::DeleteFunc();
    }
    T* Detach() noexcept override {
        if (!this->m_bAutoDelete || m_pRaw) return nullptr;
        this->m_bAutoDelete = 0;
        return this->m_pData;
    }

    uint32_t GetAlignment() const noexcept { return m_nAlign; }
    uint32_t GetAlignOffset() const noexcept { return m_nAlignOffset; }

protected:
    void* m_pRaw;
    uint32_t m_nAlign;
    uint32_t m_nAlignOffset;
};
