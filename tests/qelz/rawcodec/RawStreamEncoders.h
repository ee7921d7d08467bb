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

// --- Kodak compression 65000 --------------------------------------------------------------------

// One coded block of values (differences, or samples for a plain block). plain: stored as groups
// of six 16-bit words in the file's byte order, which the decoder tells by a length nibble above
// 12 among its first bytes; the caller makes sure one appears (value 0 at least 0xD00).
inline void KodakBlock(Bytes& out, std::vector<int32_t> v, bool plain = false, bool big = false) {
    const size_t n = (v.size() + 3) & ~size_t(3);
    v.resize(n, 0);
    if (plain) {
        v.resize((n + 7) & ~size_t(7), 0);
        for (size_t i = 0; i < v.size(); i += 8) {
            for (int k = 0; k < 6; ++k) {
                // Words 1, 3, 5 (k even) carry the nibbles of the group's first value, words
                // 2, 4, 6 those of its second, most significant first.
                const uint32_t top = k % 2 == 0 ? (uint32_t(v[i]) >> (8 - 4 * (k / 2))) & 15
                                                : (uint32_t(v[i + 1]) >> (8 - 4 * (k / 2))) & 15;
                const uint32_t w = top << 12 | (uint32_t(v[i + 2 + size_t(k)]) & 0xFFF);
                if (big) {
                    out.push_back(uint8_t(w >> 8));
                    out.push_back(uint8_t(w));
                } else {
                    out.push_back(uint8_t(w));
                    out.push_back(uint8_t(w >> 8));
                }
            }
        }
        return;
    }
    std::vector<int> len(n);
    std::vector<uint32_t> code(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t d = v[i], a = d < 0 ? -d : d;
        int k = 0;
        while ((1 << k) <= a) ++k;
        len[i] = k;
        code[i] = k == 0 ? 0 : uint32_t(d >= 0 ? d : d + (1 << k) - 1);
    }
    for (size_t i = 0; i < n; i += 2) out.push_back(uint8_t(len[i] | len[i + 1] << 4));
    // The bits, lowest first, in 16-bit units written high byte first; as many units as the
    // decoder takes: one at once when n/2 is 2 more than a multiple of 4, then pairs as needed.
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < len[i]; ++b) bits.push_back(uint8_t(code[i] >> b & 1));
    const size_t total = bits.size();
    const size_t pre = (n & 7) == 4 ? 16 : 0;
    size_t units = pre / 16;
    if (total > pre) units += 2 * ((total - pre + 31) / 32);
    bits.resize(units * 16, 0);
    for (size_t u = 0; u < units; ++u) {
        uint32_t w = 0;
        for (int b = 0; b < 16; ++b) w |= uint32_t(bits[u * 16 + size_t(b)]) << b;
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
}

struct KodakImage {
    Bytes data;
    // What the decoder hands out, line after line: samples (CFA), or three values a pixel
    // (YCbCr: Y, Cb, Cr as 16-bit patterns; RGB: blue, green, red).
    std::vector<uint16_t> lines;
};

inline int32_t Walk(std::mt19937& rng, int32_t v, int32_t lo, int32_t hi) {
    const uint32_t r = rng();
    if (r % 16 == 0) return lo + int32_t(rng() % uint32_t(hi - lo + 1));
    const int32_t spread = 1 << (r % 9);
    return std::clamp(v + int32_t(rng() % uint32_t(2 * spread + 1)) - spread, lo, hi);
}

// Random colour-filter data: rows in blocks of 256, every fifth block stored plainly.
inline KodakImage EncodeKodakCFA(int32_t width, int32_t height, uint32_t seed, bool big = false) {
    std::mt19937 rng(seed);
    KodakImage img;
    int32_t walk[2] = {1000, 2000};
    int blockNo = 0;
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; col += 256, ++blockNo) {
            const int32_t len = std::min(256, width - col);
            const bool plain = blockNo % 5 == 3;
            std::vector<int32_t> vals;
            int32_t pred[2] = {0, 0};
            for (int32_t i = 0; i < len; ++i) {
                int32_t s = walk[i & 1] = Walk(rng, walk[i & 1], 0, 4095);
                if (plain && i == 0) s = walk[0] = std::max<int32_t>(s, 0xD00);
                img.lines.push_back(uint16_t(s));
                vals.push_back(plain ? s : s - pred[i & 1]);
                pred[i & 1] = s;
            }
            KodakBlock(img.data, vals, plain, big);
        }
    img.data.resize(img.data.size() + 8, 0);
    return img;
}

// Random RGB data: rows in blocks of 256 pixels, red, green, blue differences.
inline KodakImage EncodeKodakRGB(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    KodakImage img;
    int32_t walk[3] = {500, 1500, 2500};
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; col += 256) {
            const int32_t len = std::min(256, width - col);
            std::vector<int32_t> vals;
            int32_t prev[3] = {0, 0, 0};
            for (int32_t i = 0; i < len; ++i) {
                for (int c = 0; c < 3; ++c) {
                    walk[c] = Walk(rng, walk[c], 0, 4095);
                    vals.push_back(walk[c] - prev[c]);
                    prev[c] = walk[c];
                }
                img.lines.push_back(uint16_t(walk[2]));
                img.lines.push_back(uint16_t(walk[1]));
                img.lines.push_back(uint16_t(walk[0]));
            }
            KodakBlock(img.data, vals);
        }
    img.data.resize(img.data.size() + 8, 0);
    return img;
}

// Random YCbCr data: row pairs in blocks of 128 columns; Y 0..1023, Cb and Cr -512..511.
inline KodakImage EncodeKodakYCbCr(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    KodakImage img;
    img.lines.assign(size_t(width) * size_t((height + 1) & ~1) * 3, 0);
    int32_t wy = 300, wc[2] = {0, 0};
    for (int32_t row = 0; row < height; row += 2)
        for (int32_t col = 0; col < width; col += 128) {
            const int32_t len = std::min(128, width - col);
            std::vector<int32_t> vals;
            int32_t y[2][2] = {{0, 0}, {0, 0}}, c[2] = {0, 0};
            for (int32_t i = 0; i < len; i += 2) {
                int32_t nc[2];
                for (int k = 0; k < 2; ++k) nc[k] = wc[k] = Walk(rng, wc[k], -512, 511);
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < 2; ++k) {
                        wy = Walk(rng, wy, 0, 1023);
                        vals.push_back(wy - y[j][k ^ 1]);
                        y[j][k] = wy;
                        uint16_t* px = &img.lines[(size_t(row + j) * size_t(width) + size_t(col + i + k)) * 3];
                        px[0] = uint16_t(wy);
                        px[1] = uint16_t(int16_t(nc[0]));
                        px[2] = uint16_t(int16_t(nc[1]));
                    }
                vals.push_back(nc[0] - c[0]);
                vals.push_back(nc[1] - c[1]);
                c[0] = nc[0];
                c[1] = nc[1];
            }
            KodakBlock(img.data, vals);
        }
    img.lines.resize(size_t(width) * size_t(height) * 3);
    img.data.resize(img.data.size() + 8, 0);
    return img;
}

struct DcrFile {
    Bytes bytes;
    uint32_t dataOffset = 0;
    uint32_t dataBytes = 0;
};

// A minimal Kodak DCR: one IFD with the strip of compression 65000 (12-bit samples) and the
// make and model the peers know.
inline DcrFile MakeDcr(int32_t width, int32_t height, uint16_t photometric, const Bytes& strip, bool big = false,
                       bool peerForm = false, const std::string& model = "DCS Pro 14N") {
    TiffBytes t(big);
    t.Header(8);
    const bool cfa = photometric == 32803;
    std::vector<Entry> e = {
        t.Long(254, {0}), t.Long(256, {uint32_t(width)}), t.Long(257, {uint32_t(height)}),
        cfa || peerForm ? t.Short(258, {12}) : t.Short(258, {12, 12, 12}), t.Short(259, {65000}), t.Short(262, {photometric}),
        TiffBytes::Ascii(271, "Kodak"), TiffBytes::Ascii(272, model), t.Long(273, {0}),
        t.Long(278, {uint32_t(height)}), t.Long(279, {uint32_t(strip.size())}), t.Short(284, {1}),
    };
    // The peers take a three-sample directory with strip sizes for an ordinary image, not a raw
    // one; with peerForm the samples per pixel are left out (one, by default).
    if (!peerForm || cfa) e.push_back(t.Short(277, {uint16_t(cfa ? 1 : 3)}));
    if (cfa) {
        e.push_back(t.Short(33421, {2, 2}));
        e.push_back(TiffBytes::Byte(33422, {1, 0, 2, 1}));
    }
    const uint32_t d0 = t.Directory(Sorted(e));
    DcrFile f;
    f.dataOffset = t.Strips({strip})[0];
    f.dataBytes = uint32_t(strip.size());
    t.PatchLong(d0, 273, f.dataOffset);
    f.bytes = t.Data();
    return f;
}

// --- Canon CRW ------------------------------------------------------------------------------------

// The record of a CRW body: low bits (when lowBits) four to a byte, a gap, then the coded high
// bits of the 10-bit samples in blocks of 64 (bands of 8 rows), 0xFF bytes stuffed with 0x00.
// samples are the stored 10- or 12-bit values (12 bits with lowBits).
// The tables are given as 16 counts and symbols (13 for the first value, 164 for the others).
inline Bytes EncodeCanon(const std::vector<uint16_t>& samples, int32_t width, int32_t height,
                         const uint8_t* firstTable, const uint8_t* secondTable, bool lowBits, uint32_t gap = 514) {
    const auto first = CanonicalCodes(firstTable, 13);
    const auto second = CanonicalCodes(secondTable, 164);
    Bytes out;
    if (lowBits) {
        out.assign((size_t(width) * size_t(height) + 3) / 4, 0);
        for (size_t i = 0; i < samples.size(); ++i) out[i / 4] |= uint8_t((samples[i] & 3) << (2 * (i & 3)));
    }
    out.resize(out.size() + gap, 0);
    BitWriter w;
    auto value = [&](const std::map<int, std::pair<uint32_t, int>>& code, int run, int32_t d) {
        const int32_t a = d < 0 ? -d : d;
        int len = 0;
        while ((1 << len) <= a) ++len;
        const auto& c = code.at(run << 4 | len);
        w.Put(c.first, c.second);
        if (len) w.Put(uint32_t(d >= 0 ? d : d + (1 << len) - 1), len);
    };
    int32_t carry = 0;
    for (int32_t row = 0; row < height; row += 8) {
        const int32_t rows = std::min(8, height - row);
        // The band's differences in raster order: from the same-parity sample to the left, from
        // 512 at each row's start.
        std::vector<int32_t> d;
        for (int32_t y = row; y < row + rows; ++y) {
            int32_t base[2] = {512, 512};
            for (int32_t x = 0; x < width; ++x) {
                const int32_t v = lowBits ? samples[size_t(y) * size_t(width) + size_t(x)] >> 2
                                          : samples[size_t(y) * size_t(width) + size_t(x)];
                d.push_back(v - base[x & 1]);
                base[x & 1] = v;
            }
        }
        for (size_t b = 0; b + 64 <= d.size(); b += 64) {
            value(first, 0, d[b] - carry);
            carry = d[b];
            int run = 0;
            size_t last = 63;
            while (last > 0 && d[b + last] == 0) --last;
            for (size_t i = 1; i <= last; ++i) {
                if (d[b + i] == 0) {
                    ++run;
                    continue;
                }
                while (run > 15) {
                    const auto& z = second.at(0xF0);
                    w.Put(z.first, z.second);
                    run -= 16;
                }
                value(second, run, d[b + i]);
                run = 0;
            }
            if (last < 63) {
                const auto& eob = second.at(0x00);
                w.Put(eob.first, eob.second);
            }
        }
    }
    for (uint8_t byte : w.Finish(16)) {
        out.push_back(byte);
        if (byte == 0xFF) out.push_back(0x00);
    }
    return out;
}

}  // namespace raw_enc
