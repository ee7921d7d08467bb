// A 24-megapixel raw pulled through the engine's nodes, against LibRaw on the same file.
//
// The program writes a 6000 x 4000 14-bit uncompressed (bit-packed) colour-filter DNG with a
// textured scene into its private folder. Our path: the DNG input, the bilinear demosaic and the
// colour back end (linear, 16-bit RGB out), pulled whole into a tiled image held in memory
// (OpenTccbRead of the last node). It runs on one thread, and with the pipeline stage threads
// the engine inserts between nodes (the product registers no thread service, so a bilinear row
// is made on one thread); a third configuration adds a bench-side thread service of every core
// so that the demosaic makes whole rows in parallel.
//
// The peer: `dcraw_emu -c 0 -q 0 -4 -o 0 -r 1 1 1 1 -T` (bilinear, linear 16-bit, no white
// balance, as ours) with OMP_NUM_THREADS=1 and unset, and `unprocessed_raw` for the decode
// alone; wall time of the process and its peak resident memory (wait4). Our peak resident memory
// is measured the same way: each configuration runs once in a child process.
//
// Before any timing, our developed pixels are compared with dcraw_emu's on the image interior;
// the program stops when they differ by more than the two bilinear kernels' rounding.
//
// Benchmarks: the chain per configuration and the per-stage breakdown (input alone, input and
// demosaic, input, demosaic and back end, each read row by row on one thread). Counters: Mpix_s,
// peer_Mpix_s and vs_peer (our speed over the peer's: above 1 is faster), peak_MiB, peer_peak_MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/node/QelEImageServerFilterBackEnd.h"
#include "qele/raw/DngTestFile.h"
#include "qele/raw/QelEISInputBayerDNG.h"
#include "qele/thread/QelEISThread.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "support/BenchSupport.h"
#include "support/TestThreadService.h"

// libtiff last: its macros clash with the names of our TIFF model.
#include <tiffio.h>

extern char** environ;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr double kMpix = double(kWidth) * kHeight / 1e6;
// Largest difference allowed between our developed samples and dcraw_emu's on the interior.
// Ours passes through the input's 12-bit range (14-bit samples / 4) and is scaled to 16 bits
// at the back end, so one 12-bit step is 16 codes, and the two bilinear kernels round
// differently (28 was measured on this scene).
constexpr int32_t kAllowedDifference = 32;

// ---- The file --------------------------------------------------------------------------------

struct BenchFile {
    BenchFile() : dir("enginebench") {
        // The default image-info prototype, which every node takes its record from when made;
        // the chains' nodes are made after the file.
        QelE::SetImageInfoPrototype(nullptr);
        if (!dir.ok()) return;
        dngtest::DngLayout s;
        s.width = kWidth;
        s.height = kHeight;
        s.bits = 14;
        s.compression = 1;
        s.rowsPerStrip = 256;
        s.samples.resize(size_t(kWidth) * kHeight);
        uint32_t n = 12345;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                n = n * 1103515245u + 12345u;
                // Soft shapes with fine texture and noise: something like a real scene, no long
                // flat runs.
                const double v = 5000 + 3500 * std::sin(0.0031 * x + 0.4 * std::sin(0.002 * y)) *
                                            std::cos(0.0027 * y) +
                                 900 * std::sin(0.21 * x) * std::sin(0.17 * y);
                s.samples[size_t(y) * kWidth + size_t(x)] =
                    uint16_t(std::min(16383.0, std::max(0.0, v + double((n >> 20) & 255))));
            }
        const std::vector<uint8_t> bytes = dngtest::Build(s);
        path = dir.file("bench.dng");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    benchsupport::BenchFolder dir;
    std::string path;
};

const BenchFile& File() {
    static BenchFile f;
    return f;
}

// ---- Child processes -------------------------------------------------------------------------

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv in a forked child with the environment changed as given (name=value to set, name
// alone to remove), output discarded; wall time and peak resident memory from wait4. A fork (not
// a vfork-style spawn) gives the child a memory image of its own, so its peak is not the
// parent's: it starts from the parent's resident size at the fork, which the callers keep small.
ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& envChanges) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const std::string& c : envChanges) changed |= c.substr(0, c.find('=')) == name;
        if (!changed) env.push_back(entry);
    }
    for (const std::string& c : envChanges)
        if (c.find('=') != std::string::npos) env.push_back(c);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    ChildRun r;
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::vector<std::string> DcrawEmu(const std::string& path) {
    return {"dcraw_emu", "-c", "0", "-q", "0", "-4", "-o", "0", "-r", "1", "1", "1", "1", "-T", path};
}

// ---- Our chain -------------------------------------------------------------------------------

QelZTccbSection* g_section = nullptr;
QelZTccb* CreateInSection(int32_t size, const void* pattern, int32_t length) {
    return g_section ? g_section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
}

// Bilinear announcing multi-line ability: the bench-side configuration with a thread service.
class ParallelBL : public QelEISDevelopDemosaicBL {
public:
    int32_t GetMaxPMLThreadAbility() const override { return 128; }
};

enum class Config { OneThread, StageThreads, StageThreadsAndService };

// The nodes of one chain over the file; Ok() when the input opened the file.
class Chain {
public:
    explicit Chain(Config config) : m_Spec(File().path.c_str()), m_File(&m_Spec) {
        if (File().path.empty() || m_File.Open(QelZFile::PERM_READ) != 0 || m_Input.Open(&m_File, -2) != 0) return;
        m_Ok = true;
        QelEImageServer* up = &m_Input;
        if (config != Config::OneThread) {
            m_Stage1.SetSrc(up);
            up = &m_Stage1;
        }
        if (config == Config::StageThreadsAndService) {
            m_Parallel.SetThreadDivAlgolithm(QelEThread::MTDA_PML);
            m_Parallel.SetUseThreadNum(int32_t(std::max(2u, std::thread::hardware_concurrency())), nullptr);
            m_Demosaic = &m_Parallel;
        }
        m_Demosaic->SetSrc(up);
        up = m_Demosaic;
        if (config != Config::OneThread) {
            m_Stage2.SetSrc(up);
            up = &m_Stage2;
        }
        m_BackEnd.SetAutoProfileBySrc(0);
        m_BackEnd.SetSrc(up);
        m_BackEnd.SetPixelFormat(QelEImageTypeDefine::PF_BGR48);
        m_BackEnd.SetPixelMaxValue({65535, 65535, 65535, 65535});
        const QelZColorProfile identity;
        m_BackEnd.SetProfile(&identity);
    }
    ~Chain() { m_Input.Close(); }
    bool Ok() const { return m_Ok; }
    QelEImageServer& Input() { return m_Input; }
    QelEImageServer& Demosaic() { return *m_Demosaic; }
    QelEImageServer& Last() { return m_BackEnd; }

private:
    QelZFileSpecify4html m_Spec;
    QelZStorageFile m_File;
    QelEISInputBayerDNG m_Input;
    QelEISThread m_Stage1, m_Stage2;
    QelEISDevelopDemosaicBL m_Plain;
    ParallelBL m_Parallel;
    QelEISDevelopDemosaicBayer48* m_Demosaic = &m_Plain;
    QelEImageServerFilterBackEnd m_BackEnd;
    bool m_Ok = false;
};

// The tiled-image store that OpenTccbRead creates its image in: a pool holding every block (48-bit
// pixels take 8 bytes there).
struct Store {
    Store()
        : res("enginebench-store", int32_t(int64_t(kWidth) * kHeight * 8 / benchsupport::kBlockBytes + 512),
              uint64_t(int64_t(kWidth) * kHeight * 8 * 2)) {
        g_section = res.section;
        QelEInvokeFunctions hooks = QelE::ms_invokeFunctions;
        hooks.m_pfnCreateTccb = CreateInSection;
        QelE::SetInvokeFunctions(hooks);
    }
    ~Store() { g_section = nullptr; }
    benchsupport::ResidentSection res;
};

// One pull of the whole image into a tiled image: seconds, or -1 on failure. With out, the
// image's rows are copied there (the image holds 48-bit pixels in 8 bytes: blue, green, red and
// a spare sample).
double PullWhole(Chain& chain, std::vector<uint16_t>* out) {
    const auto t0 = std::chrono::steady_clock::now();
    if (chain.Last().OpenTccbRead(nullptr, nullptr, nullptr) != 0) return -1;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (out) {
        out->assign(size_t(kWidth) * kHeight * 4, 0);
        QelZTccbPixelsIO io;
        const QelZRect r(0, 0, kWidth, kHeight);
        io.BeginAccess(chain.Last().GetTccb(), QelZTccbPixelsIO::_ORIENTATION(1), 0, &r, 1);
        for (int32_t y = 0; y < kHeight; ++y) io.GetPixels(&(*out)[size_t(y) * kWidth * 4]);
        io.EndAccess(nullptr);
    }
    chain.Last().CloseTccbRead();
    return s;
}

// Seconds to read every row of node on the calling thread, or -1.
double ReadRows(QelEImageServer& node) {
    std::vector<uint8_t> row(size_t(kWidth) * size_t(node.GetPixelBytes()));
    const auto t0 = std::chrono::steady_clock::now();
    int16_t st = node.OpenSequentialRead(nullptr, nullptr);
    for (int32_t y = 0; y < kHeight && st == 0; ++y) st = node.GetLine(row.data());
    if (node.CloseSequentialRead() != 0 || st != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- The check against the peer ----------------------------------------------------------------

struct Check {
    bool done = false, ok = false;
    int32_t maxDifference = -1;
    double meanDifference = 0;
    std::string why;
};

const Check& OutputCheck() {
    static Check c = [] {
        Check r;
        r.done = true;
        Store store;
        std::vector<uint16_t> ours;
        {
            Chain chain(Config::OneThread);
            if (!chain.Ok() || PullWhole(chain, &ours) < 0) {
                r.why = chain.Ok() ? "our pull failed" : "our chain failed";
                return r;
            }
        }
        const std::string& path = File().path;
        if (!RunChild(DcrawEmu(path), {"OMP_NUM_THREADS=1"}).ok) {
            r.why = "dcraw_emu could not be run";
            return r;
        }
        TIFF* t = TIFFOpen((path + ".tiff").c_str(), "r");
        if (!t) {
            r.why = "dcraw_emu wrote no TIFF";
            return r;
        }
        uint32_t w = 0, h = 0;
        uint16_t bps = 0, spp = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        if (w != uint32_t(kWidth) || h != uint32_t(kHeight) || bps != 16 || spp != 3) {
            TIFFClose(t);
            r.why = "dcraw_emu's TIFF has another shape";
            return r;
        }
        std::vector<uint16_t> row(size_t(w) * 3);
        int64_t sum = 0, count = 0;
        int32_t worst = 0;
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, row.data(), y) < 0) break;
            if (y < 2 || y + 2 >= h) continue;
            for (uint32_t x = 2; x + 2 < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Ours is blue, green, red; the TIFF red, green, blue.
                    const int32_t d = std::abs(int32_t(ours[(size_t(y) * w + x) * 4 + size_t(2 - k)]) -
                                               int32_t(row[size_t(x) * 3 + size_t(k)]));
                    worst = std::max(worst, d);
                    sum += d;
                    ++count;
                }
        }
        TIFFClose(t);
        std::remove((path + ".tiff").c_str());
        r.maxDifference = worst;
        r.meanDifference = count ? double(sum) / double(count) : 0;
        r.ok = count > 0 && worst <= kAllowedDifference;
        if (!r.ok) r.why = "our pixels differ from dcraw_emu's by " + std::to_string(worst);
        return r;
    }();
    return c;
}

bool CheckOrSkip(benchmark::State& state) {
    const Check& c = OutputCheck();
    if (!c.ok) {
        state.SkipWithError(c.why.c_str());
        return false;
    }
    return true;
}

// ---- Peak memory of one of our pulls, in a child process -----------------------------------------

double OurPeakMiB(Config config) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        {
            std::unique_ptr<morvelin_test::ScopedThreadService> service;
            if (config == Config::StageThreadsAndService)
                service.reset(new morvelin_test::ScopedThreadService(
                    int32_t(std::max(2u, std::thread::hardware_concurrency())), 2000));
            Store store;
            Chain chain(config);
            if (chain.Ok() && PullWhole(chain, nullptr) >= 0) code = 0;
        }
        _exit(code);
    }
    if (pid < 0) return 0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return double(usage.ru_maxrss) / 1024.0;
}

// ---- Benchmarks -----------------------------------------------------------------------------------

struct PeerFigures {
    double seconds = 0, peakMiB = 0;
};

// Best of three runs of the peer.
PeerFigures Peer(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    PeerFigures p;
    for (int i = 0; i < 3; ++i) {
        const ChildRun r = RunChild(argv, env);
        if (!r.ok) return PeerFigures{};
        if (p.seconds == 0 || r.seconds < p.seconds) p.seconds = r.seconds;
        p.peakMiB = std::max(p.peakMiB, r.peakMiB);
    }
    std::remove((File().path + ".tiff").c_str());
    return p;
}

// Every figure of the peer, measured once, first, while this process is still small.
struct PeerRuns {
    PeerFigures decode, developOne, developAll;
};
const PeerRuns& Peers() {
    static const PeerRuns runs = [] {
        PeerRuns r;
        r.decode = Peer({"unprocessed_raw", File().path}, {"OMP_NUM_THREADS=1"});
        std::remove((File().path + ".pgm").c_str());
        r.developOne = Peer(DcrawEmu(File().path), {"OMP_NUM_THREADS=1"});
        r.developAll = Peer(DcrawEmu(File().path), {"OMP_NUM_THREADS"});
        return r;
    }();
    return runs;
}

// This process's resident size now, in MiB (the base that a forked child starts from).
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void Chain_(benchmark::State& state, Config config) {
    const PeerFigures& peer = config == Config::OneThread ? Peers().developOne : Peers().developAll;
    if (!CheckOrSkip(state)) return;
    const double base = ResidentMiB();
    const double peak = OurPeakMiB(config);
    std::unique_ptr<morvelin_test::ScopedThreadService> service;
    if (config == Config::StageThreadsAndService)
        service.reset(new morvelin_test::ScopedThreadService(
            int32_t(std::max(2u, std::thread::hardware_concurrency())), 2000));
    Store store;
    Chain chain(config);
    if (!chain.Ok()) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        const double s = PullWhole(chain, nullptr);
        if (s < 0) {
            state.SkipWithError("the pull failed");
            return;
        }
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["Mpix_s"] = kMpix / best;
    state.counters["peer_Mpix_s"] = peer.seconds > 0 ? kMpix / peer.seconds : 0;
    state.counters["vs_peer"] = peer.seconds > 0 ? peer.seconds / best : 0;
    state.counters["peak_MiB"] = peak;
    state.counters["peer_peak_MiB"] = peer.peakMiB;
    state.counters["base_MiB"] = base;
    state.counters["max_diff"] = OutputCheck().maxDifference;
}

void BM_Chain_OneThread(benchmark::State& state) { Chain_(state, Config::OneThread); }
void BM_Chain_StageThreads(benchmark::State& state) { Chain_(state, Config::StageThreads); }
void BM_Chain_StageThreadsAndService(benchmark::State& state) { Chain_(state, Config::StageThreadsAndService); }

// Per stage, on one thread: rows of the input, of the demosaic over it, and of the back end over
// both; the differences are each stage's own cost.
void Stage(benchmark::State& state, int depth) {
    Chain chain(Config::OneThread);
    if (!chain.Ok()) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    QelEImageServer& node = depth == 0 ? chain.Input() : depth == 1 ? chain.Demosaic() : chain.Last();
    double best = 1e9;
    for (auto _ : state) {
        const double s = ReadRows(node);
        if (s < 0) {
            state.SkipWithError("the read failed");
            return;
        }
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    state.counters["Mpix_s"] = kMpix / best;
}
void BM_Stage_Input(benchmark::State& state) { Stage(state, 0); }
void BM_Stage_InputDemosaic(benchmark::State& state) { Stage(state, 1); }
void BM_Stage_InputDemosaicBackEnd(benchmark::State& state) { Stage(state, 2); }

// The peer's decode alone, and its whole develop on one and on every thread.
void Peer_(benchmark::State& state, const PeerFigures& p) {
    if (p.seconds <= 0) {
        state.SkipWithError("the peer could not be run");
        return;
    }
    for (auto _ : state) state.SetIterationTime(p.seconds);
    state.counters["Mpix_s"] = kMpix / p.seconds;
    state.counters["peak_MiB"] = p.peakMiB;
}
void BM_Peer_UnprocessedRaw(benchmark::State& state) { Peer_(state, Peers().decode); }
void BM_Peer_DcrawEmu_OneThread(benchmark::State& state) { Peer_(state, Peers().developOne); }
void BM_Peer_DcrawEmu_AllThreads(benchmark::State& state) { Peer_(state, Peers().developAll); }

BENCHMARK(BM_Chain_OneThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Chain_StageThreads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Chain_StageThreadsAndService)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Stage_Input)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Stage_InputDemosaic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Stage_InputDemosaicBackEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Peer_UnprocessedRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Peer_DcrawEmu_OneThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Peer_DcrawEmu_AllThreads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
