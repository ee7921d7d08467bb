// Stream steps the maker-note readers share: positioning at a position computed from file
// values (refused outside the stream), reading the last byte of a file's data, byte-pattern
// searches over a file's first bytes, and words in either byte order.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

namespace qelz_makernote {

// The stream's length, or -1 when it cannot tell it.
inline int64_t StreamLength(QelZStorage* s) {
    if (!(s->GetAttribute() & QelZStorage::ATTR_LENGTH)) return -1;
    const int32_t len = s->GetLength();
    return len < 0 ? -1 : len;
}

// Moves to an absolute position; -1 for one outside 0 .. the stream's length.
inline int16_t SeekChecked(QelZStorage* s, int64_t position) {
    if (position < 0 || position > INT32_MAX) return -1;
    const int64_t length = StreamLength(s);
    if (length >= 0 && position > length) return -1;
    return QelZStorageTools::SeekStorage(s, int32_t(position), QelZStorage::FROM_BEGIN);
}

// Reads the byte at start + length - 1: the data of that length is all there. -1 for a
// length below 1.
inline int16_t ReadLastByte(QelZStorage* s, int64_t start, int64_t length) {
    if (length < 1) return -1;
    int16_t st = SeekChecked(s, start + length - 1);
    if (st != 0) return st;
    uint8_t one = 0;
    return QelZStorageTools::ReadStorage(s, &one, 1);
}

// Whether the n bytes of text occur at position at of the buffer (checked against size).
inline bool BytesAt(const uint8_t* data, int32_t size, int32_t at, const char* text, int32_t n) {
    return at >= 0 && n >= 0 && int64_t(at) + n <= size && std::memcmp(data + at, text, size_t(n)) == 0;
}

// The unsigned 16- and 32-bit words at p, most significant byte first when big is set.
inline uint16_t Word16(const uint8_t* p, bool big) {
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}
inline uint32_t Word32(const uint8_t* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace qelz_makernote
