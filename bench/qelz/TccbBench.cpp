// Tiled image: random single-pixel reads and writes, the reading cursor, and whole-image
// rectangle reads and writes, each against plain memory doing the same (a memcpy of the same
// bytes for the rectangles, array indexing for single pixels). Every block is resident.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kSide = 2048;  // 16 MiB of 4-byte pixels, 256 blocks
constexpr int32_t kPoints = 1 << 16;

// A section whose pool holds the whole image, and the image written once.
struct Bench {
    benchsupport::ResidentSection store{"tccbbench", 300, 1ull << 30};
    QelZTccb* image = nullptr;
    std::vector<uint32_t> pixels;

    Bench() : pixels(size_t(kSide) * kSide) {
        image = store.NewImage(4);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) | 1;
        if (image && image->SetPixel(QelZRect(0, 0, kSide, kSide), QelZRect(0, 0, kSide, kSide), pixels.data(),
                                     QelZPoint(kSide, kSide)) != 0)
            image = nullptr;
    }
};

std::vector<_QELZPOINT> RandomPoints() {
    std::vector<_QELZPOINT> points(kPoints);
    std::mt19937 rng(1);
    for (auto& p : points) p = {int32_t(rng() % kSide), int32_t(rng() % kSide)};
    return points;
}

void BM_TccbGetPixelRandom(benchmark::State& state) {
    Bench b;
    if (!b.image) return state.SkipWithError("set-up failed");
    const auto points = RandomPoints();
    size_t i = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        uint32_t v;
        const _QELZPOINT& p = points[i++ & (kPoints - 1)];
        b.image->GetPixel(p.x, p.y, &v);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TccbGetPixelRandom);

void BM_TccbSetPixelRandom(benchmark::State& state) {
    Bench b;
    if (!b.image) return state.SkipWithError("set-up failed");
    const auto points = RandomPoints();
    size_t i = 0;
    for (auto _ : state) {
        const _QELZPOINT& p = points[i & (kPoints - 1)];
        const uint32_t v = uint32_t(i++);
        b.image->SetPixel(p.x, p.y, &v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TccbSetPixelRandom);

void BM_TccbCursorRandom(benchmark::State& state) {
    Bench b;
    if (!b.image) return state.SkipWithError("set-up failed");
    const auto points = RandomPoints();
    QelZTccbGetPixel cursor(b.image);
    size_t i = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        uint32_t v;
        const _QELZPOINT& p = points[i++ & (kPoints - 1)];
        cursor.GetPixel(p.x, p.y, &v);
        sum += v;
    }
    cursor.Unlock();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TccbCursorRandom);

// The same random reads and writes on a plain array.
void BM_PlainPixelRandom(benchmark::State& state) {
    std::vector<uint32_t> plain(size_t(kSide) * kSide, 1);
    const auto points = RandomPoints();
    const bool write = state.range(0) != 0;
    size_t i = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        const _QELZPOINT& p = points[i & (kPoints - 1)];
        uint32_t* px = &plain[size_t(p.y) * kSide + size_t(p.x)];
        if (write) {
            std::memcpy(px, &i, 4);
        } else {
            uint32_t v;
            std::memcpy(&v, px, 4);
            sum += v;
        }
        ++i;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainPixelRandom)->Arg(0)->Arg(1);

void BM_TccbRectRead(benchmark::State& state) {
    Bench b;
    if (!b.image) return state.SkipWithError("set-up failed");
    std::vector<uint32_t> out(b.pixels.size());
    for (auto _ : state) {
        b.image->GetPixel(QelZRect(0, 0, kSide, kSide), QelZRect(0, 0, kSide, kSide), out.data(), QelZPoint(kSide, kSide));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
}
BENCHMARK(BM_TccbRectRead)->Unit(benchmark::kMillisecond);

// Whole blocks of the image's own, alternately two different contents, so that every pass
// writes every byte.
void BM_TccbRectWrite(benchmark::State& state) {
    Bench b;
    if (!b.image) return state.SkipWithError("set-up failed");
    std::vector<uint32_t> other(b.pixels.size());
    for (size_t i = 0; i < other.size(); ++i) other[i] = ~b.pixels[i];
    bool flip = false;
    for (auto _ : state) {
        const std::vector<uint32_t>& src = flip ? b.pixels : other;
        flip = !flip;
        b.image->SetPixel(QelZRect(0, 0, kSide, kSide), QelZRect(0, 0, kSide, kSide), src.data(), QelZPoint(kSide, kSide));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(other.size()) * 4);
}
BENCHMARK(BM_TccbRectWrite)->Unit(benchmark::kMillisecond);

void BM_PlainMemcpy(benchmark::State& state) {
    std::vector<uint32_t> a(size_t(kSide) * kSide, 1), c(a.size(), 2);
    for (auto _ : state) {
        std::memcpy(c.data(), a.data(), a.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 4);
}
BENCHMARK(BM_PlainMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
