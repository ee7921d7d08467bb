// Writing a 24-megapixel rectangle (6000 x 4000 4-byte pixels, every block resident) into a
// tiled image through a mask, by mask kind, against the image's own unmasked rectangle write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostTempFolder.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbAccess.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"

namespace {

constexpr int32_t kBlock = 65536;
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

class BenchFolder {
public:
    BenchFolder() {
        std::string base;
        if (HostTemporaryItemsFolder(&base) != 0) return;
        std::string pattern = base + "/tccbaccessbench-XXXXXX";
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

// A section whose pool holds the whole image (47 x 32 blocks of 128 x 128 pixels), a source
// picture and a brush-like mask: a soft-edged disc (0 outside, 255 inside, a ramp between).
struct AccessBench {
    BenchFolder dir;
    QelZTccbManager mgr;
    QelZTccbSection* section = nullptr;
    QelZTccb* image = nullptr;
    std::vector<_QELZPIXEL32> src, mask;

    AccessBench() : src(kPixels), mask(kPixels) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + size_t(x);
                src[i] = {uint8_t(x * 255 / kWidth), uint8_t(y * 255 / kHeight), uint8_t((x + y) >> 5), 255};
                const int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
                const int64_t d2 = dx * dx + dy * dy, r0 = 1500ll * 1500, r1 = 1900ll * 1900;
                const uint8_t m = d2 <= r0 ? 255 : d2 >= r1 ? 0 : uint8_t(255 * (r1 - d2) / (r1 - r0));
                mask[i] = {m, m, m, m};
            }
        }
        if (!dir.ok() || mgr.Init(1600 * kBlock, nullptr, 0, kBlock) != 0) return;
        const QelZFileSpecify fileSpec(dir.file("bench").c_str());
        section = mgr.Create(1600ull * kBlock, "bench", &fileSpec, nullptr, 1ull << 31);
        if (!section) return;
        image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        // Every block of the image its own from the start.
        if (image && image->SetPixel(Whole(), Whole(), src.data(), Size()) != 0) image = nullptr;
    }
    static QelZRect Whole() { return QelZRect(0, 0, kWidth, kHeight); }
    static QelZPoint Size() { return QelZPoint(kWidth, kHeight); }
};

AccessBench& Shared() {
    static AccessBench bench;
    return bench;
}

// Masked writes over the image's current pixels by mode: 0x1001 mix (copy tables), 0x1003 mix
// (multiply), 0x2001 fade to black.
void BM_MaskedWrite(benchmark::State& state) {
    AccessBench& b = Shared();
    if (!b.image) {
        state.SkipWithError("image set-up failed");
        return;
    }
    QelZTccbAccess acc;
    acc.Init(uint32_t(state.range(0)));
    for (auto _ : state) {
        if (acc.SetPixel(b.image, b.Whole(), b.Whole(), b.src.data(), b.Size(), b.Whole(), b.mask.data(), b.Size()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_MaskedWrite)->Arg(0x1001)->Arg(0x1003)->Arg(0x2001)->Unit(benchmark::kMillisecond);

// Without a mask and with the alpha channel locked: source bytes through the channel mask.
void BM_ChannelMaskWrite(benchmark::State& state) {
    AccessBench& b = Shared();
    if (!b.image) {
        state.SkipWithError("image set-up failed");
        return;
    }
    QelZTccbAccess acc;
    acc.SetChannelMask(0x00FFFFFF);
    for (auto _ : state) {
        if (acc.SetPixel(b.image, b.Whole(), b.Whole(), b.src.data(), b.Size(), b.Whole(), nullptr, b.Size()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_ChannelMaskWrite)->Unit(benchmark::kMillisecond);

// The image's own rectangle write of the same pixels (compare, then copy where they differ).
void BM_PlainWrite(benchmark::State& state) {
    AccessBench& b = Shared();
    if (!b.image) {
        state.SkipWithError("image set-up failed");
        return;
    }
    std::vector<_QELZPIXEL32> other(b.src);
    for (auto& p : other) p.a = 254;
    bool flip = false;
    for (auto _ : state) {
        const std::vector<_QELZPIXEL32>& from = flip ? b.src : other;
        flip = !flip;
        if (b.image->SetPixel(b.Whole(), b.Whole(), from.data(), b.Size()) != 0) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace
