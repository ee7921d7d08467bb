#include "qely/CString.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "qely/LStr255.h"

namespace {

inline int Len(const char* p) noexcept { return p ? int(std::strlen(p)) : 0; }

inline char Upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

char* NewBuffer(int bytes) { return new char[size_t(bytes)]; }

}  // namespace

CString::CString() : m_pData(NewBuffer(1)), m_nAlloc(1) { m_pData[0] = 0; }

CString::CString(const CString& other) : CString(other.m_pData, other.GetLength()) {}

CString::CString(CString&& other) noexcept : m_pData(other.m_pData), m_nAlloc(other.m_nAlloc) {
    // The moved-from string keeps a valid empty buffer of its own.
    char* empty = new (std::nothrow) char[1];
    if (empty) {
        empty[0] = 0;
        other.m_pData = empty;
        other.m_nAlloc = 1;
    } else {
        // No memory even for one byte: share nothing, leave the other with the text.
        m_pData = NewBuffer(other.m_nAlloc);
        std::memcpy(m_pData, other.m_pData, size_t(other.m_nAlloc));
    }
}

CString::CString(const char* text) : CString(text, Len(text)) {}

CString::CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}

CString::CString(const char* text, int n) : m_pData(nullptr), m_nAlloc(0) {
    int len = 0;
    if (text && n > 0) len = int(strnlen(text, size_t(n)));
    m_pData = NewBuffer(len + 1);
    m_nAlloc = len + 1;
    if (len) std::memcpy(m_pData, text, size_t(len));
    m_pData[len] = 0;
}

CString::CString(char c, int n) : m_pData(nullptr), m_nAlloc(0) {
    if (n < 0) n = 0;
    m_pData = NewBuffer(n + 1);
    m_nAlloc = n + 1;
    std::memset(m_pData, c, size_t(n));
    m_pData[n] = 0;
}

CString::CString(const LStr255& p) : CString(p.TextPtr(), p.Length()) {}

CString::~CString() { delete[] m_pData; }

void CString::Install(char* buffer, int capacity) noexcept {
    delete[] m_pData;
    m_pData = buffer;
    m_nAlloc = capacity;
}

void CString::Assign(const char* p, int n) {
    char* b = NewBuffer(n + 1);
    if (n) std::memcpy(b, p, size_t(n));
    b[n] = 0;
    Install(b, n + 1);
}

CString& CString::operator=(const CString& other) {
    if (this != &other) Assign(other.m_pData, other.GetLength());
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        char* t = m_pData;
        const int a = m_nAlloc;
        m_pData = other.m_pData;
        m_nAlloc = other.m_nAlloc;
        other.m_pData = t;
        other.m_nAlloc = a;
    }
    return *this;
}

CString& CString::operator=(const char* text) {
    Assign(text ? text : "", Len(text));
    return *this;
}

CString& CString::operator=(char c) {
    Assign(&c, 1);
    return *this;
}

CString& CString::operator=(const wchar_t*) {
    Empty();
    return *this;
}

void CString::CopyFromPStr(const unsigned char* p) {
    if (!p) {
        Empty();
        return;
    }
    Assign(reinterpret_cast<const char*>(p + 1), strnlen(reinterpret_cast<const char*>(p + 1), p[0]));
}

LStr255 CString::AsPStr() const { return LStr255(m_pData); }

void CString::AdoptBuffer(char* buffer) {
    if (!buffer) {
        Empty();
        return;
    }
    Install(buffer, Len(buffer) + 1);
}

void CString::CreateBuffer(int n) {
    if (n < 1) n = 1;
    char* b = NewBuffer(n);
    b[0] = 0;
    Install(b, n);
}

void CString::Empty() { CreateBuffer(1); }

int CString::GetLength() const noexcept { return int(std::strlen(m_pData)); }

int CString::Find(char c) const noexcept {
    if (c == 0) return -1;
    const char* p = std::strchr(m_pData, c);
    return p ? int(p - m_pData) : -1;
}

int CString::Find(const char* text) const noexcept {
    if (!text || !*text) return -1;
    const char* p = std::strstr(m_pData, text);
    return p ? int(p - m_pData) : -1;
}

int CString::ReverseFind(char c) const noexcept {
    if (c == 0) return -1;
    const char* p = std::strrchr(m_pData, c);
    return p ? int(p - m_pData) : -1;
}

int CString::FindOneOf(const char* set) const noexcept {
    if (!set || !*set) return -1;
    const size_t i = std::strcspn(m_pData, set);
    return m_pData[i] ? int(i) : -1;
}

CString CString::SpanExcluding(const char* set) const {
    const size_t i = (set && *set) ? std::strcspn(m_pData, set) : std::strlen(m_pData);
    return CString(m_pData, int(i));
}

CString CString::Left(int n) const {
    if (n <= 0) return CString();
    return CString(m_pData, n);
}

CString CString::Right(int n) const {
    if (n <= 0) return CString();
    const int len = GetLength();
    if (n > len) n = len;
    return CString(m_pData + (len - n), n);
}

CString CString::Mid(int first) const {
    const int len = GetLength();
    if (first < 0) first = 0;
    if (first >= len) return CString();
    return CString(m_pData + first, len - first);
}

CString CString::Mid(int first, int count) const {
    const int len = GetLength();
    if (first < 0) first = 0;
    if (count <= 0 || first >= len) return CString();
    if (count > len - first) count = len - first;
    return CString(m_pData + first, count);
}

int CString::Compare(const char* text) const noexcept {
    return std::strcmp(text ? text : "", m_pData);
}

int CString::CompareNoCase(const char* text) const noexcept {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text ? text : "");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_pData);
    for (;; ++a, ++b) {
        const int ca = static_cast<unsigned char>(Upper(char(*a)));
        const int cb = static_cast<unsigned char>(Upper(char(*b)));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

CString CString::Concat(const char* a, int na, const char* b, int nb) {
    const int n = na + nb;
    char* buf = NewBuffer(n + 1);
    if (na) std::memcpy(buf, a, size_t(na));
    if (nb) std::memcpy(buf + na, b, size_t(nb));
    buf[n] = 0;
    return CString(buf, n + 1, AdoptTag{});
}

CString& CString::operator+=(const CString& other) {
    *this = Concat(m_pData, GetLength(), other.m_pData, other.GetLength());
    return *this;
}

CString& CString::operator+=(const char* text) {
    *this = Concat(m_pData, GetLength(), text, Len(text));
    return *this;
}

CString& CString::operator+=(char c) {
    *this = Concat(m_pData, GetLength(), &c, c ? 1 : 0);
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    return CString::Concat(a.m_pData, a.GetLength(), b.m_pData, b.GetLength());
}
CString operator+(const CString& a, const char* b) {
    return CString::Concat(a.m_pData, a.GetLength(), b, Len(b));
}
CString operator+(const char* a, const CString& b) {
    return CString::Concat(a, Len(a), b.m_pData, b.GetLength());
}
CString operator+(char a, const CString& b) {
    return CString::Concat(&a, a ? 1 : 0, b.m_pData, b.GetLength());
}
CString operator+(const CString& a, char b) {
    return CString::Concat(a.m_pData, a.GetLength(), &b, b ? 1 : 0);
}

void CString::MakeUpper() noexcept {
    for (char* p = m_pData; *p; ++p) *p = Upper(*p);
}

void CString::MakeLower() noexcept {
    for (char* p = m_pData; *p; ++p) *p = Lower(*p);
}

void CString::TrimLeft() {
    const char* p = m_pData;
    while (*p == ' ' || *p == '\t') ++p;
    Assign(p, Len(p));
}

void CString::TrimRight() noexcept {
    int n = GetLength();
    while (n > 0 && (m_pData[n - 1] == ' ' || m_pData[n - 1] == '\t')) --n;
    m_pData[n] = 0;
}

void CString::TrimRight(char c) noexcept {
    if (c == 0) return;
    int n = GetLength();
    while (n > 0 && m_pData[n - 1] == c) --n;
    m_pData[n] = 0;
}

char* CString::GetBuffer(int n) {
    const int len = GetLength();
    if (len >= n) return m_pData;
    char* b = NewBuffer(n + 1);
    std::memset(b, 0, size_t(n) + 1);
    std::memcpy(b, m_pData, size_t(len));
    Install(b, n + 1);
    return m_pData;
}

char* CString::GetBufferSetLength(int n) {
    if (n < 0) n = 0;
    char* b = NewBuffer(n + 1);
    std::memset(b, 0, size_t(n) + 1);
    const int len = GetLength();
    std::memcpy(b, m_pData, size_t(len < n ? len : n));
    Install(b, n + 1);
    return m_pData;
}

void CString::ReleaseBuffer(int n) {
    if (n < 0) {
        // The caller may have filled the buffer without a terminator at its very end.
        m_pData[m_nAlloc - 1] = 0;
        Assign(m_pData, GetLength());
        return;
    }
    if (n > m_nAlloc - 1) n = m_nAlloc - 1;
    Assign(m_pData, n);
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
    if (!format) {
        Empty();
        return;
    }
    char local[1024];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (n < 0) {
        Empty();
        return;
    }
    if (n < int(sizeof local)) {
        Assign(local, n);
        return;
    }
    char* b = NewBuffer(n + 1);
    std::vsnprintf(b, size_t(n) + 1, format, args);
    Install(b, n + 1);
}

bool operator==(const CString& a, const CString& b) noexcept {
    return std::strcmp(a, b) == 0;
}
bool operator==(const CString& a, const char* b) noexcept {
    return std::strcmp(a, b ? b : "") == 0;
}
bool operator==(const char* a, const CString& b) noexcept { return b == a; }
bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
bool operator!=(const CString& a, const char* b) noexcept { return !(a == b); }
bool operator!=(const char* a, const CString& b) noexcept { return !(b == a); }
bool operator<(const CString& a, const CString& b) noexcept { return std::strcmp(a, b) < 0; }
