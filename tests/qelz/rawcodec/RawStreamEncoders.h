// Test-side encoders of the compressed sample streams (fixture makers; the peers are the oracle):
// Nikon NEF Huffman data for every selector, with a split row and a value curve, and Kodak
// compression 65000 data for colour-filter, YCbCr and RGB images; and the minimal NEF and DCR
// files around them that dcraw and LibRaw recognise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"

namespace raw_enc {

using Bytes = std::vector<uint8_t>;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

inline std::vector<Entry> Sorted(std::vector<Entry> v) {
    std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return v;
}

// Bits most significant first.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            m_nAcc = m_nAcc << 1 | ((value >> i) & 1);
            if (++m_nBits == 8) {
                out.push_back(uint8_t(m_nAcc));
                m_nAcc = 0;
                m_nBits = 0;
            }
        }
    }
    // Pads the last byte with zero bits, then adds pad zero bytes.
    Bytes Finish(size_t pad = 0) {
        if (m_nBits) Put(0, 8 - m_nBits);
        out.resize(out.size() + pad, 0);
        return out;
    }
    Bytes out;

private:
    uint32_t m_nAcc = 0;
    int m_nBits = 0;
};

// The canonical code of a JPEG-style table (16 counts, then symbols; missing symbols are 0):
// symbol -> (code, length), the first code of a symbol listed twice.
inline std::map<int, std::pair<uint32_t, int>> CanonicalCodes(const uint8_t* table, int symbolCount) {
    std::map<int, std::pair<uint32_t, int>> codes;
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len, code <<= 1)
        for (int i = 0; i < table[len - 1]; ++i, ++code, ++k) {
            const int sym = k < symbolCount ? table[16 + k] : 0;
            if (!codes.count(sym)) codes[sym] = {code, len};
        }
    return codes;
}

// --- Nikon ----------------------------------------------------------------------------------------

// The Nikon tables (16 counts, then symbols), in the order 12-bit lossy, 12-bit lossy below the
// split, 12-bit lossless, 14-bit lossy, 14-bit lossy below the split, 14-bit lossless.
inline const uint8_t (&NikonTables())[6][32] {
    static const uint8_t t[6][32] = {
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12},
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x39, 0x5a, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12},
        {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
        {0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14},
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 8, 0x5c, 0x4b, 0x3a, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
        {0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14},
    };
    return t;
}

struct NikonStream {
    Bytes data;
    std::vector<uint16_t> indices;  // the decoded values before the curve, row after row
};

// The difference a symbol with extra bits b stands for.
inline int32_t NikonDiff(int symbol, int32_t b) {
    const int len = symbol & 15, shl = symbol >> 4;
    if (len == 0) return 0;
    int32_t diff = ((b << 1) + 1) << shl >> 1;
    if ((diff & (1 << (len - 1))) == 0) diff -= (1 << len) - (shl == 0 ? 1 : 0);
    return diff;
}

// Encodes a random mosaic (values 0 .. limit - 1, a random walk per colour with jumps) for the
// selector, with the given initial predictors and split row (0: none). Below the split the lossy
// table may only come near a value: the stream then holds what the decoder will find.
inline NikonStream EncodeNikon(int32_t width, int32_t height, int selector, const uint16_t pred[4],
                               int32_t split, int32_t limit, uint32_t seed) {
    static const int layout[4][2] = {{0, 1}, {2, -1}, {3, 4}, {5, -1}};
    const auto& tables = NikonTables();
    std::map<int, std::pair<uint32_t, int>> codes[2];
    codes[0] = CanonicalCodes(tables[layout[selector][0]], 16);
    if (layout[selector][1] >= 0) codes[1] = CanonicalCodes(tables[layout[selector][1]], 16);
    std::mt19937 rng(seed);
    BitWriter w;
    NikonStream s;
    s.indices.reserve(size_t(width) * size_t(height));
    int32_t vpred[2][2] = {{pred[0], pred[1]}, {pred[2], pred[3]}};
    for (int32_t row = 0; row < height; ++row) {
        const auto& code = (split > 0 && row >= split && layout[selector][1] >= 0) ? codes[1] : codes[0];
        int32_t hpred[2] = {0, 0};
        for (int32_t col = 0; col < width; ++col) {
            const int32_t p = col < 2 ? vpred[row & 1][col] : hpred[col & 1];
            // Mostly small steps, sometimes a jump anywhere.
            int32_t target;
            const uint32_t r = rng();
            if (r % 16 == 0) {
                target = int32_t(rng() % uint32_t(limit));
            } else {
                const int32_t spread = 1 << (r % 11);
                target = std::clamp(p + int32_t(rng() % uint32_t(2 * spread + 1)) - spread, 0, limit - 1);
            }
            const int32_t want = target - p;
            int bestSym = -1;
            int32_t bestB = 0, bestDiff = 0;
            for (const auto& c : code) {
                const int sym = c.first, len = sym & 15, shl = sym >> 4;
                if (len < shl) continue;
                const int32_t nb = 1 << (len - shl);
                // Exact symbols: the JPEG category of the difference.
                if (shl == 0) {
                    const int32_t a = want < 0 ? -want : want;
                    int cat = 0;
                    while ((1 << cat) <= a) ++cat;
                    if (cat != len) continue;
                    bestSym = sym;
                    bestB = len == 0 ? 0 : (want >= 0 ? want : want + (1 << len) - 1);
                    bestDiff = want;
                    break;
                }
                for (int32_t b = 0; b < nb; ++b) {
                    const int32_t d = NikonDiff(sym, b);
                    const int32_t v = p + d;
                    if (v < 0 || v >= limit) continue;
                    if (bestSym < 0 || std::abs(d - want) < std::abs(bestDiff - want)) {
                        bestSym = sym;
                        bestB = b;
                        bestDiff = d;
                    }
                }
            }
            if (bestSym < 0) {  // no symbol reaches: stay (difference 0)
                bestSym = 0;
                bestB = 0;
                bestDiff = 0;
            }
            const auto& c = code.at(bestSym);
            w.Put(c.first, c.second);
            const int len = bestSym & 15, shl = bestSym >> 4;
            if (len > 0) w.Put(uint32_t(bestB), len - shl);
            const int32_t v = p + bestDiff;
            if (col < 2) {
                vpred[row & 1][col] = v;
                hpred[col] = v;
            } else {
                hpred[col & 1] = v;
            }
            s.indices.push_back(uint16_t(v));
        }
    }
    s.data = w.Finish(8);
    return s;
}

// The value of maker-note tag 0x96: marker bytes, predictors, curve points, the split value at
// byte 2n + 48 (and at 562 for n = 257, where the peers look), all big-endian.
inline Bytes NikonDecodeTag(bool lossy, const uint16_t pred[4], const std::vector<uint16_t>& points,
                            uint16_t split) {
    Bytes b = {uint8_t(lossy ? 0x44 : 0x46), uint8_t(lossy ? 0x20 : 0x30)};
    auto put = [&](uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    for (int i = 0; i < 4; ++i) put(pred[i]);
    put(uint16_t(points.size()));
    for (uint16_t p : points) put(p);
    b.resize(std::max<size_t>(b.size(), 2 * points.size() + 50) + 16, 0);
    b[2 * points.size() + 48] = uint8_t(split >> 8);
    b[2 * points.size() + 49] = uint8_t(split);
    return b;
}

struct NefFile {
    Bytes bytes;
    uint32_t dataOffset = 0;
};

// A minimal big-endian NEF: IFD 0 (make, model, the Exif and sub-IFD links), the Exif IFD with a
// Nikon note (header "Nikon" and its own TIFF header: version, compression type, decode data),
// and one raw sub-IFD with the stream as its one strip.
inline NefFile MakeNef(int32_t width, int32_t height, int bits, bool lossy, const Bytes& decodeTag,
                       const Bytes& stream, const std::string& model = "NIKON D300") {
    TiffBytes t(true);
    t.Header(8);
    const uint32_t d0 = t.Directory(Sorted({TiffBytes::Ascii(271, "NIKON CORPORATION"), TiffBytes::Ascii(272, model),
                                            t.Long(330, {0}), t.Long(34665, {0}),
                                            t.Short(274, {1})}));
    const Entry note = t.PlaceNote([&](uint32_t) {
        Bytes header = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
        TiffBytes h(true);
        h.Header(8);
        TiffBytes::Append(header, h.Data());
        TiffBytes n(true);
        return TiffBytes::MakerNote(header, true,
                                    Sorted({TiffBytes::Undefined(0x1, {'0', '2', '1', '0'}),
                                            n.Short(0x93, {uint16_t(lossy ? 4 : 3)}),
                                            TiffBytes::Undefined(0x96, decodeTag)}),
                                    -10);
    });
    const uint32_t exif = t.Directory({note});
    t.PatchLong(d0, 34665, exif);
    const uint32_t sub = t.Directory(Sorted({
        t.Long(254, {0}), t.Long(256, {uint32_t(width)}), t.Long(257, {uint32_t(height)}),
        t.Short(258, {uint16_t(bits)}), t.Short(259, {34713}), t.Short(262, {32803}), t.Long(273, {0}),
        t.Short(277, {1}), t.Long(278, {uint32_t(height)}), t.Long(279, {uint32_t(stream.size())}),
        t.Short(284, {1}), t.Short(33421, {2, 2}), TiffBytes::Byte(33422, {0, 1, 1, 2}),
    }));
    t.PatchLong(d0, 330, sub);
    NefFile f;
    f.dataOffset = t.Strips({stream})[0];
    t.PatchLong(sub, 273, f.dataOffset);
    f.bytes = t.Data();
    return f;
}

}  // namespace raw_enc
