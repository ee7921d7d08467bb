#include "host/HostTempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The folder's path before it is checked.
std::string TempFolderPath() {
    const char* own = std::getenv(kHostTempDirVariable);
    if (own && *own) return own;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/var/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    return base + "morvelin-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

// The folder at path is ours alone: a real folder owned by this user with no group or other
// permission (removed when present).
bool MakePrivate(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), st.st_mode & 0700) != 0) return false;
    return true;
}

}  // namespace

int16_t HostTemporaryItemsFolder(std::string* path) {
    if (!path) return -1;
    path->clear();
    std::string dir = TempFolderPath();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Another process may create it at the same moment: EEXIST is checked like an old folder.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    if (!MakePrivate(dir)) return -1;
    *path = dir;
    return 0;
}
