// Reading a 24-megapixel image of 8-byte pixels into a tiled image through a tiled-image node
// and two pass-through filters (OpenTccbRead of the last filter), against memcpy of the same
// bytes. Every block stays in memory.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageServerTccb.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000, kBytes = 8;

class Pass : public QelEImageServerFilter {
public:
    _OBJECT_TYPE GetObjectType() const override { return 3615; }
};

QelZTccbSection* g_section = nullptr;

QelZTccb* CreateInSection(int32_t size, const void* pattern, int32_t length) {
    return g_section ? g_section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
}

// mode 0: OpenTccbRead of the last of two pass-through filters; mode 1: the same rows copied
// straight between two pixel accesses of the store, without nodes (the store's own cost).
void ReadChain(benchmark::State& state, int mode) {
    const int64_t blocks = int64_t(kWidth) * kHeight * kBytes / benchsupport::kBlockBytes;
    benchsupport::ResidentSection res("tccbchain", int32_t(blocks * 2 + 512), uint64_t(blocks * 3) * benchsupport::kBlockBytes);
    if (!res.section) {
        state.SkipWithError("no section");
        return;
    }
    g_section = res.section;
    QelEInvokeFunctions hooks = QelE::ms_invokeFunctions;
    hooks.m_pfnCreateTccb = CreateInSection;
    QelE::SetInvokeFunctions(hooks);

    QelZTccb* image = res.NewImage(kBytes);
    std::vector<uint8_t> row(size_t(kWidth) * kBytes);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + size_t(y) * 13);
        image->SetPixel(QelZRect(0, y, kWidth, y + 1), QelZRect(0, 0, kWidth, 1), row.data(), QelZPoint(kWidth, 1));
    }
    QelEImageServerTccb node;
    node.SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr);
    image->DisposeMySelf();
    Pass f1, f2;
    f1.SetSrc(&node);
    f2.SetSrc(&f1);
    for (auto _ : state) {
        if (mode == 1) {
            QelZTccb* dst = res.NewImage(kBytes);
            QelZTccbPixelsIO in, out;
            const QelZRect r(0, 0, kWidth, kHeight);
            in.BeginAccess(node.GetTccb(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 1);
            out.BeginAccess(dst, QelZTccbPixelsIO::_ORIENTATION(1), 1, &r, 1);
            for (int32_t y = 0; y < kHeight; ++y) {
                in.GetPixels(row.data());
                out.SetPixels(row.data());
            }
            in.EndAccess(nullptr);
            out.EndAccess(nullptr);
            dst->DisposeMySelf();
            continue;
        }
        if (f2.OpenTccbRead(nullptr, nullptr, nullptr) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(f2.GetTccb());
        f2.CloseTccbRead();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * kBytes);
    g_section = nullptr;
}
void BM_OpenTccbRead_TwoPassFilters_24MP_8byte(benchmark::State& state) { ReadChain(state, 0); }
void BM_StoreRowCopy_24MP_8byte(benchmark::State& state) { ReadChain(state, 1); }
BENCHMARK(BM_OpenTccbRead_TwoPassFilters_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreRowCopy_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy_24MP_8byte(benchmark::State& state) {
    const size_t n = size_t(kWidth) * kHeight * kBytes;
    std::vector<uint8_t> src(n, 1), dst(n, 0);
    for (size_t i = 0; i < n; i += 4096) src[i] = uint8_t(i);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Memcpy_24MP_8byte)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
