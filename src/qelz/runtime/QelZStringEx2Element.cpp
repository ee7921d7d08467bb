#include "qelz/runtime/QelZStringEx2Element.h"

#include <cstring>

#include "qelz/runtime/QelZStringEx.h"

QelZStringEx2Element::QelZStringEx2Element(int32_t capacity) : m_nLength(0) {
    if (capacity < 1) capacity = 1;
    if (char* p = m_Buffer.New(capacity)) p[0] = '\0';
}

QelZStringEx2Element::QelZStringEx2Element(const QelZStringEx2Element& other)
    : QelZObjContents(), m_nLength(0) {
    const int32_t capacity = other.m_Buffer.GetCount();
    if (capacity <= 0) return;
    char* p = m_Buffer.New(capacity);
    if (!p) return;
    std::memcpy(p, other.m_Buffer.GetData(), size_t(capacity));
    m_nLength = other.m_nLength;
}

QelZStringEx2Element::~QelZStringEx2Element() {
    m_Buffer.DeleteFunc();
    m_nLength = 0;
}

uint8_t QelZStringEx2Element::QelZObjContentsAutomaticFinalize() {
    return QelZObjContents::QelZObjContentsAutomaticFinalize();
}

void QelZStringEx2Element::SetLength(int32_t n) noexcept {
    char* p = m_Buffer.GetData();
    if (!p || n < 0 || n >= m_Buffer.GetCount()) return;
    p[n] = '\0';
    m_nLength = n;
}

int16_t QelZStringEx2Element::ReplaceString(const char* text, int32_t n) {
    if (!text) {
        text = "";
        n = 0;
    }
    if (n < 0) {
        const size_t len = std::strlen(text);
        if (len >= size_t(INT32_MAX)) return -1;
        n = int32_t(len);
    }
    if (int64_t(n) + 1 > int64_t(m_Buffer.GetCount())) {
        const int64_t capacity = QelZStringEx::RoundCapacity(int64_t(n) + 1,
                                                             m_DefaultBufferExpandStepBytes);
        // A text this long cannot lie in the current, smaller buffer.
        if (capacity < 0 || !m_Buffer.New(int32_t(capacity), m_Buffer.IsAutoDelete())) {
            m_Buffer.New(0, m_Buffer.IsAutoDelete());
            m_nLength = 0;
            return -1;
        }
    }
    char* p = m_Buffer.GetData();
    std::memmove(p, text, size_t(n));
    p[n] = '\0';
    m_nLength = n;
    return 0;
}

int16_t QelZStringEx2Element::AppendString(const char* text) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n >= size_t(INT32_MAX)) return -1;
    return AppendBytes(text, int32_t(n));
}

int16_t QelZStringEx2Element::AppendBytes(const char* bytes, int32_t n) {
    if (n <= 0) return 0;
    const int64_t need = int64_t(m_nLength) + n + 1;
    if (need <= int64_t(m_Buffer.GetCount())) {
        char* p = m_Buffer.GetData();
        std::memmove(p + m_nLength, bytes, size_t(n));
        p[m_nLength + n] = '\0';
        m_nLength += n;
        return 0;
    }
    if (need > int64_t(INT32_MAX)) return -1;
    // The joined text is built first, so the source may lie in the buffer being replaced.
    QelZBufferAligned<char, 128> joined(int32_t(need), 1);
    char* j = joined.GetData();
    if (!j) return -1;
    if (m_nLength > 0) std::memcpy(j, m_Buffer.GetData(), size_t(m_nLength));
    std::memcpy(j + m_nLength, bytes, size_t(n));
    j[need - 1] = '\0';
    char* p = m_Buffer.New(int32_t(need), m_Buffer.IsAutoDelete());
    if (!p) {
        m_nLength = 0;
        return -1;
    }
    std::memcpy(p, j, size_t(need));
    m_nLength = int32_t(need - 1);
    return 0;
}
