// Byte-order helpers for binary formats: QelZEndian reads and stores 16- and 32-bit values in
// the order chosen at construction, QelZEndianBig always big-endian, QelZEndianLittle always
// little-endian. They work byte by byte, so they give the same result on any machine and never
// need aligned addresses.
#pragma once

#include <cstdint>

class QelZEndianLittle {
public:
    static uint16_t GetWORD(const void* p) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return uint16_t(b[0] | (b[1] << 8));
    }
    static uint32_t GetDWORD(const void* p) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
               (uint32_t(b[3]) << 24);
    }
    static void Set(void* p, uint16_t v) noexcept {
        uint8_t* b = static_cast<uint8_t*>(p);
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
    }
    static void Set(void* p, uint32_t v) noexcept {
        uint8_t* b = static_cast<uint8_t*>(p);
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
        b[2] = uint8_t(v >> 16);
        b[3] = uint8_t(v >> 24);
    }
};

class QelZEndianBig {
public:
    static uint16_t GetWORD(const void* p) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return uint16_t((b[0] << 8) | b[1]);
    }
    static uint32_t GetDWORD(const void* p) noexcept {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
               uint32_t(b[3]);
    }
    static void Set(void* p, uint16_t v) noexcept {
        uint8_t* b = static_cast<uint8_t*>(p);
        b[0] = uint8_t(v >> 8);
        b[1] = uint8_t(v);
    }
    static void Set(void* p, uint32_t v) noexcept {
        uint8_t* b = static_cast<uint8_t*>(p);
        b[0] = uint8_t(v >> 24);
        b[1] = uint8_t(v >> 16);
        b[2] = uint8_t(v >> 8);
        b[3] = uint8_t(v);
    }
};

class QelZEndian {
public:
    // bigEndian non-zero: values are stored most significant byte first.
    explicit QelZEndian(uint8_t bigEndian) noexcept : m_bBigEndian(bigEndian) {}

    uint16_t GetWORD(const void* p) const noexcept {
        return m_bBigEndian ? QelZEndianBig::GetWORD(p) : QelZEndianLittle::GetWORD(p);
    }
    uint32_t GetDWORD(const void* p) const noexcept {
        return m_bBigEndian ? QelZEndianBig::GetDWORD(p) : QelZEndianLittle::GetDWORD(p);
    }
    void Set(void* p, uint16_t v) const noexcept {
        if (m_bBigEndian)
            QelZEndianBig::Set(p, v);
        else
            QelZEndianLittle::Set(p, v);
    }
    void Set(void* p, uint32_t v) const noexcept {
        if (m_bBigEndian)
            QelZEndianBig::Set(p, v);
        else
            QelZEndianLittle::Set(p, v);
    }

    uint8_t m_bBigEndian;
};
