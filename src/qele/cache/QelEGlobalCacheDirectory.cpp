// The engine facade's global disk cache: its folder, its byte limit and the folder maintenance
// that keeps the cache files within the limit, oldest first; and the folder operations of the
// disk-backed cache.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "qele/cache/QelECacheMan.h"
#include "qele/cache/QelEPathSpecA_UpdateTime.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecDirA.h"
#include "qely/QelYPathSpecFileKind.h"
#include "qelz/runtime/QelZListSorted.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/tccb/QelE.h"

namespace {

std::mutex g_folderLock;
std::string g_folder;  // without a trailing slash; empty: none
std::atomic<uint64_t> g_limitBytes{10ull << 30};
std::atomic<QelE::GlobalCacheClock> g_clock{nullptr};
std::mutex g_autoLock;
bool g_autoRecorded = false;
int64_t g_autoTime = 0;

std::string Folder() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_folder;
}

int64_t Now() {
    if (QelE::GlobalCacheClock clock = g_clock.load()) return clock();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool IsCacheFileName(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* ext = name + n - 4;
    return strcasecmp(ext, ".zoc") == 0 || strcasecmp(ext, ".mvi") == 0;
}

// The cache files of folder and of its immediate subfolders, with their sizes.
void ListCacheFiles(const std::string& folder, int depth, QelZListTemplate<QelYPathSpecA>* out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) ListCacheFiles(path, depth - 1, out);
        } else if (S_ISREG(st.st_mode) && IsCacheFileName(name.c_str())) {
            QelYPathSpecA p = QelECacheManFiles::ToPath(path);
            p.m_nFileSize = uint64_t(st.st_size);
            out->InsBottom(p);
        }
    }
}

std::string PathText(const QelYPathSpecA& path) {
    const QelZString text = path.GetDirA().GetString() + path.GetFileName();
    return std::string(static_cast<const char*>(text));
}

}  // namespace

// ---- The update-time element ----

QelEPathSpecA_UpdateTime::QelEPathSpecA_UpdateTime(const QelYPathSpecA* path) : m_pPath(path) {
    if (!path) return;
    struct stat st;
    if (stat(PathText(*path).c_str(), &st) != 0) return;
    struct tm t;
    const time_t when = st.st_mtime;
    if (localtime_r(&when, &t)) m_UpdateTime = QelYDateTime(t);
}

// ---- Facade ----

int16_t QelE::SetGlobalCacheDirectory(const QelYPathSpecDirA* dir) {
    std::string f;
    if (dir) f = static_cast<const char*>(dir->GetString());
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_folder = f;
    return 0;
}

int16_t QelE::GetGlobalCacheDirectory(QelYPathSpecDirA* out) {
    const std::string f = Folder();
    if (!out || f.empty()) return -1;
    return out->Set((f + "/").c_str()) == 0 ? 0 : -1;
}

QelYPathSpecFileKind QelE::GetGlobalCacheFileKind() { return QelYPathSpecFileKind(".zoc"); }

int16_t QelE::SetGlobalCacheLimit(uint64_t bytes) {
    g_limitBytes = bytes;
    return 0;
}

uint64_t QelE::GetGlobalCacheLimit() { return g_limitBytes.load(); }

void QelE::SetGlobalCacheClock(GlobalCacheClock clock) { g_clock = clock; }

int16_t QelE::GlobalCacheDirectoryMaintenance(uint8_t allFiles) {
    const std::string folder = Folder();
    if (folder.empty() || !QelECacheManFiles::IsOwnFolder(folder)) return -1;
    QelZListTemplate<QelYPathSpecA> files;
    ListCacheFiles(folder, 1, &files);
    const int32_t n = files.GetNum();
    if (allFiles) {
        for (int32_t i = 0; i < n; ++i) unlink(PathText(*files.Get(i)).c_str());
        return 0;
    }
    // Oldest first; a file not later than the first goes in front.
    QelZListSorted<QelZList, QelEPathSpecA_UpdateTime, QelEPathSpecA_UpdateTime> sorted;
    for (int32_t i = 0; i < n; ++i) {
        auto* e = new QelEPathSpecA_UpdateTime(files.Get(i));
        sorted.InsSorted(e, *e);
    }
    const uint64_t allowed = g_limitBytes.load();
    uint64_t sum = 0;
    for (int32_t i = sorted.GetNum() - 1; i >= 0; --i) {
        const QelYPathSpecA* p = sorted.Get(i)->GetPath();
        if (p->m_nFileSize == ~uint64_t(0)) continue;
        sum += p->m_nFileSize;
        if (sum > allowed) unlink(PathText(*p).c_str());
    }
    while (sorted.GetNum() > 0) delete sorted.Del(0);
    return 0;
}

int16_t QelE::GlobalCacheDirectoryMaintenanceAutomatic() {
    {
        std::lock_guard<std::mutex> lock(g_autoLock);
        const int64_t now = Now();
        if (g_autoRecorded && now - g_autoTime <= 60000000) return 1;
        g_autoRecorded = true;
        g_autoTime = now;
    }
    return GlobalCacheDirectoryMaintenance(0);
}

// ---- Folder operations of the disk-backed cache ----

bool QelECacheManFiles::IsOwnFolder(const std::string& folder) {
    struct stat st;
    return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

int16_t QelECacheManFiles::MakeOwnFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return IsOwnFolder(folder) ? 0 : -1;
}

int16_t QelECacheManFiles::TouchFile(const std::string& path) {
    return utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

int16_t QelECacheManFiles::MaintenanceAfterWrite(bool failed) {
    return failed ? QelE::GlobalCacheDirectoryMaintenance(0) : QelE::GlobalCacheDirectoryMaintenanceAutomatic();
}

QelYPathSpecA QelECacheManFiles::ToPath(const std::string& path) {
    QelYPathSpecA p;
    p.Set(path.c_str());
    return p;
}
