// 8-bit blue-green-red to and from HSV and YCbCr over the lines of a 24-megapixel image (6000 x
// 4000), each against memcpy of the same bytes measured in the same run; and white-balance
// gains from a temperature.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZWBCalc.h"
#include "support/CpuTime.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

using benchsupport::Seconds;

enum Kind { kToHsv, kFromHsv, kToYcc, kFromYcc };

void BM_PixelLines(benchmark::State& state) {
    QelZSpeed::Init();
    QelZColor::Init();
    const Kind kind = Kind(state.range(0));
    const size_t lineBytes = size_t(kWidth) * 3;
    std::vector<uint8_t> src(lineBytes * 16), dst(lineBytes * 16);  // 16 lines reused, kept in cache alike
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + (i >> 7));
    double conv = 0, copy = 0;
    for (auto _ : state) {
        copy += Seconds([&] {
            for (int32_t y = 0; y < kHeight; ++y) {
                const size_t off = lineBytes * size_t(y % 16);
                std::memcpy(&dst[off], &src[off], lineBytes);
            }
            benchmark::DoNotOptimize(dst.data());
        });
        conv += Seconds([&] {
            for (int32_t y = 0; y < kHeight; ++y) {
                const size_t off = lineBytes * size_t(y % 16);
                switch (kind) {
                    case kToHsv: QelZColor::BGR2HSV(&src[off], &dst[off], kWidth, 3); break;
                    case kFromHsv: QelZColor::HSV2BGR(&src[off], &dst[off], kWidth, 3); break;
                    case kToYcc: QelZColor::BGR2YCC(&src[off], &dst[off], kWidth, 3, 3); break;
                    case kFromYcc: QelZColor::YCC2BGR(&src[off], &dst[off], kWidth, 3, 3); break;
                }
            }
            benchmark::DoNotOptimize(dst.data());
        });
    }
    const double pixels = double(kWidth) * kHeight * double(state.iterations());
    state.counters["Mpix_per_s"] = pixels / conv * 1e-6;
    state.counters["memcpy_Mpix_per_s"] = pixels / copy * 1e-6;
    state.counters["vs_memcpy"] = conv / copy;
    state.SetItemsProcessed(int64_t(pixels));
}
BENCHMARK(BM_PixelLines)->ArgName("bgr2hsv")->Arg(kToHsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelLines)->ArgName("hsv2bgr")->Arg(kFromHsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelLines)->ArgName("bgr2ycc")->Arg(kToYcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelLines)->ArgName("ycc2bgr")->Arg(kFromYcc)->Unit(benchmark::kMillisecond);

void BM_Kelvin2WB(benchmark::State& state) {
    QelZColorCIE::Init();
    QelZWBCalc calc;
    _QELZVECTOR2 p[3], w;
    QelZColorCIE::GetsRGB(p, &w);
    if (calc.Init({2.0, 1.5}, 5200.0, 0.0, p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                  nullptr, nullptr) != 0) {
        state.SkipWithError("no calculator");
        return;
    }
    double K = 2500, r = 0, b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.Kelvin2WB(&r, &b, K, 0.002));
        K = K < 12000 ? K + 7.3 : 2500;
    }
    state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Kelvin2WB);

}  // namespace
