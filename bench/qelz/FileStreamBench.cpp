// Sequential 4 KiB reads of a 256 MiB file through the file stream, against a plain read()
// loop on the same file. The file is made in a private temporary folder on first use and
// removed with the folder when the program ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qelz/io/QelZFileSpecify.h"
#include "qelz/io/QelZStorageFile.h"
#include "support/BenchSupport.h"

namespace {

constexpr int64_t kFileBytes = int64_t(256) << 20;
constexpr int32_t kReadBytes = 4096;

class BenchFile {
public:
    BenchFile() {
        if (!m_dir.ok()) throw std::runtime_error("cannot make the benchmark folder");
        m_path = m_dir.file("stream.bin");
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create the benchmark file");
        std::vector<unsigned char> block(1 << 20);
        uint32_t x = 12345;
        for (auto& b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        for (int64_t done = 0; done < kFileBytes; done += int64_t(block.size())) {
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) {
                close(fd);
                throw std::runtime_error("cannot write the benchmark file");
            }
        }
        close(fd);
    }
    const std::string& path() const { return m_path; }

private:
    benchsupport::BenchFolder m_dir{"filestreambench"};
    std::string m_path;
};

const BenchFile& File() {
    static BenchFile file;
    return file;
}

void BM_FileStreamSequential4K(benchmark::State& state) {
    const QelZFileSpecify4html spec(File().path().c_str());
    std::vector<char> buf(kReadBytes);
    for (auto _ : state) {
        QelZStorageFile stream(&spec);
        if (stream.Open(QelZFile::PERM_READ) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        QelZStorage& s = stream;
        int64_t total = 0;
        for (;;) {
            int32_t n = kReadBytes;
            s.Read(buf.data(), n);
            if (n <= 0) break;
            total += n;
        }
        if (total != kFileBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_FileStreamSequential4K)->Unit(benchmark::kMillisecond);

void BM_PlainReadSequential4K(benchmark::State& state) {
    const std::string& path = File().path();
    std::vector<char> buf(kReadBytes);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t total = 0;
        ssize_t r;
        while ((r = read(fd, buf.data(), buf.size())) > 0) total += r;
        close(fd);
        if (total != kFileBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_PlainReadSequential4K)->Unit(benchmark::kMillisecond);

}  // namespace
