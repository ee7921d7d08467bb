// The fast path (Decompress2 and line reading at a reduction) against djpeg, on every baseline
// JPEG of the samples folder and a cjpeg corpus made from its PPM test pictures: full scale
// against djpeg -dct int -nosmooth (bitmap and tiled image identical), 1/2, 1/4 and 1/8 against
// djpeg -scale 1/N on the common area, and line reading equal byte for byte to the bitmap decode
// at the same scale.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FastPathTestSupport.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using decodertest::Comparison;
using decodertest::Floor;
using dcttest::Picture;

struct Floors {
    Floor full, half, quarter, eighth, eighth420;
    void Print(const char* what) const {
        std::printf("%s: full %.2f dB (%s, %d files, worst %d, share %.5f); 1/2 %.2f dB (%s); 1/4 %.2f dB (%s); "
                    "1/8 %.2f dB (%s), 4:2:0 %.2f dB (%s)\n",
                    what, full.minPsnr, full.where.c_str(), full.files, full.worst, full.worstShare, half.minPsnr,
                    half.where.c_str(), quarter.minPsnr, quarter.where.c_str(), eighth.minPsnr, eighth.where.c_str(),
                    eighth420.minPsnr, eighth420.where.c_str());
    }
};

class FastPathPeer : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        Start(1024);
        if (!morvelin_jpeg_test::HaveTool("djpeg") || !morvelin_jpeg_test::HaveTool("cjpeg")) {
            if (morvelin_test::UnderCI()) FAIL() << "djpeg/cjpeg missing under CI";
            GTEST_SKIP() << "djpeg/cjpeg not installed";
        }
    }

    // Every check on one baseline stream; false when the fast path refused it.
    bool Check(const std::vector<uint8_t>& bytes, const std::string& name, Floors* floors) {
        Picture ours, tiled, theirs;
        QELBHJIMAGEINFO info{};
        if (!fastpathtest::DecodeDib(bytes, 1, 8, &ours, nullptr, &info)) return false;
        EXPECT_TRUE(fastpathtest::DecodeTccb(bytes, 1, 8, section, &tiled)) << name;
        EXPECT_TRUE(tiled.pixels == ours.pixels) << name << ": tiled and bitmap outputs differ";
        // Reading the bytes in place gives the same picture as reading them through the buffer.
        Picture direct;
        EXPECT_TRUE(fastpathtest::DecodeDib(bytes, 1, 8, &direct, nullptr, nullptr, nullptr, true)) << name;
        EXPECT_TRUE(direct.pixels == ours.pixels) << name << ": in-place reading differs";
        EXPECT_TRUE(decodertest::Djpeg(bytes, "-dct int -nosmooth", dir.file("d.jpg"), &theirs)) << name;
        EXPECT_EQ(ours.width, theirs.width) << name;
        EXPECT_EQ(ours.height, theirs.height) << name;
        const Comparison c = decodertest::Compare(ours, theirs);
        EXPECT_GE(c.psnr, 45.0) << name;
        EXPECT_LE(c.worst, 40) << name;
        // The 4-bit multipliers of the transform put up to 1.5 % of the samples of busy pictures
        // more than 3 off (measured 1.42 %).
        EXPECT_LE(c.offShare, 0.015) << name;
        floors->full.Add(c, name);
        const bool is420 = info.componentCount == 3 && info.components[1].hRatio == 2 && info.components[1].vRatio == 2;
        for (int scale : {2, 4, 8}) {
            const std::string at = name + " 1/" + std::to_string(scale);
            Picture small, peer, tiledSmall;
            std::vector<uint8_t> rows, lines;
            QELBHJIMAGEINFO sinfo{};
            const int mode = scale == 8 ? 4 : 6;  // as a read storage opened at the reduction
            if (scale < 8 && (info.width / scale == 0 || info.height / scale == 0)) {
                // Nothing to output at this scale: refused.
                int n = 0;
                EXPECT_FALSE(fastpathtest::DecodeDib(bytes, scale, mode, &small, &rows, &sinfo)) << at;
                EXPECT_FALSE(fastpathtest::DecodeLines(bytes, scale, &lines, &n)) << at;
                continue;
            }
            EXPECT_TRUE(fastpathtest::DecodeDib(bytes, scale, mode, &small, &rows, &sinfo)) << at;
            // Sizes: truncated at 1/2 and 1/4, whole MCUs at 1/8.
            if (scale == 8) {
                const int maxH = info.componentCount == 3 ? info.components[1].hRatio : 1;
                const int maxV = info.componentCount == 3 ? info.components[1].vRatio : 1;
                EXPECT_EQ(sinfo.outputWidth, ((info.width - 1) / (8 * maxH) + 1) * maxH) << at;
                EXPECT_EQ(sinfo.outputHeight, ((info.height - 1) / (8 * maxV) + 1) * maxV) << at;
            } else {
                EXPECT_EQ(sinfo.outputWidth, info.width / scale) << at;
                EXPECT_EQ(sinfo.outputHeight, info.height / scale) << at;
            }
            EXPECT_TRUE(fastpathtest::DecodeTccb(bytes, scale, mode, section, &tiledSmall)) << at;
            EXPECT_TRUE(tiledSmall.pixels == small.pixels) << at << ": tiled and bitmap outputs differ";
            int n = 0;
            EXPECT_TRUE(fastpathtest::DecodeLines(bytes, scale, &lines, &n)) << at << " after " << n << " lines";
            EXPECT_TRUE(lines == rows) << at << ": line reading differs from the bitmap decode";
            std::vector<uint8_t> directLines;
            EXPECT_TRUE(fastpathtest::DecodeLines(bytes, scale, &directLines, &n, nullptr, true)) << at;
            EXPECT_TRUE(directLines == rows) << at << ": in-place line reading differs";
            EXPECT_TRUE(decodertest::Djpeg(bytes, "-scale 1/" + std::to_string(scale) + " -dct int -nosmooth",
                                           dir.file("d.jpg"), &peer))
                << at;
            const Comparison s = decodertest::Compare(small, peer);
            if (scale == 2) {
                EXPECT_GE(s.psnr, 34.0) << at;
                floors->half.Add(s, at);
            } else if (scale == 4) {
                // Only the top half of each 4 x 4 cell is read (measured 25.1 dB on a 17 x 15
                // 4:4:0 crop, 27.5 dB on the samples).
                EXPECT_GE(s.psnr, 25.0) << at;
                floors->quarter.Add(s, at);
            } else if (is420) {
                EXPECT_GE(s.psnr, 26.0) << at;
                floors->eighth420.Add(s, at);
            } else {
                EXPECT_GE(s.psnr, 45.0) << at;
                floors->eighth.Add(s, at);
            }
        }
        return true;
    }
};

TEST_F(FastPathPeer, EveryBaselineSampleJpegAtEveryScale) {
    MORVELIN_REQUIRE_SAMPLES();
    Floors floors;
    int checked = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(file);
        if (fastpathtest::FrameMarker(bytes) != 0xC0) continue;
        if (Check(bytes, file, &floors)) ++checked;
    }
    EXPECT_GT(checked, 0);
    floors.Print("samples");
}

struct Variant {
    const char* name;
    const char* options;
};

const Variant kVariants[] = {
    {"420-q75", "-quality 75 -sample 2x2"},
    {"420-q90", "-quality 90 -sample 2x2"},
    {"422-q90", "-quality 90 -sample 2x1"},
    {"440-q50", "-quality 50 -sample 1x2"},
    {"444-q100", "-quality 100 -sample 1x1"},
    {"420-q10", "-quality 10 -baseline -sample 2x2"},
    {"grey-q85", "-quality 85 -grayscale"},
    {"restart1-420", "-quality 75 -sample 2x2 -restart 1"},
    {"restart5B-422", "-quality 70 -sample 2x1 -restart 5B"},
    {"restart4-444", "-quality 80 -sample 1x1 -restart 4B"},
    {"opt-444-q30", "-quality 30 -optimize -sample 1x1"},
};

const int kCrops[][4] = {{0, 0, 1, 1}, {5, 7, 7, 9}, {40, 30, 17, 15}, {100, 50, 33, 31}, {0, 0, 227, 149}};

TEST_F(FastPathPeer, CjpegCorpusAtEveryScale) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<Picture> sources = decodertest::TestPictures();
    if (sources.empty()) {
        if (morvelin_test::UnderCI()) FAIL() << "no PPM test picture in the samples folder";
        GTEST_SKIP() << "no PPM test picture in the samples folder";
    }
    Floors floors;
    for (const Picture& source : sources)
        for (const auto& crop : kCrops) {
            if (crop[0] + crop[2] > source.width || crop[1] + crop[3] > source.height) continue;
            const Picture part = decodertest::Crop(source, crop[0], crop[1], crop[2], crop[3]);
            for (const Variant& v : kVariants) {
                const std::string name =
                    std::string(v.name) + " " + std::to_string(crop[2]) + "x" + std::to_string(crop[3]);
                const std::vector<uint8_t> jpeg = decodertest::Cjpeg(part, v.options, dir.file("c"));
                ASSERT_FALSE(jpeg.empty()) << name;
                EXPECT_TRUE(Check(jpeg, name, &floors)) << name << ": refused";
            }
        }
    floors.Print("corpus");
}

}  // namespace
