// Replacing a file's whole content safely: the new content is written to a new file in the same
// folder, synced to the disk and renamed over the old file, so a full disk, a crash or a failed
// write never leaves a half-written file and never loses the old one. Settings and sidecar files
// are written this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes size bytes as the new content of the file at path (created when missing). A path that
// names a symbolic link replaces the file the link leads to. The new file keeps the permission
// bits of the old one (a new file gets 0666 less the umask). Returns 0, or the status of
// host/HostFileStatus.h of the step that failed; the old file is then untouched and no
// temporary file is left behind.
int16_t HostReplaceFileContents(const std::string& path, const void* data, size_t size) noexcept;
