// Runs the raw peers (LibRaw's unprocessed_raw, dcraw -D -4) on a file and reads the 16-bit PGM
// they write: the oracle the sample decompressors are compared with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace raw_peer {

struct Image {
    int32_t width = 0, height = 0;
    int32_t channels = 1;  // 3 for a PPM
    std::vector<uint16_t> samples;  // row after row
    // unprocessed_raw only: the visible area's position in the full frame.
    int32_t left = -1, top = -1;
    std::string said;  // what the tool printed
    uint16_t at(int32_t x, int32_t y) const { return samples[size_t(y) * size_t(width) + size_t(x)]; }
};

// A binary PGM (P5) or PPM (P6) with a maximum above 255 (big-endian 16-bit samples); false otherwise.
inline bool ParsePgm16(const std::string& bytes, Image* out) {
    size_t pos = 0;
    auto token = [&](std::string* t) {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        t->clear();
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) *t += bytes[pos++];
        return !t->empty();
    };
    std::string magic, w, h, m;
    if (!token(&magic) || (magic != "P5" && magic != "P6") || !token(&w) || !token(&h) || !token(&m)) return false;
    out->channels = magic == "P6" ? 3 : 1;
    ++pos;  // the single white-space character after the maximum
    out->width = std::stoi(w);
    out->height = std::stoi(h);
    if (std::stoi(m) < 256) return false;
    const size_t n = size_t(out->width) * size_t(out->height) * size_t(out->channels);
    if (bytes.size() - pos < 2 * n) return false;
    out->samples.resize(n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
    for (size_t i = 0; i < n; ++i) out->samples[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
    return true;
}

// unprocessed_raw on a copy of the file (it writes beside its input): the full raw frame.
// False when it wrote no image or said it could not unpack the data.
inline bool UnprocessedRaw(const std::string& path, Image* out, const std::string& ext = "raw") {
    morvelin_test::TempDir dir;
    const std::string copy = dir.file("f." + ext);
    std::filesystem::copy_file(path, copy);
    morvelin_peer::Run("unprocessed_raw " + morvelin_peer::ShellQuote(copy) + " 2>&1", &out->said);
    if (out->said.find("Cannot unpack") != std::string::npos ||
        out->said.find("Unexpected end of file") != std::string::npos)
        return false;
    std::smatch m;
    static const std::regex margins(R"(Margins: top=(\d+), left=(\d+))");
    if (std::regex_search(out->said, m, margins)) {
        out->top = std::stoi(m[1]);
        out->left = std::stoi(m[2]);
    }
    return ParsePgm16(morvelin_test::ReadWholeFile(copy + ".pgm"), out);
}

// dcraw -D -4 -t 0 -c: the visible area, unscaled. False when dcraw wrote no image.
inline bool DcrawDocument(const std::string& path, Image* out) {
    std::string err;
    morvelin_peer::Run("dcraw -D -4 -t 0 -c " + morvelin_peer::ShellQuote(path), &out->said, &err);
    if (err.find("Unexpected end") != std::string::npos || err.find("Corrupt") != std::string::npos)
        return false;
    return ParsePgm16(out->said, out);
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace raw_peer
