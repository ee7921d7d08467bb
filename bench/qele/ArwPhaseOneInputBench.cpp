// Reading every line of synthetic 24-megapixel raw files through the Sony ARW input (raw type 0,
// the column-order Huffman plane, and raw type 2, the 32-pixel blocks) and the Phase One input
// (row decoding with the black split), in Mpix/s, beside LibRaw's decode of the same file in the
// same run (the unpack() time that `dcraw_emu -timing` reports, one thread, best of three). The
// counters give ours and the peer's figure; their ratio is ours / peer. LibRaw 0.20 does not
// finish on the synthetic Phase One file (it spins until killed), so that one has no peer
// figure and the peer is not run on it.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/ArwTestFile.h"
#include "qele/raw/PhaseOneTestFile.h"
#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/QelEISInputBayerPhaseOne.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

struct RawFile {
    std::string name;
    std::vector<uint8_t> bytes;
    double peerMpixPerSecond = 0;
};

// A gradient with noise, like a real scene, below 2^bits.
std::vector<uint16_t> Scene(int32_t width, int32_t height, int bits) {
    std::vector<uint16_t> v(size_t(width) * height);
    uint32_t x = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t row = uint32_t(i / size_t(width)), col = uint32_t(i % size_t(width));
        v[i] = uint16_t((200 + row / 4 + col / 8 + ((x >> 24) & 31)) & ((1u << bits) - 1));
    }
    return v;
}

template <class Node>
void ReadEveryLine(benchmark::State& state, const RawFile& f) {
    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
    Node node;
    if (node.Open(&s, -2) != 0) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    const _QELZRECT r = node.GetImageRect();
    std::vector<uint16_t> line(size_t(r.right - r.left));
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

RawFile Timed(const std::string& name, std::vector<uint8_t> bytes, const std::string& ext, int64_t pixels,
             bool peer = true) {
    static benchsupport::BenchFolder dir("arwphaseonebench");
    RawFile f{name, std::move(bytes), 0};
    if (peer && dir.ok()) {
        const std::string path = dir.file("synthetic." + ext);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        const double ms = benchsupport::PeerUnpackMs(path);
        if (ms > 0) f.peerMpixPerSecond = double(pixels) / 1e6 / (ms / 1000.0);
    }
    return f;
}

struct Files {
    RawFile arw0, arw2, phaseOne;
};

const Files& Made() {
    static const Files files = [] {
        QelE::SetImageInfoPrototype(nullptr);
        Files out;
        {
            // 6000 x 4008: a height of 8 modulo 16 codes the same rows for LibRaw and for us.
            arwtest::ArwLayout s;
            s.width = 6000, s.height = 4008, s.rawType = 0;
            s.data = arwtest::EncodePlane(Scene(s.width, s.height, 12), s.width, s.height);
            out.arw0 = Timed("type 0, 6000 x 4008", arwtest::Build(s), "arw", int64_t(s.width) * s.height);
        }
        {
            arwtest::ArwLayout s;
            s.width = 6016, s.height = 4000, s.rawType = 2;
            std::vector<uint16_t> codes;
            s.data = arwtest::EncodeBlocks(s.width, s.height, 7, &codes);
            out.arw2 = Timed("type 2, 6016 x 4000", arwtest::Build(s), "arw", int64_t(s.width) * s.height);
        }
        {
            p1test::PhaseOneLayout s;
            s.width = 6000, s.height = 4000, s.left = 0, s.top = 0, s.visibleWidth = 6000, s.visibleHeight = 4000;
            s.split = 3000;
            s.values = Scene(s.width, s.height, 14);
            out.phaseOne = Timed("6000 x 4000", p1test::Build(s), "iiq", int64_t(s.width) * s.height, false);
        }
        return out;
    }();
    return files;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("ArwInput/ReadEveryLine/type0", [](benchmark::State& st) {
        ReadEveryLine<QelEISInputBayerARW>(st, Made().arw0);
    })->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("ArwInput/ReadEveryLine/type2", [](benchmark::State& st) {
        ReadEveryLine<QelEISInputBayerARW>(st, Made().arw2);
    })->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("PhaseOneInput/ReadEveryLine", [](benchmark::State& st) {
        ReadEveryLine<QelEISInputBayerPhaseOne>(st, Made().phaseOne);
    })->Unit(benchmark::kMillisecond)->MinTime(1.0);
    return true;
}();

}  // namespace
