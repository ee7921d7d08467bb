// Bitmaps: reading a 6000 x 4000 24-bit BMP file (megapixels per second) beside a whole run of
// netpbm's bmptopnm on the same file, and reading rows as colour quads pixel by pixel, with the
// row conversion and with a plain copy (items are pixels: nanoseconds per pixel = 1e9 / rate).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/layer/QelZDIBTools.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// The 24-bit file, written once by WriteBMP into a private folder.
class BmpFile {
public:
    BmpFile() {
        QelZDIB dib;
        if (!m_dir.ok() || !dib.Create(kWidth, kHeight, 24)) return;
        unsigned char* p = dib.GetPixelPointer();
        for (int64_t i = 0; i < dib.GetImageBytes(); ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
        m_path = m_dir.file("big.bmp");
        const QelZFileSpecify4html spec(m_path.c_str());
        QelZStorageFile stream(&spec);
        if (stream.CreateOpen(QelZFile::PERM_WRITE_NEW) != 0 || QelZDIBTools::WriteBMP(dib, stream) != 0) m_path.clear();
    }
    const std::string& path() const { return m_path; }

private:
    benchsupport::BenchFolder m_dir{"dibbench"};
    std::string m_path;
};

const BmpFile& File() {
    static BmpFile file;
    return file;
}

// Opening the file, reading it and filling the bitmap.
void BM_ReadBMP6000x4000(benchmark::State& state) {
    if (File().path().empty()) {
        state.SkipWithError("file not made");
        return;
    }
    const QelZFileSpecify4html spec(File().path().c_str());
    for (auto _ : state) {
        QelZStorageFile stream(&spec);
        QelZDIB dib;
        if (stream.Open(QelZFile::PERM_READ) != 0 || QelZDIBTools::ReadBMP(dib, stream) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(dib.GetPixelPointer());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_ReadBMP6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run of bmptopnm on the same file, its output discarded.
void BM_BmptopnmWholeRun6000x4000(benchmark::State& state) {
    if (File().path().empty() || std::system("command -v bmptopnm > /dev/null 2>&1") != 0) {
        state.SkipWithError("bmptopnm or the file missing");
        return;
    }
    const std::string cmd = "bmptopnm '" + File().path() + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("bmptopnm failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BmptopnmWholeRun6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of a 2000 x 500 bitmap of the depth given.
struct Rows {
    explicit Rows(int32_t bits) {
        dib.Create(2000, 500, bits);
        for (int32_t i = 0; i < dib.GetPaletteNum(); ++i)
            dib.SetPalette(uint32_t(i), tagQEL_WRGBQUAD{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0});
        unsigned char* p = dib.GetPixelPointer();
        for (int32_t i = 0; i < dib.GetImageBytes(); ++i) p[i] = uint8_t(i * 31);
        out.resize(2000 * 4);
    }
    QelZDIB dib;
    std::vector<unsigned char> out;
};

void BM_RowsByQuadGetPixel(benchmark::State& state) {
    Rows r(int32_t(state.range(0)));
    const int32_t w = r.dib.GetWidth(), h = r.dib.GetLineCount();
    for (auto _ : state) {
        for (int32_t y = 0; y < h; ++y) {
            auto* d = reinterpret_cast<tagQEL_WRGBQUAD*>(r.out.data());
            for (int32_t x = 0; x < w; ++x) d[x] = r.dib.GetPixel(x, y);
            benchmark::DoNotOptimize(r.out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_RowsByQuadGetPixel)->Arg(8)->Arg(24)->Arg(32);

void BM_RowsByUpConverting(benchmark::State& state) {
    Rows r(int32_t(state.range(0)));
    const int32_t w = r.dib.GetWidth(), h = r.dib.GetLineCount();
    for (auto _ : state) {
        for (int32_t y = 0; y < h; ++y) {
            r.dib.GetHLineUpConverting(y, r.out.data());
            benchmark::DoNotOptimize(r.out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_RowsByUpConverting)->Arg(8)->Arg(24)->Arg(32);

// The floor: each stored row copied as it is.
void BM_RowsByMemcpy(benchmark::State& state) {
    Rows r(int32_t(state.range(0)));
    const int32_t w = r.dib.GetWidth(), h = r.dib.GetLineCount();
    for (auto _ : state) {
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(r.out.data(), r.dib.GetLineAddress(y), size_t(r.dib.GetLineBytes()));
            benchmark::DoNotOptimize(r.out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
BENCHMARK(BM_RowsByMemcpy)->Arg(8)->Arg(24)->Arg(32);

}  // namespace
