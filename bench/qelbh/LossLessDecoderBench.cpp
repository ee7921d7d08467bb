// Lossless JPEG decoding of a synthetic 24-megapixel (6000 x 4000), 14-bit colour-filter DNG
// coded as two components of 3000 samples per line (predictor 1, as cameras write it): line
// reading, and whole-image decoding into a tiled image; beside LibRaw's unprocessed_raw on the
// same DNG file (its whole run: open, decode and writing its PGM). Figures: Mpix/s.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qelbh/jpeg/LossLessTestEncoder.h"
#include "qelbh/jpeg/QelBHJLossLessDecoder.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/tccb/QelZTccb.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

struct Data {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> dng;
};

// A smooth scene with sensor-like noise, 14 bits.
const Data& GetData() {
    static const Data data = [] {
        Data d;
        std::vector<uint16_t> samples(size_t(kWidth) * kHeight);
        uint32_t r = 12345;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                r = r * 1664525u + 1013904223u;
                const int32_t base = 2000 + (x * 7 + y * 3) % 9000 + ((x & 1) ^ (y & 1)) * 1500;
                samples[size_t(y) * kWidth + size_t(x)] = uint16_t((base + int32_t(r >> 26)) & 0x3FFF);
            }
        lltest::Params p;
        p.mcusPerRow = kWidth / 2;
        p.mcuRows = kHeight;
        p.components = 2;
        p.precision = 14;
        p.tables = 2;
        p.frameIds[0] = 0;
        p.frameIds[1] = 1;
        p.scanIds[0] = 0;
        p.scanIds[1] = 1;
        d.stream = lltest::Writer().Encode(p, lltest::Split(samples, kWidth / 2, kHeight, 2));
        d.dng = morvelin_tiff::TiffBytes::Dng(false, true, kWidth, kHeight, 14, &d.stream, 7);
        return d;
    }();
    return data;
}

void BM_LossLessReadLine(benchmark::State& state) {
    const Data& d = GetData();
    std::vector<uint16_t> line(kWidth);
    for (auto _ : state) {
        QelZStorageMemory s(const_cast<uint8_t*>(d.stream.data()), int32_t(d.stream.size()));
        QelBHJLossLessDecoder dec;
        if (!dec.Open(&s, QelBHJLossLessDecoder::DECODE_TYPE_1, 1)) {
            state.SkipWithError("open failed");
            return;
        }
        for (int32_t y = 0; y < kHeight; ++y)
            if (!dec.ReadLine(line.data(), 0, kWidth)) {
                state.SkipWithError("decode failed");
                return;
            }
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = double(d.stream.size()) / 1e6;
}
BENCHMARK(BM_LossLessReadLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LossLessReadImage(benchmark::State& state) {
    const Data& d = GetData();
    benchsupport::ResidentSection res("llbench", 1000, 1ull << 31);
    if (!res.section) {
        state.SkipWithError("no section");
        return;
    }
    for (auto _ : state) {
        QelZTccb* image = res.NewImage(2);
        QelZStorageMemory s(const_cast<uint8_t*>(d.stream.data()), int32_t(d.stream.size()));
        QelBHJLossLessDecoder dec;
        if (!image || !dec.Open(&s, QelBHJLossLessDecoder::DECODE_TYPE_1, 1) || !dec.ReadImage(image, nullptr, nullptr)) {
            state.SkipWithError("decode failed");
            return;
        }
        state.PauseTiming();
        image->DisposeMySelf();
        state.ResumeTiming();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LossLessReadImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's whole run on the DNG file.
void BM_LibRawUnprocessedRaw(benchmark::State& state) {
    const Data& d = GetData();
    benchsupport::BenchFolder dir("llpeer");
    const std::string path = dir.file("bench.dng");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(d.dng.data(), 1, d.dng.size(), f) != d.dng.size()) {
        if (f) std::fclose(f);
        state.SkipWithError("cannot write the DNG");
        return;
    }
    std::fclose(f);
    const std::string cmd = "unprocessed_raw '" + path + "' >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("unprocessed_raw failed or is missing");
            return;
        }
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LibRawUnprocessedRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
