// The Gaussian passes over a 24-megapixel 48-bit RGB image (horizontal pass, horizontal and
// vertical passes, both with the final pass) for sigma 0.7 and the photo-editor radius 2, with one
// line job and with parallel line jobs on every processor (a bench-side thread service), against
// ImageMagick's `convert -gaussian-blur` and `convert -unsharp` on the same pixels in its cache
// format (.mpc), with `-limit thread 1` and with all threads; and the directional low-pass pair
// over a 24-megapixel Bayer frame on one and two filter threads, against memcpy of the same
// bytes. Wall-clock times (the line jobs run on other threads).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/filter/QelEISDevelopLPFH.h"
#include "qele/filter/QelEISDevelopLPFV.h"
#include "qele/filter/QelEISFilterGaussian.h"
#include "qele/filter/QelEISFilterGaussianPreprocess.h"
#include "qelz/filter/QelZFilterCalc.h"
#include "support/BenchSupport.h"
#include "support/TestThreadService.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// A node serving rows of an image in memory.
class MemoryNode : public QelEImageServer {
public:
    MemoryNode(_PIXEL_FORMAT format, int32_t bytes) : m_Format(format), m_Bytes(bytes) {
        m_Pixels.resize(size_t(kWidth) * kHeight * size_t(bytes));
        uint32_t v = 12345;
        for (size_t i = 0; i < m_Pixels.size(); i += 2) {
            v = v * 1664525u + 1013904223u;
            // A smooth ramp with noise: realistic work for the adaptive and clipping branches.
            const uint16_t s = uint16_t((i / 2 % 6000) * 8 + (v >> 24));
            std::memcpy(&m_Pixels[i], &s, 2);
        }
    }
    _OBJECT_TYPE GetObjectType() const override { return 6012; }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, kWidth, kHeight}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return m_Format; }
    int32_t GetPixelBits() const override { return m_Bytes * 8; }
    int32_t GetPixelBytes() const override { return m_Bytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{65535, 65535, 65535, 65535}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (buffer)
            std::memcpy(buffer, &m_Pixels[(size_t(m_Y) * kWidth + size_t(m_Read.left)) * size_t(m_Bytes)],
                        size_t(m_Read.right - m_Read.left) * size_t(m_Bytes));
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }

    _PIXEL_FORMAT m_Format;
    int32_t m_Bytes;
    std::vector<uint8_t> m_Pixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

MemoryNode& Rgb() {
    static MemoryNode node(48, 6);
    return node;
}
MemoryNode& Bayer() {
    static MemoryNode node(17, 2);
    return node;
}

int32_t Processors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int32_t(n) : 1;
}

void ReadThrough(benchmark::State& state, QelEImageServer& last) {
    std::vector<uint8_t> line(size_t(kWidth) * size_t(last.GetPixelBytes()));
    for (auto _ : state) {
        if (last.OpenSequentialRead(nullptr, nullptr) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        for (int32_t y = 0; y < kHeight; ++y)
            if (last.GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        last.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// stage 0: horizontal pass; 1: both passes; 2: both passes and the final pass. kernel 0: sigma
// 0.7; 1: photo-editor radius 2 and 200 percent. jobs: 1, or 0 for every processor.
void BM_Gaussian(benchmark::State& state) {
    const int32_t stage = int32_t(state.range(0)), kernel = int32_t(state.range(1));
    const int32_t jobs = state.range(2) ? int32_t(state.range(2)) : Processors();
    morvelin_test::ScopedThreadService service(jobs > 1 ? jobs - 1 : 1);
    QelEISFilterGaussianPreprocess h, v;
    QelEISFilterGaussian fin;
    for (QelEISFilterGaussianPreprocess* p : {&h, &v}) {
        const uint8_t vertical = p == &v;
        if (kernel == 0)
            p->Set(0.7, vertical, -1, 0.005, QelZFilterCalc::kBaseE, 0);
        else
            p->SetForPSCompatible(2, vertical, 0.005);
    }
    fin.SetForPSCompatible(200, 0);
    h.SetSrc(&Rgb());
    v.SetSrc(&h);
    fin.SetSrc(&v);
    for (QelEISFilterNxNPML* f :
         {static_cast<QelEISFilterNxNPML*>(&h), static_cast<QelEISFilterNxNPML*>(&v), static_cast<QelEISFilterNxNPML*>(&fin)}) {
        f->SetThreadDivAlgolithm(QelEThread::MTDA_PML);
        f->SetUseThreadNum(jobs, nullptr);
    }
    QelEImageServer* last = stage == 0 ? static_cast<QelEImageServer*>(&h)
                            : stage == 1 ? static_cast<QelEImageServer*>(&v) : static_cast<QelEImageServer*>(&fin);
    ReadThrough(state, *last);
    state.counters["jobs"] = jobs;
}
BENCHMARK(BM_Gaussian)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 0}})
    ->ArgNames({"stage", "kernel", "jobs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// ImageMagick on the same pixels, read from its memory-mapped cache format; the result goes to
// the null image.
void BM_ImageMagick(benchmark::State& state) {
    const int32_t kernel = int32_t(state.range(0)), threads = int32_t(state.range(1));
    if (access("/usr/bin/convert", X_OK) != 0) {
        state.SkipWithError("no /usr/bin/convert");
        return;
    }
    static benchsupport::BenchFolder folder("gaussbench");
    static const std::string mpc = [] {
        const std::string raw = folder.file("in.rgb"), out = folder.file("in.mpc");
        std::vector<uint16_t> rgb(size_t(kWidth) * kHeight * 3);
        std::memcpy(rgb.data(), Rgb().m_Pixels.data(), rgb.size() * 2);
        for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
        FILE* f = std::fopen(raw.c_str(), "wb");
        if (!f) return std::string();
        std::fwrite(rgb.data(), 2, rgb.size(), f);
        std::fclose(f);
        const std::string cmd = "/usr/bin/convert -size 6000x4000 -depth 16 -endian LSB rgb:" + raw + " " + out;
        return std::system(cmd.c_str()) == 0 ? out : std::string();
    }();
    if (mpc.empty()) {
        state.SkipWithError("no cache file");
        return;
    }
    const std::string limit = threads ? " -limit thread " + std::to_string(threads) : "";
    const std::string ops = kernel == 0 ? "-gaussian-blur 0x0.7" : "-unsharp 0x2+2+0";
    const std::string cmd = "/usr/bin/convert" + limit + " " + mpc + " " + ops + " null: 2>/dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ImageMagick)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"kernel", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The low-pass pair on a Bayer frame, one or two filter threads per line.
void BM_LowPassPair(benchmark::State& state) {
    const int32_t threads = int32_t(state.range(0));
    QelEISDevelopLPFH h;
    QelEISDevelopLPFV v;
    h.SetSrc(&Bayer());
    v.SetSrc(&h);
    v.Set(200);
    for (QelEISFilterNxNPML* f : {static_cast<QelEISFilterNxNPML*>(&h), static_cast<QelEISFilterNxNPML*>(&v)}) {
        f->SetThreadDivAlgolithm(QelEThread::MTDA_SIMPLE);
        f->SetUseThreadNum(threads, nullptr);
    }
    ReadThrough(state, v);
    state.counters["threads"] = v.GetUseThreadNum();
}
BENCHMARK(BM_LowPassPair)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MemcpyBayer(benchmark::State& state) {
    std::vector<uint8_t> dst(Bayer().m_Pixels.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), Bayer().m_Pixels.data(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyBayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
