// QelZStringEx: a growable 8-bit text in an owning byte buffer with a stored length. Capacities
// are chosen in multiples of an expansion step (256 bytes by default), so that appending does not
// reallocate at every call. It has no lock and no sharing: one thread uses a string at a time.
//
// Whenever the buffer exists, the byte at the length is the terminator. A failed allocation
// leaves the string empty (no buffer, length 0) and throws std::bad_alloc.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"

class QelZString;

class QelZStringEx {
public:
    // No buffer, length 0, the default step.
    QelZStringEx() noexcept;
    // The default construction followed by assignment of the text.
    QelZStringEx(const char* text);
    // A copy of the string's text with the default step.
    explicit QelZStringEx(const QelZString& s);
    // A buffer of the same capacity holding all its bytes, the same length and step.
    QelZStringEx(const QelZStringEx& other);
    ~QelZStringEx() = default;

    // The length becomes the text's length; the buffer is always reallocated to the rounded
    // length + 1. A null text counts as empty. The text may lie in this string's own buffer.
    QelZStringEx& operator=(const char* text);
    // Unless both are the same object, the buffer is reallocated to the other's capacity (this
    // buffer's ownership flag is kept) and receives all its bytes; length and step are copied.
    QelZStringEx& operator=(const QelZStringEx& other);

    // Append a text (null appends nothing; it may lie in this string's own buffer) or one byte.
    QelZStringEx& operator+=(const char* text);
    QelZStringEx& operator+=(char c);

    // The text; a static empty text when the length is 0.
    operator const char*() const noexcept;

    int32_t GetLength() const noexcept { return m_nLength; }
    // The buffer's size in bytes (0 without a buffer).
    int32_t GetCapacity() const noexcept { return m_Buffer.GetCount(); }

    int32_t GetBufferExpandStepBytes() const noexcept { return m_BufferExpandStepBytes; }
    // Sets the step; 0, or -1 for a step of 0 or less (nothing changes then).
    int16_t SetBufferExpandStepBytes(int32_t step) noexcept;
    static int32_t GetDefaultBufferExpandStepBytes() noexcept;
    // Sets the step new strings take; 0, or -1 for a step of 0 or less.
    static int16_t SetDefaultBufferExpandStepBytes(int32_t step) noexcept;

    // The capacity chosen for a need of `bytes` (text plus terminator) with step `step`: bytes
    // itself when it is a multiple of step, else the next multiple above. -1 when it does not
    // fit a signed 32-bit count.
    static int64_t RoundCapacity(int64_t bytes, int32_t step) noexcept;

private:
    // Appends n bytes (n > 0); src may lie in this string's buffer.
    void Append(const char* src, int32_t n);
    // Reallocates the buffer to `capacity` bytes (contents discarded); throws std::bad_alloc,
    // leaving the string empty, when that fails.
    char* Allocate(int64_t capacity, uint8_t autoDelete);

    QelZBuffer<char> m_Buffer;
    int32_t m_nLength;
    int32_t m_BufferExpandStepBytes;

    // Read by every construction, possibly on several threads at once.
    static std::atomic<int32_t> m_DefaultBufferExpandStepBytes;
};
