#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZVector.h"

namespace {

QelZMatrix3 SampleMatrix() {
    QelZMatrix3 m;
    const double e[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
    for (int k = 0; k < 9; ++k) m.At(k / 3, k % 3) = e[k];
    return m;
}

std::vector<_QELZVECTOR3> SamplePixels(size_t n) {
    std::vector<_QELZVECTOR3> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = {double(i % 251) / 250, double(i % 127) / 126, double(i % 61) / 60};
    return v;
}

// 3x3 matrix times a vector over a row of pixels, as colour conversion does.
void BM_Matrix3MulVector(benchmark::State& state) {
    const QelZMatrix3 m = SampleMatrix();
    const std::vector<_QELZVECTOR3> in = SamplePixels(size_t(state.range(0)));
    std::vector<_QELZVECTOR3> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = m.Mul(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Matrix3MulVector)->Arg(4096);

void BM_Matrix3MulMatrix(benchmark::State& state) {
    const QelZMatrix3 a = SampleMatrix();
    QelZMatrix3 b;
    b.MakeUpSaturation(1.3);
    for (auto _ : state) {
        QelZMatrix3 c = a.Mul(b);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Matrix3MulMatrix);

void BM_Matrix3Rev(benchmark::State& state) {
    const QelZMatrix3 a = SampleMatrix();
    _QELZMATRIX3 out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.Rev(&out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Matrix3Rev);

// The table power against the library's, over bases in [0, 1].
void BM_PowHS(benchmark::State& state) {
    const double power = 1 / 2.4;
    double x = 0, sum = 0;
    for (auto _ : state) {
        sum += QelZMath::PowHS(x, power);
        x += 1.0 / 4093;
        if (x > 1) x -= 1;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PowHS);
BENCHMARK(BM_PowHS)->Threads(4)->UseRealTime();

void BM_StdPow(benchmark::State& state) {
    const double power = 1 / 2.4;
    double x = 0, sum = 0;
    for (auto _ : state) {
        sum += std::pow(x, power);
        x += 1.0 / 4093;
        if (x > 1) x -= 1;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_StdPow);

}  // namespace
