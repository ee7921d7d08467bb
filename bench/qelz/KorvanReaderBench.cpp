// Reading a synthetic KVR file through the Korvan reader from memory and calling every getter
// (camera settings, geometry, preview records, white level, both defect lists, the compression
// table, the digital-filter history); reported as microseconds per file. A second case adds the
// 7792-byte Zandrel block and the dump.
#include <benchmark/benchmark.h>

#include "qelz/makernote/KorvanExercise.h"
#include "qelz/makernote/KorvanFiles.h"
#include "qelz/io/QelZStorageMemBrowse.h"

namespace {

using namespace korvan_test;

Bytes BenchKvr(bool zandrel) {
    const TiffBytes t(true);
    KvrSpec spec;
    spec.extraNote = {
        TiffBytes::Byte(0, {1, 2, 3, 4}), t.Short(2, {160, 120}), t.Long(3, {141}), t.Long(4, {8}),
        t.Short(8, {2}), t.Short(20, {12}), t.Short(24, {2, 0x0102}), t.Short(31, {1}), t.Short(32, {1}),
        t.Short(33, {1}), TiffBytes::Byte(51, {1, 2, 3}), TiffBytes::Byte(52, {1, 2, 3, 4}), t.Short(55, {0}),
        t.Long(61, {8192}), t.Short(62, {1, 2, 3, 4}), t.Short(80, {1234}), TiffBytes::Undefined(82, {0, 0, 1, 0}),
        t.Long(126, {4095}), t.Short(512, {128, 128, 128, 128}), TiffBytes::Undefined(544, CompTable(3, 15)),
        TiffBytes::Undefined(554, Bytes(5 + 17 * 3, 1)),
        TiffBytes::Undefined(1024, DefectList(t, 3, {DefectWord(1, 1, 1, 0), DefectWord(2, 2, 3, 1), DefectWord(3, 0, 2, 4)})),
        TiffBytes::Undefined(1025, DefectList(t, 1, {DefectWord(5, 5, 2, 2)})),
    };
    if (zandrel) spec.extraNote.push_back(TiffBytes::Undefined(1023, ZandrelBlock()));
    return MakeKvr(spec);
}

void Run(benchmark::State& state, bool zandrel) {
    const Bytes file = BenchKvr(zandrel);
    int64_t sum = 0;
    for (auto _ : state) {
        QelZTiffExifKorvan r;
        QelZStorageMemBrowse s(file.data(), uint32_t(file.size()));
        sum += r.Read(&s);
        sum += ExerciseKorvan(r, zandrel);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["us_per_file"] = benchmark::Counter(double(state.iterations()) / 1e6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_bytes"] = double(file.size());
}

void BM_KorvanReadAndGetters(benchmark::State& state) { Run(state, false); }
void BM_KorvanReadGettersZandrelDump(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_KorvanReadAndGetters)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_KorvanReadGettersZandrelDump)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
