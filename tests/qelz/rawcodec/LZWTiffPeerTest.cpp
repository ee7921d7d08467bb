// The TIFF LZW codec against libtiff: strips of our encoder, placed in TIFF files by the
// test-side builder, pass `tiffinfo -D` and decode through libtiff to the same bytes; LZW strips
// written by libtiff (tiffcp -c lzw, -c lzw:2 from the sample TIFFs) and by ImageMagick decode
// through our decoder to libtiff's bytes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/rawcodec/LZWTiffTestSupport.h"
#include "support/TestSupport.h"

// After our headers: libtiff defines macros named like some of our enumerators.
#include <tiffio.h>

using namespace lzw_test;
using morvelin_peer::ShellQuote;

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Swaps the bytes of 16-bit samples: libtiff hands decoded 16-bit samples in memory order.
void Swap16(Bytes* b) {
    for (size_t i = 0; i + 1 < b->size(); i += 2) std::swap((*b)[i], (*b)[i + 1]);
}

// Every strip of the file's first directory through libtiff and through our decoder; the
// number of strips compared, or -1 when the file is not a contiguous stripped LZW image.
int CompareStrips(const std::string& path, std::string* why) {
    TIFFSetWarningHandler(nullptr);
    TiffPtr tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) return *why = "libtiff cannot open", -1;
    uint16_t comp = 0, bits = 1, spp = 1, planar = 1, pred = 1;
    uint32_t width = 0, length = 0, rps = 0;
    TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &comp);
    if (comp != COMPRESSION_LZW || TIFFIsTiled(tif.get())) return *why = "not stripped LZW", -1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PREDICTOR, &pred);
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rps);
    if (planar != 1) return *why = "planar", -1;
    if (pred == 3) return *why = "floating-point predictor", -1;
    Geometry g;
    g.width = int32_t(width), g.length = int32_t(length), g.rowsPerStrip = int32_t(std::min<uint32_t>(rps, length));
    g.bits = bits, g.spp = spp, g.predictor = pred;
    const bool big = TIFFIsBigEndian(tif.get()) != 0;
    QelZDecompressorLZWTiff dec;
    dec.InitData(MakeIfd(g), big);
    uint64_t* counts = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t strips = TIFFNumberOfStrips(tif.get());
    for (uint32_t s = 0; s < strips; ++s) {
        Bytes raw(size_t(counts[s]));
        if (TIFFReadRawStrip(tif.get(), s, raw.data(), tmsize_t(raw.size())) != tmsize_t(raw.size()))
            return *why = "raw strip unreadable", -1;
        Bytes ref(size_t(TIFFVStripSize(tif.get(), g.rowsPerStrip)));
        const tmsize_t n = TIFFReadEncodedStrip(tif.get(), s, ref.data(), tmsize_t(ref.size()));
        if (n < 0) return *why = "libtiff cannot decode", -1;
        ref.resize(size_t(n));
        if (dec.DecodeLzwBuffer(raw.data(), int32_t(raw.size()), int32_t(s)) != 0) {
            *why = "our decoder failed on strip " + std::to_string(s);
            return 0;
        }
        Bytes ours(dec.GetDecodeBuffer(), dec.GetDecodeBuffer() + dec.GetDecodeBufferSize());
        if (bits == 16 && big) Swap16(&ours);
        if (ours != ref) {
            *why = "strip " + std::to_string(s) + " differs";
            return 0;
        }
    }
    return int(strips);
}

std::vector<std::string> SampleTiffs() {
    std::vector<std::string> out;
    const std::string dir = morvelin_test::SamplesDir() + "/tiff";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name, low = n;
            std::transform(low.begin(), low.end(), low.begin(), ::tolower);
            if (low.size() > 4 && (low.rfind(".tif") == low.size() - 4 || low.rfind(".tiff") == low.size() - 5))
                out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(LZWTiffPeer, OurStripsReadByLibtiff) {
    MORVELIN_REQUIRE_TOOL("tiffinfo");
    morvelin_test::TempDir tmp;
    std::mt19937 rng(3);
    struct Case {
        bool big;
        int32_t width, length, rps, bits, spp, predictor;
    };
    const Case cases[] = {
        {false, 97, 31, 8, 8, 3, 1}, {false, 97, 31, 8, 8, 3, 2},   {true, 64, 20, 1, 8, 4, 2},
        {false, 50, 9, 9, 8, 1, 2},  {false, 33, 17, 5, 16, 3, 2}, {true, 33, 17, 5, 16, 3, 2},
        {true, 40, 12, 12, 16, 1, 1}, {false, 2000, 40, 16, 8, 3, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        Geometry g;
        g.width = c.width, g.length = c.length, g.rowsPerStrip = c.rps, g.bits = c.bits, g.spp = c.spp;
        g.predictor = c.predictor;
        const size_t rowBytes = size_t(c.width) * c.spp * c.bits / 8;
        // A noisy ramp, so the predictor has something to remove.
        Bytes image(rowBytes * c.length);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i % rowBytes) / 5 + rng() % 4);
        std::vector<Bytes> strips;
        for (int32_t y = 0; y < c.length; y += c.rps) {
            const size_t rows = size_t(std::min(c.rps, c.length - y));
            strips.push_back(Encode(Bytes(image.begin() + y * rowBytes, image.begin() + (y + rows) * rowBytes), g, c.big));
            ASSERT_FALSE(strips.back().empty());
        }
        morvelin_tiff::TiffBytes t(c.big);
        t.Header(0);
        const std::vector<uint32_t> offsets = t.Strips(strips);
        std::vector<uint32_t> counts;
        for (const Bytes& s : strips) counts.push_back(uint32_t(s.size()));
        std::vector<uint16_t> bps(size_t(c.spp), uint16_t(c.bits));
        std::vector<morvelin_tiff::Entry> e{
            t.Long(256, {uint32_t(c.width)}), t.Long(257, {uint32_t(c.length)}), t.Short(258, bps),
            t.Short(259, {5}), t.Short(262, {uint16_t(c.spp >= 3 ? 2 : 1)}), t.Long(273, offsets),
            t.Short(277, {uint16_t(c.spp)}), t.Long(278, {uint32_t(c.rps)}), t.Long(279, counts),
            t.Short(284, {1})};
        if (c.spp == 4) e.push_back(t.Short(338, {2}));
        if (c.predictor == 2) e.push_back(t.Short(317, {2}));
        std::sort(e.begin(), e.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
        t.SetIFD0(t.Directory(e));
        const std::string path = tmp.file("ours" + std::to_string(index++) + ".tif");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(t.Data().data(), 1, t.Data().size(), f);
        fclose(f);

        std::string out, err;
        EXPECT_EQ(morvelin_peer::Run("tiffinfo -D " + ShellQuote(path) + " >/dev/null", &out, &err), 0) << path;
        EXPECT_EQ(err, "") << path;

        TIFFSetWarningHandler(nullptr);
        TiffPtr tif(TIFFOpen(path.c_str(), "r"));
        ASSERT_TRUE(tif) << path;
        Bytes all;
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif.get()); ++s) {
            Bytes strip(size_t(TIFFStripSize(tif.get())));
            const tmsize_t n = TIFFReadEncodedStrip(tif.get(), s, strip.data(), tmsize_t(strip.size()));
            ASSERT_GT(n, 0) << path << " strip " << s;
            strip.resize(size_t(n));
            all.insert(all.end(), strip.begin(), strip.end());
        }
        if (c.bits == 16 && c.big) Swap16(&all);
        EXPECT_TRUE(all == image) << path;
        // And our own decoder reads them back through the same path as libtiff's strips.
        std::string why;
        EXPECT_EQ(CompareStrips(path, &why), int(strips.size())) << path << ": " << why;
    }
}

TEST(LZWTiffPeer, LibtiffStripsReadByUs) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("tiffcp");
    morvelin_test::TempDir tmp;
    int files = 0, strips = 0, index = 0;
    std::vector<std::string> made;
    for (const std::string& src : SampleTiffs()) {
        // LZW files of the samples folder as they stand.
        made.push_back(src);
        for (const char* codec : {"lzw", "lzw:2"})
            for (const char* order : {"-B", "-L"}) {
                const std::string dst = tmp.file("cp" + std::to_string(index++) + ".tif");
                std::string out, err;
                if (morvelin_peer::Run(std::string("tiffcp -s -p contig -r 7 -c ") + codec + " " + order + " " + ShellQuote(src) +
                            " " + ShellQuote(dst) + " 2>/dev/null",
                        &out) == 0)
                    made.push_back(dst);
            }
    }
    if (morvelin_peer::HaveTool("convert")) {
        // ImageMagick's own writer, 8 and 16 bits, with and without the predictor.
        const char* opts[] = {"logo: -compress lzw", "logo: -compress lzw -define tiff:predictor=2",
                              "rose: -depth 16 -compress lzw -define tiff:predictor=2",
                              "rose: -depth 16 -compress lzw -endian MSB", "logo: -monochrome -compress lzw"};
        for (const char* o : opts) {
            const std::string dst = tmp.file("im" + std::to_string(index++) + ".tif");
            std::string out;
            if (morvelin_peer::Run(std::string("convert ") + o + " " + ShellQuote(dst) + " 2>/dev/null", &out) == 0) made.push_back(dst);
        }
    }
    for (const std::string& path : made) {
        std::string why;
        const int n = CompareStrips(path, &why);
        if (n < 0) continue;  // not a contiguous stripped LZW image
        EXPECT_GT(n, 0) << path << ": " << why;
        ++files;
        strips += n;
    }
    // The conversions give 8- and 16-bit, both byte orders, with and without the predictor.
    EXPECT_GE(files, 20);
    EXPECT_GE(strips, 100);
}
