#include "qelz/rawcodec/QelZRawBlockReader.h"

#include <algorithm>
#include <cstring>

#include "qelz/io/QelZStorage.h"

int16_t QelZRawBlockReader::Open(QelZStorage* stream, int64_t start, int64_t limit, int32_t blockBytes) {
    Close();
    if (!stream || start < 0) return -1;
    const int64_t length = stream->GetLength();
    if (length < 0 || start > length) return -1;
    int64_t end = length;
    if (limit >= 0 && limit < end - start) end = start + limit;
    m_pStream = stream;
    m_nStart = m_nNext = start;
    m_nEnd = end;
    m_nBlock = std::max<int32_t>(16, blockBytes);
    // The buffer never needs to be larger than the window.
    const int64_t want = std::min<int64_t>(m_nBlock, std::max<int64_t>(1, end - start));
    m_Buffer.assign(size_t(want), 0);
    m_pCur = m_pEnd = m_Buffer.data();
    return 0;
}

void QelZRawBlockReader::Close() {
    m_pStream = nullptr;
    m_nStart = m_nEnd = m_nNext = 0;
    m_nStatus = 0;
    std::vector<uint8_t>().swap(m_Buffer);
    m_pCur = m_pEnd = nullptr;
}

bool QelZRawBlockReader::Fill() {
    if (m_pCur != m_pEnd) return true;
    if (!m_pStream || m_nStatus != 0 || m_nNext >= m_nEnd) return false;
    const int32_t want = int32_t(std::min<int64_t>(int64_t(m_Buffer.size()), m_nEnd - m_nNext));
    int16_t st = m_pStream->SetMarker(int32_t(m_nNext), QelZStorage::FROM_BEGIN);
    if (st == 0 && m_pStream->GetMarker() != int32_t(m_nNext)) st = QelZStorage::kErrSetMarker;
    int32_t got = want;
    if (st == 0) st = m_pStream->Read(m_Buffer.data(), got);
    if (st == 0 && got <= 0) st = QelZStorage::kErrEndOfData;
    if (st != 0) {
        m_nStatus = st;
        return false;
    }
    got = std::min(got, want);
    m_nNext += got;
    m_pCur = m_Buffer.data();
    m_pEnd = m_pCur + got;
    return true;
}

bool QelZRawBlockReader::ReadBytes(uint8_t* out, int32_t n) {
    while (n > 0) {
        if (m_pCur == m_pEnd && !Fill()) return false;
        const int32_t k = int32_t(std::min<int64_t>(n, m_pEnd - m_pCur));
        std::memcpy(out, m_pCur, size_t(k));
        m_pCur += k;
        out += k;
        n -= k;
    }
    return true;
}

bool QelZRawBlockReader::SeekWindow(int64_t offset) {
    if (!m_pStream || offset < 0 || offset > m_nEnd - m_nStart) return false;
    const int64_t target = m_nStart + offset;
    const int64_t bufStart = m_nNext - (m_pEnd - m_Buffer.data());
    if (target >= bufStart && target <= m_nNext && !m_Buffer.empty()) {
        m_pCur = m_Buffer.data() + (target - bufStart);
        return true;
    }
    m_nNext = target;
    m_pCur = m_pEnd = m_Buffer.data();
    return true;
}
