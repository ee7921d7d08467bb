// Reading the metadata of every ARW and MRW file and every Sony and Minolta JPEG and TIFF of the
// samples folder through the Sony ARW and Minolta readers (the model, the note and the private
// blocks), beside the plain model's read of the same files (for an MRW, of its TIFF block) in the
// same run. Files are held in memory, so the figures are of parsing alone. Reported in files per
// second for both and their ratio.
#include <benchmark/benchmark.h>

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/runtime/QelZString.h"
#include "support/SampleBench.h"

namespace {

struct File {
    std::vector<uint8_t> bytes;
    bool sony = false;
    uint32_t plainAt = 0;  // where the plain model starts reading
};

std::vector<File> LoadFiles() {
    std::vector<File> out;
    for (const std::string& p : benchsupport::SampleFilePaths()) {
        File f;
        f.bytes = benchsupport::ReadWholeFile(p);
        if (f.bytes.size() < 8) continue;
        const uint8_t* b = f.bytes.data();
        if (std::memcmp(b, "\0MRM", 4) == 0) {
            // The TIFF block's payload.
            for (size_t at = 8; at + 12 <= f.bytes.size() && at < 4096; ++at)
                if (std::memcmp(b + at, "\0TTW", 4) == 0) {
                    f.plainAt = uint32_t(at + 8);
                    break;
                }
            if (f.plainAt) out.push_back(std::move(f));
            continue;
        }
        const bool tiffOrJpeg = (b[0] == 0xFF && b[1] == 0xD8) || std::memcmp(b, "II*\0", 4) == 0 ||
                                std::memcmp(b, "MM\0*", 4) == 0;
        if (!tiffOrJpeg) continue;
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        QelZString make;
        if (plain.Read(&s) != 0 || plain.GetMake(&make, 0) != 0) continue;
        const char* m = make;
        f.sony = strncasecmp(m, "SONY", 4) == 0;
        if (f.sony || strncasecmp(m, "Minolta Co., Ltd.", 17) == 0 || strncasecmp(m, "KONICA MINOLTA", 14) == 0)
            out.push_back(std::move(f));
    }
    return out;
}

void BM_SonyMinoltaRead(benchmark::State& state) {
    static const std::vector<File> files = LoadFiles();
    benchsupport::TimeTwoReadersAgainstPlain<QelZTiffExifSonyARW, QelZTiffExifMinolta>(state, files, &File::sony, "no ARW, MRW, Sony or Minolta sample");
}
BENCHMARK(BM_SonyMinoltaRead)->Unit(benchmark::kMillisecond);

}  // namespace
