#include "qely/CFileFind.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host/tOSXFileSpec.h"
#include "qelz/runtime/QelZKanji.h"

namespace {

std::string Lower(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

bool CFileFind::MatchPattern(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (std::strcmp(pattern, "*.*") == 0) return true;
    // Greedy matching with one back-up point: the last "*" seen takes one more byte whenever
    // the rest fails.
    const char* p = pattern;
    const char* n = name;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p && (*p == '?' || *p == *n)) {
            ++p;
            ++n;
        } else if (star) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

bool CFileFind::IsMatch(const char* name) const { return MatchPattern(m_strPattern, name); }

bool CFileFind::FindFile(const char* path, uint32_t /*flags*/) {
    Close();
    m_Items.clear();
    if (!path) return false;
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash ? std::string(path, size_t(slash - path) + 1) : "./";
    m_strPattern = Lower(slash ? slash + 1 : path).c_str();

    const tOSXFileSpec ref(folder.c_str());
    if (!ref.IsDirectory()) return false;
    m_strFolder = ref.GetFullPathUTF8String();
    if (m_strFolder.empty() || m_strFolder.back() != '/') m_strFolder += '/';

    DIR* d = opendir(m_strFolder.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool folderItem = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            const std::string full = m_strFolder + e->d_name;
            folderItem = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        m_Items.push_back(Item{e->d_name, folderItem});
    }
    closedir(d);
    std::sort(m_Items.begin(), m_Items.end(), [](const Item& a, const Item& b) {
        const int c = QelZKanji::CompareCollectFilename(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    m_bFound = SearchSpec() ? 1 : 0;
    return m_bFound != 0;
}

bool CFileFind::SearchSpec() {
    for (;;) {
        if (m_nIndex >= int32_t(m_Items.size())) return false;
        const Item& item = m_Items[size_t(m_nIndex++)];
        m_bExaminedIsFolder = item.folder ? 1 : 0;
        if (MatchPattern(m_strPattern, Lower(item.name.c_str()).c_str())) return true;
    }
}

bool CFileFind::FindNextFile() {
    if (!m_bFound || m_nIndex < 1) return false;
    const Item& item = m_Items[size_t(m_nIndex - 1)];
    m_bCurrentIsFolder = m_bExaminedIsFolder;
    m_strName = item.name.c_str();
    m_strPath = (m_strFolder + item.name).c_str();
    const size_t dot = item.name.rfind('.');
    m_strTitle = dot == std::string::npos ? m_strName : CString(item.name.c_str(), int(dot));
    m_bFound = SearchSpec() ? 1 : 0;
    return m_bFound != 0;
}

void CFileFind::Close() {
    m_nIndex = 0;
    m_bFound = 0;
}
