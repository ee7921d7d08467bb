// The shared text of QelZStringEx2: a reference-counted element holding the text's bytes in an
// aligned owning buffer (whose count is the capacity) and the text's length. Elements are shared
// through QelZObjContainer<QelZStringEx2Element> holders and changed only by their sole holder.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZStringEx2Element : public QelZObjContents {
public:
    // The step for the capacities of new and replaced texts.
    static constexpr int32_t m_DefaultBufferExpandStepBytes = 64;

    // An empty text in a buffer of `capacity` bytes (at least 1). When no buffer can be had the
    // element has none and holds the empty text.
    explicit QelZStringEx2Element(int32_t capacity = m_DefaultBufferExpandStepBytes);
    // A private copy: the same capacity, bytes and length (nothing of the sharing state).
    QelZStringEx2Element(const QelZStringEx2Element& other);
    QelZStringEx2Element& operator=(const QelZStringEx2Element&) = delete;
    // Frees the buffer and sets the length to 0.
    ~QelZStringEx2Element() override;

    uint8_t QelZObjContentsAutomaticFinalize() override;

    // Makes the element hold the first n bytes of the text (all of it for negative n; a null
    // text counts as empty). A capacity below n + 1 is replaced by the rounded n + 1 (old bytes
    // discarded). The text may lie in this element's own buffer. 0, or -1 when no buffer could be
    // had (the element then holds the empty text without a buffer).
    int16_t ReplaceString(const char* text, int32_t n);
    // Appends the text (null appends nothing). A buffer too small grows to exactly the new
    // length + 1. The text may lie in this element's own buffer. 0, or -1 when no buffer could be
    // had (the text is then unchanged, or empty when the old buffer was already given up).
    int16_t AppendString(const char* text);
    // The same for exactly n bytes.
    int16_t AppendBytes(const char* bytes, int32_t n);

    // The text: never null (the empty text when there is no buffer).
    const char* GetData() const noexcept {
        const char* p = m_Buffer.GetData();
        return p ? p : "";
    }
    // The buffer for direct writing; null when there is none.
    char* GetWritableData() noexcept { return m_Buffer.GetData(); }
    int32_t GetLength() const noexcept { return m_nLength; }
    int32_t GetCapacity() const noexcept { return m_Buffer.GetCount(); }
    // Sets the length to n (0 <= n < capacity) and writes the terminator at n.
    void SetLength(int32_t n) noexcept;

private:
    QelZBufferAligned<char, 128> m_Buffer;
    int32_t m_nLength;
};
