// Lossless rotation of a 24-megapixel 4:2:2 JPEG (6000 x 4000, cjpeg quality 90 of a synthetic
// photograph-like picture) by 90 degrees, with and without force (without it the source is read
// once more for the cut check), from memory into memory, beside jpegtran -rotate 90 -trim on the
// same file (the whole run of the program: reading the file, turning, writing /dev/null; also
// with -optimize, as our turn always optimises its tables); and a
// 200 x 150 thumbnail under a byte budget (61 to 90, 9000 bytes) from a 24-megapixel tiled image.
// Figures: ms per operation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/BenchSupport.h"
#include "qelbh/jpeg/QelBHJpegTools.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/QelZTccb.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    uint32_t v = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* d = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
            v = v * 1664525u + 1013904223u;
            const int noise = int(v >> 28);
            d[0] = uint8_t(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013) + noise);
            d[1] = uint8_t((x * 255 / kWidth + noise) & 255);
            d[2] = uint8_t(((x / 40 + y / 30) % 2 ? 180 : 60) + noise);
        }
    return rgb;
}

struct Fixture {
    benchsupport::BenchFolder dir{"jpegrot"};
    std::string path;
    std::vector<uint8_t> jpeg;
    bool ok = false;
    Fixture() {
        if (!dir.ok()) return;
        const std::string ppm = dir.file("src.ppm");
        path = dir.file("src.jpg");
        FILE* f = std::fopen(ppm.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
        const std::vector<uint8_t> rgb = Picture();
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
        if (std::system(("cjpeg -quality 90 -sample 2x1 -outfile '" + path + "' '" + ppm + "'").c_str()) != 0) return;
        f = std::fopen(path.c_str(), "rb");
        if (!f) return;
        std::fseek(f, 0, SEEK_END);
        jpeg.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        ok = std::fread(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
        std::fclose(f);
    }
};

Fixture& Source() {
    static Fixture fixture;
    return fixture;
}

void BM_Rotate90(benchmark::State& state) {
    Fixture& s = Source();
    if (!s.ok) {
        state.SkipWithError("cjpeg could not make the source");
        return;
    }
    const bool force = state.range(0) != 0;
    for (auto _ : state) {
        QelZStorageMemory in(s.jpeg.data(), int32_t(s.jpeg.size()));
        QelZStorageMemoryWrite out;
        out.SetEstimateSize(int32_t(s.jpeg.size()) + 65536);
        if (QelBHJpegTools::Rotate(in, out, 90, nullptr, force, nullptr, nullptr, false, false, 1) != 0) {
            state.SkipWithError("rotation failed");
            return;
        }
        benchmark::DoNotOptimize(out.GetLength());
    }
}
BENCHMARK(BM_Rotate90)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegtranRotate90(benchmark::State& state) {
    Fixture& s = Source();
    if (!s.ok) {
        state.SkipWithError("cjpeg could not make the source");
        return;
    }
    // Arg 1: with -optimize, which like our rotation computes optimal Huffman tables.
    const std::string cmd = std::string("jpegtran ") + (state.range(0) ? "-optimize " : "") +
                            "-rotate 90 -trim -outfile /dev/null '" + s.path + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("jpegtran failed");
            return;
        }
}
BENCHMARK(BM_JpegtranRotate90)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailUnderBudget(benchmark::State& state) {
    static benchsupport::ResidentSection section("jpegthumb", 1600, uint64_t(1600) * 65536);
    static QelZTccb* image = nullptr;
    if (!image && section.section) {
        image = section.NewImage(4);
        const std::vector<uint8_t> rgb = Picture();
        std::vector<uint8_t> bgrx(size_t(kWidth) * 4);
        for (int y = 0; image && y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
                uint8_t* d = &bgrx[size_t(x) * 4];
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
                d[3] = 255;
            }
            image->SetPixel(QelZRect(0, y, kWidth, y + 1), QelZRect(0, 0, kWidth, 1), bgrx.data(), QelZPoint(kWidth, 1));
        }
    }
    if (!image) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        QelZStorageMemoryWrite out;
        QelZSize box(200, 150);
        const int16_t st = QelBHJpegTools::MakeThumbJpegData(image, out, 0, &box, 9000, 61, 90, false, true, 72, 72, 75);
        if (st != 0) {
            state.SkipWithError("thumbnail failed");
            return;
        }
        benchmark::DoNotOptimize(out.GetLength());
    }
}
BENCHMARK(BM_ThumbnailUnderBudget)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
