// The TIFF file input against libtiff: every TIFF of the samples folder reads equal to libtiff's
// decoding at reduction factors 1, 2 and 3 or is refused for a layout the input does not read;
// files written by tiffcp and ImageMagick (uncompressed, LZW with and without the predictor,
// 8 and 16 bits, both byte orders, several rows per strip, bilevel, grey, RGBA) read bit-exactly;
// every truncation of every sample TIFF fails cleanly.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/input/TiffInputTestSupport.h"
#include "qele/input/TiffOracle.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace {

using morvelin_peer::ShellQuote;
using tifftest::Bytes;

const char* const kConvert = "/usr/bin/convert";

Bytes FileBytes(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

bool IsTiff(const std::string& head) {
    return head.size() >= 4 && ((head.compare(0, 4, std::string("II*\0", 4)) == 0) ||
                                (head.compare(0, 4, std::string("MM\0*", 4)) == 0) ||
                                (head.compare(0, 4, std::string("II+\0", 4)) == 0) ||
                                (head.compare(0, 4, std::string("MM\0+", 4)) == 0));
}

std::vector<std::string> SampleTiffs() {
    // By content, so that a TIFF under any name is taken; raw containers built on TIFF
    // (DNG, NEF, ...) are kept out by their folders' extensions.
    std::vector<std::string> out;
    for (const std::string& f : morvelin_peer::SampleFilesByContent(4, &IsTiff)) {
        std::string ext = f.substr(f.find_last_of('.') + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == "tif" || ext == "tiff") out.push_back(f);
    }
    return out;
}

class TiffPeer : public nodetest::NodeFixture {
protected:
    // Reads the file through the input at factor f and compares with libtiff. Returns false when
    // the file was refused as the oracle expects.
    void Check(const std::string& path, int f, bool* read) {
        SCOPED_TRACE(path + " at factor " + std::to_string(f));
        *read = false;
        const tifforacle::Decoded d = tifforacle::Decode(path);
        const int form = tifforacle::FormOf(d);
        const bool reducible = form == 25 || form == 49;
        const int32_t request = (form == 49 && f != 1) ? 32 : -2;
        std::unique_ptr<tifftest::Opened> o = tifftest::Open(FileBytes(path), request, f);
        if (form == 0) {
            EXPECT_NE(o->status, 0) << "a layout the input does not read must be refused";
            return;
        }
        ASSERT_TRUE(d.ok) << "libtiff cannot read a file of a served form";
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetImageInfoPtr()->GetPixelFormatII(), form);
        int16_t st = 0;
        if (f != 1 && !reducible) {
            EXPECT_EQ(o->node->OpenSequentialRead(nullptr, nullptr), -1);
            return;
        }
        const _QELZRECT r = o->node->GetImageRect();
        EXPECT_EQ(r.right, int32_t(d.width) / f);
        EXPECT_EQ(r.bottom, int32_t(d.height) / f);
        const Bytes got = tifftest::ReadAll(*o->node, nullptr, &st);
        ASSERT_EQ(st, 0);
        if (form == 49 && f == 1) {
            EXPECT_EQ(o->node->GetPixelFormat(), 64);
            EXPECT_TRUE(got == tifforacle::Expected64(d));
        } else {
            EXPECT_EQ(o->node->GetPixelFormat(), 32);
            const _QELZPIXEL64 lo = o->node->GetPixelMinValue(), hi = o->node->GetPixelMaxValue();
            const uint8_t loC[3] = {uint8_t(std::min<int>(lo.b, 255)), uint8_t(std::min<int>(lo.g, 255)),
                                    uint8_t(std::min<int>(lo.r, 255))};
            const uint8_t hiC[3] = {uint8_t(std::min<int>(hi.b, 255)), uint8_t(std::min<int>(hi.g, 255)),
                                    uint8_t(std::min<int>(hi.r, 255))};
            const Bytes want = tifforacle::Expected32(d, f, loC, hiC);
            ASSERT_EQ(got.size(), want.size());
            size_t first = 0;
            while (first < got.size() && got[first] == want[first]) ++first;
            EXPECT_EQ(first, got.size()) << "first difference at byte " << first;
        }
        // A rectangle inside the image reads the same pixels as the whole image has there.
        if (r.right > 8 && r.bottom > 4) {
            const _QELZRECT part{3, 2, r.right - 2, r.bottom - 1};
            const Bytes sub = tifftest::ReadAll(*o->node, &part, &st);
            ASSERT_EQ(st, 0);
            const size_t px = size_t(o->node->GetPixelBytes());
            Bytes want;
            for (int32_t y = part.top; y < part.bottom; ++y)
                want.insert(want.end(), got.begin() + long((size_t(y) * size_t(r.right) + size_t(part.left)) * px),
                            got.begin() + long((size_t(y) * size_t(r.right) + size_t(part.right)) * px));
            EXPECT_TRUE(sub == want);
        }
        *read = true;
    }
};

TEST_F(TiffPeer, EverySampleTiffReadsLikeLibtiffOrIsRefused) {
    MORVELIN_REQUIRE_SAMPLES();
    const std::vector<std::string> files = SampleTiffs();
    ASSERT_FALSE(files.empty());
    int readCount = 0, refused = 0;
    for (const std::string& path : files) {
        for (int f : {1, 2, 3}) {
            bool read = false;
            Check(path, f, &read);
            if (f == 1) (read ? readCount : refused)++;
        }
    }
    // The folder holds both kinds: strip RGB files and tiled, planar, deflate and BigTIFF ones.
    EXPECT_GT(readCount, 0);
    EXPECT_GT(refused, 0);
}

// Files written by tiffcp and ImageMagick from a piece of a sample image.
TEST_F(TiffPeer, FilesWrittenByTiffcpAndImageMagick) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("tiffcp");
    MORVELIN_REQUIRE_TOOL(kConvert);
    std::string source;
    for (const std::string& f : SampleTiffs())
        if (tifforacle::FormOf(tifforacle::Decode(f, false)) == 25) source = f;
    ASSERT_FALSE(source.empty());
    morvelin_test::TempDir tmp;
    std::string out;
    const std::string src8 = tmp.file("src8.tif"), src16 = tmp.file("src16.tif");
    ASSERT_EQ(morvelin_peer::Run(std::string(kConvert) + " " + ShellQuote(source + "[0]") +
                                     " -crop 203x77+101+57 +repage -strip -depth 8 " + ShellQuote(src8),
                                 &out),
              0);
    ASSERT_EQ(morvelin_peer::Run(std::string(kConvert) + " " + ShellQuote(src8) + " -depth 16 " + ShellQuote(src16), &out), 0);

    struct Variant {
        std::string name, command;  // command with {in} and {out}
    };
    std::vector<Variant> variants;
    for (const char* in : {"src8", "src16"})
        for (const char* c : {"none", "lzw", "lzw:2"})
            for (const char* order : {"-B", "-L"})
                for (const char* rows : {"1", "7", "77"}) {
                    const std::string name = std::string(in) + "_" + c + order + "_r" + rows;
                    variants.push_back({name, std::string("tiffcp -c ") + c + " " + order + " -r " + rows + " " +
                                                  ShellQuote(tmp.file(std::string(in) + ".tif")) + " {out}"});
                }
    const std::string conv = std::string(kConvert) + " " + ShellQuote(src8) + " ";
    variants.push_back({"im_depth16", conv + "-depth 16 {out}"});
    variants.push_back({"im_depth16_lzw", conv + "-depth 16 -compress LZW {out}"});
    variants.push_back({"im_monochrome", conv + "-monochrome -depth 1 {out}"});
    variants.push_back({"im_grey", conv + "-colorspace Gray -depth 8 {out}"});
    variants.push_back({"im_rgba", conv + "-alpha set -channel A -evaluate set 40% +channel {out}"});
    variants.push_back({"im_rgba_lzw", conv + "-alpha set -channel A -evaluate set 40% +channel -compress LZW {out}"});
    variants.push_back({"im_lzw", conv + "-compress LZW {out}"});

    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string file = tmp.file(v.name + ".tif");
        std::string cmd = v.command;
        cmd.replace(cmd.find("{out}"), 5, ShellQuote(file));
        ASSERT_EQ(morvelin_peer::Run(cmd, &out), 0) << cmd;
        const tifforacle::Decoded d = tifforacle::Decode(file);
        const int form = tifforacle::FormOf(d);
        ASSERT_NE(form, 0);
        for (int f : {1, 2}) {
            bool read = false;
            Check(file, f, &read);
            // Only RGB is reduced; the other forms refuse the read at a factor.
            EXPECT_EQ(read, f == 1 || form == 25 || form == 49);
        }
    }
}

// Every sample TIFF cut at every 1 KiB step: the open and every line either succeed or fail with
// a status. Per cut, a narrow piece of 17 rows spread over the image and the last rows across the
// full width are read (the rows of a whole file are checked above).
TEST_F(TiffPeer, EveryTruncationOfEverySampleFailsCleanly) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : SampleTiffs()) {
        SCOPED_TRACE(path);
        const Bytes whole = FileBytes(path);
        for (size_t cut = 0; cut < whole.size(); cut += 1024) {
            std::unique_ptr<tifftest::Opened> o = tifftest::OpenView(whole.data(), cut);
            if (o->status != 0) continue;
            const _QELZRECT r = o->node->GetImageRect();
            int16_t st = 0;
            for (int k = 0; k <= 16; ++k) {
                const int32_t y = int32_t(int64_t(r.bottom - 1) * k / 16);
                const _QELZRECT piece{std::max(0, r.right - 9), y, r.right, y + 1};
                tifftest::ReadAll(*o->node, &piece, &st);
            }
            const _QELZRECT bottom{0, std::max(0, r.bottom - 2), r.right, r.bottom};
            tifftest::ReadAll(*o->node, &bottom, &st);
        }
    }
}

}  // namespace
