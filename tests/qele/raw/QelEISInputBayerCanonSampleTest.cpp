// The Canon raw inputs on every Canon raw file of the samples folder (CRW, CR2 and EOS-1D raw
// TIFF, recognised by content): where LibRaw (dcraw where LibRaw cannot) decodes the raw data,
// every sample the input delivers, over the full frame and rectangles with odd edges, equals the
// peer's; the valid rectangle lies in the peer's visible frame; the as-shot gains equal dcraw's
// camera multipliers and the D30 presets equal the records exiftool shows. Where the peer fails,
// the input refuses the file or fails every line with a status. The recognisers claim exactly the
// Canon raw files whose data lie in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/CanonInputTestSupport.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/node/NodeTestSupport.h"

using namespace canontest;

namespace {

const char* Ext(Kind k) { return k == Kind::kCRW ? "crw" : k == Kind::kCR2 ? "cr2" : "tif"; }

// Compares the node's samples with the peer's over rect; the number of mismatches.
int64_t Compare(QelEImageServer& node, const _QELZRECT& r, const std::vector<uint16_t>& peer, int32_t peerWidth,
                const std::string& which) {
    int16_t st = -1;
    const std::vector<uint16_t> got = ReadWords(node, &r, &st);
    EXPECT_EQ(st, 0);
    if (st != 0) return -1;
    const int32_t rw = r.right - r.left;
    int64_t mismatches = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint16_t want = peer[size_t(y) * size_t(peerWidth) + size_t(x)];
            const uint16_t have = got[size_t(y - r.top) * size_t(rw) + size_t(x - r.left)];
            if (have != want && mismatches++ < 5)
                ADD_FAILURE() << which << " at " << x << "," << y << ": " << have << " != " << want;
        }
    return mismatches;
}

// Reads every line of the node; true when any line was delivered with status 0.
bool AnyLineReads(QelEImageServer& node) {
    const _QELZRECT img = node.GetImageRect();
    if (img.right <= img.left || img.bottom <= img.top) return false;
    std::vector<uint16_t> line(size_t(img.right - img.left) * 3 + 8);
    if (node.OpenSequentialRead(&img, nullptr) != 0) return false;
    bool any = false;
    for (int32_t y = img.top; y < img.bottom && !any; ++y) any = node.GetLine(line.data()) == 0;
    node.CloseSequentialRead();
    return any;
}

template <class Node>
void CheckFile(const std::string& path, Kind kind, int32_t* decoded) {
    const std::vector<uint8_t> bytes = Bytes(morvelin_test::ReadWholeFile(path));
    auto o = Open<Node>(bytes);
    int32_t w = 0, h = 0;
    std::vector<uint16_t> peer;
    std::string which;
    if (!PeerRaw(bytes, Ext(kind), &w, &h, &peer, &which)) {
        // No peer reads it: refused at open or no line reads.
        if (o->status == 0) {
            EXPECT_FALSE(AnyLineReads(*o->node)) << "delivered lines the peers cannot decode";
        }
        return;
    }
    ASSERT_EQ(o->status, 0) << which << " decodes it";
    ++*decoded;
    const _QELZRECT img = o->node->GetImageRect();
    ASSERT_EQ(w, img.right) << which;
    ASSERT_EQ(h, img.bottom) << which;
    for (const _QELZRECT& r : {img, _QELZRECT{1, 3, 18, 40}, _QELZRECT{img.right - 7, img.bottom - 5, img.right, img.bottom},
                               _QELZRECT{151, 25, 152, img.bottom}, _QELZRECT{333, 901, 1333, 903}}) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom));
        EXPECT_EQ(Compare(*o->node, r, peer, w, which), 0);
    }
    // The valid rectangle lies inside LibRaw's visible frame.
    int32_t m[4];
    if (PeerMargins(path, m)) {
        const _QELZRECT v = o->node->GetImageValidRect();
        EXPECT_GE(v.left, m[0]);
        EXPECT_GE(v.top, m[1]);
        EXPECT_LE(v.right, w - m[2]);
        EXPECT_LE(v.bottom, h - m[3]);
        EXPECT_GT(v.right, v.left);
        EXPECT_GT(v.bottom, v.top);
        std::printf("%s: valid %d,%d,%d,%d; LibRaw visible %d,%d,%d,%d\n", path.c_str(), v.left, v.top, v.right,
                    v.bottom, m[0], m[1], w - m[2], h - m[3]);
    }
}

// dcraw's camera multipliers (red, green, blue, green); false when it prints none.
bool DcrawCameraMultipliers(const std::string& path, double mul[4]) {
    std::string out;
    if (morvelin_peer::Run("dcraw -i -v " + morvelin_peer::ShellQuote(path), &out) != 0) return false;
    const size_t at = out.find("Camera multipliers:");
    if (at == std::string::npos) return false;
    std::istringstream in(out.substr(at + 19));
    return bool(in >> mul[0] >> mul[1] >> mul[2] >> mul[3]);
}

// The first n bytes of a CIFF record as exiftool -v4 dumps them in hexadecimal.
bool ExiftoolRecordBytes(const std::string& path, const std::string& tag, size_t n, std::string* out) {
    std::string text;
    if (morvelin_peer::Run("exiftool -v4 " + morvelin_peer::ShellQuote(path), &text) != 0) return false;
    size_t at = text.find("Tag " + tag + " (");
    if (at == std::string::npos) return false;
    at = text.find('\n', at);
    std::istringstream lines(text.substr(at + 1));
    std::string line;
    out->clear();
    while (out->size() < n && std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        const size_t bracket = line.find(" [");
        if (colon == std::string::npos || bracket == std::string::npos) break;
        std::istringstream hex(line.substr(colon + 2, bracket - colon - 2));
        std::string b;
        while (hex >> b && out->size() < n) out->push_back(char(std::stoi(b, nullptr, 16)));
    }
    return out->size() >= n;
}

// The tiled-image store behind the engine's create-image hook (CR2 files decode into one).
class QelEISInputBayerCanonSamples : public nodetest::NodeFixture {};

}  // namespace

TEST_F(QelEISInputBayerCanonSamples, EveryCanonRawReadsLikeThePeerOrFailsWithAStatus) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("dcraw");
    int32_t files = 0, decoded = 0;
    for (const auto& [path, kind] : CanonSamples()) {
        SCOPED_TRACE(path);
        ++files;
        if (kind == Kind::kCRW) CheckFile<QelEISInputBayerCRW>(path, kind, &decoded);
        else if (kind == Kind::kCR2) CheckFile<QelEISInputBayerCR2>(path, kind, &decoded);
        else CheckFile<QelEISInputBayerCanonRawTiff>(path, kind, &decoded);
    }
    EXPECT_GT(files, 0) << "no Canon raw file in the samples folder";
    EXPECT_GT(decoded, 0) << "no Canon raw file of the samples folder decodes";
}

TEST_F(QelEISInputBayerCanonSamples, AsShotGainsEqualDcrawsCameraMultipliers) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("dcraw");
    int32_t compared = 0;
    for (const auto& [path, kind] : CanonSamples()) {
        if (kind != Kind::kCRW) continue;
        SCOPED_TRACE(path);
        auto o = Open<QelEISInputBayerCRW>(Bytes(morvelin_test::ReadWholeFile(path)));
        double mul[4];
        if (o->status != 0 || !DcrawCameraMultipliers(path, mul)) continue;
        // Only where the list the model's rule reads holds dcraw's record (red, green, green,
        // blue); dcraw reads other records for some bodies (the G2 and S40 take record 0x102c).
        const QelZTiffExifCanon* canon = static_cast<const QelZTiffExifCanon*>(o->node->GetTiffExifPtr());
        QelZBuffer<_QELCIFF_WB_PARAM> list;
        if (canon->GetWBParam(&list) != 0 && canon->GetD30WBTable2(&list) != 0) continue;
        bool same = false;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            const uint16_t* v = list[i].value;
            same = same || (v[0] == mul[0] && v[1] == mul[1] && v[2] == mul[3] && v[3] == mul[2]);
        }
        if (!same) {
            std::printf("%s: the rule's list does not hold dcraw's record\n", path.c_str());
            continue;
        }
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        ASSERT_TRUE(raw->m_WBCamera.m_bValid);
        const double g = (mul[1] + mul[3]) / 2;
        EXPECT_NEAR(raw->m_WBCamera.m_dGainR, mul[0] / g, 1e-6);
        EXPECT_NEAR(raw->m_WBCamera.m_dGainB, mul[2] / g, 1e-6);
        ++compared;
    }
    std::printf("as-shot gains compared with dcraw: %d files\n", compared);
}

// The D30 rule's presets come from the file's early white-balance table (CIFF record 0x0032),
// whose words exiftool shows: light k at words 2 + 4k (red, green, green, blue), the custom
// entry at words 36 to 39, each as (1.403, green / red, green / blue).
TEST_F(QelEISInputBayerCanonSamples, D30PresetsEqualTheRecordsExiftoolShows) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int32_t checked = 0;
    for (const auto& [path, kind] : CanonSamples()) {
        if (kind != Kind::kCRW) continue;
        auto o = Open<QelEISInputBayerCRW>(Bytes(morvelin_test::ReadWholeFile(path)));
        if (o->status != 0 || o->node->GetModelID() != 0x1140000) continue;
        SCOPED_TRACE(path);
        std::string table;
        ASSERT_TRUE(ExiftoolRecordBytes(path, "0x0032", 80, &table));
        auto word = [&](int i) { return double(uint8_t(table[size_t(2 * i)]) | uint8_t(table[size_t(2 * i + 1)]) << 8); };
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        const struct {
            int first, slot;
        } entries[] = {{2, 0}, {6, 1}, {10, 6}, {14, 4}, {18, 7}, {36, 9}};
        for (const auto& e : entries) {
            const double r = word(e.first), g = (word(e.first + 1) + word(e.first + 2)) / 2, b = word(e.first + 3);
            if (r == 0 || b == 0 || g == 0) continue;
            const QelERawInfoWBPreset& p = raw->m_WBPreset[e.slot];
            EXPECT_TRUE(p.m_WB.m_bValid) << e.slot;
            EXPECT_NEAR(p.m_dBrightnessGain, 1.403, 1e-12) << e.slot;
            EXPECT_NEAR(p.m_WB.m_dGainR, g / r, 1e-9) << e.slot;
            EXPECT_NEAR(p.m_WB.m_dGainB, g / b, 1e-9) << e.slot;
        }
        ++checked;
    }
    std::printf("D30 tables checked: %d\n", checked);
}

// Each recogniser claims exactly the files of its format whose data lie in the file; no Canon
// recogniser claims any other sample.
TEST_F(QelEISInputBayerCanonSamples, RecognisersClaimExactlyTheirCompleteFiles) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("dcraw");
    int32_t claimedTotal = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        const Kind kind = KindOf(data.substr(0, 512));
        bool complete = false;
        if (kind != Kind::kNone) {
            int32_t w, h;
            std::vector<uint16_t> v;
            std::string which;
            complete = PeerRaw(Bytes(data), Ext(kind), &w, &h, &v, &which);
        }
        QelEISInputBayerCRW crw;
        QelEISInputBayerCanonRawTiff tiff;
        QelEISInputBayerCR2 cr2;
        const struct {
            QelZFileFormatChecker* checker;
            Kind kind;
        } checkers[] = {{&crw, Kind::kCRW}, {&tiff, Kind::kRawTiff}, {&cr2, Kind::kCR2}};
        for (const auto& c : checkers) {
            bool claimed = false;
            if (data.size() >= size_t(c.checker->ZizuvoroGetPreCheckBytes()) &&
                c.checker->ZizuvoroPreCheck(reinterpret_cast<const unsigned char*>(data.data()))) {
                QelZStorageMemBrowse storage(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
                claimed = c.checker->ZizuvoroCheck(storage);
            }
            EXPECT_EQ(claimed, kind == c.kind && complete) << path << " / " << Ext(c.kind);
            if (claimed) {
                ++claimedTotal;
                EXPECT_LE(c.checker->GetCheckedValue(), data.size()) << path;
            }
        }
    }
    EXPECT_GT(claimedTotal, 0);
}
