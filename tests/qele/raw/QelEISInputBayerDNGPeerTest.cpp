// Synthetic colour-filter DNGs (uncompressed 8- to 16-bit, lossless JPEG in strips and tiles,
// both byte orders) read equal to LibRaw's unprocessed raw values scaled from the file's white
// level to 4095. (LibRaw 0.20 decodes only the first of several lossless-JPEG strips, so the
// strip case here has one strip; several strips are checked against the stored samples.)
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qele/raw/DngTestFile.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

using namespace dngtest;

namespace {

bool UnprocessedRaw(const Bytes& file, int32_t* w, int32_t* h, std::vector<uint16_t>* v) {
    morvelin_test::TempDir tmp;
    const std::string path = tmp.file("synthetic.dng");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    std::string out;
    if (morvelin_peer::Run("unprocessed_raw " + morvelin_peer::ShellQuote(path), &out) != 0) return false;
    const std::string pgm = morvelin_test::ReadWholeFile(path + ".pgm");
    std::istringstream in(pgm);
    std::string magic;
    int32_t maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || *w <= 0 || *h <= 0) return false;
    in.get();
    const size_t start = size_t(in.tellg());
    const bool wide = maxval > 255;
    if (pgm.size() < start + size_t(*w) * *h * (wide ? 2 : 1)) return false;
    v->resize(size_t(*w) * *h);
    for (size_t i = 0; i < v->size(); ++i)
        (*v)[i] = wide ? uint16_t((uint8_t(pgm[start + 2 * i]) << 8) | uint8_t(pgm[start + 2 * i + 1]))
                       : uint8_t(pgm[start + i]);
    return true;
}

}  // namespace

TEST(QelEISInputBayerDNGPeer, SyntheticFilesReadLikeLibRaw) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    struct Case {
        const char* name;
        uint16_t bits, compression;
        uint32_t rowsPerStrip, tileWidth, tileLength;
    } cases[] = {
        {"uncompressed 8", 8, 1, 0, 0, 0},     {"uncompressed 10", 10, 1, 16, 0, 0},
        {"uncompressed 12", 12, 1, 0, 0, 0},   {"uncompressed 14", 14, 1, 7, 0, 0},
        {"uncompressed 16", 16, 1, 0, 0, 0},   {"lossless JPEG one strip 12", 12, 7, 0, 0, 0},
        {"lossless JPEG tiles 14", 14, 7, 0, 32, 16}, {"lossless JPEG tiles 16", 16, 7, 0, 64, 32},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            DngLayout s;
            s.big = big;
            s.width = 96;
            s.height = 40;
            s.bits = c.bits;
            s.compression = c.compression;
            s.rowsPerStrip = c.rowsPerStrip;
            s.tileWidth = c.tileWidth;
            s.tileLength = c.tileLength;
            const Bytes file = Build(s);
            int32_t w = 0, h = 0;
            std::vector<uint16_t> peer;
            ASSERT_TRUE(UnprocessedRaw(file, &w, &h, &peer));
            ASSERT_EQ(w, s.width);
            ASSERT_EQ(h, s.height);
            auto o = OpenDng(file);
            ASSERT_EQ(o->status, 0);
            int16_t st = -1;
            const std::vector<uint16_t> got = ReadWords(*o->node, nullptr, &st);
            ASSERT_EQ(st, 0);
            const uint32_t wl = c.bits >= 16 ? 0xFFFF : (1u << c.bits) - 1;
            int32_t bad = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const uint16_t want = uint16_t(uint32_t(peer[i]) * 4095u / wl);
                if (got[i] != want && bad++ < 3) {
                    ADD_FAILURE() << "pixel " << i << ": " << got[i] << " != " << want;
                }
            }
            EXPECT_EQ(bad, 0);
        }
}
