#include "qely/QelYFullPathResolver.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/HostFileStatus.h"
#include "host/tOSXFileSpec.h"

int16_t FullPathToFSSpecFromCurrentFolder(const char* path, tOSXFileSpec* spec, uint8_t create) {
    if (path == nullptr || spec == nullptr) return kHostFileErrParam;
    spec->Clear();
    std::string running = *path == '/' ? "/" : ".";
    const char* p = path;
    for (;;) {
        while (*p == '/') ++p;
        if (*p == '\0') break;  // no last component: the path names a folder
        const char* end = std::strchr(p, '/');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        const bool last = end == nullptr;  // a component followed by "/" is a folder
        if (running.back() != '/') running += '/';
        const size_t folderLength = running.size();
        running.append(p, n);
        p += n;
        struct stat st;
        if (stat(running.c_str(), &st) != 0) {
            const int err = errno;
            if (err == ENOTDIR) return kHostFileNotApplicable;
            if (err != ENOENT) return HostFileStatusFromErrno(err);
            if (last) {
                // Names a file not yet created: its folder and its name.
                const std::string folder = running.substr(0, folderLength);
                if (!spec->InitializeWithUTF8String(folder.c_str())) return kHostFileErrNotFound;
                if (!spec->SetFileNameUTF8String(running.c_str() + folderLength))
                    return kHostFileErrBadName;
                return kHostFileErrNotFound;
            }
            if (!create) return kHostFileErrNotFound;
            if (mkdir(running.c_str(), 0777) != 0 && errno != EEXIST)
                return HostFileStatusFromErrno(errno);
            if (stat(running.c_str(), &st) != 0) return HostFileStatusFromErrno(errno);
        }
        if (!last && !S_ISDIR(st.st_mode)) return kHostFileNotApplicable;
        if (last) break;
    }
    if (!spec->InitializeWithUTF8String(running.c_str())) return kHostFileErrNotFound;
    return 0;
}
