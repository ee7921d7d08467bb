// Saved tiled images: a 24-megapixel image of 8-byte pixels (6000 x 4000, four 16-bit channels
// of smooth gradients, with noise in the low bits like a developed photograph, or without)
// saved into a container file and read back, by encode method (0 raw rows, 1 coded rows, 3
// coded blocks). Noisy low bytes make the coder fall back to the plain form; the smooth image
// shows the coded form.
// Throughput is counted in bytes of pixels (192 MB per image). The pool holds the image and its
// copy, so the figures measure coding and file transfer, not paging.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qelz/io/QelZFileFormat.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int32_t kPixel = 8;
constexpr int64_t kBytes = int64_t(kWidth) * kHeight * kPixel;

struct Bench {
    // Two images of about 2960 blocks each, resident.
    benchsupport::ResidentSection store{"tccbsavebench", 6400, 1ull << 31};
    QelZTccbSection* section = store.section;
    const benchsupport::BenchFolder& dir = store.dir;
    QelZTccb* image = nullptr;
    bool smooth;

    explicit Bench(bool smoothImage) : smooth(smoothImage) {
        image = store.NewImage(kPixel);
        if (!image) return;
        QelZTccbSequential* w = image->BeginSequentialAccess(QelZRect(0, 0, kWidth, kHeight), 1, 0, 0,
                                                             QelZTccbSequential::kModeCopy, nullptr, nullptr);
        std::vector<uint16_t> row(size_t(kWidth) * 4);
        uint32_t noise = 12345;
        for (int32_t y = 0; y < kHeight && w; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t n = smooth ? 0 : noise >> 28;  // 4 bits of noise
                row[size_t(x) * 4 + 0] = uint16_t((x * 7 + y * 3) * 2 + n);
                row[size_t(x) * 4 + 1] = uint16_t((x * 5 + 20000) + n);
                row[size_t(x) * 4 + 2] = uint16_t((y * 11 + 9000) + n);
                row[size_t(x) * 4 + 3] = 0xFFFF;
            }
            w->SetLine(row.data());
        }
        int16_t st = -1;
        QelZTccb::EndSequentialAccess(w, &st);
        if (st != 0) image = nullptr;
    }
    std::string Path(uint32_t method) const { return dir.file("image" + std::to_string(method) + ".qel"); }

    int16_t Save(uint32_t method) {
        const QelZFileSpecify spec(Path(method).c_str());
        QelZFileFormat f;
        int16_t st = f.OpenForWrite(&spec);
        if (st == 0) st = f.BeginSession(1, 0);
        if (st == 0) st = section->WriteTccb(image, &f, method, nullptr, nullptr, nullptr);
        if (st == 0) st = f.EndSession();
        const int16_t closed = f.Close();
        return st != 0 ? st : closed;
    }
    QelZTccb* Load(uint32_t method) {
        const QelZFileSpecify spec(Path(method).c_str());
        QelZFileFormat f;
        if (f.OpenForRead(&spec) != 0) return nullptr;
        QelZTccb* back = nullptr;
        if (f.ReadSessionHeader(nullptr, nullptr, nullptr) == 0)
            back = section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, nullptr);
        f.Close();
        return back;
    }
};

// One image at a time (each needs about 200 MB of pool twice).
Bench& TheBench(bool smooth) {
    static std::unique_ptr<Bench> bench;
    if (!bench || bench->smooth != smooth) {
        bench.reset();
        bench.reset(new Bench(smooth));
    }
    return *bench;
}

void BM_TccbSave(benchmark::State& state) {
    Bench& b = TheBench(state.range(1) != 0);
    const uint32_t method = uint32_t(state.range(0));
    if (!b.image) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        if (b.Save(method) != 0) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    std::error_code ec;
    state.counters["file_MB"] = double(std::filesystem::file_size(b.Path(method), ec)) / 1e6;
}

void BM_TccbLoad(benchmark::State& state) {
    Bench& b = TheBench(state.range(1) != 0);
    const uint32_t method = uint32_t(state.range(0));
    if (!b.image || b.Save(method) != 0) {
        state.SkipWithError("no saved image");
        return;
    }
    for (auto _ : state) {
        QelZTccb* back = b.Load(method);
        if (!back) {
            state.SkipWithError("load failed");
            return;
        }
        state.PauseTiming();
        b.section->DisposeTccb(back);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// Arguments: encode method, smooth image.
#define TCCB_SAVE_LOAD_ARGS \
    Args({0, 0})->Args({1, 0})->Args({3, 0})->Args({0, 1})->Args({1, 1})->Args({3, 1})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_TccbSave)->TCCB_SAVE_LOAD_ARGS;
BENCHMARK(BM_TccbLoad)->TCCB_SAVE_LOAD_ARGS;

}  // namespace
