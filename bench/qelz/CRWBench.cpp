// The CIFF reader and the defective-pixel map: reading every CIFF sample with every getter
// (files per second, from memory), and registering, sorting and querying 65,536 random defects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace {

// $MORVELIN_SAMPLES, else the samples folder beside the source tree.
std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

// Every file with the extension CRW or the CIFF signature.
const std::vector<std::vector<uint8_t>>& CiffFiles() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> found;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            std::ifstream f(it->path(), std::ios::binary);
            std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
            const bool signature = bytes.size() >= 14 &&
                                   ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')) &&
                                   std::memcmp(bytes.data() + 6, "HEAPCCDR", 8) == 0;
            if (ext == ".crw" || signature) found.emplace_back(it->path().string(), std::move(bytes));
        }
        std::sort(found.begin(), found.end());
        std::vector<std::vector<uint8_t>> out;
        for (auto& f : found) out.push_back(std::move(f.second));
        return out;
    }();
    return files;
}

void BM_CRWReadAndEveryGetter(benchmark::State& state) {
    const auto& files = CiffFiles();
    if (files.empty()) {
        state.SkipWithError("no CIFF samples");
        return;
    }
    for (auto _ : state) {
        for (const auto& bytes : files) {
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            QelZCRW crw;
            if (crw.Read(&s) != 0) continue;
            _QELCIFF_CAMERA_INFO cam;
            _QELCIFF_IMAGE_SPEC spec;
            QelZSize size;
            uint32_t t;
            _QELCIFF_EXPOSURE_INFO ex;
            _QELCIFF_SHOT_INFO shot;
            _QELCIFF_FOCAL_INFO focal;
            uint16_t space;
            int16_t gain;
            QelZBuffer<_QELCIFF_WB_PARAM> wb, wb2;
            _QELCIFF_D30_WB_TABLE d30;
            _QELCIFF_CENSOR_INFO s1;
            _QELCIFF_CENSOR_INFO2 s2;
            QelZBuffer<uint8_t> table;
            benchmark::DoNotOptimize(crw.GetMake().GetLength() + crw.GetModel().GetLength());
            benchmark::DoNotOptimize(crw.GetCameraInfo(&cam) + crw.GetImageSpec(&spec) +
                                     crw.GetImageSize(&size) + crw.GetDateTime(&t) +
                                     crw.GetExposureInfo(&ex) + crw.GetShotInfo(&shot) +
                                     crw.GetFocalInfo(&focal) + crw.GetColorSpace(&space) +
                                     crw.GetGainBase(&gain) + crw.GetWBParam(&wb) +
                                     crw.GetD30WBTable(&d30) + crw.GetD30WBTable2(&wb2) +
                                     crw.GetCensorInfo(&s1) + crw.GetCensorInfo2(&s2) +
                                     crw.GetDecorderTable(&table));
            benchmark::DoNotOptimize(crw.GetRawImageWidth() + crw.GetRawImageHeight() +
                                     crw.GetRawImageOffset() + crw.GetThumbnailJpegOffset() +
                                     crw.GetScreennailJpegOffset());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
    state.SetLabel("items = files");
}
BENCHMARK(BM_CRWReadAndEveryGetter)->Unit(benchmark::kMicrosecond);

void BM_CRWFullCheck(benchmark::State& state) {
    const auto& files = CiffFiles();
    if (files.empty()) {
        state.SkipWithError("no CIFF samples");
        return;
    }
    for (auto _ : state) {
        for (const auto& bytes : files) {
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            QelZCRW crw;
            int32_t valid = -1;
            benchmark::DoNotOptimize(crw.IsValidCRW(&s, &valid));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files.size()));
    state.SetLabel("items = files");
}
BENCHMARK(BM_CRWFullCheck)->Unit(benchmark::kMicrosecond);

constexpr int32_t kDefects = 65536;
constexpr int32_t kWidth = 6000, kHeight = 4000;

std::vector<std::pair<int32_t, int32_t>> RandomPoints() {
    std::mt19937 rng(12345);
    std::vector<std::pair<int32_t, int32_t>> pts(kDefects);
    for (auto& p : pts) p = {int32_t(rng() % kWidth), int32_t(rng() % kHeight)};
    return pts;
}

void BM_DefectsRegisterAndSort(benchmark::State& state) {
    const auto pts = RandomPoints();
    for (auto _ : state) {
        QelZPixelDefects map;
        map.BeginRegistration(kWidth - 1, kHeight - 1, kDefects);
        for (const auto& p : pts) map.SetDefectPoint(p.first, p.second);
        benchmark::DoNotOptimize(map.EndRegistration());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDefects);
    state.SetLabel("items = defects");
}
BENCHMARK(BM_DefectsRegisterAndSort)->Unit(benchmark::kMillisecond);

void BM_DefectsQuery(benchmark::State& state) {
    const auto pts = RandomPoints();
    QelZPixelDefects map;
    map.BeginRegistration(kWidth - 1, kHeight - 1, kDefects);
    for (const auto& p : pts) map.SetDefectPoint(p.first, p.second);
    map.EndRegistration();
    std::mt19937 rng(99);
    std::vector<std::pair<int32_t, int32_t>> probes(kDefects);
    for (auto& p : probes) p = {int32_t(rng() % kWidth), int32_t(rng() % kHeight)};
    std::vector<int32_t> columns(kWidth);
    for (auto _ : state) {
        int64_t hits = 0;
        for (const auto& p : probes) hits += map.IsDefectPixel(p.first, p.second);
        for (int32_t y = 0; y < kHeight; ++y) hits += map.GetLineDefects(y, columns.data());
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (kDefects + kHeight));
    state.SetLabel("items = point queries + row queries");
}
BENCHMARK(BM_DefectsQuery)->Unit(benchmark::kMillisecond);

void BM_DefectsCorrectImage(benchmark::State& state) {
    const auto pts = RandomPoints();
    QelZPixelDefects map;
    map.BeginRegistration(kWidth - 1, kHeight - 1, kDefects);
    for (const auto& p : pts) map.SetDefectPoint(p.first, p.second);
    map.EndRegistration();
    std::vector<uint16_t> row(size_t(kWidth) * 5);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint16_t(i * 2654435761u >> 20);
    const uint16_t* lines[5];
    for (int k = 0; k < 5; ++k) lines[k] = row.data() + size_t(k) * kWidth;
    std::vector<uint16_t> out(row.begin() + 2 * kWidth, row.begin() + 3 * kWidth);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) benchmark::DoNotOptimize(map.CorrectDefects(out.data(), lines, 0, kWidth, y));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kHeight);
    state.SetLabel("items = rows");
}
BENCHMARK(BM_DefectsCorrectImage)->Unit(benchmark::kMillisecond);

}  // namespace
