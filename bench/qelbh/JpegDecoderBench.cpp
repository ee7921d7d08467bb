// JPEG decoding of 24-megapixel camera-like files (a sample camera JPEG resized to 6000 x 4000 by
// ImageMagick and written by cjpeg at quality 90: baseline 4:2:0, baseline 4:4:4 and progressive
// 4:2:0; a synthetic picture when no sample or convert is at hand): the codec's general decoding
// into a tiled image, smoothing off, beside libjpeg-turbo's TurboJPEG decompression of the same
// bytes into BGRX pixels with fast upsampling (what tjbench -fastupsample -bgrx measures).
// Figures: Mpix/s. Set JSIMD_FORCENONE=1 to measure the peer without its SIMD code. The
// independent decodes run N decoders at once on their own images: the aggregate should scale.
// Each benchmark decodes once before it measures: the peer decodes into one buffer that its
// first decode maps, while each of our decodes takes a new image from the tiled store, whose
// pool pages are mapped by the first image made; measured cold, that first touch dominated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "support/BenchSupport.h"
#include "support/JpegStreams.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

using Streams = benchsupport::JpegStreams;

Streams& Get() {
    static Streams s = benchsupport::MakeCameraLikeJpegs("jpegdec", kWidth, kHeight, true);
    return s;
}

benchsupport::ResidentSection& Section() {
    // Room for eight 24-megapixel images of 4-byte pixels at once.
    static benchsupport::ResidentSection section("jpegdec-store", 8 * 1600, uint64_t(8) * 1600 * 65536);
    return section;
}

const std::vector<uint8_t>& Pick(Streams& s, int which) {
    return which == 0 ? s.j420 : which == 1 ? s.j444 : s.progressive;
}

void Ours(benchmark::State& state, int which) {
    Streams& s = Get();
    if (!s.ok || !Section().section) {
        state.SkipWithError("no stream or no tiled store");
        return;
    }
    std::vector<uint8_t> bytes = Pick(s, which);  // each thread its own copy
    auto decode = [&] {
        QelZTccb* image = Section().NewImage(4);
        QelZStorageMemory storage(bytes.data(), int32_t(bytes.size()));
        const int16_t status = QelBHJpegTools::ReadJpeg(storage, image, false, false, nullptr);
        return std::make_pair(image, status);
    };
    {
        const auto warm = decode();
        if (warm.first) warm.first->DisposeMySelf();
    }
    for (auto _ : state) {
        const auto [image, status] = decode();
        state.PauseTiming();
        if (image) image->DisposeMySelf();
        state.ResumeTiming();
        if (status != 0) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(s.origin);
}

void Peer(benchmark::State& state, int which) {
    Streams& s = Get();
    if (!s.ok) {
        state.SkipWithError("no stream");
        return;
    }
    const std::vector<uint8_t>& bytes = Pick(s, which);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    tjhandle tj = tjInitDecompress();
    tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), kWidth, 0, kHeight,
                  TJPF_BGRX, TJFLAG_FASTUPSAMPLE);
    for (auto _ : state) {
        if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), kWidth, 0,
                          kHeight, TJPF_BGRX, TJFLAG_FASTUPSAMPLE) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
    }
    tjDestroy(tj);
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Decode420(benchmark::State& s) { Ours(s, 0); }
void BM_TurboDecode420(benchmark::State& s) { Peer(s, 0); }
void BM_Decode444(benchmark::State& s) { Ours(s, 1); }
void BM_TurboDecode444(benchmark::State& s) { Peer(s, 1); }
void BM_DecodeProgressive420(benchmark::State& s) { Ours(s, 2); }
void BM_TurboDecodeProgressive420(benchmark::State& s) { Peer(s, 2); }
void BM_IndependentDecodes420(benchmark::State& s) { Ours(s, 0); }

}  // namespace

BENCHMARK(BM_Decode420)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboDecode420)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_Decode444)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TurboDecode444)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_DecodeProgressive420)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TurboDecodeProgressive420)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_IndependentDecodes420)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->Threads(2)
    ->Threads(4)
    ->Threads(8);
