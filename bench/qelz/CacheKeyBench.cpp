#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZString.h"

namespace {

constexpr int kCurvePoints = 4096;

// A camera tone curve of 4096 points, as the raw inputs build them.
std::vector<_QELZVECTOR2> ToneCurve() {
    std::vector<_QELZVECTOR2> p(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) {
        const double x = double(i) / (kCurvePoints - 1);
        p[i] = {x, std::pow(x, 1.0 / 2.2)};
    }
    return p;
}

}  // namespace

// Mixing a nonlinear colour table whose three curves have 4096 points each.
static void BM_CacheKeyNonLinear3x4096(benchmark::State& state) {
    const std::vector<_QELZVECTOR2> p = ToneCurve();
    QelZColorNonlinear n;
    n.m_CnvB.SetPoint(p.data(), kCurvePoints, 0);
    n.m_CnvG.SetPoint(p.data(), kCurvePoints, 0);
    n.m_CnvR.SetPoint(p.data(), kCurvePoints, 0);
    for (auto _ : state) {
        QelZCacheManKey key;
        key.SetNonLinear(n);
        benchmark::DoNotOptimize(key.m_KeyA.m_nValue);
        benchmark::DoNotOptimize(key.m_KeyB.m_nValue);
    }
    state.SetItemsProcessed(state.iterations() * 3 * kCurvePoints);
}
BENCHMARK(BM_CacheKeyNonLinear3x4096);

// Mixing the 4096 y values of a curve one by one (non-integral doubles: the mantissa path).
static void BM_CacheKeySetFLT64Curve4096(benchmark::State& state) {
    const std::vector<_QELZVECTOR2> p = ToneCurve();
    for (auto _ : state) {
        QelZCacheManKey key;
        for (const _QELZVECTOR2& v : p) key.SetFLT64(v.y);
        benchmark::DoNotOptimize(key.m_KeyA.m_nValue);
    }
    state.SetItemsProcessed(state.iterations() * kCurvePoints);
}
BENCHMARK(BM_CacheKeySetFLT64Curve4096);

// Mixing 4096 16-bit entries of a lookup table.
static void BM_CacheKeyAppend16Table4096(benchmark::State& state) {
    std::vector<uint16_t> table(kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i) table[i] = uint16_t(i * 16);
    for (auto _ : state) {
        QelZCacheManKey key;
        for (uint16_t v : table) key.Append16(v);
        benchmark::DoNotOptimize(key.m_KeyB.m_nValue);
    }
    state.SetItemsProcessed(state.iterations() * kCurvePoints);
}
BENCHMARK(BM_CacheKeyAppend16Table4096);

static void BM_CacheKeyText(benchmark::State& state) {
    QelZCacheManKey key;
    key.Set(1, 2, 3, 4, 5, 6, 7);
    for (auto _ : state) {
        QelZString text = key.GetKeyNoString();
        benchmark::DoNotOptimize(static_cast<const char*>(text));
    }
}
BENCHMARK(BM_CacheKeyText);
