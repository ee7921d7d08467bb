// MacAsyncFileIO: a file opened for reading by the asynchronous read requests
// (QelYStorageFileAsyncRead). The open file is a shared record (MacDeviceParamBlock) that every
// request keeps a reference to, so a file closed while a read is still running stays open until
// that read has ended.
#pragma once

#include <cstdint>
#include <memory>

class tOSXFileSpec;

// The open file: its reference number (host/HostFork.h), closed when the last user lets go.
struct MacDeviceParamBlock {
    explicit MacDeviceParamBlock(int16_t refNum) noexcept : ioRefNum(refNum) {}
    ~MacDeviceParamBlock();
    MacDeviceParamBlock(const MacDeviceParamBlock&) = delete;
    MacDeviceParamBlock& operator=(const MacDeviceParamBlock&) = delete;

    const int16_t ioRefNum;
};

class MacAsyncFileIO {
public:
    MacAsyncFileIO() noexcept = default;
    // Closes the file.
    virtual ~MacAsyncFileIO();
    MacAsyncFileIO(const MacAsyncFileIO&) = delete;
    MacAsyncFileIO& operator=(const MacAsyncFileIO&) = delete;

    // Closes, then opens the regular file of spec for reading (permission 1; 0 is taken as 1).
    // 1 when spec names no file (empty or a folder reference); the platform status of the open
    // otherwise (kHostFileErrParam for a permission that would write). The file is closed after
    // a failure.
    int16_t Open(const tOSXFileSpec& spec, int16_t permission);
    // The file's length; -1 when closed, when it cannot be had, or when it does not fit a
    // signed 32-bit value.
    int32_t GetLength() const;
    // Lets go of the open file (it closes once no read uses it). Nothing for a closed file.
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_pParamBlock != nullptr; }
    // The open file for requests; null when closed.
    const std::shared_ptr<MacDeviceParamBlock>& GetParamBlock() const noexcept {
        return m_pParamBlock;
    }

private:
    std::shared_ptr<MacDeviceParamBlock> m_pParamBlock;
};
