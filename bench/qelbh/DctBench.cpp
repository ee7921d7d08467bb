// Per-block cost of the codec's transforms: forward DCT with quantisation in each quantiser
// precision, and dequantisation with the inverse DCT, over 4096 blocks of a smooth picture with
// texture, quantised with the quality-90 luminance table (realistic sparsity for the inverse
// transform's zero-column shortcut).
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJImageReader.h"
#include "qelbh/jpeg/QelBHJpegQuality.h"

namespace {

constexpr int kBlocks = 4096;

QELBHJQUANTIZETABLE Table() {
    QELBHJQUANTIZETABLE t;
    QelBHJpegQuality::ScaleTable(*QelBHJImageReader::GetStandardQtable(0), 90, 8, &t);
    return t;
}

// kBlocks blocks of centred samples scaled by 256.
const std::vector<int32_t>& Samples() {
    static const std::vector<int32_t> samples = [] {
        std::vector<int32_t> s(size_t(kBlocks) * 64);
        uint32_t noise = 12345;
        for (int b = 0; b < kBlocks; ++b)
            for (int i = 0; i < 64; ++i) {
                const int x = 8 * (b % 64) + i % 8, y = 8 * (b / 64) + i / 8;
                noise = noise * 1103515245u + 12345u;
                const double v = 128 + 90 * std::sin(x * 0.031) * std::cos(y * 0.017) + 20 * std::sin(x * 0.7 + y * 0.3) +
                                 double((noise >> 16) % 9) - 4;
                const int level = v < 0 ? 0 : v > 255 ? 255 : int(v);
                s[size_t(b) * 64 + size_t(i)] = 256 * level - 32768;
            }
        return s;
    }();
    return samples;
}

void SetPerBlock(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
    state.counters["ns/block"] = benchmark::Counter(double(kBlocks) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ForwardQuantize(benchmark::State& state) {
    const int32_t precision = int32_t(state.range(0));
    const int32_t saved = QelBHJFDCT::GetDefaultProcessQuality();
    QelBHJFDCT::SetDefaultProcessQuality(precision);
    QelBHJFDCT fdct;
    QelBHJFDCT::SetDefaultProcessQuality(saved);
    fdct.Init(Table());
    const std::vector<int32_t>& samples = Samples();
    std::vector<QELBHJCOEFBLOCK> out(kBlocks);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            int32_t data[64];
            for (int i = 0; i < 64; ++i) data[i] = samples[size_t(b) * 64 + size_t(i)];
            QelBHJFDCT::FDCT(data);
            fdct.Quantize(data, &out[size_t(b)]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetPerBlock(state);
}
BENCHMARK(BM_ForwardQuantize)->Arg(0)->Arg(1)->Arg(2)->ArgName("precision");

void BM_DequantizeInverse(benchmark::State& state) {
    const QELBHJQUANTIZETABLE table = Table();
    QelBHJFDCT::SetDefaultProcessQuality(2);
    QelBHJFDCT fdct;
    fdct.Init(table);
    const std::vector<int32_t>& samples = Samples();
    std::vector<QELBHJCOEFBLOCK> blocks(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        int32_t data[64];
        for (int i = 0; i < 64; ++i) data[i] = samples[size_t(b) * 64 + size_t(i)];
        QelBHJFDCT::FDCT(data);
        fdct.Quantize(data, &blocks[size_t(b)]);
    }
    QelBHJIDCT idct;
    idct.Init(table);
    std::vector<int32_t> out(64);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            idct.IDCT(blocks[size_t(b)], out.data(), 8);
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    SetPerBlock(state);
}
BENCHMARK(BM_DequantizeInverse);

}  // namespace
