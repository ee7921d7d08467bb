#include "qelz/io/QelZMemoryStorage.h"

#include <cstring>

QelZMemoryStorage::QelZMemoryStorage(void* buffer, int32_t length)
    : m_pBuffer(nullptr), m_nBufferLength(0) {
    QelZMemoryStorage::SetBuffer(buffer, length);
}

void QelZMemoryStorage::SetBuffer(void* buffer, int32_t length) {
    if (!buffer || length < 0) length = 0;
    m_pBuffer = buffer;
    m_nBufferLength = length;
    QelZStorage::SetLength(length);
}

int16_t QelZMemoryStorage::SetLength(int32_t length) {
    if (length < 0 || length > m_nBufferLength) return kErrSetLength;
    return QelZStorage::SetLength(length);
}

bool QelZMemoryStorage::Fit(int32_t& count) const {
    const int64_t left = int64_t(m_nLength) - m_nMarker;
    const int32_t room = left > 0 ? int32_t(left) : 0;
    if (count < 0) count = 0;
    if (count > room) {
        count = room;
        return true;
    }
    return false;
}

int16_t QelZMemoryStorage::Write(const void* data, int32_t& count) {
    const bool cut = Fit(count);
    if (count > 0) {
        std::memcpy(static_cast<uint8_t*>(m_pBuffer) + m_nMarker, data, size_t(count));
        m_nMarker += count;
    }
    return cut ? kErrWrite : 0;
}

int16_t QelZMemoryStorage::Read(void* data, int32_t& count) {
    const bool cut = Fit(count);
    if (count > 0) {
        std::memcpy(data, static_cast<const uint8_t*>(m_pBuffer) + m_nMarker, size_t(count));
        m_nMarker += count;
    }
    return cut ? kErrRead : 0;
}
