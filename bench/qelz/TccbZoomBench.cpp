// The sampler alone: one sample per call along a slightly rotated line through an image held in
// memory (a 1024 x 1024 pixel source handing out its pixels in place, as the resampling source
// does), for the bilinear and the spline filter on three kinds of picture:
//   0  opaque and smooth (every column of samples takes the linear path),
//   1  opaque noise (every column of samples is rough: spline everywhere),
//   2  noise with alpha varying (the alpha-weighted path).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZTccbZoom.h"

namespace {

constexpr int32_t kSize = 1024;

template <class T>
class InMemory : public QelZPixelSource {
public:
    explicit InMemory(int kind) : m_Pixels(size_t(kSize) * kSize * 4) {
        std::mt19937 rng(7);
        const int32_t top = sizeof(T) == 1 ? 255 : 4095;
        std::uniform_int_distribution<int32_t> any(0, top);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                T* p = &m_Pixels[(size_t(y) * kSize + size_t(x)) * 4];
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = T(kind == 0 ? (x / 5 + y / 7 + ch * 10) % (top + 1) : any(rng));
                p[3] = T(kind == 2 ? any(rng) : top);
            }
    }
    int32_t GetPixelSize() const override { return int32_t(4 * sizeof(T)); }
    int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf, const QelZPoint& bufSize) override {
        T* out = static_cast<T*>(buf);
        for (int32_t y = src.top; y < src.bottom; ++y)
            for (int32_t x = src.left; x < src.right; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    out[(size_t(layout.top + y - src.top) * size_t(bufSize.x) + size_t(layout.left + x - src.left)) * 4 +
                        size_t(ch)] = Inside(x, y) ? m_Pixels[(size_t(y) * kSize + size_t(x)) * 4 + size_t(ch)] : T(0);
        return 0;
    }
    const void* GetPixelsInPlace(const QelZRect& src, size_t* rowBytes) override {
        if (!Inside(src.left, src.top) || !Inside(src.right - 1, src.bottom - 1)) return nullptr;
        *rowBytes = size_t(kSize) * 4 * sizeof(T);
        return &m_Pixels[(size_t(src.top) * kSize + size_t(src.left)) * 4];
    }

private:
    static bool Inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < kSize && y < kSize; }
    std::vector<T> m_Pixels;
};

template <class T>
void BM_ZoomGetPixel(benchmark::State& state) {
    static InMemory<T> images[3] = {InMemory<T>(0), InMemory<T>(1), InMemory<T>(2)};
    InMemory<T>& image = images[state.range(1)];
    const auto filter = QelZTccbZoom::FILTERTYPE(state.range(0));
    T out[4];
    int64_t samples = 0;
    for (auto _ : state) {
        double x = 10.3, y = 20.7;
        for (int i = 0; i < 1000; ++i, x += 0.9994, y += 0.0349) {
            QelZTccbZoom::GetPixel(x, y, out, static_cast<QelZPixelSource*>(&image), filter);
            benchmark::DoNotOptimize(out);
        }
        samples += 1000;
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(samples) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_ZoomGetPixel, uint8_t)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK_TEMPLATE(BM_ZoomGetPixel, uint16_t)->ArgsProduct({{0, 1}, {0, 1, 2}});

}  // namespace
