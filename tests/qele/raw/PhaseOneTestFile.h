// Builds synthetic Phase One raw files for the raw-input tests: a TIFF file whose first bytes
// after the TIFF header hold the Phase One maker data block (byte order, "Raw" signature,
// directory of 16-byte entries), with the white balance, geometry, row-offset table, per-row
// black table and the rows coded by the test-side encoder: per group of eight columns a length
// code for the even and the odd columns (the shortest length of 5 to 13 bits that holds the
// group's differences, else 14: plain 16-bit values), then the values; the last width modulo 8
// columns plain 16-bit values; bits MSB first in 32-bit words of the file's byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"

namespace p1test {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

constexpr int32_t kLength[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};

struct WordWriter {
    bool big = false;
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++bits == 32) Flush();
        }
    }
    void Flush() {
        const uint32_t w = uint32_t(acc);
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(big ? w >> (24 - 8 * k) : w >> (8 * k)));
        acc = 0;
        bits = 0;
    }
    Bytes Finish() {
        if (bits) Put(0, 32 - bits);
        return out;
    }
};

// Counts of each length index the encoder used (for tests that want every code exercised).
struct EncodeStats {
    int32_t uses[10] = {};
};

// One row of decoded values (each below 65536).
inline Bytes EncodeRow(const std::vector<uint16_t>& v, bool big, EncodeStats* stats = nullptr) {
    WordWriter w;
    w.big = big;
    const int32_t width = int32_t(v.size());
    const int32_t plainFrom = width & ~7;
    int32_t pred[2] = {0, 0};
    int32_t len[2] = {8, 8};
    for (int32_t col = 0; col < width; ++col) {
        if (col >= plainFrom) {
            w.Put(v[size_t(col)], 16);
            continue;
        }
        if ((col & 7) == 0) {
            for (int p = 0; p < 2; ++p) {
                // The shortest length that holds every difference of this parity in the group.
                int32_t best = 8;  // index of 14
                int32_t bestLen = 16;
                int32_t q = pred[p];
                int32_t lo = 0, hi = 0;
                for (int32_t c = col + p; c < col + 8; c += 2) {
                    const int32_t d = int32_t(v[size_t(c)]) - q;
                    lo = std::min(lo, d), hi = std::max(hi, d);
                    q = v[size_t(c)];
                }
                for (int32_t i = 0; i < 10; ++i) {
                    const int32_t l = kLength[i];
                    if (l == 14) continue;
                    if (lo >= 1 - (1 << (l - 1)) && hi <= (1 << (l - 1)) && l < bestLen) best = i, bestLen = l;
                }
                if (stats) ++stats->uses[best];
                if (kLength[best] == len[p] && col > 0) {
                    w.Put(1, 1);  // keep the length (never in a row's first group: a valid row sets both)
                } else {
                    const int32_t k = best / 2 + 1;
                    w.Put(0, k);
                    if (k < 5) w.Put(1, 1);
                    w.Put(uint32_t(best & 1), 1);
                    len[p] = kLength[best];
                }
            }
        }
        const int p = col & 1;
        const int32_t l = len[p];
        if (l == 14) {
            w.Put(v[size_t(col)], 16);
        } else {
            w.Put(uint32_t(int32_t(v[size_t(col)]) - pred[p] - 1 + (1 << (l - 1))), l);
        }
        pred[p] = v[size_t(col)];
    }
    return w.Finish();
}

struct PhaseOneLayout {
    bool big = false;
    std::string make = "Phase One A/S";
    std::string model = "IQ180";
    int32_t width = 40, height = 12;          // raw size
    int32_t left = 4, top = 2, visibleWidth = 32, visibleHeight = 8;
    int32_t split = 20;
    int32_t black = 256;
    float wb[3] = {1.5f, 1.0f, 2.25f};
    std::vector<uint16_t> values;             // decoded values, row-major (empty: a pattern)
    std::vector<uint16_t> leftBlack, rightBlack;  // per row (empty: a pattern)
    int64_t rowTableAt = -1, blackTableAt = -1;   // >= 0: written instead of the true positions
    std::vector<uint32_t> rowOffsets;             // non-empty: written instead of the true ones
    bool block = true;
};

inline std::vector<uint16_t> Values(const PhaseOneLayout& s) {
    if (!s.values.empty()) return s.values;
    std::vector<uint16_t> v(size_t(s.width) * s.height);
    uint32_t seed = uint32_t(s.width * 7 + s.height);
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t r = int32_t(i / size_t(s.width)), c = int32_t(i % size_t(s.width));
        // Smooth areas, busy areas and jumps, so that every length is chosen somewhere.
        const int32_t amp = 1 << ((c / 8 + r) % 14);
        v[i] = uint16_t(std::min<int32_t>(16383, 600 + r * 40 + c * 3 + int32_t((seed >> 8) % uint32_t(amp))));
    }
    return v;
}

inline std::vector<uint16_t> LeftBlack(const PhaseOneLayout& s) {
    if (!s.leftBlack.empty()) return s.leftBlack;
    std::vector<uint16_t> b(size_t(s.height));
    for (int32_t r = 0; r < s.height; ++r) b[size_t(r)] = uint16_t(250 + r % 7);
    return b;
}
inline std::vector<uint16_t> RightBlack(const PhaseOneLayout& s) {
    if (!s.rightBlack.empty()) return s.rightBlack;
    std::vector<uint16_t> b(size_t(s.height));
    for (int32_t r = 0; r < s.height; ++r) b[size_t(r)] = uint16_t(700 + r % 5);
    return b;
}

// What the input delivers for the layout: the values minus the black of their side, not below 0.
inline std::vector<uint16_t> Expected(const PhaseOneLayout& s) {
    const std::vector<uint16_t> v = Values(s), l = LeftBlack(s), r = RightBlack(s);
    std::vector<uint16_t> out(v.size());
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const int32_t d = int32_t(v[size_t(y) * s.width + x]) - (x < s.split ? l[size_t(y)] : r[size_t(y)]);
            out[size_t(y) * s.width + x] = uint16_t(std::max(d, 0));
        }
    return out;
}

inline Bytes Build(const PhaseOneLayout& s, EncodeStats* stats = nullptr) {
    TiffBytes t(s.big);
    t.Header(0);
    const uint32_t base = 8;
    auto u32 = [&](uint32_t v) { return t.U32(v); };
    // The block: header, then the data areas, then the directory.
    Bytes blk = {uint8_t(s.big ? 'M' : 'I'), uint8_t(s.big ? 'M' : 'I'), uint8_t(s.big ? 'M' : 'I'),
                 uint8_t(s.big ? 'M' : 'I')};
    TiffBytes::Append(blk, u32(0x52617700u | 0x43));  // "Raw" and a version byte
    TiffBytes::Append(blk, u32(0));                    // the directory offset, patched below
    const uint32_t wbAt = uint32_t(blk.size());
    for (float f : s.wb) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        TiffBytes::Append(blk, u32(w));
    }
    // Rows, relative to the raw data.
    const std::vector<uint16_t> v = Values(s);
    const uint32_t rawAt = uint32_t(blk.size());
    std::vector<uint32_t> offsets;
    Bytes rows;
    for (int32_t r = 0; r < s.height; ++r) {
        offsets.push_back(uint32_t(rows.size()));
        const Bytes row = EncodeRow(std::vector<uint16_t>(v.begin() + long(r) * s.width, v.begin() + long(r + 1) * s.width),
                                    s.big, stats);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    if (!s.rowOffsets.empty()) offsets = s.rowOffsets;
    TiffBytes::Append(blk, rows);
    const uint32_t rowTableAt = uint32_t(blk.size());
    for (uint32_t o : offsets) TiffBytes::Append(blk, u32(o));
    const uint32_t blackAt = uint32_t(blk.size());
    const std::vector<uint16_t> lb = LeftBlack(s), rb = RightBlack(s);
    for (int32_t r = 0; r < s.height; ++r) {
        TiffBytes::Append(blk, t.U16(lb[size_t(r)]));
        TiffBytes::Append(blk, t.U16(rb[size_t(r)]));
    }
    const uint32_t dirAt = uint32_t(blk.size());
    struct E {
        uint32_t tag, data;
    } entries[] = {{0x107, wbAt},
                   {0x108, uint32_t(s.width)},
                   {0x109, uint32_t(s.height)},
                   {0x10A, uint32_t(s.left)},
                   {0x10B, uint32_t(s.top)},
                   {0x10C, uint32_t(s.visibleWidth)},
                   {0x10D, uint32_t(s.visibleHeight)},
                   {0x10E, 3},
                   {0x10F, rawAt},
                   {0x21C, s.rowTableAt >= 0 ? uint32_t(s.rowTableAt) : rowTableAt},
                   {0x21D, uint32_t(s.black)},
                   {0x222, uint32_t(s.split)},
                   {0x223, s.blackTableAt >= 0 ? uint32_t(s.blackTableAt) : blackAt}};
    TiffBytes::Append(blk, u32(uint32_t(sizeof entries / sizeof entries[0])));
    TiffBytes::Append(blk, u32(0));
    for (const E& e : entries) {
        TiffBytes::Append(blk, u32(e.tag));
        TiffBytes::Append(blk, u32(4));
        TiffBytes::Append(blk, u32(e.tag == 0x107 ? 12 : 4));
        TiffBytes::Append(blk, u32(e.data));
    }
    const Bytes d = u32(dirAt);
    std::copy(d.begin(), d.end(), blk.begin() + 8);
    if (s.block) t.Blob(blk);
    const uint32_t d0 = t.Directory({t.Long(256, {uint32_t(s.width)}), t.Long(257, {uint32_t(s.height)}),
                                     TiffBytes::Ascii(271, s.make), TiffBytes::Ascii(272, s.model)});
    t.SetIFD0(d0);
    (void)base;
    return t.Data();
}

}  // namespace p1test
