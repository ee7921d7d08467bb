// Filter threads: the round trip of one row through trigger and wait (an empty kernel), and a
// row of a kernel costing about 20 ns per pixel on one and on two threads over row widths, to
// find the width from which the second thread pays.
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/thread/QelEThread.h"

namespace {

// A dependent chain of multiply-adds; Steps() calibrates it to about 20 ns a pixel.
inline uint32_t Work(uint32_t v, int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) v = v * 1664525u + 1013904223u;
    return v;
}

int32_t Steps() {
    static const int32_t steps = [] {
        constexpr int32_t kProbe = 1 << 16;
        uint32_t v = 1;
        const auto t0 = std::chrono::steady_clock::now();
        v = Work(v, kProbe);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(v);
        const double nsPerStep = std::chrono::duration<double, std::nano>(t1 - t0).count() / kProbe;
        const int32_t s = int32_t(20.0 / (nsPerStep > 0.01 ? nsPerStep : 0.01));
        return s < 1 ? 1 : s;
    }();
    return steps;
}

class Stage : public QelEThread {
public:
    Stage(int32_t threads, int32_t steps) : m_nSteps(steps) {
        SetUseThreadNum(threads, nullptr);
        OpenFilteringThread();
    }
    ~Stage() override { KillFilteringThread(); }
    int32_t GetMaxThreadAbility() const override { return 2; }
    int16_t FilteringThread(int32_t index) override {
        ForEachPixel(index, [&](int32_t x) { m_Out[size_t(x)] = Work(uint32_t(x), m_nSteps); });
        return 0;
    }
    void Row(int32_t width) {
        if (m_Out.size() < size_t(width)) m_Out.resize(size_t(width));
        TriggerFilteringThread(width);
        FilteringThread(0);
        WaitFilteringThreadDone();
    }
    int32_t m_nSteps;
    std::vector<uint32_t> m_Out;
};

void BM_RowRoundTrip(benchmark::State& state) {
    Stage s(2, 0);
    for (auto _ : state) s.Row(2);
    state.counters["us_per_row"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowRoundTrip)->UseRealTime();

void BM_Row20ns(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    Stage s(int32_t(state.range(1)), Steps());
    for (auto _ : state) {
        s.Row(width);
        benchmark::DoNotOptimize(s.m_Out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width);
    state.counters["us_per_row"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Row20ns)
    ->ArgsProduct({{8, 16, 32, 64, 128, 256, 512, 1024, 4096}, {1, 2}})
    ->ArgNames({"width", "threads"})
    ->UseRealTime();

}  // namespace
