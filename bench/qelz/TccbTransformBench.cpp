// Affine resampling of a 24-megapixel tiled image (6000 x 4000, 4-byte pixels) rotated by 2
// degrees about its middle, into a second image, at the nearest, bilinear and spline qualities.
// Every block of both images is resident; one iteration writes the whole destination area
// (about 6140 x 4210 pixels).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/HostTempFolder.h"
#include "qelz/geometry/QelZAffin.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbManager.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

constexpr int32_t kBlock = 65536;
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kPoolBlocks = 3600;  // both images with room to spare

class BenchFolder {
public:
    BenchFolder() {
        std::string base;
        if (HostTemporaryItemsFolder(&base) != 0) return;
        std::string pattern = base + "/transformbench-XXXXXX";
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

// The source image, written once for all runs, and a destination image.
struct Images {
    BenchFolder dir;
    QelZTccbManager mgr;
    QelZTccbSection* section = nullptr;
    QelZTccb* src = nullptr;
    QelZTccb* dst = nullptr;

    Images() {
        if (!dir.ok() || mgr.Init(uint64_t(kPoolBlocks) * kBlock, nullptr, 0, kBlock) != 0) return;
        const QelZFileSpecify spec(dir.file("bench").c_str());
        section = mgr.Create(uint64_t(kPoolBlocks) * kBlock, "bench", &spec, nullptr, 1ull << 31);
        if (!section) return;
        QelZTccb* image = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
        if (!image) return;
        // A smooth picture with fine detail, opaque, written in strips of 100 rows.
        constexpr int32_t kStrip = 100;
        std::vector<uint32_t> strip(size_t(kWidth) * kStrip);
        for (int32_t y0 = 0; y0 < kHeight; y0 += kStrip) {
            for (int32_t y = 0; y < kStrip; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint32_t yy = uint32_t(y0 + y);
                    const uint32_t b = (uint32_t(x) * 255u / kWidth) & 0xFF;
                    const uint32_t g = (yy * 255u / kHeight) & 0xFF;
                    const uint32_t r = ((uint32_t(x) ^ yy) * 7u) & 0xFF;
                    strip[size_t(y) * kWidth + size_t(x)] = b | g << 8 | r << 16 | 0xFF000000u;
                }
            if (image->SetPixel(QelZRect(0, y0, kWidth, y0 + kStrip), QelZRect(0, 0, kWidth, kStrip), strip.data(),
                                QelZPoint(kWidth, kStrip)) != 0)
                return;
        }
        src = image;
        dst = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    }
};

Images& Shared() {
    static Images images;
    return images;
}

QelZAffin SmallRotation() {
    const double a = 2.0 * std::acos(-1.0) / 180.0;
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    const QelZVector2 from[4] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
    QelZVector2 to[4];
    for (int i = 0; i < 4; ++i) {
        const double dx = from[i].x - cx, dy = from[i].y - cy;
        to[i] = QelZVector2(cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a));
    }
    QelZAffin affin;
    affin.SetMapping(from, to);
    return affin;
}

void BM_AffinTransformRotate24MP(benchmark::State& state) {
    Images& images = Shared();
    if (!images.src || !images.dst) return state.SkipWithError("set-up failed");
    const QelZAffin affin = SmallRotation();
    const auto quality = QelZTccbTools::_ZOOMQUALITY(state.range(0));
    int64_t pixels = 0;
    for (auto _ : state) {
        const int16_t st = QelZTccbTools::AffinTransform(affin, images.src, nullptr, images.dst, nullptr, quality);
        if (st != 0) return state.SkipWithError("transform failed");
        pixels += images.dst->GetValidRect().Area();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AffinTransformRotate24MP)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
