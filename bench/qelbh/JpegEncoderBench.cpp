// Whole-picture JPEG encoding of a 24-megapixel camera-like picture (a sample camera JPEG
// resized to 6000 x 4000 by ImageMagick, or a synthetic one when no sample or convert is at
// hand): the codec's encoder at quality 90, baseline, standard tables, 4:2:0 and 4:4:4 (the
// work cjpeg does), and in the engine's own form (one sequential scan, optimal tables, 4:2:2);
// libjpeg-turbo's TurboJPEG compression of the same BGRX pixels beside it. Figures: Mpix/s.
// Set JSIMD_FORCENONE=1 to measure the peer without its SIMD code.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJDIBReader.h"
#include "qelbh/jpeg/QelBHJPEGEncoder.h"
#include "qelz/layer/QelZDIB.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Counts the bytes of a stream without keeping them.
class CountingEncoder : public QelBHJPEGEncoder {
public:
    using QelBHJPEGEncoder::QelBHJPEGEncoder;
    void WriteNBytes(const uint8_t*, int32_t count) override { bytes += count; }
    int64_t bytes = 0;
};

// The picture as a top-down 32-bit bitmap (blue, green, red, pad).
struct Picture {
    QelZDIB dib;
    bool ok = false;
    std::string origin;
};

bool FromSample(Picture& p) {
    const char* env = std::getenv("MORVELIN_SAMPLES");
    const std::string dir = env ? env : "../shared/samples";
    // The largest camera JPEG: a real photograph rather than a stripped preview.
    const std::string list = "ls -S " + dir + "/jpeg/*.JPG " + dir + "/jpeg/*.jpg 2>/dev/null | head -1";
    FILE* f = popen(list.c_str(), "r");
    if (!f) return false;
    char name[4096] = {};
    const bool got = std::fgets(name, sizeof(name), f) != nullptr;
    pclose(f);
    if (!got) return false;
    std::string file(name);
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
    const std::string cmd = "/usr/bin/convert '" + file + "' -resize 6000x4000! -depth 8 rgb:- 2>/dev/null";
    FILE* c = popen(cmd.c_str(), "r");
    if (!c) return false;
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    const size_t n = std::fread(rgb.data(), 1, rgb.size(), c);
    pclose(c);
    if (n != rgb.size() || !p.dib.Create(kWidth, -kHeight, 32 | QelZDIB::kNoMasks)) return false;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* d = p.dib.GetPixelPointer() + int64_t(y) * p.dib.GetLineBytes();
        const uint8_t* s = rgb.data() + size_t(y) * kWidth * 3;
        for (int x = 0; x < kWidth; ++x, d += 4, s += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = 255;
        }
    }
    p.origin = file;
    return true;
}

void Synthetic(Picture& p) {
    p.dib.Create(kWidth, -kHeight, 32 | QelZDIB::kNoMasks);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* d = p.dib.GetPixelPointer() + int64_t(y) * p.dib.GetLineBytes();
        for (int x = 0; x < kWidth; ++x, d += 4) {
            noise = noise * 1664525u + 1013904223u;
            const double t = 30 * std::sin(x * 0.05) * std::cos(y * 0.03) + double(noise >> 28);
            d[0] = uint8_t(std::lround(std::min(255.0, std::max(0.0, 200 - y * 0.03 + t))));
            d[1] = uint8_t(std::lround(std::min(255.0, std::max(0.0, 120 + x * 0.01 + t))));
            d[2] = uint8_t(std::lround(std::min(255.0, std::max(0.0, 80 + t))));
            d[3] = 255;
        }
    }
    p.origin = "synthetic";
}

Picture& Get() {
    static Picture p;
    static const bool made = [] {
        if (!FromSample(p)) Synthetic(p);
        p.ok = p.dib.IsAlive();
        return true;
    }();
    (void)made;
    return p;
}

void Ours(benchmark::State& state, QelBHJPEGEncoder::JPEG_FORMAT format, bool standard) {
    Picture& p = Get();
    if (!p.ok) {
        state.SkipWithError("no picture");
        return;
    }
    // The engine quantises with the float quantiser, which its initialisation selects.
    if (state.thread_index() == 0) QelBHJFDCT::SetDefaultProcessQuality(2);
    QelBHJDIBReader src(reinterpret_cast<const tagQEL_WBITMAPINFO*>(p.dib.GetHeader()), p.dib.GetPixelPointer());
    QelBHJpegQuality q;
    q.kind = QELBHJQUALITY::kKindQuality;
    q.quality = 90;
    int64_t bytes = 0;
    for (auto _ : state) {
        CountingEncoder enc(src);
        if (!enc.Compress2(q, 1, true, 0, format, nullptr, nullptr, true, standard)) {
            state.SkipWithError("encoding failed");
            return;
        }
        bytes = enc.bytes;
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(bytes);
    state.SetLabel(p.origin);
}

void Peer(benchmark::State& state, int subsamp) {
    Picture& p = Get();
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(tj, p.dib.GetPixelPointer(), kWidth, p.dib.GetLineBytes(), kHeight, TJPF_BGRX, &out, &size,
                        subsamp, 90, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
    }
    tjFree(out);
    tjDestroy(tj);
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(size);
}

// N independent encodes at once, each with its own encoder over the shared pixels: the
// aggregate Mpix/s should grow with N.
void BM_IndependentEncodes420(benchmark::State& s) { Ours(s, QelBHJPEGEncoder::FORMAT_420, true); }
void BM_Encode420Standard(benchmark::State& s) { Ours(s, QelBHJPEGEncoder::FORMAT_420, true); }
void BM_Encode444Standard(benchmark::State& s) { Ours(s, QelBHJPEGEncoder::FORMAT_444, true); }
void BM_EncodeEngine422Optimal(benchmark::State& s) { Ours(s, QelBHJPEGEncoder::FORMAT_EXIF_422, false); }
void BM_TurboJpeg420(benchmark::State& s) { Peer(s, TJSAMP_420); }
void BM_TurboJpeg444(benchmark::State& s) { Peer(s, TJSAMP_444); }

}  // namespace

BENCHMARK(BM_Encode420Standard)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TurboJpeg420)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Encode444Standard)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TurboJpeg444)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EncodeEngine422Optimal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IndependentEncodes420)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->Threads(2)
    ->Threads(4)
    ->Threads(8);
