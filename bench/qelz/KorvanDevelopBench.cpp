// The develop side of the Korvan reader on one synthetic note holding every develop tag:
// all develop getters once (white balance, the calculator set-up, matrices, mode parameters, tone
// tables, lens records and curves), in microseconds per pass; and the expansion of scrambled
// 4096-entry tone tables (run-length form 512 and direct form 4096), in MB/s of table produced.
#include <benchmark/benchmark.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/KorvanDevelop.h"
#include "qelz/makernote/KorvanExercise.h"

namespace {

using namespace korvan_test;

struct ReadNote {
    explicit ReadNote(std::vector<Entry> entries, int body = 14) {
        KvrSpec spec;
        spec.modelId = ModelIdOfBody(body);
        spec.extraNote = std::move(entries);
        file = MakeKvr(spec);
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        status = reader.Read(&s);
    }
    Bytes file;
    QelZTiffExifKorvan reader;
    int16_t status = -1;
};

void BM_KorvanDevelopGetters(benchmark::State& state) {
    QelZColorCIE::Init();
    DevelopSeams seams;
    ReadNote n(DevelopEntries(TiffBytes(true)));
    if (n.status != 0) state.SkipWithError("read failed");
    int64_t sum = 0;
    for (auto _ : state) sum += ExerciseKorvanDevelop(n.reader);
    benchmark::DoNotOptimize(sum);
    state.counters["us_per_pass"] =
        benchmark::Counter(double(state.iterations()) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KorvanDevelopGetters)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Eight tables of one form in tag 1028.
void ToneExpansion(benchmark::State& state, bool runLength) {
    DevelopSeams seams;
    std::vector<ScrambledRecord> records;
    for (int i = 0; i < 8; ++i) {
        if (runLength) {
            std::vector<std::pair<int16_t, uint16_t>> runs;
            for (int k = 0; k < 256; ++k) runs.push_back({int16_t(k), uint16_t(16)});
            records.push_back(RunLengthTone(runs));
        } else {
            records.push_back(DirectTone(RampTone()));
        }
        records.back().p1 += uint32_t(i);
    }
    ReadNote n({TiffBytes::Undefined(1028, ScrambledContainer(1028, records))});
    int64_t sum = 0;
    for (auto _ : state) {
        int32_t form = 0;
        QelZBuffer<QelZBuffer<uint8_t>> tables;
        if (n.reader.GetCompressToneTbl(&form, tables) != 0) state.SkipWithError("tone table failed");
        sum += form + tables[7][4095];
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * 8 * 4096);
}
void BM_KorvanToneExpansionRunLength(benchmark::State& state) { ToneExpansion(state, true); }
void BM_KorvanToneExpansionDirect(benchmark::State& state) { ToneExpansion(state, false); }
BENCHMARK(BM_KorvanToneExpansionRunLength)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KorvanToneExpansionDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The tone curve that Read builds from the plain 4096-entry table (read included).
void BM_KorvanReadWithToneProfile(benchmark::State& state) {
    DevelopSeams seams;
    KvrSpec spec;
    spec.extraNote = {TiffBytes::Byte(1026, RampTone())};
    const Bytes file = MakeKvr(spec);
    int64_t sum = 0;
    for (auto _ : state) {
        QelZTiffExifKorvan r;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        sum += r.Read(&s);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_KorvanReadWithToneProfile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
