// The line window and the neighbourhood filter: the window's cost per output line (advance and
// reference) for margins 1, 3 and 7 at widths 1000 and 6000, beside memcpy of one line of the
// same width; and a 3 x 3 box filter over 24 megapixels of 16-bit samples on one and two
// threads, beside a plain reference loop over the same in-memory image in the same run.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/node/QelEISFilterNxNBase.h"
#include "qele/node/QelEImageServerFilterBuffer.h"

namespace {

// A 16-bit single-channel image in memory, served row by row.
class MemoryNode : public QelEImageServer {
public:
    MemoryNode(int32_t w, int32_t h) : m_W(w), m_H(h), m_Pixels(size_t(w) * size_t(h)) {
        uint32_t v = 12345;
        for (auto& p : m_Pixels) {
            v = v * 1664525u + 1013904223u;
            p = uint16_t(v >> 16);
        }
    }
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(6011); }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, m_W, m_H}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return static_cast<_PIXEL_FORMAT>(16); }
    int32_t GetPixelBits() const override { return 16; }
    int32_t GetPixelBytes() const override { return 2; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{65535, 65535, 65535, 65535}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (buffer)
            std::memcpy(buffer, &m_Pixels[size_t(m_Y) * m_W + size_t(m_Read.left)],
                        size_t(m_Read.right - m_Read.left) * 2);
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }
    uint16_t At(int32_t x, int32_t y) const { return m_Pixels[size_t(y) * m_W + size_t(x)]; }
    int32_t m_W, m_H;
    std::vector<uint16_t> m_Pixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

class Window : public QelEImageServerFilterBuffer {
public:
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(3996); }
};

constexpr int32_t kWindowLines = 512;

void BM_WindowLine(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0)), margin = int32_t(state.range(1));
    MemoryNode src(width, kWindowLines);
    Window w;
    w.SetSrc(&src);
    w.SetBufferSize(margin, margin, 0);
    int64_t lines = 0;
    for (auto _ : state) {
        w.OpenSequentialRead(nullptr, nullptr);
        for (int32_t y = 0; y < kWindowLines; ++y) {
            w.GetLine(nullptr);
            w.StartReference();
            benchmark::DoNotOptimize(w.ReferenceLine(0));
            w.EndReference();
        }
        w.CloseSequentialRead();
        lines += kWindowLines;
    }
    state.counters["ns_per_line"] =
        benchmark::Counter(double(lines) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindowLine)->ArgsProduct({{1000, 6000}, {1, 3, 7}})->ArgNames({"width", "margin"});

void BM_MemcpyLine(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    std::vector<uint16_t> a(static_cast<size_t>(width), 1), b(static_cast<size_t>(width));
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), size_t(width) * 2);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_line"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemcpyLine)->Arg(1000)->Arg(6000)->ArgName("width");

class Box3 : public QelEISFilterNxNBase {
public:
    _OBJECT_TYPE GetObjectType() const override { return static_cast<_OBJECT_TYPE>(3995); }
    int32_t GetMaxThreadAbility() const override { return 2; }
    int16_t StartFiltering(int32_t* mx, int32_t* my, int32_t) override {
        *mx = 1;
        *my = 1;
        return 0;
    }
    int16_t EndFiltering() override { return 0; }
    int16_t FilteringLine(void* dst, const void* const* src, int32_t, _QELZPIXEL32*, int32_t index, int32_t,
                          const _LINEINFO&) override {
        if (!dst) return 0;
        auto* out = static_cast<uint16_t*>(dst);
        const auto* a = static_cast<const uint16_t*>(src[-1]);
        const auto* b = static_cast<const uint16_t*>(src[0]);
        const auto* c = static_cast<const uint16_t*>(src[1]);
        const int32_t lo = m_DivBoundary[index], hi = m_DivBoundary[index + 1];
        for (int32_t x = lo; x < hi; ++x)
            out[x] = uint16_t((uint32_t(a[x - 1]) + a[x] + a[x + 1] + b[x - 1] + b[x] + b[x + 1] + c[x - 1] + c[x] +
                               c[x + 1]) /
                              9u);
        return 0;
    }
};

constexpr int32_t kBoxW = 6000, kBoxH = 4000;

const MemoryNode& BoxImage() {
    static const MemoryNode image(kBoxW, kBoxH);
    return image;
}

// The plain loop: the same box with the edge pixels repeated in their parity.
void BM_Box3x3Reference(benchmark::State& state) {
    const MemoryNode& img = BoxImage();
    std::vector<uint16_t> out(static_cast<size_t>(kBoxW));
    auto m = [](int32_t v, int32_t n) { return v < 0 ? ((-v) & 1) : v >= n ? n - 2 + ((v - n) & 1) : v; };
    for (auto _ : state) {
        for (int32_t y = 0; y < kBoxH; ++y) {
            const uint16_t* a = &img.m_Pixels[size_t(m(y - 1, kBoxH)) * kBoxW];
            const uint16_t* b = &img.m_Pixels[size_t(y) * kBoxW];
            const uint16_t* c = &img.m_Pixels[size_t(m(y + 1, kBoxH)) * kBoxW];
            for (int32_t x = 0; x < kBoxW; ++x) {
                const int32_t l = m(x - 1, kBoxW), r = m(x + 1, kBoxW);
                out[size_t(x)] = uint16_t(
                    (uint32_t(a[l]) + a[x] + a[r] + b[l] + b[x] + b[r] + c[l] + c[x] + c[r]) / 9u);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["Mpix_per_s"] =
        benchmark::Counter(double(state.iterations()) * kBoxW * kBoxH * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Box3x3Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Box3x3Filter(benchmark::State& state) {
    MemoryNode& img = const_cast<MemoryNode&>(BoxImage());
    Box3 f;
    f.SetThreadDivAlgolithm(QelEThread::MTDA_SIMPLE);
    f.SetUseThreadNum(int32_t(state.range(0)), nullptr);
    f.SetSrc(&img);
    std::vector<uint16_t> out(static_cast<size_t>(kBoxW));
    for (auto _ : state) {
        f.OpenSequentialRead(nullptr, nullptr);
        for (int32_t y = 0; y < kBoxH; ++y) f.GetLine(out.data());
        f.CloseSequentialRead();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["Mpix_per_s"] =
        benchmark::Counter(double(state.iterations()) * kBoxW * kBoxH * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Box3x3Filter)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
