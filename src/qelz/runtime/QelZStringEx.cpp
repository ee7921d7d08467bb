#include "qelz/runtime/QelZStringEx.h"

#include <cstring>
#include <functional>
#include <new>

#include "qelz/runtime/QelZString.h"

std::atomic<int32_t> QelZStringEx::m_DefaultBufferExpandStepBytes{256};

namespace {

const char kEmpty[] = "";

// True when p points into the n bytes at base.
bool Inside(const char* p, const char* base, int32_t n) noexcept {
    if (!base || n <= 0) return false;
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    return le(base, p) && lt(p, base + n);
}

}  // namespace

int64_t QelZStringEx::RoundCapacity(int64_t bytes, int32_t step) noexcept {
    if (step <= 0) step = 1;
    const int64_t r = bytes % step == 0 ? bytes : (bytes / step + 1) * step;
    return r > int64_t(INT32_MAX) ? -1 : r;
}

QelZStringEx::QelZStringEx() noexcept
    : m_nLength(0),
      m_BufferExpandStepBytes(m_DefaultBufferExpandStepBytes.load(std::memory_order_relaxed)) {}

QelZStringEx::QelZStringEx(const char* text) : QelZStringEx() { *this = text; }

QelZStringEx::QelZStringEx(const QelZString& s) : QelZStringEx() {
    // The copy is taken under the source's lock; its buffer then belongs to this thread alone.
    const QelZString copy(s);
    *this = static_cast<const char*>(copy);
}

QelZStringEx::QelZStringEx(const QelZStringEx& other)
    : m_Buffer(other.m_Buffer),
      m_nLength(other.m_nLength),
      m_BufferExpandStepBytes(other.m_BufferExpandStepBytes) {
    if (m_Buffer.GetCount() != other.m_Buffer.GetCount()) {
        m_nLength = 0;
        throw std::bad_alloc();
    }
}

char* QelZStringEx::Allocate(int64_t capacity, uint8_t autoDelete) {
    char* p = nullptr;
    if (capacity > 0 && capacity <= int64_t(INT32_MAX)) p = m_Buffer.New(int32_t(capacity), autoDelete);
    if (!p) {
        m_Buffer.New(0, autoDelete);  // no buffer
        m_nLength = 0;
        throw std::bad_alloc();
    }
    return p;
}

QelZStringEx& QelZStringEx::operator=(const char* text) {
    if (!text) text = kEmpty;
    const size_t len = std::strlen(text);
    if (len >= size_t(INT32_MAX)) throw std::bad_alloc();
    const int64_t capacity = RoundCapacity(int64_t(len) + 1, m_BufferExpandStepBytes);
    // The reallocation discards the old block: a text inside it is saved first.
    QelZBuffer<char> saved;
    if (Inside(text, m_Buffer.GetData(), m_Buffer.GetCount())) {
        if (len == 0) {
            text = kEmpty;
        } else {
            if (!saved.New(int32_t(len))) throw std::bad_alloc();
            std::memcpy(saved.GetData(), text, len);
            text = saved.GetData();
        }
    }
    char* p = Allocate(capacity, 1);
    std::memcpy(p, text, len);
    p[len] = '\0';
    m_nLength = int32_t(len);
    return *this;
}

QelZStringEx& QelZStringEx::operator=(const QelZStringEx& other) {
    if (this != &other) {
        m_Buffer = other.m_Buffer;  // reallocates to the other's capacity, keeping the flag
        if (m_Buffer.GetCount() != other.m_Buffer.GetCount()) {
            m_Buffer.New(0, m_Buffer.IsAutoDelete());
            m_nLength = 0;
            throw std::bad_alloc();
        }
        m_nLength = other.m_nLength;
        m_BufferExpandStepBytes = other.m_BufferExpandStepBytes;
    }
    return *this;
}

void QelZStringEx::Append(const char* src, int32_t n) {
    const int64_t need = int64_t(m_nLength) + n + 1;
    const int32_t capacity = m_Buffer.GetCount();
    if (need <= capacity) {
        char* p = m_Buffer.GetData();
        std::memmove(p + m_nLength, src, size_t(n));
        p[m_nLength + n] = '\0';
        m_nLength += n;
        return;
    }
    const int64_t rounded = RoundCapacity(need, m_BufferExpandStepBytes);
    if (rounded < 0) throw std::bad_alloc();
    // The reallocation discards the old bytes: they wait in a temporary block of the old
    // capacity, which also serves a source that lies in the old buffer.
    QelZBuffer<char> temp;
    if (capacity > 0) {
        if (!temp.New(capacity)) throw std::bad_alloc();
        std::memcpy(temp.GetData(), m_Buffer.GetData(), size_t(capacity));
        if (Inside(src, m_Buffer.GetData(), capacity))
            src = temp.GetData() + (src - m_Buffer.GetData());
    }
    const int32_t length = m_nLength;
    char* p = Allocate(rounded, m_Buffer.IsAutoDelete());
    if (length > 0) std::memcpy(p, temp.GetData(), size_t(length));
    std::memcpy(p + length, src, size_t(n));
    p[length + n] = '\0';
    m_nLength = length + n;
}

QelZStringEx& QelZStringEx::operator+=(const char* text) {
    if (!text) return *this;
    const size_t n = std::strlen(text);
    if (n >= size_t(INT32_MAX)) throw std::bad_alloc();
    Append(text, int32_t(n));
    return *this;
}

QelZStringEx& QelZStringEx::operator+=(char c) {
    Append(&c, 1);
    return *this;
}

QelZStringEx::operator const char*() const noexcept {
    return m_nLength <= 0 || !m_Buffer.GetData() ? kEmpty : m_Buffer.GetData();
}

int16_t QelZStringEx::SetBufferExpandStepBytes(int32_t step) noexcept {
    if (step <= 0) return -1;
    m_BufferExpandStepBytes = step;
    return 0;
}

int32_t QelZStringEx::GetDefaultBufferExpandStepBytes() noexcept {
    return m_DefaultBufferExpandStepBytes.load(std::memory_order_relaxed);
}

int16_t QelZStringEx::SetDefaultBufferExpandStepBytes(int32_t step) noexcept {
    if (step <= 0) return -1;
    m_DefaultBufferExpandStepBytes.store(step, std::memory_order_relaxed);
    return 0;
}
