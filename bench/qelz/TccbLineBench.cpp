#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qelz/tccb/QelZDMH.h"

namespace {

// A row of a photograph-like image: smooth gradients with mild noise (kind 0), or pure noise
// (kind 1, which the coder gives up on and stores raw).
std::vector<_QELZPIXEL32> MakeRow(int32_t n, int kind) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255), jitter(-2, 2);
    std::vector<_QELZPIXEL32> px(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (kind == 1) {
            px[size_t(i)] = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        } else {
            const int base = (i * 255) / n;
            px[size_t(i)] = {uint8_t(base + jitter(rng)), uint8_t(255 - base + jitter(rng)),
                             uint8_t(base / 2 + 60 + jitter(rng)), 255};
        }
    }
    return px;
}

// Coding rows of 6000 pixels (a 24-megapixel image's width); MB/s of pixel bytes.
void BM_RowEncode(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, int(state.range(0)));
    std::vector<uint8_t> out(size_t(n) * 4 + 1);
    int32_t size = 0;
    for (auto _ : state) {
        size = QelZDMH::Encode(px.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
    state.counters["ratio"] = double(size) / (n * 4.0);
}
BENCHMARK(BM_RowEncode)->Arg(0)->Arg(1);

void BM_RowDecode(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, int(state.range(0)));
    std::vector<uint8_t> coded(size_t(n) * 4 + 1);
    const int32_t size = QelZDMH::Encode(px.data(), coded.data(), n);
    std::vector<_QELZPIXEL32> back(static_cast<size_t>(n));
    for (auto _ : state) {
        const int32_t used = QelZDMH::Decode(back.data(), coded.data(), n, size);
        if (used != size) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}
BENCHMARK(BM_RowDecode)->Arg(0)->Arg(1);

void BM_RowAlpha(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, 0);
    std::vector<uint8_t> coded(size_t(n) * 4 + 1);
    std::vector<_QELZPIXEL32> back(px);
    for (auto _ : state) {
        const int32_t size = QelZDMH::EncodeAlpha(px.data(), coded.data(), n);
        QelZDMH::DecodeAlpha(back.data(), coded.data(), n, size);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_RowAlpha);

}  // namespace
