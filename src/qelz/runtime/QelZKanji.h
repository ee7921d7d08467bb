// Character functions on zero-terminated byte texts that never split a character: searches,
// case changes and comparisons. A Shift-JIS character is a lead byte (0x81-0x9F, 0xE0-0xFC) and
// the byte after it; the second byte may have the value of an ASCII letter or of a backslash, so
// byte-wise functions would take it for a character of its own.
//
// Every function that walks a text judges the whole text first (QelZCharSetOf in QelZCharSet.h):
// well-formed UTF-8 is walked by UTF-8 rules (a byte below 0x80 is always one character), any
// other text by the lead-byte table: a lead byte followed by a byte other than the terminator
// forms a pair, any other byte is one character, and the walk never steps over the terminator (a
// lead byte directly before it is a character on its own). A function given two texts judges
// each on its own. The forms ending in "In" take the encoding from the caller instead, for texts
// whose encoding is known (the preference store's files). IsLeadByte and IsTrailByte answer for
// one byte by the table: there is no text to judge.
#pragma once

#include <cstdint>

// The encodings a text can be walked in (QelZCharSet.h).
enum QelZCharSet : uint8_t;

class QelZKanji {
public:
    QelZKanji() = delete;

    // Bits of m_kc_table consulted by the system.
    static constexpr uint8_t kLeadByte = 0x04;   // first byte of a double-byte character
    static constexpr uint8_t kTrailByte = 0x08;  // may be the second byte of one

    // Class of each byte value. Bits other than the two above are carried as they are.
    static constexpr uint8_t m_kc_table[256] = {
        0x00, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,  // 00
        0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,  // 10
        0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3,  // 20
        0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3,  // 30
        0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB,  // 40
        0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0xCB, 0x0B,  // 50
        0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,  // 60
        0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x00,  // 70
        0x08, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C,  // 80
        0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C,  // 90
        0x08, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,  // A0
        0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,  // B0
        0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,  // C0
        0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,  // D0
        0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C,  // E0
        0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x30, 0x30, 0x00,  // F0
    };

    // Collation keys of the bytes 0x00-0x7F: class in the high byte (control 0x00, blank and
    // punctuation 0x10, digits 0x20, letters 0x40), code in the low byte; a small letter has the
    // key of its capital.
    static const uint16_t s_table[128];

    static bool IsLeadByte(unsigned char b) noexcept { return (m_kc_table[b] & kLeadByte) != 0; }
    static bool IsTrailByte(unsigned char b) noexcept { return (m_kc_table[b] & kTrailByte) != 0; }

    // 1 when a character of two or more bytes begins at pos (in Shift-JIS: the walk reaches pos
    // on a lead byte, also one directly before the terminator), else 0 (also for a negative pos
    // or past the end).
    static int iskkanji1(const char* text, int pos) noexcept;
    // 1 when pos lies in a character of two or more bytes after its first byte (in Shift-JIS:
    // pos directly follows a lead byte that the walk reaches), else 0.
    static int iskkanji2(const char* text, int pos) noexcept;

    // ASCII case of the single-byte characters, in place; longer characters stay. Returns the
    // text (null gives null).
    static char* jstrlwr(char* text) noexcept;
    static char* jstrupr(char* text) noexcept;

    // Offset of the first single-byte character equal to c, or -1 (always -1 for the terminator).
    static int jstrfind(const char* text, char c) noexcept;
    // Offset of the first match of the pattern that begins on a character of the text, or -1
    // (also for a null or empty pattern and one longer than the text).
    static int jstrfind(const char* text, const char* pattern) noexcept;
    // Offset of the last single-byte character equal to c, or -1.
    static int jstrReverseFind(const char* text, char c) noexcept;

    // Case-insensitive comparison of ASCII letters that compares longer characters as units
    // (their bytes as they are): negative, 0 or positive; 2147483647 when either text is null.
    // Bytes take part in a difference as signed 8-bit values; a text that ends first meets the
    // other's next byte with its terminator.
    static int jstricmp(const char* a, const char* b) noexcept;

    // File-name order for a sort (the signature of a qsort comparator): single-byte characters
    // up to 0x7F by their collation keys (letters ignore case); every other byte (bytes above
    // 0x7F, and every byte of a longer character, so that the second byte of a Shift-JIS pair is
    // never folded as a letter) after them in byte order. A proper prefix (also the empty name)
    // sorts before the longer name whichever side it is on. Each text maps to its own sequence
    // of weights, so the order is consistent for sorting whatever mix of encodings the names are
    // in.
    static int CompareCollectFilename(const void* a, const void* b) noexcept;

    // The same functions walking the texts in the given encoding, without judging them.
    static int iskkanji1In(const char* text, int pos, QelZCharSet cs) noexcept;
    static int iskkanji2In(const char* text, int pos, QelZCharSet cs) noexcept;
    static char* jstrlwrIn(char* text, QelZCharSet cs) noexcept;
    static char* jstruprIn(char* text, QelZCharSet cs) noexcept;
    static int jstrfindIn(const char* text, char c, QelZCharSet cs) noexcept;
    static int jstrfindIn(const char* text, const char* pattern, QelZCharSet cs) noexcept;
    static int jstrReverseFindIn(const char* text, char c, QelZCharSet cs) noexcept;
    static int jstricmpIn(const char* a, const char* b, QelZCharSet cs) noexcept;
    static int CompareCollectFilenameIn(const void* a, const void* b, QelZCharSet cs) noexcept;
};
