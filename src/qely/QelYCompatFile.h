// The Win32-style file functions of the compatibility layer. Paths are UTF-8 POSIX paths.
// The handle and file-mapping functions are not offered: they do nothing and return 0.
#pragma once

#include <cstdint>

// Copies the data of from to to: false when from is not a readable file, when to exists and
// failIfExists is true, or when the copy fails. The copy is written beside the target first and
// then put in its place, so a failed copy never leaves a half-written target and a replaced
// target is never lost. The target gets the source's permission bits.
bool CopyFile(const char* from, const char* to, bool failIfExists);
// Deletes the file (or symbolic link) at the path: true when it was deleted; false when nothing
// exists there, when it is a folder or when it cannot be deleted.
bool DeleteFile(const char* path);
// Deletes the empty folder at the path: true when it was deleted.
bool RemoveDirectory(const char* path);
// Describes the file system of the current folder (root is not used): 1 sector per cluster,
// bytes per sector = the file system's block size, free clusters = the blocks available to
// this user, total clusters = all blocks (each limited to 2^32 - 1). Null outputs are skipped.
// False when the file system cannot be asked.
bool GetDiskFreeSpace(const char* root, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters);

uint32_t GetFullPathName(const char* name, uint32_t length, char* buffer, char** filePart);
void* CreateFileA(const char* name, uint32_t access, uint32_t share, void* security,
                  uint32_t creation, uint32_t flags, void* templateFile);
void* CreateFileMappingA(void* file, void* security, uint32_t protect, uint32_t sizeHigh,
                         uint32_t sizeLow, const char* name);
void* MapViewOfFile(void* mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                    uint32_t bytes);
int UnmapViewOfFile(const void* view);
int CloseHandle(void* handle);
uint32_t GetLastError();
