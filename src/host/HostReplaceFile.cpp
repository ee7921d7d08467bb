#include "host/HostReplaceFile.h"
#include "host/HostWriteFault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/HostFileDescriptor.h"
#include "host/HostFileStatus.h"

namespace {

int16_t LastError() { return HostFileStatusFromErrno(errno); }

// Syncs the folder so that the rename itself survives a crash (best effort).
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int16_t HostReplaceFileContents(const std::string& path, const void* data, size_t size) noexcept {
    try {
        if (path.empty() || (size > 0 && data == nullptr)) return kHostFileErrParam;
        // Follow a symbolic link to the file it leads to, so the link stays a link.
        std::string target = path;
        mode_t mode = 0666;
        bool keepMode = false;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return kHostFileErrNotAFile;
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved) != nullptr) target = resolved;
            mode = st.st_mode & 07777;
            keepMode = true;
        }
        const size_t slash = target.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : target.substr(0, slash));
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

        // A fresh name beside the target; O_EXCL makes sure nothing existing is touched.
        static std::atomic<uint32_t> serial{0};
        std::string temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const uint32_t n = serial.fetch_add(1) * 2654435761u ^ uint32_t(getpid()) ^
                               uint32_t(clock());
            char suffix[32];
            snprintf(suffix, sizeof suffix, ".%08x.tmp", n);
            temp = (slash == std::string::npos ? std::string() : folder + "/") + "." + name + suffix;
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : mode);
            if (fd < 0 && errno != EEXIST) return LastError();
        }
        if (fd < 0) return kHostFileErrDuplicate;

        int16_t status = 0;
        if (!HostWriteAll(fd, data, size)) status = LastError();
        if (status == 0 && keepMode && fchmod(fd, mode) != 0) status = LastError();
        if (status == 0 && HostSysSync(fd) != 0) status = LastError();
        if (close(fd) != 0 && status == 0) status = LastError();
        if (status == 0 && HostSysRename(temp.c_str(), target.c_str()) != 0) status = LastError();
        if (status != 0) {
            unlink(temp.c_str());
            return status;
        }
        SyncFolder(folder);
        return 0;
    } catch (...) {
        return kHostFileErrNoMemory;
    }
}
