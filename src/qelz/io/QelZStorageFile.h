// QelZStorageFile: a disk file as a stream. The file is opened, created, closed and deleted
// through the QelZFile4html operations of the same object (Open(PERM_READ) before reading,
// CreateOpen(PERM_WRITE_NEW) before writing a new file); destruction closes it.
//
// Both bases have a Flush: through a QelZStorage pointer it does nothing and returns 0, through
// the file base it writes the file through to the disk.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFile4html.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/runtime/QelZCacheManKey.h"

class QelZStorageFile : public QelZStorage, public QelZFile4html {
public:
    // Builds the file part on spec without opening it; position 0.
    explicit QelZStorageFile(const QelZFileSpecify4html* spec);
    ~QelZStorageFile() override;

    // The file part's own forms stay reachable beside the stream's.
    using QelZFile::GetLength;
    using QelZFile::Read;
    using QelZFile::SetLength;
    using QelZFile::Write;

    int32_t GetType() const override { return TYPE_FILE; }
    // The file part's Open and Close, keeping the stream position in step with the file.
    int16_t Open(EOpenPerm perm) override;
    int16_t Close() override;
    // The file's read or write; count becomes the bytes moved and the position advances by it
    // (also for a read that meets the end, kErrEndOfData). After any other failure the position
    // is read back from the file (-1 when that fails too).
    int16_t Read(void* data, int32_t& count) override;
    int16_t Write(const void* data, int32_t& count) override;
    // A seek to the position already held, or by 0 from it, does not touch the file. A target
    // beyond the end leaves the file at its end with kErrEndOfData.
    int16_t SetMarker(int32_t offset, EStorageFrom from) override;
    int32_t GetMarker() override { return m_nFileMarker; }
    // The file's length, 0 when it cannot be had.
    int32_t GetLength() override;
    // The file's SetLength (kErrSetLength for a negative length); the position is read back.
    int16_t SetLength(int32_t length) override;
    // Copies the file's specification; 0 (-1 for null).
    int16_t GetItsFileLocation(QelZFileSpecify4html* where) override;
    // Copies the key made from the file's path; -1 for a null key or when no key could be made.
    int16_t GetCacheManKey(QelZCacheManKey* key) override;

    // File-area status to stream status: 0 stays 0, end of file becomes kErrEndOfData, every
    // other status kErrGeneral.
    static int16_t ConvertErrorNumber(int32_t status);

protected:
    void ReadBackPosition();

    int32_t m_nFileMarker;  // -1 after a failure whose position could not be read back
    QelZCacheManKey m_CacheKey;  // identifies the file by its path
};
