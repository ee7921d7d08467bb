#include "qelz/runtime/QelZKanji.h"

#include <climits>
#include <cstring>

#include "qelz/runtime/QelZCharSet.h"

const uint16_t QelZKanji::s_table[128] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,  // 00
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,  // 08
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,  // 10
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,  // 18
    0x1020, 0x1021, 0x1022, 0x1023, 0x1024, 0x1025, 0x1026, 0x1027,  // 20
    0x1028, 0x1029, 0x102A, 0x102B, 0x102C, 0x102D, 0x102E, 0x102F,  // 28
    0x2030, 0x2031, 0x2032, 0x2033, 0x2034, 0x2035, 0x2036, 0x2037,  // 30
    0x2038, 0x2039, 0x103A, 0x103B, 0x103C, 0x103D, 0x103E, 0x103F,  // 38
    0x1040, 0x4041, 0x4042, 0x4043, 0x4044, 0x4045, 0x4046, 0x4047,  // 40
    0x4048, 0x4049, 0x404A, 0x404B, 0x404C, 0x404D, 0x404E, 0x404F,  // 48
    0x4050, 0x4051, 0x4052, 0x4053, 0x4054, 0x4055, 0x4056, 0x4057,  // 50
    0x4058, 0x4059, 0x405A, 0x105B, 0x105C, 0x105D, 0x105E, 0x105F,  // 58
    0x1060, 0x4041, 0x4042, 0x4043, 0x4044, 0x4045, 0x4046, 0x4047,  // 60
    0x4048, 0x4049, 0x404A, 0x404B, 0x404C, 0x404D, 0x404E, 0x404F,  // 68
    0x4050, 0x4051, 0x4052, 0x4053, 0x4054, 0x4055, 0x4056, 0x4057,  // 70
    0x4058, 0x4059, 0x405A, 0x107B, 0x107C, 0x107D, 0x107E, 0x107F,  // 78
};

namespace {

inline unsigned char Byte(const char* p) { return static_cast<unsigned char>(*p); }

inline unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}
inline unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// A byte as it takes part in a difference of jstricmp: signed 8-bit.
inline int Signed(unsigned char c) { return static_cast<signed char>(c); }

// True when a character of more than one byte begins at p: in Shift-JIS a lead byte (also one
// directly before the terminator, which the walk takes as a character of its own), in UTF-8 a
// well-formed sequence of two to four bytes.
inline bool BeginsLonger(const char* p, QelZCharSet cs) {
    return cs == kQelZCharSetShiftJIS ? QelZKanji::IsLeadByte(Byte(p)) : QelZCharLengthUTF8(p) > 1;
}

// Offset of the first (or last) single-byte character equal to c.
int FindSingle(const char* text, char c, bool last, QelZCharSet cs) {
    if (text == nullptr || c == 0) return -1;
    int found = -1;
    for (int i = 0, n; (n = QelZCharLength(text + i, cs)) != 0; i += n) {
        if (n == 1 && text[i] == c) {
            found = i;
            if (!last) break;
        }
    }
    return found;
}

template <unsigned char (*Convert)(unsigned char)>
char* ConvertSingles(char* text, QelZCharSet cs) {
    if (text == nullptr) return nullptr;
    for (char* p = text; int n = QelZCharLength(p, cs); p += n)
        if (n == 1) *p = static_cast<char>(Convert(static_cast<unsigned char>(*p)));
    return text;
}

// Walks one text and hands out one weight per byte for the comparisons. A text maps to its
// sequence of weights on its own (whatever the other text is), so an order built on comparing
// the sequences is consistent for sorting.
class WeightWalk {
public:
    WeightWalk(const char* text, QelZCharSet cs) : m_p(text), m_cs(cs) {}

    // jstricmp: a single-byte character upper-cased, the bytes of a longer character as they
    // are, all as signed 8-bit values; 0 at the terminator (and from then on).
    int NextNoCase() {
        const unsigned char c = Byte(m_p);
        if (c == 0) return 0;
        const bool single = Step();
        return Signed(single ? AsciiUpper(c) : c);
    }

    // CompareCollectFilename: a single-byte character up to 0x7F by its collation key (below
    // kHigh); any other byte, and every byte of a longer character, kHigh + the byte; -1 at the
    // terminator.
    static constexpr int kHigh = 0x10000;
    int NextCollate() {
        const unsigned char c = Byte(m_p);
        if (c == 0) return -1;
        const bool single = Step();
        return (single && c <= 0x7F) ? int(QelZKanji::s_table[c]) : kHigh + c;
    }

private:
    // Moves past one byte; true when it was a character of one byte.
    bool Step() {
        if (m_rest > 0) {
            --m_rest;
            ++m_p;
            return false;
        }
        // n never counts bytes beyond the terminator. A Shift-JIS lead byte directly before the
        // terminator is one character; being above 0x7F it weighs the same either way.
        const int n = QelZCharLength(m_p, m_cs);
        ++m_p;
        m_rest = n - 1;
        return n == 1;
    }

    const char* m_p;
    QelZCharSet m_cs;
    int m_rest = 0;  // bytes of the current longer character still to come
};

int CompareNoCase(const char* a, QelZCharSet csA, const char* b, QelZCharSet csB) {
    if (a == nullptr || b == nullptr) return INT_MAX;
    WeightWalk wa(a, csA), wb(b, csB);
    for (;;) {
        const int x = wa.NextNoCase(), y = wb.NextNoCase();
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
}

int Collate(const void* a, QelZCharSet csA, const void* b, QelZCharSet csB) {
    WeightWalk wa(static_cast<const char*>(a), csA), wb(static_cast<const char*>(b), csB);
    constexpr int kHigh = WeightWalk::kHigh;
    for (;;) {
        const int x = wa.NextCollate(), y = wb.NextCollate();
        if (x == y) {
            if (x < 0) return 0;
            continue;
        }
        if (x < 0) return -1;  // a is a proper prefix of b
        if (y < 0) return 1;   // b is a proper prefix of a
        if (x < kHigh && y < kHigh) return x - y;  // keys of two different characters
        if (x < kHigh) return -1;
        if (y < kHigh) return 1;
        return x - y;  // the two bytes' difference
    }
}

inline const char* OrEmpty(const void* p) { return p ? static_cast<const char*>(p) : ""; }

}  // namespace

// --- Judged forms: each text decides how it is walked ------------------------------------------

int QelZKanji::iskkanji1(const char* text, int pos) noexcept {
    return iskkanji1In(text, pos, QelZCharSetOf(text));
}

int QelZKanji::iskkanji2(const char* text, int pos) noexcept {
    return iskkanji2In(text, pos, QelZCharSetOf(text));
}

char* QelZKanji::jstrlwr(char* text) noexcept { return jstrlwrIn(text, QelZCharSetOf(text)); }

char* QelZKanji::jstrupr(char* text) noexcept { return jstruprIn(text, QelZCharSetOf(text)); }

int QelZKanji::jstrfind(const char* text, char c) noexcept {
    return jstrfindIn(text, c, QelZCharSetOf(text));
}

int QelZKanji::jstrfind(const char* text, const char* pattern) noexcept {
    return jstrfindIn(text, pattern, QelZCharSetOf(text));
}

int QelZKanji::jstrReverseFind(const char* text, char c) noexcept {
    return jstrReverseFindIn(text, c, QelZCharSetOf(text));
}

int QelZKanji::jstricmp(const char* a, const char* b) noexcept {
    return CompareNoCase(a, QelZCharSetOf(a), b, QelZCharSetOf(b));
}

int QelZKanji::CompareCollectFilename(const void* a, const void* b) noexcept {
    const char* pa = OrEmpty(a);
    const char* pb = OrEmpty(b);
    return Collate(pa, QelZCharSetOf(pa), pb, QelZCharSetOf(pb));
}

// --- Forced forms ------------------------------------------------------------------------------

int QelZKanji::iskkanji1In(const char* text, int pos, QelZCharSet cs) noexcept {
    if (text == nullptr || pos < 0) return 0;
    for (int i = 0, n; (n = QelZCharLength(text + i, cs)) != 0 && i <= pos; i += n)
        if (i == pos) return BeginsLonger(text + i, cs) ? 1 : 0;
    return 0;
}

int QelZKanji::iskkanji2In(const char* text, int pos, QelZCharSet cs) noexcept {
    if (text == nullptr || pos <= 0) return 0;
    for (int i = 0, n; (n = QelZCharLength(text + i, cs)) != 0 && i < pos; i += n) {
        if (cs == kQelZCharSetShiftJIS) {
            if (i + 1 == pos && IsLeadByte(Byte(text + i))) return 1;
        } else if (pos < i + n) {
            return n > 1 ? 1 : 0;
        }
    }
    return 0;
}

char* QelZKanji::jstrlwrIn(char* text, QelZCharSet cs) noexcept {
    return ConvertSingles<AsciiLower>(text, cs);
}

char* QelZKanji::jstruprIn(char* text, QelZCharSet cs) noexcept {
    return ConvertSingles<AsciiUpper>(text, cs);
}

int QelZKanji::jstrfindIn(const char* text, char c, QelZCharSet cs) noexcept {
    return FindSingle(text, c, false, cs);
}

int QelZKanji::jstrReverseFindIn(const char* text, char c, QelZCharSet cs) noexcept {
    return FindSingle(text, c, true, cs);
}

int QelZKanji::jstrfindIn(const char* text, const char* pattern, QelZCharSet cs) noexcept {
    if (text == nullptr || pattern == nullptr || pattern[0] == 0) return -1;
    const size_t len = std::strlen(text);
    const size_t m = std::strlen(pattern);
    if (m > len) return -1;
    const size_t lastStart = len - m;
    // Only offsets where a character begins are tried, so a match never starts inside a
    // character of more than one byte.
    for (size_t i = 0; i <= lastStart;) {
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, m) == 0)
            return static_cast<int>(i);
        i += static_cast<size_t>(QelZCharLength(text + i, cs));
    }
    return -1;
}

int QelZKanji::jstricmpIn(const char* a, const char* b, QelZCharSet cs) noexcept {
    return CompareNoCase(a, cs, b, cs);
}

int QelZKanji::CompareCollectFilenameIn(const void* a, const void* b, QelZCharSet cs) noexcept {
    return Collate(OrEmpty(a), cs, OrEmpty(b), cs);
}
