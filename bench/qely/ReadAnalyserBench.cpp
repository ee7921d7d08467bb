// The read analysis's cost per read call: small reads served from the read-ahead storage's held
// buffers, with the analysis recording every read and a shared analyser proposing the windows,
// against the same reads without analysis (compare the time per iteration: one read call each).
// Also the analyser alone: recording one read, and one window computation over a history.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qelz/io/QelZFileReadAnalizer.h"
#include "qely/QelYStorageFile.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kFileBytes = 8 * 1024 * 1024;

struct BenchFile {
    benchsupport::BenchFolder dir{"readanalyserbench"};
    std::string path;
    BenchFile() {
        if (!dir.ok()) std::abort();
        path = dir.file("data.bin");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        std::vector<unsigned char> bytes(kFileBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
        close(fd);
    }
};

const std::string& FilePath() {
    static BenchFile f;
    return f.path;
}

// Arg: 0 analysis off, 1 on with a shared analyser attached. Reads of 64 bytes walking through
// the file, most served from held requests, a few missing.
void BM_StorageSmallReads(benchmark::State& state) {
    const QelZFileSpecify4html spec(FilePath().c_str());
    QelYStorageFile s(&spec);
    s.SetFileReadPattern(0, 0x40000, 0);
    if (state.range(0)) QelZFileReadAnalizer::AttachAnalizer4RAWFile(&s, "ReadAnalyserBench", 65536);
    if (s.Open(QelZFile::PERM_READ) != 0) {
        state.SkipWithError("open");
        return;
    }
    unsigned char buf[64];
    int32_t pos = 0;
    for (auto _ : state) {
        s.SetMarker(pos, QelZStorage::FROM_BEGIN);
        int32_t n = 64;
        s.Read(buf, n);
        benchmark::DoNotOptimize(buf);
        pos += 997;
        if (pos + 64 > kFileBytes) pos = 0;
    }
    s.Close();
}
BENCHMARK(BM_StorageSmallReads)->Arg(0)->Arg(1);

void BM_AnalyserLog(benchmark::State& state) {
    QelZFileReadAnalizer a(65536);
    a.Start(kFileBytes);
    int64_t pos = 0;
    for (auto _ : state) {
        a.Log(pos, 64);
        pos += 997;
        if (pos + 64 > kFileBytes) pos = 0;
    }
}
BENCHMARK(BM_AnalyserLog);

void BM_AnalyserWindow(benchmark::State& state) {
    QelZFileReadAnalizer shared(65536), rec(65536);
    std::mt19937 rng(3);
    for (int f = 0; f < 20; ++f) {
        rec.Start(kFileBytes);
        for (int i = 0; i < 200; ++i) rec.Log(int64_t(rng() % uint32_t(kFileBytes - 4096)), 4096);
        rec.End(true);
        shared.Append(&rec);
        rec.Reset(65536);
    }
    int64_t pos = 0, rs = 0, rb = 0, ps = 0, pb = 0;
    for (auto _ : state) {
        shared.CalcReadOptimize(pos, 4096, &rs, &rb, &ps, &pb, 4096, 1 << 20);
        benchmark::DoNotOptimize(rs + rb + ps + pb);
        pos += 65536 * 3 + 17;
        if (pos + 4096 > kFileBytes) pos = 0;
    }
}
BENCHMARK(BM_AnalyserWindow);

}  // namespace
