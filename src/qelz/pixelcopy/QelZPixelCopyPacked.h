// Reading and writing the packed blocks of a fast-access table (layout in
// QelZPixelCopyFastAccess.h). Fields sit at any even offset, so they are moved with memcpy.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/runtime/QelZCacheManKey.h"

namespace qelzpixelcopy {

constexpr int32_t kHeaderBytes = 16;
constexpr int32_t kBlockWidth = 48;
constexpr int32_t kBlockHeight = 85;

inline int16_t Get16(const uint8_t* p) noexcept {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline int32_t Get32(const uint8_t* p) noexcept {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t Get32U(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Put16(uint8_t* p, int32_t v) noexcept {
    const int16_t w = int16_t(v);
    std::memcpy(p, &w, 2);
}
inline void Put32(uint8_t* p, int32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void Put32U(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }

// Block header fields.
inline int32_t BlockCount(const uint8_t* h) noexcept { return Get32(h); }
inline int32_t BlockSize(const uint8_t* h) noexcept { return Get32(h + 4); }
inline uint32_t BlockKey1(const uint8_t* h) noexcept { return Get32U(h + 8); }
inline uint32_t BlockKey2(const uint8_t* h) noexcept { return Get32U(h + 12); }
inline void PutHeader(uint8_t* h, int32_t count, int32_t size, const QelZCacheManKey& key) noexcept {
    Put32(h, count);
    Put32(h + 4, size);
    Put32U(h + 8, key.m_KeyA.m_nValue);
    Put32U(h + 12, key.m_KeyB.m_nValue);
}

// Appends a 16-bit field, sign-extended, as a 32-bit value.
inline void KeyAppend(QelZCacheManKey& key, int32_t v) noexcept { key.Append32(uint32_t(v)); }
// Appends a block's key words as read from its header.
inline void KeyAppendBlock(QelZCacheManKey& key, const uint8_t* h) noexcept {
    key.Append32(BlockKey1(h));
    key.Append32(BlockKey2(h));
}

// Walks the element records of one block within its byte size: a header that announces more
// records than the block holds (a removal marker has count 1 and none) never leads outside it.
class RecordWalker {
public:
    explicit RecordWalker(const uint8_t* header) noexcept
        : m_p(header + kHeaderBytes),
          m_End(header + (BlockSize(header) > kHeaderBytes ? BlockSize(header) : kHeaderBytes)),
          m_Left(BlockCount(header)) {}
    // The next record, or null.
    const uint8_t* Next() noexcept {
        if (m_Left <= 0 || m_End - m_p < 6) return nullptr;
        const int32_t n = Get16(m_p + 4);
        if (n < 0 || m_End - m_p < 6 + 6 * int64_t(n)) return nullptr;
        const uint8_t* r = m_p;
        m_p += 6 + 6 * n;
        --m_Left;
        return r;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_End;
    int32_t m_Left;
};

inline int32_t RecordSources(const uint8_t* r) noexcept { return Get16(r + 4); }
inline int32_t RecordBytes(const uint8_t* r) noexcept { return 6 + 6 * Get16(r + 4); }

// Appends a record's destination and sources to a block key.
inline void KeyAppendRecord(QelZCacheManKey& key, const uint8_t* r) noexcept {
    KeyAppend(key, Get16(r));
    KeyAppend(key, Get16(r + 2));
    const int32_t n = Get16(r + 4);
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* s = r + 6 + 6 * k;
        KeyAppend(key, Get16(s));
        KeyAppend(key, Get16(s + 2));
        KeyAppend(key, Get16(s + 4));
    }
}

}  // namespace qelzpixelcopy
