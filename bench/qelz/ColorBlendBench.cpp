// The colour blender and the colour equaliser over a 24-megapixel image of 32-bit pixels (6000 x
// 4000), on one thread and on all, rows split evenly between the threads: the mix kind
// (multiply), the clip-warning display sampled through BlendZoom at 1:1, over compositing by the
// source alpha, and the equaliser with all three grids corrected; memcpy of the same image as the
// yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/curve/QelZPGEqualizer.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

struct Images {
    std::vector<_QELZPIXEL32> src, dst;
    Images() : src(kPixels), dst(kPixels) {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + size_t(x);
                // Alpha and flag bytes vary across the picture, as a layer's and a preview's do.
                src[i] = {uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight), uint8_t((x + y) >> 5),
                          uint8_t((x ^ y) & 0xF0)};
                dst[i] = {uint8_t(y), uint8_t(x), uint8_t(x + y), uint8_t(200 + (x & 31))};
            }
    }
};

Images& Shared() {
    static Images images;
    return images;
}

int32_t AllThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int32_t(n) : 1;
}

// rows(y0, y1) on n threads, rows split evenly.
template <class Rows>
void OnThreads(int32_t n, Rows rows) {
    if (n <= 1) {
        rows(0, kHeight);
        return;
    }
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < n; ++t) threads.emplace_back(rows, kHeight * t / n, kHeight * (t + 1) / n);
    for (std::thread& t : threads) t.join();
}

void Finish(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
}

void BM_Memcpy(benchmark::State& state) {
    Images& im = Shared();
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            std::memcpy(&im.dst[size_t(y0) * kWidth], &im.src[size_t(y0) * kWidth], size_t(y1 - y0) * kWidth * 4);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_Mix(benchmark::State& state) {
    Images& im = Shared();
    QelZColorBlend b;
    b.Init(0x1003);
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                b.Blend(&im.src[size_t(y) * kWidth], &im.dst[size_t(y) * kWidth], kWidth, 0, y);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_ClipWarningZoom(benchmark::State& state) {
    Images& im = Shared();
    QelZColorBlend b;
    b.Init(0x8000);
    b.m_UnderThreshold = 5;
    b.m_OverThreshold[0] = 250;
    b.m_SecondaryWarning = 1;
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                b.BlendZoom(&im.src[size_t(y) * kWidth], &im.dst[size_t(y) * kWidth], kWidth, 1, 1, 0, 0, y);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_AlphaBlend(benchmark::State& state) {
    Images& im = Shared();
    QelZColorBlend b;
    b.Init(0x1002);
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                b.BlendWithAlpha(&im.src[size_t(y) * kWidth], &im.dst[size_t(y) * kWidth], kWidth);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_Equalizer(benchmark::State& state) {
    Images& im = Shared();
    QelZPGEqualizer eq;
    eq.SetHconfiguration(0, 15, 1.2, 0.9, 1.0, 1.0, 127, 127, 200);
    eq.SetSconfiguration(0, 31, 0.8, 1.3, 1.2, 0.9, 100, 150, 255);
    eq.SetVconfiguration(0, 31, 1.1, 0.9, 0.8, 1.4, 90, 127, 255);
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(im.dst.data(), im.src.data(), kPixels * 4);
        state.ResumeTiming();
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            eq.Convert(&im.dst[size_t(y0) * kWidth], (y1 - y0) * kWidth, nullptr);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void Threads(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (AllThreads() > 1) b->Arg(AllThreads());
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Threads);
BENCHMARK(BM_Mix)->Apply(Threads);
BENCHMARK(BM_ClipWarningZoom)->Apply(Threads);
BENCHMARK(BM_AlphaBlend)->Apply(Threads);
BENCHMARK(BM_Equalizer)->Apply(Threads)->Iterations(3);
