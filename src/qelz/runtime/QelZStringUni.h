// QelZStringUni<T>: a zero-terminated string of T units (QelZStringUni16: UTF-16 units in the
// machine's byte order) kept in an owning aligned buffer whose capacity is a multiple of the
// allocation step (64 units). A second buffer serves decoding as a work area.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/runtime/QelZBuffer.h"

template <class T>
class QelZStringUni {
public:
    static constexpr uint32_t kDefaultStep = 64;

    QelZStringUni() noexcept : m_nLength(0), m_nStep(kDefaultStep) {}

    // Copies a zero-terminated unit string (null or empty gives the empty string, without a
    // block). The capacity is length + 1 rounded up to the step. 0, or -1 with the string empty
    // when no block can be had. The source must not lie in this string's own text.
    int16_t Set(const T* source) noexcept {
        int64_t n = 0;
        if (source)
            while (source[n]) ++n;
        if (n == 0) {
            m_nLength = 0;
            m_Text.DeleteFunc();
            return 0;
        }
        const int64_t capacity = RoundUp(n + 1);
        if (capacity > INT32_MAX || !m_Text.New(int32_t(capacity), 1)) {
            m_nLength = 0;
            return -1;
        }
        std::memcpy(m_Text.GetData(), source, size_t(n + 1) * sizeof(T));
        m_nLength = int32_t(n);
        return 0;
    }
    // The same for a string held in the work area.
    int16_t SetFromWork() noexcept { return Set(m_Work.GetData()); }

    // The units; a static empty text when the string is empty.
    const T* GetText() const noexcept {
        static const T empty[1] = {0};
        return m_nLength > 0 ? m_Text.GetData() : empty;
    }
    int32_t GetLength() const noexcept { return m_nLength; }
    // Units allocated for the text (0 without a block).
    int32_t GetCapacity() const noexcept { return m_Text.GetCount(); }
    uint32_t GetStep() const noexcept { return m_nStep; }
    // The work area, for decoders: count units rounded up to the step (null when no block).
    T* NewWork(int64_t count) noexcept {
        const int64_t capacity = RoundUp(count);
        if (capacity <= 0 || capacity > INT32_MAX) return nullptr;
        return m_Work.New(int32_t(capacity), 1);
    }

private:
    int64_t RoundUp(int64_t n) const noexcept {
        const int64_t step = m_nStep ? m_nStep : 1;
        return (n + step - 1) / step * step;
    }

    QelZBufferAligned<T, 520> m_Text;
    QelZBufferAligned<T, 520> m_Work;
    int32_t m_nLength;
    uint32_t m_nStep;
};

class QelZStringUni16 : public QelZStringUni<unsigned short> {};
