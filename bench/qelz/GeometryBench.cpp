#include <benchmark/benchmark.h>

#include <random>

#include "qelz/geometry/QelZAffin.h"
#include "qelz/geometry/QelZRectList.h"

namespace {

// 10,000 random rectangles of up to 64 x 64 pixels over a 2000 x 2000 area.
QelZRectList RandomRects(int n) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pos(0, 1999), len(1, 64);
    QelZRectList l;
    for (int i = 0; i < n; ++i) {
        const int x = pos(rng), y = pos(rng);
        l.InsBottom(QelZRect(x, y, x + len(rng), y + len(rng)));
    }
    return l;
}

void BM_RectListUnite(benchmark::State& state) {
    const QelZRectList src = RandomRects(int(state.range(0)));
    QelZRectList dst;
    for (auto _ : state) {
        QelZRectList::Unite(&dst, src);
        benchmark::DoNotOptimize(dst.GetNum());
    }
    state.counters["pieces"] = double(dst.GetNum());
}
BENCHMARK(BM_RectListUnite)->Arg(10000)->Unit(benchmark::kMillisecond);

// A perspective correction over a 6000 x 4000 grid of points (24 megapixels).
void BM_ProjectiveGrid(benchmark::State& state) {
    const QelZVector2 src[] = {{0, 0}, {6000, 0}, {6000, 4000}, {0, 4000}};
    const QelZVector2 dst[] = {{40, 25}, {5950, 0}, {6010, 3980}, {-20, 4030}};
    QelZAffin a;
    a.SetMapping(src, dst);
    for (auto _ : state) {
        double sum = 0.0;
        for (int y = 0; y < 4000; ++y)
            for (int x = 0; x < 6000; ++x) {
                const _QELZVECTOR2 p = a.Rconvert(_QELZVECTOR2{double(x), double(y)});
                sum += p.x + p.y;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 24000000LL);
}
BENCHMARK(BM_ProjectiveGrid)->Unit(benchmark::kMillisecond);

}  // namespace
