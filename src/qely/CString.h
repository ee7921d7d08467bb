// CString: the compatibility layer's 8-bit text string. It owns a zero-terminated heap buffer
// (never null: an empty string holds a one-byte buffer); the length is the position of the first
// zero byte. Strings are not shared: copying duplicates the text. Multi-byte text (UTF-8,
// Shift-JIS) is handled as bytes. One thread uses a string at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

class LStr255;

class CString {
public:
    CString();
    CString(const CString& other);
    CString(CString&& other) noexcept;
    // A copy of the text; null gives the empty string.
    CString(const char* text);
    CString(const unsigned char* text);
    // The first n bytes of text (fewer when it is shorter; none for n <= 0).
    CString(const char* text, int n);
    // n copies of c (none for n <= 0).
    CString(char c, int n);
    // The characters of a length-prefixed string.
    explicit CString(const LStr255& p);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);
    CString& operator=(char c);
    // Wide text is not converted: the string becomes empty.
    CString& operator=(const wchar_t* text);

    // The characters of a length-prefixed string (null gives the empty string).
    void CopyFromPStr(const unsigned char* p);
    // The text as a length-prefixed string, cut to 255 bytes.
    LStr255 AsPStr() const;
    // Frees the current buffer and takes ownership of a heap text allocated with new[]; null
    // gives the empty string.
    void AdoptBuffer(char* buffer);
    // A new n-byte buffer (at least one byte) holding the empty text.
    void CreateBuffer(int n);
    void Empty();

    operator const char*() const noexcept { return m_pData; }
    int GetLength() const noexcept;
    bool IsEmpty() const noexcept { return m_pData[0] == 0; }
    // The byte at i; 0 <= i <= length is the caller's obligation.
    char GetAt(int i) const noexcept { return m_pData[i]; }
    char operator[](int i) const noexcept { return m_pData[i]; }

    int Find(char c) const noexcept;
    // The first occurrence of text; -1 when none, and for a null or empty text.
    int Find(const char* text) const noexcept;
    int ReverseFind(char c) const noexcept;
    // The first byte that occurs in set; -1 when none or for a null set.
    int FindOneOf(const char* set) const noexcept;
    // The prefix before the first byte that occurs in set (the whole text when none does).
    CString SpanExcluding(const char* set) const;
    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Compares text against this string's own text, in that order: negative when text sorts
    // before it, 0 when equal, positive otherwise (byte-wise; null counts as empty).
    int Compare(const char* text) const noexcept;
    // As Compare with the ASCII letters of both texts in capitals.
    int CompareNoCase(const char* text) const noexcept;

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char c);

    // ASCII letters only, byte by byte, in place.
    void MakeUpper() noexcept;
    void MakeLower() noexcept;
    // Remove leading, respectively trailing, spaces and tabs.
    void TrimLeft();
    void TrimRight() noexcept;
    // Removes trailing occurrences of c.
    void TrimRight(char c) noexcept;
    // Not available: nothing changes; 0.
    int Replace(char, char) noexcept { return 0; }
    int Replace(const char*, const char*) noexcept { return 0; }

    // A buffer that holds at least n characters and a terminator: the current one when the
    // text is at least n long, otherwise a new zero-filled one of n + 1 bytes with the text.
    char* GetBuffer(int n);
    // A new buffer of n + 1 bytes with the first n bytes of the text, zero-filled after it.
    char* GetBufferSetLength(int n);
    // -1: the text moves into an exact-size buffer. Otherwise the text is cut to its first n
    // bytes (n is limited to what the buffer holds).
    void ReleaseBuffer(int n = -1);

    // The text becomes the formatted output (printf rules); any length.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const char* b);
    friend CString operator+(const char* a, const CString& b);
    friend CString operator+(char a, const CString& b);
    friend CString operator+(const CString& a, char b);

private:
    struct AdoptTag {};
    CString(char* buffer, int capacity, AdoptTag) noexcept : m_pData(buffer), m_nAlloc(capacity) {}
    static CString Concat(const char* a, int na, const char* b, int nb);
    // Replaces the buffer with an exact-size copy of n bytes of p (p may lie in the old buffer).
    void Assign(const char* p, int n);
    void Install(char* buffer, int capacity) noexcept;

    char* m_pData;
    int m_nAlloc;  // bytes of the buffer
};

bool operator==(const CString& a, const CString& b) noexcept;
bool operator==(const CString& a, const char* b) noexcept;
bool operator==(const char* a, const CString& b) noexcept;
bool operator!=(const CString& a, const CString& b) noexcept;
bool operator!=(const CString& a, const char* b) noexcept;
bool operator!=(const char* a, const CString& b) noexcept;
// Byte-wise order of the left text before the right one.
bool operator<(const CString& a, const CString& b) noexcept;
