// QelZString: the zero-terminated 8-bit string of the whole system, on the heap, with its own
// one-byte lock that every operation takes.
//
// Buffers: there is no spare capacity and no stored length; every change that needs a new buffer
// allocates exactly length + 1 bytes, fills it, and only then retires the current buffer, which
// stays allocated until the next reallocation. So a pointer taken from the string (operator
// const char*) stays valid across one further reallocation and dies at the second, and an
// operation whose source lies in the string itself (assigning it its own substring, appending it
// to itself) reads valid bytes while it builds the new text. A failed allocation throws
// std::bad_alloc with every lock released and the text unchanged.
//
// Two-string operations (assignment, appending and comparing two strings) take both locks by
// one-try attempts with back-off, never in a fixed order, so two threads assigning two strings to
// each other cannot block each other for good.
//
// Path and removal functions walk text by characters without splitting one: a text that is
// well-formed UTF-8 by UTF-8 rules, any other text by the Shift-JIS lead-byte table (QelZCharSet.h
// judges the whole text once). Their forms ending in "In" force an encoding the caller knows.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZStringStream;

class QelZString {
public:
    // Size of the shared formatting buffer of Format, terminator included; longer results are
    // cut to kFormatBufferSize - 1 bytes.
    static constexpr int32_t kFormatBufferSize = 102400;

    QelZString();
    // A copy of at most n bytes of the text (the whole text by default or when n is at least its
    // length); a null text or a count of 0 or less gives an empty string.
    QelZString(const char* text, int32_t n = INT32_MAX);
    // n copies of c (empty for n <= 0 or c == 0).
    QelZString(char c, int n);
    // A copy of the source's text, taken under the source's lock.
    QelZString(const QelZString& other);
    ~QelZString();

    // --- Assignment and buffer access -------------------------------------------------------
    // Assigning a string to itself leaves it unchanged.
    QelZString& operator=(const QelZString& other);
    // Null gives an empty string. The text may lie in this string's own buffers.
    QelZString& operator=(const char* text);
    // A new buffer of n + 1 bytes: up to n bytes of the text, stopping at its terminator, the
    // rest zero-filled, the terminator at n. A null text or negative n counts as empty.
    QelZString& SetString(const char* text, int n);
    // From a length-prefixed text (p[0] is the length, the bytes follow); stops early at a zero
    // byte. Null gives an empty string.
    void CopyFromPStr(const unsigned char* p);
    QelZString& Empty();
    // A new buffer of n + 1 bytes holding the first n bytes of the text (zero-filled beyond its
    // end) and a terminator at n, returned for direct writing. The lock is not held on return.
    char* GetBufferSetLength(int n);
    // Does nothing: the length is always found from the terminator.
    QelZString& ReleaseBuffer(int n = -1);
    int GetLength() const;
    bool IsEmpty() const;
    // The current buffer; valid until the second reallocation after the call.
    operator const char*() const;

    // --- Appending ---------------------------------------------------------------------------
    // Each builds a new buffer of exactly the new length + 1. Appending a string to itself
    // doubles it; a null text or the character 0 appends nothing.
    QelZString& operator+=(const QelZString& other);
    QelZString& operator+=(const char* text);
    QelZString& operator+=(char c);

    // --- Substrings (negative counts give empty strings) --------------------------------------
    QelZString Mid(int pos) const;         // from min(pos, length) to the end; pos < 0 counts as 0
    QelZString Mid(int pos, int n) const;  // Mid(pos) cut to its first n bytes
    QelZString Left(int n) const;          // the first min(n, length) bytes
    QelZString Right(int n) const;         // the last min(n, length) bytes
    // The text up to the first byte that occurs in the set (all of it for a null or empty set).
    QelZString SpanExcluding(const char* set) const;

    // --- Case and blanks (in place; ASCII letters only; blanks are 0x20 and 0x09) --------------
    void MakeLower();
    void MakeUpper();
    void TrimLeft();   // a new buffer only when the text begins with a blank or tab
    void TrimRight();  // writes a terminator in the same buffer
    void TrimLeftRight();

    // --- Search (byte offsets; -1 when nothing is found) ---------------------------------------
    int Find(const char* sub) const;  // -1 for a null or empty sub
    int Find(char c) const;           // -1 for the terminator
    int FindOneOf(const char* set) const;
    int ReverseFind(char c) const;

    // Removes every occurrence of a character and returns how many were removed. A value of 256
    // or more names a two-byte character (high byte first); a smaller value a single-byte one.
    // The text is walked by characters: only whole two-byte characters equal to a two-byte value
    // are removed, and a single-byte value never removes a byte that is part of a longer
    // character. The result always goes into a new buffer.
    int Remove(uint16_t c);
    // The same, walking the text in the given encoding.
    int RemoveIn(uint16_t c, QelZCharSet cs);

    // --- Formatting ----------------------------------------------------------------------------
    // Replaces the text with the printf-style formatting of the arguments, made in the shared
    // static buffer under a class-wide lock; a result longer than kFormatBufferSize - 1 bytes is
    // cut there. Numbers are formatted as in the "C" locale whatever the process locale is.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The same with a va_list; returns the length the complete result has (which exceeds
    // kFormatBufferSize - 1 when it was cut), or -1 when formatting failed (the text is then
    // empty).
    int32_t FormatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));

    // --- Comparison (ASCII letters only; a null text counts as empty) ---------------------------
    // Compares the upper-cased texts with s on the left: negative when s sorts first.
    int CompareNoCase(const char* s) const;
    // The same with this string's text on the left: negative when this string sorts first.
    int CompareNoCaseR(const char* s) const;
    // strncmp of the upper-cased texts over n bytes.
    static int strnicmp(const char* a, const char* b, int n);
    // strncmp of the text against the prefix over the prefix's length, stored in *len when len
    // is not null; strpicmp ignores case.
    static int strpcmp(const char* text, const char* prefix, int* len);
    static int strpicmp(const char* text, const char* prefix, int* len);

    // --- Hexadecimal digits ----------------------------------------------------------------------
    // The value of the first byte as a hexadecimal digit (0-9, A-F, a-f), else 255 (also for
    // null).
    static uint8_t ConvAscii2Hex(const char* p);
    // "0"-"9" and "A"-"F" for 0 to 15; empty for larger values.
    static QelZString ConvHex2Ascii(uint8_t v);

    // --- Paths ------------------------------------------------------------------------------
    // A separator is a slash or a backslash met as a single-byte character of the walk. A null
    // path gives null (BaseName) or an empty string.
    //
    // Pointer into path just past its last separator (path itself when there is none).
    static const char* BaseName(const char* path);
    // The path without one trailing separator; a path of one byte is returned unchanged.
    static QelZString RemoveLastBackSlash(const char* path);
    // The path with a backslash appended when it is at least two bytes long and does not end in
    // a separator.
    static QelZString AppendLastBackSlash(const char* path);
    // The last component after removing one trailing separator; when noExt is non-zero, without
    // the part from its last dot (unless that dot is its last byte).
    static QelZString GetFileName(const char* path, uint8_t noExt);
    // The part of GetFileName(path, 0) after its last dot (with the dot when withDot is non-zero);
    // empty when it has no dot or ends in one.
    static QelZString GetExtName(const char* path, uint8_t withDot);

    // The same, walking the path in the given encoding.
    static const char* BaseNameIn(const char* path, QelZCharSet cs);
    static QelZString RemoveLastBackSlashIn(const char* path, QelZCharSet cs);
    static QelZString AppendLastBackSlashIn(const char* path, QelZCharSet cs);
    static QelZString GetFileNameIn(const char* path, uint8_t noExt, QelZCharSet cs);
    static QelZString GetExtNameIn(const char* path, uint8_t withDot, QelZCharSet cs);

    // --- Stream form: 4-byte big-endian length, then the bytes without terminator ---------------
    // Reads a string. Returns 0, the stream's status when a read failed, or
    // kQelZStreamErrEndOfData when the length exceeds what the stream can still deliver (or
    // 2147483646); on failure the text is unchanged (the stream may have moved).
    int16_t Realize(QelZStringStream& stream);
    // Writes the string; 0 or the first failed write's status.
    int16_t Serialize(QelZStringStream& stream) const;

    friend bool operator==(const QelZString& a, const QelZString& b);
    friend bool operator==(const QelZString& a, const char* b);
    friend bool operator==(const char* a, const QelZString& b);
    friend QelZString operator+(const QelZString& a, const QelZString& b);
    friend QelZString operator+(const QelZString& a, const char* b);
    friend QelZString operator+(const char* a, const QelZString& b);
    friend QelZString operator+(char a, const QelZString& b);
    friend QelZString operator+(const QelZString& a, char b);

private:
    struct RawTag {};
    struct AdoptTag {};
    class StPair;

    // Exactly n bytes of p and a terminator.
    QelZString(const char* p, size_t n, RawTag);
    // Takes ownership of a terminated buffer from new[].
    QelZString(char* buffer, AdoptTag) noexcept;
    // A string of the bytes of a followed by the bytes of b (one allocation).
    static QelZString Concat(const char* a, size_t na, const char* b, size_t nb);
    // Under the lock: retires the current buffer (freeing the one retired before) and makes
    // the new buffer current.
    void Install(char* buffer) noexcept;
    // Remove's work with the lock held.
    int RemoveLocked(uint16_t c, QelZCharSet cs);

    char* m_pBuffer;
    mutable QelZSemaphore m_Lock;
    char* m_pPrevBuffer;
};

bool operator==(const QelZString& a, const QelZString& b);
bool operator==(const QelZString& a, const char* b);
bool operator==(const char* a, const QelZString& b);
inline bool operator!=(const QelZString& a, const QelZString& b) { return !(a == b); }
inline bool operator!=(const QelZString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const QelZString& b) { return !(a == b); }

QelZString operator+(const QelZString& a, const QelZString& b);
QelZString operator+(const QelZString& a, const char* b);
QelZString operator+(const char* a, const QelZString& b);
QelZString operator+(char a, const QelZString& b);
QelZString operator+(const QelZString& a, char b);
