// Text rules shared by the ini document and its sections (internal to the library).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "host/HostTextIdentity.h"

namespace qelz_ini_text {

// The name of the end-marker head.
constexpr const char kEndMarker[] = "END_OF_INIFILE_AREA";
constexpr size_t kEndMarkerLength = sizeof kEndMarker - 1;

// A line as the line reader delivers it.
class LineBuffer {
public:
    char* GetBufferSetLength(int n) {
        m_Text.resize(n > 0 ? size_t(n) : 0);
        return &m_Text[0];
    }
    void ReleaseBuffer(int) {}
    char* data() { return &m_Text[0]; }
    size_t size() const { return m_Text.size(); }

private:
    std::string m_Text;
};

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Narrows [p, p + n) to the bytes between leading and trailing blanks and tabs.
inline void TrimBlanks(const char*& p, size_t& n) {
    while (n && IsBlank(p[0])) ++p, --n;
    while (n && IsBlank(p[n - 1])) --n;
}

inline bool HasAnyOf(const char* p, size_t n, const char* set) {
    for (size_t i = 0; i < n; ++i)
        if (std::strchr(set, p[i]) && p[i]) return true;
    return false;
}

// The head name that ends the document area, in any letter case.
inline bool IsEndMarker(const char* name, size_t n) {
    return n == kEndMarkerLength &&
           HostIdenticalText(name, kEndMarker, int32_t(n), int32_t(kEndMarkerLength)) == 0;
}

// A value must not end its line early or start a comment.
inline bool IsStorableValue(const char* p, size_t n) { return !HasAnyOf(p, n, "\r\n;"); }

// A key must also keep its "=" the first one of the line, and must not read as a head or as
// nothing once its blanks are trimmed.
inline bool IsStorableKey(const char* p, size_t n) {
    if (HasAnyOf(p, n, "\r\n;=")) return false;
    TrimBlanks(p, n);
    return n > 0 && p[0] != '[';
}

// A head name ends at the first "]" and must not be taken for the end marker.
inline bool IsStorableSectionName(const char* p, size_t n) {
    return !HasAnyOf(p, n, "\r\n;]") && !IsEndMarker(p, n);
}

// Name matching of section searches: exact bytes; text identity; or a leading part, compared
// byte for byte or, with identity, ignoring ASCII letter case.
inline bool NameMatches(const char* name, const char* text, bool leading, bool identity) {
    const size_t nameLen = std::strlen(name);
    const size_t textLen = std::strlen(text);
    if (!leading) {
        if (!identity) return nameLen == textLen && std::memcmp(name, text, nameLen) == 0;
        return HostIdenticalText(name, text, int32_t(nameLen), int32_t(textLen)) == 0;
    }
    if (textLen > nameLen) return false;
    if (!identity) return std::memcmp(name, text, textLen) == 0;
    for (size_t i = 0; i < textLen; ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]);
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace qelz_ini_text
