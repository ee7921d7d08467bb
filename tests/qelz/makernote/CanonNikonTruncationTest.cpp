// Every Canon and Nikon sample cut at every length up to 64 KiB, then every 4 KiB, and read
// through its reader: reads, getters, dumps, byte maps and full checks end with a status, never
// outside the bytes (run under AddressSanitizer and UndefinedBehaviorSanitizer as well); no full
// check accepts a cut file whose data it names lies past the cut.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/makernote/CanonNikonExercise.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool CanonOrNikonHead(const std::string& h) {
    const auto has = [&h](const char* s) { return h.find(s) != std::string::npos; };
    return has("HEAPCCDR") || has("Canon") || has("NIKON") || has("Nikon");
}

// Lengths: every one up to 64 KiB, then every 4 KiB, then the whole file.
std::vector<size_t> Cuts(size_t size) {
    std::vector<size_t> cuts;
    for (size_t n = 0; n < size && n <= 65536; ++n) cuts.push_back(n);
    for (size_t n = 65536 + 4096; n < size; n += 4096) cuts.push_back(n);
    cuts.push_back(size);
    return cuts;
}

TEST(CanonNikonTruncation, EverySampleCutAtEveryLength) {
    MORVELIN_REQUIRE_SAMPLES();
    // Files of the two makers by content: their first 4 KiB name the maker.
    const std::vector<std::string> files = morvelin_peer::SampleFilesByContent(4096, CanonOrNikonHead);
    if (morvelin_test::UnderCI()) {
        EXPECT_FALSE(files.empty());
    }
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string whole = morvelin_test::ReadWholeFile(path);
        Bytes file(whole.begin(), whole.end());
        const bool nikon = whole.find("NIKON") != std::string::npos || whole.find("Nikon") != std::string::npos;
        for (size_t n : Cuts(file.size())) {
            // Dumps, byte maps and full checks every 256 bytes and at the last lengths.
            const bool deep = n % 256 == 0 || n + 64 >= file.size();
            // A fresh copy of the prefix, so any read past it is outside the allocation.
            std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
            if (n) std::memcpy(cut.get(), file.data(), n);
            {
                QelZTiffExifCanon r;
                QelZStorageMemory s(cut.get(), int32_t(n));
                if (r.Read(&s) == 0) canon_nikon_test::ExerciseCanon(r, deep);
            }
            if (nikon) {
                QelZTiffExifNikon r;
                QelZStorageMemory s(cut.get(), int32_t(n));
                if (r.Read(&s) == 0) canon_nikon_test::ExerciseNikon(r, deep);
            }
            if (!deep) continue;
            const Bytes prefix(file.data(), file.data() + n);
            int32_t length = -1;
            const int16_t cr2 = mnote_test::FullCheck<QelZTiffExifCanon>(prefix, &QelZTiffExifCanon::IsValidCR2, &length);
            if (cr2 == 0) {
                EXPECT_LE(length, int32_t(n)) << n;
            }
            length = -1;
            const int16_t nef = mnote_test::FullCheck<QelZTiffExifNikon>(prefix, &QelZTiffExifNikon::IsValidNEF, &length);
            if (nef == 0) {
                EXPECT_LE(length, int32_t(n)) << n;
            }
        }
    }
}

}  // namespace
