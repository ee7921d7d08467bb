// Reading the metadata of every sample file: files per second, from memory and through the file
// stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

// $MORVELIN_SAMPLES, else the samples folder beside the source tree.
std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

struct Sample {
    std::string path;
    std::vector<uint8_t> bytes;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> out;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string ext = it->path().extension().string();
            if (ext == ".md" || ext == ".txt") continue;
            std::ifstream f(it->path(), std::ios::binary);
            Sample s{it->path().string(),
                     std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {})};
            out.push_back(std::move(s));
        }
        std::sort(out.begin(), out.end(),
                  [](const Sample& a, const Sample& b) { return a.path < b.path; });
        return out;
    }();
    return samples;
}

void BM_ExifReadAllSamplesFromMemory(benchmark::State& state) {
    const auto& samples = Samples();
    if (samples.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    for (auto _ : state) {
        for (const Sample& s : samples) {
            QelZStorageMemBrowse stream(s.bytes.data(), uint32_t(s.bytes.size()));
            QelZTiffExif model;
            model.EnableReadMakerNote(0);
            benchmark::DoNotOptimize(model.Read(&stream));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
    state.SetLabel("items = files");
}
BENCHMARK(BM_ExifReadAllSamplesFromMemory)->Unit(benchmark::kMillisecond);

void BM_ExifReadAllSamplesFromFiles(benchmark::State& state) {
    const auto& samples = Samples();
    if (samples.empty()) {
        state.SkipWithError("no samples");
        return;
    }
    for (auto _ : state) {
        for (const Sample& s : samples) {
            QelZTiffExif model;
            model.EnableReadMakerNote(0);
            benchmark::DoNotOptimize(model.ReadFile(s.path.c_str()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(samples.size()));
    state.SetLabel("items = files");
}
BENCHMARK(BM_ExifReadAllSamplesFromFiles)->Unit(benchmark::kMillisecond);

}  // namespace
