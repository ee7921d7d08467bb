#include "qelz/io/QelZFileSpecify.h"

#include <cstring>
#include <string>

QelZFileSpecify::QelZFileSpecify(const char* path) { SetFullPathName(path); }

QelZFileSpecify::QelZFileSpecify(const tOSXFileSpec& spec) { SetMacFileSpec(spec); }

void QelZFileSpecify::SetMacFileSpec(const tOSXFileSpec& spec) {
    m_Spec = spec;
    m_strPath = m_Spec.GetFullPathUTF8String().c_str();
}

void QelZFileSpecify::SetFullPathName(const char* path) {
    m_strPath = path;
    if (m_Spec.InitializeWithUTF8String(path)) return;
    // Nothing exists at the path yet: name the last component inside its folder when the
    // folder exists, so that the file can be created.
    if (path == nullptr || *path == '\0') return;
    const size_t length = std::strlen(path);
    if (path[length - 1] == '/') return;
    const char* slash = std::strrchr(path, '/');
    std::string folder;
    if (slash == nullptr) folder = ".";
    else if (slash == path) folder = "/";
    else folder.assign(path, static_cast<size_t>(slash - path));
    tOSXFileSpec spec;
    if (!spec.InitializeWithUTF8String(folder.c_str()) || !spec.IsDirectory()) return;
    if (spec.SetFileNameUTF8String(slash == nullptr ? path : slash + 1)) m_Spec = std::move(spec);
}

void QelZFileSpecify::SetName(const char* name) {
    m_Spec.SetFileNameUTF8String(name);
    m_strPath = m_Spec.GetFullPathUTF8String().c_str();
}

QelZString QelZFileSpecify::GetName() const {
    if (!m_Spec.IsEmpty()) return QelZString(m_Spec.GetFileNameUTF8String().c_str());
    const std::string name = m_Spec.GetFileNameUTF8String();
    if (!name.empty()) return QelZString(name.c_str());
    // No reference: the last component of the path text.
    std::string path(static_cast<const char*>(m_strPath));
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return QelZString(slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
}

QelZString QelZFileSpecify::GetExtension() const {
    const QelZString name = GetName();
    const int dot = name.ReverseFind('.');
    return dot > 0 ? name.Mid(dot) : QelZString();
}

QelZString QelZFileSpecify::GetNameWithoutExtension() const {
    const QelZString name = GetName();
    const int dot = name.ReverseFind('.');
    return dot > 0 ? name.Left(dot) : name;
}
