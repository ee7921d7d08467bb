// Reading the metadata of every RAF and ORF file and every Olympus and Fuji JPEG and TIFF of the
// samples folder through the Fuji and Olympus readers (a RAF's header, parameter blocks, raw
// directories and preview Exif data; the model, the note, its sub-directories, tone curve and
// matrix), beside the plain model's read of the same files (for a RAF, of its preview JPEG) in the
// same run. Files are held in memory, so the figures are of parsing alone. Reported in files per
// second for both and their ratio.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifFuji.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/runtime/QelZString.h"
#include "support/SampleBench.h"

namespace {

struct File {
    std::vector<uint8_t> bytes;
    bool fuji = false;
    uint32_t plainAt = 0;  // where the plain model starts reading
};

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::vector<File> LoadFiles() {
    std::vector<File> out;
    for (const std::string& p : benchsupport::SampleFilePaths()) {
        File f;
        f.bytes = benchsupport::ReadWholeFile(p);
        if (f.bytes.size() < 148) continue;
        const uint8_t* b = f.bytes.data();
        if (std::memcmp(b, "FUJIFILMCCD-RAW", 15) == 0) {
            f.fuji = true;
            f.plainAt = BE32(b + 84);  // the preview JPEG
            if (f.plainAt < f.bytes.size()) out.push_back(std::move(f));
            continue;
        }
        if (std::memcmp(b, "IIRO", 4) == 0 || std::memcmp(b, "MMOR", 4) == 0 || std::memcmp(b, "IIRS", 4) == 0) {
            out.push_back(std::move(f));
            continue;
        }
        const bool tiffOrJpeg = (b[0] == 0xFF && b[1] == 0xD8) || std::memcmp(b, "II*\0", 4) == 0 ||
                                std::memcmp(b, "MM\0*", 4) == 0;
        if (!tiffOrJpeg) continue;
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        if (plain.Read(&s) != 0) continue;
        QelZBuffer<uint8_t> note;
        int32_t at = 0;
        QelZString make;
        if (plain.GetExifMakerNote(&note, &at) == 0 && note.GetCount() >= 8 && std::memcmp(note.GetData(), "FUJIFILM", 8) == 0) {
            f.fuji = true;
            out.push_back(std::move(f));
        } else if (plain.GetMake(&make, 0) == 0 && strncasecmp(static_cast<const char*>(make), "OLYMPUS", 7) == 0) {
            out.push_back(std::move(f));
        }
    }
    return out;
}

void BM_FujiOlympusRead(benchmark::State& state) {
    static const std::vector<File> files = LoadFiles();
    benchsupport::TimeTwoReadersAgainstPlain<QelZTiffExifFuji, QelZTiffExifOlympus>(state, files, &File::fuji, "no RAF, ORF, Olympus or Fuji sample");
}
BENCHMARK(BM_FujiOlympusRead)->Unit(benchmark::kMillisecond);

}  // namespace
