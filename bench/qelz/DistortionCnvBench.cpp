// The lens distortion line converter over a 6000 x 4000 destination (24 megapixels), for each
// kind, on one thread and shared by two threads, against copying the same coordinate arrays
// with memcpy; and the histogram scan of a 24-megapixel 48-bit image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qelz/curve/QelZDistortionCnv.h"
#include "qelz/curve/QelZHistScan.h"
#include "qelz/runtime/QelZPixel.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

void SetKind(QelZDistortionCnv* c, int kind) {
    QelZCnvPolyLine curve;
    QelZDistortionCnv::CreateDistortion(&curve, 0.9, 0.15, 0.0);
    QelZAffin affin;
    const QelZVector2 src[] = {{0, 0}, {6000, 0}, {6000, 4000}, {0, 4000}};
    const QelZVector2 dst[] = {{40, 25}, {5950, 0}, {6010, 3980}, {-20, 4030}};
    affin.SetMapping(src, dst);
    c->Set(double(kWidth) * kWidth + double(kHeight) * kHeight, {3000.0, 2000.0}, (kind & 2) ? &curve : nullptr, 1.0,
           1.02, (kind & 1) ? 0.03 : 0.0, (kind & 4) ? &affin : nullptr);
}

const char* const kKindNames[] = {"NoConv", "Rotate", "Distortion", "DistortionRotate", "Affin",
                                  "AffinRotate", "AffinDistortion", "AffinDistortionRotate"};

void BM_DistortionCnvLines(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool two = state.range(1) == 2;
    QelZDistortionCnv c;
    SetKind(&c, kind);
    // A few line buffers reused, as a resampling filter does.
    std::vector<_QELZPOINT> lines(size_t(kWidth) * 8);
    for (auto _ : state) {
        if (!two) {
            for (int y = 0; y < kHeight; ++y) c.CnvDst2SrcINT(&lines[size_t(y % 8) * kWidth], 0, y, kWidth, 0);
        } else {
            auto work = [&] {
                for (int y = 0; y < kHeight; ++y) c.CnvDst2SrcINT(&lines[size_t(y % 8) * kWidth], 0, y, kWidth, 1);
            };
            std::thread helper(work);
            work();
            helper.join();
        }
        benchmark::DoNotOptimize(lines.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(kKindNames[kind]) + (two ? " x2" : " x1"));
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DistortionCnvLines)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick: copying the coordinate arrays of the same 24 megapixels line by line.
void BM_DistortionCnvMemcpy(benchmark::State& state) {
    std::vector<_QELZPOINT> src(size_t(kWidth) * 8, _QELZPOINT{1, 2}), dst(size_t(kWidth) * 8);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&dst[size_t(y % 8) * kWidth], &src[size_t((y + 3) % 8) * kWidth], sizeof(_QELZPOINT) * kWidth);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DistortionCnvMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The automatic-adjustment scan's statistics over a 24-megapixel 48-bit image: one record per
// band of 64 rows, added into the whole image's record.
void BM_HistScan(benchmark::State& state) {
    std::vector<_QELZPIXEL48> row(kWidth);
    for (int x = 0; x < kWidth; ++x)
        row[x] = {uint16_t(x * 10), uint16_t(65535 - x * 7), uint16_t((x * 131) & 0xFFFF)};
    for (auto _ : state) {
        QelZHistScan total;
        for (int band = 0; band < kHeight / 64; ++band) {
            QelZHistScan block;
            block.SetBins(0, 65535, 256);
            for (int y = 0; y < 64; ++y)
                for (const _QELZPIXEL48& p : row) {
                    const int32_t lum = int32_t((p.r * 77u + p.g * 150u + p.b * 29u) >> 8);
                    block.AddPixel(p.b, p.g, p.r, lum);
                }
            total += block;
        }
        benchmark::DoNotOptimize(total.m_Sum[0]);
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * (kHeight / 64 * 64) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HistScan)->Unit(benchmark::kMillisecond);

}  // namespace
