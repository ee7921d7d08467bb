#include "qely/QelYTrash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/HostWriteFault.h"
#include "host/HostFileDescriptor.h"
#include "host/HostFileStatus.h"

namespace {

int16_t LastError() { return HostFileStatusFromErrno(errno); }

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

// Makes every missing folder of an absolute path with the given mode.
int16_t MakeFolders(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return LastError();
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return LastError();
    return S_ISDIR(st.st_mode) ? 0 : kHostFileErrNotAFile;
}

// Copies a regular file's data into a new file (for a move between file systems).
int16_t CopyInto(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return LastError();
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return kHostFileErrNotAFile;
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int16_t s = LastError();
        close(in);
        return s;
    }
    int16_t status = 0;
    if (const int err = HostCopyFileData(in, out)) {
        status = HostFileStatusFromErrno(err);
        if (status == 0) status = kHostFileErrIO;
    }
    close(in);
    // The source is removed after this: the copy must be on the disk first.
    if (status == 0 && HostSysSync(out) != 0) status = LastError();
    if (close(out) != 0 && status == 0) status = LastError();
    if (status != 0) unlink(to.c_str());
    return status;
}

}  // namespace

std::string QelYTrash::GetTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && *data == '/') {
        base = data;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return std::string();
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/Trash";
}

std::string QelYTrash::EncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int16_t QelYTrash::MoveToTrash(const std::string& path, std::string* trashName) {
    if (path.empty() || path[0] != '/') return kHostFileErrParam;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode)) return kHostFileErrNotAFile;

    const std::string trash = GetTrashFolder();
    if (trash.empty()) return kHostFileErrNotFound;
    const std::string files = trash + "/files", info = trash + "/info";
    if (int16_t s = MakeFolders(files, 0700)) return s;
    if (int16_t s = MakeFolders(info, 0700)) return s;

    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) return kHostFileErrParam;

    char when[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string entry =
        "[Trash Info]\nPath=" + EncodePath(path) + "\nDeletionDate=" + when + "\n";

    // Reserve a free name: the info entry is created exclusively, then the file moves in.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? name : stem + "." + std::to_string(n) + ext;
        const std::string infoPath = info + "/" + candidate + ".trashinfo";
        const std::string target = files + "/" + candidate;
        const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return LastError();
        }
        bool ok = HostWriteAll(fd, entry.data(), entry.size());
        if (close(fd) != 0) ok = false;
        if (!ok) {
            unlink(infoPath.c_str());
            return kHostFileErrIO;
        }
        // A leftover file of that name without an info entry is never replaced.
        if (HostSysRenameNoReplace(path.c_str(), target.c_str()) == 0) {
            if (trashName) *trashName = candidate;
            return 0;
        }
        int16_t status = LastError();
        if (errno == EEXIST) {
            unlink(infoPath.c_str());
            continue;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // The file system does not know the flag: a link fails when the name is taken.
            if (HostSysLink(path.c_str(), target.c_str()) == 0) {
                if (unlink(path.c_str()) == 0) {
                    if (trashName) *trashName = candidate;
                    return 0;
                }
                status = LastError();
                unlink(target.c_str());
            } else {
                status = LastError();
                unlink(infoPath.c_str());
                if (status == kHostFileErrDuplicate) continue;
                return status;
            }
            unlink(infoPath.c_str());
            return status;
        }
        if (errno == EXDEV) {
            status = CopyInto(path, target);
            if (status == 0) {
                if (unlink(path.c_str()) == 0) {
                    if (trashName) *trashName = candidate;
                    return 0;
                }
                status = LastError();
                unlink(target.c_str());
            }
        }
        unlink(infoPath.c_str());
        return status;
    }
    return kHostFileErrDuplicate;
}
