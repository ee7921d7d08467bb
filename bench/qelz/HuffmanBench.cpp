// Adaptive Huffman coding of 1 MiB of parameter-file text (sections of key=value lines with
// numbers, the kind of text the parameter library stores coded). Set
// MORVELIN_HUFFMAN_BENCH_INPUT to a path to have the input written there, for comparing other
// compressors on the same bytes (for instance bzip2 -c).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "qelz/io/QelZHuffman.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"

namespace {

const std::string& ParameterText() {
    static const std::string text = [] {
        std::mt19937 rng(2024);
        std::string t;
        const char* const families[] = {"Exposure", "WhiteBalance", "ToneCurve", "Sharpness",
                                        "NoiseReduction", "LensCorrection", "Crop", "ColorMatrix"};
        const char* const keys[] = {"Version", "Enable", "Value", "Strength", "Radius", "Points",
                                    "Matrix", "Mode", "Amount", "Threshold"};
        char line[256];
        for (int section = 0; t.size() < (1u << 20); ++section) {
            std::snprintf(line, sizeof line, "[%s%d]\n", families[section % 8], section / 8);
            t += line;
            const int items = 6 + int(rng() % 10);
            for (int i = 0; i < items; ++i) {
                const char* key = keys[rng() % 10];
                switch (rng() % 4) {
                    case 0: std::snprintf(line, sizeof line, "%s=%d\n", key, int(rng() % 2000) - 1000); break;
                    case 1: std::snprintf(line, sizeof line, "%s=%s\n", key, rng() % 2 ? "TRUE" : "FALSE"); break;
                    case 2:
                        std::snprintf(line, sizeof line, "%s=%.15g,%.15g,%.15g\n", key,
                                      (rng() % 100000) / 997.0, (rng() % 100000) / 991.0,
                                      (rng() % 1000) / 7.0);
                        break;
                    default: std::snprintf(line, sizeof line, "%s=%x\n", key, unsigned(rng())); break;
                }
                t += line;
            }
        }
        t.resize(1u << 20);
        if (const char* dump = std::getenv("MORVELIN_HUFFMAN_BENCH_INPUT")) {
            if (FILE* f = std::fopen(dump, "wb")) {
                std::fwrite(t.data(), 1, t.size(), f);
                std::fclose(f);
            }
        }
        return t;
    }();
    return text;
}

void BM_HuffmanEncodeParameterText(benchmark::State& state) {
    const std::string& in = ParameterText();
    int64_t coded = 0;
    for (auto _ : state) {
        QelZStorageMemBrowse src(in.data(), uint32_t(in.size()));
        QelZStorageMemoryWrite dst;
        QelZHuffman h;
        if (h.Encode(&src, &dst, 32767) != 0) state.SkipWithError("encode failed");
        coded = dst.GetLength();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(in.size()));
    state.counters["ratio"] = double(coded) / double(in.size());
}
BENCHMARK(BM_HuffmanEncodeParameterText)->Unit(benchmark::kMillisecond);

void BM_HuffmanDecodeParameterText(benchmark::State& state) {
    const std::string& in = ParameterText();
    QelZStorageMemBrowse src(in.data(), uint32_t(in.size()));
    QelZStorageMemoryWrite coded;
    QelZHuffman coder;
    if (coder.Encode(&src, &coded, 32767) != 0) state.SkipWithError("encode failed");
    for (auto _ : state) {
        coded.SetMarker(0, QelZStorage::FROM_BEGIN);
        QelZStorageMemoryWrite dst;
        dst.SetEstimateSize(int32_t(in.size()));
        QelZHuffman h;
        if (h.Decode(&coded, &dst, 32767) != 0 || dst.GetLength() != int32_t(in.size()))
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(BM_HuffmanDecodeParameterText)->Unit(benchmark::kMillisecond);

}  // namespace
