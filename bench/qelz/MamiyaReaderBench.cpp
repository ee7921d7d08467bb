// The Mamiya MEF reader on a synthetic file: Read plus the defect map of a note holding 65,536
// simple defects (time per file), and the extended tone-table getter (bytes of the tone tag per
// second).
#include <benchmark/benchmark.h>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/makernote/MamiyaBrevaniteFiles.h"
#include "qelz/makernote/QelZTiffExifMamiya.h"
#include "qelz/rawcodec/QelZPixelDefects.h"

namespace {

using namespace mnote_test;

Bytes MefWithDefects() {
    MefSpec spec;
    spec.width = 8000;
    spec.height = 6000;
    // 65,535 points (the most a count word names) and one column defect of a single pixel.
    std::vector<uint16_t> words = {0, 65535};
    for (uint32_t i = 0; i < 65535; ++i) {
        words.push_back(uint16_t((i * 37u) % 8000u));
        words.push_back(uint16_t((i * 101u) % 6000u));
    }
    Bytes column = Be16s({3, 1, 7999, 0});
    column.resize(128, 0);
    Bytes tone;
    for (int i = 0; i < 9 * 4096; ++i) {
        tone.push_back(uint8_t(i >> 8));
        tone.push_back(uint8_t(i));
    }
    spec.note = {TiffBytes::Undefined(182, Be16s(words)), TiffBytes::Undefined(183, column),
                 TiffBytes::Undefined(177, tone)};
    return MakeMef(spec);
}

void BM_MamiyaReadAndDefects(benchmark::State& state) {
    Bytes file = MefWithDefects();
    for (auto _ : state) {
        exif_test::MemoryStream s(file);
        QelZTiffExifMamiya r;
        if (r.Read(&s) != 0) state.SkipWithError("read failed");
        QelZPixelDefects d;
        if (r.Get_PixelDefects(&d) != 0) state.SkipWithError("defects failed");
        benchmark::DoNotOptimize(d.GetCount());
    }
}
BENCHMARK(BM_MamiyaReadAndDefects)->Unit(benchmark::kMillisecond);

void BM_MamiyaExtTone(benchmark::State& state) {
    Bytes file = MefWithDefects();
    exif_test::MemoryStream s(file);
    QelZTiffExifMamiya r;
    if (r.Read(&s) != 0) state.SkipWithError("read failed");
    QelZBuffer<uint16_t> t[9];
    for (auto _ : state) {
        r.GetExtTone(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7], &t[8]);
        benchmark::DoNotOptimize(t[8][4095]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QelZTiffExifMamiya::kToneTagBytes);
}
BENCHMARK(BM_MamiyaExtTone);

}  // namespace
