// Row codec of saved images (MB/s of pixel bytes), and sequential line access of a 24-megapixel
// 8-byte image (6000 x 4000, every block resident) against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "qelz/tccb/QelZDMH.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "support/BenchSupport.h"

namespace {

// A row of a photograph-like image: smooth gradients with mild noise (kind 0), or pure noise
// (kind 1, which the coder gives up on and stores raw).
std::vector<_QELZPIXEL32> MakeRow(int32_t n, int kind) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255), jitter(-2, 2);
    std::vector<_QELZPIXEL32> px(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (kind == 1) {
            px[size_t(i)] = {uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng))};
        } else {
            const int base = (i * 255) / n;
            px[size_t(i)] = {uint8_t(base + jitter(rng)), uint8_t(255 - base + jitter(rng)),
                             uint8_t(base / 2 + 60 + jitter(rng)), 255};
        }
    }
    return px;
}

// Coding rows of 6000 pixels (a 24-megapixel image's width); MB/s of pixel bytes.
void BM_RowEncode(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, int(state.range(0)));
    std::vector<uint8_t> out(size_t(n) * 4 + 1);
    int32_t size = 0;
    for (auto _ : state) {
        size = QelZDMH::Encode(px.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
    state.counters["ratio"] = double(size) / (n * 4.0);
}
BENCHMARK(BM_RowEncode)->Arg(0)->Arg(1);

void BM_RowDecode(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, int(state.range(0)));
    std::vector<uint8_t> coded(size_t(n) * 4 + 1);
    const int32_t size = QelZDMH::Encode(px.data(), coded.data(), n);
    std::vector<_QELZPIXEL32> back(static_cast<size_t>(n));
    for (auto _ : state) {
        const int32_t used = QelZDMH::Decode(back.data(), coded.data(), n, size);
        if (used != size) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n * 4);
}
BENCHMARK(BM_RowDecode)->Arg(0)->Arg(1);

void BM_RowAlpha(benchmark::State& state) {
    const int32_t n = 6000;
    const auto px = MakeRow(n, 0);
    std::vector<uint8_t> coded(size_t(n) * 4 + 1);
    std::vector<_QELZPIXEL32> back(px);
    for (auto _ : state) {
        const int32_t size = QelZDMH::EncodeAlpha(px.data(), coded.data(), n);
        QelZDMH::DecodeAlpha(back.data(), coded.data(), n, size);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_RowAlpha);

// ---- Sequential line access ----

constexpr int32_t kWidth = 6000, kHeight = 4000, kPixel = 8;
constexpr size_t kLineBytes = size_t(kWidth) * kPixel;
constexpr size_t kImageBytes = kLineBytes * kHeight;

// A section whose pool holds the whole image (2961 blocks of 128 x 64 pixels), written once.
struct LineBench {
    benchsupport::ResidentSection store{"tccblinebench", 3100, 1ull << 31};
    QelZTccb* image = nullptr;
    std::vector<unsigned char> lines;  // 64 distinct source lines, cycled

    LineBench() : lines(kLineBytes * 64) {
        for (size_t i = 0; i < lines.size(); ++i) lines[i] = uint8_t((i * 2654435761u) >> 13);
        image = store.NewImage(kPixel);
        if (image && Write(0) != 0) image = nullptr;
    }
    int16_t Write(uint8_t optimize) {
        QelZTccbSequential* w = image->BeginSequentialAccess(QelZRect(0, 0, kWidth, kHeight), 1, optimize, 0,
                                                             QelZTccbSequential::kModeCopy, nullptr, nullptr);
        if (!w) return -1;
        for (int32_t y = 0; y < kHeight; ++y) w->SetLine(lines.data() + kLineBytes * size_t(y % 64));
        int16_t st = 0;
        QelZTccb::EndSequentialAccess(w, &st);
        return st;
    }
};

LineBench& Shared() {
    static LineBench bench;
    return bench;
}

void BM_SequentialRead(benchmark::State& state) {
    LineBench& b = Shared();
    if (!b.image) {
        state.SkipWithError("image set-up failed");
        return;
    }
    std::vector<unsigned char> line(kLineBytes);
    for (auto _ : state) {
        QelZTccbSequential* r = b.image->BeginSequentialAccess(QelZRect(0, 0, kWidth, kHeight), 0, 0, 0,
                                                               QelZTccbSequential::kModeCopy, nullptr, nullptr);
        for (int32_t y = 0; y < kHeight; ++y) std::memcpy(line.data(), r->GetLine(), kLineBytes);
        QelZTccb::EndSequentialAccess(r);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

// Writing whole blocks by plain copy (no-copy locks); with optimise mode 1 the rows of blocks
// are also merged after they are written (check codes of every block).
void BM_SequentialWrite(benchmark::State& state) {
    LineBench& b = Shared();
    if (!b.image) {
        state.SkipWithError("image set-up failed");
        return;
    }
    for (auto _ : state)
        if (b.Write(uint8_t(state.range(0))) != 0) state.SkipWithError("write failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_SequentialWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same bytes moved by plain memcpy, line by line, between two flat images.
void BM_SequentialMemcpy(benchmark::State& state) {
    std::vector<unsigned char> from(kImageBytes, 1), to(kImageBytes, 2);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(to.data() + kLineBytes * size_t(y), from.data() + kLineBytes * size_t(y), kLineBytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes));
}
BENCHMARK(BM_SequentialMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
