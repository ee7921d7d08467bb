// Builds synthetic Canon raw files for the Canon raw-input tests: CR2 files (little-endian TIFF
// with "CR" at byte 8, IFD 0 naming the camera, the Exif directory with the ISO speed and the
// Canon note (camera id, sensor information, exposure information with the white-balance mode,
// colour data, custom functions), IFD 1 and 2, IFD 3 with one lossless-JPEG strip, the slice
// table and the sRAW marker) and EOS-1D raw TIFF files (big-endian, the note pointing at the raw
// stream), with raw streams from the test-side lossless-JPEG writer. Written from the TIFF and
// Canon layouts on the TIFF builder of the metadata tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qelbh/jpeg/LossLessTestEncoder.h"
#include "qelz/exif/TiffBytes.h"

namespace canontest {

using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;
using FileBytes = morvelin_tiff::Bytes;

inline std::vector<Entry> SortedEntries(std::vector<Entry> e) {
    std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    return e;
}

// A lossless-JPEG stream of components interleaved samples per pixel, frameWidth pixels by
// height rows; sample i of the run (row-major, components interleaved) is sample(i).
template <class F>
FileBytes LosslessStream(int32_t frameWidth, int32_t height, int32_t components, int32_t precision, F sample) {
    lltest::Params p;
    p.mcusPerRow = frameWidth;
    p.mcuRows = height;
    p.components = components;
    p.precision = precision;
    p.predictor = 1;
    std::vector<lltest::Plane> planes(size_t(components), lltest::Plane(size_t(frameWidth) * size_t(height)));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < frameWidth; ++x)
            for (int32_t c = 0; c < components; ++c) {
                const int64_t i = (int64_t(y) * frameWidth + x) * components + c;
                planes[size_t(c)][size_t(y) * size_t(frameWidth) + size_t(x)] = sample(i);
            }
    lltest::Writer w;
    return w.Encode(p, planes);
}

inline uint16_t PatternValue(int64_t i, int32_t bits) {
    return uint16_t((uint64_t(i) * 2654435761u >> 9) & ((1u << bits) - 1));
}

struct Cr2Spec {
    std::string model = "Canon EOS Test";
    uint32_t cameraId = 0x80000270;  // unknown to dcraw's tables: no margins
    int32_t width = 96;            // raw samples per line
    int32_t height = 30;
    int32_t components = 2;
    int32_t precision = 12;
    bool sRAW = false;
    bool slices = true;
    std::vector<uint16_t> sliceTable = {2, 32, 32};
    int32_t iso = 100;
    int16_t wbMode = 0;
    std::vector<uint16_t> colour;     // note tag 0x4001; empty: 28 records of a pattern
    std::vector<uint32_t> custom;     // note tag 0x99; empty: none
    FileBytes stream;                 // empty: a pattern stream of width x height
    std::vector<uint16_t> sensor;     // 17 values of note tag 0xe0; empty: the raw size, whole frame valid
};

// The colour data with 28 white-balance records (red, green, green, blue, kelvin) at word 63.
inline std::vector<uint16_t> ColourData(const std::vector<std::vector<uint16_t>>& records) {
    std::vector<uint16_t> v(63 + 28 * 5 + 20, 0);
    for (size_t r = 0; r < records.size() && r < 28; ++r)
        for (size_t k = 0; k < 5 && k < records[r].size(); ++k) v[63 + 5 * r + k] = records[r][k];
    return v;
}

inline FileBytes BuildCr2(const Cr2Spec& s) {
    TiffBytes t(false);
    t.Header(16);
    t.PadTo(16);
    t.Data()[8] = 'C';
    t.Data()[9] = 'R';
    t.Data()[10] = 2;
    const uint32_t d0 = t.Directory(SortedEntries({TiffBytes::Ascii(271, "Canon"), TiffBytes::Ascii(272, s.model),
                                                   t.Long(34665, {0})}));
    std::vector<uint16_t> sensor = s.sensor;
    if (sensor.empty()) {
        sensor.assign(17, 0);
        sensor[0] = 34;
        sensor[1] = uint16_t(s.width);
        sensor[2] = uint16_t(s.height);
        sensor[5] = 0;
        sensor[6] = 0;
        sensor[7] = uint16_t(s.width - 1);
        sensor[8] = uint16_t(s.height - 1);
    }
    std::vector<uint16_t> exposure(33, 0);
    exposure[0] = 66;
    exposure[7] = uint16_t(s.wbMode);
    std::vector<uint16_t> colour = s.colour;
    if (colour.empty()) {
        std::vector<std::vector<uint16_t>> recs;
        for (int r = 0; r < 28; ++r)
            recs.push_back({uint16_t(1800 + 13 * r), uint16_t(1024 + r), uint16_t(1024 + r), uint16_t(1500 + 7 * r),
                            uint16_t(5000 + 100 * r)});
        colour = ColourData(recs);
    }
    std::vector<Entry> note = {t.Short(0x4, exposure), t.Long(0x10, {s.cameraId}), t.Short(0xe0, sensor),
                               t.Short(0x4001, colour)};
    if (!s.custom.empty()) note.push_back(t.Long(0x99, s.custom));
    const Entry noteEntry =
        t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, false, SortedEntries(note), at); });
    const uint32_t exif = t.Directory(SortedEntries({t.Short(34855, {uint16_t(s.iso)}), noteEntry}));
    t.PatchLong(d0, 34665, exif);
    const uint32_t d1 = t.Directory({t.Short(256, {1})});
    t.SetNext(d0, d1);
    const uint32_t d2 = t.Directory({t.Short(256, {1})});
    t.SetNext(d1, d2);
    FileBytes stream = s.stream;
    if (stream.empty())
        stream = LosslessStream(s.width / s.components, s.height, s.components, s.precision,
                                [&](int64_t i) { return PatternValue(i, s.precision); });
    std::vector<Entry> ifd3 = {t.Short(259, {6}), t.Long(273, {0}), t.Long(279, {uint32_t(stream.size())})};
    if (s.slices) ifd3.push_back(t.Short(50752, s.sliceTable));
    if (s.sRAW) ifd3.push_back(t.Short(50885, {4}));
    const uint32_t d3 = t.Directory(SortedEntries(ifd3));
    t.SetNext(d2, d3);
    t.PatchLong(d3, 273, t.Strips({stream})[0]);
    return t.Data();
}

// An EOS-1D raw TIFF laid out as the camera writes it (and as dcraw expects it): the raw stream of
// 2496 x 1662 samples (two components) at offset 288912, the note's raw offset, white-balance
// records and camera id 0x80000001, the Exif pixel dimensions of the visible frame.
inline FileBytes BuildEos1D(int16_t wbMode = 1) {
    TiffBytes t(true);
    t.Header(8);
    const uint32_t d0 = t.Directory(SortedEntries({TiffBytes::Ascii(271, "Canon"), TiffBytes::Ascii(272, "Canon EOS-1D"),
                                                   t.Long(34665, {0})}));
    std::vector<uint16_t> exposure(33, 0);
    exposure[0] = 66;
    exposure[7] = uint16_t(wbMode);
    std::vector<uint16_t> wb(24 * 12, 0);
    for (int r = 0; r < 12; ++r) {
        wb[size_t(24 * r)] = uint16_t(1700 + 10 * r);
        wb[size_t(24 * r + 1)] = 1024;
        wb[size_t(24 * r + 2)] = uint16_t(1400 - 10 * r);
        for (int k = 0; k < 9; ++k) wb[size_t(24 * r + 15 + k)] = uint16_t(k % 4 == 0 ? 512 : 8192 - 64 * (k + r));
    }
    const std::vector<Entry> note = {t.Short(0x4, exposure), t.Long(0x10, {0x80000001}), t.Long(0x81, {288912}),
                                     t.Short(0xa4, wb)};
    const Entry noteEntry =
        t.PlaceNote([&](uint32_t at) { return TiffBytes::MakerNote({}, true, SortedEntries(note), at); });
    const uint32_t exif =
        t.Directory(SortedEntries({t.Short(34855, {200}), noteEntry, t.Long(40962, {2464}), t.Long(40963, {1648})}));
    t.PatchLong(d0, 34665, exif);
    t.PadTo(288912);
    // The stream is the same for every file: coded once.
    static const FileBytes stream = LosslessStream(1248, 1662, 2, 12, [](int64_t i) { return PatternValue(i, 12); });
    t.Blob(stream);
    return t.Data();
}

}  // namespace canontest
