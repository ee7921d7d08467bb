// The library's container file kept inside an open byte stream: the container begins at the
// stream's position when the object is made, and its raw operations read and write the stream
// there. The caller goes on behind the container: closing leaves the stream at the furthest
// position the container reading had reached before it last moved back.
//
// The stream is not owned; it must outlive the object and is neither moved nor closed when the
// object goes.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFileFormat.h"

class QelZStorage;

class QelZFileFormat_Storage : public QelZFileFormat {
public:
    // Not supported here (delete, rename, file names).
    static constexpr int16_t kErrNotSupported = -10002;

    // Keeps the stream, takes its position as the container's start and opens the container
    // for reading (a header that fails the check leaves it closed).
    explicit QelZFileFormat_Storage(QelZStorage* stream);
    ~QelZFileFormat_Storage() override;

    // The stream is already open: 0, nothing happens.
    int16_t CreateFile(const QelZFileSpecify* spec) override;
    int16_t OpenFileForRead(const QelZFileSpecify* spec) override;
    int16_t OpenFileForWrite(const QelZFileSpecify* spec) override;
    // Moves the stream up to the high-water mark when it lies before it; 0.
    int16_t CloseFile() override;
    // Exactly n bytes at the stream's position; the stream's status.
    int16_t WriteFile(const void* data, uint32_t n) override;
    int16_t ReadFile(void* data, uint32_t n) override;
    int16_t DeleteFile(const QelZFileSpecify* spec) override;
    int16_t RenameFile(const QelZFileSpecify* from, const QelZFileSpecify* to) override;
    // The stream's position relative to the container's start.
    int16_t GetFilePointer(uint32_t* position) override;
    // Relative to the container's start; moving back first records the position left as the
    // high-water mark when it lies beyond the mark.
    int16_t SetFilePointer(uint32_t position) override;
    // The stream's length behind the container's start, so that sessions reaching past the
    // stream end the readable chain; kErrRead when the stream cannot tell its length.
    int64_t GetFileSize() override;

    virtual int16_t SetFileSpecify(const char* text);

    int32_t GetBasePosition() const noexcept { return m_nBasePosition; }
    int32_t GetHighWaterMark() const noexcept { return m_nHighWaterMark; }

private:
    QelZStorage* m_pStream;     // not owned
    int32_t m_nBasePosition;    // the stream position of the container's first byte
    int32_t m_nHighWaterMark;   // absolute stream position
};
