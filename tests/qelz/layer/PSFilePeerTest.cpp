// Photoshop files made by ImageMagick from the sample images, with IPTC added by exiftool: every
// row of every channel against the source's samples, the IPTC record against exiftool, and every
// truncation of the made files.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/IptcPeer.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/layer/QelZPSFile.h"
#include "support/TestSupport.h"

namespace {

using morvelin_peer::ShellQuote;

const char* const kConvert = "/usr/bin/convert";

struct Variant {
    const char* colorspace;  // "" for RGB
    const char* dump;        // the raw dump format of the reference samples
    int channels;
    int depth;
    const char* compression;
};

const Variant kVariants[] = {
    {"", "rgb", 3, 8, "RLE"},          {"", "rgb", 3, 8, "None"},
    {"", "rgb", 3, 16, "RLE"},         {"", "rgb", 3, 16, "None"},
    {"Gray", "gray", 1, 8, "RLE"},     {"Gray", "gray", 1, 8, "None"},
    {"Gray", "gray", 1, 16, "RLE"},    {"Gray", "gray", 1, 16, "None"},
    {"CMYK", "cmyk", 4, 8, "RLE"},     {"CMYK", "cmyk", 4, 8, "None"},
    {"CMYK", "cmyk", 4, 16, "RLE"},    {"CMYK", "cmyk", 4, 16, "None"},
};

bool Convert(const std::string& args) {
    std::string out, err;
    return morvelin_peer::Run(std::string(kConvert) + " " + args, &out, &err) == 0;
}

struct Made {
    std::string source, psd;
    Variant v;
    int32_t width, height;
    std::string reference;  // interleaved samples, big-endian for 16 bits
};

TEST(PSFilePeer, ImageMagickFilesRowByRow) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL(kConvert);
    MORVELIN_REQUIRE_TOOL("exiftool");
    morvelin_test::TempDir tmp;
    const std::vector<std::string> sources =
        morvelin_peer::SampleFiles({"ppm", "pgm", "pnm", "tif", "tiff"});
    ASSERT_FALSE(sources.empty());
    const size_t variants = sizeof(kVariants) / sizeof(kVariants[0]);
    const size_t rounds = sources.size() > variants ? sources.size() : variants;

    std::vector<Made> made;
    for (size_t k = 0; k < rounds; ++k) {
        const std::string& source = sources[k % sources.size()];
        const Variant& v = kVariants[k % variants];
        SCOPED_TRACE(source);
        // An odd-sized piece of the first image of the source, as a PPM at the variant's depth.
        const int w = 41 + 2 * int(k % 9), h = 27 + 2 * int(k % 5);
        const std::string prep = tmp.file(std::to_string(k) + ".ppm");
        if (!Convert(ShellQuote(source + "[0]") + " -crop " + std::to_string(w) + "x" +
                     std::to_string(h) + "+1+1 +repage -alpha off -strip -depth " + std::to_string(v.depth) +
                     " ppm:" + ShellQuote(prep)))
            continue;  // a source ImageMagick cannot read
        std::string colour;
        if (*v.colorspace) colour = std::string(" -colorspace ") + v.colorspace;
        const std::string psd = tmp.file(std::to_string(k) + ".psd");
        ASSERT_TRUE(Convert(ShellQuote(prep) + colour + " -depth " + std::to_string(v.depth) +
                            " -compress " + v.compression + " " + ShellQuote(psd)));
        Made m{source, psd, v, 0, 0, ""};
        if (*v.colorspace) {
            const std::string ref = tmp.file(std::to_string(k) + ".raw");
            ASSERT_TRUE(Convert(ShellQuote(prep) + colour + " -depth " + std::to_string(v.depth) +
                                " -endian MSB " + v.dump + ":" + ShellQuote(ref)));
            m.reference = morvelin_test::ReadWholeFile(ref);
        }
        // The PPM gives the size (and, for RGB, the samples).
        const std::string ppm = morvelin_test::ReadWholeFile(prep);
        int maxval = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &m.width, &m.height, &maxval, &consumed), 3);
        if (!*v.colorspace) m.reference = ppm.substr(size_t(consumed) + 1);
        made.push_back(m);
    }
    ASSERT_GE(made.size(), variants);
    std::printf("[          ] %zu Photoshop files made from %zu sample images\n", made.size(),
                sources.size());

    std::vector<std::string> psds;
    for (const Made& m : made) psds.push_back(m.psd);
    std::string cmd = "exiftool -q -q -overwrite_original -IPTC:Keywords=psd-one "
                      "-IPTC:Keywords=psd-two -IPTC:Caption-Abstract='A Photoshop caption'";
    for (const std::string& p : psds) cmd += " " + ShellQuote(p);
    std::string ignored;
    ASSERT_EQ(morvelin_peer::Run(cmd, &ignored), 0);
    std::map<std::string, std::vector<morvelin_iptc_peer::PeerDataset>> peer;
    ASSERT_TRUE(morvelin_iptc_peer::Verbose(psds, &peer));

    bool oddSize = false;
    for (const Made& m : made) {
        SCOPED_TRACE(m.psd + " from " + m.source + " " + m.v.dump + " " + std::to_string(m.v.depth) +
                     " " + m.v.compression);
        const std::string bytes = morvelin_test::ReadWholeFile(m.psd);
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        QelZPSFile f;
        ASSERT_EQ(f.Read(&s), 0);
        ASSERT_EQ(f.ImageWidth(), m.width);
        ASSERT_EQ(f.ImageHeight(), m.height);
        ASSERT_EQ(f.Depth(), m.v.depth);
        ASSERT_GE(f.NumberOfChannel(), m.v.channels);
        EXPECT_EQ(f.Compression(), std::string(m.v.compression) == "RLE" ? 1 : 0);
        EXPECT_EQ(f.ColorMode(), m.v.channels == 1 ? 1 : m.v.channels == 3 ? 3 : 4);
        oddSize |= (m.width & 1) && (m.height & 1);
        const size_t sample = size_t(m.v.depth / 8);
        const size_t pixel = sample * size_t(m.v.channels);
        ASSERT_EQ(m.reference.size(), pixel * size_t(m.width) * size_t(m.height));
        const bool inverted = m.v.channels == 4;  // Photoshop stores CMYK inks inverted
        for (int32_t c = 0; c < m.v.channels; ++c) {
            for (int32_t y = 0; y < m.height; ++y) {
                uint8_t* row = nullptr;
                ASSERT_EQ(f.ReadLine(&s, c, y, row), 0) << c << "/" << y;
                std::unique_ptr<uint8_t[]> hold(row);
                std::string expected(size_t(m.width) * sample, '\0');
                for (int32_t x = 0; x < m.width; ++x)
                    for (size_t b = 0; b < sample; ++b) {
                        const uint8_t v = uint8_t(m.reference[(size_t(y) * m.width + x) * pixel +
                                                             size_t(c) * sample + b]);
                        expected[size_t(x) * sample + b] = char(inverted ? 255 - v : v);
                    }
                ASSERT_EQ(std::string(reinterpret_cast<char*>(row), expected.size()), expected)
                    << "channel " << c << " row " << y;
            }
        }
        std::unique_ptr<QelZIptcRecord> rec(f.GetIptcRecord());
        ASSERT_TRUE(rec);
        morvelin_iptc_peer::ExpectSameDatasets(*rec, peer[m.psd]);
        EXPECT_GE(rec->GetIPTCCount(), 3);
    }
    EXPECT_TRUE(oddSize);

    // Every truncation of every made file gives a status; a refused file hands out no rows.
    for (const Made& m : made) {
        const std::string bytes = morvelin_test::ReadWholeFile(m.psd);
        for (size_t n = 0; n < bytes.size(); ++n) {
            QelZStorageMemBrowse s(bytes.data(), uint32_t(n));
            QelZPSFile f;
            const int16_t st = f.Read(&s);
            uint8_t* row = nullptr;
            if (st != 0) {
                ASSERT_EQ(f.ReadLine(&s, 0, 0, row), -1) << m.psd << " cut at " << n;
                continue;
            }
            // Only bytes past the image data may be missing: every row still reads.
            for (int32_t c = 0; c < f.NumberOfChannel(); ++c) {
                for (int32_t y = 0; y < f.ImageHeight(); ++y) {
                    ASSERT_EQ(f.ReadLine(&s, c, y, row), 0) << m.psd << " cut at " << n;
                    delete[] row;
                }
            }
        }
    }
}

}  // namespace
