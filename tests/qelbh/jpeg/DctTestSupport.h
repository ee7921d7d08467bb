// Helpers of the transform, quality and colour tests: double-precision reference DCTs, shell
// quoting for the peer tools' command lines, and the PGM and PPM pictures djpeg writes.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include "JpegTestSupport.h"
#include "qelbh/jpeg/QelBHJDCT.h"
#include "support/TestSupport.h"

namespace dcttest {

// Natural index i = 8 v + u: v the vertical frequency (row), u the horizontal one (column).
inline double Basis(int x, int u) {
    const double c = u == 0 ? std::sqrt(0.125) : 0.5;
    return c * std::cos((2 * x + 1) * u * M_PI / 16.0);
}

// The true (orthonormal) 2-D DCT of 64 samples, row-major.
inline void ForwardDct(const double* s, double* f) {
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += s[8 * y + x] * Basis(y, v) * Basis(x, u);
            f[8 * v + u] = sum;
        }
}

inline void InverseDct(const double* f, double* s) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) sum += f[8 * v + u] * Basis(y, v) * Basis(x, u);
            s[8 * y + x] = sum;
        }
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// An 8-bit picture: 1 (grey) or 3 (red, green, blue) channels, rows without padding.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};

// Parses binary PGM (P5) or PPM (P6) with 8-bit samples; false for anything else.
inline bool ParsePnm(const std::string& data, Picture* pic) {
    size_t pos = 0;
    auto token = [&](std::string* t) {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        t->clear();
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) *t += data[pos++];
        return !t->empty();
    };
    std::string magic, w, h, maxval;
    if (!token(&magic) || !token(&w) || !token(&h) || !token(&maxval)) return false;
    if ((magic != "P5" && magic != "P6") || maxval != "255") return false;
    ++pos;  // the single white space after the maximum value
    pic->channels = magic == "P5" ? 1 : 3;
    pic->width = std::atoi(w.c_str());
    pic->height = std::atoi(h.c_str());
    const size_t bytes = size_t(pic->width) * size_t(pic->height) * size_t(pic->channels);
    if (pic->width <= 0 || pic->height <= 0 || data.size() < pos + bytes) return false;
    pic->pixels.assign(data.begin() + std::ptrdiff_t(pos), data.begin() + std::ptrdiff_t(pos + bytes));
    return true;
}

}  // namespace dcttest

// Skips the test when a peer tool is missing; under CI a missing tool fails it.
#define DCTTEST_REQUIRE_TOOL(tool)                                                         \
    do {                                                                                   \
        if (!::morvelin_jpeg_test::HaveTool(tool)) {                                                  \
            if (::morvelin_test::UnderCI()) FAIL() << "peer tool missing under CI: " << (tool); \
            GTEST_SKIP() << "peer tool not installed: " << (tool);                         \
        }                                                                                  \
    } while (0)
