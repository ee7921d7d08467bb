#include "qelbh/jpeg/QelBHJpegReadStorage.h"

#include <new>

#include "qelz/io/QelZStorage.h"

QelBHJpegReadStorage::QelBHJpegReadStorage()
    : m_pStorage(nullptr), m_pfnProgress(nullptr), m_pProgressData(nullptr), m_bOpen(false), m_StartMarker(-1) {}

QelBHJpegReadStorage::~QelBHJpegReadStorage() = default;

bool QelBHJpegReadStorage::Open(QelZStorage* storage, int32_t reduction) {
    if (!storage || m_bOpen) return false;
    m_pStorage = storage;
    m_StartMarker = storage->GetMarker();
    int32_t remaining = 0;
    const void* data = storage->GetDataPtr(&remaining);
    if (data && remaining >= 0 && remaining == storage->GetLength() - m_StartMarker)
        ShareBlock(static_cast<const uint8_t*>(data), remaining);
    m_Scale = reduction < 1 ? 1 : reduction;
    if (m_Scale >= 2 && !Decompress2(m_Scale < 5 ? 6 : 4, nullptr, nullptr, 1, false)) return false;
    m_bOpen = true;
    return true;
}

bool QelBHJpegReadStorage::Close() {
    if (!m_bOpen) return false;
    m_bOpen = false;
    return true;
}

int32_t QelBHJpegReadStorage::ReadNBytes(uint8_t* dst, int32_t count) {
    if (!m_pStorage || count <= 0) return 0;
    if (!dst) {
        // Skipping: the position moves over what the stream still holds.
        const int32_t position = m_pStorage->GetMarker();
        const int32_t left = m_pStorage->GetLength() - position;
        const int32_t n = count < left ? count : (left > 0 ? left : 0);
        m_pStorage->SetMarker(position + n, QelZStorage::FROM_BEGIN);
        return n;
    }
    int32_t n = count;
    m_pStorage->Read(dst, n);
    return n > 0 ? n : 0;
}

QelBHJReadBuffer* QelBHJpegReadStorage::CreateChildReadBuffer() {
    if (!m_pStorage) return nullptr;
    const int64_t left = int64_t(m_pStorage->GetLength()) - m_pStorage->GetMarker();
    if (left <= 0 || left > INT32_MAX) return nullptr;
    uint8_t* block = new (std::nothrow) uint8_t[size_t(left)];
    if (!block) return nullptr;
    int32_t n = int32_t(left);
    if (m_pStorage->Read(block, n) != 0 || n <= 0) {
        delete[] block;
        return nullptr;
    }
    QelBHJReadBuffer* reader = new (std::nothrow) QelBHJReadSimpleBuffer(block, n);
    if (!reader) delete[] block;
    return reader;
}

bool QelBHJpegReadStorage::GetImageInfo(QELBHJIMAGEINFO* info, bool withTables, QELBHFORMATTYPE* format,
                                        bool* hasJFIF, bool* hasExif) {
    if (m_bOpen && m_Scale >= 2) {
        // Opened at a reduction: the preparation has read the header.
        if (!info) return false;
        *info = m_Info.image;
        return true;
    }
    return QelBHJPEGDecoder::GetImageInfo(info, withTables, format, hasJFIF, hasExif);
}

bool QelBHJpegReadStorage::ReportProgression(int32_t percent) {
    return m_pfnProgress ? m_pfnProgress(m_pProgressData, percent) : true;
}

void QelBHJpegReadStorage::Rewind() {
    if (m_pStorage && m_StartMarker >= 0) m_pStorage->SetMarker(m_StartMarker, QelZStorage::FROM_BEGIN);
}
