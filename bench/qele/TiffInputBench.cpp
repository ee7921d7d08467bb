// Uncompressed TIFF line reads through the TIFF file input (a 4000 x 3000 RGB8 file in strips of
// 16 rows, every line of the image in format 32), against pread of the same bytes, row by row,
// on the same file: the ratio shows what the stream, the line loop and the conversion to blue,
// green, red, alpha cost over the bare reads. A narrow rectangle shows that a line reads only
// the bytes of its pixels.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/tOSXFileSpec.h"
#include "qele/input/QelEImageServerInputTiffBase.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000, kRowsPerStrip = 16;

class BenchTiff {
public:
    BenchTiff() {
        if (!m_dir.ok()) throw std::runtime_error("cannot make the benchmark folder");
        m_path = m_dir.file("rgb8.tif");
        morvelin_tiff::TiffBytes t(false);
        t.Header(8);
        const uint32_t rowBytes = kWidth * 3;
        std::vector<uint8_t> strip(size_t(rowBytes) * kRowsPerStrip);
        uint32_t x = 7;
        for (uint32_t y = 0; y < kHeight; y += kRowsPerStrip) {
            const uint32_t rows = std::min(kRowsPerStrip, kHeight - y);
            for (size_t i = 0; i < size_t(rows) * rowBytes; ++i) strip[i] = uint8_t((x = x * 1103515245u + 12345u) >> 24);
            m_Offsets.push_back(t.Blob(std::vector<uint8_t>(strip.begin(), strip.begin() + long(size_t(rows) * rowBytes))));
            m_Counts.push_back(rows * rowBytes);
        }
        const uint32_t ifd = t.Directory({t.Long(256, {kWidth}), t.Long(257, {kHeight}), t.Short(258, {8, 8, 8}),
                                          t.Short(259, {1}), t.Short(262, {2}), t.Long(273, m_Offsets),
                                          t.Short(277, {3}), t.Long(278, {kRowsPerStrip}), t.Long(279, m_Counts)});
        t.SetIFD0(ifd);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, t.Data().data(), t.Data().size()) != ssize_t(t.Data().size()))
            throw std::runtime_error("cannot write the benchmark file");
        close(fd);
        QelE::SetImageInfoPrototype(nullptr);
    }
    const std::string& path() const { return m_path; }
    std::vector<uint32_t> m_Offsets, m_Counts;

private:
    benchsupport::BenchFolder m_dir{"tiffinputbench"};
    std::string m_path;
};

const BenchTiff& File() {
    static BenchTiff file;
    return file;
}

void ReadThroughInput(benchmark::State& state, int32_t left, int32_t right) {
    const BenchTiff& f = File();
    const tOSXFileSpec spec(f.path().c_str());
    const QelZFileSpecify4html where(spec);
    QelZStorageFile file(&where);
    if (file.Open(QelZFile::PERM_READ) != 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    QelEImageServerInputTiff node;
    if (node.Open(&file, -2) != 0) {
        state.SkipWithError("the input does not open the file");
        return;
    }
    std::vector<uint8_t> line(size_t(kWidth) * 4);
    const _QELZRECT r{left, 0, right, int32_t(kHeight)};
    for (auto _ : state) {
        if (node.OpenSequentialRead(&r, nullptr) != 0) {
            state.SkipWithError("read refused");
            break;
        }
        for (uint32_t y = 0; y < kHeight; ++y)
            if (node.GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(right - left) * 3 * kHeight);
    node.Close();
}

void PreadSameBytes(benchmark::State& state, int32_t left, int32_t right) {
    const BenchTiff& f = File();
    const int fd = open(f.path().c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("cannot open the file");
        return;
    }
    const size_t bytes = size_t(right - left) * 3;
    std::vector<uint8_t> line(bytes);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            const off_t at = off_t(f.m_Offsets[y / kRowsPerStrip]) + off_t(y % kRowsPerStrip) * kWidth * 3 + off_t(left) * 3;
            if (pread(fd, line.data(), bytes, at) != ssize_t(bytes)) {
                state.SkipWithError("pread failed");
                break;
            }
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * kHeight);
    close(fd);
}

void BM_TiffInputLines_FullWidth(benchmark::State& state) { ReadThroughInput(state, 0, int32_t(kWidth)); }
void BM_TiffPread_FullWidth(benchmark::State& state) { PreadSameBytes(state, 0, int32_t(kWidth)); }
void BM_TiffInputLines_Column64(benchmark::State& state) { ReadThroughInput(state, 1000, 1064); }
void BM_TiffPread_Column64(benchmark::State& state) { PreadSameBytes(state, 1000, 1064); }

BENCHMARK(BM_TiffInputLines_FullWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffPread_FullWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffInputLines_Column64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffPread_Column64)->Unit(benchmark::kMillisecond);

}  // namespace
