// Builds synthetic Fuji RAF files for the raw-input tests on the RAF builder of the maker-note
// tests: the header with a compatible code and camera name, the JPEG preview with the Exif data
// and note, the parameter blocks (size, crop, layout bytes, white-balance sets, exposure), and the
// raw data in any storage form the input reads: plain 16-bit samples in either byte order, a
// bzip2 plane (made with libbz2), 12-bit pairs in either order with or without the 4-byte group
// reversal behind a raw directory, and a second plane of the same form.
#pragma once

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qelz/makernote/FujiOlympusFiles.h"

namespace raftest {

using morvelin_tiff::Bytes;
using morvelin_tiff::Entry;
using morvelin_tiff::TiffBytes;
using mnote_test::BE16s;
using mnote_test::RafRecord;

enum class Storage { kPlain16, kBz2, kPairs };

struct RafLayout {
    std::string code = "FF392001";
    std::string name = "FinePix S9100  ";  // outside the reader's camera table
    uint16_t width = 24, height = 10;
    uint16_t cropTop = 2, cropLeft = 3, cropHeight = 6, cropWidth = 16;
    std::vector<uint8_t> layoutBytes = {0x80, 0x81, 0x82, 0x83};
    Storage storage = Storage::kPlain16;
    bool big = false;            // plain samples big-endian
    bool littlePairs = false;    // pairs: (p1 mod 16) x 256 + p0, p2 x 16 + p1 / 16
    bool reverseGroups = false;  // pairs: every whole 4-byte group stored reversed
    bool second = false;         // a second plane
    std::vector<uint32_t> black = {}, secondBlack = {};  // raw directory tag 0xF00A
    std::vector<uint16_t> dynamicRange = {};
    std::vector<uint16_t> dynamicRangeValue = {};
    std::vector<RafRecord> extraRecords;
    std::vector<RafRecord> secondRecords = {{0x2100, BE16s({300, 500, 300, 400})}};
    uint32_t seed = 1;
};

// Samples of 12 bits (pairs) or 14 bits (16-bit forms), row-major.
inline std::vector<uint16_t> Plane(const RafLayout& s, uint32_t seed) {
    std::vector<uint16_t> v(size_t(s.width) * s.height);
    const uint32_t mask = s.storage == Storage::kPairs ? 0x0FFF : 0x3FFF;
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // A bzip2 plane must be smaller than its samples: a repeating ramp with rare noise.
        v[i] = s.storage == Storage::kBz2 ? uint16_t(((i % 37) * 300 + ((x >> 28) == 0 ? (x >> 9) & 255 : 0)) & mask)
                                         : uint16_t((x >> 9) & mask);
    }
    return v;
}
inline std::vector<uint16_t> MainPlane(const RafLayout& s) { return Plane(s, s.seed); }
inline std::vector<uint16_t> SecondPlane(const RafLayout& s) { return Plane(s, s.seed + 100); }

inline Bytes Pack(const RafLayout& s, const std::vector<uint16_t>& v) {
    Bytes out;
    if (s.storage != Storage::kPairs) {
        for (uint16_t x : v) {
            if (s.big) out.push_back(uint8_t(x >> 8)), out.push_back(uint8_t(x));
            else out.push_back(uint8_t(x)), out.push_back(uint8_t(x >> 8));
        }
        if (s.storage == Storage::kBz2) {
            std::vector<char> c(out.size() + out.size() / 50 + 700);
            unsigned int n = unsigned(c.size());
            BZ2_bzBuffToBuffCompress(c.data(), &n, reinterpret_cast<char*>(out.data()), unsigned(out.size()), 9, 0, 0);
            Bytes z(size_t(n) + 4, 0xEE);  // four bytes in front of the stream
            std::memcpy(z.data() + 4, c.data(), n);
            return z;
        }
        return out;
    }
    const uint32_t rowBytes = (12u * s.width + 7) / 8;
    for (uint32_t y = 0; y < s.height; ++y) {
        Bytes row;
        const uint16_t* r = v.data() + size_t(y) * s.width;
        for (uint32_t x = 0; x < s.width; x += 2) {
            const uint16_t a = r[x], b = x + 1 < s.width ? r[x + 1] : 0;
            if (s.littlePairs) {
                row.push_back(uint8_t(a));
                row.push_back(uint8_t((a >> 8) | (b & 15) << 4));
                row.push_back(uint8_t(b >> 4));
            } else {
                row.push_back(uint8_t(a >> 4));
                row.push_back(uint8_t((a & 15) << 4 | b >> 8));
                row.push_back(uint8_t(b));
            }
        }
        row.resize(rowBytes);
        if (s.reverseGroups)
            for (uint32_t g = 0; g + 4 <= rowBytes; g += 4) std::reverse(row.begin() + g, row.begin() + g + 4);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

inline std::vector<RafRecord> Records(const RafLayout& s) {
    std::vector<RafRecord> r = {
        {0x0100, BE16s({s.height, s.width})},
        {0x0110, BE16s({s.cropTop, s.cropLeft})},
        {0x0111, BE16s({s.cropHeight, s.cropWidth})},
        {0x0130, Bytes(s.layoutBytes)},
        {0x2000, BE16s({300, 600, 300, 450})},
        {0x2FF0, BE16s({300, 630, 310, 465})},
        {0x2100, BE16s({300, 570, 300, 420})},
        {0x2200, BE16s({300, 540, 300, 480})},
        {0x2400, BE16s({300, 390, 300, 720})},
        {0x9650, BE16s({uint16_t(-3), 3})},
    };
    r.insert(r.end(), s.extraRecords.begin(), s.extraRecords.end());
    return r;
}

// The raw directory of the packed families for a plane of dataBytes behind it; dataAt is where
// the data start relative to the block.
inline mnote_test::RawTags DirectoryTags(const RafLayout& s, uint32_t dataAt, uint32_t dataBytes,
                                         const std::vector<uint32_t>& black) {
    return [=](const TiffBytes& t) {
        std::vector<Entry> e = {t.Long(0xF001, {s.width}), t.Long(0xF002, {s.height}), t.Long(0xF003, {12}),
                                t.Long(0xF006, {s.reverseGroups ? 1u : 0u}), t.Long(0xF007, {dataAt}),
                                t.Long(0xF008, {dataBytes}), t.Long(0xF009, {2})};
        if (!black.empty()) e.push_back(t.Long(0xF00A, black));
        return e;
    };
}

inline Bytes Build(const RafLayout& s, mnote_test::RafLayout* where = nullptr) {
    mnote_test::RafSpec spec;
    spec.code = s.code;
    spec.name = s.name;
    spec.params = Records(s);
    spec.extParams = s.second;
    spec.ext = s.secondRecords;
    spec.ext.insert(spec.ext.begin(), {0x0100, BE16s({s.height, s.width})});
    spec.dynamicRange = s.dynamicRange;
    spec.dynamicRangeValue = s.dynamicRangeValue;
    const Bytes main = Pack(s, MainPlane(s));
    const Bytes second = Pack(s, SecondPlane(s));
    spec.rawBytes = main.size();
    spec.secondRaw = s.second;
    if (s.storage == Storage::kPairs) {
        // The data lie behind the directories: their size is known after a first build.
        const uint32_t at = uint32_t(mnote_test::RawBlock(false, DirectoryTags(s, 0, 0, s.black), true, 0).size());
        const uint32_t at2 =
            uint32_t(mnote_test::RawBlock(false, DirectoryTags(s, 0, 0, s.secondBlack), true, 0).size());
        spec.rawBlock = true;
        spec.rawTags = DirectoryTags(s, at, uint32_t(main.size()), s.black);
        spec.secondRawBlock = s.second;
        spec.secondBig = false;
        spec.secondTags = DirectoryTags(s, at2, uint32_t(second.size()), s.secondBlack);
    }
    mnote_test::RafLayout l;
    Bytes f = mnote_test::MakeRaf(spec, &l);
    mnote_test::SetBE32(&f, 108, 0);  // compress type 0
    const size_t mainAt = l.raw + l.rawLength - main.size();
    std::copy(main.begin(), main.end(), f.begin() + long(mainAt));
    if (s.second) {
        const size_t secondAt = l.raw2 + l.raw2Length - second.size();
        std::copy(second.begin(), second.end(), f.begin() + long(secondAt));
    }
    if (where) *where = l;
    return f;
}

}  // namespace raftest
