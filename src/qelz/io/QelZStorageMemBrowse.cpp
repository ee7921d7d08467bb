#include "qelz/io/QelZStorageMemBrowse.h"

#include <cstring>
#include <limits>

QelZStorageMemBrowse::QelZStorageMemBrowse(const void* data, uint32_t length)
    : m_pBuffer(nullptr) {
    const int32_t n =
        length > uint32_t(std::numeric_limits<int32_t>::max()) ? 0 : int32_t(length);
    QelZStorageMemBrowse::SetBuffer(data, n);
}

void QelZStorageMemBrowse::SetBuffer(const void* data, int32_t length) {
    if ((!data && length != 0) || length < 0) length = 0;
    m_pBuffer = data;
    QelZStorage::SetLength(length);
}

int16_t QelZStorageMemBrowse::Read(void* data, int32_t& count) {
    const int64_t left = int64_t(m_nLength) - m_nMarker;
    if (left <= 0) {
        count = 0;
        return kErrEndOfData;
    }
    if (count < 0) count = 0;
    if (count > left) count = int32_t(left);
    if (count > 0) {
        std::memcpy(data, static_cast<const uint8_t*>(m_pBuffer) + m_nMarker, size_t(count));
        m_nMarker += count;
    }
    return 0;
}

int16_t QelZStorageMemBrowse::SetLength(int32_t) { return kErrSetLength; }

int16_t QelZStorageMemBrowse::GetCacheManKey(QelZCacheManKey* key) {
    if (key && (m_CacheKey.m_KeyA.m_nValue != 0 || m_CacheKey.m_KeyB.m_nValue != 0)) {
        *key = m_CacheKey;
        return 0;
    }
    return QelZStorage::GetCacheManKey(key);
}
