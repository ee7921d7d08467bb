// Every line of a 24-megapixel 16-bit plane through the generic raw input (layout given from
// outside, samples scaled by the maximum), against memcpy of the same bytes: no peer reads
// headerless planes described by parameters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qele/raw/QelEISInputBayerGP.h"
#include "qele/raw/QelERawPlane.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

const std::vector<uint8_t>& Plane() {
    static const std::vector<uint8_t> plane = [] {
        std::vector<uint8_t> v(size_t(kWidth) * kHeight * 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 2654435761u >> 13);
        return v;
    }();
    return plane;
}

void BM_GenericRawLines(benchmark::State& state) {
    QelE::SetImageInfoPrototype(nullptr);
    QelZStorageMemBrowse s(Plane().data(), uint32_t(Plane().size()));
    QelEISInputBayerGP node;
    node.SetFileData(0, kWidth, kHeight, QelERawPlane::kFormat16BE, 0, nullptr, 16383, nullptr, -1, 0, 0, 0);
    if (node.Open(&s, -2) != 0) {
        state.SkipWithError("open");
        return;
    }
    std::vector<uint16_t> line(kWidth);
    for (auto _ : state) {
        node.OpenSequentialRead(nullptr, nullptr);
        for (int32_t y = 0; y < kHeight; ++y) node.GetLine(line.data());
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plane().size()));
}
BENCHMARK(BM_GenericRawLines)->Unit(benchmark::kMillisecond);

void BM_GenericRawMemcpy(benchmark::State& state) {
    std::vector<uint8_t> line(size_t(kWidth) * 2);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(line.data(), &Plane()[size_t(y) * kWidth * 2], line.size());
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plane().size()));
}
BENCHMARK(BM_GenericRawMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
