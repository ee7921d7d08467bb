#include "qelz/io/QelZStorageMemory.h"

#include <cstring>
#include <new>

QelZStorageMemory::QelZStorageMemory(void* data, int32_t length)
    : QelZStorageMemBrowse(data, length < 0 ? 0u : uint32_t(length)), m_bOwnBuffer(0) {}

QelZStorageMemory::~QelZStorageMemory() { purgeBuffer(); }

int16_t QelZStorageMemory::Write(const void* data, int32_t& count) {
    const int64_t left = int64_t(m_nLength) - m_nMarker;
    if (left <= 0) {
        count = 0;
        return kErrEndOfData;
    }
    if (count < 0) count = 0;
    if (count > left) count = int32_t(left);
    if (count > 0) {
        // The block is the caller's writable one or our own.
        std::memcpy(static_cast<uint8_t*>(const_cast<void*>(m_pBuffer)) + m_nMarker, data,
                    size_t(count));
        m_nMarker += count;
    }
    return 0;
}

int16_t QelZStorageMemory::SetLength(int32_t length) {
    if (length < 0) return kErrSetLength;
    uint8_t* block = nullptr;
    if (length > 0) {
        block = new (std::nothrow) uint8_t[size_t(length)];
        if (!block) return kErrSetLength;
        const int32_t keep = m_nLength < length ? m_nLength : length;
        if (keep > 0) std::memcpy(block, m_pBuffer, size_t(keep));
        std::memset(block + keep, 0, size_t(length - keep));
    }
    QelZStorageMemory::SetBuffer(block, length);
    m_bOwnBuffer = block ? 1 : 0;
    return 0;
}

void QelZStorageMemory::SetBuffer(const void* data, int32_t length) {
    if (m_bOwnBuffer && data != m_pBuffer) delete[] static_cast<const uint8_t*>(m_pBuffer);
    m_bOwnBuffer = 0;
    QelZStorageMemBrowse::SetBuffer(data, length);
}

void QelZStorageMemory::purgeBuffer() { QelZStorageMemory::SetBuffer(nullptr, 0); }
