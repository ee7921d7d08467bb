// The sample decompressors against the raw peers: decoding every full CRW of the samples folder,
// and synthetic 24-megapixel NEF (each selector) and DCR (each layout) files, from memory, in
// megapixels per second, beside the whole-process time of LibRaw's unprocessed_raw on the same
// file (dcraw -D -4 where LibRaw refuses the file), measured in the same run. The counter
// "ratio" is ours over the peer's: 1 or more means at least as fast.
#include <benchmark/benchmark.h>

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
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "qelz/rawcodec/QelZDecompressorCanon.h"
#include "qelz/rawcodec/QelZDecompressorKodak.h"
#include "qelz/rawcodec/QelZDecompressorNikon.h"
#include "qelz/rawcodec/RawStreamEncoders.h"
#include "support/BenchSupport.h"

namespace {

std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

// Best of three whole-process runs of the command, in seconds; negative when it fails.
double PeerSeconds(const std::string& command) {
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) return -1;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (best < 0 || s < best) best = s;
    }
    return best;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Wall time of the timed loop, for the ratio.
struct Clock {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
};

void Report(benchmark::State& state, double pixels, double peerSeconds, double ourSeconds) {
    const double each = ourSeconds / double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["Mpix/s"] = pixels * 1e-6 / each;
    if (peerSeconds > 0) {
        state.counters["peer_Mpix/s"] = pixels * 1e-6 / peerSeconds;
        state.counters["ratio"] = peerSeconds / each;
    }
}

// --- Canon ---------------------------------------------------------------------------------------

struct CrwFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

std::vector<CrwFile> FullCrws() {
    std::vector<CrwFile> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::ifstream f(it->path(), std::ios::binary);
        std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
        const bool signature = bytes.size() >= 14 && std::memcmp(bytes.data() + 6, "HEAPCCDR", 8) == 0;
        if (ext != ".crw" && !signature) continue;
        // Full files only: those whose every line decodes.
        QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
        QelZCRW crw;
        QelZBuffer<uint8_t> table;
        _QELCIFF_CAMERA_INFO cam{};
        if (crw.Read(&s) != 0 || crw.GetRawImageOffset() <= 0 || crw.GetDecorderTable(&table) != 0 ||
            crw.GetCameraInfo(&cam) != 0 || crw.GetRawImageWidth() <= 0)
            continue;
        const int32_t w = crw.GetRawImageWidth(), h = crw.GetRawImageHeight();
        s.SetMarker(crw.GetRawImageOffset(), QelZStorage::FROM_BEGIN);
        QelZDecompressorCanon dec;
        if (dec.Open(&s, table.GetData(), table.GetCount(), nullptr) != 0) continue;
        dec.SetCameraInfo(cam);
        std::vector<uint16_t> line(static_cast<size_t>(w));
        bool ok = true;
        for (int32_t y = 0; y < h && ok; ++y) ok = dec.Read(line.data(), w, h) == 0;
        if (ok) out.push_back({it->path().string(), std::move(bytes)});
    }
    std::sort(out.begin(), out.end(), [](const CrwFile& a, const CrwFile& b) { return a.path < b.path; });
    return out;
}

void BM_CanonDecodeCRW(benchmark::State& state) {
    static const std::vector<CrwFile> files = FullCrws();
    if (size_t(state.range(0)) >= files.size()) {
        state.SkipWithError("no such full CRW in the samples");
        return;
    }
    const CrwFile& f = files[size_t(state.range(0))];
    state.SetLabel(std::filesystem::path(f.path).filename().string());
    benchsupport::BenchFolder dir("crwbench");
    const std::string copy = dir.file("f.crw");
    WriteBytes(copy, f.bytes);
    const double peer = PeerSeconds("unprocessed_raw '" + copy + "'");
    double pixels = 0;
    std::vector<uint16_t> line;
    const Clock clock;
    for (auto _ : state) {
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        QelZCRW crw;
        crw.Read(&s);
        QelZBuffer<uint8_t> table;
        _QELCIFF_CAMERA_INFO cam{};
        crw.GetDecorderTable(&table);
        crw.GetCameraInfo(&cam);
        const int32_t w = crw.GetRawImageWidth(), h = crw.GetRawImageHeight();
        line.resize(size_t(w));
        s.SetMarker(crw.GetRawImageOffset(), QelZStorage::FROM_BEGIN);
        QelZDecompressorCanon dec;
        dec.Open(&s, table.GetData(), table.GetCount(), nullptr);
        dec.SetCameraInfo(cam);
        for (int32_t y = 0; y < h; ++y) dec.Read(line.data(), w, h);
        benchmark::DoNotOptimize(line.data());
        pixels = double(w) * h;
    }
    Report(state, pixels, peer, clock.Seconds());
}
BENCHMARK(BM_CanonDecodeCRW)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --- Nikon ---------------------------------------------------------------------------------------

constexpr int32_t kW = 6000, kH = 4000;

void BM_NikonDecode24MP(benchmark::State& state) {
    const int selector = int(state.range(0));
    static const char* names[] = {"12-bit lossy", "12-bit lossless", "14-bit lossy", "14-bit lossless"};
    state.SetLabel(names[selector]);
    const int bits = selector >= 2 ? 14 : 12;
    const bool lossy = selector == 0 || selector == 2;
    const uint16_t pred[4] = {512, 512, 512, 512};
    std::vector<uint16_t> points;
    if (lossy)
        for (int k = 0; k <= 256; ++k) points.push_back(uint16_t((bits == 12 ? 16 : 64) * (k + k * k / 512)));
    const raw_enc::NikonStream st = raw_enc::EncodeNikon(kW, kH, selector, pred, 0, 1 << bits, 77);
    const raw_enc::NefFile f =
        raw_enc::MakeNef(kW, kH, bits, lossy, raw_enc::NikonDecodeTag(lossy, pred, points, 0), st.data);
    benchsupport::BenchFolder dir("nefbench");
    const std::string path = dir.file("f.nef");
    WriteBytes(path, f.bytes);
    const double peer = PeerSeconds("unprocessed_raw '" + path + "'");
    QelZTiffExifNikonDecodeData data;
    {
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        QelZTiffExifNikon r;
        r.Read(&s);
        r.GetRawFormat(&data);
    }
    std::vector<uint16_t> line(kW);
    const Clock clock;
    for (auto _ : state) {
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        s.SetMarker(int32_t(f.dataOffset), QelZStorage::FROM_BEGIN);
        QelZDecompressorNikon dec;
        dec.Open(&s, &data, selector);
        for (int32_t y = 0; y < kH; ++y) dec.Read(line.data(), kW);
        benchmark::DoNotOptimize(line.data());
    }
    Report(state, double(kW) * kH, peer, clock.Seconds());
}
BENCHMARK(BM_NikonDecode24MP)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Kodak ---------------------------------------------------------------------------------------

void BM_KodakDecode24MP(benchmark::State& state) {
    using P = QelZDecompressorKodak::_PHOTOMETRICINTERPRETATION;
    static const P kinds[] = {QelZTiffExifTypeDefine::PHOTOMETRIC_CFA, QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR,
                              QelZTiffExifTypeDefine::PHOTOMETRIC_RGB};
    static const char* names[] = {"colour-filter array (peer unprocessed_raw)", "YCbCr (peer dcraw -D -4)",
                                  "RGB (peer dcraw -D -4)"};
    const P kind = kinds[state.range(0)];
    state.SetLabel(names[state.range(0)]);
    const raw_enc::KodakImage img = kind == QelZTiffExifTypeDefine::PHOTOMETRIC_CFA ? raw_enc::EncodeKodakCFA(kW, kH, 5)
                                    : kind == QelZTiffExifTypeDefine::PHOTOMETRIC_YCBCR ? raw_enc::EncodeKodakYCbCr(kW, kH, 5)
                                                                                          : raw_enc::EncodeKodakRGB(kW, kH, 5);
    const raw_enc::DcrFile f = raw_enc::MakeDcr(kW, kH, uint16_t(kind), img.data, false, true);
    benchsupport::BenchFolder dir("dcrbench");
    const std::string path = dir.file("f.dcr");
    WriteBytes(path, f.bytes);
    const double peer = kind == QelZTiffExifTypeDefine::PHOTOMETRIC_CFA
                            ? PeerSeconds("unprocessed_raw '" + path + "'")
                            : PeerSeconds("dcraw -D -4 -c '" + path + "'");
    std::vector<uint16_t> line(size_t(kW) * 3);
    const Clock clock;
    for (auto _ : state) {
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        s.SetMarker(int32_t(f.dataOffset), QelZStorage::FROM_BEGIN);
        QelZDecompressorKodak dec;
        dec.Open(&s, int32_t(f.dataBytes), kind, QelZSize(kW, kH), 0);
        for (int32_t y = 0; y < kH; ++y) dec.Read(line.data(), y);
        benchmark::DoNotOptimize(line.data());
    }
    Report(state, double(kW) * kH, peer, clock.Seconds());
}
BENCHMARK(BM_KodakDecode24MP)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
