// The tetrahedral 3-D colour transform: mapping a 24-megapixel image of random colours (inside
// and outside the hull of a 50-pair transform) on one thread and on all threads, mapping every
// node of a 52 x 52 x 52 lookup grid, and building transforms of 10, 25 and 50 pairs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "qelz/curve/QelZColor3DTransForm.h"

namespace {

using Points = std::vector<QelZVector3>;

// n colour pairs on a 0-255 scale: points spread over a ball, some inside it, the grey axis
// ends among them; destinations are a smooth bend of the sources.
void Pairs(int n, Points* src, Points* dst) {
    std::mt19937 rng(uint32_t(n) * 7919u);
    std::normal_distribution<double> g(0, 1);
    std::uniform_real_distribution<double> u(-50, 50);
    src->clear();
    dst->clear();
    src->emplace_back(20, 20, 20);
    src->emplace_back(235, 235, 235);
    for (int i = 2; i < n; ++i) {
        if (i % 4 == 0) {
            src->emplace_back(128 + u(rng), 128 + u(rng), 128 + u(rng));
            continue;
        }
        const double x = g(rng), y = g(rng), z = g(rng);
        const double l = std::sqrt(x * x + y * y + z * z);
        src->emplace_back(128 + 120 * x / l, 128 + 120 * y / l, 128 + 120 * z / l);
    }
    for (const QelZVector3& p : *src)
        dst->emplace_back(255 * std::pow(p.x / 255, 0.8), p.y * 0.9 + p.x * 0.1, p.z + 0.05 * (p.x - p.y));
}

const QelZColor3DTransForm& Transform50() {
    static QelZColor3DTransForm t;
    static bool built = false;
    if (!built) {
        Points src, dst;
        Pairs(50, &src, &dst);
        if (t.SetTransForm(src, dst) == 0) t.CalcTransForm(0);
        built = true;
    }
    return t;
}

// 24 megapixels (6000 x 4000) of random colours from 0 to 255: about half lie outside the hull
// and are extrapolated.
const std::vector<QelZVector3>& Image() {
    static std::vector<QelZVector3> img;
    if (img.empty()) {
        std::mt19937 rng(24);
        std::uniform_real_distribution<double> u(0, 255);
        img.resize(size_t(6000) * 4000);
        for (QelZVector3& p : img) p = QelZVector3(u(rng), u(rng), u(rng));
    }
    return img;
}

void MapRange(const QelZColor3DTransForm& t, const std::vector<QelZVector3>& img, size_t from,
              size_t to, double* sum, int64_t* outside) {
    double s = 0;
    int64_t o = 0;
    for (size_t i = from; i < to; ++i) {
        QelZVector3 out;
        const int16_t r = t.TransForm(img[i], &out);
        if (r >= 0) s += out.x + out.y + out.z;
        o += r == 1;
    }
    *sum = s;
    *outside = o;
}

void BM_TransForm24MP(benchmark::State& state) {
    const QelZColor3DTransForm& t = Transform50();
    const std::vector<QelZVector3>& img = Image();
    const int threads = state.range(0) > 0 ? int(state.range(0))
                                           : int(std::max(1u, std::thread::hardware_concurrency()));
    int64_t outside = 0;
    for (auto _ : state) {
        std::vector<double> sums(size_t(threads), 0);
        std::vector<int64_t> outs(size_t(threads), 0);
        std::vector<std::thread> pool;
        const size_t chunk = (img.size() + size_t(threads) - 1) / size_t(threads);
        for (int k = 0; k < threads; ++k) {
            const size_t from = size_t(k) * chunk, to = std::min(img.size(), from + chunk);
            pool.emplace_back(MapRange, std::cref(t), std::cref(img), from, to, &sums[size_t(k)],
                              &outs[size_t(k)]);
        }
        for (std::thread& th : pool) th.join();
        outside = 0;
        for (int64_t o : outs) outside += o;
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["threads"] = threads;
    state.counters["outside%"] = 100.0 * double(outside) / double(img.size());
    state.counters["Mpix/s"] = benchmark::Counter(double(img.size()) / 1e6 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["tetrahedra"] = double(t.GetMesh().size());
}
BENCHMARK(BM_TransForm24MP)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TransFormGrid52(benchmark::State& state) {
    const QelZColor3DTransForm& t = Transform50();
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < 52; ++r)
            for (int g = 0; g < 52; ++g)
                for (int b = 0; b < 52; ++b) {
                    QelZVector3 out;
                    if (t.TransForm(QelZVector3(r * 5.0, g * 5.0, b * 5.0), &out) >= 0) sum += out.x;
                }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 52 * 52 * 52);
}
BENCHMARK(BM_TransFormGrid52)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state) {
    Points src, dst;
    Pairs(int(state.range(0)), &src, &dst);
    size_t tetrahedra = 0;
    for (auto _ : state) {
        QelZColor3DTransForm t;
        if (t.SetTransForm(src, dst) == 0 && t.CalcTransForm(0) == 0) tetrahedra = t.GetMesh().size();
        benchmark::DoNotOptimize(tetrahedra);
    }
    state.counters["tetrahedra"] = double(tetrahedra);
}
BENCHMARK(BM_Build)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// The search for the mesh of most grey corners is exhaustive over every start position; it is
// measured on the smallest set only.
void BM_BuildSearch(benchmark::State& state) {
    Points src, dst;
    Pairs(int(state.range(0)), &src, &dst);
    for (auto _ : state) {
        QelZColor3DTransForm t;
        if (t.SetTransForm(src, dst) == 0) benchmark::DoNotOptimize(t.CalcTransForm(1));
    }
}
BENCHMARK(BM_BuildSearch)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
