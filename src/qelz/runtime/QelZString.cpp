#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZFormatC.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>

#include "qelz/runtime/QelZStringStream.h"

namespace {

using StLock = QelZStBlock<QelZSemaphore>;

// Shared buffer of Format, guarded by FormatLock().
char s_FormatBuffer[QelZString::kFormatBufferSize];

QelZSemaphore& FormatLock() {
    static QelZSemaphore s_lock;  // set up on first use
    return s_lock;
}

inline const char* OrEmpty(const char* p) { return p != nullptr ? p : ""; }

inline unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}
inline unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// strncmp of the upper-cased texts over at most n bytes (n < 0: no limit).
int CompareUpper(const char* a, const char* b, long n) {
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(OrEmpty(a));
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(OrEmpty(b));
    for (long i = 0; n < 0 || i < n; ++i) {
        const unsigned char ua = AsciiUpper(pa[i]), ub = AsciiUpper(pb[i]);
        if (ua != ub) return int(ua) - int(ub);
        if (ua == 0) break;
    }
    return 0;
}

// Allocates n + 1 bytes with the terminator at n.
char* NewBuffer(size_t n) {
    char* p = new char[n + 1];
    p[n] = 0;
    return p;
}

// One walk of a path: its length, the offsets of its last and second-to-last separators (-1 when
// there is none).
struct PathScan {
    size_t len = 0;
    ptrdiff_t last = -1;
    ptrdiff_t prev = -1;
};

PathScan ScanPath(const char* path, QelZCharSet cs) {
    PathScan s;
    size_t i = 0;
    for (int n; (n = QelZCharLength(path + i, cs)) != 0; i += static_cast<size_t>(n)) {
        if (n == 1 && IsSeparator(path[i])) {
            s.prev = s.last;
            s.last = static_cast<ptrdiff_t>(i);
        }
    }
    s.len = i;
    return s;
}

// The last component of a path after removing one trailing separator: [*start, *start + *n).
void FileNameSpan(const char* path, QelZCharSet cs, size_t* start, size_t* n) {
    const PathScan s = ScanPath(path, cs);
    size_t len = s.len;
    ptrdiff_t sep = s.last;
    if (len >= 2 && s.last == static_cast<ptrdiff_t>(len - 1)) {
        len -= 1;
        sep = s.prev;
    }
    *start = static_cast<size_t>(sep + 1);
    *n = len - *start;
}

// Offset of the last dot in [p, p + n) when it lies below n - 1, else -1.
ptrdiff_t ExtensionDot(const char* p, size_t n) {
    if (n == 0) return -1;
    const void* dot = memrchr(p, '.', n);
    if (dot == nullptr) return -1;
    const ptrdiff_t at = static_cast<const char*>(dot) - p;
    return at < static_cast<ptrdiff_t>(n) - 1 ? at : -1;
}

}  // namespace

// Both locks of a two-string operation, taken by one-try attempts with back-off and released
// this string's first. The same object is locked once.
class QelZString::StPair {
public:
    StPair(const QelZString& self, const QelZString& other) : m_a(&self.m_Lock), m_b(nullptr) {
        if (&self == &other) {
            m_a->Lock();
            return;
        }
        QelZSemaphore* b = &other.m_Lock;
        for (uint32_t attempt = 0;; ++attempt) {
            if (m_a->SetTest() == 0) {
                if (b->SetTest() == 0) break;
                m_a->Unlock();
            }
            // Failed attempt: retry at once 1025 times, then yield in the short form 100 times,
            // then in the long form.
            if (attempt < 1025) continue;
            if (attempt < 1125) {
                QelZSemaphore::WaitFast();
            } else {
                QelZSemaphore::Wait(1);
                attempt = 1125;  // no wrap-around
            }
        }
        m_b = b;
    }
    ~StPair() {
        m_a->Unlock();
        if (m_b != nullptr) m_b->Unlock();
    }
    StPair(const StPair&) = delete;
    StPair& operator=(const StPair&) = delete;

private:
    QelZSemaphore* m_a;
    QelZSemaphore* m_b;
};

// --- Construction ---------------------------------------------------------------------------

QelZString::QelZString() : m_pBuffer(NewBuffer(0)), m_pPrevBuffer(nullptr) {}

QelZString::QelZString(const char* text, int32_t n) : m_pBuffer(nullptr), m_pPrevBuffer(nullptr) {
    const size_t len = (text != nullptr && n > 0) ? strnlen(text, static_cast<size_t>(n)) : 0;
    m_pBuffer = NewBuffer(len);
    if (len != 0) std::memcpy(m_pBuffer, text, len);
}

QelZString::QelZString(char c, int n) : m_pBuffer(nullptr), m_pPrevBuffer(nullptr) {
    const size_t len = (c != 0 && n > 0) ? static_cast<size_t>(n) : 0;
    m_pBuffer = NewBuffer(len);
    if (len != 0) std::memset(m_pBuffer, c, len);
}

QelZString::QelZString(const char* p, size_t n, RawTag)
    : m_pBuffer(NewBuffer(n)), m_pPrevBuffer(nullptr) {
    if (n != 0) std::memcpy(m_pBuffer, p, n);
}

QelZString::QelZString(char* buffer, AdoptTag) noexcept
    : m_pBuffer(buffer), m_pPrevBuffer(nullptr) {}

QelZString::QelZString(const QelZString& other) : m_pBuffer(nullptr), m_pPrevBuffer(nullptr) {
    StLock lock(&other.m_Lock);
    const size_t len = std::strlen(other.m_pBuffer);
    m_pBuffer = NewBuffer(len);
    std::memcpy(m_pBuffer, other.m_pBuffer, len);
}

QelZString::~QelZString() {
    StLock lock(&m_Lock);
    if (m_pPrevBuffer != m_pBuffer) delete[] m_pPrevBuffer;
    delete[] m_pBuffer;
    m_pPrevBuffer = m_pBuffer = nullptr;
}

void QelZString::Install(char* buffer) noexcept {
    if (m_pBuffer != m_pPrevBuffer) {
        delete[] m_pPrevBuffer;
        m_pPrevBuffer = m_pBuffer;
    }
    m_pBuffer = buffer;
}

QelZString QelZString::Concat(const char* a, size_t na, const char* b, size_t nb) {
    char* p = NewBuffer(na + nb);
    if (na != 0) std::memcpy(p, a, na);
    if (nb != 0) std::memcpy(p + na, b, nb);
    return QelZString(p, AdoptTag());
}

// --- Assignment and buffer access -------------------------------------------------------------

QelZString& QelZString::operator=(const QelZString& other) {
    if (&other == this) return *this;
    StPair locks(*this, other);
    const size_t len = std::strlen(other.m_pBuffer);
    char* p = NewBuffer(len);
    std::memcpy(p, other.m_pBuffer, len);
    Install(p);
    return *this;
}

QelZString& QelZString::operator=(const char* text) {
    StLock lock(&m_Lock);
    const size_t len = text != nullptr ? std::strlen(text) : 0;
    char* p = NewBuffer(len);
    if (len != 0) std::memcpy(p, text, len);
    Install(p);
    return *this;
}

QelZString& QelZString::SetString(const char* text, int n) {
    StLock lock(&m_Lock);
    const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    char* p = NewBuffer(len);
    if (text != nullptr) {
        std::strncpy(p, text, len);
    } else {
        std::memset(p, 0, len);
    }
    Install(p);
    return *this;
}

void QelZString::CopyFromPStr(const unsigned char* p) {
    StLock lock(&m_Lock);
    size_t len = 0;
    if (p != nullptr) len = strnlen(reinterpret_cast<const char*>(p + 1), p[0]);
    char* b = NewBuffer(len);
    if (len != 0) std::memcpy(b, p + 1, len);
    Install(b);
}

QelZString& QelZString::Empty() {
    StLock lock(&m_Lock);
    Install(NewBuffer(0));
    return *this;
}

char* QelZString::GetBufferSetLength(int n) {
    StLock lock(&m_Lock);
    const size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    char* p = NewBuffer(len);
    const size_t keep = strnlen(m_pBuffer, len);
    std::memcpy(p, m_pBuffer, keep);
    std::memset(p + keep, 0, len - keep);
    Install(p);
    return p;
}

QelZString& QelZString::ReleaseBuffer(int) { return *this; }

int QelZString::GetLength() const {
    StLock lock(&m_Lock);
    return static_cast<int>(std::strlen(m_pBuffer));
}

bool QelZString::IsEmpty() const {
    StLock lock(&m_Lock);
    return m_pBuffer[0] == 0;
}

QelZString::operator const char*() const {
    StLock lock(&m_Lock);
    return m_pBuffer;
}

// --- Appending ------------------------------------------------------------------------------

QelZString& QelZString::operator+=(const QelZString& other) {
    StPair locks(*this, other);
    const size_t la = std::strlen(m_pBuffer);
    const size_t lb = std::strlen(other.m_pBuffer);
    char* p = NewBuffer(la + lb);
    std::memcpy(p, m_pBuffer, la);
    std::memcpy(p + la, other.m_pBuffer, lb);
    Install(p);
    return *this;
}

QelZString& QelZString::operator+=(const char* text) {
    StLock lock(&m_Lock);
    const size_t la = std::strlen(m_pBuffer);
    const size_t lb = text != nullptr ? std::strlen(text) : 0;
    char* p = NewBuffer(la + lb);
    std::memcpy(p, m_pBuffer, la);
    if (lb != 0) std::memcpy(p + la, text, lb);
    Install(p);
    return *this;
}

QelZString& QelZString::operator+=(char c) {
    StLock lock(&m_Lock);
    const size_t la = std::strlen(m_pBuffer);
    const size_t lb = c != 0 ? 1 : 0;
    char* p = NewBuffer(la + lb);
    std::memcpy(p, m_pBuffer, la);
    if (lb != 0) p[la] = c;
    Install(p);
    return *this;
}

QelZString operator+(const QelZString& a, const QelZString& b) {
    QelZString::StPair locks(a, b);
    return QelZString::Concat(a.m_pBuffer, std::strlen(a.m_pBuffer), b.m_pBuffer,
                              std::strlen(b.m_pBuffer));
}

QelZString operator+(const QelZString& a, const char* b) {
    StLock lock(&a.m_Lock);
    b = OrEmpty(b);
    return QelZString::Concat(a.m_pBuffer, std::strlen(a.m_pBuffer), b, std::strlen(b));
}

QelZString operator+(const char* a, const QelZString& b) {
    StLock lock(&b.m_Lock);
    a = OrEmpty(a);
    return QelZString::Concat(a, std::strlen(a), b.m_pBuffer, std::strlen(b.m_pBuffer));
}

QelZString operator+(char a, const QelZString& b) {
    StLock lock(&b.m_Lock);
    return QelZString::Concat(&a, a != 0 ? 1 : 0, b.m_pBuffer, std::strlen(b.m_pBuffer));
}

QelZString operator+(const QelZString& a, char b) {
    StLock lock(&a.m_Lock);
    return QelZString::Concat(a.m_pBuffer, std::strlen(a.m_pBuffer), &b, b != 0 ? 1 : 0);
}

// --- Substrings -----------------------------------------------------------------------------

QelZString QelZString::Mid(int pos) const { return Mid(pos, INT32_MAX); }

QelZString QelZString::Mid(int pos, int n) const {
    StLock lock(&m_Lock);
    const size_t len = std::strlen(m_pBuffer);
    const size_t start = pos > 0 ? std::min(static_cast<size_t>(pos), len) : 0;
    const size_t count = n > 0 ? std::min(static_cast<size_t>(n), len - start) : 0;
    return QelZString(m_pBuffer + start, count, RawTag());
}

QelZString QelZString::Left(int n) const { return Mid(0, n); }

QelZString QelZString::Right(int n) const {
    StLock lock(&m_Lock);
    const size_t len = std::strlen(m_pBuffer);
    const size_t count = n > 0 ? std::min(static_cast<size_t>(n), len) : 0;
    return QelZString(m_pBuffer + (len - count), count, RawTag());
}

QelZString QelZString::SpanExcluding(const char* set) const {
    StLock lock(&m_Lock);
    const size_t n = std::strcspn(m_pBuffer, OrEmpty(set));
    return QelZString(m_pBuffer, n, RawTag());
}

// --- Case and blanks --------------------------------------------------------------------------

void QelZString::MakeLower() {
    StLock lock(&m_Lock);
    for (char* p = m_pBuffer; *p != 0; ++p) *p = static_cast<char>(AsciiLower(*p));
}

void QelZString::MakeUpper() {
    StLock lock(&m_Lock);
    for (char* p = m_pBuffer; *p != 0; ++p) *p = static_cast<char>(AsciiUpper(*p));
}

void QelZString::TrimLeft() {
    StLock lock(&m_Lock);
    const char* p = m_pBuffer;
    while (IsBlank(*p)) ++p;
    if (p == m_pBuffer) return;
    const size_t len = std::strlen(p);
    char* b = NewBuffer(len);
    std::memcpy(b, p, len);
    Install(b);
}

void QelZString::TrimRight() {
    StLock lock(&m_Lock);
    const size_t len = std::strlen(m_pBuffer);
    size_t end = len;
    while (end > 0 && IsBlank(m_pBuffer[end - 1])) --end;
    if (end != len) m_pBuffer[end] = 0;
}

void QelZString::TrimLeftRight() {
    TrimRight();
    TrimLeft();
}

// --- Search ---------------------------------------------------------------------------------

int QelZString::Find(const char* sub) const {
    if (sub == nullptr || sub[0] == 0) return -1;
    StLock lock(&m_Lock);
    const char* hit = std::strstr(m_pBuffer, sub);
    return hit != nullptr ? static_cast<int>(hit - m_pBuffer) : -1;
}

int QelZString::Find(char c) const {
    if (c == 0) return -1;
    StLock lock(&m_Lock);
    const char* hit = std::strchr(m_pBuffer, c);
    return hit != nullptr ? static_cast<int>(hit - m_pBuffer) : -1;
}

int QelZString::FindOneOf(const char* set) const {
    if (set == nullptr || set[0] == 0) return -1;
    StLock lock(&m_Lock);
    const char* hit = std::strpbrk(m_pBuffer, set);
    return hit != nullptr ? static_cast<int>(hit - m_pBuffer) : -1;
}

int QelZString::ReverseFind(char c) const {
    if (c == 0) return -1;
    StLock lock(&m_Lock);
    const char* hit = std::strrchr(m_pBuffer, c);
    return hit != nullptr ? static_cast<int>(hit - m_pBuffer) : -1;
}

int QelZString::Remove(uint16_t c) {
    StLock lock(&m_Lock);
    return RemoveLocked(c, QelZCharSetOf(m_pBuffer));
}

int QelZString::RemoveIn(uint16_t c, QelZCharSet cs) {
    StLock lock(&m_Lock);
    return RemoveLocked(c, cs);
}

int QelZString::RemoveLocked(uint16_t c, QelZCharSet cs) {
    const char* src = m_pBuffer;
    char* dst = NewBuffer(std::strlen(src));
    const bool pair = c >= 256;
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    int removed = 0;
    size_t out = 0;
    for (size_t i = 0, n; (n = static_cast<size_t>(QelZCharLength(src + i, cs))) != 0; i += n) {
        const bool match = pair ? (n == 2 && src[i] == hi && src[i + 1] == lo)
                                : (n == 1 && src[i] == lo);
        if (match) {
            ++removed;
        } else {
            std::memcpy(dst + out, src + i, n);
            out += n;
        }
    }
    dst[out] = 0;
    Install(dst);
    return removed;
}

// --- Formatting -----------------------------------------------------------------------------

void QelZString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

int32_t QelZString::FormatV(const char* fmt, va_list args) {
    StLock formatLock(&FormatLock());
    int n = 0;
    // Numbers are formatted in the "C" locale whatever the process locale is.
    if (fmt != nullptr) n = QelZVFormatC(s_FormatBuffer, sizeof s_FormatBuffer, fmt, args);
    size_t len = 0;
    if (n > 0) len = std::min(static_cast<size_t>(n), sizeof s_FormatBuffer - 1);
    StLock lock(&m_Lock);
    char* p = NewBuffer(len);
    std::memcpy(p, s_FormatBuffer, len);
    Install(p);
    formatLock.Unlock();  // the class-wide lock first, then the string's
    return n < 0 ? -1 : n;
}

// --- Comparison -----------------------------------------------------------------------------

bool operator==(const QelZString& a, const QelZString& b) {
    if (&a == &b) return true;
    QelZString::StPair locks(a, b);
    return std::strcmp(a.m_pBuffer, b.m_pBuffer) == 0;
}

bool operator==(const QelZString& a, const char* b) {
    StLock lock(&a.m_Lock);
    return std::strcmp(a.m_pBuffer, OrEmpty(b)) == 0;
}

bool operator==(const char* a, const QelZString& b) { return b == a; }

int QelZString::CompareNoCase(const char* s) const {
    StLock lock(&m_Lock);
    return CompareUpper(s, m_pBuffer, -1);
}

int QelZString::CompareNoCaseR(const char* s) const {
    StLock lock(&m_Lock);
    return CompareUpper(m_pBuffer, s, -1);
}

int QelZString::strnicmp(const char* a, const char* b, int n) {
    return n > 0 ? CompareUpper(a, b, n) : 0;
}

int QelZString::strpcmp(const char* text, const char* prefix, int* len) {
    prefix = OrEmpty(prefix);
    const size_t n = std::strlen(prefix);
    if (len != nullptr) *len = static_cast<int>(n);
    return std::strncmp(OrEmpty(text), prefix, n);
}

int QelZString::strpicmp(const char* text, const char* prefix, int* len) {
    prefix = OrEmpty(prefix);
    const size_t n = std::strlen(prefix);
    if (len != nullptr) *len = static_cast<int>(n);
    return CompareUpper(text, prefix, static_cast<long>(n));
}

// --- Hexadecimal digits ------------------------------------------------------------------------

uint8_t QelZString::ConvAscii2Hex(const char* p) {
    if (p == nullptr) return 255;
    const char c = *p;
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 255;
}

QelZString QelZString::ConvHex2Ascii(uint8_t v) {
    if (v > 15) return QelZString();
    const char c = "0123456789ABCDEF"[v];
    return QelZString(&c, 1, RawTag());
}

// --- Paths ----------------------------------------------------------------------------------

const char* QelZString::BaseName(const char* path) {
    return BaseNameIn(path, QelZCharSetOf(path));
}

QelZString QelZString::RemoveLastBackSlash(const char* path) {
    return RemoveLastBackSlashIn(path, QelZCharSetOf(path));
}

QelZString QelZString::AppendLastBackSlash(const char* path) {
    return AppendLastBackSlashIn(path, QelZCharSetOf(path));
}

QelZString QelZString::GetFileName(const char* path, uint8_t noExt) {
    return GetFileNameIn(path, noExt, QelZCharSetOf(path));
}

QelZString QelZString::GetExtName(const char* path, uint8_t withDot) {
    return GetExtNameIn(path, withDot, QelZCharSetOf(path));
}

const char* QelZString::BaseNameIn(const char* path, QelZCharSet cs) {
    if (path == nullptr) return nullptr;
    const PathScan s = ScanPath(path, cs);
    return path + (s.last + 1);
}

QelZString QelZString::RemoveLastBackSlashIn(const char* path, QelZCharSet cs) {
    if (path == nullptr) return QelZString();
    const PathScan s = ScanPath(path, cs);
    size_t len = s.len;
    if (len >= 2 && s.last == static_cast<ptrdiff_t>(len - 1)) --len;
    return QelZString(path, len, RawTag());
}

QelZString QelZString::AppendLastBackSlashIn(const char* path, QelZCharSet cs) {
    if (path == nullptr) return QelZString();
    const PathScan s = ScanPath(path, cs);
    if (s.len < 2 || s.last == static_cast<ptrdiff_t>(s.len - 1))
        return QelZString(path, s.len, RawTag());
    return Concat(path, s.len, "\\", 1);
}

QelZString QelZString::GetFileNameIn(const char* path, uint8_t noExt, QelZCharSet cs) {
    if (path == nullptr) return QelZString();
    size_t start, n;
    FileNameSpan(path, cs, &start, &n);
    if (noExt != 0) {
        const ptrdiff_t dot = ExtensionDot(path + start, n);
        if (dot >= 0) n = static_cast<size_t>(dot);
    }
    return QelZString(path + start, n, RawTag());
}

QelZString QelZString::GetExtNameIn(const char* path, uint8_t withDot, QelZCharSet cs) {
    if (path == nullptr) return QelZString();
    size_t start, n;
    FileNameSpan(path, cs, &start, &n);
    const ptrdiff_t dot = ExtensionDot(path + start, n);
    if (dot < 0) return QelZString();
    const size_t from = start + static_cast<size_t>(dot) + (withDot != 0 ? 0 : 1);
    return QelZString(path + from, start + n - from, RawTag());
}

// --- Stream form ----------------------------------------------------------------------------

int16_t QelZString::Serialize(QelZStringStream& stream) const {
    StLock lock(&m_Lock);
    const size_t len = std::strlen(m_pBuffer);
    if (len > static_cast<size_t>(INT32_MAX)) return kQelZStreamErrWrite;
    const unsigned char head[4] = {
        static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
        static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    int16_t st = stream.WriteBlock(head, 4);
    if (st == 0 && len != 0) st = stream.WriteBlock(m_pBuffer, static_cast<int32_t>(len));
    return st;
}

int16_t QelZString::Realize(QelZStringStream& stream) {
    unsigned char head[4];
    int16_t st = stream.ReadBlock(head, 4);
    if (st != 0) return st;
    const uint32_t len = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                         (uint32_t(head[2]) << 8) | uint32_t(head[3]);
    if (len > static_cast<uint32_t>(INT32_MAX - 1)) return kQelZStreamErrEndOfData;
    const int32_t remaining = stream.GetRemaining();
    if (remaining >= 0 && len > static_cast<uint32_t>(remaining)) return kQelZStreamErrEndOfData;

    // The text is read into a buffer of its own and installed only when it is complete. When the
    // stream cannot tell how much it holds, the buffer grows with the bytes that actually arrive,
    // so a false length cannot make it allocate far more than the stream delivers.
    constexpr size_t kStep = 64 * 1024;
    size_t cap = remaining >= 0 ? len : std::min<size_t>(len, kStep);
    std::unique_ptr<char[]> buf(NewBuffer(cap));
    size_t got = 0;
    while (got < len) {
        if (got == cap) {
            const size_t grown = std::min<size_t>(len, cap * 2);
            std::unique_ptr<char[]> bigger(NewBuffer(grown));
            std::memcpy(bigger.get(), buf.get(), got);
            buf = std::move(bigger);
            cap = grown;
        }
        const size_t n = cap - got;
        st = stream.ReadBlock(buf.get() + got, static_cast<int32_t>(n));
        if (st != 0) return st;
        got += n;
    }
    buf[len] = 0;

    StLock lock(&m_Lock);
    Install(buf.release());
    return 0;
}
