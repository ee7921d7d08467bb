#include "qelz/io/QelZStorageMemoryWrite.h"

#include <cstdlib>
#include <cstring>
#include <limits>

QelZStorageMemoryWrite::QelZStorageMemoryWrite() noexcept
    : m_pBlock(nullptr),
      m_nCapacity(0),
      m_nDataLength(0),
      m_nWriteMarker(0),
      m_nBlocks(0),
      m_nEstimateSize(kUnitBytes) {}

QelZStorageMemoryWrite::~QelZStorageMemoryWrite() { std::free(m_pBlock); }

int16_t QelZStorageMemoryWrite::Reserve(int64_t need, bool first) {
    if (need <= m_nCapacity) return 0;
    const int64_t units = need <= 0 ? 1 : (need + kUnitBytes - 1) / kUnitBytes;
    int64_t capacity = units * kUnitBytes;
    // The estimate sizes the first block only when it holds what is asked for.
    if (first && m_nEstimateSize > 0 && m_nEstimateSize >= need) capacity = m_nEstimateSize;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    if (!block) return kErrNoMemory;
    if (m_pBlock) {
        std::memcpy(block, m_pBlock, size_t(m_nDataLength));
        std::free(m_pBlock);
    }
    m_pBlock = block;
    m_nCapacity = capacity;
    m_nBlocks = int32_t(units);
    return 0;
}

int16_t QelZStorageMemoryWrite::Write(const void* data, int32_t& count) {
    if (count <= 0) {
        count = 0;
        return 0;
    }
    const int64_t end = int64_t(m_nWriteMarker) + count;
    if (end > std::numeric_limits<int32_t>::max()) {
        count = 0;
        return kErrWrite;
    }
    const int16_t st = Reserve(end, m_pBlock == nullptr);
    if (st != 0) {
        count = 0;
        return st;
    }
    if (m_nWriteMarker > m_nDataLength)
        std::memset(m_pBlock + m_nDataLength, 0, size_t(m_nWriteMarker - m_nDataLength));
    std::memcpy(m_pBlock + m_nWriteMarker, data, size_t(count));
    m_nWriteMarker = int32_t(end);
    if (m_nWriteMarker > m_nDataLength) m_nDataLength = m_nWriteMarker;
    return 0;
}

int16_t QelZStorageMemoryWrite::Read(void* data, int32_t& count) {
    if (m_nWriteMarker >= m_nDataLength) {
        count = 0;
        return kErrEndOfData;
    }
    if (count < 0) count = 0;
    const int32_t left = m_nDataLength - m_nWriteMarker;
    if (count > left) count = left;
    if (count > 0) {
        std::memcpy(data, m_pBlock + m_nWriteMarker, size_t(count));
        m_nWriteMarker += count;
    }
    return 0;
}

int16_t QelZStorageMemoryWrite::SetMarker(int32_t offset, EStorageFrom from) {
    int64_t target;
    switch (from) {
        case FROM_BEGIN: target = offset; break;
        case FROM_CURRENT: target = int64_t(m_nWriteMarker) + offset; break;
        case FROM_END: target = int64_t(m_nDataLength) + offset; break;
        default: return 0;
    }
    if (target < 0) {
        m_nWriteMarker = 0;
        return kErrGeneral;
    }
    if (target > m_nDataLength) {
        m_nWriteMarker = m_nDataLength;
        return kErrGeneral;
    }
    m_nWriteMarker = int32_t(target);
    return 0;
}

int16_t QelZStorageMemoryWrite::SetLength(int32_t length) {
    if (length < 0) return kErrSetLength;
    if (length > m_nDataLength) {
        if (length > m_nCapacity) {
            // Grows to whole units beyond the length, as a write would.
            const int16_t st = Reserve(int64_t(length / kUnitBytes + 1) * kUnitBytes, false);
            if (st != 0) return st;
        }
        std::memset(m_pBlock + m_nDataLength, 0, size_t(length - m_nDataLength));
    }
    m_nDataLength = length;
    return 0;
}

void* QelZStorageMemoryWrite::GetDataPtr(int32_t* remaining) {
    const int32_t left = m_nDataLength - m_nWriteMarker;
    if (remaining) *remaining = left > 0 ? left : 0;
    return m_pBlock ? m_pBlock + m_nWriteMarker : nullptr;
}

void QelZStorageMemoryWrite::Shrink() {
    if (!m_pBlock || m_nCapacity == m_nDataLength) return;
    if (m_nDataLength == 0) {
        std::free(m_pBlock);
        m_pBlock = nullptr;
        m_nCapacity = 0;
        m_nBlocks = 0;
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(std::realloc(m_pBlock, size_t(m_nDataLength)));
    if (!block) return;  // the larger block stays; nothing is lost
    m_pBlock = block;
    m_nCapacity = m_nDataLength;
}
