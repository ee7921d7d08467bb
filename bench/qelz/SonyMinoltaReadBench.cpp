// Reading the metadata of every ARW and MRW file and every Sony and Minolta JPEG and TIFF of the
// samples folder through the Sony ARW and Minolta readers (the model, the note and the private
// blocks), beside the plain model's read of the same files (for an MRW, of its TIFF block) in the
// same run. Files are held in memory, so the figures are of parsing alone. Reported in files per
// second for both and their ratio.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/runtime/QelZString.h"

namespace {

std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

struct File {
    std::vector<uint8_t> bytes;
    bool sony = false;
    uint32_t tiffAt = 0;  // where the plain model starts reading
};

std::vector<File> LoadFiles() {
    std::vector<File> out;
    std::error_code ec;
    std::vector<std::string> paths;
    for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) paths.push_back(it->path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& p : paths) {
        std::ifstream in(p, std::ios::binary);
        File f;
        f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (f.bytes.size() < 8) continue;
        const uint8_t* b = f.bytes.data();
        if (std::memcmp(b, "\0MRM", 4) == 0) {
            // The TIFF block's payload.
            for (size_t at = 8; at + 12 <= f.bytes.size() && at < 4096; ++at)
                if (std::memcmp(b + at, "\0TTW", 4) == 0) {
                    f.tiffAt = uint32_t(at + 8);
                    break;
                }
            if (f.tiffAt) out.push_back(std::move(f));
            continue;
        }
        const bool tiffOrJpeg = (b[0] == 0xFF && b[1] == 0xD8) || std::memcmp(b, "II*\0", 4) == 0 ||
                                std::memcmp(b, "MM\0*", 4) == 0;
        if (!tiffOrJpeg) continue;
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        QelZString make;
        if (plain.Read(&s) != 0 || plain.GetMake(&make, 0) != 0) continue;
        const char* m = make;
        f.sony = strncasecmp(m, "SONY", 4) == 0;
        if (f.sony || strncasecmp(m, "Minolta Co., Ltd.", 17) == 0 || strncasecmp(m, "KONICA MINOLTA", 14) == 0)
            out.push_back(std::move(f));
    }
    return out;
}

void BM_SonyMinoltaRead(benchmark::State& state) {
    static const std::vector<File> files = LoadFiles();
    if (files.empty()) {
        state.SkipWithError("no ARW, MRW, Sony or Minolta sample");
        return;
    }
    double readerSeconds = 0, plainSeconds = 0;
    int64_t n = 0;
    for (auto _ : state) {
        for (const File& f : files) {
            QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
            const auto t0 = std::chrono::steady_clock::now();
            if (f.sony) {
                QelZTiffExifSonyARW r;
                benchmark::DoNotOptimize(r.Read(&s));
            } else {
                QelZTiffExifMinolta r;
                benchmark::DoNotOptimize(r.Read(&s));
            }
            const auto t1 = std::chrono::steady_clock::now();
            QelZStorageMemBrowse p(f.bytes.data(), uint32_t(f.bytes.size()));
            p.SetMarker(int32_t(f.tiffAt), QelZStorage::FROM_BEGIN);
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
BENCHMARK(BM_SonyMinoltaRead)->Unit(benchmark::kMillisecond);

}  // namespace
