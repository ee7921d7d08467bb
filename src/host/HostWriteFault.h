// The system calls that change files: every write, sync, rename and link of a file the system
// makes goes through these, so that a test build can make any one of them fail.
//
// In a product build they are the plain system calls. A build configured with
// MORVELIN_WRITE_FAULTS (test builds only; refused for Release) compiles in a switch that tests
// set through host/HostWriteFaultControl.h; until a test sets it, nothing fails.
#pragma once

#include <sys/types.h>

#include <cstddef>

// write(2): the bytes written, or -1 with errno.
ssize_t HostSysWrite(int fd, const void* data, size_t size) noexcept;
// fsync(2): 0, or -1 with errno.
int HostSysSync(int fd) noexcept;
// rename(2), which replaces an existing target: 0, or -1 with errno.
int HostSysRename(const char* from, const char* to) noexcept;
// renameat2(2) with RENAME_NOREPLACE: never replaces an existing target (EEXIST): 0, or -1.
int HostSysRenameNoReplace(const char* from, const char* to) noexcept;
// link(2): 0, or -1 with errno. Counted with the renames (it is how a rename without
// replacement is made where renameat2 is missing).
int HostSysLink(const char* from, const char* to) noexcept;
