// TIFF LZW decode and encode of a synthetic 24-megapixel RGB8 image (6000 x 4000, strips of 16
// rows, without and with the horizontal predictor) against libtiff's codec on the same data, in
// megabytes of image per second. libtiff works on an in-memory TIFF; both sides decode the strips
// libtiff wrote. The peer is measured in the same run (best of three passes) and the counter
// "ratio" is ours over the peer's: 1 or more means at least as fast. Times are the thread's
// processor time, which keeps the ratio meaningful on a loaded machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/rawcodec/QelZDecompressorLZWTiff.h"
#include "qelz/rawcodec/QelZEncoderLZWTiff.h"
#include "support/CpuTime.h"

// After our headers: libtiff defines macros named like some of our enumerators.
#include <tiffio.h>

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000, kRows = 16;
constexpr size_t kRowBytes = size_t(kWidth) * 3;
constexpr size_t kStripBytes = kRowBytes * kRows;
constexpr uint32_t kStrips = (kHeight + kRows - 1) / kRows;

// A photograph-like image: smooth colour gradients with a little noise.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kRowBytes * kHeight);
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = &v[y * kRowBytes + x * 3];
                const uint32_t n = rng();
                p[0] = uint8_t((x / 24 + y / 40) + (n & 3));
                p[1] = uint8_t((x / 31) * (y / 500 + 1) + ((n >> 2) & 3));
                p[2] = uint8_t(200 - y / 20 + ((n >> 4) & 3));
            }
        return v;
    }();
    return img;
}

// An in-memory file for libtiff.
struct MemFile {
    std::vector<uint8_t> data;
    uint64_t pos = 0;
};
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    MemFile* m = static_cast<MemFile*>(h);
    const uint64_t left = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
    const uint64_t k = std::min<uint64_t>(left, uint64_t(n));
    std::memcpy(buf, m->data.data() + m->pos, size_t(k));
    m->pos += k;
    return tmsize_t(k);
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
    MemFile* m = static_cast<MemFile*>(h);
    if (m->pos + uint64_t(n) > m->data.size()) m->data.resize(size_t(m->pos + uint64_t(n)));
    std::memcpy(m->data.data() + m->pos, buf, size_t(n));
    m->pos += uint64_t(n);
    return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    MemFile* m = static_cast<MemFile*>(h);
    if (whence == SEEK_SET) m->pos = off;
    else if (whence == SEEK_CUR) m->pos += off;
    else m->pos = m->data.size() + off;
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenMem(MemFile* m, const char* mode) {
    m->pos = 0;
    return TIFFClientOpen("mem", mode, m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// libtiff writes the whole image with LZW; seconds of the strip writes.
double LibtiffEncode(MemFile* m, int predictor) {
    m->data.clear();
    TIFF* t = OpenMem(m, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
    const std::vector<uint8_t>& img = Image();
    std::vector<uint8_t> scratch(kStripBytes);
    const double t0 = benchsupport::ThreadSeconds();
    for (uint32_t s = 0; s < kStrips; ++s) {
        const size_t at = size_t(s) * kStripBytes, n = std::min(kStripBytes, img.size() - at);
        std::memcpy(scratch.data(), img.data() + at, n);  // libtiff differences in place
        TIFFWriteEncodedStrip(t, s, scratch.data(), tmsize_t(n));
    }
    const double sec = benchsupport::ThreadSeconds() - t0;
    TIFFClose(t);
    return sec;
}

struct Encoded {
    MemFile file;
    std::vector<std::vector<uint8_t>> strips;  // the raw strips libtiff wrote
    double peerEncodeSeconds = -1;
    double peerDecodeSeconds = -1;
};

const Encoded& Data(int predictor) {
    static Encoded cache[2];
    Encoded& e = cache[predictor - 1];
    if (!e.strips.empty()) return e;
    TIFFSetWarningHandler(nullptr);
    for (int i = 0; i < 3; ++i) {
        const double s = LibtiffEncode(&e.file, predictor);
        if (e.peerEncodeSeconds < 0 || s < e.peerEncodeSeconds) e.peerEncodeSeconds = s;
    }
    TIFF* t = OpenMem(&e.file, "r");
    uint64_t* counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t s = 0; s < kStrips; ++s) {
        std::vector<uint8_t> raw(size_t(counts[s]));
        TIFFReadRawStrip(t, s, raw.data(), tmsize_t(raw.size()));
        e.strips.push_back(std::move(raw));
    }
    std::vector<uint8_t> out(kStripBytes);
    for (int i = 0; i < 3; ++i) {
        const double t0 = benchsupport::ThreadSeconds();
        for (uint32_t s = 0; s < kStrips; ++s) TIFFReadEncodedStrip(t, s, out.data(), tmsize_t(out.size()));
        const double sec = benchsupport::ThreadSeconds() - t0;
        if (e.peerDecodeSeconds < 0 || sec < e.peerDecodeSeconds) e.peerDecodeSeconds = sec;
    }
    TIFFClose(t);
    return e;
}

QelZTiffExifIFD Ifd(int predictor) {
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    t.SetLONG(256, kWidth), ifd.InsertOrReplaceTag(t);
    t.SetLONG(257, kHeight), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(258, 8), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(259, 5), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(277, 3), ifd.InsertOrReplaceTag(t);
    t.SetLONG(278, kRows), ifd.InsertOrReplaceTag(t);
    t.SetSHORT(317, uint16_t(predictor)), ifd.InsertOrReplaceTag(t);
    return ifd;
}

void Report(benchmark::State& state, double ourSeconds, double peerSeconds) {
    const double mb = double(Image().size()) * 1e-6;
    const double each = ourSeconds / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["MB/s"] = mb / each;
    state.counters["peer_MB/s"] = mb / peerSeconds;
    state.counters["ratio"] = peerSeconds / each;
}

void BM_LZWTiffDecode(benchmark::State& state) {
    const int predictor = int(state.range(0));
    const Encoded& e = Data(predictor);
    QelZDecompressorLZWTiff dec;
    dec.InitData(Ifd(predictor));
    double sec = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::ThreadSeconds();
        for (uint32_t s = 0; s < kStrips; ++s)
            if (dec.DecodeLzwBuffer(e.strips[s].data(), int32_t(e.strips[s].size()), int32_t(s)) != 0)
                state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dec.GetDecodeBuffer());
        sec += benchsupport::ThreadSeconds() - t0;
    }
    Report(state, sec, e.peerDecodeSeconds);
}
BENCHMARK(BM_LZWTiffDecode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LZWTiffEncode(benchmark::State& state) {
    const int predictor = int(state.range(0));
    const Encoded& e = Data(predictor);
    QelZEncoderLZWTiff enc;
    enc.InitData(Ifd(predictor));
    const std::vector<uint8_t>& img = Image();
    std::vector<uint8_t> scratch(kStripBytes);
    int64_t bytes = 0;
    double sec = 0;
    for (auto _ : state) {
        const double t0 = benchsupport::ThreadSeconds();
        bytes = 0;
        for (uint32_t s = 0; s < kStrips; ++s) {
            const size_t at = size_t(s) * kStripBytes, n = std::min(kStripBytes, img.size() - at);
            std::memcpy(scratch.data(), img.data() + at, n);  // the predictor differences in place
            if (enc.EncodeLzwBuffer(scratch.data(), int32_t(n)) != 0) state.SkipWithError("encode failed");
            bytes += enc.GetEncodeBufferSize();
        }
        sec += benchsupport::ThreadSeconds() - t0;
    }
    Report(state, sec, e.peerEncodeSeconds);
    state.counters["compressed_MB"] = double(bytes) * 1e-6;
    state.counters["peer_compressed_MB"] = double(e.file.data.size()) * 1e-6;
}
BENCHMARK(BM_LZWTiffEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
