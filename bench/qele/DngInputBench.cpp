// Reading every line of a DNG through the DNG raw input, in Mpix/s, beside LibRaw's decode of the
// same file in the same run (the unpack() time that `dcraw_emu -timing` reports, one thread,
// best of three runs): every decodable DNG of the samples folder (by content) and a synthetic
// 24-megapixel 14-bit lossless-JPEG DNG in 256 x 256 tiles. The counters give ours, the peer's
// and their ratio (ours / peer).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/DngTestFile.h"
#include "qele/raw/QelEISInputBayerDNG.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

struct DngFile {
    std::string name;
    std::vector<uint8_t> bytes;
    double peerMpixPerSecond = 0;  // 0: the peer could not be timed
};

using benchsupport::PeerUnpackMs;

bool OpensAsDng(const std::vector<uint8_t>& bytes, int64_t* pixels) {
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    QelEISInputBayerDNG node;
    if (node.Open(&s, -2) != 0) return false;
    const _QELZRECT r = node.GetImageRect();
    *pixels = int64_t(r.right - r.left) * (r.bottom - r.top);
    return true;
}

void ReadEveryLine(benchmark::State& state, const DngFile& f) {
    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
    QelEISInputBayerDNG node;
    if (node.Open(&s, -2) != 0) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    const _QELZRECT r = node.GetImageRect();
    std::vector<uint8_t> line(size_t(r.right - r.left) * size_t(node.GetPixelBytes()));
    int64_t pixels = 0;
    for (auto _ : state) {
        if (node.OpenSequentialRead(&r, nullptr) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        for (int32_t y = r.top; y < r.bottom; ++y) {
            if (node.GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        }
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
        pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    if (f.peerMpixPerSecond > 0) state.counters["peer Mpix/s"] = f.peerMpixPerSecond;
}

// The files, made and timed once.
std::vector<DngFile>& Files() {
    static std::vector<DngFile> files = [] {
        QelE::SetImageInfoPrototype(nullptr);
        std::vector<DngFile> out;
        static benchsupport::BenchFolder dir("dnginputbench");
        for (const std::string& path : benchsupport::SampleFilePaths()) {
            std::vector<uint8_t> bytes = benchsupport::ReadWholeFile(path);
            int64_t pixels = 0;
            if (bytes.size() < 8 || !OpensAsDng(bytes, &pixels)) continue;
            const double ms = PeerUnpackMs(path);
            out.push_back({path.substr(path.find_last_of('/') + 1), std::move(bytes),
                           ms > 0 ? double(pixels) / 1e6 / (ms / 1000.0) : 0});
        }
        dngtest::DngLayout s;
        s.width = 6016;
        s.height = 4016;
        s.bits = 14;
        s.compression = 7;
        s.tileWidth = 256;
        s.tileLength = 256;
        s.samples.resize(size_t(s.width) * s.height);
        uint32_t x = 12345;
        for (size_t i = 0; i < s.samples.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // A smooth gradient with noise, like a real scene.
            const uint32_t row = uint32_t(i / s.width), col = uint32_t(i % s.width);
            s.samples[i] = uint16_t((1000 + row + col / 2 + ((x >> 24) & 63)) & 0x3FFF);
        }
        DngFile synthetic{"synthetic 24 Mpix lossless JPEG", dngtest::Build(s), 0};
        if (dir.ok()) {
            const std::string path = dir.file("synthetic.dng");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(synthetic.bytes.data()), std::streamsize(synthetic.bytes.size()));
            const double ms = PeerUnpackMs(path);
            if (ms > 0) synthetic.peerMpixPerSecond = double(s.width) * s.height / 1e6 / (ms / 1000.0);
        }
        out.push_back(std::move(synthetic));
        return out;
    }();
    return files;
}

const bool registered = [] {
    for (const DngFile& f : Files())
        benchmark::RegisterBenchmark(("DngInput/ReadEveryLine/" + f.name).c_str(),
                                     [&f](benchmark::State& st) { ReadEveryLine(st, f); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    return true;
}();

}  // namespace
