// The JPEG input: lines per second of a whole read at factors 1, 2, 4 and 8 of the largest
// baseline camera JPEG of the samples folder, beside djpeg -scale 1/N of the same file (the
// peer's process, output to /dev/null); and the content key of every sample file, per file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qele/input/QelEImageServerInputJpeg.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/SampleBench.h"

namespace {

struct Source {
    std::string path;
    std::vector<uint8_t> bytes;
    bool ok = false;
};

// The largest sample JPEG that the input opens at every factor (baseline YCbCr).
const Source& Jpeg() {
    static Source s = [] {
        QelE::SetImageInfoPrototype(nullptr);
        Source best;
        for (const std::string& p : benchsupport::SampleFilePaths()) {
            std::vector<uint8_t> b = benchsupport::ReadWholeFile(p);
            if (b.size() < 3 || b[0] != 0xFF || b[1] != 0xD8 || b.size() <= best.bytes.size()) continue;
            bool all = true;
            for (int32_t f : {1, 2, 4, 8}) {
                QelZStorageMemBrowse m(b.data(), uint32_t(b.size()));
                QelEImageServerInputJpeg in;
                in.SetPyramid(f);
                all = all && in.Open(&m, -2) == 0;
            }
            if (!all) continue;
            best.path = p;
            best.bytes = std::move(b);
            best.ok = true;
        }
        return best;
    }();
    return s;
}

void BM_JpegInputLines(benchmark::State& state) {
    const Source& s = Jpeg();
    if (!s.ok) {
        state.SkipWithError("no baseline JPEG in the samples folder");
        return;
    }
    QelZStorageMemBrowse m(s.bytes.data(), uint32_t(s.bytes.size()));
    QelEImageServerInputJpeg in;
    in.SetPyramid(int32_t(state.range(0)));
    if (in.Open(&m, -2) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    const _QELZRECT r = in.GetImageRect();
    std::vector<uint8_t> row(size_t(r.right - r.left) * 4);
    int64_t lines = 0;
    for (auto _ : state) {
        if (in.OpenSequentialRead(nullptr, nullptr) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        for (int32_t y = r.top; y < r.bottom; ++y) in.GetLine(row.data());
        in.CloseSequentialRead();
        lines += r.bottom - r.top;
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
}
BENCHMARK(BM_JpegInputLines)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DjpegScale(benchmark::State& state) {
    const Source& s = Jpeg();
    if (!s.ok) {
        state.SkipWithError("no baseline JPEG in the samples folder");
        return;
    }
    const int32_t f = int32_t(state.range(0));
    const std::string cmd = "djpeg -scale 1/" + std::to_string(f) + " -dct int -nosmooth -outfile /dev/null '" +
                            s.path + "' 2>/dev/null";
    // djpeg's output height at this factor (rounded up), for its lines per second.
    QelZStorageMemBrowse m(s.bytes.data(), uint32_t(s.bytes.size()));
    QelEImageServerInputJpeg in;
    if (in.Open(&m, -2) != 0) return;
    const int64_t height = (int64_t(in.GetImageRect().bottom) + f - 1) / f;
    int64_t lines = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
        lines += height;
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DjpegScale)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The content key of each sample file read through a file stream (the middle 32 KiB and the
// Exif times); time per file.
void BM_ContentKeyPerFile(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const std::string& p : benchsupport::SampleFilePaths())
        if (benchsupport::ReadWholeFile(p).size() >= 65536) paths.push_back(p);
    if (paths.empty()) {
        state.SkipWithError("no sample of 64 KiB or more");
        return;
    }
    int64_t files = 0;
    for (auto _ : state) {
        for (const std::string& p : paths) {
            const QelZFileSpecify4html spec(p.c_str());
            QelZStorageFile f(&spec);
            if (f.Open(QelZFile::PERM_READ) != 0) continue;
            benchmark::DoNotOptimize(QelEImageServerInputStorage::CalcFileKey(&f, nullptr));
            ++files;
        }
    }
    // Seconds per file (the console shows it with its unit prefix, e.g. 20u).
    state.counters["s/file"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContentKeyPerFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
