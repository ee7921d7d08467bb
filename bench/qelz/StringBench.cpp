#include <benchmark/benchmark.h>

#include "qelz/runtime/QelZString.h"

static void BM_StringFormatNumbersAndTexts(benchmark::State& state) {
    QelZString s;
    int i = 0;
    for (auto _ : state) {
        s.Format("%s=%d,%x,%.15g [%s]", "EXPOSURE", i, unsigned(i) * 7u, i * 0.25, "C:/photos");
        benchmark::DoNotOptimize(static_cast<const char*>(s));
        ++i;
    }
}
BENCHMARK(BM_StringFormatNumbersAndTexts);
BENCHMARK(BM_StringFormatNumbersAndTexts)->Threads(2)->UseRealTime();

static void BM_StringAssignString(benchmark::State& state) {
    const QelZString src("/photos/2024/IMG_0001.CR2");
    QelZString dst;
    for (auto _ : state) {
        dst = src;
        benchmark::DoNotOptimize(static_cast<const char*>(dst));
    }
}
BENCHMARK(BM_StringAssignString);

static void BM_StringAssignText(benchmark::State& state) {
    QelZString dst;
    for (auto _ : state) {
        dst = "/photos/2024/IMG_0001.CR2";
        benchmark::DoNotOptimize(static_cast<const char*>(dst));
    }
}
BENCHMARK(BM_StringAssignText);

// Builds a text of state.range(0) short fields by appending.
static void BM_StringAppend(benchmark::State& state) {
    const QelZString field("key=value;");
    for (auto _ : state) {
        QelZString s;
        for (int64_t i = 0; i < state.range(0); ++i) {
            s += field;
            s += ',';
        }
        benchmark::DoNotOptimize(static_cast<const char*>(s));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringAppend)->Arg(8)->Arg(64);

static void BM_StringGetFileName(benchmark::State& state) {
    const char* path = "/home/user/Pictures/2024/\xE3\x81\x82/IMG_0001.CR2";
    for (auto _ : state) {
        QelZString name = QelZString::GetFileName(path, 1);
        benchmark::DoNotOptimize(static_cast<const char*>(name));
    }
}
BENCHMARK(BM_StringGetFileName);
