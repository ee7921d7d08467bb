#include "qelbh/jpeg/QelBHJpegWriteStorage.h"

#include "qelbh/jpeg/QelBHError.h"
#include "qelz/io/QelZStorage.h"

QelBHJpegWriteStorage::QelBHJpegWriteStorage(QelBHJImageReader& source) : QelBHJPEGEncoder(source) {}

QelBHJpegWriteStorage::~QelBHJpegWriteStorage() = default;

bool QelBHJpegWriteStorage::Open(QelZStorage* storage) {
    if (!storage || m_bOpen) return false;
    m_pStorage = storage;
    m_bOpen = true;
    return true;
}

bool QelBHJpegWriteStorage::Close() {
    if (!m_bOpen) return false;
    m_bOpen = false;
    m_pStorage = nullptr;
    return true;
}

void QelBHJpegWriteStorage::Refused(int16_t status) {
    m_Status = status;
    QelBHError::Throw(QelBHJXPROBLEM(QelBHError::kWriteRefused));
}

void QelBHJpegWriteStorage::WriteByte(uint32_t b) {
    if (!m_bOpen) Refused(-1);
    const int16_t st = m_pStorage->Write_INT8U(uint8_t(b));
    if (st != 0) Refused(st);
}

void QelBHJpegWriteStorage::WriteNBytes(const uint8_t* data, int32_t count) {
    if (count <= 0) return;
    if (!m_bOpen) Refused(-1);
    int32_t n = count;
    const int16_t st = m_pStorage->Write(data, n);
    if (st != 0) Refused(st);
    // A storage that takes fewer bytes than it was given without saying so has still lost them.
    if (n != count) Refused(QelZStorage::kErrWrite);
}
