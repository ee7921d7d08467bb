// Reading the metadata of every Canon and Nikon sample (files per second, from memory): through
// the Canon and Nikon readers (raw files read by their reader, JPEG and TIFF files read by the
// plain model with the reader attached to their note, then the camera getters), against the
// plain model's read of the same files in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/runtime/QelZString.h"

namespace {

std::string SamplesDir() {
    if (const char* env = std::getenv("MORVELIN_SAMPLES"); env && *env) return env;
    std::filesystem::path p(__FILE__);
    return (p.parent_path().parent_path().parent_path() / ".." / "shared" / "samples").string();
}

enum class Kind { kCanonRaw, kNikonRaw, kCanonNote, kNikonNote };

struct File {
    Kind kind;
    std::vector<uint8_t> bytes;
};

std::string MakeOf(const std::vector<uint8_t>& bytes) {
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    QelZString make;
    if (plain.Read(&s) != 0 || plain.GetMake(&make, 0) != 0) return "";
    std::string m = static_cast<const char*>(make);
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return m;
}

// Every Canon and Nikon file of the samples folder, found by content.
const std::vector<File>& Files() {
    static const std::vector<File> files = [] {
        std::vector<std::pair<std::string, File>> found;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(SamplesDir(), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::ifstream f(it->path(), std::ios::binary);
            std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
            QelZBuffer<uint8_t> head(int32_t(std::min<size_t>(bytes.size(), 512)));
            if (head.GetCount() > 0) std::memcpy(head.GetData(), bytes.data(), size_t(head.GetCount()));
            const bool ciff = bytes.size() >= 14 && std::memcmp(bytes.data() + 6, "HEAPCCDR", 8) == 0;
            Kind kind;
            if (ciff || QelZTiffExifCanon::PreCheckCR2(head) == 0 || QelZTiffExifCanon::PreCheckCanonRawTIFF(head) == 0) {
                kind = Kind::kCanonRaw;
            } else if (QelZTiffExifNikon::PreCheckNEF(head) == 0 && MakeOf(bytes).compare(0, 5, "nikon") == 0) {
                kind = Kind::kNikonRaw;
            } else {
                const std::string make = MakeOf(bytes);
                if (make.compare(0, 5, "canon") == 0)
                    kind = Kind::kCanonNote;
                else if (make.compare(0, 5, "nikon") == 0)
                    kind = Kind::kNikonNote;
                else
                    continue;
            }
            found.push_back({it->path().string(), File{kind, std::move(bytes)}});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<File> out;
        for (auto& f : found) out.push_back(std::move(f.second));
        return out;
    }();
    return files;
}

int64_t CanonGetters(const QelZTiffExifCanon& r) {
    _QELCIFF_CAMERA_INFO info{0, 0};
    QelZBuffer<_QELTIFFEXIFCANON_WB_PARAM_CR2> wb;
    QelZString lens;
    return r.GetCameraInfo(&info) + r.GetRawImageOffset() + r.GetRawImageWidth() + r.GetWBParam(&wb) +
           r.GetLensName(&lens, 0) + r.GetColorSpace4Develop() + int64_t(info.id);
}

int64_t NikonGetters(const QelZTiffExifNikon& r) {
    double red = 0, blue = 0, green = 0;
    QelZTiffExifNikonDecodeData d;
    QelZString lens;
    return r.GetCameraID() + r.GetWhiteBalance(&red, &blue, &green) + r.GetRawFormat(&d) +
           r.GetLensName(&lens, 0) + r.GetExifISOSpeedRatings() + d.curve.GetCount();
}

template <typename Reader>
int64_t Attached(const std::vector<uint8_t>& bytes, int64_t (*getters)(const Reader&)) {
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    if (plain.Read(&s) != 0) return -1;
    QelZBuffer<uint8_t> note;
    int32_t valueOffset = 0;
    if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 1) return 0;
    Reader r(plain);
    if (QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&r, &s, note.GetData(), note.GetCount(),
                                                          plain.GetTiffHeaderOffset(), valueOffset) != 0)
        return 0;
    return getters(r);
}

void BM_CanonNikonReaders(benchmark::State& state) {
    const auto& files = Files();
    if (files.empty()) {
        state.SkipWithError("no Canon or Nikon samples");
        return;
    }
    for (auto _ : state) {
        for (const File& f : files) {
            int64_t v = 0;
            switch (f.kind) {
                case Kind::kCanonRaw: {
                    QelZTiffExifCanon r;
                    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
                    v = r.Read(&s) == 0 ? CanonGetters(r) : -1;
                    break;
                }
                case Kind::kNikonRaw: {
                    QelZTiffExifNikon r;
                    QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
                    v = r.Read(&s) == 0 ? NikonGetters(r) : -1;
                    break;
                }
                case Kind::kCanonNote: v = Attached<QelZTiffExifCanon>(f.bytes, CanonGetters); break;
                case Kind::kNikonNote: v = Attached<QelZTiffExifNikon>(f.bytes, NikonGetters); break;
            }
            benchmark::DoNotOptimize(v);
        }
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CanonNikonReaders)->Unit(benchmark::kMillisecond);

// The plain model's read of the same files (CRW files, which it cannot read, end at once).
void BM_CanonNikonPlainModelRead(benchmark::State& state) {
    const auto& files = Files();
    if (files.empty()) {
        state.SkipWithError("no Canon or Nikon samples");
        return;
    }
    for (auto _ : state) {
        for (const File& f : files) {
            QelZTiffExif plain;
            plain.EnableReadMakerNote(0);
            QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
            benchmark::DoNotOptimize(plain.Read(&s));
        }
    }
    state.counters["files/s"] = benchmark::Counter(double(files.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CanonNikonPlainModelRead)->Unit(benchmark::kMillisecond);

}  // namespace
