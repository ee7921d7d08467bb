// Builds synthetic Olympus ORF files for the raw-input tests: IFD 0 with the raw strips ("IIRO"
// or "MMOR"), the Exif directory with a short-form Olympus note (camera type, output size,
// fields, white balance, black levels, optional ImageProcessor directory), and the body in any
// of the layouts the input reads: 16-bit words (the sample shifted left by 4, with noise in the
// low bits), 12-bit big-endian pairs, 12-bit samples ten to a 16-byte block, two interlaced
// fields, and the Olympus compressed stream written by the encoder below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelz/exif/TiffBytes.h"
#include "qelz/makernote/FujiOlympusFiles.h"

namespace orftest {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

enum class Body { k16, k12, kPacked10, kCompressed };

struct OrfLayout {
    bool big = false;
    uint16_t width = 40;
    uint16_t height = 12;
    Body body = Body::k12;
    uint32_t rowsPerStrip = 0;  // 0: one strip
    int32_t fields = 0;         // note tag 0x103F when above 0
    std::string make = "OLYMPUS IMAGING CORP.  ";
    std::string model = "E-410           ";
    std::string type = "SX558";  // note tag 0x0207
    int32_t outWidth = -1, outHeight = -1;
    std::vector<uint16_t> samples;  // 12-bit, row-major; empty: a pattern
    mnote_test::NoteTags noteExtra;  // more main-note entries
    mnote_test::NoteTags image;      // the ImageProcessor directory
    size_t leadIn = 7;               // bytes before the compressed stream
    size_t tail = 16;                // zero bytes after it
};

// Smooth 12-bit data with noise and a few hard edges, so that every coding path is used.
inline std::vector<uint16_t> Pattern(uint32_t w, uint32_t h, uint32_t seed = 1) {
    std::vector<uint16_t> v(size_t(w) * h);
    uint32_t s = seed * 2654435761u + 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            int32_t base = int32_t(1200 + 800 * ((x / 7 + y / 5) & 1) + 9 * x + 5 * y + ((x & 1) ? 300 : 0));
            if (((s >> 20) & 63) == 0) base = int32_t((s >> 8) & 4095);  // an outlier
            base += int32_t((s >> 16) & 31) - 16;
            v[size_t(y) * w + x] = uint16_t(base < 0 ? 0 : base > 4095 ? 4095 : base);
        }
    return v;
}

inline std::vector<uint16_t> Samples(const OrfLayout& s) {
    return s.samples.empty() ? Pattern(s.width, s.height) : s.samples;
}

// --- The Olympus compressed stream -------------------------------------------------------------

class BitWriter {
public:
    void Put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) {
            m_Acc = uint8_t(m_Acc << 1 | ((value >> i) & 1));
            if (++m_Bits == 8) {
                m_Out.push_back(m_Acc);
                m_Acc = 0;
                m_Bits = 0;
            }
        }
    }
    Bytes Finish() {
        if (m_Bits) Put(0, 8 - m_Bits);
        return m_Out;
    }

private:
    Bytes m_Out;
    uint8_t m_Acc = 0;
    int32_t m_Bits = 0;
};

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The stream of 12-bit samples (w x h, row-major), written from the format's description: per
// line a fresh state per column parity; per sample the 3-bit sign and low part, the unary high
// part (12 zeros and 16 - n bits for large ones) and n plain bits.
inline Bytes EncodeOlympus(const std::vector<uint16_t>& v, uint32_t w, uint32_t h) {
    BitWriter out;
    for (uint32_t y = 0; y < h; ++y) {
        int32_t state[2][3] = {{0, 0, 0}, {0, 0, 0}};
        const uint16_t* cur = v.data() + size_t(y) * w;
        const uint16_t* up = y >= 2 ? cur - 2 * size_t(w) : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            int32_t* st = state[x & 1];
            const int32_t lead = st[2] < 3 ? 2 : 0;
            int32_t nbits = 2 + lead;
            while ((uint32_t(uint16_t(st[0])) >> (nbits + lead)) != 0) ++nbits;
            int32_t pred;
            if (y < 2 && x < 2) pred = 0;
            else if (y < 2) pred = cur[x - 2];
            else if (x < 2) pred = up[x];
            else {
                const int32_t a = cur[x - 2], b = up[x], c = up[x - 2];
                if ((a < c && c < b) || (b < c && c < a))
                    pred = (Abs(a - c) > 32 || Abs(b - c) > 32) ? a + b - c : (a + b) >> 1;
                else
                    pred = Abs(a - c) > Abs(b - c) ? a : b;
            }
            const int32_t r = int32_t(cur[x]) - pred;
            const int32_t low = r & 3;
            const int32_t diff = (r - low) / 4;
            const int32_t m = diff - st[1];
            const bool negative = m < 0;
            const int32_t magnitude = negative ? -m - 1 : m;
            const int32_t high = magnitude >> nbits;
            out.Put(uint32_t((negative ? 4 : 0) | low), 3);
            if (high < 12) {
                out.Put(1, high + 1);
            } else {
                out.Put(0, 12);
                out.Put(uint32_t(high) << 1, 16 - nbits);
            }
            out.Put(uint32_t(magnitude) & ((1u << nbits) - 1), nbits);
            st[0] = magnitude;
            st[1] = (diff * 3 + st[1]) >> 5;
            st[2] = st[0] > 16 ? 0 : st[2] + 1;
        }
    }
    return out.Finish();
}

// --- Bodies --------------------------------------------------------------------------------------

// Line y of the samples in the body's layout.
inline Bytes PackLine(const OrfLayout& s, const TiffBytes& t, const std::vector<uint16_t>& v, uint32_t y) {
    Bytes out;
    const uint16_t* row = v.data() + size_t(y) * s.width;
    switch (s.body) {
        case Body::k16:
            for (uint32_t x = 0; x < s.width; ++x) TiffBytes::Append(out, t.U16(uint16_t(row[x] << 4 | ((x + y) & 15))));
            break;
        case Body::k12:
            for (uint32_t x = 0; x < s.width; x += 2) {
                const uint16_t a = row[x], b = x + 1 < s.width ? row[x + 1] : 0;
                out.push_back(uint8_t(a >> 4));
                out.push_back(uint8_t((a & 15) << 4 | b >> 8));
                if (x + 1 < s.width) out.push_back(uint8_t(b));
            }
            break;
        case Body::kPacked10:
            for (uint32_t x0 = 0; x0 < s.width; x0 += 10) {
                for (uint32_t k = 0; k < 10; k += 2) {
                    const uint16_t a = x0 + k < s.width ? row[x0 + k] : 0;
                    const uint16_t b = x0 + k + 1 < s.width ? row[x0 + k + 1] : 0;
                    out.push_back(uint8_t(a));
                    out.push_back(uint8_t((a >> 8) | (b & 15) << 4));
                    out.push_back(uint8_t(b >> 4));
                }
                out.push_back(0xA5);  // the unused sixteenth byte
            }
            break;
        case Body::kCompressed:
            break;
    }
    return out;
}

// The strips: lines in order, or with two fields the even lines' strips then the odd lines'.
inline std::vector<Bytes> Strips(const OrfLayout& s, const TiffBytes& t, const std::vector<uint16_t>& v,
                                 uint32_t* rowsPerStrip) {
    std::vector<Bytes> strips;
    if (s.body == Body::kCompressed) {
        Bytes b(s.leadIn, 0x11);
        TiffBytes::Append(b, EncodeOlympus(v, s.width, s.height));
        b.insert(b.end(), s.tail, 0);
        strips.push_back(b);
        *rowsPerStrip = s.rowsPerStrip ? s.rowsPerStrip : s.height;
        return strips;
    }
    const int32_t fields = s.fields > 1 ? s.fields : 1;
    const uint32_t linesPerField = (s.height + fields - 1) / fields;
    const uint32_t rps = s.rowsPerStrip ? s.rowsPerStrip : linesPerField;
    *rowsPerStrip = rps;
    for (int32_t f = 0; f < fields; ++f) {
        std::vector<uint32_t> lines;
        for (uint32_t y = uint32_t(f); y < s.height; y += uint32_t(fields)) lines.push_back(y);
        for (size_t i = 0; i < lines.size(); i += rps) {
            Bytes b;
            for (size_t k = i; k < std::min(lines.size(), size_t(i + rps)); ++k)
                TiffBytes::Append(b, PackLine(s, t, v, lines[k]));
            strips.push_back(b);
        }
    }
    return strips;
}

inline Bytes Build(const OrfLayout& s) {
    const std::vector<uint16_t> v = Samples(s);
    TiffBytes t(s.big);
    t.Header(0, 0x4F52);
    t.PadTo(8);
    mnote_test::OlympusSpec note;
    note.big = s.big;
    note.main = [&](const TiffBytes& n) {
        std::vector<Entry> e = {TiffBytes::Ascii(0x0207, s.type), n.Short(0x1017, {512, 64}), n.Short(0x1018, {384, 64}),
                                n.Short(0x1012, {64, 64, 64, 64})};
        if (s.outWidth >= 0) e.push_back(n.Long(0x102E, {uint32_t(s.outWidth)}));
        if (s.outHeight >= 0) e.push_back(n.Long(0x102F, {uint32_t(s.outHeight)}));
        if (s.fields > 0) e.push_back(n.Short(0x103F, {uint16_t(s.fields)}));
        if (s.noteExtra) {
            const std::vector<Entry> extra = s.noteExtra(n);
            e.insert(e.end(), extra.begin(), extra.end());
        }
        return e;
    };
    note.image = s.image;
    const Entry noteEntry = t.PlaceNote([&](uint32_t at) { return mnote_test::OlympusNote(note, at); });
    const uint32_t dExif = t.Directory(mnote_test::Sorted({t.Short(40961, {1}), noteEntry}));
    uint32_t rps = 0;
    const std::vector<Bytes> strips = Strips(s, t, v, &rps);
    std::vector<uint32_t> counts;
    for (const Bytes& b : strips) counts.push_back(uint32_t(b.size()));
    const uint16_t bits = s.body == Body::k16 ? 16 : s.body == Body::kCompressed ? 16 : 12;
    const uint32_t d0 = t.Directory(mnote_test::Sorted(
        {t.Long(256, {s.width}), t.Long(257, {s.height}), t.Short(258, {bits}), t.Short(259, {1}),
         t.Short(262, {32803}), TiffBytes::Ascii(270, "OLYMPUS DIGITAL CAMERA         "), TiffBytes::Ascii(271, s.make),
         TiffBytes::Ascii(272, s.model), t.Long(273, std::vector<uint32_t>(strips.size(), 0)), t.Short(277, {1}),
         t.Long(278, {rps}), t.Long(279, counts), t.Long(34665, {dExif})}));
    t.SetIFD0(d0);
    t.PatchLongs(d0, 273, t.Strips(strips));
    return t.Data();
}

}  // namespace orftest
