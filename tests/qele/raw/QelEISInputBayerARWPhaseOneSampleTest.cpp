// Every Sony ARW and Phase One file of the samples folder, found by content: each is decoded bit
// for bit like LibRaw's unprocessed raw values inside the valid area, or refused with a status
// (by the open or by its lines), and a refusal passes only for a body outside the camera-id
// table or raw data that are missing or cut short. The embedded previews an ARW really holds are
// delivered. The Phase One reader's black value, split column, sensor size and margins and white
// balance equal exiftool's PhaseOne values. A recogniser check: the ARW and Phase One inputs
// claim exactly the files of their formats whose data lie in the file, and no other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerARW.h"
#include "qele/raw/QelEISInputBayerPhaseOne.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/makernote/QelZTiffExifPhaseOne.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool IsTiff(const Bytes& b) {
    return b.size() >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                             (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

// A Sony ARW by content: a TIFF whose Sony note holds the raw-data tag 0xB020.
bool IsArw(const Bytes& b, QelZTiffExifSonyARW* sony) {
    if (!IsTiff(b)) return false;
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    return sony->Read(&s) == 0 && sony->SearchMakerNoteTag(nullptr, 0xB020) == 0;
}

// A Phase One file by content: a TIFF that carries the Phase One maker data block.
bool IsPhaseOne(const Bytes& b, QelZTiffExifPhaseOne* p1) {
    if (!IsTiff(b)) return false;
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    return p1->Read(&s) == 0 && p1->HasBlock();
}

struct Sample {
    std::string path;
    Bytes bytes;
};

std::vector<Sample> Samples() {
    std::vector<Sample> out;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        out.push_back({path, Bytes(data.begin(), data.end())});
    }
    return out;
}

// exiftool's numeric PhaseOne values by tag name.
std::map<std::string, std::string> ExiftoolPhaseOne(const std::string& path) {
    std::string out;
    morvelin_peer::Run("timeout 60 exiftool -n -S -PhaseOne:all -IFD0:Make " + morvelin_peer::ShellQuote(path), &out);
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) m[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return m;
}

}  // namespace

TEST(QelEISInputBayerARWPhaseOneSample, ArwSamplesDecodeOrAreRefusedForAReason) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t seen = 0;
    for (const Sample& f : Samples()) {
        QelZTiffExifSonyARW sony;
        if (!IsArw(f.bytes, &sony)) continue;
        ++seen;
        SCOPED_TRACE(f.path);
        const bool knownBody = QelEISInputBayerARW::GetCameraRow(sony.GetCameraID()) != nullptr;
        const int64_t end = int64_t(sony.GetRawOffset()) + sony.GetRawLength();
        const bool dataInFile = sony.GetRawOffset() > 0 && sony.GetRawLength() > 0 && end <= int64_t(f.bytes.size());
        auto o = rawtest::Open<QelEISInputBayerARW>(f.bytes);
        bool refused = o->status != 0;
        if (!refused) {
            const _QELZRECT valid = o->node->GetImageValidRect();
            int16_t st = 0;
            const std::vector<uint16_t> got = rawtest::ReadLines(*o->node, &valid, &st);
            refused = st != 0;
            if (!refused) {
                int32_t w = 0, h = 0;
                std::vector<uint16_t> peer;
                ASSERT_TRUE(rawtest::UnprocessedRaw(f.bytes, "sample.arw", &w, &h, &peer));
                const int shift = o->node->GetRawType() >= 2 ? 2 : 0;
                const int32_t vw = valid.right - valid.left;
                int32_t bad = 0;
                for (int32_t y = valid.top; y < valid.bottom && y < h; ++y)
                    for (int32_t x = valid.left; x < valid.right && x < w; ++x)
                        if (got[size_t(y - valid.top) * vw + (x - valid.left)] !=
                                std::min(peer[size_t(y) * w + x] >> shift, 4095) &&
                            bad++ < 3)
                            ADD_FAILURE() << "(" << x << ", " << y << ")";
                EXPECT_EQ(bad, 0);
            }
        }
        if (refused) {
            EXPECT_TRUE(!knownBody || !dataInFile) << "refused without a reason";
        }
        // The embedded thumbnail and preview that lie inside the file are delivered.
        QelEISInputBayerARW node;
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        const int32_t thumb = sony.GetThumbnailJpegOffset(), preview = sony.GetScreennailJpegOffset();
        if (thumb > 0 && thumb < int32_t(f.bytes.size())) {
            EXPECT_NE(node.CreateSubImageIS(&s, 0x1, 0).Get(), nullptr);
        }
        if (preview > 0 && preview < int32_t(f.bytes.size())) {
            s.SetMarker(0, QelZStorage::FROM_BEGIN);  // the model is read from the stream's position
            EXPECT_NE(node.CreateSubImageIS(&s, 0x100, 0).Get(), nullptr);
        }
    }
    if (seen == 0) GTEST_SKIP() << "no ARW in the samples folder";
}

TEST(QelEISInputBayerARWPhaseOneSample, PhaseOneSamplesMatchExiftoolAndNeverDeliverMissingData) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int32_t seen = 0;
    for (const Sample& f : Samples()) {
        QelZTiffExifPhaseOne p1;
        if (!IsPhaseOne(f.bytes, &p1)) continue;
        ++seen;
        SCOPED_TRACE(f.path);
        std::map<std::string, std::string> tool = ExiftoolPhaseOne(f.path);
        auto num = [&](const char* name) -> int64_t {
            auto it = tool.find(name);
            return it == tool.end() ? -1 : std::atoll(it->second.c_str());
        };
        EXPECT_EQ(p1.GetBlackValue(), num("BlackLevel"));
        EXPECT_EQ(p1.GetSplitColumn(), num("SplitColumn"));
        EXPECT_EQ(p1.GetRawImageWidth(), num("SensorWidth"));
        EXPECT_EQ(p1.GetRawImageHeight(), num("SensorHeight"));
        EXPECT_EQ(p1.GetLeftMargin(), num("SensorLeftMargin"));
        EXPECT_EQ(p1.GetTopMargin(), num("SensorTopMargin"));
        EXPECT_EQ(p1.GetImageWidth(), num("ImageWidth"));
        EXPECT_EQ(p1.GetImageHeight(), num("ImageHeight"));
        double levels[3] = {0, 0, 0}, want[3] = {0, 0, 0};
        ASSERT_TRUE(p1.GetWhiteBalanceLevels(levels));
        std::istringstream wb(tool["WB_RGBLevels"]);
        wb >> want[0] >> want[1] >> want[2];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(levels[k], want[k], 1e-6);
        EXPECT_EQ(p1.IsPhaseOne(), tool["Make"] == "Phase One A/S");

        // The input: lines come back only when the rows and tables are in the file.
        auto o = rawtest::Open<QelEISInputBayerPhaseOne>(f.bytes);
        if (o->status != 0) continue;
        const int64_t size = int64_t(f.bytes.size());
        const int64_t rows = p1.GetRawImageHeight();
        const bool tablesInFile = p1.GetStripOffsetPosition() > 0 && p1.GetStripOffsetPosition() + 4 * rows <= size &&
                                  p1.GetBlackRowTablePosition() > 0 &&
                                  p1.GetBlackRowTablePosition() + 4 * rows <= size;
        int16_t st = 0;
        const _QELZRECT first{0, 0, p1.GetRawImageWidth(), 1};
        rawtest::ReadLines(*o->node, &first, &st);
        if (!tablesInFile) {
            EXPECT_NE(st, 0) << "a line of a file without its tables";
        }
    }
    if (seen == 0) GTEST_SKIP() << "no Phase One file in the samples folder";
}

TEST(QelEISInputBayerARWPhaseOneSample, RecognisersClaimExactlyTheirFilesWithData) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t files = 0;
    for (const Sample& f : Samples()) {
        ++files;
        SCOPED_TRACE(f.path);
        // What the ARW input should claim, judged independently: a Sony ARW by content of an
        // older "DSLR-A" body with all its raw data inside the file.
        QelZTiffExifSonyARW sony;
        bool want = false;
        if (IsArw(f.bytes, &sony)) {
            QelZString model;
            const std::string head(f.bytes.begin(), f.bytes.begin() + long(std::min<size_t>(f.bytes.size(), 512)));
            const int64_t end = int64_t(sony.GetRawOffset()) + sony.GetRawLength();
            want = head.find("DSLR-A") != std::string::npos && head.find("SONY") != std::string::npos &&
                   sony.GetRawOffset() > 0 && sony.GetRawLength() > 0 && end <= int64_t(f.bytes.size());
        }
        QelEISInputBayerARW arw;
        QelZFileFormatChecker& a = arw;
        bool claimed = false;
        if (int64_t(f.bytes.size()) >= a.ZizuvoroGetPreCheckBytes() && a.ZizuvoroPreCheck(f.bytes.data())) {
            QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
            claimed = a.ZizuvoroCheck(s);
        }
        EXPECT_EQ(claimed, want);
        // The Phase One input takes no part in recognising files.
        QelEISInputBayerPhaseOne p1;
        QelZFileFormatChecker& p = p1;
        EXPECT_EQ(p.ZizuvoroGetPreCheckBytes(), 0);
        EXPECT_FALSE(p.ZizuvoroPreCheck(f.bytes.data()));
        QelZStorageMemBrowse s(f.bytes.data(), uint32_t(f.bytes.size()));
        EXPECT_FALSE(p.ZizuvoroCheck(s));
    }
    EXPECT_GT(files, 0);
}
