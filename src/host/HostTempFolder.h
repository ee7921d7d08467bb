// The user's private temporary-items folder: the folder on disk that holds the swap files of the
// block virtual memory, so that pixels paged out are not readable by other users. It is never a
// memory-backed folder: swap must relieve memory.
//
// Where it is: the folder named by the environment variable MORVELIN_TEMP_DIR when it is set
// and not empty (tests); otherwise "morvelin-<uid>" inside $TMPDIR when that is an absolute path,
// else inside /var/tmp.
#pragma once

#include <cstdint>
#include <string>

// The environment variable that names the folder directly.
constexpr const char* kHostTempDirVariable = "MORVELIN_TEMP_DIR";

// Makes sure the folder exists with mode 0700 and sets *path to it (no trailing "/"). A missing
// folder is created; an existing one must be a real folder (not a link) owned by this user, and
// loses any group or other permission. 0 on success, -1 otherwise (*path is then empty).
int16_t HostTemporaryItemsFolder(std::string* path);
