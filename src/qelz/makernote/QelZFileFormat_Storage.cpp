#include "qelz/makernote/QelZFileFormat_Storage.h"

#include <climits>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

QelZFileFormat_Storage::QelZFileFormat_Storage(QelZStorage* stream)
    : m_pStream(stream), m_nBasePosition(0), m_nHighWaterMark(0) {
    if (m_pStream) {
        const int32_t at = QelZStorageTools::TellStorage(m_pStream);
        m_nBasePosition = at < 0 ? 0 : at;
    }
    // A header that fails leaves the container closed; later operations answer "not open".
    OpenForRead(nullptr);
}

QelZFileFormat_Storage::~QelZFileFormat_Storage() = default;

int16_t QelZFileFormat_Storage::CreateFile(const QelZFileSpecify*) { return 0; }

int16_t QelZFileFormat_Storage::OpenFileForRead(const QelZFileSpecify*) { return 0; }

int16_t QelZFileFormat_Storage::OpenFileForWrite(const QelZFileSpecify*) { return 0; }

int16_t QelZFileFormat_Storage::CloseFile() {
    if (!m_pStream) return 0;
    const int32_t at = QelZStorageTools::TellStorage(m_pStream);
    if (at >= 0 && at < m_nHighWaterMark)
        QelZStorageTools::SeekStorage(m_pStream, m_nHighWaterMark, QelZStorage::FROM_BEGIN);
    return 0;
}

int16_t QelZFileFormat_Storage::WriteFile(const void* data, uint32_t n) {
    if (!m_pStream) return kErrWrite;
    if (n > uint32_t(INT32_MAX)) return -1;
    return QelZStorageTools::WriteStorage(m_pStream, data, int32_t(n));
}

int16_t QelZFileFormat_Storage::ReadFile(void* data, uint32_t n) {
    if (!m_pStream) return kErrRead;
    if (n > uint32_t(INT32_MAX)) return -1;
    return QelZStorageTools::ReadStorage(m_pStream, data, int32_t(n));
}

int16_t QelZFileFormat_Storage::DeleteFile(const QelZFileSpecify*) { return kErrNotSupported; }

int16_t QelZFileFormat_Storage::RenameFile(const QelZFileSpecify*, const QelZFileSpecify*) {
    return kErrNotSupported;
}

int16_t QelZFileFormat_Storage::SetFileSpecify(const char*) { return kErrNotSupported; }

int16_t QelZFileFormat_Storage::GetFilePointer(uint32_t* position) {
    if (!m_pStream) return kErrGetPointer;
    const int32_t at = QelZStorageTools::TellStorage(m_pStream);
    if (at < m_nBasePosition) return kErrGetPointer;
    if (position) *position = uint32_t(at - m_nBasePosition);
    return 0;
}

int16_t QelZFileFormat_Storage::SetFilePointer(uint32_t position) {
    if (!m_pStream) return kErrSetPointer;
    const int64_t target = int64_t(m_nBasePosition) + position;
    if (target > INT32_MAX) return kErrSetPointer;
    const int32_t at = QelZStorageTools::TellStorage(m_pStream);
    if (target < at && m_nHighWaterMark < at) m_nHighWaterMark = at;
    return QelZStorageTools::SeekStorage(m_pStream, int32_t(target), QelZStorage::FROM_BEGIN);
}

int64_t QelZFileFormat_Storage::GetFileSize() {
    if (!m_pStream || !(m_pStream->GetAttribute() & QelZStorage::ATTR_LENGTH)) return kErrRead;
    const int32_t length = m_pStream->GetLength();
    if (length < m_nBasePosition) return kErrRead;
    return int64_t(length) - m_nBasePosition;
}
