// The stages before and beside the demosaic on a synthetic 24-megapixel frame (6000 x 4000,
// 16-bit samples up to 16383):
// - from an in-memory frame, in Mpix/s: the four-colour stage, the defect node with 65,536
//   mapped defects, the hot-pixel clamp (level 22) and half-size bilinear at factors 2 and 4;
// - from the frame written as an uncompressed 16-bit DNG by the test-side builder, read through
//   the DNG input: DNG -> bilinear, DNG -> defects (the same 65,536) -> bilinear and DNG ->
//   half-size bilinear (factor 2), on the reading thread alone and with a stage thread in front
//   of every node after the input. The peer is LibRaw's dcraw_emu on the same file in the same
//   run, `-c 0 -4 -o 0 -r 1 1 1 1` with `-q 0`, `-q 0 -P <the same list>` and `-h`, timed as its
//   -timing report's unpack() plus dcraw_process() (best of three), with OMP_NUM_THREADS=1 for
//   the one-thread figures and unset for the others. Counters: Mpix_s, peer_ms and vs_peer (the
//   peer's time over ours: above 1 is faster).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDefects.h"
#include "qele/demosaic/QelEISDevelopDemosaic43A.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicHalfBL.h"
#include "qele/raw/QelEISInputBayerDNG.h"
#include "qele/thread/QelEISThread.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr int32_t kDefects = 65536;

demosaictest::BayerMemoryNode& Frame(int32_t address = 0) {
    static std::vector<uint16_t> pixels = [] {
        std::vector<uint16_t> p(size_t(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const double v = 6000 + 3000 * std::sin(0.013 * x + 0.7 * ((x ^ y) & 3)) * std::cos(0.011 * y);
                p[size_t(y) * kWidth + size_t(x)] = uint16_t(v + ((x * 7 + y * 13) & 255));
            }
        return p;
    }();
    static demosaictest::BayerMemoryNode* nodes[12] = {};
    if (!nodes[address]) {
        nodes[address] = new demosaictest::BayerMemoryNode(kWidth, kHeight, address, 16383);
        nodes[address]->Pixels() = pixels;
    }
    return *nodes[address];
}

// 65,536 defects spread over the frame (a fixed sequence), the map and the peer's list.
const QelZPixelDefects& Defects() {
    static QelZPixelDefects map = [] {
        QelZPixelDefects m;
        m.BeginRegistration(kWidth - 1, kHeight - 1, kDefects);
        uint32_t s = 7;
        while (m.GetCount() < kDefects) {
            s = s * 1103515245u + 12345u;
            const int32_t x = int32_t((s >> 8) % kWidth);
            s = s * 1103515245u + 12345u;
            m.SetDefectPoint(x, int32_t((s >> 8) % kHeight));
        }
        m.EndRegistration();
        return m;
    }();
    return map;
}

benchsupport::BenchFolder& Folder() {
    static benchsupport::BenchFolder dir("demosaic-stages-bench");
    return dir;
}

// The frame as an uncompressed 16-bit DNG, in memory and on disk, and the defect list file.
const std::vector<uint8_t>& DngBytes() {
    static std::vector<uint8_t> bytes = [] {
        morvelin_tiff::Bytes strip;
        const std::vector<uint16_t>& px = Frame().Pixels();
        strip.reserve(px.size() * 2);
        for (uint16_t v : px) {
            strip.push_back(uint8_t(v));
            strip.push_back(uint8_t(v >> 8));
        }
        morvelin_tiff::DngRawOptions options;
        options.whiteLevel = 16383;
        options.asShotNeutral = {{1, 1}, {1, 1}, {1, 1}};
        const morvelin_tiff::Bytes dng = morvelin_tiff::TiffBytes::Dng(false, true, kWidth, kHeight, 16, &strip, 1, options);
        std::ofstream(Folder().file("frame.dng"), std::ios::binary)
            .write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
        std::ofstream list(Folder().file("defects.txt"));
        const QelZPixelDefects& m = Defects();
        for (int32_t i = 0; i < m.GetCount(); ++i) list << m.GetPoints()[i].x << " " << m.GetPoints()[i].y << " 0\n";
        return std::vector<uint8_t>(dng.begin(), dng.end());
    }();
    return bytes;
}

// The peer's unpack() + dcraw_process() milliseconds (best of three); 0 when not available.
double PeerMs(const std::string& flags, bool oneThread) {
    DngBytes();
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string cmd = std::string(oneThread ? "OMP_NUM_THREADS=1 " : "env -u OMP_NUM_THREADS ") +
                                "dcraw_emu -timing -c 0 -4 -o 0 -r 1 1 1 1 " + flags + " -Z /dev/null '" +
                                Folder().file("frame.dng") + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return 0;
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        std::smatch u, d;
        if (!std::regex_search(out, u, std::regex("unpack\\(\\)[^0-9]*([0-9.]+) *msec")) ||
            !std::regex_search(out, d, std::regex("dcraw_process\\(\\)[^0-9]*([0-9.]+) *msec")))
            return 0;
        const double ms = std::atof(u[1].str().c_str()) + std::atof(d[1].str().c_str());
        if (best == 0 || ms < best) best = ms;
    }
    return best;
}

// Seconds of one read of the node's whole image; -1 on failure.
template <class Pixel>
double ReadAll(QelEImageServer& node) {
    const _QELZRECT r = node.GetImageRect();
    static thread_local std::vector<Pixel> line;
    line.resize(size_t(r.right - r.left));
    const auto t0 = std::chrono::steady_clock::now();
    int16_t st = node.OpenSequentialRead(&r, nullptr);
    for (int32_t y = r.top; y < r.bottom && st == 0; ++y) st = node.GetLine(line.data());
    if (node.CloseSequentialRead() != 0 || st != 0) return -1;
    benchmark::DoNotOptimize(line.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Pixel>
void Measure(benchmark::State& state, QelEImageServer& node, double sourcePixels, double peerMs) {
    double best = 1e9;
    for (auto _ : state) {
        const double s = ReadAll<Pixel>(node);
        if (s < 0) {
            state.SkipWithError("the read failed");
            return;
        }
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["Mpix_s"] = sourcePixels / best / 1e6;
    if (peerMs > 0) {
        state.counters["peer_ms"] = peerMs;
        state.counters["vs_peer"] = peerMs / 1000.0 / best;
    }
}

const double kPixels = double(kWidth) * kHeight;

// ---- In-memory stages ----

void BM_FourColourStage(benchmark::State& state) {
    QelEISDevelopDemosaic43A node;
    node.SetSrc(&Frame(5));
    Measure<uint16_t>(state, node, kPixels, 0);
}

void BM_DefectsMap65536(benchmark::State& state) {
    QelEISDevelopDefects node;
    node.SetPixelDefects(&Defects());
    node.SetSrc(&Frame());
    Measure<uint16_t>(state, node, kPixels, 0);
}

void BM_HotPixelClamp(benchmark::State& state) {
    QelEISDevelopDefects node;
    node.SetRemoveHotPixel(QelEISDevelopDefects::_REMOVE_LEVEL(22), 0.002, 0.6, 0.5);
    node.SetSrc(&Frame());
    Measure<uint16_t>(state, node, kPixels, 0);
}

void BM_HalfBL(benchmark::State& state) {
    QelEISDevelopDemosaicHalfBL node;
    node.SetPyramid(int32_t(state.range(0)));
    node.SetSrc(&Frame());
    Measure<_QELZPIXEL48>(state, node, kPixels, 0);
}

// ---- Chains from the DNG ----

enum Kind { kBL, kDefectsBL, kHalf };

void Chain(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const bool stages = state.range(1) != 0;
    QelE::SetImageInfoPrototype(nullptr);
    const std::vector<uint8_t>& bytes = DngBytes();
    QelZStorageMemBrowse storage(bytes.data(), uint32_t(bytes.size()));
    QelEISInputBayerDNG input;
    if (input.Open(&storage, -2) != 0) {
        state.SkipWithError("the DNG input refuses the frame");
        return;
    }
    QelEISThread t1, t2;
    QelEISDevelopDefects defects;
    QelEISDevelopDemosaicBL bl;
    QelEISDevelopDemosaicHalfBL half;
    QelEImageServer* end = &input;
    auto stage = [&](QelEISThread& t) {
        if (stages) {
            t.SetSrc(end);
            end = &t;
        }
    };
    stage(t1);
    if (kind == kDefectsBL) {
        defects.SetPixelDefects(&Defects());
        defects.SetSrc(end);
        end = &defects;
        stage(t2);
    }
    QelEImageServer* last = &bl;
    if (kind == kHalf) {
        half.SetSrc(end);
        last = &half;
    } else {
        bl.SetSrc(end);
    }
    static double peer[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    double& p = peer[kind][stages ? 0 : 1];
    if (p < 0) {
        const std::string flags = kind == kBL ? "-q 0"
                                  : kind == kDefectsBL ? "-q 0 -P '" + Folder().file("defects.txt") + "'"
                                                       : "-q 0 -h";
        p = PeerMs(flags, !stages);
    }
    Measure<_QELZPIXEL48>(state, *last, kPixels, p);
}

BENCHMARK(BM_FourColourStage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DefectsMap65536)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HotPixelClamp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HalfBL)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Chain)
    ->ArgNames({"chain", "stages"})
    ->Args({kBL, 0})
    ->Args({kDefectsBL, 0})
    ->Args({kHalf, 0})
    ->Args({kBL, 1})
    ->Args({kDefectsBL, 1})
    ->Args({kHalf, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
