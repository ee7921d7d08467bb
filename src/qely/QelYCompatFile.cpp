#include "qely/QelYCompatFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/HostWriteFault.h"
#include "host/HostFileDescriptor.h"
#include "host/tOSXFileSpec.h"

namespace {

uint32_t Limit32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

bool CopyFile(const char* from, const char* to, bool failIfExists) {
    if (!from || !*from || !to || !*to) return false;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    struct stat target;
    if (lstat(to, &target) == 0 && (failIfExists || S_ISDIR(target.st_mode))) {
        close(in);
        return false;
    }
    // The copy goes to a private file beside the target and is then renamed into place.
    std::string tmp = std::string(to) + ".XXXXXX";
    const int out = mkostemp(&tmp[0], O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = HostCopyFileData(in, out) == 0;
    close(in);
    if (ok) ok = fchmod(out, st.st_mode & 07777) == 0;
    // On the disk before it takes the target's name, so a crash never leaves an empty target.
    if (ok) ok = HostSysSync(out) == 0;
    if (close(out) != 0) ok = false;
    if (ok) {
        if (failIfExists)
            ok = HostSysRenameNoReplace(tmp.c_str(), to) == 0 ||
                 ((errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) &&
                  HostSysLink(tmp.c_str(), to) == 0);
        else
            ok = HostSysRename(tmp.c_str(), to) == 0;
    }
    unlink(tmp.c_str());  // gone after a rename; removes the leftover otherwise or after a link
    return ok;
}

bool DeleteFile(const char* path) {
    if (!path || !*path) return false;
    const tOSXFileSpec ref(path);
    if (ref.IsEmpty() || ref.IsDirectory()) return false;
    return ref.DeleteFile() == 0;
}

bool RemoveDirectory(const char* path) {
    if (!path || !*path) return false;
    return rmdir(path) == 0;
}

bool GetDiskFreeSpace(const char* /*root*/, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* freeClusters, uint32_t* totalClusters) {
    struct statvfs v;
    if (statvfs(".", &v) != 0) return false;
    if (sectorsPerCluster) *sectorsPerCluster = 1;
    if (bytesPerSector) *bytesPerSector = Limit32(v.f_frsize ? v.f_frsize : v.f_bsize);
    if (freeClusters) *freeClusters = Limit32(v.f_bavail);
    if (totalClusters) *totalClusters = Limit32(v.f_blocks);
    return true;
}

uint32_t GetFullPathName(const char*, uint32_t, char*, char**) { return 0; }
void* CreateFileA(const char*, uint32_t, uint32_t, void*, uint32_t, uint32_t, void*) {
    return nullptr;
}
void* CreateFileMappingA(void*, void*, uint32_t, uint32_t, uint32_t, const char*) {
    return nullptr;
}
void* MapViewOfFile(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return nullptr; }
int UnmapViewOfFile(const void*) { return 0; }
int CloseHandle(void*) { return 0; }
uint32_t GetLastError() { return 0; }
