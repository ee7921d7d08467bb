// Reading every line of a synthetic 24-megapixel KVR file through the KVR raw input, in Mpix/s:
// the Huffman layout (decoded from the top of its strip) and the packed 12-bit layout. No peer
// reads this format, so each is set beside a memcpy of the decoded 16-bit plane in the same run;
// the counters give ours, memcpy's and their ratio (ours / memcpy).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/KvrTestFile.h"

namespace {

constexpr uint16_t kWidth = 6000, kHeight = 4000;

// A smooth Bayer picture with a little noise, as a sensor gives: small differences between
// samples of one colour, as the camera's coding expects.
std::vector<uint16_t> Picture() {
    std::vector<uint16_t> v(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t base = 600 + ((x / 2) * 3 + (y / 2) * 2) % 2400 + ((x & 1) + (y & 1)) * 300;
            v[size_t(y) * kWidth + x] = uint16_t((base + (seed >> 27)) & 4095);
        }
    return v;
}

const std::vector<uint8_t>& File(uint16_t compression) {
    static std::vector<uint8_t> files[2];
    std::vector<uint8_t>& f = files[compression == 32773 ? 1 : 0];
    if (f.empty()) {
        kvrtest::KvrLayout s;
        s.width = kWidth;
        s.height = kHeight;
        s.compression = compression;
        s.validWidth = kWidth - 4;
        s.validHeight = kHeight - 2;
        s.samples = Picture();
        f = kvrtest::Build(s);
    }
    return f;
}

// Mpix/s of memcpy of the decoded plane, best of three.
double MemcpyMpix() {
    static double mpix = 0;
    if (mpix == 0) {
        std::vector<uint16_t> a(size_t(kWidth) * kHeight, 7), b(a.size());
        for (int i = 0; i < 3; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), a.size() * 2);
            benchmark::DoNotOptimize(b.data());
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            mpix = std::max(mpix, a.size() / s / 1e6);
        }
    }
    return mpix;
}

void ReadEveryLine(benchmark::State& state, uint16_t compression) {
    const std::vector<uint8_t>& bytes = File(compression);
    auto o = kvrtest::OpenKvr(bytes);
    if (o->status != 0) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    const _QELZRECT r = o->node->GetImageRect();
    std::vector<uint16_t> line(size_t(r.right));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (o->node->OpenSequentialRead(&r, nullptr) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        for (int32_t y = r.top; y < r.bottom; ++y)
            if (o->node->GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        o->node->CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double pixels = double(r.right) * r.bottom;
    const double ours = seconds > 0 ? pixels * double(state.iterations()) / seconds / 1e6 : 0;
    state.counters["Mpix/s"] = ours;
    state.counters["memcpy Mpix/s"] = MemcpyMpix();
    state.counters["ratio"] = ours / MemcpyMpix();
}

void BM_KvrHuffman24Mpix(benchmark::State& state) { ReadEveryLine(state, 65000); }
void BM_KvrPacked24Mpix(benchmark::State& state) { ReadEveryLine(state, 32773); }
BENCHMARK(BM_KvrHuffman24Mpix)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KvrPacked24Mpix)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
