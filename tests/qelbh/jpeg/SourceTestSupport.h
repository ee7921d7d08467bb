// Helpers of the encoder image source and coefficient reader tests: pictures put into bitmaps
// and tiled images, the samples a source is expected to give, and the sample pictures
// decoded by djpeg.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DctTestSupport.h"
#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"

namespace sourcetest {

using dcttest::Picture;

// A picture of w x h with a value of its own at every position.
inline Picture Synthetic(int w, int h, uint32_t seed = 1) {
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.pixels.resize(size_t(w) * size_t(h) * 3);
    uint32_t v = seed * 2654435761u + 12345u;
    for (uint8_t& b : p.pixels) {
        v = v * 1664525u + 1013904223u;
        b = uint8_t(v >> 24);
    }
    return p;
}

// Red, green, blue of a picture position (grey pictures repeat the sample).
inline void Rgb(const Picture& p, int x, int y, uint8_t* rgb) {
    const uint8_t* s = p.pixels.data() + (size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels);
    for (int c = 0; c < 3; ++c) rgb[c] = s[p.channels == 3 ? c : 0];
}

// A bitmap of bits 24 or 32 holding the picture, rows bottom-up or top-down.
inline bool MakeDib(const Picture& p, int bits, bool topDown, QelZDIB* dib) {
    // 32-bit bitmaps without bit-field masks: the sources read plain (uncompressed) ones only.
    if (!dib->Create(p.width, topDown ? -p.height : p.height, bits == 32 ? 32 | QelZDIB::kNoMasks : bits)) return false;
    const int step = bits / 8;
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = dib->GetPixelPointer() + int64_t(topDown ? y : p.height - 1 - y) * dib->GetLineBytes();
        for (int x = 0; x < p.width; ++x) {
            uint8_t rgb[3];
            Rgb(p, x, y, rgb);
            row[x * step] = rgb[2];
            row[x * step + 1] = rgb[1];
            row[x * step + 2] = rgb[0];
            if (step == 4) row[x * step + 3] = 0x5A;
        }
    }
    return true;
}

inline const tagQEL_WBITMAPINFO* Info(const QelZDIB& dib) {
    return reinterpret_cast<const tagQEL_WBITMAPINFO*>(dib.GetHeader());
}

// Writes the picture into a 4-byte tiled image at (x0, y0), blue, green, red, 255.
inline int16_t PutIntoTccb(const Picture& p, QelZTccb* image, int32_t x0, int32_t y0) {
    std::vector<uint8_t> buf(size_t(p.width) * size_t(p.height) * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t rgb[3];
            Rgb(p, x, y, rgb);
            uint8_t* d = buf.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
            d[0] = rgb[2];
            d[1] = rgb[1];
            d[2] = rgb[0];
            d[3] = 255;
        }
    return image->SetPixel(QelZRect(x0, y0, x0 + p.width, y0 + p.height), QelZRect(0, 0, p.width, p.height),
                           buf.data(), QelZPoint(p.width, p.height));
}

// The samples a source must give for a request: the picture's samples of the component, the
// last column and row repeated beyond the edges, 0 for a request wholly outside.
inline std::vector<int32_t> Expected(const Picture& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t comp) {
    std::vector<int32_t> out(size_t(w) * size_t(h), 0);
    if (x >= p.width || y >= p.height) return out;
    QelBHJRGBtoYCC ycc;
    ycc.SelectComponent(comp + 1);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            uint8_t rgb[3];
            Rgb(p, std::min(x + c, p.width - 1), std::min(y + r, p.height - 1), rgb);
            out[size_t(r) * size_t(w) + size_t(c)] = ycc.Convert(rgb[0], rgb[1], rgb[2]);
        }
    return out;
}

inline std::vector<int32_t> Get(QelBHJImageReader& src, int32_t x, int32_t y, int32_t w, int32_t h, int32_t comp) {
    std::vector<int32_t> out(size_t(w) * size_t(h), 0x7777);
    src.GetImage(x, y, w, h, comp, out.data());
    return out;
}

// The code a call raised, or 0.
template <typename F>
int32_t RaisedCode(F&& f) {
    try {
        f();
    } catch (const QelBHError& e) {
        return e.GetCode();
    }
    return 0;
}

// A sample camera JPEG decoded by djpeg at a reduced scale; false when djpeg fails.
inline bool DecodeSample(const std::string& file, const std::string& scale, Picture* pic) {
    std::string out;
    const std::string cmd = "djpeg -scale " + scale + " -pnm " + dcttest::Quote(file);
    if (morvelin_jpeg_test::RunCommand(cmd, &out) != 0) return false;
    return dcttest::ParsePnm(out, pic);
}

// PSNR in dB of two pictures of equal size over all samples (0 when the sizes differ or they
// are empty; very large, not infinite, when they are equal).
inline double PicturePsnr(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        se += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * double(a.pixels.size()) / std::max(se, 1e-9));
}

}  // namespace sourcetest
