// Image quality of the simple demosaics against ground truths and a peer.
//
// Ground truths: the colour photographs of scikit-image's data folder, every PPM of the samples
// folder, and every JPEG of the samples folder that djpeg decodes (at 1/4 scale above 4
// megapixels). Each is taken to linear light (IEC 61966-2-1) x 15000, rounded, and mosaiced in
// all four Bayer phases. PSNR: linear, peak 16383, three channels, the frame less 16 pixels at
// each edge, against the linear original.
//
// The peer is LibRaw's dcraw_emu on the same mosaic written as a 16-bit DNG (black 0, white
// 16383, identity ColorMatrix1, AsShotNeutral 1 1 1): `dcraw_emu -c 0 -q N -4 -o 0 -r 1 1 1 1`
// with N = 0 (bilinear) and 3 (AHD); its 16-bit output is divided by its gain 65535/16383
// first. The peer's figures are slow to make, so they live in the committed table
// data/DemosaicQuality.tsv with ours; the test recomputes ours and checks them against the
// table: bilinear at most 0.01 dB below the peer's bilinear on every mosaic, never below its
// recorded floor, and nearest neighbour and Demosaic0 below bilinear. A ground truth missing
// from the table gets the peer's figures computed on the spot. With MORVELIN_DEMOSAIC_TABLE set
// to a path, the test writes the full table (peer figures recomputed) there.
//
// The stages before and beside the demosaic, in further columns of the same table:
// - defects: 0.1 % of the samples (deterministic places) set to 0 or the white level and listed
//   in a defect map; defects -> bilinear within 0.1 dB of bilinear on the undamaged mosaic and at
//   most 0.05 dB below `dcraw_emu -c 0 -q 0 -P <list>`;
// - four colours: the extra-filter places of one green phase carry the mean of green and blue;
//   the four-colour stage -> bilinear within 2 dB of bilinear on the plain mosaic;
// - half size: half-size bilinear equals full-size bilinear's PSNR at its sample points; against
//   the 2 x 2 box-reduced original (frame less 8 pixels) it is recorded beside `dcraw_emu -h`
//   (which does not sample, so it is expected higher; recorded, not a target).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDefects.h"
#include "qele/demosaic/QelEISDevelopDemosaic0.h"
#include "qele/demosaic/QelEISDevelopDemosaic43A.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicHalfBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicNN.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/TiffBytes.h"
#include "support/TestSupport.h"

namespace {

using demosaictest::BayerMemoryNode;

constexpr double kPeak = 16383.0;
constexpr double kScale = 15000.0;
constexpr int32_t kBorder = 16;
constexpr double kPeerGain = 65535.0 / 16383.0;
const char* const kMethods[] = {"D0", "NN", "BL"};

struct Netpbm {
    int32_t width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint16_t> samples;
};

// Parses a binary PGM or PPM (8 or 16 bits); false for anything else.
bool ParseNetpbm(const std::string& data, Netpbm* out) {
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
    out->channels = data[1] == '6' ? 3 : 1;
    size_t pos = 2;
    int64_t values[3];
    for (int i = 0; i < 3; ++i) {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        int64_t v = 0;
        size_t digits = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])) && digits < 9) {
            v = v * 10 + (data[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0) return false;
        values[i] = v;
    }
    ++pos;  // the single white space after the maximum
    out->width = int32_t(values[0]);
    out->height = int32_t(values[1]);
    out->maxval = int32_t(values[2]);
    if (out->width < 1 || out->height < 1 || out->maxval < 1 || out->maxval > 65535) return false;
    const int32_t bytes = out->maxval > 255 ? 2 : 1;
    const uint64_t n = uint64_t(out->width) * uint64_t(out->height) * uint64_t(out->channels);
    if (n > (1u << 28) || pos + n * uint64_t(bytes) > data.size()) return false;
    out->samples.resize(size_t(n));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + pos;
    for (size_t i = 0; i < size_t(n); ++i)
        out->samples[i] = bytes == 2 ? uint16_t((p[2 * i] << 8) | p[2 * i + 1]) : p[i];
    return true;
}

// The width and height in a JPEG's first frame header; false when none is found.
bool JpegSize(const std::string& data, int32_t* w, int32_t* h) {
    size_t pos = 2;
    while (pos + 9 < data.size()) {
        if (static_cast<unsigned char>(data[pos]) != 0xFF) return false;
        const unsigned char marker = static_cast<unsigned char>(data[pos + 1]);
        const size_t len = (static_cast<unsigned char>(data[pos + 2]) << 8) | static_cast<unsigned char>(data[pos + 3]);
        if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            *h = (static_cast<unsigned char>(data[pos + 5]) << 8) | static_cast<unsigned char>(data[pos + 6]);
            *w = (static_cast<unsigned char>(data[pos + 7]) << 8) | static_cast<unsigned char>(data[pos + 8]);
            return true;
        }
        pos += 2 + len;
    }
    return false;
}

struct Truth {
    std::string name;                // "<folder kind>:<relative path>"
    int32_t width = 0, height = 0;
    std::vector<uint16_t> rgb;       // linear light x 15000, red, green, blue
};

double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

bool MakeTruth(const std::string& name, const Netpbm& img, Truth* t) {
    t->name = name;
    t->width = img.width;
    t->height = img.height;
    t->rgb.resize(size_t(img.width) * size_t(img.height) * 3);
    std::vector<uint16_t> table(size_t(img.maxval) + 1);
    for (int32_t v = 0; v <= img.maxval; ++v)
        table[size_t(v)] = uint16_t(std::lround(SrgbToLinear(double(v) / img.maxval) * kScale));
    for (size_t i = 0; i < size_t(img.width) * size_t(img.height); ++i)
        for (size_t c = 0; c < 3; ++c)
            t->rgb[i * 3 + c] = table[img.samples[i * size_t(img.channels) + (img.channels == 3 ? c : 0)]];
    return true;
}

std::vector<std::string> ListFiles(const std::string& dir, bool recursive) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string path = dir + "/" + n;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                for (const std::string& s : ListFiles(path, true)) out.push_back(n + "/" + s);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(n);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Decodes a JPEG with djpeg (at 1/4 scale above 4 megapixels); false when djpeg refuses it or
// warns.
bool DecodeJpeg(const std::string& path, Netpbm* img) {
    int32_t w = 0, h = 0;
    const std::string data = morvelin_test::ReadWholeFile(path);
    if (!JpegSize(data, &w, &h)) return false;
    const bool quarter = int64_t(w) * int64_t(h) > 4000000;
    std::string out;
    const int rc = morvelin_peer::Run(std::string("djpeg -pnm ") + (quarter ? "-scale 1/4 " : "") +
                                          morvelin_peer::ShellQuote(path), &out);
    return rc == 0 && ParseNetpbm(out, img);
}

// A colour photograph of the scikit-image data folder: colour pixels, both sides at least 256
// and at least 4096 distinct colours (drawings, charts and text images have far fewer).
bool IsColourPhotograph(const Netpbm& img) {
    if (img.channels != 3 || img.width < 256 || img.height < 256 || img.maxval != 255) return false;
    std::set<uint32_t> colours;
    bool gray = true;
    for (size_t i = 0; i + 2 < img.samples.size(); i += 3) {
        const uint32_t r = img.samples[i], g = img.samples[i + 1], b = img.samples[i + 2];
        if (r != g || g != b) gray = false;
        if (colours.size() < 4096) colours.insert((r << 16) | (g << 8) | b);
    }
    return !gray && colours.size() >= 4096;
}

std::string SkimageDataDir() {
    if (const char* env = std::getenv("MORVELIN_SKIMAGE_DATA")) return env;
    for (const char* dir : {"/usr/lib/python3/dist-packages/skimage/data", "/usr/share/python3-skimage/data"}) {
        struct stat st;
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return "";
}

std::vector<Truth> LoadTruths(std::string* skipped) {
    std::vector<Truth> truths;
    const std::string sk = SkimageDataDir();
    for (const std::string& f : ListFiles(sk, false)) {
        const std::string l = Lower(f);
        Netpbm img;
        bool ok = false;
        if (EndsWith(l, ".png")) {
            std::string out;
            ok = morvelin_peer::Run("pngtopnm " + morvelin_peer::ShellQuote(sk + "/" + f), &out) == 0 &&
                 ParseNetpbm(out, &img);
        } else if (EndsWith(l, ".jpg") || EndsWith(l, ".jpeg")) {
            ok = DecodeJpeg(sk + "/" + f, &img);
        }
        if (!ok || !IsColourPhotograph(img)) continue;
        Truth t;
        MakeTruth("skimage:" + f, img, &t);
        truths.push_back(std::move(t));
    }
    const std::string samples = morvelin_test::SamplesDir();
    for (const std::string& f : ListFiles(samples, true)) {
        const std::string l = Lower(f);
        Netpbm img;
        bool ok = false;
        if (EndsWith(l, ".ppm")) {
            ok = ParseNetpbm(morvelin_test::ReadWholeFile(samples + "/" + f), &img) && img.channels == 3;
        } else if (EndsWith(l, ".jpg") || EndsWith(l, ".jpeg")) {
            ok = DecodeJpeg(samples + "/" + f, &img);
            if (!ok) *skipped += " " + f;
        }
        // The frame less its border must hold pixels.
        if (!ok || img.width <= 2 * kBorder + 2 || img.height <= 2 * kBorder + 2) continue;
        Truth t;
        MakeTruth("samples:" + f, img, &t);
        truths.push_back(std::move(t));
    }
    return truths;
}

// ---- Our methods ----

double OurPsnr(int32_t method, const Truth& t, const std::vector<uint16_t>& mosaic, int32_t phase) {
    BayerMemoryNode src(t.width, t.height, phase);
    src.Pixels() = mosaic;
    std::unique_ptr<QelEISDevelopDemosaicBayer48> node;
    if (method == 0) node.reset(new QelEISDevelopDemosaic0);
    if (method == 1) node.reset(new QelEISDevelopDemosaicNN);
    if (method == 2) node.reset(new QelEISDevelopDemosaicBL);
    EXPECT_EQ(node->SetSrc(&src), 0);
    std::vector<_QELZPIXEL48> out(size_t(t.width) * size_t(t.height));
    EXPECT_EQ(node->OpenSequentialRead(nullptr, nullptr), 0);
    for (int32_t y = 0; y < t.height; ++y) EXPECT_EQ(node->GetLine(&out[size_t(y) * size_t(t.width)]), 0);
    EXPECT_EQ(node->CloseSequentialRead(), 0);
    return demosaictest::Psnr(t.rgb, t.width, t.height, kBorder, kPeak, [&](int32_t x, int32_t y, int32_t c) {
        const _QELZPIXEL48& p = out[size_t(y) * size_t(t.width) + size_t(x)];
        return double(c == 0 ? p.r : (c == 1 ? p.g : p.b));
    });
}

// ---- The stages before and beside the demosaic ----

// The bilinear output of a chain over the mosaic: the four-colour stage first for an address of
// 4 to 11, the defect node with the map when one is given.
std::vector<_QELZPIXEL48> StageBL(const Truth& t, const std::vector<uint16_t>& mosaic, int32_t address,
                                  const QelZPixelDefects* map) {
    BayerMemoryNode src(t.width, t.height, address);
    src.Pixels() = mosaic;
    QelEISDevelopDemosaic43A four;
    QelEISDevelopDefects defects;
    QelEISDevelopDemosaicBL bl;
    QelEImageServer* end = &src;
    if (address >= 4) {
        EXPECT_EQ(four.SetSrc(end), 0);
        end = &four;
    }
    if (map) {
        EXPECT_EQ(defects.SetPixelDefects(map), 0);
        EXPECT_EQ(defects.SetSrc(end), 0);
        end = &defects;
    }
    EXPECT_EQ(bl.SetSrc(end), 0);
    std::vector<_QELZPIXEL48> out(size_t(t.width) * size_t(t.height));
    EXPECT_EQ(bl.OpenSequentialRead(nullptr, nullptr), 0);
    for (int32_t y = 0; y < t.height; ++y) EXPECT_EQ(bl.GetLine(&out[size_t(y) * size_t(t.width)]), 0);
    EXPECT_EQ(bl.CloseSequentialRead(), 0);
    return out;
}

double PsnrOf(const Truth& t, const std::vector<_QELZPIXEL48>& out) {
    return demosaictest::Psnr(t.rgb, t.width, t.height, kBorder, kPeak, [&](int32_t x, int32_t y, int32_t c) {
        const _QELZPIXEL48& p = out[size_t(y) * size_t(t.width) + size_t(x)];
        return double(c == 0 ? p.r : (c == 1 ? p.g : p.b));
    });
}

// 0.1 % of the places (at least one), alternately set to 0 and the white level.
std::vector<std::pair<int32_t, int32_t>> DamagePlaces(const Truth& t, int32_t phase) {
    const size_t n = std::max<size_t>(1, size_t(t.width) * size_t(t.height) / 1000);
    std::set<std::pair<int32_t, int32_t>> chosen;
    uint32_t state = 2463534242u ^ uint32_t(t.width * 31 + t.height * 17 + phase);
    while (chosen.size() < n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int32_t x = int32_t(state % uint32_t(t.width));
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        chosen.insert({x, int32_t(state % uint32_t(t.height))});
    }
    return std::vector<std::pair<int32_t, int32_t>>(chosen.begin(), chosen.end());
}

// The box-reduced original: the mean of each 2 x 2 block, red, green, blue.
std::vector<double> BoxHalf(const Truth& t) {
    const int32_t w = t.width / 2, h = t.height / 2;
    std::vector<double> out(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                double s = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        s += t.rgb[(size_t(2 * y + dy) * size_t(t.width) + size_t(2 * x + dx)) * 3 + size_t(c)];
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = s / 4;
            }
    return out;
}

// PSNR over a half-size frame of w x h (frame less 8 pixels) against reference values ref(x, y, c).
template <class Ref, class Get>
double HalfPsnr(int32_t w, int32_t h, Ref ref, Get get) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = kBorder / 2; y < h - kBorder / 2; ++y)
        for (int32_t x = kBorder / 2; x < w - kBorder / 2; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const double d = get(x, y, c) - ref(x, y, c);
                sum += d * d;
                ++n;
            }
    if (n == 0) return 0;
    return sum <= 0 ? 999.0 : 10.0 * std::log10(kPeak * kPeak / (sum / double(n)));
}

// ---- The peer ----

// The DNG CFAPattern of a phase: colours (0 red, 1 green, 2 blue) of the 2 x 2 repeat.
morvelin_tiff::Bytes CfaPattern(int32_t phase) {
    morvelin_tiff::Bytes p;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) p.push_back(uint8_t(demosaictest::BayerChannel(phase, x, y)));
    return p;
}

// The peer's PSNR with -q quality, or NaN when it fails.
// The peer's output of the mosaic as a 16-bit DNG with `flags` added to its command line;
// false when it fails.
bool PeerRun(const Truth& t, const std::vector<uint16_t>& mosaic, int32_t phase, const std::string& flags,
             const morvelin_test::TempDir& dir, Netpbm* img) {
    morvelin_tiff::Bytes strip;
    strip.reserve(mosaic.size() * 2);
    for (uint16_t v : mosaic) {
        strip.push_back(uint8_t(v));
        strip.push_back(uint8_t(v >> 8));
    }
    morvelin_tiff::DngRawOptions options;
    options.cfaPattern = CfaPattern(phase);
    options.whiteLevel = 16383;
    options.asShotNeutral = {{1, 1}, {1, 1}, {1, 1}};
    const morvelin_tiff::Bytes dng = morvelin_tiff::TiffBytes::Dng(false, true, uint16_t(t.width), uint16_t(t.height),
                                                                   16, &strip, 1, options);
    const std::string path = dir.file("mosaic.dng");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
    }
    std::remove((path + ".ppm").c_str());
    std::string out;
    const int rc = morvelin_peer::Run("dcraw_emu -c 0 " + flags + " -4 -o 0 -r 1 1 1 1 " +
                                          morvelin_peer::ShellQuote(path), &out);
    return rc == 0 && ParseNetpbm(morvelin_test::ReadWholeFile(path + ".ppm"), img) && img->channels == 3;
}

// The peer's PSNR with -q quality (and further options), or NaN when it fails.
double PeerPsnr(const Truth& t, const std::vector<uint16_t>& mosaic, int32_t phase, int32_t quality,
                const morvelin_test::TempDir& dir, const std::string& more = "") {
    Netpbm img;
    if (!PeerRun(t, mosaic, phase, "-q " + std::to_string(quality) + more, dir, &img) || img.width != t.width ||
        img.height != t.height)
        return std::nan("");
    return demosaictest::Psnr(t.rgb, t.width, t.height, kBorder, kPeak, [&](int32_t x, int32_t y, int32_t c) {
        return double(img.samples[(size_t(y) * size_t(t.width) + size_t(x)) * 3 + size_t(c)]) / kPeerGain;
    });
}

// The peer's half-size output (-h) against the box-reduced original, or NaN when it fails.
double PeerHalfPsnr(const Truth& t, const std::vector<uint16_t>& mosaic, int32_t phase,
                    const std::vector<double>& box, const morvelin_test::TempDir& dir) {
    Netpbm img;
    if (!PeerRun(t, mosaic, phase, "-h", dir, &img)) return std::nan("");
    const int32_t w = std::min(img.width, t.width / 2), h = std::min(img.height, t.height / 2);
    const int32_t bw = t.width / 2;
    return HalfPsnr(
        w, h, [&](int32_t x, int32_t y, int32_t c) { return box[(size_t(y) * size_t(bw) + size_t(x)) * 3 + size_t(c)]; },
        [&](int32_t x, int32_t y, int32_t c) {
            return double(img.samples[(size_t(y) * size_t(img.width) + size_t(x)) * 3 + size_t(c)]) / kPeerGain;
        });
}

// ---- The table ----

struct Row {
    double ours[3] = {0, 0, 0};
    double peerBL = 0, peerAHD = 0;
    // The stages: defects -> bilinear and the peer's -P, four colours -> bilinear, half-size
    // bilinear and the peer's -h against the box-reduced original. NaN: not in the table.
    double defectsBL = NAN, peerDefects = NAN, fourBL = NAN, halfBL = NAN, peerHalf = NAN;
};

std::string TablePath() { return std::string(MORVELIN_TESTS_SOURCE_DIR) + "/qele/demosaic/data/DemosaicQuality.tsv"; }

std::string Key(const std::string& name, int32_t phase) { return name + "\t" + std::to_string(phase); }

std::map<std::string, Row> ReadTable(const std::string& path) {
    std::map<std::string, Row> rows;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string name, phase, w, h;
        Row r;
        if (!std::getline(s, name, '\t') || !std::getline(s, w, '\t') || !std::getline(s, h, '\t') ||
            !std::getline(s, phase, '\t'))
            continue;
        if (!(s >> r.ours[0] >> r.ours[1] >> r.ours[2] >> r.peerBL >> r.peerAHD)) continue;
        double extra[5];
        if (s >> extra[0] >> extra[1] >> extra[2] >> extra[3] >> extra[4]) {
            r.defectsBL = extra[0];
            r.peerDefects = extra[1];
            r.fourBL = extra[2];
            r.halfBL = extra[3];
            r.peerHalf = extra[4];
        }
        rows[Key(name, std::atoi(phase.c_str()))] = r;
    }
    return rows;
}

TEST(DemosaicQuality, SimpleMethodsAgainstTruthsAndPeer) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("djpeg");
    MORVELIN_REQUIRE_TOOL("pngtopnm");
    if (SkimageDataDir().empty()) {
        if (morvelin_test::UnderCI()) FAIL() << "scikit-image data folder missing under CI";
        GTEST_SKIP() << "scikit-image data folder not found";
    }
    const char* update = std::getenv("MORVELIN_DEMOSAIC_TABLE");
    std::string skipped;
    const std::vector<Truth> truths = LoadTruths(&skipped);
    if (!skipped.empty()) std::printf("JPEGs djpeg does not decode:%s\n", skipped.c_str());
    ASSERT_GE(truths.size(), 10u);
    int32_t skimage = 0;
    for (const Truth& t : truths) skimage += t.name.compare(0, 8, "skimage:") == 0 ? 1 : 0;
    EXPECT_GE(skimage, 4);

    const std::map<std::string, Row> table = update ? std::map<std::string, Row>() : ReadTable(TablePath());
    morvelin_test::TempDir dir;
    std::ostringstream written;
    written << "# PSNR (dB) of the simple demosaics on Bayer mosaics of linear ground truths (linear light x 15000),\n"
               "# peak 16383, three channels, frame less 16 pixels at each edge. Columns: ground truth, width,\n"
               "# height, phase (colour address of the top-left pixel), ours: Demosaic0, nearest neighbour,\n"
               "# bilinear; peer: dcraw_emu -c 0 -q 0 -4 -o 0 -r 1 1 1 1 (bilinear) and -q 3 (AHD) on the\n"
               "# mosaic as a 16-bit DNG, output divided by 65535/16383. Then the stages: defects -> bilinear\n"
               "# with 0.1 % of the samples set to 0 or the white level and listed in the map, and the peer's\n"
               "# -q 0 -P with the same list; the four-colour stage -> bilinear on the four-colour mosaic;\n"
               "# half-size bilinear and the peer's -h, both against the 2 x 2 box-reduced original (frame less\n"
               "# 8 pixels).\n";
    bool havePeer = morvelin_peer::HaveTool("dcraw_emu");
    double worstGap = 1e9, worstDefects = 1e9, worstFour = 1e9;
    for (const Truth& t : truths) {
        for (int32_t phase = 0; phase < 4; ++phase) {
            SCOPED_TRACE(t.name + " phase " + std::to_string(phase));
            const std::vector<uint16_t> mosaic = demosaictest::Mosaic(t.rgb, t.width, t.height, phase);
            Row r;
            for (int32_t m = 0; m < 3; ++m) r.ours[m] = OurPsnr(m, t, mosaic, phase);
            const auto it = table.find(Key(t.name, phase));
            if (it != table.end()) {
                r.peerBL = it->second.peerBL;
                r.peerAHD = it->second.peerAHD;
                // Our figures are deterministic: never below what was recorded.
                for (int32_t m = 0; m < 3; ++m) EXPECT_GE(r.ours[m], it->second.ours[m] - 0.001) << kMethods[m];
            } else {
                if (!havePeer) {
                    if (morvelin_test::UnderCI()) ADD_FAILURE() << "no table row and no dcraw_emu under CI";
                    continue;
                }
                r.peerBL = PeerPsnr(t, mosaic, phase, 0, dir);
                r.peerAHD = PeerPsnr(t, mosaic, phase, 3, dir);
                ASSERT_FALSE(std::isnan(r.peerBL)) << "dcraw_emu failed";
            }
            const Row recorded = it != table.end() ? it->second : Row();

            // Defects: 0.1 % of the samples at 0 or the white level, listed in the map.
            const std::vector<std::pair<int32_t, int32_t>> places = DamagePlaces(t, phase);
            std::vector<uint16_t> damaged = mosaic;
            QelZPixelDefects map;
            ASSERT_EQ(map.BeginRegistration(t.width - 1, t.height - 1, int32_t(places.size())), 0);
            std::string list;
            for (size_t i = 0; i < places.size(); ++i) {
                damaged[size_t(places[i].second) * size_t(t.width) + size_t(places[i].first)] = i & 1 ? 16383 : 0;
                ASSERT_EQ(map.SetDefectPoint(places[i].first, places[i].second), 0);
                list += std::to_string(places[i].first) + " " + std::to_string(places[i].second) + " 0\n";
            }
            ASSERT_EQ(map.EndRegistration(), 0);
            r.defectsBL = PsnrOf(t, StageBL(t, damaged, phase, &map));
            // Four colours: the green places of the red rows carry the mean of green and blue.
            std::vector<uint16_t> four = mosaic;
            for (int32_t y = 0; y < t.height; ++y)
                for (int32_t x = 0; x < t.width; ++x)
                    if ((phase ^ ((x & 1) | ((y & 1) << 1))) == 1) {
                        const size_t i = size_t(y) * size_t(t.width) + size_t(x);
                        four[i] = uint16_t((uint32_t(t.rgb[i * 3 + 1]) + t.rgb[i * 3 + 2] + 1) / 2);
                    }
            r.fourBL = PsnrOf(t, StageBL(t, four, 4 + (phase ^ 1), nullptr));
            // Half size: the same pixels as full-size bilinear at the sample points, so the same
            // PSNR there; against the box-reduced original beside the peer's half size.
            const std::vector<_QELZPIXEL48> fullBL = StageBL(t, mosaic, phase, nullptr);
            std::vector<_QELZPIXEL48> half;
            {
                BayerMemoryNode src(t.width, t.height, phase);
                src.Pixels() = mosaic;
                QelEISDevelopDemosaicHalfBL node;
                ASSERT_EQ(node.SetSrc(&src), 0);
                const _QELZRECT hr = node.GetImageRect();
                half.resize(size_t(hr.right) * size_t(hr.bottom));
                ASSERT_EQ(node.OpenSequentialRead(&hr, nullptr), 0);
                for (int32_t y = 0; y < hr.bottom; ++y) ASSERT_EQ(node.GetLine(&half[size_t(y) * size_t(hr.right)]), 0);
                ASSERT_EQ(node.CloseSequentialRead(), 0);
            }
            const int32_t hw = t.width / 2, hh = t.height / 2;
            auto channel = [](const _QELZPIXEL48& p, int32_t c) { return double(c == 0 ? p.r : (c == 1 ? p.g : p.b)); };
            auto truthAt = [&](int32_t x, int32_t y, int32_t c) {
                return double(t.rgb[(size_t(2 * y) * size_t(t.width) + size_t(2 * x)) * 3 + size_t(c)]);
            };
            const double halfAtPoints = HalfPsnr(hw, hh, truthAt, [&](int32_t x, int32_t y, int32_t c) {
                return channel(half[size_t(y) * size_t(hw) + size_t(x)], c);
            });
            const double fullAtPoints = HalfPsnr(hw, hh, truthAt, [&](int32_t x, int32_t y, int32_t c) {
                return channel(fullBL[size_t(2 * y) * size_t(t.width) + size_t(2 * x)], c);
            });
            EXPECT_EQ(halfAtPoints, fullAtPoints);
            const std::vector<double> box = BoxHalf(t);
            r.halfBL = HalfPsnr(
                hw, hh, [&](int32_t x, int32_t y, int32_t c) { return box[(size_t(y) * size_t(hw) + size_t(x)) * 3 + size_t(c)]; },
                [&](int32_t x, int32_t y, int32_t c) { return channel(half[size_t(y) * size_t(hw) + size_t(x)], c); });
            if (!std::isnan(recorded.defectsBL)) {
                r.peerDefects = recorded.peerDefects;
                r.peerHalf = recorded.peerHalf;
                EXPECT_GE(r.defectsBL, recorded.defectsBL - 0.001);
                EXPECT_GE(r.fourBL, recorded.fourBL - 0.001);
                EXPECT_GE(r.halfBL, recorded.halfBL - 0.001);
            } else if (havePeer) {
                const std::string listPath = dir.file("bad.txt");
                {
                    std::ofstream f(listPath);
                    f << list;
                }
                r.peerDefects = PeerPsnr(t, damaged, phase, 0, dir, " -P " + morvelin_peer::ShellQuote(listPath));
                r.peerHalf = PeerHalfPsnr(t, mosaic, phase, box, dir);
                ASSERT_FALSE(std::isnan(r.peerDefects)) << "dcraw_emu -P failed";
            } else if (morvelin_test::UnderCI()) {
                ADD_FAILURE() << "no stage figures in the table and no dcraw_emu under CI";
            }
            // Defects corrected: within 0.1 dB of the undamaged mosaic, at most 0.05 dB below the
            // peer given the same list.
            EXPECT_GE(r.defectsBL, r.ours[2] - 0.1);
            if (!std::isnan(r.peerDefects)) {
                EXPECT_GE(r.defectsBL, r.peerDefects - 0.05);
            }
            worstDefects = std::min(worstDefects, r.defectsBL - r.ours[2]);
            // Four colours through the stage: within 2 dB of the plain mosaic.
            EXPECT_GE(r.fourBL, r.ours[2] - 2.0);
            worstFour = std::min(worstFour, r.fourBL - r.ours[2]);

            // Same method as the peer's bilinear: at most 0.01 dB below it.
            EXPECT_GE(r.ours[2], r.peerBL - 0.01);
            worstGap = std::min(worstGap, r.ours[2] - r.peerBL);
            // Without interpolation: below bilinear.
            EXPECT_LT(r.ours[1], r.ours[2]);
            EXPECT_LT(r.ours[0], r.ours[2]);
            char line[512];
            std::snprintf(line, sizeof line,
                          "%s\t%d\t%d\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n",
                          t.name.c_str(), t.width, t.height, phase, r.ours[0], r.ours[1], r.ours[2], r.peerBL,
                          r.peerAHD, r.defectsBL, r.peerDefects, r.fourBL, r.halfBL, r.peerHalf);
            written << line;
        }
    }
    std::printf("bilinear less the peer's bilinear: at least %.4f dB over %zu ground truths\n", worstGap,
                truths.size());
    std::printf("defects -> bilinear less bilinear undamaged: at least %.4f dB; four colours -> bilinear less "
                "bilinear: at least %.4f dB\n",
                worstDefects, worstFour);
    if (update) {
        std::ofstream f(update);
        f << written.str();
        ASSERT_TRUE(f.good());
    }
}

}  // namespace
