// Statuses of the platform file layer: the classic file-system codes that callers compare
// (-43 for a missing file, -48 for a name in use, and so on), and their translation from errno.
#pragma once

#include <cstdint>

enum : int16_t {
    kHostFileNoErr = 0,
    kHostFileNotApplicable = 1,        // a folder where a file is needed, or the reverse
    kHostFileErrDiskFull = -34,
    kHostFileErrNoSuchVolume = -35,
    kHostFileErrIO = -36,              // any failure without a closer code
    kHostFileErrBadName = -37,         // refused or too long a name
    kHostFileErrNotOpen = -38,
    kHostFileErrEndOfFile = -39,       // a read reached the end; a position beyond the end
    kHostFileErrPosition = -40,        // a position before the start of the file
    kHostFileErrTooManyOpen = -42,
    kHostFileErrNotFound = -43,        // the file, or a folder on its path, does not exist
    kHostFileErrVolumeLocked = -44,    // read-only file system
    kHostFileErrLocked = -45,
    kHostFileErrBusy = -47,            // in use, or a folder that is not empty
    kHostFileErrDuplicate = -48,       // the name is already in use
    kHostFileErrOpenForWriting = -49,  // already open for writing
    kHostFileErrParam = -50,
    kHostFileErrBadRefNum = -51,
    kHostFileErrNoMemory = -108,
    kHostFileErrNotAFile = -1302,      // a folder or device where a file is needed
    kHostFileErrBounds = -1309,        // a length or position beyond signed 32 bits
    kHostFileErrAccessDenied = -5000,  // permission denied
};

// The status for an errno value (0 for 0; kHostFileErrIO for values without a closer code).
int16_t HostFileStatusFromErrno(int err) noexcept;
