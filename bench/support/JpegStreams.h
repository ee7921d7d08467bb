// Camera-like JPEG streams for the decoding benchmarks: the largest sample camera JPEG resized by
// ImageMagick to width x height (a synthetic picture when no sample or convert is at hand), written
// by cjpeg at quality 90 as baseline 4:2:0, baseline 4:4:4 and, when asked, progressive 4:2:0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace benchsupport {

struct JpegStreams {
    std::vector<uint8_t> j420, j444, progressive;
    std::string origin;  // the sample file the picture comes from, or "synthetic"
    bool ok = false;     // every stream asked for was made
};

namespace jpegstreams_detail {

inline std::string Run(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

// A noisy chequered picture of width x height as a binary PPM.
inline bool WritePpm(const std::string& path, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(width) * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int t = int((noise >> 28) & 15) + ((x / 40 + y / 40) % 2) * 30;
            row[size_t(x) * 3] = uint8_t(std::min(255, 60 + x / 40 + t));
            row[size_t(x) * 3 + 1] = uint8_t(std::min(255, 200 - y / 30 + t));
            row[size_t(x) * 3 + 2] = uint8_t(std::min(255, 80 + t));
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace jpegstreams_detail

// The streams, made in a BenchFolder named by prefix (removed on return).
inline JpegStreams MakeCameraLikeJpegs(const char* prefix, int width, int height, bool progressive) {
    using namespace jpegstreams_detail;
    JpegStreams s;
    BenchFolder dir(prefix);
    if (!dir.ok()) return s;
    const char* env = std::getenv("MORVELIN_SAMPLES");
    const std::string samples = env ? env : "../shared/samples";
    std::string file = Run("ls -S " + samples + "/jpeg/*.JPG " + samples + "/jpeg/*.jpg 2>/dev/null | head -1");
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
    const std::string ppm = dir.file("picture.ppm");
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + "!";
    s.origin = file;
    if (file.empty() ||
        std::system(("/usr/bin/convert '" + file + "' -resize " + size + " -depth 8 '" + ppm + "' 2>/dev/null").c_str()) != 0) {
        s.origin = "synthetic";
        if (!WritePpm(ppm, width, height)) return s;
    }
    auto make = [&](const std::string& options, const char* name) {
        const std::string out = dir.file(name);
        if (std::system(("cjpeg -quality 90 " + options + " -outfile '" + out + "' '" + ppm + "'").c_str()) != 0)
            return std::vector<uint8_t>();
        return ReadFile(out);
    };
    s.j420 = make("-sample 2x2", "420.jpg");
    s.j444 = make("-sample 1x1", "444.jpg");
    if (progressive) s.progressive = make("-progressive -sample 2x2", "prog.jpg");
    s.ok = !s.j420.empty() && !s.j444.empty() && (!progressive || !s.progressive.empty());
    return s;
}

}  // namespace benchsupport
