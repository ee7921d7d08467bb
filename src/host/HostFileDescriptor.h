// Whole writes and data copies on open file descriptors, retrying interrupted and partial calls.
#pragma once

#include <cstddef>

// Writes all size bytes. false on failure with errno telling why (ENOSPC when the system
// accepted no byte).
bool HostWriteAll(int fd, const void* data, size_t size) noexcept;

// Copies everything from the current position of in to out. 0, or the errno of the read or
// write that failed.
int HostCopyFileData(int in, int out) noexcept;
