// Shared helpers of the TIFF LZW codec tests: a directory of the strip geometry, encoding and
// decoding through our codec, and a plain reader of the code stream for checking its shape.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/rawcodec/QelZDecompressorLZWTiff.h"
#include "qelz/rawcodec/QelZEncoderLZWTiff.h"

namespace lzw_test {

using Bytes = std::vector<uint8_t>;

struct Geometry {
    int32_t width = 1, length = 1, rowsPerStrip = 1, bits = 8, spp = 1, predictor = 1, planar = 1;
};

inline QelZTiffExifIFD MakeIfd(const Geometry& g) {
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    t.SetLONG(256, uint32_t(g.width)), ifd.InsertOrReplaceTag(t);
    t.SetLONG(257, uint32_t(g.length)), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(258, uint16_t(g.bits)), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(259, 5), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(277, uint16_t(g.spp)), ifd.InsertOrReplaceTag(t);
    if (g.rowsPerStrip >= 0) t.SetLONG(278, uint32_t(g.rowsPerStrip)), ifd.InsertOrReplaceTag(t);
    if (g.planar != 1) t.SetSHORT(284, uint16_t(g.planar)), ifd.InsertOrReplaceTag(t);
    if (g.predictor != 1) t.SetSHORT(317, uint16_t(g.predictor)), ifd.InsertOrReplaceTag(t);
    return ifd;
}

// One strip through our encoder (the input is copied: the predictor rewrites it).
inline Bytes Encode(const Bytes& in, const Geometry& g = Geometry(), bool big = false) {
    QelZEncoderLZWTiff enc;
    if (enc.InitData(MakeIfd(g), big) != 0) return {};
    Bytes work = in;
    if (enc.EncodeLzwBuffer(work.data(), int32_t(work.size())) != 0) return {};
    const uint8_t* p = enc.GetEncodeBuffer();
    return Bytes(p, p + enc.GetEncodeBufferSize());
}

// A single strip of size bytes (one row of size bytes) through our decoder; status in *status.
inline Bytes DecodeRow(const Bytes& code, int32_t size, int16_t* status = nullptr) {
    Geometry g;
    g.width = size;
    QelZDecompressorLZWTiff dec;
    dec.InitData(MakeIfd(g));
    const int16_t st = dec.DecodeLzwBuffer(code.data(), int32_t(code.size()), 0);
    if (status) *status = st;
    if (st != 0) return {};
    return Bytes(dec.GetDecodeBuffer(), dec.GetDecodeBuffer() + dec.GetDecodeBufferSize());
}

// The codes of a TIFF 6.0 stream read back with early change, up to the end code.
inline std::vector<std::pair<int, int>> Codes(const Bytes& s) {  // (code, width)
    std::vector<std::pair<int, int>> out;
    int width = 9, next = 258;
    size_t bit = 0;
    bool afterClear = false;
    while (bit + width <= s.size() * 8) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) code = code << 1 | ((s[bit / 8] >> (7 - bit % 8)) & 1);
        out.push_back({code, width});
        if (code == 257) break;
        if (code == 256) {
            width = 9, next = 258, afterClear = true;
            continue;
        }
        if (afterClear) {
            afterClear = false;
            continue;
        }
        ++next;
        if (next + 1 >= (1 << width) && width < 12) ++width;
    }
    return out;
}

}  // namespace lzw_test
