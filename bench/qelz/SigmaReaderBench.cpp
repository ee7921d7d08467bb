// The Sigma X3F reader: the worst case of the full check, a 20 MiB file without a section
// directory that the scan reads to its limit, timed beside plain pread() calls over the same file
// in the same run (ms each and their ratio); and Read of every X3F sample file in memory (files
// per second).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifSigma.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

constexpr int64_t kFileBytes = int64_t(20) << 20;

class NoDirectoryFile {
public:
    NoDirectoryFile() {
        if (!m_dir.ok()) throw std::runtime_error("cannot make the benchmark folder");
        m_path = m_dir.file("nodir.x3f");
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create the benchmark file");
        std::vector<unsigned char> block(1 << 20);
        uint32_t x = 12345;
        for (auto& b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        // A valid header in front: version 2, 2268 x 1512, no rotation.
        std::memset(block.data(), 0, 232);
        std::memcpy(block.data(), "FOVb\x02\x00\x02\x00", 8);
        block[28] = 0xDC, block[29] = 0x08, block[32] = 0xE8, block[33] = 0x05;
        for (int64_t done = 0; done < kFileBytes; done += int64_t(block.size())) {
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) {
                close(fd);
                throw std::runtime_error("cannot write the benchmark file");
            }
            if (done == 0) std::memset(block.data(), 0x5A, 232);
        }
        close(fd);
    }
    const std::string& path() const { return m_path; }

private:
    benchsupport::BenchFolder m_dir{"sigmabench"};
    std::string m_path;
};

const NoDirectoryFile& File() {
    static NoDirectoryFile file;
    return file;
}

void BM_SigmaIsValidX3FNoDirectory20MiB(benchmark::State& state) {
    const QelZFileSpecify4html spec(File().path().c_str());
    std::vector<char> buf(4096);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            QelZStorageFile stream(&spec);
            if (stream.Open(QelZFile::PERM_READ) != 0) {
                state.SkipWithError("open failed");
                break;
            }
            QelZTiffExifSigma r;
            int32_t length = -1;
            if (r.IsValidX3F(&stream, &length) != -1) state.SkipWithError("a directory was found");
        }
        const auto t1 = std::chrono::steady_clock::now();
        const int fd = open(File().path().c_str(), O_RDONLY);
        int64_t total = 0;
        for (ssize_t n; fd >= 0 && (n = pread(fd, buf.data(), buf.size(), off_t(total))) > 0;) total += n;
        if (fd >= 0) close(fd);
        const auto t2 = std::chrono::steady_clock::now();
        if (total != kFileBytes) state.SkipWithError("short pread");
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        peer += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["ours_ms"] = ours / n;
        state.counters["pread_ms"] = peer / n;
        state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    }
}
BENCHMARK(BM_SigmaIsValidX3FNoDirectory20MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SigmaReadSamples(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> files;
    for (const auto& path : benchsupport::SampleFilePaths()) {
        auto bytes = benchsupport::ReadWholeFile(path);
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "FOVb", 4) == 0) files.push_back(std::move(bytes));
    }
    if (files.empty()) {
        state.SkipWithError("no X3F sample files");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        for (const auto& f : files) {
            QelZStorageMemBrowse s(f.data(), uint32_t(f.size()));
            QelZTiffExifSigma r;
            benchmark::DoNotOptimize(r.Read(&s));
            ++n;
        }
    }
    state.counters["files_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SigmaReadSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
