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

// Offset of the first (or last) single-byte character equal to c.
int FindSingle(const char* text, char c, bool last) {
    if (text == nullptr || c == 0) return -1;
    int found = -1;
    for (int i = 0, n; (n = QelZCharLengthShiftJIS(text + i)) != 0; i += n) {
        if (n == 1 && text[i] == c) {
            found = i;
            if (!last) break;
        }
    }
    return found;
}

template <unsigned char (*Convert)(unsigned char)>
char* ConvertSingles(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; int n = QelZCharLengthShiftJIS(p); p += n)
        if (n == 1) *p = static_cast<char>(Convert(static_cast<unsigned char>(*p)));
    return text;
}

}  // namespace

int QelZKanji::iskkanji1(const char* text, int pos) noexcept {
    if (text == nullptr || pos < 0) return 0;
    for (int i = 0, n; (n = QelZCharLengthShiftJIS(text + i)) != 0 && i <= pos; i += n)
        if (i == pos) return IsLeadByte(Byte(text + i)) ? 1 : 0;
    return 0;
}

int QelZKanji::iskkanji2(const char* text, int pos) noexcept {
    if (text == nullptr || pos <= 0) return 0;
    for (int i = 0, n; (n = QelZCharLengthShiftJIS(text + i)) != 0 && i < pos; i += n)
        if (i + 1 == pos && IsLeadByte(Byte(text + i))) return 1;
    return 0;
}

char* QelZKanji::jstrlwr(char* text) noexcept { return ConvertSingles<AsciiLower>(text); }

char* QelZKanji::jstrupr(char* text) noexcept { return ConvertSingles<AsciiUpper>(text); }

int QelZKanji::jstrfind(const char* text, char c) noexcept { return FindSingle(text, c, false); }

int QelZKanji::jstrReverseFind(const char* text, char c) noexcept {
    return FindSingle(text, c, true);
}

int QelZKanji::jstrfind(const char* text, const char* pattern) noexcept {
    if (text == nullptr || pattern == nullptr || pattern[0] == 0) return -1;
    const size_t len = std::strlen(text);
    const size_t m = std::strlen(pattern);
    if (m > len) return -1;
    const size_t lastStart = len - m;
    // Only offsets where a character begins are tried, so a match never starts on the second
    // byte of a double-byte character.
    for (size_t i = 0; i <= lastStart;) {
        if (text[i] == pattern[0] && std::memcmp(text + i, pattern, m) == 0)
            return static_cast<int>(i);
        i += static_cast<size_t>(QelZCharLengthShiftJIS(text + i));
    }
    return -1;
}

int QelZKanji::jstricmp(const char* a, const char* b) noexcept {
    if (a == nullptr || b == nullptr) return INT_MAX;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    while (*pa != 0 || *pb != 0) {
        if (IsLeadByte(*pa)) {
            if (!IsLeadByte(*pb)) return Signed(*pa) - Signed(AsciiUpper(*pb));
            if (*pa != *pb) return Signed(*pa) - Signed(*pb);
            if (pa[1] != pb[1]) return Signed(pa[1]) - Signed(pb[1]);
            if (pa[1] == 0) return 0;  // both end in the same lone lead byte
            pa += 2;
            pb += 2;
        } else {
            if (IsLeadByte(*pb)) return Signed(AsciiUpper(*pa)) - Signed(*pb);
            const unsigned char ua = AsciiUpper(*pa), ub = AsciiUpper(*pb);
            if (ua != ub) return Signed(ua) - Signed(ub);
            ++pa;
            ++pb;
        }
    }
    return 0;
}

int QelZKanji::CompareCollectFilename(const void* a, const void* b) noexcept {
    const unsigned char* pa = static_cast<const unsigned char*>(a ? a : "");
    const unsigned char* pb = static_cast<const unsigned char*>(b ? b : "");
    for (;; ++pa, ++pb) {
        const unsigned char ca = *pa, cb = *pb;
        if (ca == cb) {
            if (ca == 0) return 0;
            continue;
        }
        if (ca == 0) return -1;  // a is a proper prefix of b
        if (cb == 0) return 1;   // b is a proper prefix of a
        if (ca <= 0x7F && cb <= 0x7F) {
            const int d = int(s_table[ca]) - int(s_table[cb]);
            if (d != 0) return d;
            continue;  // a letter and its other case
        }
        if (ca <= 0x7F) return -1;
        if (cb <= 0x7F) return 1;
        return int(ca) - int(cb);
    }
}
