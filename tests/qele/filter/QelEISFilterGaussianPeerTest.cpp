// The Gaussian passes against ImageMagick on the colour photographs of scikit-image's data folder
// (every TrueColor image of at least 64 x 64 pixels there, taken to 16 bits, at most 512 x 512
// from its centre): both preprocess passes against `convert -gaussian-blur 0xsigma`, and the
// photo-editor passes with the final pass against `convert -unsharp 0xr+A+0`, 16 pixels at each
// edge left out (the two fill the outside of the image differently). The floors are the figures
// measured here, rounded down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qele/filter/FilterTestSupport.h"
#include "qele/filter/QelEISFilterGaussian.h"
#include "qele/filter/QelEISFilterGaussianPreprocess.h"
#include "qelz/filter/QelZFilterCalc.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace {

using filtertest::ReadAll;
using filtertest::VectorNode;

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kIdentify = "/usr/bin/identify";
constexpr int32_t kEdge = 16;
constexpr int32_t kMaxSide = 512;

std::string PhotoDir() {
    const char* env = std::getenv("MORVELIN_SKIMAGE_DATA");
    return env && *env ? env : "/usr/lib/python3/dist-packages/skimage/data";
}

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Photo {
    std::string name;
    int32_t w = 0, h = 0;
    std::vector<uint16_t> rgb;  // red, green, blue per pixel, as ImageMagick's raw format
};

std::string Q(const std::string& s) { return morvelin_peer::ShellQuote(s); }

// Every colour photograph of the folder, converted to 16-bit raw RGB.
std::vector<Photo> LoadPhotos(const morvelin_test::TempDir& tmp) {
    std::vector<Photo> photos;
    DIR* d = opendir(PhotoDir().c_str());
    if (!d) return photos;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = PhotoDir() + "/" + n;
        std::string out;
        if (morvelin_peer::Run(std::string(kIdentify) + " -format '%[type] %w %h\\n' " + Q(path) + " 2>/dev/null", &out) != 0)
            continue;
        std::istringstream s(out);
        std::string type;
        Photo p;
        if (!(s >> type >> p.w >> p.h) || type != "TrueColor" || p.w < 64 || p.h < 64) continue;
        p.w = std::min(p.w, kMaxSide);
        p.h = std::min(p.h, kMaxSide);
        p.name = n;
        const std::string raw = tmp.file("in.rgb");
        const std::string cmd = std::string(kConvert) + " " + Q(path + "[0]") + " -gravity center -crop " + std::to_string(p.w) + "x" +
                                std::to_string(p.h) + "+0+0 +repage -depth 16 -endian LSB rgb:" + Q(raw);
        if (morvelin_peer::Run(cmd, &out) != 0) continue;
        const std::string bytes = morvelin_test::ReadWholeFile(raw);
        if (bytes.size() != size_t(p.w) * size_t(p.h) * 6) continue;
        p.rgb.resize(bytes.size() / 2);
        std::memcpy(p.rgb.data(), bytes.data(), bytes.size());
        photos.push_back(std::move(p));
    }
    return photos;
}

// ImageMagick's result of ops over the photo's 16-bit pixels.
std::vector<uint16_t> Peer(const morvelin_test::TempDir& tmp, const Photo& p, const std::string& ops) {
    const std::string in = tmp.file("peer_in.rgb"), out = tmp.file("peer_out.rgb");
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return {};
    std::fwrite(p.rgb.data(), 2, p.rgb.size(), f);
    std::fclose(f);
    std::string ignored;
    const std::string size = std::to_string(p.w) + "x" + std::to_string(p.h);
    if (morvelin_peer::Run(std::string(kConvert) + " -size " + size + " -depth 16 -endian LSB rgb:" + Q(in) + " " + ops +
                               " -depth 16 -endian LSB rgb:" + Q(out),
                           &ignored) != 0)
        return {};
    const std::string bytes = morvelin_test::ReadWholeFile(out);
    std::vector<uint16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// The photo as a 48-bit node (blue, green, red).
void Fill(VectorNode& node, const Photo& p) {
    auto* px = node.Pixels<_QELZPIXEL48>();
    for (size_t i = 0; i < size_t(p.w) * size_t(p.h); ++i)
        px[i] = _QELZPIXEL48{p.rgb[i * 3 + 2], p.rgb[i * 3 + 1], p.rgb[i * 3]};
}

// PSNR of ours (red, green, blue per pixel) against the peer's, the edges left out.
double Psnr(const Photo& p, const std::vector<uint16_t>& ours, const std::vector<uint16_t>& peer) {
    double se = 0;
    int64_t n = 0;
    for (int32_t y = kEdge; y < p.h - kEdge; ++y)
        for (int32_t x = kEdge; x < p.w - kEdge; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * size_t(p.w) + size_t(x)) * 3 + size_t(c);
                const double d = double(ours[i]) - double(peer[i]);
                se += d * d;
                ++n;
            }
    if (se == 0) return 200;
    return 10 * std::log10(65535.0 * 65535.0 / (se / double(n)));
}

TEST(QelEISFilterGaussianPeer, BlurAndUnsharpAgainstImageMagick) {
    const bool haveDir = IsDir(PhotoDir());
    const bool haveTool = access(kConvert, X_OK) == 0 && access(kIdentify, X_OK) == 0;
    if (!haveDir || !haveTool) {
        if (morvelin_test::UnderCI()) FAIL() << "photographs or ImageMagick missing under CI: " << PhotoDir();
        GTEST_SKIP() << "photographs or ImageMagick not found: " << PhotoDir();
    }
    morvelin_test::TempDir tmp;
    const std::vector<Photo> photos = LoadPhotos(tmp);
    if (photos.empty()) {
        if (morvelin_test::UnderCI()) FAIL() << "no colour photographs in " << PhotoDir();
        GTEST_SKIP() << "no colour photographs in " << PhotoDir();
    }
    struct Blur {
        double sigma, floor;
    } blurs[] = {{0.7, 91.5}, {1, 58.5}, {2, 61.5}, {3, 54}};
    // The photo-editor taps lie at half offsets off the centre, ImageMagick's at whole ones: the
    // difference grows with the amount and shrinks with the radius. The same final pass over
    // whole-offset Gaussian passes (photoEditor false) shows that the rest agrees.
    struct Sharpen {
        double radius;
        int32_t amount;
        bool photoEditor;
        double floor;
    } sharpens[] = {{0.5, 200, true, 31.5}, {1, 200, true, 36.5}, {1, 100, true, 41}, {2, 200, true, 42},
                    {3, 150, true, 46.5}, {1, 200, false, 47}, {2, 300, false, 51}};
    for (const Photo& p : photos) {
        SCOPED_TRACE(p.name);
        VectorNode src(QelEImageTypeDefine::PF_BGR48, 6, p.w, p.h);
        Fill(src, p);
        for (const Blur& b : blurs) {
            QelEISFilterGaussianPreprocess h, v;
            ASSERT_EQ(h.Set(b.sigma, 0, -1, 0.005, QelZFilterCalc::kBaseE, 0), 0);
            ASSERT_EQ(v.Set(b.sigma, 1, -1, 0.005, QelZFilterCalc::kBaseE, 0), 0);
            ASSERT_EQ(h.SetSrc(&src), 0);
            ASSERT_EQ(v.SetSrc(&h), 0);
            const std::vector<uint8_t> mid = ReadAll(v);
            std::vector<uint16_t> ours(size_t(p.w) * size_t(p.h) * 3);
            for (size_t i = 0; i < size_t(p.w) * size_t(p.h); ++i) {
                _QELEGAUSSIANPIXEL g;
                std::memcpy(&g, &mid[i * 20], 20);
                ours[i * 3] = uint16_t(std::clamp(g.fr, 0, 65535));
                ours[i * 3 + 1] = uint16_t(std::clamp(g.fg, 0, 65535));
                ours[i * 3 + 2] = uint16_t(std::clamp(g.fb, 0, 65535));
            }
            std::ostringstream ops;
            ops << "-gaussian-blur 0x" << b.sigma;
            const std::vector<uint16_t> peer = Peer(tmp, p, ops.str());
            ASSERT_EQ(peer.size(), ours.size());
            const double psnr = Psnr(p, ours, peer);
            std::printf("blur sigma %.1f %s: PSNR %.2f dB\n", b.sigma, p.name.c_str(), psnr);
            EXPECT_GE(psnr, b.floor) << "sigma " << b.sigma;
        }
        for (const Sharpen& s : sharpens) {
            QelEISFilterGaussianPreprocess h, v;
            QelEISFilterGaussian fin;
            if (s.photoEditor) {
                ASSERT_EQ(h.SetForPSCompatible(s.radius, 0, 0.005), 0);
                ASSERT_EQ(v.SetForPSCompatible(s.radius, 1, 0.005), 0);
            } else {
                ASSERT_EQ(h.Set(s.radius, 0, -1, 0.005, QelZFilterCalc::kBaseE, 0), 0);
                ASSERT_EQ(v.Set(s.radius, 1, -1, 0.005, QelZFilterCalc::kBaseE, 0), 0);
            }
            h.SetAdoptive(-1, 0);
            v.SetAdoptive(-1, 0);
            fin.SetForPSCompatible(s.amount, 0);
            ASSERT_EQ(h.SetSrc(&src), 0);
            ASSERT_EQ(v.SetSrc(&h), 0);
            ASSERT_EQ(fin.SetSrc(&v), 0);
            const std::vector<uint8_t> out = ReadAll(fin);
            std::vector<uint16_t> ours(size_t(p.w) * size_t(p.h) * 3);
            for (size_t i = 0; i < size_t(p.w) * size_t(p.h); ++i) {
                _QELZPIXEL48 o;
                std::memcpy(&o, &out[i * 6], 6);
                ours[i * 3] = o.r;
                ours[i * 3 + 1] = o.g;
                ours[i * 3 + 2] = o.b;
            }
            std::ostringstream ops;
            ops << "-unsharp 0x" << s.radius << "+" << s.amount / 100.0 << "+0";
            const std::vector<uint16_t> peer = Peer(tmp, p, ops.str());
            ASSERT_EQ(peer.size(), ours.size());
            const double psnr = Psnr(p, ours, peer);
            std::printf("unsharp radius %.1f amount %d%s %s: PSNR %.2f dB\n", s.radius, int(s.amount),
                        s.photoEditor ? "" : " whole offsets", p.name.c_str(), psnr);
            EXPECT_GE(psnr, s.floor) << "radius " << s.radius;
        }
    }
}

}  // namespace
