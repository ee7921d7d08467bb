// Builds synthetic DNG files for the raw-input tests: IFD 0 a small preview with the colour tags,
// sub-IFD 0 the raw image in any layout the tests need (uncompressed 8- to 16-bit colour-filter
// data packed MSB first, two-sample and linear data, lossless JPEG in strips or tiles through the
// test-side lossless encoder), either byte order, any extra tags in either directory. Written from
// the DNG and TIFF layouts on the TIFF builder of the metadata tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qelbh/jpeg/LossLessTestEncoder.h"
#include "qelz/exif/TiffBytes.h"

namespace dngtest {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;

struct DngLayout {
    bool big = false;
    uint16_t width = 8;
    uint16_t height = 6;
    uint16_t spp = 1;                 // samples per pixel: 1 or 2 colour filter, 3 linear
    uint16_t bits = 16;
    uint16_t photometric = 32803;     // 34892 linear
    uint16_t compression = 1;         // 7 lossless JPEG
    uint32_t rowsPerStrip = 0;        // 0: one strip
    uint32_t tileWidth = 0;           // with tileLength: tiles instead of strips
    uint32_t tileLength = 0;
    std::vector<uint8_t> cfa = {0, 1, 1, 2};
    std::vector<uint8_t> version = {1, 4, 0, 0};
    std::vector<uint16_t> samples;    // row-major, spp per pixel; empty: a pattern
    std::vector<Entry> rawExtra;      // replace or add raw-directory tags
    std::vector<Entry> mainExtra;     // replace or add IFD 0 tags
    bool omitWhiteLevel = false;
};

inline uint16_t PatternSample(uint32_t i, uint16_t bits) {
    const uint32_t mask = bits >= 16 ? 0xFFFF : (1u << bits) - 1;
    return uint16_t((i * 2654435761u >> 7) & mask);
}

// The samples the layout holds (the pattern when none are given).
inline std::vector<uint16_t> Samples(const DngLayout& s) {
    if (!s.samples.empty()) return s.samples;
    std::vector<uint16_t> v(size_t(s.width) * s.height * s.spp);
    for (size_t i = 0; i < v.size(); ++i) v[i] = PatternSample(uint32_t(i), s.bits);
    return v;
}

inline void Merge(std::vector<Entry>& into, const std::vector<Entry>& extra) {
    for (const Entry& e : extra) {
        into.erase(std::remove_if(into.begin(), into.end(), [&](const Entry& x) { return x.tag == e.tag; }),
                   into.end());
        if (e.count || !e.value.empty()) into.push_back(e);
    }
    std::sort(into.begin(), into.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
}

// Rows y0..y1 and columns x0..x1 of the samples, stored uncompressed.
inline Bytes PackRows(const TiffBytes& t, const DngLayout& s, const std::vector<uint16_t>& v, uint32_t y0, uint32_t y1) {
    Bytes out;
    const uint32_t rowSamples = uint32_t(s.width) * s.spp;
    for (uint32_t y = y0; y < y1; ++y) {
        const uint16_t* row = v.data() + size_t(y) * rowSamples;
        if (s.bits == 16) {
            for (uint32_t i = 0; i < rowSamples; ++i) TiffBytes::Append(out, t.U16(row[i]));
        } else if (s.bits == 8) {
            for (uint32_t i = 0; i < rowSamples; ++i) out.push_back(uint8_t(row[i]));
        } else {
            uint64_t acc = 0;
            int have = 0;
            for (uint32_t i = 0; i < rowSamples; ++i) {
                acc = (acc << s.bits) | row[i];
                have += s.bits;
                while (have >= 8) {
                    out.push_back(uint8_t(acc >> (have - 8)));
                    have -= 8;
                }
            }
            if (have) out.push_back(uint8_t(acc << (8 - have)));
        }
    }
    return out;
}

// One lossless-JPEG block of w x h pixels at (x0, y0) (pixels outside the image repeat the edge):
// colour-filter data as two components of half width, linear data as three components.
inline Bytes EncodeBlock(const DngLayout& s, const std::vector<uint16_t>& v, uint32_t x0, uint32_t y0, uint32_t w,
                         uint32_t h, bool dng10) {
    lltest::Params p;
    p.precision = s.bits;
    p.mcuRows = int32_t(h);
    p.dng10 = dng10;
    p.predictor = 1;
    auto at = [&](uint32_t x, uint32_t y, uint32_t c) {
        x = std::min<uint32_t>(x, s.width - 1u);
        y = std::min<uint32_t>(y, s.height - 1u);
        return v[(size_t(y) * s.width + x) * s.spp + c];
    };
    std::vector<lltest::Plane> planes;
    if (s.spp == 1) {
        p.components = 2;
        p.mcusPerRow = int32_t(w / 2);
        planes.assign(2, lltest::Plane(size_t(w / 2) * h));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) planes[x & 1][size_t(y) * (w / 2) + x / 2] = at(x0 + x, y0 + y, 0);
    } else {
        p.components = s.spp;
        p.mcusPerRow = int32_t(w);
        planes.assign(s.spp, lltest::Plane(size_t(w) * h));
        for (uint32_t c = 0; c < s.spp; ++c)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) planes[c][size_t(y) * w + x] = at(x0 + x, y0 + y, c);
    }
    lltest::Writer writer;
    return writer.Encode(p, planes);
}

inline Bytes Build(const DngLayout& s) {
    TiffBytes t(s.big);
    t.Header(8);
    std::vector<Entry> ifd0 = {
        t.Long(254, {1}),        t.Long(256, {4}),         t.Long(257, {2}),
        t.Short(258, {8, 8, 8}), t.Short(259, {1}),        t.Short(262, {2}),
        TiffBytes::Ascii(271, "MORVELIN"),  TiffBytes::Ascii(272, "Test DNG"),   t.Long(273, {0}),
        t.Short(277, {3}),       t.Long(278, {2}),         t.Long(279, {24}),
        t.Long(330, {0}),        TiffBytes::Byte(50706, s.version), TiffBytes::Ascii(50708, "MORVELIN Test DNG"),
    };
    Merge(ifd0, s.mainExtra);
    const uint32_t d0 = t.Directory(ifd0);
    Bytes preview(24, 0x40);
    t.PatchLong(d0, 273, t.Strips({preview})[0]);

    const std::vector<uint16_t> v = Samples(s);
    const bool dng10 = s.version.size() >= 2 && s.version[0] == 1 && s.version[1] == 0;
    std::vector<Bytes> blocks;
    const bool tiled = s.tileWidth && s.tileLength;
    const uint32_t rps = s.rowsPerStrip ? s.rowsPerStrip : s.height;
    if (tiled) {
        for (uint32_t ty = 0; ty < s.height; ty += s.tileLength)
            for (uint32_t tx = 0; tx < s.width; tx += s.tileWidth)
                blocks.push_back(EncodeBlock(s, v, tx, ty, s.tileWidth, s.tileLength, dng10));
    } else {
        for (uint32_t y = 0; y < s.height; y += rps) {
            const uint32_t y1 = std::min<uint32_t>(s.height, y + rps);
            blocks.push_back(s.compression == 7 ? EncodeBlock(s, v, 0, y, s.width, y1 - y, dng10)
                                                : PackRows(t, s, v, y, y1));
        }
    }
    std::vector<uint32_t> counts;
    for (const Bytes& b : blocks) counts.push_back(uint32_t(b.size()));
    std::vector<uint32_t> zeros(blocks.size(), 0);

    std::vector<uint16_t> bps(s.spp, s.bits);
    const uint32_t mask = s.bits >= 16 ? 0xFFFF : (1u << s.bits) - 1;
    std::vector<Entry> raw = {
        t.Long(254, {0}), t.Long(256, {s.width}), t.Long(257, {s.height}), t.Short(258, bps),
        t.Short(259, {s.compression}), t.Short(262, {s.photometric}), t.Short(277, {s.spp}), t.Short(284, {1}),
    };
    if (!s.omitWhiteLevel) raw.push_back(t.Long(50717, {mask}));
    if (tiled) {
        raw.push_back(t.Long(322, {s.tileWidth}));
        raw.push_back(t.Long(323, {s.tileLength}));
        raw.push_back(t.Long(324, zeros));
        raw.push_back(t.Long(325, counts));
    } else {
        raw.push_back(t.Long(273, zeros));
        raw.push_back(t.Long(278, {rps}));
        raw.push_back(t.Long(279, counts));
    }
    if (s.photometric == 32803) {
        raw.push_back(t.Short(33421, {2, 2}));
        raw.push_back(TiffBytes::Byte(33422, s.cfa));
    }
    Merge(raw, s.rawExtra);
    const uint32_t d1 = t.Directory(raw);
    const std::vector<uint32_t> offsets = t.Strips(blocks);
    t.PatchLongs(d1, tiled ? 324 : 273, offsets);
    t.PatchLong(d0, 330, d1);
    return t.Data();
}

}  // namespace dngtest
