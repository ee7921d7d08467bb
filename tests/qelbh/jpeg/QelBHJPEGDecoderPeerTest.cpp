// The decoder against djpeg: every sample JPEG it accepts and a cjpeg corpus made from the
// libjpeg-turbo test picture (crops from 1 x 1 to the whole 227 x 149; baseline, progressive,
// non-interleaved scans; 4:2:0, 4:2:2, 4:4:0, 4:4:4 and grey; restarts; qualities 10 to 100).
// General decoding with box chroma against djpeg -dct int -nosmooth, smooth chroma against djpeg's
// fancy upsampling, and DC-only decoding against djpeg's eighth scale.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderTestSupport.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using decodertest::Comparison;
using decodertest::Floor;
using decodertest::Picture;

struct Variant {
    const char* name;
    const char* options;
    // Smooth chroma is interpolated inside each chroma block, djpeg's across block edges; with
    // the coarse chroma of quality 10 the two part further (measured 41.8 dB).
    double smoothFloor = 44.0;
};

// Option sets of the corpus; "@scans" is replaced by a scans file of three non-interleaved
// baseline scans.
const Variant kVariants[] = {
    {"420-q75", "-quality 75 -sample 2x2"},
    {"422-q90", "-quality 90 -sample 2x1"},
    {"440-q50", "-quality 50 -sample 1x2"},
    {"444-q100", "-quality 100 -sample 1x1"},
    {"420-q10", "-quality 10 -baseline -sample 2x2", 41.5},
    {"grey-q85", "-quality 85 -grayscale"},
    {"prog-420", "-quality 80 -progressive -sample 2x2"},
    {"prog-444", "-quality 95 -progressive -sample 1x1"},
    {"prog-grey", "-quality 60 -progressive -grayscale"},
    {"scans-420", "-quality 75 -sample 2x2 -scans @scans"},
    {"restart1-420", "-quality 75 -sample 2x2 -restart 1"},
    {"restart5B-422", "-quality 70 -sample 2x1 -restart 5B"},
    {"prog-restart5B", "-quality 75 -progressive -restart 5B"},
    {"opt-444-q30", "-quality 30 -optimize -sample 1x1"},
};

const int kCrops[][4] = {{0, 0, 1, 1}, {5, 7, 7, 9}, {40, 30, 17, 15}, {100, 50, 33, 31}, {0, 0, 227, 149}};

class DecoderPeer : public tccbtest::StoreFixture {
protected:
    void SetUp() override {
        Start(1024);
        if (!morvelin_jpeg_test::HaveTool("djpeg") || !morvelin_jpeg_test::HaveTool("cjpeg")) {
            if (morvelin_test::UnderCI()) FAIL() << "djpeg/cjpeg missing under CI";
            GTEST_SKIP() << "djpeg/cjpeg not installed";
        }
    }
};

TEST_F(DecoderPeer, EverySampleJpegDecodesAsDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    Floor plain, smooth, dc, dc420;
    int decoded = 0;
    for (const std::string& file : morvelin_jpeg_test::SampleJpegFiles()) {
        const std::vector<uint8_t> bytes = morvelin_jpeg_test::ReadBytes(file);
        Picture ours, theirs;
        QELBHJIMAGEINFO info{};
        const bool ok = decodertest::Decode(bytes, false, false, section, &ours, &info);
        std::string probe;
        morvelin_jpeg_test::RunCommand("djpeg -verbose -pnm " + dcttest::Quote(file) + " 2>&1 >/dev/null", &probe);
        const bool other = probe.find("precision 12") != std::string::npos ||
                           probe.find("Arith") != std::string::npos || probe.find("arith") != std::string::npos;
        if (!ok) {
            EXPECT_TRUE(other) << file << ": refused but djpeg takes it as an ordinary stream";
            continue;
        }
        ASSERT_TRUE(decodertest::Djpeg(bytes, "-dct int -nosmooth", dir.file("s.jpg"), &theirs)) << file;
        ASSERT_EQ(ours.width, theirs.width) << file;
        ASSERT_EQ(ours.height, theirs.height) << file;
        const Comparison c = decodertest::Compare(ours, theirs);
        EXPECT_GE(c.psnr, 48.0) << file;
        EXPECT_LE(c.worst, 40) << file;
        EXPECT_LE(c.offShare, 0.002) << file;
        plain.Add(c, file);

        Picture oursSmooth, theirsSmooth;
        ASSERT_TRUE(decodertest::Decode(bytes, false, true, section, &oursSmooth)) << file;
        ASSERT_TRUE(decodertest::Djpeg(bytes, "-dct int", dir.file("s.jpg"), &theirsSmooth)) << file;
        const Comparison s = decodertest::Compare(oursSmooth, theirsSmooth);
        EXPECT_GE(s.psnr, 44.0) << file;
        smooth.Add(s, file);

        Picture oursDc, theirsDc;
        ASSERT_TRUE(decodertest::Decode(bytes, true, false, section, &oursDc)) << file;
        ASSERT_TRUE(decodertest::Djpeg(bytes, "-scale 1/8 -nosmooth", dir.file("s.jpg"), &theirsDc)) << file;
        const Comparison d = decodertest::Compare(oursDc, theirsDc);
        const bool is420 = info.componentCount == 3 && info.components[1].hRatio == 2 && info.components[1].vRatio == 2;
        EXPECT_GE(d.psnr, is420 ? 26.0 : 45.0) << file;
        (is420 ? dc420 : dc).Add(d, file);
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
    std::printf("samples: %d decoded; plain floor %.2f dB (%s), worst %d, share %.5f; smooth floor %.2f dB; "
                "DC-only floor %.2f dB, 4:2:0 %.2f dB\n",
                decoded, plain.minPsnr, plain.where.c_str(), plain.worst, plain.worstShare, smooth.minPsnr, dc.minPsnr,
                dc420.minPsnr);
}

TEST_F(DecoderPeer, CjpegCorpusDecodesAsDjpeg) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<Picture> sources = decodertest::TestPictures();
    if (sources.empty()) {
        if (morvelin_test::UnderCI()) FAIL() << "no PPM test picture in the samples folder";
        GTEST_SKIP() << "no PPM test picture in the samples folder";
    }
    const std::string scans = dir.file("scans.txt");
    ASSERT_TRUE(morvelin_jpeg_test::WriteBytes(scans, std::vector<uint8_t>{'0', ';', '1', ';', '2', ';', '\n'}));
    Floor plain, smooth, dc, dc420;
    int files = 0;
    for (const Picture& source : sources)
    for (const auto& crop : kCrops) {
        if (crop[0] + crop[2] > source.width || crop[1] + crop[3] > source.height) continue;
        const Picture part = decodertest::Crop(source, crop[0], crop[1], crop[2], crop[3]);
        for (const Variant& v : kVariants) {
            std::string options = v.options;
            const size_t at = options.find("@scans");
            if (at != std::string::npos) options.replace(at, 6, dcttest::Quote(scans));
            const std::string name = std::string(v.name) + " " + std::to_string(crop[2]) + "x" + std::to_string(crop[3]);
            const std::vector<uint8_t> jpeg = decodertest::Cjpeg(part, options, dir.file("c"));
            ASSERT_FALSE(jpeg.empty()) << name;
            Picture ours, theirs;
            QELBHJIMAGEINFO info{};
            ASSERT_TRUE(decodertest::Decode(jpeg, false, false, section, &ours, &info)) << name;
            ASSERT_TRUE(decodertest::Djpeg(jpeg, "-dct int -nosmooth", dir.file("d.jpg"), &theirs)) << name;
            ASSERT_EQ(ours.width, theirs.width) << name;
            ASSERT_EQ(ours.height, theirs.height) << name;
            const Comparison c = decodertest::Compare(ours, theirs);
            EXPECT_GE(c.psnr, 48.0) << name;
            EXPECT_LE(c.worst, 40) << name;
            EXPECT_LE(c.offShare, 0.002) << name;
            plain.Add(c, name);

            Picture oursSmooth, theirsSmooth;
            ASSERT_TRUE(decodertest::Decode(jpeg, false, true, section, &oursSmooth)) << name;
            ASSERT_TRUE(decodertest::Djpeg(jpeg, "-dct int", dir.file("d.jpg"), &theirsSmooth)) << name;
            const Comparison s = decodertest::Compare(oursSmooth, theirsSmooth);
            EXPECT_GE(s.psnr, v.smoothFloor) << name;
            smooth.Add(s, name);

            Picture oursDc, theirsDc;
            ASSERT_TRUE(decodertest::Decode(jpeg, true, false, section, &oursDc)) << name;
            ASSERT_TRUE(decodertest::Djpeg(jpeg, "-scale 1/8 -nosmooth", dir.file("d.jpg"), &theirsDc)) << name;
            const Comparison d = decodertest::Compare(oursDc, theirsDc);
            const bool is420 =
                info.componentCount == 3 && info.components[1].hRatio == 2 && info.components[1].vRatio == 2;
            EXPECT_GE(d.psnr, is420 ? 26.0 : 45.0) << name;
            (is420 ? dc420 : dc).Add(d, name);
            ++files;
        }
    }
    std::printf("corpus: %d files; plain floor %.2f dB (%s), worst %d, share %.5f; smooth floor %.2f dB (%s); "
                "DC-only floor %.2f dB (%s), 4:2:0 %.2f dB\n",
                files, plain.minPsnr, plain.where.c_str(), plain.worst, plain.worstShare, smooth.minPsnr,
                smooth.where.c_str(), dc.minPsnr, dc.where.c_str(), dc420.minPsnr);
}

}  // namespace
