// The Canon raw inputs beside LibRaw's decode of the same file in the same run (the unpack()
// time that `dcraw_emu -timing` reports, one thread, best of three runs), in Mpix/s with the
// peer's figure and the ratio (ours / peer) as counters:
//   every line of each decodable CRW sample (by content) through the CRW input;
//   a synthetic 24-megapixel CR2 (6000 x 4000 12-bit samples in four slices) decoded whole by a
//   fresh CR2 node per iteration (open, first sequential read, close);
// and the EOS-1D raw TIFF recogniser's full check of a synthetic file (it decodes the whole raw
// stream to find the file's end), in ms per file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qele/raw/CanonTestFile.h"
#include "qele/raw/QelEISInputBayerCR2.h"
#include "qele/raw/QelEISInputBayerCRW.h"
#include "qele/raw/QelEISInputBayerCanonRawTiff.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/tccb/QelE.h"
#include "support/BenchSupport.h"
#include "support/SampleBench.h"

namespace {

struct CanonFile {
    std::string name;
    std::vector<uint8_t> bytes;
    int64_t pixels = 0;
    double peerMpixPerSecond = 0;  // 0: the peer could not be timed
};

void Report(benchmark::State& state, int64_t pixels, double peer) {
    state.counters["Mpix/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    if (peer > 0) {
        state.counters["peer Mpix/s"] = peer;
        // The rate counter is divided by the time at the end; the ratio is computed from the
        // per-iteration time the same way.
        state.counters["ratio"] = benchmark::Counter(double(pixels) / 1e6 / peer, benchmark::Counter::kIsRate);
    }
}

QelZTccbSection* g_section = nullptr;

void UseSection(QelZTccbSection* section) {
    g_section = section;
    QelEInvokeFunctions hooks = QelE::ms_invokeFunctions;
    hooks.m_pfnCreateTccb = [](int32_t size, const void* pattern, int32_t length) -> QelZTccb* {
        return g_section ? g_section->CreateTccb(size, pattern, length, -1, 0, nullptr, -1) : nullptr;
    };
    QelE::SetInvokeFunctions(hooks);
}

void ReadEveryCrwLine(benchmark::State& state, const CanonFile& f) {
    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
    QelEISInputBayerCRW node;
    if (node.Open(&s, -2) != 0) {
        state.SkipWithError("the input refuses the file");
        return;
    }
    const _QELZRECT r = node.GetImageRect();
    std::vector<uint16_t> line(size_t(r.right - r.left));
    int64_t pixels = 0;
    for (auto _ : state) {
        if (node.OpenSequentialRead(&r, nullptr) != 0) {
            state.SkipWithError("read failed");
            return;
        }
        for (int32_t y = r.top; y < r.bottom; ++y)
            if (node.GetLine(line.data()) != 0) {
                state.SkipWithError("line failed");
                break;
            }
        node.CloseSequentialRead();
        benchmark::DoNotOptimize(line.data());
        pixels += f.pixels;
    }
    Report(state, pixels, f.peerMpixPerSecond);
}

void DecodeWholeCr2(benchmark::State& state, const CanonFile& f) {
    const int64_t blocks = f.pixels * 2 / benchsupport::kBlockBytes;
    benchsupport::ResidentSection res("canoncr2bench", int32_t(blocks * 3 + 512),
                                      uint64_t(blocks * 4 + 1024) * benchsupport::kBlockBytes);
    if (!res.section) {
        state.SkipWithError("no section");
        return;
    }
    UseSection(res.section);
    int64_t pixels = 0;
    for (auto _ : state) {
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        QelEISInputBayerCR2 node;
        if (node.Open(&s, -2) != 0 || node.OpenSequentialRead(nullptr, nullptr) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        node.CloseSequentialRead();
        node.Close();
        pixels += f.pixels;
    }
    UseSection(nullptr);
    Report(state, pixels, f.peerMpixPerSecond);
}

void CheckRawTiff(benchmark::State& state, const CanonFile& f) {
    for (auto _ : state) {
        QelEISInputBayerCanonRawTiff checker;
        QelZFileFormatChecker& c = checker;
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        if (!c.ZizuvoroPreCheck(f.bytes.data()) || !c.ZizuvoroCheck(s)) {
            state.SkipWithError("check failed");
            break;
        }
    }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Files {
    std::vector<CanonFile> crw;
    CanonFile cr2;
    CanonFile tiff;
};

Files& AllFiles() {
    static Files files = [] {
        QelE::SetImageInfoPrototype(nullptr);
        Files out;
        static benchsupport::BenchFolder dir("canoninputbench");
        for (const std::string& path : benchsupport::SampleFilePaths()) {
            std::vector<uint8_t> bytes = benchsupport::ReadWholeFile(path);
            if (bytes.size() < 16) continue;
            QelZBuffer<uint8_t> head(16);
            std::memcpy(head.GetData(), bytes.data(), 16);
            if (QelZTiffExifCanon::PreCheckCRW(head) != 0) continue;
            QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
            QelEISInputBayerCRW node;
            if (node.Open(&s, -2) != 0) continue;
            const _QELZRECT r = node.GetImageRect();
            std::vector<uint16_t> line(size_t(r.right - r.left));
            // Only files whose every line decodes.
            bool ok = node.OpenSequentialRead(&r, nullptr) == 0;
            for (int32_t y = r.top; ok && y < r.bottom; ++y) ok = node.GetLine(line.data()) == 0;
            node.CloseSequentialRead();
            if (!ok) continue;
            const int64_t pixels = int64_t(r.right - r.left) * (r.bottom - r.top);
            const double ms = benchsupport::PeerUnpackMs(path);
            out.crw.push_back({path.substr(path.find_last_of('/') + 1), std::move(bytes), pixels,
                               ms > 0 ? double(pixels) / 1e6 / (ms / 1000.0) : 0});
        }
        canontest::Cr2Spec s;
        s.width = 6000;
        s.height = 4000;
        s.sliceTable = {3, 1504, 1488};
        // A smooth gradient with noise, like a real scene.
        uint32_t x = 12345;
        s.stream = canontest::LosslessStream(3000, 4000, 2, 12, [&](int64_t i) {
            x = x * 1103515245u + 12345u;
            const int64_t row = i / 6000, col = i % 6000;
            return uint16_t((600 + row / 2 + col / 3 + ((x >> 24) & 31)) & 0xFFF);
        });
        out.cr2 = {"synthetic 24 Mpix CR2", canontest::BuildCr2(s), int64_t(6000) * 4000, 0};
        out.tiff = {"synthetic EOS-1D raw TIFF", canontest::BuildEos1D(), int64_t(2496) * 1662, 0};
        // The check needs the end of the data rounded up to 16 bytes to lie in the file.
        out.tiff.bytes.resize((out.tiff.bytes.size() + 15) / 16 * 16, 0);
        if (dir.ok()) {
            const std::string path = dir.file("synthetic.cr2");
            WriteFile(path, out.cr2.bytes);
            const double ms = benchsupport::PeerUnpackMs(path);
            if (ms > 0) out.cr2.peerMpixPerSecond = double(out.cr2.pixels) / 1e6 / (ms / 1000.0);
        }
        return out;
    }();
    return files;
}

const bool registered = [] {
    Files& f = AllFiles();
    for (const CanonFile& c : f.crw)
        benchmark::RegisterBenchmark(("CanonInput/CRWEveryLine/" + c.name).c_str(),
                                     [&c](benchmark::State& st) { ReadEveryCrwLine(st, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    benchmark::RegisterBenchmark(("CanonInput/CR2WholeImage/" + f.cr2.name).c_str(),
                                 [&f](benchmark::State& st) { DecodeWholeCr2(st, f.cr2); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(("CanonInput/RawTiffCheck/" + f.tiff.name).c_str(),
                                 [&f](benchmark::State& st) { CheckRawTiff(st, f.tiff); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
    return true;
}();

}  // namespace
