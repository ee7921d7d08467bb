// The simple demosaics over a 24-megapixel Bayer frame (6000 x 4000) from an in-memory node:
// bilinear, nearest neighbour and Demosaic0 on the reading thread, as the product runs them,
// and bilinear in the multi-line mode under a bench-side thread service of all hardware threads
// (a bench-only subclass announcing that ability). The peer is LibRaw's interpolation step on
// the same frame as a 16-bit DNG, timed in the same run: dcraw_emu's -timing dcraw_process()
// time with `-c 0 -q 0 -4 -o 0 -r 1 1 1 1` less the time with -disinterp, with
// OMP_NUM_THREADS=1 for the one-thread figure and unset for the other. Counters: Mpix_s, and
// vs_peer (the peer's interpolation time over ours: above 1 is faster).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDemosaic0.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicNN.h"
#include "qelz/exif/TiffBytes.h"
#include "support/BenchSupport.h"
#include "support/TestThreadService.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Bilinear announcing a multi-line ability, so that it runs its rows as parallel jobs.
class ParallelBL : public QelEISDevelopDemosaicBL {
public:
    int32_t GetMaxPMLThreadAbility() const override { return 128; }
};

demosaictest::BayerMemoryNode& Frame() {
    static demosaictest::BayerMemoryNode* node = [] {
        auto* n = new demosaictest::BayerMemoryNode(kWidth, kHeight, 0, 16383);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const double v = 6000 + 3000 * std::sin(0.013 * x + 0.7 * ((x ^ y) & 3)) * std::cos(0.011 * y);
                n->At(x, y) = uint16_t(v + ((x * 7 + y * 13) & 255));
            }
        return n;
    }();
    return *node;
}

// Seconds of our one read of the whole frame.
double ReadFrame(QelEISDevelopDemosaicBayer48& node, std::vector<_QELZPIXEL48>& line) {
    const auto t0 = std::chrono::steady_clock::now();
    int16_t st = node.OpenSequentialRead(nullptr, nullptr);
    for (int32_t y = 0; y < kHeight && st == 0; ++y) st = node.GetLine(line.data());
    if (node.CloseSequentialRead() != 0 || st != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The peer's dcraw_process() seconds as -timing prints them; NaN when it cannot be run.
double PeerProcessSeconds(const std::string& dng, bool oneThread, bool disinterp) {
    std::string cmd = std::string(oneThread ? "OMP_NUM_THREADS=1 " : "env -u OMP_NUM_THREADS ") +
                      "dcraw_emu -timing -c 0 -q 0 -4 -o 0 -r 1 1 1 1 " + (disinterp ? "-disinterp " : "") + "'" +
                      dng + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nan("");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // "...: dcraw_process() ... <number> msec" in LibRaw's -timing report.
    std::smatch m;
    const std::regex re("dcraw_process\\(\\)[^0-9]*([0-9.]+) *msec");
    if (!std::regex_search(out, m, re)) return std::nan("");
    return std::atof(m[1].str().c_str()) / 1000.0;
}

// The peer's interpolation seconds (best of five each), computed once per thread setting.
double PeerInterpolationSeconds(bool oneThread) {
    static double cached[2] = {-1, -1};
    double& c = cached[oneThread ? 1 : 0];
    if (c >= 0) return c;
    static benchsupport::BenchFolder dir("demosaic-bench");
    const std::string path = dir.file("frame.dng");
    {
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
        const morvelin_tiff::Bytes dng =
            morvelin_tiff::TiffBytes::Dng(false, true, kWidth, kHeight, 16, &strip, 1, options);
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
    }
    double with = 1e9, without = 1e9;
    for (int i = 0; i < 5; ++i) {
        with = std::min(with, PeerProcessSeconds(path, oneThread, false));
        without = std::min(without, PeerProcessSeconds(path, oneThread, true));
    }
    c = (std::isnan(with) || std::isnan(without)) ? 0.0 : with - without;
    return c;
}

void Run(benchmark::State& state, QelEISDevelopDemosaicBayer48& node, bool oneThread) {
    node.SetSrc(&Frame());
    std::vector<_QELZPIXEL48> line(kWidth);
    const double peer = PeerInterpolationSeconds(oneThread);
    double best = 1e9;
    for (auto _ : state) {
        const double s = ReadFrame(node, line);
        if (s < 0) {
            state.SkipWithError("the read failed");
            return;
        }
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    benchmark::DoNotOptimize(line.data());
    state.counters["Mpix_s"] = double(kWidth) * kHeight / best / 1e6;
    state.counters["peer_ms"] = peer * 1000.0;
    state.counters["vs_peer"] = peer > 0 ? peer / best : 0.0;
}

void BM_DemosaicBL(benchmark::State& state) {
    QelEISDevelopDemosaicBL node;
    Run(state, node, true);
}
void BM_DemosaicNN(benchmark::State& state) {
    QelEISDevelopDemosaicNN node;
    Run(state, node, true);
}
void BM_Demosaic0(benchmark::State& state) {
    QelEISDevelopDemosaic0 node;
    Run(state, node, true);
}
void BM_DemosaicBLMultiLine(benchmark::State& state) {
    const int32_t threads = int32_t(std::max(2u, std::thread::hardware_concurrency()));
    // Idle service threads watch the queue for 2 ms before they sleep: a row of bilinear costs
    // about 10 us, so a sleeping thread's wake-up would cost more than the row.
    morvelin_test::ScopedThreadService service(threads, 2000);
    ParallelBL node;
    node.SetThreadDivAlgolithm(QelEThread::MTDA_PML);
    node.SetUseThreadNum(threads, nullptr);
    Run(state, node, false);
    state.counters["threads"] = threads;
}

BENCHMARK(BM_DemosaicBL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DemosaicNN)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Demosaic0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DemosaicBLMultiLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
