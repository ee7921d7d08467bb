// QelZCRC32: the CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value all ones,
// final complement), over a table built on first use.
#pragma once

#include <cstddef>
#include <cstdint>

class QelZCRC32 {
public:
    QelZCRC32() = delete;

    // The CRC-32 of the bytes of a zero-terminated text; 0 for null or empty.
    static uint32_t CalcCRC32(const char* text) noexcept;
    // The CRC-32 of n bytes.
    static uint32_t CalcCRC32(const void* data, size_t n) noexcept;
    // The running form: the CRC-32 of the bytes whose CRC-32 is crc followed by n more bytes
    // (start with 0); UpdateCRC32(UpdateCRC32(0, a), b) is the CRC-32 of a then b.
    static uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t n) noexcept;
};
