// The packed-sample unpackers of the Kodak, Nikon, Epson and Minolta inputs over a 24-megapixel
// strip (6000 x 4000 samples), in MB/s of packed bytes beside memcpy of the same bytes; and a
// synthetic 24-megapixel 12-bit lossless NEF and a 24-megapixel ERF read line by line through
// their inputs, in Mpix/s beside LibRaw's unpack() of the same file in the same run (the time
// `dcraw_emu -timing` reports, one thread, best of three). Counters: ours, the peer's, and the
// ratio ours / peer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/QelEISInputBayerBase.h"
#include "qele/raw/QelEISInputBayerERF.h"
#include "qele/raw/QelEISInputBayerNEF.h"
#include "qele/raw/QelERawPacking.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;

// A smooth gradient with noise, like a real scene.
const std::vector<uint16_t>& Scene() {
    static const std::vector<uint16_t> v = [] {
        std::vector<uint16_t> s(size_t(kW) * kH);
        uint32_t x = 12345;
        for (size_t i = 0; i < s.size(); ++i) {
            x = x * 1103515245u + 12345u;
            s[i] = uint16_t((800 + i / kW / 2 + i % kW / 3 + ((x >> 24) & 31)) & 0xFFF);
        }
        return s;
    }();
    return v;
}

struct Packing {
    const char* name;
    std::function<rawin_test::Bytes(const uint16_t*, int32_t)> pack;
    std::function<void(int32_t, int32_t, int64_t*, int64_t*)> range;
    std::function<void(uint16_t*, const uint8_t*, int32_t, int32_t)> unpack;
};

const std::vector<Packing>& Packings() {
    namespace P = QelERawPacking;
    static const std::vector<Packing> p = {
        {"Pairs12", rawin_test::PackPairs12, P::Pairs12Range, P::Pairs12},
        {"WordReversed12", rawin_test::PackWordReversed12, P::WordReversed12Range, P::WordReversed12},
        {"TenIn16", rawin_test::PackTenIn16, P::TenIn16Range, P::TenIn16},
    };
    return p;
}

// Unpacks every row of the strip, as the inputs do from their line buffers.
void Unpack(benchmark::State& state, const Packing& p) {
    const rawin_test::Bytes row0 = p.pack(Scene().data(), kW);
    const size_t rowBytes = row0.size();
    const rawin_test::Bytes strip = rawin_test::PackRows(Scene(), kW, kH, p.pack);
    std::vector<uint16_t> out(kW);
    int64_t first = 0, end = 0;
    p.range(0, kW, &first, &end);
    for (auto _ : state) {
        for (int32_t y = 0; y < kH; ++y) p.unpack(out.data(), strip.data() + size_t(y) * rowBytes + first, 0, kW);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip.size()));
}

void Memcpy(benchmark::State& state) {
    const rawin_test::Bytes strip = rawin_test::PackRows(Scene(), kW, kH, rawin_test::PackPairs12);
    std::vector<uint8_t> out(strip.size());
    for (auto _ : state) {
        std::memcpy(out.data(), strip.data(), strip.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(strip.size()));
}

struct RawFile {
    std::vector<uint8_t> bytes;
    double peerMpixPerSecond = 0;
};

RawFile Timed(const char* name, std::vector<uint8_t> bytes) {
    static benchsupport::BenchFolder dir("rawinputs3bench");
    RawFile f{std::move(bytes), 0};
    if (dir.ok()) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        const double ms = benchsupport::PeerUnpackMs(path);
        if (ms > 0) f.peerMpixPerSecond = double(kW) * kH / 1e6 / (ms / 1000.0);
    }
    return f;
}

const RawFile& Nef() {
    static const RawFile f = [] {
        QelE::SetImageInfoPrototype(nullptr);
        const uint16_t pred[4] = {2048, 2048, 2048, 2048};
        rawin_test::NefSpec s;
        s.width = kW, s.height = kH, s.compression = 34713, s.rawFormatType = 3, s.model = "NIKON D300";
        s.decodeTag = raw_enc::NikonDecodeTag(false, pred, {}, 0);
        s.strip = raw_enc::EncodeNikon(kW, kH, 1, pred, 0, 4096, 7).data;
        return Timed("synthetic.nef", rawin_test::MakeNef(s));
    }();
    return f;
}

const RawFile& Erf() {
    static const RawFile f = [] {
        QelE::SetImageInfoPrototype(nullptr);
        return Timed("synthetic.erf",
                     rawin_test::MakeErf(kW, kH, rawin_test::PackRows(Scene(), kW, kH, rawin_test::PackTenIn16)));
    }();
    return f;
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
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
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
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
    }
    const double ours = seconds > 0 ? double(pixels) / 1e6 / seconds : 0;
    state.counters["Mpix/s"] = ours;
    if (f.peerMpixPerSecond > 0) {
        state.counters["peer Mpix/s"] = f.peerMpixPerSecond;
        state.counters["ratio"] = ours / f.peerMpixPerSecond;
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("RawInputsIII/Unpack/memcpy", Memcpy)->Unit(benchmark::kMillisecond);
    for (const Packing& p : Packings())
        benchmark::RegisterBenchmark((std::string("RawInputsIII/Unpack/") + p.name).c_str(),
                                     [&p](benchmark::State& st) { Unpack(st, p); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RawInputsIII/NEF/lossless12/ReadEveryLine",
                                 [](benchmark::State& st) { ReadEveryLine<QelEISInputBayerNEF>(st, Nef()); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("RawInputsIII/ERF/ReadEveryLine",
                                 [](benchmark::State& st) { ReadEveryLine<QelEISInputBayerERF>(st, Erf()); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    return true;
}();

}  // namespace
