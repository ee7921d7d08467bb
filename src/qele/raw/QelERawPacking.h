// Unpackers of the packed sample layouts that several raw inputs share, and the read of a span
// of a stored row that never reaches past the stream. Each unpacker takes the bytes of a row
// from the first byte its range function names and writes the samples of columns x0 .. x0 + n - 1.
//
//   Pairs12        two 12-bit samples in three bytes, big-endian: b0 << 4 | b1 >> 4 and
//                  (b1 & 15) << 8 | b2
//   WordReversed12 the pairs of Pairs12 in a stream whose 32-bit words are stored in reverse
//                  byte order (stream byte s lies at stored byte s ^ 3)
//   TenIn16        ten samples of Pairs12 in each block of 16 bytes, the last byte unused
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"

namespace QelERawPacking {

// Byte range [*first, *end) of a row that columns x0 .. x0 + n - 1 (n >= 1) of three-byte
// pairs need: the last pair only as far as its last needed sample.
inline void Pairs12Range(int32_t x0, int32_t n, int64_t* first, int64_t* end) {
    const int64_t last = int64_t(x0) + n - 1;
    *first = int64_t(x0 / 2) * 3;
    *end = (last / 2) * 3 + ((last & 1) ? 3 : 2);
}

// src starts at the byte Pairs12Range names as first.
inline void Pairs12(uint16_t* dst, const uint8_t* src, int32_t x0, int32_t n) {
    int32_t k = 0;
    if ((x0 & 1) && n > 0) {
        dst[k++] = uint16_t((src[1] & 0x0F) << 8 | src[2]);
        src += 3;
    }
    // Whole pairs, then a last first-of-pair sample.
    for (; k + 1 < n; k += 2, src += 3) {
        dst[k] = uint16_t(src[0] << 4 | src[1] >> 4);
        dst[k + 1] = uint16_t((src[1] & 0x0F) << 8 | src[2]);
    }
    if (k < n) dst[k] = uint16_t(src[0] << 4 | src[1] >> 4);
}

// Stored bytes [*first, *end) that the stream bytes of Pairs12Range occupy: whole 32-bit words.
inline void WordReversed12Range(int32_t x0, int32_t n, int64_t* first, int64_t* end) {
    int64_t a = 0, b = 0;
    Pairs12Range(x0, n, &a, &b);
    *first = a & ~int64_t(3);
    *end = (b + 3) & ~int64_t(3);
}

// src starts at the stored byte WordReversed12Range names as first.
inline void WordReversed12(uint16_t* dst, const uint8_t* src, int32_t x0, int32_t n) {
    int64_t a = 0, b = 0;
    WordReversed12Range(x0, n, &a, &b);
    for (int32_t k = 0; k < n; ++k) {
        const int64_t i = int64_t(x0) + k;
        const int64_t s = (i >> 1) * 3;
        auto at = [&](int64_t streamByte) { return src[(streamByte ^ 3) - a]; };
        dst[k] = (i & 1) ? uint16_t((at(s + 1) & 0x0F) << 8 | at(s + 2)) : uint16_t(at(s) << 4 | at(s + 1) >> 4);
    }
}

// Bytes of a stored row of width samples in blocks of ten.
inline int64_t TenIn16RowBytes(int32_t width) { return (int64_t(width) + 9) / 10 * 16; }

// Byte range of the blocks that columns x0 .. x0 + n - 1 touch, the last block as far as its
// last needed sample.
inline void TenIn16Range(int32_t x0, int32_t n, int64_t* first, int64_t* end) {
    const int64_t last = int64_t(x0) + n - 1;
    const int64_t k = last % 10;
    *first = int64_t(x0 / 10) * 16;
    *end = (last / 10) * 16 + (k / 2) * 3 + ((k & 1) ? 3 : 2);
}

// src starts at the byte TenIn16Range names as first.
inline void TenIn16(uint16_t* dst, const uint8_t* src, int32_t x0, int32_t n) {
    int32_t j = x0 % 10, k = 0;
    while (k < n) {
        // The samples of this block from j on: pairs while both halves are wanted.
        const int32_t stop = std::min<int32_t>(10, j + (n - k));
        if (j & 1) {
            const uint8_t* p = src + (j >> 1) * 3;
            dst[k++] = uint16_t((p[1] & 0x0F) << 8 | p[2]);
            ++j;
        }
        for (; j + 1 < stop; j += 2, k += 2) {
            const uint8_t* p = src + (j >> 1) * 3;
            dst[k] = uint16_t(p[0] << 4 | p[1] >> 4);
            dst[k + 1] = uint16_t((p[1] & 0x0F) << 8 | p[2]);
        }
        if (j < stop) {
            const uint8_t* p = src + (j >> 1) * 3;
            dst[k++] = uint16_t(p[0] << 4 | p[1] >> 4);
            ++j;
        }
        j = 0;
        src += 16;
    }
}

// Reads bytes [pos, pos + count) of the stream into buf. The first `required` bytes must all be
// in the stream; the rest (the unused part of a last group that the stream may hold only in part)
// read as zeros where the stream ends. 0, -1 for a position that does not fit or a required byte
// past the end, or the stream's status.
inline int16_t ReadSpan(QelZStorage* storage, int64_t pos, int64_t count, uint8_t* buf, int64_t required = -1) {
    if (!storage || pos < 0 || count < 0 || pos > INT32_MAX || count > INT32_MAX) return -1;
    if (required < 0 || required > count) required = count;
    if (count == 0) return 0;
    int64_t have = count;
    if (required < count) {
        const int64_t length = storage->GetLength();
        have = std::max<int64_t>(0, std::min<int64_t>(count, length - pos));
        if (have < required) return -1;
        std::memset(buf + have, 0, size_t(count - have));
        if (have == 0) return 0;
    }
    int16_t st = QelZStorageTools::SeekStorage(storage, int32_t(pos), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    return QelZStorageTools::ReadStorage(storage, buf, int32_t(have));
}

}  // namespace QelERawPacking
