// QelZStringEx2: the copy-on-write 8-bit string. Its text lives in a reference-counted element
// (QelZStringEx2Element) held through holders, so copies share one text until one of them changes
// it: every change first takes a modify guard on the text's holder and, when the element is
// shared, puts a private copy in its place. Copies held by other threads never see a change.
//
// Character pointers handed out by the conversion operator stay allocated and unchanged until
// conversions of two other texts of the same string have followed, or until the string is
// destroyed: the string keeps the last two handed-out elements, which makes them shared, so the
// next change copies the text instead of writing over it.
//
// GetBuffer gives a private buffer for direct writing that becomes the text at ReleaseBuffer.
//
// Format and AppendFormat each format into a class-wide 102400-byte buffer under a class-wide
// lock of their own (taken before the holder guards and released after them); longer results are
// cut to 102399 bytes. Numbers are formatted as in the "C" locale whatever the process locale is.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZStringEx2Element.h"

class QelZStringEx2 : public QelZObjContents {
public:
    // Size of each formatting buffer, terminator included.
    static constexpr int32_t kFormatBufferSize = 102400;

    // A new empty element (capacity 64) as the text.
    QelZStringEx2();
    // Shares the source's text.
    QelZStringEx2(const QelZStringEx2& other);
    // A new string holding the text (null: empty).
    explicit QelZStringEx2(const char* text);
    // Shares the other's text; this string's pending buffer and handed-out texts are kept.
    QelZStringEx2& operator=(const QelZStringEx2& other);
    // Releases the handed-out texts, the pending buffer and the text, in that order.
    ~QelZStringEx2() override = default;

    uint8_t QelZObjContentsAutomaticFinalize() override;

    // --- Replacing ---------------------------------------------------------------------------
    // Replaces the text; null gives an empty text.
    QelZStringEx2& operator=(const char* text);
    // The first n bytes of the text, fewer when its terminator comes first; a null text or n
    // below 1 gives an empty text.
    void SetString(const char* text, int n);
    // The L bytes of a length-prefixed text (p[0] is L); L = 0 or a null p gives an empty text.
    void CopyFromPStr(const unsigned char* p);
    // A new empty element (capacity 64) becomes the text.
    void Empty();
    // Replaces the text by the printf-style formatting of the arguments (cut, see above).
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // --- Changing ----------------------------------------------------------------------------
    void AppendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    QelZStringEx2& operator+=(const char* text);
    // The same string may be appended to itself.
    QelZStringEx2& operator+=(const QelZStringEx2& other);
    // Removes trailing, then leading blanks (0x20) and tabs (0x09).
    void TrimLeftRight();

    // --- Direct writing ----------------------------------------------------------------------
    // A writable buffer of at least n + 1 bytes holding a copy of the text; null for negative n
    // or when no buffer can be had. A pending buffer of an earlier call is dropped. The text does
    // not change until ReleaseBuffer.
    char* GetBuffer(int n);
    char* GetBufferSetLength(int n) { return GetBuffer(n); }
    // Commits the pending buffer as the text: with n below 0 the text ends at the buffer's first
    // zero byte, otherwise at n; either is limited to the buffer's capacity - 1. Nothing happens
    // without a pending buffer.
    void ReleaseBuffer(int n = -1);
    // Does nothing.
    void FreeExtra() {}

    // --- Reading -----------------------------------------------------------------------------
    int GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }
    // The text's bytes, kept alive as described above.
    operator const char*() const;
    // The text's element locked for reading, for callers that read the bytes without handing
    // them out (the element is valid while the guard lives).
    QelZObjContainerReference<QelZStringEx2Element> LockForReference() const {
        return m_Text.LockForReference(0);
    }
    // strcmp of the two texts.
    int Compare(const QelZStringEx2& other) const;

    // --- Substrings (new strings) ----------------------------------------------------------
    // The first n bytes (empty for n below 1).
    QelZStringEx2 Left(int n) const;
    // The last n bytes, all when n exceeds the length (empty for n of 0 or less).
    QelZStringEx2 Right(int n) const;
    // The bytes from min(pos, length) to the end; for pos of 0 or less a string sharing this
    // string's text.
    QelZStringEx2 Mid(int pos) const;
    // Up to n bytes from min(pos, length) (empty for n of 0 or less); Left(n) for pos below 1.
    QelZStringEx2 Mid(int pos, int n) const;

private:
    using Element = QelZStringEx2Element;
    using ModifyGuard = QelZObjContainerModify<Element>;

    struct FormatBuffer;
    struct AdoptTag {};

    // A string whose text is the element e (adopted).
    QelZStringEx2(Element* e, AdoptTag);

    // A new string whose text is n bytes at p (copied into a capacity of the rounded
    // capacityBytes).
    static QelZStringEx2 FromBytes(const char* p, int32_t n, int32_t capacityBytes);
    // Replaces the text by n bytes (the replacing rule: in place when this string is the
    // element's only holder, else a new element).
    void Replace(const char* text, int32_t n);
    // Under a modify guard: the element, made private first when it is shared.
    static Element* PrivateElement(ModifyGuard& guard);
    // Appends n bytes under the copy-on-write rule.
    void Append(const char* bytes, int32_t n);

    QelZObjContainer<Element> m_Text;
    QelZObjContainer<Element> m_Edit;
    mutable QelZObjContainer<Element> m_Handout1;
    mutable QelZObjContainer<Element> m_Handout2;
};
