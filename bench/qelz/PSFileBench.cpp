// Reading every row of every channel of a 6000 x 4000 16-bit CMYK Photoshop file, raw and RLE,
// through the file stream (MB/s of decoded samples), and ImageMagick converting the same file to
// raw samples (the ratio compares whole runs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/BenchSupport.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/layer/QelZPSFile.h"

namespace {

const char* const kConvert = "/usr/bin/convert";
constexpr int kWidth = 6000, kHeight = 4000;

// The two files, made once by ImageMagick from a smooth synthetic picture with some noise (so
// that RLE compresses as it does on photographs: little).
struct Files {
    benchsupport::BenchFolder dir{"psdbench"};
    std::string raw, rle;
    bool ok = false;
    Files() {
        if (!dir.ok()) return;
        raw = dir.file("raw.psd");
        rle = dir.file("rle.psd");
        const std::string picture = std::string(kConvert) + " -size " + std::to_string(kWidth) + "x" +
                                    std::to_string(kHeight) +
                                    " gradient:navy-orange -attenuate 0.3 +noise Gaussian"
                                    " -colorspace CMYK -depth 16 ";
        ok = std::system((picture + "-compress None '" + raw + "' 2>/dev/null").c_str()) == 0 &&
             std::system((picture + "-compress RLE '" + rle + "' 2>/dev/null").c_str()) == 0;
    }
};

Files& TheFiles() {
    static Files files;
    return files;
}

// Reads every row of every channel; the decoded bytes, or -1 on a failure.
int64_t ReadAll(const std::string& path) {
    const QelZFileSpecify4html spec(path.c_str());
    QelZStorageFile stream(&spec);
    if (stream.Open(QelZFile::PERM_READ) != 0) return -1;
    QelZPSFile f;
    if (f.Read(&stream) != 0) return -1;
    int64_t bytes = 0;
    const int64_t rowBytes = int64_t(f.ImageWidth()) * f.Depth() / 8;
    for (int32_t c = 0; c < f.NumberOfChannel(); ++c) {
        for (int32_t y = 0; y < f.ImageHeight(); ++y) {
            uint8_t* row = nullptr;
            if (f.ReadLine(&stream, c, y, row) != 0) return -1;
            benchmark::DoNotOptimize(row[0]);
            delete[] row;
            bytes += rowBytes;
        }
    }
    return bytes;
}

void BM_PSFileReadLine(benchmark::State& state) {
    Files& files = TheFiles();
    if (!files.ok) {
        state.SkipWithError("the Photoshop files could not be made with ImageMagick");
        return;
    }
    const std::string& path = state.range(0) ? files.rle : files.raw;
    int64_t total = 0;
    for (auto _ : state) {
        const int64_t n = ReadAll(path);
        if (n < 0) {
            state.SkipWithError("reading failed");
            return;
        }
        total += n;
    }
    state.SetBytesProcessed(total);
    state.SetLabel(state.range(0) ? "RLE" : "raw");
}
BENCHMARK(BM_PSFileReadLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One whole run each: ImageMagick to raw CMYK samples, and our reader over the same file.
void BM_PSFileVsImageMagick(benchmark::State& state) {
    Files& files = TheFiles();
    if (!files.ok) {
        state.SkipWithError("the Photoshop files could not be made with ImageMagick");
        return;
    }
    const std::string& path = state.range(0) ? files.rle : files.raw;
    const std::string cmd = std::string(kConvert) + " '" + path + "' -depth 16 cmyk:/dev/null";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ImageMagick failed");
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (ReadAll(path) < 0) {
            state.SkipWithError("reading failed");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        theirs += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["imagemagick_s"] = theirs / double(state.iterations());
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
    state.SetLabel(state.range(0) ? "RLE" : "raw");
}
BENCHMARK(BM_PSFileVsImageMagick)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
