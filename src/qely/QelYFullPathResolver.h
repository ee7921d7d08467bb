// Resolves a path argument of the compatibility layer's file and file-finder classes into a
// platform file reference. Paths are POSIX paths in UTF-8: an absolute path starts at the root,
// any other at the current folder.
#pragma once

#include <cstdint>

class tOSXFileSpec;

// Every component but the last must be a folder (symbolic links to folders are followed); with
// create nonzero a missing one is made. Then:
//   0   - spec names what the path names (a folder as the folder itself; a path ending with "/"
//         names a folder);
//   -43 - the last component does not exist: spec names it in its folder, so it can be created
//         (kHostFileErrNotFound); also, with spec empty, a missing folder on the way;
//   1   - a component in the middle of the path is not a folder (spec empty);
//   -50 - a null argument (kHostFileErrParam);
// or another status of host/HostFileStatus.h (spec empty).
int16_t FullPathToFSSpecFromCurrentFolder(const char* path, tOSXFileSpec* spec, uint8_t create);
