// Statuses of the block virtual memory, its swap-file I/O and its real-memory pool (signed
// 16-bit, 0 for success). Statuses of the file layer pass through these classes unchanged.
#pragma once

#include <cstdint>

constexpr int16_t kQelZVMErrGeneral = -10001;         // a null file specification or buffer
constexpr int16_t kQelZVMErrNoMemory = -10003;        // handle array or copy buffer not had
constexpr int16_t kQelZVMErrNotSupported = -10006;    // CopyToFile of a block store
constexpr int16_t kQelZVMErrPoolInit = -10301;        // the pool could not be set up
constexpr int16_t kQelZVMErrBadHandle = -10302;       // invalid or free block, unmatched unlock
constexpr int16_t kQelZVMErrNotDirty = -10303;        // WriteBlock of a block that is not dirty
constexpr int16_t kQelZVMErrLocked = -10304;          // ReadBlock/WriteBlock of a locked block;
                                                      // Close with a locked dirty block
constexpr int16_t kQelZVMErrAlreadyInit = -10305;     // the manager is initialised already
constexpr int16_t kQelZVMErrNotInit = -10306;         // manager not initialised, pool has no storage
constexpr int16_t kQelZVMErrNotMember = -10307;       // store not the manager's; misaligned address
constexpr int16_t kQelZVMErrFileOpen = -10308;        // Create or Open while a file is open
constexpr int16_t kQelZVMErrFileNotOpen = -10309;     // Close without an open file
constexpr int16_t kQelZVMErrFileTooLarge = -10310;    // a size or offset the file cannot hold
constexpr int16_t kQelZVMErrNoFile = -10315;          // Read/Write/Flush/Expand/Copy, no file open
constexpr int16_t kQelZVMErrFull = -10316;            // no free block number, the store cannot grow
constexpr int16_t kQelZVMErrNotResident = -10317;     // the block holds no real memory
constexpr int16_t kQelZVMErrFileMissing = -10318;     // the file to open does not exist
constexpr int16_t kQelZVMErrFileSize = -10319;        // the file's size differs from the expected
constexpr int16_t kQelZVMErrShrink = -10320;          // Expand to a smaller size
constexpr int16_t kQelZVMErrVersion = -10321;         // the state file's version is not 1
constexpr int16_t kQelZVMErrFileExists = -10322;      // the file to create exists already
constexpr int16_t kQelZVMErrPoolBusy = -10323;        // the pool cannot be resized now
constexpr int16_t kQelZVMErrDiffer = -10324;          // Optimize: the two blocks differ
constexpr int16_t kQelZVMErrStateFile = -10325;       // the state file is malformed
