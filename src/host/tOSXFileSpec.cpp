#include "host/tOSXFileSpec.h"
#include "host/HostWriteFault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/HostFileStatus.h"
#include "host/tTextConvert.h"

namespace {

constexpr int kMaxFolderDepth = 256;
constexpr int64_t kSeconds1904To1970 = 2082844800;

int16_t LastError() { return HostFileStatusFromErrno(errno); }

std::string JoinPath(const std::string& folder, const char* name, size_t n) {
    std::string path;
    path.reserve(folder.size() + 1 + n);
    path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name, n);
    return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return JoinPath(folder, name.data(), name.size());
}

// Splits an absolute path without a final "/" into its folder and last component.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// UTF-16 code units of a UTF-8 text; a byte that does not begin a well-formed sequence counts
// as one unit.
size_t CountUTF16Units(const unsigned char* p, size_t n) {
    size_t units = 0;
    size_t i = 0;
    auto cont = [&](size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = p[i];
        size_t len = 1;
        if (c >= 0xC2 && c < 0xE0 && cont(i + 1)) len = 2;
        else if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) len = 3;
        else if (c >= 0xF0 && c < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) len = 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

bool IsSafeName(const char* name, size_t n) {
    if (name == nullptr || n == 0) return false;
    if ((n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return false;
    if (std::memchr(name, '/', n) != nullptr || std::memchr(name, '\0', n) != nullptr) return false;
    return CountUTF16Units(reinterpret_cast<const unsigned char*>(name), n) <= 255;
}

// True when some other opening holds the file for writing (see OpenFork).
bool IsOpenForWriting(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Marks an opening as the writer of its file; false when another opening is the writer.
// File systems without such locks let every opening write.
bool TakeWriterLock(int fd) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return !(errno == EAGAIN || errno == EACCES);
}

// Renames within one folder without ever replacing an existing object.
int16_t RenameNoReplace(const std::string& from, const std::string& to) {
    if (HostSysRenameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return LastError();
    // The file system does not know the flag: a file is linked under the new name (which fails
    // when the name exists) and then unlinked under the old one.
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return LastError();
    if (!S_ISDIR(st.st_mode)) {
        if (HostSysLink(from.c_str(), to.c_str()) == 0) {
            if (unlink(from.c_str()) != 0) {
                const int16_t status = LastError();
                unlink(to.c_str());
                return status;
            }
            return 0;
        }
        if (errno == EEXIST) return kHostFileErrDuplicate;
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return LastError();
    }
    if (lstat(to.c_str(), &st) == 0) return kHostFileErrDuplicate;
    if (HostSysRename(from.c_str(), to.c_str()) != 0) return LastError();
    return 0;
}

// Deletes everything inside the open folder fd (which it takes over), depth first.
int16_t EmptyFolder(int fd, dev_t device, int depth) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int16_t status = LastError();
        close(fd);
        return status;
    }
    int16_t status = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) status = LastError();
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            status = LastError();
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device) {  // a mount point: never empty another file system
                status = kHostFileErrBusy;
                break;
            }
            if (depth >= kMaxFolderDepth) {
                status = kHostFileErrIO;
                break;
            }
            const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                status = LastError();
                break;
            }
            status = EmptyFolder(sub, device, depth + 1);
            if (status != 0) break;
            if (unlinkat(fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
                status = LastError();
                break;
            }
        } else if (unlinkat(fd, name, 0) != 0 && errno != ENOENT) {
            status = LastError();
            break;
        }
    }
    closedir(dir);
    return status;
}

uint32_t MacLocalSeconds(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    struct tm local;
    int64_t offset = 0;
    if (localtime_r(&tt, &local) != nullptr) offset = local.tm_gmtoff;
    const int64_t v = t + offset + kSeconds1904To1970;
    if (v < 0) return 0;
    if (v > static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

void ToDateTimeRec(int64_t t, DateTimeRec* rec) {
    const time_t tt = static_cast<time_t>(t);
    struct tm local;
    std::memset(&local, 0, sizeof local);
    localtime_r(&tt, &local);
    rec->year = static_cast<int16_t>(local.tm_year + 1900);
    rec->month = static_cast<int16_t>(local.tm_mon + 1);
    rec->day = static_cast<int16_t>(local.tm_mday);
    rec->hour = static_cast<int16_t>(local.tm_hour);
    rec->minute = static_cast<int16_t>(local.tm_min);
    rec->second = static_cast<int16_t>(local.tm_sec);
    rec->dayOfWeek = static_cast<int16_t>(local.tm_wday + 1);
}

}  // namespace

tOSXFileSpec::tOSXFileSpec(const char* path) { InitializeWithUTF8String(path); }

bool tOSXFileSpec::InitializeWithUTF8String(const char* path) {
    Clear();
    if (path == nullptr || *path == '\0') return false;
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return false;
    std::string absolute(resolved);
    std::free(resolved);
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        m_strParent.swap(absolute);
        return true;
    }
    SplitPath(absolute, m_strParent, m_strName);
    if (m_strParent.empty()) Clear();
    return !m_strParent.empty();
}

void tOSXFileSpec::Clear() {
    m_strParent.clear();
    m_strName.clear();
}

void tOSXFileSpec::ClearName() { m_strName.clear(); }

bool tOSXFileSpec::SetName(const HFSUniStr255& name) {
    std::string utf8;
    tTextConvert convert;
    if (convert.HFSUniStr255ToUTF8String(name, utf8) != 0) {
        Clear();
        return false;
    }
    return SetNameBytes(utf8.data(), utf8.size());
}

bool tOSXFileSpec::operator==(const tOSXFileSpec& other) const {
    if (IsEmpty() || other.IsEmpty()) return false;
    return m_strParent == other.m_strParent && m_strName == other.m_strName;
}

std::string tOSXFileSpec::ItemPath() const {
    return m_strName.empty() ? m_strParent : JoinPath(m_strParent, m_strName);
}

bool tOSXFileSpec::IsExistParent() const {
    if (IsEmpty()) return false;
    struct stat st;
    return stat(m_strParent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool tOSXFileSpec::IsExistFileOrDirectory() const {
    if (IsEmpty()) return false;
    if (m_strName.empty()) return IsExistParent();
    struct stat st;
    return lstat(ItemPath().c_str(), &st) == 0;
}

bool tOSXFileSpec::IsWritable() const {
    if (!IsExistFileOrDirectory()) return false;
    if (faccessat(AT_FDCWD, ItemPath().c_str(), W_OK, AT_EACCESS) == 0) return true;
    return !(errno == EACCES || errno == EROFS || errno == EPERM);
}

bool tOSXFileSpec::SetNameBytes(const char* name, size_t n) {
    if (n == 0) {
        m_strName.clear();
        return true;
    }
    if (!IsSafeName(name, n)) {
        Clear();
        return false;
    }
    m_strName.assign(name, n);
    return true;
}

bool tOSXFileSpec::SetFileNameUTF8String(const char* name) {
    if (name == nullptr) {
        Clear();
        return false;
    }
    return SetNameBytes(name, std::strlen(name));
}

bool tOSXFileSpec::IsSafeNameUTF8String(const char* name) {
    return name != nullptr && IsSafeName(name, std::strlen(name));
}

std::string tOSXFileSpec::GetFileNameUTF8String() const {
    if (!IsDirectory()) return m_strName;
    const size_t slash = m_strParent.rfind('/');
    return slash == std::string::npos ? m_strParent : m_strParent.substr(slash + 1);
}

std::string tOSXFileSpec::GetFileNameWithoutExtensionUTF8String() const {
    std::string name = GetFileNameUTF8String();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string tOSXFileSpec::GetFileExtensionUTF8String() const {
    const std::string name = GetFileNameUTF8String();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    return name.substr(dot + 1);
}

std::string tOSXFileSpec::GetFullPathUTF8String() const {
    if (IsEmpty()) return std::string();
    if (m_strName.empty()) return m_strParent.back() == '/' ? m_strParent : m_strParent + "/";
    return JoinPath(m_strParent, m_strName);
}

bool tOSXFileSpec::EnterDirectoryUTF8String(const char* name) {
    if (!IsDirectory() || !IsSafeNameUTF8String(name)) return false;
    std::string path = JoinPath(m_strParent, name, std::strlen(name));
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        m_strParent.swap(path);
        m_strName.clear();
    } else {
        m_strName = name;
    }
    return true;
}

int16_t tOSXFileSpec::CreateFile() const {
    if (IsExistFileOrDirectory()) return 0;
    if (IsEmpty() || !IsExistParent()) return kHostFileErrNotFound;
    if (IsDirectory()) return kHostFileNotApplicable;
    const int fd =
        open(ItemPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno == EEXIST ? 0 : LastError();
    close(fd);
    return 0;
}

int16_t tOSXFileSpec::DeleteFile() const {
    if (!IsExistFileOrDirectory()) return kHostFileErrNotFound;
    if (IsDirectory()) return kHostFileNotApplicable;
    const std::string path = ItemPath();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode)) return rmdir(path.c_str()) == 0 ? 0 : LastError();
    if (S_ISREG(st.st_mode) && IsOpenForWriting(path)) return kHostFileErrBusy;
    return unlink(path.c_str()) == 0 ? 0 : LastError();
}

int16_t tOSXFileSpec::DeleteDirectory(bool /*clear*/) const {
    if (!IsExistFileOrDirectory()) return kHostFileErrNotFound;
    if (!IsDirectory()) return kHostFileNotApplicable;
    const int fd = open(m_strParent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastError();
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int16_t status = LastError();
        close(fd);
        return status;
    }
    return EmptyFolder(fd, st.st_dev, 0);
}

int16_t tOSXFileSpec::CreateDirectoryWithUTF8String(const char* name, tOSXFileSpec* out) const {
    if (!IsDirectory()) return kHostFileNotApplicable;
    if (!IsSafeNameUTF8String(name)) return kHostFileErrBadName;
    const std::string path = JoinPath(m_strParent, name, std::strlen(name));
    const int16_t status = mkdir(path.c_str(), 0777) == 0 ? 0 : LastError();
    if (out != nullptr) {
        tOSXFileSpec sub(*this);
        sub.EnterDirectoryUTF8String(name);
        *out = std::move(sub);
    }
    return status;
}

int16_t tOSXFileSpec::RenameFileUTF8String(const char* name) {
    if (!IsExistFileOrDirectory()) return kHostFileErrNotFound;
    if (!IsSafeNameUTF8String(name)) return kHostFileErrBadName;
    std::string folder;
    std::string from;
    if (IsDirectory()) {
        if (m_strParent == "/") return kHostFileErrParam;
        std::string oldName;
        SplitPath(m_strParent, folder, oldName);
        from = m_strParent;
    } else {
        folder = m_strParent;
        from = JoinPath(folder, m_strName);
    }
    std::string to = JoinPath(folder, name, std::strlen(name));
    if (int16_t status = RenameNoReplace(from, to)) return status;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        m_strParent.swap(to);
        m_strName.clear();
    } else {
        m_strParent.swap(folder);
        m_strName = name;
    }
    return 0;
}

int16_t tOSXFileSpec::OpenFork(int8_t permission, int16_t& refNum) const {
    if (IsDirectory() || !IsExistFileOrDirectory()) return kHostFileErrNotFound;
    int flags = 0;
    bool writer = false;
    bool fallBackToRead = false;
    switch (permission) {
        case 0: flags = O_RDWR; writer = true; fallBackToRead = true; break;
        case 1: flags = O_RDONLY; break;
        case 2: flags = O_WRONLY; writer = true; break;
        case 3: flags = O_RDWR; writer = true; break;
        case 4: flags = O_RDWR; break;
        default: return kHostFileErrParam;
    }
    const std::string path = ItemPath();
    const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), flags | common);
    if (fd < 0 && fallBackToRead && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = open(path.c_str(), O_RDONLY | common);
        writer = false;
    }
    if (fd < 0) return LastError();

    int16_t status = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        status = LastError();
    } else if (!S_ISREG(st.st_mode)) {
        status = kHostFileErrNotAFile;
    } else if (fd > INT16_MAX) {
        status = kHostFileErrTooManyOpen;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        status = LastError();
    } else if (writer && !TakeWriterLock(fd)) {
        status = kHostFileErrOpenForWriting;
        if (fallBackToRead) {
            close(fd);
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) return LastError();
            if (fd > INT16_MAX) {
                close(fd);
                return kHostFileErrTooManyOpen;
            }
            status = 0;
        }
    }
    if (status != 0) {
        close(fd);
        return status;
    }
    refNum = static_cast<int16_t>(fd);
    return 0;
}

int16_t tOSXFileSpec::GetLogicalFileLength(uint64_t& length) const {
    if (!IsExistFileOrDirectory()) return kHostFileErrNotFound;
    struct stat st;
    if (stat(ItemPath().c_str(), &st) != 0) return LastError();
    length = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return 0;
}

int16_t tOSXFileSpec::GetTimes(int64_t* created, int64_t* modified) const {
    if (!IsExistFileOrDirectory()) return kHostFileErrNotFound;
    struct statx sx;
    if (statx(AT_FDCWD, ItemPath().c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return LastError();
    *modified = sx.stx_mtime.tv_sec;
    *created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return 0;
}

int16_t tOSXFileSpec::GetCreateAndModifyDateTime(DateTimeRec* created,
                                                 DateTimeRec* modified) const {
    int64_t c = 0;
    int64_t m = 0;
    if (int16_t status = GetTimes(&c, &m)) return status;
    if (created != nullptr) ToDateTimeRec(c, created);
    if (modified != nullptr) ToDateTimeRec(m, modified);
    return 0;
}

int16_t tOSXFileSpec::GetCreateAndModifySeconds(uint32_t* created, uint32_t* modified) const {
    int64_t c = 0;
    int64_t m = 0;
    if (int16_t status = GetTimes(&c, &m)) return status;
    if (created != nullptr) *created = MacLocalSeconds(c);
    if (modified != nullptr) *modified = MacLocalSeconds(m);
    return 0;
}
