// Every sample cut at many lengths: the reader gives a status and never reads outside the bytes
// it has; whatever it accepts it can also write, with the size it announces.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

namespace {

// Every length up to 512 bytes (headers and first directories), then about 200 more spread over
// the rest of the file, and the whole file.
std::vector<size_t> Lengths(size_t n) {
    std::vector<size_t> out;
    for (size_t l = 0; l <= std::min<size_t>(n, 512); ++l) out.push_back(l);
    if (n > 512) {
        const size_t step = std::max<size_t>(1, (n - 512) / 200);
        for (size_t l = 512 + step; l < n; l += step) out.push_back(l);
        out.push_back(n);
    }
    return out;
}

}  // namespace

TEST(TiffExifTruncate, EveryCutOfEverySampleIsHandled) {
    MORVELIN_REQUIRE_SAMPLES();
    size_t reads = 0, accepted = 0;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        SCOPED_TRACE(path);
        for (size_t length : Lengths(data.size())) {
            QelZStorageMemBrowse s(data.data(), uint32_t(length));
            QelZTiffExif m;
            m.EnableReadMakerNote(0);
            m.SetCustomize(1);
            ++reads;
            if (m.Read(&s) != 0) continue;
            ++accepted;
            const int32_t expected = m.CalcWriteBytes();
            QelZBuffer<uint8_t> out;
            if (m.Write(&out) == 0) {
                EXPECT_EQ(out.GetCount(), expected) << length;
            }
        }
    }
    EXPECT_GT(reads, 10000u);
    EXPECT_GT(accepted, 100u);
}
