// The 3-D colour mapping: 48-bit lines at pixel maximum 4095 through the Gaussian-neighbourhood
// transform and the trilinear transform on one and on all threads, against memcpy of the same
// lines; the composition of two tables; scanning a 24-patch chart of 64-bit pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qelz/colour/QelZColorChart.h"
#include "qelz/curve/QelZColor3DMapping.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 1000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

int32_t AllThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int32_t(n) : 1;
}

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

// A smooth nonlinear table.
void FillSmooth(QelZColor3DMapping& m, double k) {
    QelZColor3DLut* l = m.GetLutForModify();
    for (int32_t a = 0; a < 52; ++a)
        for (int32_t b = 0; b < 52; ++b)
            for (int32_t c = 0; c < 52; ++c) {
                const double x = c / 50.0, y = b / 50.0, z = a / 50.0;
                auto v = [](double t) { return uint16_t(std::min(32767.0, std::max(0.0, t * 20000))); };
                l->SetLutPt(a, b, c, {v(std::pow(x, k) * 0.8 + 0.2 * y), v(0.9 * y + 0.1 * z * x),
                                      v(std::sqrt(z) * 0.7 + 0.3 * x)});
            }
}

struct Data {
    std::vector<_QELZPIXEL48> src, dst;
    QelZColor3DMapping a{4095}, b{4095};
    Data() : src(kPixels), dst(kPixels) {
        std::mt19937 rng(48);
        std::uniform_int_distribution<int> u(0, 4095);
        for (auto& p : src) p = {uint16_t(u(rng)), uint16_t(u(rng)), uint16_t(u(rng))};
        FillSmooth(a, 0.7);
        FillSmooth(b, 1.4);
    }
};

Data& Shared() {
    static Data d;
    return d;
}

void Finish(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 6);
}

void BM_3DMappingMemcpy(benchmark::State& state) {
    Data& d = Shared();
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                std::memcpy(&d.dst[size_t(y) * kWidth], &d.src[size_t(y) * kWidth], size_t(kWidth) * 6);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_3DMappingTrilinear(benchmark::State& state) {
    Data& d = Shared();
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                d.a.TransForm(&d.src[size_t(y) * kWidth], &d.dst[size_t(y) * kWidth], kWidth, 0);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_3DMappingGaussian(benchmark::State& state) {
    Data& d = Shared();
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        OnThreads(n, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                d.a.TransFormByNormalDistribution(&d.src[size_t(y) * kWidth], &d.dst[size_t(y) * kWidth], kWidth,
                                                  QelZColor3DMapping::kSystemSigma);
        });
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_3DMappingMul(benchmark::State& state) {
    Data& d = Shared();
    QelZColor3DMapping out(4095);
    for (auto _ : state) benchmark::DoNotOptimize(out.Mul(d.a, d.b));
    state.SetItemsProcessed(int64_t(state.iterations()) * QelZColor3DLut::kEntries);
}

// A 24-patch chart over a 1200 x 800 image of 64-bit pixels, scanned line by line.
void BM_ColorChartScan24(benchmark::State& state) {
    std::string text = "ChartRect=0 0 70 50\nPatchCount=6 4\nPatchCenterTopLeft=10 10\n"
                       "PatchCenterBottomRight=60 40\nPatchWidthHeight=5 5\n";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            char line[96];
            std::snprintf(line, sizeof line, "TargetColor=1 %d %d %d %d %d\n", c, r, 40 + 30 * c, 50 + 40 * r, 100);
            text += line;
        }
    QelZStorageMemBrowse in(text.data(), uint32_t(text.size()));
    QelZColorChart chart;
    if (chart.ReadFromTextFile(&in) != 0) {
        state.SkipWithError("chart");
        return;
    }
    const int32_t w = 1200, h = 800;
    std::vector<uint16_t> img(size_t(w) * h * 4);
    std::mt19937 rng(7);
    for (auto& v : img) v = uint16_t(rng() % 60000);
    const QelZVector2 corners[4] = {QelZVector2(60, 40), QelZVector2(1150, 70), QelZVector2(1120, 770),
                                    QelZVector2(40, 740)};
    QelZColorProfile profile;
    profile.SetPointxMax(65535);
    for (auto _ : state) {
        chart.BeginLineScan(QelZRect(0, 0, w, h), corners, 64, &profile);
        for (int32_t y = 0; y < h; ++y) chart.ScanLine(&img[size_t(y) * w * 4]);
        chart.EndLineScan();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void Threads(benchmark::internal::Benchmark* b) {
    b->Arg(1);
    if (AllThreads() > 1) b->Arg(AllThreads());
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_3DMappingMemcpy)->Apply(Threads);
BENCHMARK(BM_3DMappingTrilinear)->Apply(Threads);
BENCHMARK(BM_3DMappingGaussian)->Apply(Threads);
BENCHMARK(BM_3DMappingMul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorChartScan24)->Unit(benchmark::kMillisecond);
