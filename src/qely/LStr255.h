// LStr255: a length-prefixed string of at most 255 bytes (the first byte is the count, the
// characters follow), the form in which some platform calls take names.
#pragma once

#include <cstdint>
#include <cstring>

class LStr255 {
public:
    LStr255() noexcept { m_Data[0] = 0; }
    // From a length-prefixed string (null gives the empty string).
    explicit LStr255(const unsigned char* p) noexcept {
        m_Data[0] = 0;
        if (p) std::memcpy(m_Data, p, size_t(p[0]) + 1);
    }
    // From a zero-terminated text, cut to 255 bytes (null gives the empty string).
    explicit LStr255(const char* text) noexcept {
        const size_t n = text ? strnlen(text, 255) : 0;
        m_Data[0] = static_cast<unsigned char>(n);
        if (n) std::memcpy(m_Data + 1, text, n);
    }
    uint8_t Length() const noexcept { return m_Data[0]; }
    const char* TextPtr() const noexcept { return reinterpret_cast<const char*>(m_Data + 1); }
    // The length-prefixed form.
    operator const unsigned char*() const noexcept { return m_Data; }

private:
    unsigned char m_Data[256];
};
