// The JPEG fast path on 24-megapixel camera-like files (a sample camera JPEG resized to 6000 x
// 4000 by ImageMagick and written by cjpeg at quality 90: baseline 4:2:0 and 4:4:4; a synthetic
// picture when no sample or convert is at hand), held in memory and read in place: Decompress2 at full scale into a tiled image, at
// 1/2, 1/4 and 1/8 into a bitmap, and line reading at 1/2, beside libjpeg-turbo's TurboJPEG
// decompression of the same bytes into BGRX pixels with fast upsampling at the same scale (what
// tjbench -fastupsample -bgrx -scale 1/N measures). Figures: Mpix/s of the source picture. Set
// JSIMD_FORCENONE=1 to measure the peer without its SIMD code. The independent decodes run N
// decoders at once on their own images. Each benchmark decodes once before it measures, so that
// neither side is measured mapping its output memory for the first time (see the decoder bench).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "support/BenchSupport.h"
#include "support/JpegStreams.h"
#include "qelbh/jpeg/QelBHJpegReadStorage.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using Streams = benchsupport::JpegStreams;

Streams& Get() {
    static Streams s = benchsupport::MakeCameraLikeJpegs("jpegfast", kWidth, kHeight, false);
    return s;
}

benchsupport::ResidentSection& Section() {
    // Room for eight 24-megapixel images of 4-byte pixels at once.
    static benchsupport::ResidentSection section("jpegfast-store", 8 * 1600, uint64_t(8) * 1600 * 65536);
    return section;
}

const std::vector<uint8_t>& Pick(Streams& s, int which) {
    return which == 0 ? s.j420 : s.j444;
}


// The stream in a storage that hands out its bytes, so that the decoder reads them in place.
struct InPlace {
    QelZStorageMemoryWrite storage;
    explicit InPlace(const std::vector<uint8_t>& bytes) {
        int32_t n = int32_t(bytes.size());
        storage.Write(bytes.data(), n);
    }
    QelZStorage* Rewound() {
        storage.SetMarker(0, QelZStorage::FROM_BEGIN);
        return &storage;
    }
};

// Decompress2 at full scale into a tiled image (the engine's JPEG file reader).
void FastTiled(benchmark::State& state, int which) {
    Streams& s = Get();
    if (!s.ok || !Section().section) {
        state.SkipWithError("no stream or no tiled store");
        return;
    }
    InPlace in(Pick(s, which));
    {
        QelZTccb* image = Section().NewImage(4);
        QelBHJpegReadStorage reader;
        if (image && reader.Open(in.Rewound(), 1)) reader.Decompress2(8, nullptr, image, 1, false);
        if (image) image->DisposeMySelf();
    }
    for (auto _ : state) {
        QelZTccb* image = Section().NewImage(4);
        QelBHJpegReadStorage reader;
        const bool ok = image && reader.Open(in.Rewound(), 1) && reader.Decompress2(8, nullptr, image, 1, false);
        state.PauseTiming();
        if (image) image->DisposeMySelf();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(s.origin);
}

// Decompress2 at 1/scale into a bitmap (the bitmap kept from one decode to the next).
void FastDib(benchmark::State& state, int which, int scale) {
    Streams& s = Get();
    if (!s.ok) {
        state.SkipWithError("no stream");
        return;
    }
    InPlace in(Pick(s, which));
    QelZDIB dib;
    {
        QelBHJpegReadStorage reader;
        if (reader.Open(in.Rewound(), 1)) reader.Decompress2(scale == 8 ? 0 : 6, &dib, nullptr, scale, false);
    }
    for (auto _ : state) {
        QelBHJpegReadStorage reader;
        if (!reader.Open(in.Rewound(), 1) || !reader.Decompress2(scale == 8 ? 0 : 6, &dib, nullptr, scale, false)) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Line reading from a read storage opened at 1/scale.
void FastLines(benchmark::State& state, int which, int scale) {
    Streams& s = Get();
    if (!s.ok) {
        state.SkipWithError("no stream");
        return;
    }
    InPlace in(Pick(s, which));
    std::vector<uint8_t> line(size_t(kWidth) * 3);
    for (auto _ : state) {
        QelBHJpegReadStorage reader;
        if (!reader.Open(in.Rewound(), scale)) {
            state.SkipWithError("open failed");
            return;
        }
        const int32_t h = reader.m_Info.image.outputHeight;
        for (int32_t y = 0; y < h; ++y)
            if (!reader.LRead(line.data())) {
                state.SkipWithError("line failed");
                return;
            }
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void PeerScaled(benchmark::State& state, int which, int scale) {
    Streams& s = Get();
    if (!s.ok) {
        state.SkipWithError("no stream");
        return;
    }
    const std::vector<uint8_t>& bytes = Pick(s, which);
    const int w = (kWidth + scale - 1) / scale, h = (kHeight + scale - 1) / scale;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    tjhandle tj = tjInitDecompress();
    tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), w, 0, h, TJPF_BGRX,
                  TJFLAG_FASTUPSAMPLE);
    for (auto _ : state) {
        if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), w, 0, h,
                          TJPF_BGRX, TJFLAG_FASTUPSAMPLE) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
    }
    tjDestroy(tj);
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FastTiled420(benchmark::State& s) { FastTiled(s, 0); }
void BM_FastTiled444(benchmark::State& s) { FastTiled(s, 1); }
void BM_TurboFull420(benchmark::State& s) { PeerScaled(s, 0, 1); }
void BM_TurboFull444(benchmark::State& s) { PeerScaled(s, 1, 1); }
void BM_FastDib420_Half(benchmark::State& s) { FastDib(s, 0, 2); }
void BM_FastDib420_Quarter(benchmark::State& s) { FastDib(s, 0, 4); }
void BM_FastDib420_Eighth(benchmark::State& s) { FastDib(s, 0, 8); }
void BM_FastLines420_Half(benchmark::State& s) { FastLines(s, 0, 2); }
void BM_TurboScaled420_Half(benchmark::State& s) { PeerScaled(s, 0, 2); }
void BM_TurboScaled420_Quarter(benchmark::State& s) { PeerScaled(s, 0, 4); }
void BM_TurboScaled420_Eighth(benchmark::State& s) { PeerScaled(s, 0, 8); }
void BM_FastIndependent420(benchmark::State& s) { FastTiled(s, 0); }

}  // namespace

BENCHMARK(BM_FastTiled420)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboFull420)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FastTiled444)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboFull444)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FastDib420_Half)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FastLines420_Half)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboScaled420_Half)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FastDib420_Quarter)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboScaled420_Quarter)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FastDib420_Eighth)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboScaled420_Eighth)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FastIndependent420)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->Threads(2)
    ->Threads(4)
    ->Threads(8);
