// Reading every line of synthetic 24-megapixel files through the ORF and RAF inputs, in Mpix/s:
// an ORF whose body is the Olympus compressed stream and a RAF of plain 16-bit samples, each
// beside LibRaw's decode of the same file in the same run (the unpack() time that
// `dcraw_emu -timing` reports, one thread, best of three); and the first line of a RAF whose
// plane is one bzip2 stream (the whole plane is inflated for it) beside libbz2 inflating the same
// stream alone. The counters give ours, the peer's and their ratio (ours / peer).
#include <bzlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/OrfTestFile.h"
#include "qele/raw/QelEISInputBayerORF.h"
#include "qele/raw/QelEISInputBayerRAF.h"
#include "qele/raw/RafTestFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

constexpr uint16_t kWidth = 6000, kHeight = 4000;

struct File {
    std::vector<uint8_t> bytes;
    double peerMpixPerSecond = 0;
};

File Make(const std::vector<uint8_t>& bytes, const char* name) {
    File f;
    f.bytes = bytes;
    static benchsupport::BenchFolder dir("raforfbench");
    if (dir.ok()) {
        const std::string path = dir.file(name);
        if (FILE* out = fopen(path.c_str(), "wb")) {
            fwrite(bytes.data(), 1, bytes.size(), out);
            fclose(out);
            const double ms = benchsupport::PeerUnpackMs(path);
            if (ms > 0) f.peerMpixPerSecond = double(kWidth) * kHeight / 1e6 / (ms / 1000.0);
        }
    }
    return f;
}

const File& Orf() {
    static const File f = [] {
        QelE::SetImageInfoPrototype(nullptr);
        orftest::OrfLayout s;
        s.body = orftest::Body::kCompressed;
        s.type = "TYPE#1_E410";
        s.width = kWidth;
        s.height = kHeight;
        return Make(orftest::Build(s), "synthetic.orf");
    }();
    return f;
}

const File& Raf() {
    static const File f = [] {
        QelE::SetImageInfoPrototype(nullptr);
        raftest::RafLayout s;
        s.width = kWidth;
        s.height = kHeight;
        return Make(raftest::Build(s), "synthetic.raf");
    }();
    return f;
}

template <typename Node>
void ReadEveryLine(benchmark::State& state, const File& f) {
    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
    Node node;
    if (node.Open(&s, 17) != 0) {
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
        for (int32_t y = r.top; y < r.bottom; ++y)
            if (node.GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
        pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
    }
    const double ours = double(pixels) / 1e6;
    state.counters["Mpix/s"] = benchmark::Counter(ours, benchmark::Counter::kIsRate);
    if (f.peerMpixPerSecond > 0) {
        state.counters["peer Mpix/s"] = f.peerMpixPerSecond;
        state.counters["ours/peer"] = benchmark::Counter(ours / f.peerMpixPerSecond, benchmark::Counter::kIsRate);
    }
}

void BM_OrfCompressed24Mpix(benchmark::State& state) { ReadEveryLine<QelEISInputBayerORF>(state, Orf()); }
BENCHMARK(BM_OrfCompressed24Mpix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RafPlain16Bit24Mpix(benchmark::State& state) { ReadEveryLine<QelEISInputBayerRAF>(state, Raf()); }
BENCHMARK(BM_RafPlain16Bit24Mpix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A bzip2 plane of 6000 x 1000 samples: our first line (the whole plane inflated into the
// node's cache) against libbz2 inflating the same stream into a buffer.
void BM_RafBzip2Plane(benchmark::State& state) {
    static const std::vector<uint8_t> file = [] {
        QelE::SetImageInfoPrototype(nullptr);
        raftest::RafLayout s;
        s.storage = raftest::Storage::kBz2;
        s.width = kWidth;
        s.height = 1000;
        s.layoutBytes = {0, 1, 2, 1};
        return raftest::Build(s);
    }();
    static const double peerSeconds = [] {
        raftest::RafLayout s;
        s.storage = raftest::Storage::kBz2;
        s.width = kWidth;
        s.height = 1000;
        const std::vector<uint8_t> coded = raftest::Pack(s, raftest::MainPlane(s));
        std::vector<char> out(size_t(s.width) * s.height * 2);
        double best = 0;
        for (int i = 0; i < 5; ++i) {
            unsigned int n = unsigned(out.size());
            const auto t0 = std::chrono::steady_clock::now();
            BZ2_bzBuffToBuffDecompress(out.data(), &n, const_cast<char*>(reinterpret_cast<const char*>(coded.data() + 4)),
                                       unsigned(coded.size() - 4), 0, 0);
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (best == 0 || sec < best) best = sec;
        }
        return best;
    }();
    QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
    int64_t pixels = 0;
    std::vector<uint16_t> line(kWidth);
    for (auto _ : state) {
        QelEISInputBayerRAF node;
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        if (node.Open(&s, 17) != 0 || node.OpenSequentialRead(nullptr, nullptr) != 0 || node.GetLine(line.data()) != 0) {
            state.SkipWithError("the plane did not read");
            return;
        }
        node.CloseSequentialRead();
        node.Close();
        pixels += int64_t(kWidth) * 1000;
    }
    const double ours = double(pixels) / 1e6;
    const double peer = peerSeconds > 0 ? double(kWidth) * 1000 / 1e6 / peerSeconds : 0;
    state.counters["Mpix/s"] = benchmark::Counter(ours, benchmark::Counter::kIsRate);
    state.counters["peer Mpix/s"] = peer;
    if (peer > 0) state.counters["ours/peer"] = benchmark::Counter(ours / peer, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RafBzip2Plane)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
