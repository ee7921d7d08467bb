// CFile: the compatibility layer's file, with the Windows toolkit's names. Paths are UTF-8
// POSIX paths, resolved relative to the current folder. Positioning, length and write failures
// are thrown as LException with the platform status; open failures are reported as false and
// read failures only shorten the count. One thread uses a file at a time.
#pragma once

#include <cstdint>

#include "qely/CObject.h"

// The toolkit's exception record of an open; the open does not fill it.
class CFileException : public CObject {};

class CFile : public CObject {
public:
    // Open flags.
    enum : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    // Seek modes: the platform's position modes.
    enum : unsigned {
        kAtMark = 0,       // no move
        kFromStart = 1,
        kFromEnd = 2,
        kFromCurrent = 3,
    };

    CFile() noexcept;
    // Closed, then Open(path, flags).
    CFile(const char* path, unsigned flags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // The current position; -1 when it cannot be had (also when closed).
    virtual int32_t GetPosition() const;
    // False when already open. With modeCreate, or when no file exists at the path, any file
    // there is deleted and an empty one created (a missing file is therefore created whatever
    // the access). Access by flags & 3: read, write, read and write, or read and write when
    // allowed else read. True when the file is open afterwards.
    virtual bool Open(const char* path, unsigned flags, CFileException* error = nullptr);
    // Moves the position (mode kAtMark, kFromStart, kFromEnd, kFromCurrent) and returns it.
    // Throws on failure (a position beyond the end leaves it at the end and throws too) and on a
    // closed file.
    virtual int32_t Seek(int32_t offset, unsigned mode);
    virtual void SetLength(uint32_t length);
    virtual uint32_t GetLength() const;
    // Reads up to count bytes; returns the bytes read (0 on a closed file).
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual void Write(const void* buffer, uint32_t count);
    // Closes when open.
    virtual void Close() noexcept;

    int32_t SeekToBegin() { return Seek(0, kFromStart); }
    int32_t SeekToEnd() { return Seek(0, kFromEnd); }
    bool IsOpen() const noexcept { return m_bOpen != 0; }

    // Renames the file at oldPath to newPath (relative to oldPath's folder when not absolute).
    // Nothing happens when oldPath does not exist or something exists at newPath already; a
    // move to another file system copies the data and then deletes the old file. Nothing is
    // reported.
    static void Rename(const char* oldPath, const char* newPath);

protected:
    int16_t m_nRefNum;
    uint8_t m_bOpen;
};
