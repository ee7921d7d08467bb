// Camera JPEGs read by the plain model with the maker-note reader attached (the factory runs at
// the end of each read) against the same reads without it, and XMP packets parsed per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifXMP.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

std::vector<std::vector<uint8_t>> AllFiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) paths.push_back(it->path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& p : paths) {
        std::ifstream f(p, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

// JPEGs (by content) that hold a maker note.
const std::vector<std::vector<uint8_t>>& CameraJpegs() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        for (auto& b : AllFiles()) {
            if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) continue;
            QelZTiffExif m;
            m.EnableReadMakerNote(0);
            QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
            QelZBuffer<uint8_t> note;
            int32_t at = 0;
            if (m.Read(&s) == 0 && m.GetExifMakerNote(&note, &at) == 0 && note.GetCount() > 0) out.push_back(b);
        }
        return out;
    }();
    return files;
}

// The XMP packets of the samples (APP1 segments of JPEGs, tag 700 of TIFF-structured files).
const std::vector<QelZBuffer<uint8_t>>& Packets() {
    static const std::vector<QelZBuffer<uint8_t>> packets = [] {
        std::vector<QelZBuffer<uint8_t>> out;
        for (auto& b : AllFiles()) {
            QelZTiffExif m;
            m.EnableReadMakerNote(0);
            QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
            QelZBuffer<uint8_t> p;
            if (m.Read(&s) == 0 && m.GetXMPMetadata(&p) == 0 && p.GetCount() > 0) out.push_back(p);
        }
        return out;
    }();
    return packets;
}

void ReadJpegs(benchmark::State& state, bool attach) {
    const auto& files = CameraJpegs();
    if (files.empty()) {
        state.SkipWithError("no camera JPEGs in the samples");
        return;
    }
    for (auto _ : state) {
        for (const auto& b : files) {
            QelZTiffExif m;
            m.EnableReadMakerNote(attach ? 1 : 0);
            QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
            benchmark::DoNotOptimize(m.Read(&s));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
    state.SetLabel(std::to_string(files.size()) + " files");
}

void BM_CameraJpegsWithReader(benchmark::State& state) { ReadJpegs(state, true); }
void BM_CameraJpegsWithoutReader(benchmark::State& state) { ReadJpegs(state, false); }

void BM_XmpPacketsParsed(benchmark::State& state) {
    const auto& packets = Packets();
    if (packets.empty()) {
        state.SkipWithError("no XMP packets in the samples");
        return;
    }
    int64_t bytes = 0;
    for (const auto& p : packets) bytes += p.GetCount();
    for (auto _ : state) {
        for (const auto& p : packets) {
            QelZTiffExifXMP m;
            benchmark::DoNotOptimize(m.Read(p));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

}  // namespace

BENCHMARK(BM_CameraJpegsWithReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraJpegsWithoutReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmpPacketsParsed)->Unit(benchmark::kMicrosecond);
