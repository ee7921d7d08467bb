// Builds synthetic Sony ARW files for the raw-input tests, with test-side encoders of the four
// sample layouts written from the format's description: the column-order Huffman plane (raw
// type 0), 12-bit pairs low byte first (1), 32-pixel blocks of 11-bit codes (2) and 16-bit words
// (3). The file has the standard layout: IFD 0 (Make, Model, SubIFDs, Exif, a JPEG preview),
// the raw sub-IFD, the Exif directory with the Sony note (model id, raw tag 0xB020), and
// optionally the sub-maker-note directory with the enciphered directory (toy keystream) that
// holds the white-balance presets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"
#include "qelz/makernote/SonyMinoltaFiles.h"

namespace arwtest {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

// MSB-first bit writer.
struct BitWriter {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    void Put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++bits == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    }
    Bytes Finish() {
        while (bits) Put(0, 1);
        return out;
    }
};

// One difference in the Huffman code of the type-0 plane.
inline void PutDifference(BitWriter* w, int32_t d) {
    const uint32_t a = uint32_t(d < 0 ? -d : d);
    int c = 0;
    while ((a >> c) != 0) ++c;
    switch (c) {
        case 0: w->Put(3, 3); return;  // 011
        case 1: w->Put(3, 2); break;   // 11
        case 2: w->Put(2, 2); break;   // 10
        case 3: w->Put(2, 3); break;   // 010
        case 4: w->Put(1, 3); break;   // 001
        default: w->Put(1, c - 1); break;  // c - 2 zeros, then a 1
    }
    const uint32_t v = d >= 0 ? uint32_t(d) : uint32_t(d + ((1 << c) - 1));
    w->Put(v, c);
}

// The type-0 plane of width x height samples (row-major), coded over the height rounded up to 16
// rows; rows of the padding repeat the last row. Columns from the right, even rows then odd rows,
// one running sum. Extra zero bytes may follow.
inline Bytes EncodePlane(const std::vector<uint16_t>& v, int32_t width, int32_t height, int32_t padRows = -1) {
    const int32_t padded = padRows >= 0 ? padRows : (height + 15) / 16 * 16;
    BitWriter w;
    int32_t sum = 0;
    for (int32_t col = width - 1; col >= 0; --col)
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t row = pass; row < padded; row += 2) {
                const int32_t r = std::min(row, height - 1);
                const int32_t value = v[size_t(r) * width + col];
                PutDifference(&w, value - sum);
                sum = value;
            }
    return w.Finish();
}

// 12-bit pairs: b0 = low 8 bits of the first, b1 = its high 4 bits | the second's low 4 bits << 4,
// b2 = the second's high 8 bits. A row of an odd width ends with two bytes.
inline Bytes Pack12(const std::vector<uint16_t>& v, int32_t width, int32_t height) {
    Bytes out;
    for (int32_t r = 0; r < height; ++r) {
        const uint16_t* p = v.data() + size_t(r) * width;
        for (int32_t i = 0; i < width; i += 2) {
            const uint16_t a = p[i], b = i + 1 < width ? p[i + 1] : 0;
            out.push_back(uint8_t(a));
            out.push_back(uint8_t((a >> 8 & 0x0F) | (b & 0x0F) << 4));
            if (i + 1 < width) out.push_back(uint8_t(b >> 4));
        }
    }
    return out;
}

// One 16-byte group of a type-2 block: max, min, their indexes, a shift, and 14 seven-bit codes.
struct Group {
    uint16_t max = 0, min = 0;
    uint8_t imax = 0, imin = 1;
    uint8_t k[14] = {};
};

inline Bytes PackGroup(const Group& g) {
    Bytes b(16, 0);
    const uint32_t word = uint32_t(g.max & 0x7FF) | uint32_t(g.min & 0x7FF) << 11 | uint32_t(g.imax & 15) << 22 |
                          uint32_t(g.imin & 15) << 26;
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(word >> (8 * i));
    int bit = 30;
    for (int j = 0; j < 14; ++j, bit += 7)
        for (int q = 0; q < 7; ++q)
            if (g.k[j] >> q & 1) b[size_t((bit + q) >> 3)] |= uint8_t(1 << ((bit + q) & 7));
    return b;
}

// The 16 values a group stands for (before the tone lookup).
inline std::vector<uint16_t> GroupValues(const Group& g) {
    int s = 0;
    while (s < 4 && (128 << s) <= int(g.max) - int(g.min)) ++s;
    std::vector<uint16_t> out(16);
    int j = 0;
    for (int l = 0; l < 16; ++l) {
        if (l == g.imax) out[size_t(l)] = g.max;
        else if (l == g.imin) out[size_t(l)] = g.min;
        else out[size_t(l)] = uint16_t(std::min(2047, (int(g.k[j++]) << s) + g.min));
    }
    return out;
}

// A pseudo-random group (seeded).
inline Group RandomGroup(uint32_t* seed) {
    auto next = [seed]() { return *seed = *seed * 1103515245u + 12345u, (*seed >> 8); };
    Group g;
    g.min = uint16_t(next() % 1024);
    g.max = uint16_t(std::min<uint32_t>(2047, g.min + next() % 1200));
    g.imax = uint8_t(next() % 16);
    g.imin = uint8_t((g.imax + 1 + next() % 15) % 16);  // distinct: the 14 codes fill the group
    for (uint8_t& k : g.k) k = uint8_t(next() % 128);
    return g;
}

// The camera's tone tables (tags 0x7010 and 0x7011) of a typical body.
inline std::vector<uint16_t> Tone1() { return {8000, 10400, 12900, 14100}; }
inline std::vector<uint16_t> Tone2() { return {4000, 7200, 10050, 12075}; }

struct ArwLayout {
    std::string model = "DSLR-A500";
    uint16_t modelId = 274;  // camera id 12: the whole raw is valid
    int32_t width = 64, height = 24;
    int32_t rawType = 1;     // sub-IFD tag 0x7000 is written from it: 0 -> 3, 1 -> 1, 2 -> 2, 3 -> 0
    bool rawTypeTag = true;
    uint16_t bits = 12;
    Bytes data;              // the raw data as stored
    int64_t statedBytes = -1;  // >= 0: written as StripByteCounts instead of the data's length
    std::vector<uint16_t> tone1 = Tone1(), tone2 = Tone2();
    uint16_t iso = 100;
    bool cipher = false;     // the sub-maker-note and enciphered directories with the presets
    uint32_t key = 0x2468ACE0;
    std::vector<std::pair<uint16_t, std::vector<int16_t>>> presets = {
        {0x7820, {500, 256, 256, 400}}, {0x782A, {600, 256, 256, 300}},
        {0x782B, {550, 256, 256, 350}}, {0x782D, {300, 256, 256, 800}}};
    bool preview = true;     // an IFD 0 JPEG preview and an IFD 1 thumbnail
    Bytes jpeg;              // the picture of both (empty: the builder's small JPEG)
};

inline uint16_t RawFormatTag(int32_t rawType) {
    switch (rawType) {
        case 0: return 3;
        case 1: return 1;
        case 2: return 2;
        default: return 0;
    }
}

inline Bytes Build(const ArwLayout& s, uint32_t* rawAt = nullptr) {
    using mnote_test::Sorted;
    TiffBytes t(false);
    t.Header(0);
    t.PadTo(8);
    const uint32_t stated = s.statedBytes >= 0 ? uint32_t(s.statedBytes) : uint32_t(s.data.size());
    std::vector<Entry> raw = {t.Long(254, {0}), t.Long(256, {uint32_t(s.width)}), t.Long(257, {uint32_t(s.height)}),
                              t.Short(258, {s.bits}), t.Short(259, {32767}), t.Short(262, {32803}),
                              t.Long(273, {0}), t.Short(277, {1}), t.Long(278, {uint32_t(s.height)}),
                              t.Long(279, {stated})};
    if (s.rawTypeTag) raw.push_back(t.Short(0x7000, {RawFormatTag(s.rawType)}));
    if (!s.tone1.empty()) raw.push_back(t.Short(0x7010, s.tone1));
    if (!s.tone2.empty()) raw.push_back(t.Short(0x7011, s.tone2));
    raw.push_back(t.Short(33421, {2, 2}));
    raw.push_back(TiffBytes::Byte(33422, {0, 1, 1, 2}));
    const uint32_t dRaw = t.Directory(Sorted(raw));

    std::vector<Entry> note = {t.Long(0xB020, {1}), t.Long(0xB001, {s.modelId})};
    note[1] = t.Short(0xB001, {s.modelId});
    const Bytes header = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0};
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote(header, false, Sorted(note), at); });
    const uint32_t dExif = t.Directory({t.Short(34855, {s.iso}), noteEntry});

    uint32_t dSub = 0;
    if (s.cipher) {
        dSub = t.Directory(Sorted({t.Long(0x7200, {0}), t.Long(0x7201, {0}),
                                   TiffBytes::Undefined(0x7221, {uint8_t(s.key), uint8_t(s.key >> 8),
                                                                 uint8_t(s.key >> 16), uint8_t(s.key >> 24)})}));
        t.PadTo((t.Size() + 3) / 4 * 4);
        const uint32_t at = t.Size();
        TiffBytes blk(false);
        blk.SetOffsetBias(at);
        std::vector<Entry> e;
        for (const auto& p : s.presets) {
            Entry x{p.first, 8, uint32_t(p.second.size()), {}};
            for (int16_t v : p.second) TiffBytes::Append(x.value, blk.U16(uint16_t(v)));
            e.push_back(x);
        }
        blk.Directory(Sorted(e), 0, false);
        Bytes b = blk.Data();
        b.resize((b.size() + 3) / 4 * 4, 0);
        for (size_t i = 0; i < b.size() / 4; ++i) {
            const uint32_t k = mnote_test::ToyKeyWord(s.key, int32_t(i));
            for (int j = 0; j < 4; ++j) b[4 * i + j] ^= uint8_t(k >> (8 * j));
        }
        t.Blob(b);
        t.PatchLong(dSub, 0x7200, at);
        t.PatchLong(dSub, 0x7201, uint32_t(b.size()));
    }

    uint32_t jpegAt = 0, thumbAt = 0;
    const Bytes jpeg = s.jpeg.empty() ? TiffBytes::SmallJpeg() : s.jpeg;
    if (s.preview) {
        if (t.Size() & 1) t.Data().push_back(0);
        jpegAt = t.Blob(jpeg);
        if (t.Size() & 1) t.Data().push_back(0);
        thumbAt = t.Blob(jpeg);
    }
    std::vector<Entry> ifd0 = {t.Long(254, {1}), TiffBytes::Ascii(271, "SONY"), TiffBytes::Ascii(272, s.model),
                               t.Short(274, {1}), t.Long(330, {dRaw}), t.Long(34665, {dExif})};
    if (s.preview) {
        ifd0.push_back(t.Long(513, {jpegAt}));
        ifd0.push_back(t.Long(514, {uint32_t(jpeg.size())}));
    }
    if (s.cipher)
        ifd0.push_back(TiffBytes::Byte(0xC634, {uint8_t(dSub), uint8_t(dSub >> 8), uint8_t(dSub >> 16), uint8_t(dSub >> 24)}));
    const uint32_t d0 = t.Directory(Sorted(ifd0));
    t.SetIFD0(d0);
    if (s.preview) {
        const uint32_t d1 = t.Directory({t.Short(259, {6}), t.Long(513, {thumbAt}), t.Long(514, {uint32_t(jpeg.size())})});
        t.SetNext(d0, d1);
    }
    if (t.Size() & 1) t.Data().push_back(0);
    const uint32_t at = t.Blob(s.data);
    t.PatchLong(dRaw, 273, at);
    if (rawAt) *rawAt = at;
    return t.Data();
}

// Samples of width x height with values below 2^bits: a gradient with noise, seeded.
inline std::vector<uint16_t> Samples(int32_t width, int32_t height, int bits, uint32_t seed) {
    std::vector<uint16_t> v(size_t(width) * height);
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = uint32_t(i / size_t(width)), c = uint32_t(i % size_t(width));
        v[i] = uint16_t((r * 37 + c * 11 + (seed >> 20)) & ((1u << bits) - 1));
    }
    return v;
}

// A type-2 plane of random groups; *codes gets the 11-bit code of every pixel (row-major).
inline Bytes EncodeBlocks(int32_t width, int32_t height, uint32_t seed, std::vector<uint16_t>* codes) {
    const int32_t rowBytes = (width + 31) / 32 * 32;
    Bytes out;
    codes->assign(size_t(width) * height, 0);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t b = 0; b < rowBytes / 32; ++b) {
            for (int half = 0; half < 2; ++half) {
                const Group g = RandomGroup(&seed);
                const Bytes bytes = PackGroup(g);
                out.insert(out.end(), bytes.begin(), bytes.end());
                const std::vector<uint16_t> v = GroupValues(g);
                for (int j = 0; j < 16; ++j) {
                    const int32_t x = b * 32 + 2 * j + half;
                    if (x < width) (*codes)[size_t(r) * width + x] = v[size_t(j)];
                }
            }
        }
    }
    return out;
}

}  // namespace arwtest
