// QelBHJpegWriteStorage: the JPEG encoder writing its stream into a QelZStorage from the
// storage's current position. A write the storage refuses stops the encoding: the storage's
// status becomes the encoder's m_Status and QelBHJXPROBLEM(8198) is raised, which the encoder
// catches at its boundary, keeping that status.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJPEGEncoder.h"

class QelZStorage;

class QelBHJpegWriteStorage : public QelBHJPEGEncoder {
public:
    explicit QelBHJpegWriteStorage(QelBHJImageReader& source);
    ~QelBHJpegWriteStorage() override;

    // Records the storage (not owned). False for null or when already open.
    bool Open(QelZStorage* storage);
    // True when it was open; the storage itself is neither flushed nor closed.
    bool Close() override;

    void WriteByte(uint32_t b) override;
    void WriteNBytes(const uint8_t* data, int32_t count) override;

    QelZStorage* m_pStorage = nullptr;
    bool m_bOpen = false;

private:
    // Stores the status and raises 8198.
    [[noreturn]] void Refused(int16_t status);
};
