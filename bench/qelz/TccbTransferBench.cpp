// Rectangle copies and stretches of tiled images: the block-wise copy of a whole 24-megapixel
// 4-byte image (block-aligned and shifted off the block grid) next to a plain memcpy of the same
// bytes, the line-wise copy, and stretches down to a quarter-size thumbnail. Every block is
// resident.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostTempFolder.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

constexpr int32_t kBlock = 65536;
constexpr int32_t kWidth = 6000, kHeight = 4000;  // 24 megapixels, 96 MB of 4-byte pixels
constexpr int64_t kBytes = int64_t(kWidth) * kHeight * 4;
constexpr int32_t kPoolBlocks = 4000;             // both images and a thumbnail, resident

class BenchFolder {
public:
    BenchFolder() {
        std::string base;
        if (HostTemporaryItemsFolder(&base) != 0) return;
        std::string pattern = base + "/xferbench-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    bool ok() const { return !m_path.empty(); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A section whose pool holds everything, the source written once and an empty destination.
struct Bench {
    BenchFolder dir;
    QelZTccbManager mgr;
    QelZTccbSection* section = nullptr;
    QelZTccb* src = nullptr;
    QelZTccb* dst = nullptr;

    Bench() {
        if (!dir.ok() || mgr.Init(kPoolBlocks * kBlock, nullptr, 0, kBlock) != 0) return;
        const QelZFileSpecify spec(dir.file("bench").c_str());
        section = mgr.Create(uint64_t(kPoolBlocks) * kBlock, "bench", &spec, nullptr, 1ull << 33);
        if (!section) return;
        QelZTccb* s = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        dst = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        if (!s || !dst) return;
        std::vector<uint32_t> row(size_t(kWidth) * 64);
        for (int32_t y = 0; y < kHeight; y += 64) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint32_t((i + size_t(y) * kWidth) * 2654435761u) | 0xFF000000u;
            const int32_t h = std::min(64, kHeight - y);
            if (s->SetPixel(QelZRect(0, y, kWidth, y + h), QelZRect(0, 0, kWidth, h), row.data(), QelZPoint(kWidth, 64)) != 0)
                return;
        }
        src = s;
    }
};

// Argument 0: the destination on the same block grid; 1: shifted by (3, 5), so every source
// block lands on four destination blocks.
void BM_TccbBlockTransfer24MP(benchmark::State& state) {
    Bench b;
    if (!b.src) return state.SkipWithError("set-up failed");
    const QelZPoint at = state.range(0) ? QelZPoint(3, 5) : QelZPoint(0, 0);
    const QelZRect whole(0, 0, kWidth, kHeight);
    // The first copy gives the destination its own blocks; the loop measures overwriting them.
    if (QelZTccbTools::BlockTransfer(b.src, whole, b.dst, at, nullptr) != 0) return state.SkipWithError("copy failed");
    for (auto _ : state) {
        const int16_t st = QelZTccbTools::BlockTransfer(b.src, whole, b.dst, at, nullptr);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_TccbBlockTransfer24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TccbBlockTransferEx24MP(benchmark::State& state) {
    Bench b;
    if (!b.src) return state.SkipWithError("set-up failed");
    const QelZRect whole(0, 0, kWidth, kHeight);
    const auto method = QelZTccbTools::_ALPHABLEND_METHOD(state.range(0));
    if (QelZTccbTools::BlockTransfer(b.src, whole, b.dst, QelZPoint(0, 0), nullptr) != 0)
        return state.SkipWithError("copy failed");
    for (auto _ : state) {
        const int16_t st = QelZTccbTools::BlockTransferEx(b.src, whole, b.dst, QelZPoint(0, 0), method, 0, nullptr);
        benchmark::DoNotOptimize(st);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_TccbBlockTransferEx24MP)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The same bytes between two plain arrays.
void BM_Memcpy24MP(benchmark::State& state) {
    std::vector<unsigned char> from(size_t(kBytes), 1), to(size_t(kBytes), 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy24MP)->Unit(benchmark::kMillisecond);

// A quarter-size thumbnail (1500 x 1000) of the 24-megapixel image: through a mapping of scale
// 0.25 (argument 0) and by the block-wise integer stretch (argument 1).
void BM_TccbStretchThumbnail(benchmark::State& state) {
    Bench b;
    if (!b.src) return state.SkipWithError("set-up failed");
    const QelZRect thumb(0, 0, kWidth / 4, kHeight / 4);
    QelZMapping2 quarter;
    quarter.SetMapping(0.25, 0, 0);
    for (auto _ : state) {
        const int16_t st = state.range(0) == 0
                               ? QelZTccbTools::StretchTransferEx(b.src, b.dst, thumb, &quarter,
                                                                  QelZTccbTools::ALPHABLEND_COPY, 0, nullptr, nullptr)
                               : QelZTccbTools::StretchTransfer(b.src, QelZRect(0, 0, kWidth, kHeight), b.dst, thumb, 1);
        if (st != 0) return state.SkipWithError("stretch failed");
    }
    state.SetItemsProcessed(state.iterations() * thumb.Area());
}
BENCHMARK(BM_TccbStretchThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
