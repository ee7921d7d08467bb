// The TIFF input tests' oracle: libtiff decodes a file's first directory into its samples, and
// the pixels the TIFF input should deliver are computed from them (blue, green, red, alpha;
// every f-th pixel of every f-th row when reduced). Also the kind of directory the input does not
// read, so that a test knows whether a file must read or be refused.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace tifforacle {

struct Decoded {
    bool ok = false;           // libtiff opened the file and read every row
    bool bigTiff = false, tiled = false, bigEndian = false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, spp = 0, compression = 1, planar = 1, fillOrder = 1;
    int32_t photometric = -1;  // -1: no tag
    size_t rowBytes = 0;
    std::vector<uint8_t> rows;  // the decoded rows, samples in host order
};

// Silences libtiff's messages for the life of the object.
struct QuietLibtiff {
    TIFFErrorHandler err, warn;
    QuietLibtiff() : err(TIFFSetErrorHandler(nullptr)), warn(TIFFSetWarningHandler(nullptr)) {}
    ~QuietLibtiff() {
        TIFFSetErrorHandler(err);
        TIFFSetWarningHandler(warn);
    }
};

inline Decoded Decode(const std::string& path, bool readRows = true) {
    QuietLibtiff quiet;
    Decoded d;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return d;
    d.bigTiff = TIFFIsBigTIFF(tif) != 0;
    d.tiled = TIFFIsTiled(tif) != 0;
    d.bigEndian = TIFFIsBigEndian(tif) != 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &d.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &d.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &d.fillOrder);
    uint16_t photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) d.photometric = photometric;
    bool ok = true;
    if (readRows && !d.tiled && d.planar == 1) {
        d.rowBytes = size_t(TIFFScanlineSize64(tif));
        d.rows.resize(d.rowBytes * d.height);
        for (uint32_t y = 0; y < d.height && ok; ++y)
            ok = TIFFReadScanline(tif, d.rows.data() + d.rowBytes * y, y, 0) >= 0;
    } else {
        ok = !readRows;
    }
    TIFFClose(tif);
    d.ok = ok;
    return d;
}

// The form the input serves the directory as; 0 for a directory it refuses.
inline int FormOf(const Decoded& d) {
    if (d.bigTiff || d.tiled || d.planar != 1 || d.fillOrder != 1) return 0;
    const bool rgb = d.photometric == 2 || d.photometric == -1;
    const bool grey = d.photometric >= -1 && d.photometric <= 1;
    if (d.compression == 1 || d.compression == 5) {
        if (d.bits == 8 && d.spp == 3 && rgb) return 25;
        if (d.bits == 8 && d.spp == 4 && rgb) return 32;
        if (d.bits == 16 && d.spp == 3 && rgb) return 49;
    }
    if (d.compression == 1 && d.spp == 1 && grey) {
        if (d.bits == 1) return 1;
        if (d.bits == 8) return 8;
    }
    return 0;
}

// The pixels of format 32 the input delivers at factor f; lo and hi are the bilevel colours
// (the node's range).
inline std::vector<uint8_t> Expected32(const Decoded& d, int f, const uint8_t lo[3], const uint8_t hi[3]) {
    const int form = FormOf(d);
    const uint32_t w = d.width / uint32_t(f), h = d.height / uint32_t(f);
    std::vector<uint8_t> out;
    out.reserve(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = d.rows.data() + d.rowBytes * (size_t(y) * f);
        for (uint32_t x = 0; x < w; ++x) {
            const size_t sx = size_t(x) * f;
            uint8_t px[4] = {0, 0, 0, 255};
            switch (form) {
                case 1: {
                    const bool set = (row[sx / 8] >> (7 - sx % 8)) & 1;
                    const bool dark = d.photometric == 1 ? !set : set;
                    std::memcpy(px, dark ? lo : hi, 3);
                    break;
                }
                case 8: {
                    const uint8_t v = d.photometric == 1 ? row[sx] : uint8_t(255 - row[sx]);
                    px[0] = px[1] = px[2] = v;
                    break;
                }
                case 25:
                    px[0] = row[3 * sx + 2], px[1] = row[3 * sx + 1], px[2] = row[3 * sx];
                    break;
                case 32:
                    px[0] = row[4 * sx + 2], px[1] = row[4 * sx + 1], px[2] = row[4 * sx], px[3] = row[4 * sx + 3];
                    break;
                case 49: {
                    const uint16_t* s = reinterpret_cast<const uint16_t*>(row) + 3 * sx;
                    px[0] = uint8_t(s[2] >> 8), px[1] = uint8_t(s[1] >> 8), px[2] = uint8_t(s[0] >> 8);
                    break;
                }
                default:
                    break;
            }
            out.insert(out.end(), px, px + 4);
        }
    }
    return out;
}

// The pixels of format 64 (16-bit RGB at full size): the samples, alpha 65535, in host order.
inline std::vector<uint8_t> Expected64(const Decoded& d) {
    std::vector<uint8_t> out;
    out.reserve(size_t(d.width) * d.height * 8);
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(d.rows.data() + d.rowBytes * y);
        for (uint32_t x = 0; x < d.width; ++x, s += 3) {
            const uint16_t px[4] = {s[2], s[1], s[0], 65535};
            const uint8_t* b = reinterpret_cast<const uint8_t*>(px);
            out.insert(out.end(), b, b + 8);
        }
    }
    return out;
}

}  // namespace tifforacle
