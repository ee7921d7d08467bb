#include "qelz/io/QelZCRC32.h"

#include <cstring>

namespace {

struct Table {
    uint32_t v[256];
    Table() noexcept {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

const Table& GetTable() noexcept {
    static const Table table;  // built once, on first use, safely from any thread
    return table;
}

}  // namespace

uint32_t QelZCRC32::CalcCRC32(const void* data, size_t n) noexcept {
    if (!data || n == 0) return 0;
    const uint32_t* t = GetTable().v;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = t[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t QelZCRC32::UpdateCRC32(uint32_t crc, const void* data, size_t n) noexcept {
    if (!data || n == 0) return crc;
    const uint32_t* t = GetTable().v;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = t[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t QelZCRC32::CalcCRC32(const char* text) noexcept {
    return text ? CalcCRC32(text, std::strlen(text)) : 0;
}
