// Walking 8-bit text by characters. The system's 8-bit encoding is UTF-8 (paths, user-interface
// text); texts from tables of the system and from camera files may be Shift-JIS.
//
// One rule decides how a text is walked: a text that is well-formed UTF-8 (pure ASCII included)
// is walked by UTF-8 rules, where a byte below 0x80 is always a character of its own, so a "/"
// or "\" is never swallowed as a second byte; any other text is walked by the Shift-JIS
// lead-byte table of QelZKanji. QelZCharSetOf judges a whole text once, before its walk starts,
// so a walk never changes its mind midway. The functions that walk text (QelZKanji, the string's
// path and removal functions, the slash form of path texts) apply the rule themselves; their
// forms with a QelZCharSet argument force an encoding for callers that know it.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZKanji.h"

enum QelZCharSet : uint8_t {
    kQelZCharSetUTF8 = 0,      // well-formed sequences of 1 to 4 bytes; a byte below 0x80 is
                               // always one character
    kQelZCharSetShiftJIS = 1,  // a lead byte of QelZKanji and the following byte
};

// Bytes of the Shift-JIS character at p: 0 at the terminator; 2 for a lead byte followed by a
// byte other than the terminator; else 1.
inline int QelZCharLengthShiftJIS(const char* p) noexcept {
    const unsigned char c = static_cast<unsigned char>(p[0]);
    if (c == 0) return 0;
    return (QelZKanji::IsLeadByte(c) && p[1] != 0) ? 2 : 1;
}

// Bytes of the UTF-8 character at p: 0 at the terminator; the length of a well-formed sequence
// (no overlong forms, no surrogates, nothing above U+10FFFF); 1 for any byte that does not begin
// one (stray continuation bytes, cut or malformed sequences), so malformed text still advances
// one byte at a time. Never reads past the terminator.
inline int QelZCharLengthUTF8(const char* p) noexcept {
    const unsigned char c = static_cast<unsigned char>(p[0]);
    if (c < 0x80) return c != 0 ? 1 : 0;
    auto in = [](char b, unsigned lo, unsigned hi) {
        const unsigned v = static_cast<unsigned char>(b);
        return v >= lo && v <= hi;
    };
    if (c < 0xC2) return 1;
    if (c < 0xE0) return in(p[1], 0x80, 0xBF) ? 2 : 1;
    if (c < 0xF0) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = c == 0xED ? 0x9F : 0xBF;
        return (in(p[1], lo, hi) && in(p[2], 0x80, 0xBF)) ? 3 : 1;
    }
    if (c < 0xF5) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
        return (in(p[1], lo, hi) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF)) ? 4 : 1;
    }
    return 1;
}

// Bytes of the character at p in the given encoding (0 at the terminator).
inline int QelZCharLength(const char* p, QelZCharSet cs) noexcept {
    return cs == kQelZCharSetShiftJIS ? QelZCharLengthShiftJIS(p) : QelZCharLengthUTF8(p);
}

// The encoding a text is walked in: kQelZCharSetUTF8 when the whole text is well-formed UTF-8
// (an empty or null text, and pure ASCII, included), else kQelZCharSetShiftJIS. One scan of the
// text; ASCII bytes are passed over without further checks.
inline QelZCharSet QelZCharSetOf(const char* text) noexcept {
    if (text == nullptr) return kQelZCharSetUTF8;
    for (const char* p = text; *p != 0;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const int n = QelZCharLengthUTF8(p);
        if (n == 1) return kQelZCharSetShiftJIS;  // a byte that begins no well-formed sequence
        p += n;
    }
    return kQelZCharSetUTF8;
}
