#include "qelz/io/QelZStorageFile.h"

#include <limits>

#include "qelz/io/QelZFileSpecify.h"

QelZStorageFile::QelZStorageFile(const QelZFileSpecify4html* spec)
    : QelZFile4html(spec), m_nFileMarker(0) {
    CreateCacheManKey(&m_CacheKey);
}

QelZStorageFile::~QelZStorageFile() = default;

int16_t QelZStorageFile::ConvertErrorNumber(int32_t status) {
    if (status == 0) return 0;
    if (status == kQelZFileErrEndOfFile) return kErrEndOfData;
    return kErrGeneral;
}

void QelZStorageFile::ReadBackPosition() {
    uint32_t pos = 0;
    if (GetPosition(&pos) == 0 && pos <= uint32_t(std::numeric_limits<int32_t>::max()))
        m_nFileMarker = int32_t(pos);
    else
        m_nFileMarker = -1;
}

int16_t QelZStorageFile::Open(EOpenPerm perm) {
    const int16_t st = QelZFile4html::Open(perm);
    if (IsOpen()) ReadBackPosition();
    return st;
}

int16_t QelZStorageFile::Close() {
    const int16_t st = QelZFile4html::Close();
    if (!IsOpen()) m_nFileMarker = 0;
    return st;
}

int16_t QelZStorageFile::Read(void* data, int32_t& count) {
    if (count < 0) count = 0;
    int32_t done = 0;
    const int16_t st = ConvertErrorNumber(QelZFile::Read(data, count, &done));
    count = done > 0 ? done : 0;
    if ((st == 0 || st == kErrEndOfData) && m_nFileMarker >= 0)
        m_nFileMarker += count;
    else if (st != 0 || m_nFileMarker < 0)
        ReadBackPosition();
    return st;
}

int16_t QelZStorageFile::Write(const void* data, int32_t& count) {
    if (count < 0) count = 0;
    int32_t done = 0;
    const int16_t st = ConvertErrorNumber(QelZFile::Write(data, count, &done));
    count = done > 0 ? done : 0;
    if (st == 0 && m_nFileMarker >= 0)
        m_nFileMarker += count;
    else
        ReadBackPosition();
    return st;
}

int16_t QelZStorageFile::SetMarker(int32_t offset, EStorageFrom from) {
    if (m_nFileMarker >= 0 && ((from == FROM_BEGIN && offset == m_nFileMarker) ||
                               (from == FROM_CURRENT && offset == 0)))
        return 0;
    ESeekFrom fileFrom = FILE_FROM_BEGIN;
    if (from == FROM_END) fileFrom = FILE_FROM_END;
    if (from == FROM_CURRENT) fileFrom = FILE_FROM_CURRENT;
    const int16_t st = ConvertErrorNumber(SetPosition(offset, fileFrom));
    if (st == 0 && fileFrom == FILE_FROM_BEGIN)
        m_nFileMarker = offset;
    else
        ReadBackPosition();  // from the end or the current position, and after any failure
    return st;
}

int32_t QelZStorageFile::GetLength() {
    uint32_t length = 0;
    if (QelZFile::GetLength(&length) != 0) return 0;
    return length <= uint32_t(std::numeric_limits<int32_t>::max()) ? int32_t(length) : 0;
}

int16_t QelZStorageFile::SetLength(int32_t length) {
    if (length < 0) return kErrSetLength;
    const int16_t st = ConvertErrorNumber(QelZFile::SetLength(uint32_t(length)));
    ReadBackPosition();
    return st;
}

int16_t QelZStorageFile::GetItsFileLocation(QelZFileSpecify4html* where) {
    if (!where) return -1;
    static_cast<QelZFileSpecify&>(*where) = GetFileSpecify();
    return 0;
}

int16_t QelZStorageFile::GetCacheManKey(QelZCacheManKey* key) {
    if (!key || (m_CacheKey.m_KeyA.m_nValue == 0 && m_CacheKey.m_KeyB.m_nValue == 0)) return -1;
    *key = m_CacheKey;
    return 0;
}
