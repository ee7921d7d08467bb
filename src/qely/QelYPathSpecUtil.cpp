#include "qely/QelYPathSpecUtil.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostWriteFault.h"
#include "host/HostTempFolder.h"
#include "host/HostTextIdentity.h"
#include "host/tOSXFileSpec.h"
#include "qelz/runtime/QelZKanji.h"
#include "qely/QelYCompatFile.h"
#include "qely/QelYPathSpecBasicFunctions.h"
#include "qely/QelYDateTime.h"
#include "qely/QelYPathSpecFile.h"
#include "qely/QelYTrash.h"

namespace {

struct Entry {
    std::string name;
    bool folder;  // a real folder (links to folders are neither folders nor files here)
    bool linkToFolder;
};

// The full path of an existing folder, ending with "/"; empty when the folder does not exist.
std::string FolderPath(const QelYPathSpecDirA& folder) {
    const tOSXFileSpec& ref = folder.GetOSXFSObject();
    if (!ref.IsDirectory() || !ref.IsExistFileOrDirectory()) return std::string();
    std::string p = ref.GetFullPathUTF8String();
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// The entries of one folder in name order ("." and ".." left out). False when the folder
// cannot be read.
bool ReadFolder(const std::string& path, std::vector<Entry>* entries) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    errno = 0;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        Entry item{e->d_name, e->d_type == DT_DIR, false};
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            const std::string full = path + e->d_name;
            struct stat st;
            if (lstat(full.c_str(), &st) == 0) {
                item.folder = S_ISDIR(st.st_mode);
                if (S_ISLNK(st.st_mode))
                    item.linkToFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
        }
        entries->push_back(std::move(item));
    }
    closedir(d);
    std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
        const int c = QelZKanji::CompareCollectFilename(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return ok;
}

// The folder object of an existing folder's full path.
QelYPathSpecDirA DirOf(const std::string& path) {
    QelYPathSpecDirA d;
    d.Set(tOSXFileSpec(path.c_str()));
    return d;
}

// The extension of a name (from its last dot; none when it has no dot).
const char* ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.c_str() + dot;
}

bool KindListed(const char* ext, const QelYPathSpecFileKind* kinds, int32_t count) {
    const int32_t n = int32_t(std::strlen(ext));
    for (int32_t i = 0; i < count; ++i) {
        const char* k = kinds[i].GetKindText();
        if (HostIdenticalText(ext, k, n, int32_t(std::strlen(k))) == 0) return true;
    }
    return false;
}

// Walks one folder (and its subfolders as depth allows); 1 when this folder cannot be read.
int16_t Walk(QelZListTemplate<QelYPathSpecA>* out, const std::string& path,
             const QelYPathSpecFileKind* kinds, int32_t count, int32_t depth) {
    std::vector<Entry> entries;
    const bool ok = ReadFolder(path, &entries);
    QelYPathSpecDirA dir;
    bool haveDir = false;
    for (const Entry& e : entries) {
        if (e.folder) {
            if (depth != 0) Walk(out, path + e.name + "/", kinds, count, depth > 0 ? depth - 1 : depth);
            continue;
        }
        if (e.linkToFolder || count <= 0) continue;
        if (!KindListed(ExtensionOf(e.name), kinds, count)) continue;
        if (!haveDir) {
            dir = DirOf(path);
            haveDir = true;
        }
        out->InsBottom(QelYPathSpecA(dir, QelYPathSpecFile(e.name.c_str())));
    }
    return ok ? 0 : QelYPathSpecUtil::kStatusFailed;
}

bool ExistsAt(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The kind a copy or move groups a file by: its application id when settled, otherwise the
// kind its extension names; -1 for an unknown extension or none.
int32_t GroupKind(const QelYPathSpecA& path) {
    const int32_t app = path.GetAppFileKindID();
    if (app != -1) return app;
    const int32_t kind = path.GetKind().GetFileKindID();
    return kind == 0 ? -1 : kind;
}

bool IsSidecarKind(int32_t kind) { return (kind >= 500 && kind <= 503) || kind == 510; }

// Copies or moves one existing file to dest (replacing what is there); false on failure.
bool CopyOrMove(const std::string& src, const std::string& dest, bool copy) {
    if (copy) return CopyFile(src.c_str(), dest.c_str(), false);
    if (HostSysRename(src.c_str(), dest.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: copy, then remove the source.
    return CopyFile(src.c_str(), dest.c_str(), false) && unlink(src.c_str()) == 0;
}

std::string CaseOf(const std::string& text, int32_t extCase) {
    std::string s = text;
    for (char& c : s) {
        if (extCase == 1 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (extCase == 2 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

// --- One file ----------------------------------------------------------------------------------

bool QelYPathSpecUtil::IsExistFile(const QelYPathSpecA& path) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    return !ref.IsEmpty() && ref.IsExistFileOrDirectory();
}

bool QelYPathSpecUtil::DeleteFile(const QelYPathSpecA& path) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    if (ref.IsEmpty() || ref.IsDirectory()) return false;
    struct stat st;
    const std::string full = ref.GetFullPathUTF8String();
    if (lstat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ref.DeleteFile() == 0;
}

int16_t QelYPathSpecUtil::CreateFile(const QelYPathSpecA& path, _CREATE_FILE_FLAG) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    if (!ref.IsEmpty() && !ref.IsDirectory() && !ref.IsExistFileOrDirectory()) ref.CreateFile();
    return 0;
}

uint64_t QelYPathSpecUtil::GetFileSize64U(const QelYPathSpecA& path) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    uint64_t length = 0;
    if (ref.IsEmpty() || ref.GetLogicalFileLength(length) != 0) return ~uint64_t(0);
    return length;
}

int32_t QelYPathSpecUtil::GetFileSize(const QelYPathSpecA& path) {
    const uint64_t length = GetFileSize64U(path);
    if (length == ~uint64_t(0)) return -1;
    return int32_t(uint32_t(length & 0xFFFFFFFFu));
}

int16_t QelYPathSpecUtil::SetFileUpdateTime(const QelYPathSpecA& path) {
    QelYDateTime now;
    now.SetCurrentTime();
    return now.SetFileTime(path, QelYDateTime::DATETIME_UPDATE, 0) ? 0 : -1;
}

int16_t QelYPathSpecUtil::SetFileUpdateTime(const QelZListTemplate<QelYPathSpecA>& paths) {
    QelYDateTime now;
    now.SetCurrentTime();
    return now.SetFileTime(paths, QelYDateTime::DATETIME_UPDATE, 0) != 0 ? 0 : -1;
}

// --- Folders -----------------------------------------------------------------------------------

int16_t QelYPathSpecUtil::GetOSTemporaryDirA(QelYPathSpecDirA* folder) {
    if (!folder) return -1;
    std::string path;
    if (HostTemporaryItemsFolder(&path) != 0) return -1;
    return folder->Set(path.c_str());
}

int16_t QelYPathSpecUtil::GetTemporaryDirA(QelYPathSpecDirA* folder, char* const* entries) {
    if (!folder || !entries) return -1;
    int16_t status = -1;
    for (char* const* e = entries; *e; ++e) {
        const char* value = nullptr;
        if (HostIdenticalText(*e, "tmp=", int32_t(strnlen(*e, 4)), 4) == 0)
            value = *e + 4;
        else if (HostIdenticalText(*e, "temp=", int32_t(strnlen(*e, 5)), 5) == 0)
            value = *e + 5;
        if (!value) continue;
        status = folder->Set(value);
        if (status == 0) return 0;
    }
    return status;
}

int16_t QelYPathSpecUtil::GetCurrentDirectoryA(QelYPathSpecDirA* folder) {
    char buffer[512];
    if (!folder || GetFullPathName(".", sizeof buffer, buffer, nullptr) == 0) return -1;
    return folder->Set(buffer);
}

// --- Comparison and names ----------------------------------------------------------------------

int QelYPathSpecUtil::CompFilePath(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++p, ++q) {
        int x = *p, y = *q;
        if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
        if (x != y || x == 0) return x - y;
    }
}

QelZString QelYPathSpecUtil::CreateSerializeString(unsigned char tag, const QelZString& text) {
    return QelYPathSpecBasicFunctions::CreateSerializeString(tag, text);
}

QelYPathSpecA QelYPathSpecUtil::MakeTHM(const QelYPathSpecA& path) {
    const tOSXFileSpec& ref = path.GetOSXFSObject();
    std::string name = (!ref.IsEmpty() && !ref.IsDirectory())
                           ? ref.GetFileNameUTF8String()
                           : std::string(static_cast<const char*>(path.GetFileName()));
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return path;
    const std::string stem = name.substr(0, dot + 1);
    std::string chosen = stem + "thm";
    const std::string folder = FolderPath(path.GetDirA());
    if (!folder.empty() && !ExistsAt(folder + chosen)) {
        // A companion whose extension differs only in letter case, as cameras write it.
        for (int mask = 1; mask < 8; ++mask) {
            std::string ext = "thm";
            for (int i = 0; i < 3; ++i)
                if (mask & (1 << i)) ext[size_t(i)] = char(ext[size_t(i)] - 'a' + 'A');
            if (ExistsAt(folder + stem + ext)) {
                chosen = stem + ext;
                break;
            }
        }
    }
    QelYPathSpecA result(path);
    if (result.SetFileName(chosen.c_str()) != 0) return path;
    return result;
}

QelZString QelYPathSpecUtil::GetFileKindDescriptionString(_APPFILEKIND_ID id) {
    return QelYPathSpecFileKind::GetFileKindDescriptionString(id);
}

// --- Several files -----------------------------------------------------------------------------

int16_t QelYPathSpecUtil::DeleteFiles(const QelZListTemplate<QelYPathSpecA>& files, CWnd*,
                                      QelZString, uint16_t) {
    int16_t result = 0;
    const int32_t n = files.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelYPathSpecA* p = files.Get(i);
        if (!p || !IsExistFile(*p)) continue;
        const tOSXFileSpec& ref = p->GetOSXFSObject();
        if (QelYTrash::MoveToTrash(ref.GetFullPathUTF8String()) != 0) result = -1;
    }
    return result;
}

int16_t QelYPathSpecUtil::CopyMoveFiles(const QelZListTemplate<QelYPathSpecA>& files,
                                        const QelYPathSpecDirA& folder, CWnd*, QelZString,
                                        uint8_t copy) {
    const std::string dest = FolderPath(folder);
    if (dest.empty()) return -1;
    int16_t result = 0;
    const int32_t n = files.GetNum();
    for (int32_t i = 0; i < n; ++i) {
        const QelYPathSpecA* p = files.Get(i);
        if (!p || !IsExistFile(*p)) continue;
        const tOSXFileSpec& ref = p->GetOSXFSObject();
        if (ref.IsDirectory()) {
            result = -1;
            continue;
        }
        const std::string src = ref.GetFullPathUTF8String();
        if (!CopyOrMove(src, dest + ref.GetFileNameUTF8String(), copy != 0)) result = -1;
    }
    return result;
}

int16_t QelYPathSpecUtil::CopyMoveFiles(const QelZListTemplate<QelYPathSpecA>& sources,
                                        const QelZListTemplate<QelYPathSpecA>& targets,
                                        CWnd* parent, QelZString message, uint8_t copy,
                                        uint8_t) {
    const int32_t n = sources.GetNum();
    if (targets.GetNum() < n) return -1;
    QelZListTemplate<QelYPathSpecA> images, sidecars;
    QelYPathSpecDirA imageDest, sidecarDest;
    for (int32_t i = 0; i < n; ++i) {
        const QelYPathSpecA* src = sources.Get(i);
        const QelYPathSpecA* dst = targets.Get(i);
        if (!src || !dst) continue;
        const int32_t kind = GroupKind(*src);
        if (IsSidecarKind(kind)) {
            sidecars.InsBottom(*src);
            sidecarDest = dst->GetDirA();
            if (sidecarDest.CreateDirectoryRecursive() != 1) return kStatusFailed;
        } else if (kind != -1) {
            images.InsBottom(*src);
            imageDest = dst->GetDirA();
        }
    }
    if (images.GetNum() == 0 && sidecars.GetNum() == 0) return 0;
    int16_t result = 0;
    if (images.GetNum() > 0) result = CopyMoveFiles(images, imageDest, parent, message, copy);
    if (sidecars.GetNum() > 0) {
        const int16_t r = CopyMoveFiles(sidecars, sidecarDest, parent, message, copy);
        // A failed image group is not hidden by a successful sidecar group.
        if (r != 0 || images.GetNum() == 0) result = r;
    }
    return result;
}

int16_t QelYPathSpecUtil::Rename(QelYPathSpecA path, const char* newBaseName,
                                 QELYSPEC_EXT_CASE extCase) {
    if (!newBaseName || !*newBaseName || !QelYPathSpecFile::IsSafeComponent(newBaseName))
        return kStatusFailed;
    // A path without a base name would take every dot-file of the folder as its companion.
    if (path.GetFile().GetBaseName().IsEmpty()) return kStatusFailed;
    QelZListTemplate<QelYPathSpecA> files;
    if (int16_t st = SearchSameBaseFiles(path, files)) return st;
    const std::string folder = FolderPath(path.GetDirA());
    const int32_t n = files.GetNum();
    std::vector<std::string> targets;
    for (int32_t i = 0; i < n; ++i) {
        const std::string ext = files.Get(i)->GetKind().GetKindText();
        const std::string asIs = std::string(newBaseName) + ext;
        const std::string final = std::string(newBaseName) + CaseOf(ext, extCase);
        if (!tOSXFileSpec::IsSafeNameUTF8String(final.c_str())) return kStatusFailed;
        if (ExistsAt(folder + asIs) || ExistsAt(folder + final)) return kStatusNameTaken;
        if (std::find(targets.begin(), targets.end(), final) != targets.end())
            return kStatusNameTaken;
        targets.push_back(final);
    }
    for (int32_t i = 0; i < n; ++i) {
        const QelYPathSpecA& from = *files.Get(i);
        QelYPathSpecA to(from);
        if (to.SetFileName(targets[size_t(i)].c_str()) != 0) return kStatusFailed;
        if (from.Rename(to) != 0) return kStatusFailed;
    }
    return 0;
}

int16_t QelYPathSpecUtil::RenameFile(const QelYPathSpecA& from, const QelYPathSpecA& to,
                                     _RENAME_FILE_FILEFLAG) {
    const QelYPathSpecA source(from);
    return source.Rename(to) == 0 ? 0 : kStatusFailed;
}

// --- Searches ----------------------------------------------------------------------------------

int16_t QelYPathSpecUtil::SearchFiles(QelZListTemplate<QelYPathSpecA>* out,
                                      const QelYPathSpecDirA& folder,
                                      const QelYPathSpecFileKind* kinds, int32_t kindCount,
                                      int32_t depth, QelZListTemplate<QelYPathSpecDirA>*) {
    if (!out) return kStatusNotFound;
    const std::string path = FolderPath(folder);
    if (path.empty()) return kStatusNotFound;
    if (!kinds) kindCount = 0;
    if (Walk(out, path, kinds, kindCount, depth) != 0) return kStatusFailed;
    return out->GetNum() == 0 ? kStatusNotFound : 0;
}

int16_t QelYPathSpecUtil::SearchFilesFast(QelZListTemplate<QelYPathSpecA>* out,
                                          const QelYPathSpecDirA& folder,
                                          const QelYPathSpecFileKind* kinds, int32_t kindCount,
                                          int32_t depth) {
    return SearchFiles(out, folder, kinds, kindCount, depth, nullptr);
}

int16_t QelYPathSpecUtil::SearchSameBaseFiles(const QelYPathSpecA& path,
                                              QelZListTemplate<QelYPathSpecA>& out) {
    const std::string folder = FolderPath(path.GetDirA());
    if (folder.empty()) return kStatusFailed;
    std::vector<Entry> entries;
    const bool ok = ReadFolder(folder, &entries);
    const QelZString base = path.GetFile().GetBaseName();
    const QelYPathSpecDirA dir = DirOf(folder);
    for (const Entry& e : entries) {
        if (e.folder || e.linkToFolder) continue;
        const QelYPathSpecFile file(e.name.c_str());
        if (std::strcmp(file.GetBaseName(), base) != 0) continue;
        out.InsBottom(QelYPathSpecA(dir, file));
    }
    return ok ? 0 : kStatusFailed;
}
