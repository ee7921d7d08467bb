// Helpers of the benchmarks that read the samples folder: where it is, every regular file in it
// (in a stable order) with its bytes, and the timing of a maker-note reader beside the plain
// model's read of the same in-memory file.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace benchsupport {

// The samples folder: MORVELIN_SAMPLES, else ../shared/samples beside the source tree.
inline std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

// Every regular file below the samples folder, sorted by path; empty when the folder is absent.
inline std::vector<std::string> SampleFilePaths() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) paths.push_back(it->path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// LibRaw's unpack() time of a file in milliseconds (what `dcraw_emu -timing` reports, one thread,
// best of three runs, each cut off after a minute); 0 when the peer cannot decode the file.
inline double PeerUnpackMs(const std::string& path) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string cmd = "OMP_NUM_THREADS=1 timeout 60 dcraw_emu -timing -h -Z /dev/null '" + path + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return 0;
        char line[512];
        double ms = 0;
        while (fgets(line, sizeof line, p)) {
            const char* at = std::strstr(line, "unpack(): ");
            if (at) ms = std::atof(at + 10);
        }
        pclose(p);
        if (ms > 0 && (best == 0 || ms < best)) best = ms;
    }
    return best;
}

// The whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Times readWithReader(file, storage) against the plain model's read (maker note off) of the same
// bytes from file.plainAt, file by file, and reports files per second for both and their ratio.
// FileT holds `bytes` (std::vector<uint8_t>) and `plainAt` (uint32_t).
template <class FileT, class ReadFn>
void TimeReaderAgainstPlain(benchmark::State& state, const std::vector<FileT>& files, ReadFn readWithReader) {
    double readerSeconds = 0, plainSeconds = 0;
    int64_t n = 0;
    for (auto _ : state) {
        for (const FileT& f : files) {
            QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
            const auto t0 = std::chrono::steady_clock::now();
            readWithReader(f, &s);
            const auto t1 = std::chrono::steady_clock::now();
            QelZStorageMemBrowse p(f.bytes.data(), uint32_t(f.bytes.size()));
            p.SetMarker(int32_t(f.plainAt), QelZStorage::FROM_BEGIN);
            QelZTiffExif plain;
            plain.EnableReadMakerNote(0);
            benchmark::DoNotOptimize(plain.Read(&p));
            const auto t2 = std::chrono::steady_clock::now();
            readerSeconds += std::chrono::duration<double>(t1 - t0).count();
            plainSeconds += std::chrono::duration<double>(t2 - t1).count();
            ++n;
        }
    }
    state.counters["files"] = double(files.size());
    state.counters["reader_files_per_s"] = readerSeconds > 0 ? double(n) / readerSeconds : 0;
    state.counters["plain_files_per_s"] = plainSeconds > 0 ? double(n) / plainSeconds : 0;
    state.counters["reader_to_plain"] = readerSeconds > 0 ? plainSeconds / readerSeconds : 0;
}

// The benchmark of two readers of one maker family: each file read by ReaderA where its useA
// member is set, else by ReaderB, timed against the plain model; an error when files is empty.
template <class ReaderA, class ReaderB, class FileT>
void TimeTwoReadersAgainstPlain(benchmark::State& state, const std::vector<FileT>& files, bool FileT::*useA,
                                const char* noneMessage) {
    if (files.empty()) {
        state.SkipWithError(noneMessage);
        return;
    }
    TimeReaderAgainstPlain(state, files, [useA](const FileT& f, QelZStorage* s) {
        if (f.*useA) {
            ReaderA r;
            benchmark::DoNotOptimize(r.Read(s));
        } else {
            ReaderB r;
            benchmark::DoNotOptimize(r.Read(s));
        }
    });
}

}  // namespace benchsupport
