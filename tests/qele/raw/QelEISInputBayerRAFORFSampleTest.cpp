// The RAF and ORF inputs on every file of the samples folder. The recognisers (pre-check, then
// full check) claim exactly the files of their formats (by content) whose raw data lie inside
// the file. Every RAF or ORF file (by extension or content) either decodes bit for bit like
// LibRaw's unprocessed raw values inside the valid area, or is refused by the open or its lines
// with a status, never with zeros as data; a refusal is accepted only for a file whose raw data
// are missing or cut short, or whose family has no layout kind. RAF white-balance levels and crop
// agree with exiftool's RAF group.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerORF.h"
#include "qele/raw/QelEISInputBayerRAF.h"
#include "qele/raw/RawInputTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "support/TestSupport.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                              : 0xFFFFFFFFu;
}

bool IsRaf(const std::vector<uint8_t>& b) {
    return b.size() >= 16 && std::equal(b.begin(), b.begin() + 16, "FUJIFILMCCD-RAW ");
}
bool IsOrf(const std::vector<uint8_t>& b) {
    if (b.size() < 4) return false;
    const std::string h(b.begin(), b.begin() + 4);
    return h == "IIRO" || h == "MMOR" || h == "IIRS";
}

// The raw data named by the RAF header lie inside the file (the second raw image too).
bool RafDataInside(const std::vector<uint8_t>& b) {
    if (b.size() < 148) return false;
    const uint64_t end = uint64_t(BE32(b, 100)) + BE32(b, 104);
    if (BE32(b, 100) == 0 || BE32(b, 104) == 0 || end > b.size()) return false;
    const bool extended = std::equal(b.begin() + 16, b.begin() + 20, "0201");
    if (extended && int32_t(BE32(b, 128)) > 0 && BE32(b, 132) > 0) {
        uint64_t x = BE32(b, 128);
        if (x <= end) x = end;
        if (x + BE32(b, 132) > b.size()) return false;
    }
    return true;
}

std::vector<double> Numbers(const morvelin_peer::JsonValue& v) {
    std::vector<double> out;
    if (v.kind == morvelin_peer::JsonValue::kNumber) return {v.number};
    std::istringstream in(v.text);
    double x;
    while (in >> x) out.push_back(x);
    return out;
}

std::map<std::string, std::vector<double>> ExiftoolGroup(const std::string& path, const std::string& group) {
    std::vector<morvelin_peer::ExiftoolTag> tags;
    std::string err;
    std::map<std::string, std::vector<double>> out;
    if (!morvelin_peer::RunExiftool(path, &tags, &err, "-n")) return out;
    for (const auto& t : tags)
        if (t.group == group) out[t.name] = Numbers(t.value);
    return out;
}

// The ORF's strips lie inside the file (exiftool's IFD 0).
bool OrfDataInside(const std::string& path, size_t size) {
    const auto ifd0 = ExiftoolGroup(path, "IFD0");
    auto o = ifd0.find("StripOffsets"), c = ifd0.find("StripByteCounts");
    if (o == ifd0.end() || c == ifd0.end() || o->second.empty() || o->second.size() != c->second.size()) return false;
    for (size_t i = 0; i < o->second.size(); ++i)
        if (o->second[i] + c->second[i] > double(size)) return false;
    return true;
}

template <typename Node>
bool Claims(const std::vector<uint8_t>& bytes) {
    Node node;
    QelZFileFormatChecker& checker = node;
    const int32_t n = checker.ZizuvoroGetPreCheckBytes();
    if (bytes.size() < size_t(n) || !checker.ZizuvoroPreCheck(bytes.data())) return false;
    QelZStorageMemBrowse s(bytes.data(), uint32_t(bytes.size()));
    return checker.ZizuvoroCheck(s);
}

// Opens and reads every line; the first failing status (0 when all lines were read).
template <typename Node>
int16_t OpenAndRead(const std::vector<uint8_t>& bytes, std::unique_ptr<rawtest::Opened<Node>>* out,
                    std::vector<uint16_t>* samples) {
    *out = rawtest::Open<Node>(bytes, 17);
    if ((*out)->status != 0) return (*out)->status;
    int16_t st = -1;
    *samples = rawtest::ReadWords(*(*out)->node, nullptr, &st);
    return st;
}

template <typename Node>
void CompareWithLibRaw(const std::string& path, const std::vector<uint8_t>& bytes, const char* ext) {
    std::unique_ptr<rawtest::Opened<Node>> o;
    std::vector<uint16_t> ours;
    const int16_t st = OpenAndRead<Node>(bytes, &o, &ours);
    int32_t w = 0, h = 0;
    std::vector<uint16_t> peer;
    const bool peerRead = rawtest::UnprocessedRaw(bytes, std::string("sample.") + ext, &w, &h, &peer);
    if (st != 0) {
        // Refused with a status: only for data missing or cut short, or a sensor layout the
        // input does not know (the open's refusal).
        EXPECT_TRUE(o->status != 0 || !peerRead) << path << ": lines fail (" << st << ") where LibRaw reads the file";
        return;
    }
    ASSERT_TRUE(peerRead) << path << ": our input reads a file LibRaw cannot";
    const _QELZRECT img = o->node->GetImageRect();
    ASSERT_EQ(w, img.right) << path;
    ASSERT_EQ(h, img.bottom) << path;
    const _QELZRECT v = o->node->GetImageValidRect();
    int32_t bad = 0;
    for (int32_t y = v.top; y < v.bottom; ++y)
        for (int32_t x = v.left; x < v.right; ++x) {
            const size_t i = size_t(y) * w + x;
            if (ours[i] != peer[i] && bad++ < 3) ADD_FAILURE() << path << " (" << x << ", " << y << "): " << ours[i] << " != " << peer[i];
        }
    EXPECT_EQ(bad, 0) << path;
}

}  // namespace

TEST(QelEISInputBayerRAFORFSamples, RecognisersClaimExactlyTheirFilesWithData) {
    MORVELIN_REQUIRE_SAMPLES();
    int32_t files = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ++files;
        const bool raf = IsRaf(bytes) && RafDataInside(bytes);
        const bool orf = IsOrf(bytes) && OrfDataInside(path, bytes.size());
        EXPECT_EQ(Claims<QelEISInputBayerRAF>(bytes), raf) << path;
        EXPECT_EQ(Claims<QelEISInputBayerORF>(bytes), orf) << path;
    }
    EXPECT_GT(files, 0);
}

TEST(QelEISInputBayerRAFORFSamples, EveryRafAndOrfDecodesLikeLibRawOrFailsWithStatus) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    const bool old = QelZGlobalFlags::m_bRAFWBCorrection;
    QelZGlobalFlags::m_bRAFWBCorrection = true;
    int32_t seen = 0;
    for (const std::string& path : morvelin_test::FilesBelow(morvelin_test::SamplesDir())) {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        std::string ext = path.substr(path.find_last_of('.') + 1);
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (IsRaf(bytes) || ext == "raf") {
            ++seen;
            CompareWithLibRaw<QelEISInputBayerRAF>(path, bytes, "raf");
            // The record's white balance, presets and crop against exiftool's RAF group.
            auto o = rawtest::Open<QelEISInputBayerRAF>(bytes, 17);
            if (o->status != 0) continue;
            const auto g = ExiftoolGroup(path, "RAF");
            const uint32_t family = o->node->GetCompatibleCode() & 0xFFFF00;
            const QelERawInfo* raw = o->Raw();
            ASSERT_TRUE(raw);
            if (family == 0x392000 || family == 0x392200 || family == 0x392600) {
                auto preset = [&](const char* tag, int slot) {
                    auto it = g.find(tag);
                    if (it == g.end() || it->second.size() != 4 || it->second[0] + it->second[2] == 0) return;
                    const std::vector<double>& l = it->second;
                    SCOPED_TRACE(tag);
                    EXPECT_TRUE(raw->m_WBPreset[slot].m_WB.m_bValid) << path;
                    EXPECT_DOUBLE_EQ(raw->m_WBPreset[slot].m_WB.m_dGainR, 2 * l[1] / (l[0] + l[2])) << path;
                    EXPECT_DOUBLE_EQ(raw->m_WBPreset[slot].m_WB.m_dGainB, 2 * l[3] / (l[0] + l[2])) << path;
                };
                preset("WB_GRGBLevelsAuto", 8);
                preset("WB_GRGBLevelsDaylight", 0);
                preset("WB_GRGBLevelsCloudy", 1);
                preset("WB_GRGBLevelsTungsten", 6);
                auto as = g.find("WB_GRGBLevels");
                if (as != g.end() && as->second.size() == 4 && as->second[0] && as->second[2]) {
                    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, as->second[1] / as->second[0]) << path;
                    EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, as->second[3] / as->second[2]) << path;
                }
                auto tl = g.find("RawImageCropTopLeft"), cs = g.find("RawImageCroppedSize");
                if (tl != g.end() && cs != g.end() && tl->second.size() == 2 && cs->second.size() == 2) {
                    // exiftool gives the corner as top, left and the size as width, height.
                    const int32_t shift = family == 0x392600 ? 0 : 1;
                    const _QELZRECT img = o->node->GetImageRect();
                    const int64_t l = int64_t(tl->second[1]) + shift, t = int64_t(tl->second[0]) + shift;
                    const _QELZRECT v = o->node->GetImageValidRect();
                    EXPECT_EQ(v.left, std::min<int64_t>(l, img.right)) << path;
                    EXPECT_EQ(v.top, std::min<int64_t>(t, img.bottom)) << path;
                    EXPECT_EQ(v.right, std::min<int64_t>(l + int64_t(cs->second[0]), img.right)) << path;
                    EXPECT_EQ(v.bottom, std::min<int64_t>(t + int64_t(cs->second[1]), img.bottom)) << path;
                }
            }
        } else if (IsOrf(bytes) || ext == "orf") {
            ++seen;
            CompareWithLibRaw<QelEISInputBayerORF>(path, bytes, "orf");
        }
    }
    QelZGlobalFlags::m_bRAFWBCorrection = old;
    RecordProperty("files", seen);
}
