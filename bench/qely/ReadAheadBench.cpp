// Sequential and random reads of a 100 MiB file through the read-ahead file storage against
// plain pread. Each benchmark reads the same offsets in the same order; compare bytes_per_second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qely/QelYStorageFile.h"
#include "support/BenchSupport.h"

namespace {

constexpr int32_t kFileBytes = 100 * 1024 * 1024;

// The test file, written once per process into a private folder and removed at exit.
struct BenchFile {
    benchsupport::BenchFolder dir{"readaheadbench"};
    std::string path;
    BenchFile() {
        if (!dir.ok()) std::abort();
        path = dir.file("readahead.bin");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        std::vector<unsigned char> chunk(1 << 20);
        std::mt19937 rng(1);
        for (int i = 0; i < kFileBytes / int(chunk.size()); ++i) {
            for (auto& b : chunk) b = static_cast<unsigned char>(rng());
            if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) std::abort();
        }
        close(fd);
    }
};

const std::string& FilePath() {
    static BenchFile f;
    return f.path;
}

// The offsets of one pass: sequential chunks, or random ones.
std::vector<int32_t> Offsets(bool random, int32_t chunk) {
    std::vector<int32_t> v;
    if (!random) {
        for (int32_t p = 0; p + chunk <= kFileBytes; p += chunk) v.push_back(p);
    } else {
        std::mt19937 rng(42);
        for (int i = 0; i < 4096; ++i) v.push_back(int32_t(rng() % uint32_t(kFileBytes - chunk)));
    }
    return v;
}

void RunPread(benchmark::State& state, bool random) {
    const int32_t chunk = int32_t(state.range(0));
    const std::vector<int32_t> offsets = Offsets(random, chunk);
    const int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<unsigned char> buf(static_cast<size_t>(chunk));
    for (auto _ : state) {
        for (int32_t p : offsets) {
            if (pread(fd, buf.data(), size_t(chunk), p) != chunk) state.SkipWithError("pread");
            benchmark::DoNotOptimize(buf.data());
        }
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(offsets.size()) * chunk);
}

// mode 0: the storage as the system uses it (read-ahead off, no spans); 1: read-ahead on with
// the sequential default spans; 2: read-ahead on with the random-access default spans.
void RunStorage(benchmark::State& state, bool random) {
    const int32_t chunk = int32_t(state.range(0));
    const int mode = int(state.range(1));
    const std::vector<int32_t> offsets = Offsets(random, chunk);
    QelZFileSpecify4html spec(FilePath().c_str());
    std::vector<unsigned char> buf(static_cast<size_t>(chunk));
    for (auto _ : state) {
        QelYStorageFile s(&spec);
        if (s.Open(QelZFile::PERM_READ) != 0) state.SkipWithError("open");
        if (mode != 0) {
            s.SetPreRead(1);
            s.SetFileAccessPattern(mode == 1 ? QelYStorageFile::ACCESS_PATTERN_SEQUENTIAL
                                             : QelYStorageFile::ACCESS_PATTERN_RANDOM);
            s.CalcDefaultReaderSpanBytes();
        }
        for (int32_t p : offsets) {
            s.SetMarker(p, QelZStorage::FROM_BEGIN);
            int32_t n = chunk;
            if (s.Read(buf.data(), n) != 0 || n != chunk) state.SkipWithError("read");
            benchmark::DoNotOptimize(buf.data());
        }
        s.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(offsets.size()) * chunk);
}

void BM_SequentialPread(benchmark::State& state) { RunPread(state, false); }
void BM_SequentialStorage(benchmark::State& state) { RunStorage(state, false); }
void BM_RandomPread(benchmark::State& state) { RunPread(state, true); }
void BM_RandomStorage(benchmark::State& state) { RunStorage(state, true); }

BENCHMARK(BM_SequentialPread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialStorage)
    ->ArgsProduct({{4096, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RandomPread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomStorage)
    ->ArgsProduct({{4096, 65536}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
