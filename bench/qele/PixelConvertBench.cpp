// The hot scaling conversions of the chain's ends over 4000-pixel rows, against memcpy of the
// same rows: 48 to 32 without limit (the node's own lookup object and the process-wide one, one
// and eight threads), 32 to 48 (the fixed table and the reciprocal path) and 64 to 32.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/node/QelEImageBasicFunctions.h"

namespace {

using F = QelEImageBasicFunctions;
constexpr int32_t kRow = 4000;

template <class P>
std::vector<P> Row(uint32_t max) {
    std::vector<P> r(kRow);
    uint32_t x = 12345;
    for (P& p : r) {
        x = x * 1103515245u + 12345u;
        std::memset(&p, 0, sizeof(P));
        p.b = decltype(p.b)((x >> 8) % (max + 1));
        p.g = decltype(p.g)((x >> 12) % (max + 1));
        p.r = decltype(p.r)((x >> 16) % (max + 1));
    }
    return r;
}

void Done(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kRow);
    state.counters["ns_per_px"] = benchmark::Counter(double(kRow), benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}

void BM_48to32_OwnLut(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL48>(4095);
    std::vector<_QELZPIXEL32> dst(kRow);
    F::LUTObject48_32 lut;
    for (auto _ : state) {
        F::ConvertPixelFormatWithoutLimit(src.data(), dst.data(), kRow, {4095, 4095, 4095, 0}, {255, 255, 255, 255}, &lut);
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_48to32_OwnLut)->Threads(1)->Threads(8)->UseRealTime();

void BM_48to32_ProcessLut(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL48>(4095);
    std::vector<_QELZPIXEL32> dst(kRow);
    for (auto _ : state) {
        F::ConvertPixelFormatWithoutLimit(src.data(), dst.data(), kRow, {4095, 4095, 4095, 0}, {255, 255, 255, 255});
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_48to32_ProcessLut)->Threads(1)->Threads(8)->UseRealTime();

void BM_48to32_Division(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL48>(65535);
    std::vector<_QELZPIXEL32> dst(kRow);
    for (auto _ : state) {
        F::ConvertPixelFormatWithoutLimit(src.data(), dst.data(), kRow, {65535, 65535, 65535, 0}, {255, 255, 255, 255});
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_48to32_Division);

void BM_32to48_Table(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL32>(255);
    std::vector<_QELZPIXEL48> dst(kRow);
    for (auto _ : state) {
        F::ConvertPixelFormat(src.data(), dst.data(), kRow, {255, 255, 255, 255}, {4087, 4087, 4087, 0});
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_32to48_Table);

void BM_32to48_Reciprocal(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL32>(255);
    std::vector<_QELZPIXEL48> dst(kRow);
    for (auto _ : state) {
        F::ConvertPixelFormat(src.data(), dst.data(), kRow, {255, 255, 255, 255}, {65535, 65535, 65535, 0});
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_32to48_Reciprocal);

void BM_64to32(benchmark::State& state) {
    const auto src = Row<_QELZPIXEL64>(65535);
    std::vector<_QELZPIXEL32> dst(kRow);
    for (auto _ : state) {
        F::ConvertPixelFormat(src.data(), dst.data(), kRow, {65535, 65535, 65535, 65535}, {255, 255, 255, 255});
        benchmark::DoNotOptimize(dst.data());
    }
    Done(state);
}
BENCHMARK(BM_64to32);

// memcpy of the source rows of each conversion: 6 and 8 bytes per pixel.
void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(kRow) * size_t(state.range(0));
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Done(state);
}
BENCHMARK(BM_Memcpy)->Arg(4)->Arg(6)->Arg(8);

}  // namespace
