// The file access object of the block virtual memory: creates, opens, sizes, reads, writes,
// flushes and copies one file at 64-bit byte positions, and remembers the file's specification
// and size. A block store reads and writes its data file through one and uses a temporary one
// for its state file. Every operation is virtual so that a subclass can replace it.
//
// The file layer positions files with signed 32-bit values, so the largest file this class can
// size, read or write is kMaxFileSize bytes: a size or offset beyond it gives
// kQelZVMErrFileTooLarge, never a wrapped position.
//
// The object has no lock; its owner serialises the calls.
#pragma once

#include <cstdint>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/vm/QelZMemVirtualStatus.h"

class QelZFile;

class QelZMemVirtualFileIO {
public:
    // Open's expected size that accepts any size; Read's and Write's offset of the current
    // position.
    static constexpr uint64_t kAnySize = ~uint64_t(0);
    static constexpr uint64_t kCurrentPosition = ~uint64_t(0);
    // Create refuses sizes of 4 GiB or more.
    static constexpr uint64_t kCreateLimit = uint64_t(1) << 32;
    // The largest file the file layer can address.
    static constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
    // The piece size of CopyToFile.
    static constexpr int32_t kCopyBufferBytes = 16384;

    QelZMemVirtualFileIO() noexcept;
    QelZMemVirtualFileIO(const QelZMemVirtualFileIO&) = delete;
    QelZMemVirtualFileIO& operator=(const QelZMemVirtualFileIO&) = delete;
    // Closes the open file.
    virtual ~QelZMemVirtualFileIO();

    // Creates a new file of size bytes and keeps it open for reading and writing. FileOpen when
    // a file is open, FileTooLarge for 4 GiB or more, FileExists when the file exists. When the
    // file cannot be given its size it stays on disk, empty, and is not kept open.
    virtual int16_t Create(const QelZFileSpecify* file, uint64_t size);
    // Opens an existing file for reading and writing. FileOpen, FileMissing, or FileSize when
    // expectedSize is not kAnySize and the file's length differs from it.
    virtual int16_t Open(const QelZFileSpecify* file, uint64_t expectedSize);
    // Deletes the named file, whether or not this object has a file open.
    virtual int16_t Delete(const QelZFileSpecify* file);
    // Copies the open file to a new file in pieces of kCopyBufferBytes. A target that cannot be
    // written completely is deleted.
    virtual int16_t CopyToFile(const QelZFileSpecify* file);
    // FileNotOpen when no file is open; otherwise closes it (the file layer's close status is
    // not reported) and returns 0.
    virtual int16_t Close();
    // length bytes at offset (kCurrentPosition: where the last transfer ended). A short read
    // gives the file layer's end-of-file status.
    virtual int16_t Read(void* buffer, int32_t length, uint64_t offset);
    virtual int16_t Write(const void* buffer, int32_t length, uint64_t offset);
    // Puts the file's data on the disk.
    virtual int16_t Flush();
    // Sets the file's length to size: 0 when it is the recorded size already, Shrink when it is
    // smaller.
    virtual int16_t Expand(uint64_t size);
    // Closes and reopens the remembered file with any size: the close status when that
    // failed, else the open status.
    virtual int16_t Refresh();
    // The size recorded by Create, Open or Expand.
    virtual uint64_t GetFileSize() const;

    bool IsOpen() const noexcept { return m_pFile != nullptr; }
    // The specification of the last successful Create or Open.
    const QelZFileSpecify& GetFileSpecify() const noexcept { return m_Spec; }

protected:
    // Closes and releases the file object.
    void ReleaseFile();

    QelZFile* m_pFile;
    QelZFileSpecify m_Spec;
    uint64_t m_nSize;
};
