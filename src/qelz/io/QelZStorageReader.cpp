#include "qelz/io/QelZStorageReader.h"

#include "qelz/io/QelZStorageTools.h"

int16_t QelZStorageReader::ReadToBuffer() {
    if (!m_pStorage) return -1;
    const int32_t length = m_pStorage->GetLength();
    if (m_nPosition < 0 || m_nPosition >= length) return -1;
    if (m_nBufferingBytes < 1) return -1;
    if (m_Buffer.GetCount() < m_nBufferingBytes) {
        m_nBufferStart = m_nBufferEnd = 0;
        if (!m_Buffer.New(m_nBufferingBytes)) return -1;
    }
    const int32_t left = length - m_nPosition;
    const int32_t n = left < m_nBufferingBytes ? left : m_nBufferingBytes;
    m_nBufferStart = m_nBufferEnd = 0;  // the window is invalid until the read succeeds
    int16_t st = QelZStorageTools::SeekStorage(m_pStorage, m_nPosition, QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    st = QelZStorageTools::ReadStorage(m_pStorage, m_Buffer.GetData(), n);
    if (st != 0) return st;
    m_nBufferStart = m_nPosition;
    m_nBufferEnd = m_nPosition + n;
    return 0;
}

int16_t QelZStorageReader::Seek(int32_t offset, QelZStorage::EStorageFrom from) {
    if (!m_pStorage) return -1;
    int64_t target;
    switch (from) {
        case QelZStorage::FROM_BEGIN: target = offset; break;
        case QelZStorage::FROM_CURRENT: target = int64_t(m_nPosition) + offset; break;
        case QelZStorage::FROM_END: target = int64_t(m_pStorage->GetLength()) - offset; break;
        default: return -1;
    }
    if (!(target >= m_nBufferStart && target < m_nBufferEnd)) {
        if (target < 0 || target > m_pStorage->GetLength()) return -1;
    }
    m_nPosition = int32_t(target);
    return 0;
}
