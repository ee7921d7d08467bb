// Reading, writing and positioning an open file (a fork) by its reference number, the
// descriptor that tOSXFileSpec::OpenFork hands out. Positions and lengths are signed 32-bit:
// an operation that would need a larger value fails with kHostFileErrBounds and moves nothing.
// Statuses are those of host/HostFileStatus.h.
#pragma once

#include <cstdint>

// Position modes of HostForkSetPosition.
enum : int16_t {
    kHostForkAtMark = 0,     // the offset is ignored; the position stays
    kHostForkFromStart = 1,
    kHostForkFromEOF = 2,    // from the end of the file
    kHostForkFromMark = 3,   // from the current position
};

// Reads *count bytes at the current position. *count becomes the bytes read, also on failure;
// a read that reaches the end first returns kHostFileErrEndOfFile. A negative count or a null
// buffer with a positive count gives kHostFileErrParam.
int16_t HostForkRead(int16_t refNum, int32_t* count, void* buffer) noexcept;
// Writes *count bytes at the current position; *count becomes the bytes written. A write that
// would end beyond 2^31 - 1 bytes writes nothing and gives kHostFileErrBounds.
int16_t HostForkWrite(int16_t refNum, int32_t* count, const void* buffer) noexcept;
// Sets the position. Before the start: kHostFileErrPosition, position unchanged. Beyond the
// end: the position becomes the end and the status is kHostFileErrEndOfFile.
int16_t HostForkSetPosition(int16_t refNum, int16_t mode, int32_t offset) noexcept;
int16_t HostForkGetPosition(int16_t refNum, int32_t* position) noexcept;
// Sets the length (a longer file is filled with zeros); a position beyond the new end moves to
// it. A negative length gives kHostFileErrParam.
int16_t HostForkSetEOF(int16_t refNum, int32_t length) noexcept;
// The length; kHostFileErrBounds (length untouched) for a file of 2^31 bytes or more.
int16_t HostForkGetEOF(int16_t refNum, int32_t* length) noexcept;
// Writes the file's data through to the disk.
int16_t HostForkFlush(int16_t refNum) noexcept;
// Closes the reference number (it is released even when the close reports an error).
int16_t HostForkClose(int16_t refNum) noexcept;
