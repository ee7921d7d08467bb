// Evaluating a dense conversion curve at many ascending positions (sampling a curve into a table,
// as tone and lens curves are), piecewise-linearly and by spline, against a plain table lookup
// of the same size measured in the same run.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "support/CpuTime.h"

namespace {

constexpr int32_t kCurvePoints = 4096;

using benchsupport::ThreadSeconds;

// Processor seconds of the calling thread spent by body(), which returns a checksum kept from
// the optimiser (processor time, so that the ratios hold on a loaded machine).
template <class F>
double Seconds(F body) {
    const double start = ThreadSeconds();
    benchmark::DoNotOptimize(body());
    return ThreadSeconds() - start;
}

void BM_CurveEvaluation(benchmark::State& state) {
    const int64_t count = state.range(0);
    QelZCnvPolyLine curve;
    if (curve.MakesRGBCurve(kCurvePoints, 1.0) != 0) {
        state.SkipWithError("no curve");
        return;
    }
    std::vector<double> table(kCurvePoints);
    for (int32_t i = 0; i < kCurvePoints; ++i) table[size_t(i)] = curve.GetPoints()[i].y;
    const double step = 1.0 / double(count);

    double linear = 0, spline = 0, lookup = 0;
    for (auto _ : state) {
        // A fresh copy each time, so the spline preparation is part of the spline figure.
        const QelZCnvPolyLine c(curve);
        lookup += Seconds([&] {
            double sum = 0;
            for (int64_t i = 0; i < count; ++i) {
                const double x = double(i) * step;
                sum += table[size_t(x * (kCurvePoints - 1) + 0.5)];
            }
            return sum;
        });
        linear += Seconds([&] {
            double sum = 0;
            for (int64_t i = 0; i < count; ++i) sum += c.Convert(double(i) * step, 0);
            return sum;
        });
        spline += Seconds([&] {
            double sum = 0;
            for (int64_t i = 0; i < count; ++i) sum += c.ConvertSpline(double(i) * step, 0.0, 0);
            return sum;
        });
    }
    const double values = double(count) * double(state.iterations());
    state.counters["table_ns"] = lookup * 1e9 / values;
    state.counters["linear_ns"] = linear * 1e9 / values;
    state.counters["spline_ns"] = spline * 1e9 / values;
    state.counters["linear_vs_table"] = linear / lookup;
    state.counters["spline_vs_table"] = spline / lookup;
    state.SetItemsProcessed(int64_t(values) * 3);
}
BENCHMARK(BM_CurveEvaluation)->Arg(int64_t(16) << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

// The spline preparation alone (a copy prepares its own spline on first use).
void BM_CurveSplinePreparation(benchmark::State& state) {
    QelZCnvPolyLine curve;
    curve.MakesRGBCurve(int32_t(state.range(0)), 1.0);
    for (auto _ : state) {
        const QelZCnvPolyLine c(curve);
        benchmark::DoNotOptimize(c.SetSplinePoint());
    }
}
BENCHMARK(BM_CurveSplinePreparation)->Arg(1024)->Arg(kCurvePoints);

}  // namespace
