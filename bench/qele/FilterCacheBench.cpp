// The caching filter node and the multiplexer on a 24-megapixel RGB48 image against memcpy of
// the same bytes in the same run: a write-through read (source rows stored in the cache as they
// pass), a cache-serve read (rows from a duplicate of the filled cache), four children of one
// multiplexer read at once, and the cost of one publication of the snapshot. "threads" runs that
// many readers, each over its own band of the image (its own node; the children share their
// master); the memcpy figures copy the same bands with as many threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/cache/QelEImageServerFilterCache.h"
#include "qele/filter/QelEISFilterMultiplexer.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kBytes = 6;
constexpr size_t kRow = size_t(kWidth) * kBytes;

// The source: rows of one shared buffer.
class MemoryNode : public QelEImageServer {
public:
    explicit MemoryNode(const std::vector<uint8_t>* pixels) : m_pPixels(pixels) {}
    _OBJECT_TYPE GetObjectType() const override { return 6011; }
    _QELZRECT GetImageRect() const override { return _QELZRECT{0, 0, kWidth, kHeight}; }
    _PIXEL_FORMAT GetPixelFormat() const override { return 48; }
    int32_t GetPixelBits() const override { return 48; }
    int32_t GetPixelBytes() const override { return kBytes; }
    _QELZPIXEL64 GetPixelMinValue() const override { return _QELZPIXEL64{0, 0, 0, 0}; }
    _QELZPIXEL64 GetPixelMaxValue() const override { return _QELZPIXEL64{65535, 65535, 65535, 65535}; }
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress*) override {
        m_Read = CalcDefaultRect(rect, 0);
        m_Y = m_Read.top;
        return 0;
    }
    int16_t GetLine(void* buffer) override {
        if (buffer)
            std::memcpy(buffer, m_pPixels->data() + size_t(m_Y) * kRow + size_t(m_Read.left) * kBytes,
                        size_t(m_Read.right - m_Read.left) * kBytes);
        ++m_Y;
        return 0;
    }
    int16_t CloseSequentialRead() override { return 0; }

private:
    const std::vector<uint8_t>* m_pPixels;
    _QELZRECT m_Read{0, 0, 0, 0};
    int32_t m_Y = 0;
};

class Cache : public QelEImageServerFilterCache {
public:
    using QelEImageServerFilterCache::DupCache;
};

QelZTccbSection* g_section = nullptr;
QelZTccb* CreateInSection(int32_t size, const void* pattern, int32_t length) {
    return g_section ? g_section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
}

struct Setup {
    Setup() : res("filtercache", int32_t(kBlocks * 2 + 1024), uint64_t(kBlocks * 4) * benchsupport::kBlockBytes) {
        pixels.resize(kRow * kHeight);
        benchsupport::FillNoise(pixels, kBytes, 65535, 7);
        g_section = res.section;
        saved = QelE::ms_invokeFunctions;
        QelEInvokeFunctions hooks = saved;
        hooks.m_pfnCreateTccb = CreateInSection;
        QelE::SetInvokeFunctions(hooks);
    }
    ~Setup() {
        QelE::SetInvokeFunctions(saved);
        g_section = nullptr;
    }
    static constexpr int64_t kBlocks = int64_t(kWidth) * kHeight * kBytes / benchsupport::kBlockBytes;
    benchsupport::ResidentSection res;
    std::vector<uint8_t> pixels;
    QelEInvokeFunctions saved;
};

QelZRect Band(int32_t t, int32_t n) { return QelZRect(0, kHeight * t / n, kWidth, kHeight * (t + 1) / n); }

// Reads rect of node to the end into a row buffer; false on any failure.
bool ReadThrough(QelEImageServer& node, const QelZRect& r, std::vector<uint8_t>& row) {
    if (node.OpenSequentialRead(&r, nullptr) != 0) return false;
    bool ok = true;
    for (int32_t y = r.top; y < r.bottom && ok; ++y) ok = node.GetLine(row.data()) == 0;
    node.CloseSequentialRead();
    return ok;
}

template <class F>
void RunThreads(int32_t n, F&& f) {
    std::vector<std::thread> threads;
    for (int32_t t = 1; t < n; ++t) threads.emplace_back(f, t);
    f(0);
    for (auto& th : threads) th.join();
}

// mode 0: write-through over an emptied cache; mode 1: cache-serve of a filled cache.
void CacheRead(benchmark::State& state, int mode) {
    const int32_t n = int32_t(state.range(0));
    Setup s;
    if (!s.res.section) {
        state.SkipWithError("no section");
        return;
    }
    std::vector<std::unique_ptr<MemoryNode>> sources;
    std::vector<std::unique_ptr<Cache>> caches;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(n), std::vector<uint8_t>(kRow));
    for (int32_t t = 0; t < n; ++t) {
        sources.push_back(std::make_unique<MemoryNode>(&s.pixels));
        caches.push_back(std::make_unique<Cache>());
        caches.back()->SetSrc(sources.back().get());
    }
    if (mode == 1)
        for (int32_t t = 0; t < n; ++t) ReadThrough(*caches[size_t(t)], Band(t, n), rows[size_t(t)]);
    for (auto _ : state) {
        if (mode == 0) {
            state.PauseTiming();
            for (auto& c : caches) c->InvalidateCache(static_cast<const _QELZRECT*>(nullptr));
            state.ResumeTiming();
        }
        std::atomic<bool> ok{true};
        RunThreads(n, [&](int32_t t) {
            if (!ReadThrough(*caches[size_t(t)], Band(t, n), rows[size_t(t)])) ok = false;
        });
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRow) * kHeight);
}

void BM_FilterCache_WriteThrough_24MP_RGB48(benchmark::State& state) { CacheRead(state, 0); }
void BM_FilterCache_CacheServe_24MP_RGB48(benchmark::State& state) { CacheRead(state, 1); }

void BM_Memcpy_24MP_RGB48(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    std::vector<uint8_t> src(kRow * kHeight, 1), dst(kRow * kHeight, 0);
    benchsupport::FillNoise(src, kBytes, 65535, 7);
    for (auto _ : state) {
        RunThreads(n, [&](int32_t t) {
            const QelZRect b = Band(t, n);
            std::memcpy(dst.data() + size_t(b.top) * kRow, src.data() + size_t(b.top) * kRow,
                        size_t(b.bottom - b.top) * kRow);
        });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRow) * kHeight);
}

// Four children of one master, each read by its own thread over its band (the master's cache
// filled on the first round); the same bytes as one whole read.
void BM_Multiplexer_FourChildren_24MP_RGB48(benchmark::State& state) {
    Setup s;
    if (!s.res.section) {
        state.SkipWithError("no section");
        return;
    }
    MemoryNode src(&s.pixels);
    QelZObjContainer<QelEISFilterMultiplexer> master(new QelEISFilterMultiplexer);
    master->SetSrc(&src);
    std::vector<QelZObjContainer<QelEISFilterMultiplexer>> children(4);
    for (auto& c : children) master->GetMultiplexedIS(&c);
    std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(kRow));
    for (int32_t t = 0; t < 4; ++t) ReadThrough(*children[size_t(t)], Band(t, 4), rows[size_t(t)]);
    for (auto _ : state) {
        std::atomic<bool> ok{true};
        RunThreads(4, [&](int32_t t) {
            if (!ReadThrough(*children[size_t(t)], Band(t, 4), rows[size_t(t)])) ok = false;
        });
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRow) * kHeight);
}

// One publication of a filled 24-megapixel cache: a copy-on-write duplicate of the image and a
// copy of the valid list.
void BM_FilterCache_Publication_24MP_RGB48(benchmark::State& state) {
    Setup s;
    if (!s.res.section) {
        state.SkipWithError("no section");
        return;
    }
    MemoryNode src(&s.pixels);
    Cache c;
    c.SetSrc(&src);
    std::vector<uint8_t> row(kRow);
    ReadThrough(c, QelZRect(0, 0, kWidth, kHeight), row);
    for (auto _ : state) benchmark::DoNotOptimize(c.DupCache());
}

const int64_t kAll = std::max<int64_t>(2, std::thread::hardware_concurrency());

BENCHMARK(BM_FilterCache_WriteThrough_24MP_RGB48)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterCache_CacheServe_24MP_RGB48)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Multiplexer_FourChildren_24MP_RGB48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy_24MP_RGB48)->Arg(1)->Arg(4)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilterCache_Publication_24MP_RGB48)->Unit(benchmark::kMicrosecond);

}  // namespace
