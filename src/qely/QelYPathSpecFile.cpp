#include "qely/QelYPathSpecFile.h"

#include <cstring>

QelYPathSpecFile::QelYPathSpecFile(const char* name) { SetFileName(name); }

bool QelYPathSpecFile::IsSafeComponent(const char* name) {
    if (name == nullptr) return true;
    if (std::strchr(name, '/') != nullptr) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

int16_t QelYPathSpecFile::CheckSafe() {
    const char* base = m_String;
    const char* ext = m_Kind.GetKindText();
    bool safe = std::strchr(base, '/') == nullptr && std::strchr(ext, '/') == nullptr;
    if (safe) {
        // "." and ".." are the only names made of dots alone, with at most two of them.
        const size_t nb = std::strlen(base), ne = std::strlen(ext);
        if (nb + ne >= 1 && nb + ne <= 2) {
            bool dots = true;
            for (size_t i = 0; i < nb; ++i) dots = dots && base[i] == '.';
            for (size_t i = 0; i < ne; ++i) dots = dots && ext[i] == '.';
            safe = !dots;
        }
    }
    if (safe) return 0;
    Reset();
    return kErrUnsafeName;
}

int16_t QelYPathSpecFile::SetFileName(const char* name) {
    if (!IsSafeComponent(name)) {
        Reset();
        return kErrUnsafeName;
    }
    const int32_t dot = FindExtension(name);
    if (dot < 0) {
        m_String = name;
        m_Kind.Reset();
        return 0;
    }
    m_Kind.SetKindString(name + dot);
    m_String = QelZString(name, dot);
    return 0;
}

int16_t QelYPathSpecFile::SetBaseName(const char* base) {
    m_String = base;
    return CheckSafe();
}

int16_t QelYPathSpecFile::SetKind(const QelYPathSpecFileKind& kind) {
    m_Kind = kind;
    return CheckSafe();
}

void QelYPathSpecFile::Reset() {
    m_String.Empty();
    m_Kind.Reset();
}

int16_t QelYPathSpecFile::Read(const char* name) { return SetFileName(name); }

int16_t QelYPathSpecFile::Write(QelZString* out) const {
    if (out) *out = GetFileName();
    return 0;
}

QelZString QelYPathSpecFile::GetDisplayString(int32_t width) const {
    const char* ext = m_Kind.GetKindText();
    if (width <= 0 || width > CountCharacters(ext)) return m_String + ext;
    return QelZString(ext);
}

bool QelYPathSpecFile::operator==(const QelYPathSpecFile& other) const {
    // Compares base name and extension as one name, without building either.
    const char* a[2] = {m_String, m_Kind.GetKindText()};
    const char* b[2] = {other.m_String, other.m_Kind.GetKindText()};
    int ia = 0, ib = 0;
    for (;;) {
        while (*a[ia] == '\0' && ia == 0) ++ia;
        while (*b[ib] == '\0' && ib == 0) ++ib;
        if (*a[ia] != *b[ib]) return false;
        if (*a[ia] == '\0') return true;
        ++a[ia];
        ++b[ib];
    }
}
