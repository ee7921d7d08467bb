// Every CIFF file of the samples folder read by the CIFF reader and compared with the peers:
// exiftool's verbose listing (the stored values of each record, the position and length of every
// record), dcraw's full raw size, and LibRaw's unprocessed_raw for the full check.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/CiffTestSupport.h"
#include "qelz/rawcodec/QelZCRW.h"
#include "support/TestSupport.h"

namespace {

// One record of exiftool's verbose listing, with the values of its binary sub-directory (the
// record's element number -> the stored value as printed) when exiftool splits it up.
struct PeerRecord {
    std::string name;
    std::string value;  // the value printed on the record's own line
    int64_t bytes = -1;
    int64_t offset = -1;  // file position of the data (first dumped line)
    std::map<int, std::string> elements;
};

// Runs `exiftool -v3 -u` and collects the CIFF records by type (storage bits cleared); the first
// record of a type wins, as in the reader.
std::map<int, PeerRecord> RunVerbose(const std::string& path) {
    std::string out;
    morvelin_peer::Run("exiftool -v3 -u " + morvelin_peer::ShellQuote(path), &out);
    std::map<int, PeerRecord> records;
    std::istringstream in(out);
    std::string line;
    const std::regex entry(R"(^\d+\)\s+(\S+)(?: = (.*)| .*)?$)");
    const std::regex tag(R"(^- Tag 0x([0-9a-f]+) \((\d+) bytes)");
    const std::regex hex(R"(^([0-9a-f]+): )");
    const std::regex element(R"(^(\S+) = (.*)$)");
    PeerRecord current;
    int currentTag = -1, currentDepth = -1;
    int binaryTag = -1, binaryDepth = -1;
    std::string pendingName, pendingValue;
    bool inElement = false;
    int elementDepth = -1;
    auto flush = [&]() {
        if (currentTag >= 0 && !records.count(currentTag)) records[currentTag] = current;
    };
    while (std::getline(in, line)) {
        size_t i = 0;
        int depth = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '|')) {
            if (line[i] == '|') ++depth;
            ++i;
        }
        const std::string text = line.substr(i);
        std::smatch m;
        if (std::regex_match(text, m, entry)) {
            flush();
            current = PeerRecord();
            current.name = m[1];
            current.value = m[2];
            currentTag = -2;  // until its tag line
            currentDepth = depth;
            inElement = false;
            if (depth < binaryDepth) binaryTag = binaryDepth = -1;
        } else if (std::regex_search(text, m, tag)) {
            const int id = std::stoi(m[1], nullptr, 16);
            if (inElement && depth == elementDepth && binaryTag >= 0) {
                auto it = records.find(binaryTag);
                if (it != records.end() && !it->second.elements.count(id))
                    it->second.elements[id] = pendingValue;
                inElement = false;
            } else if (currentTag == -2 && depth == currentDepth) {
                currentTag = id & 0x3FFF;
                current.bytes = std::stoll(m[2]);
            }
        } else if (std::regex_search(text, m, hex)) {
            if (currentTag >= 0 && current.offset < 0 && !inElement && depth == currentDepth)
                current.offset = std::stoll(m[1], nullptr, 16);
        } else if (text.rfind("+ [BinaryData directory", 0) == 0) {
            flush();
            binaryTag = currentTag;
            binaryDepth = depth + 1;
        } else if (binaryTag >= 0 && depth == binaryDepth && std::regex_match(text, m, element)) {
            pendingName = m[1];
            pendingValue = m[2];
            inElement = true;
            elementDepth = depth;
        }
    }
    flush();
    return records;
}

std::vector<long long> Numbers(const std::string& s) {
    std::vector<long long> v;
    std::istringstream in(s);
    double x;
    while (in >> x) v.push_back(std::llround(x));
    return v;
}

long long ElementValue(const PeerRecord& r, int element) {
    auto it = r.elements.find(element);
    if (it == r.elements.end()) return -999999;
    const std::vector<long long> v = Numbers(it->second);
    return v.empty() ? -999999 : v[0];
}

// dcraw's "Full size" (width, height), or (-1, -1).
std::pair<int, int> DcrawFullSize(const std::string& path) {
    std::string out;
    morvelin_peer::Run("dcraw -i -v " + morvelin_peer::ShellQuote(path), &out);
    std::smatch m;
    static const std::regex full(R"(Full size:\s+(\d+) x (\d+))");
    if (std::regex_search(out, m, full)) return {std::stoi(m[1]), std::stoi(m[2])};
    return {-1, -1};
}

// True when unprocessed_raw unpacks the raw data (run on a copy: it writes beside its input).
bool PeerDecodes(const std::string& path, std::string* said) {
    morvelin_test::TempDir dir;
    const std::string copy = dir.file("f.crw");
    std::filesystem::copy_file(path, copy);
    morvelin_peer::Run("unprocessed_raw " + morvelin_peer::ShellQuote(copy) + " 2>&1", said);
    return said->find("Unpacked") != std::string::npos &&
           said->find("Cannot unpack") == std::string::npos &&
           said->find("Unexpected end of file") == std::string::npos;
}

}  // namespace

class CRWSamples : public ciff_test::CiffSamplesFixture {};

TEST_F(CRWSamples, GettersEqualExiftoolRecords) {
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        QelZCRW crw;
        ASSERT_EQ(crw.Read(&s), 0);
        const std::map<int, PeerRecord> peer = RunVerbose(path);
        ASSERT_FALSE(peer.empty());
        auto rec = [&](int id) -> const PeerRecord* {
            auto it = peer.find(id & 0x3FFF);
            return it == peer.end() ? nullptr : &it->second;
        };
        auto u16 = [](long long v) { return uint16_t(v & 0xFFFF); };
        // Every CRW carries these; their absence would mean the listing was not understood.
        ASSERT_NE(rec(QelZCRW::kMakeModel), nullptr);
        ASSERT_NE(rec(QelZCRW::kCameraInfo), nullptr);
        ASSERT_NE(rec(QelZCRW::kCensorInfo), nullptr);

        // Make and model.
        if (const PeerRecord* r = rec(QelZCRW::kMakeModel)) {
            EXPECT_EQ(std::string(crw.GetMake()), r->elements.at(0));
            EXPECT_EQ(std::string(crw.GetModel()), r->elements.at(6));
        } else {
            EXPECT_STREQ(crw.GetMake(), "");
        }
        // Camera model id.
        _QELCIFF_CAMERA_INFO cam{};
        if (const PeerRecord* r = rec(QelZCRW::kCameraInfo)) {
            ASSERT_EQ(crw.GetCameraInfo(&cam), 0);
            EXPECT_EQ((long long)cam.id, Numbers(r->value).at(0));
        } else {
            EXPECT_EQ(crw.GetCameraInfo(&cam), -1);
        }
        // Image specification.
        _QELCIFF_IMAGE_SPEC spec{};
        if (const PeerRecord* r = rec(QelZCRW::kImageSpec)) {
            ASSERT_EQ(crw.GetImageSpec(&spec), 0);
            EXPECT_EQ((long long)spec.width, ElementValue(*r, 0));
            EXPECT_EQ((long long)spec.height, ElementValue(*r, 1));
            EXPECT_NEAR(spec.pixelAspect, std::stod(r->elements.at(2)), 1e-6);
            EXPECT_EQ((long long)spec.rotation, ElementValue(*r, 3));
            EXPECT_EQ((long long)spec.componentBitDepth, ElementValue(*r, 4));
            EXPECT_EQ((long long)spec.colorBitDepth, ElementValue(*r, 5));
            EXPECT_EQ((long long)spec.colorBW, ElementValue(*r, 6));
        } else {
            EXPECT_EQ(crw.GetImageSpec(&spec), -1);
        }
        // Date as seconds.
        uint32_t seconds = 0;
        if (const PeerRecord* r = rec(QelZCRW::kDateTime)) {
            ASSERT_EQ(crw.GetDateTime(&seconds), 0);
            EXPECT_EQ((long long)seconds, ElementValue(*r, 0));
        } else {
            EXPECT_EQ(crw.GetDateTime(&seconds), -1);
        }
        // Exposure and shot values: index k is the record's element k + 1.
        _QELCIFF_EXPOSURE_INFO ex;
        if (const PeerRecord* r = rec(QelZCRW::kExposureInfo)) {
            ASSERT_EQ(crw.GetExposureInfo(&ex), 0);
            ASSERT_FALSE(r->elements.empty());
            for (const auto& e : r->elements) {
                if (e.first >= 1 && e.first <= 32) {
                    EXPECT_EQ(ex.value[e.first - 1], u16(ElementValue(*r, e.first))) << e.first;
                }
            }
        } else {
            EXPECT_EQ(crw.GetExposureInfo(&ex), -1);
        }
        _QELCIFF_SHOT_INFO shot;
        if (const PeerRecord* r = rec(QelZCRW::kShotInfo)) {
            ASSERT_EQ(crw.GetShotInfo(&shot), 0);
            ASSERT_FALSE(r->elements.empty());
            for (const auto& e : r->elements) {
                if (e.first >= 1 && e.first <= 46) {
                    EXPECT_EQ(shot.value[e.first - 1], u16(ElementValue(*r, e.first))) << e.first;
                }
            }
        } else {
            EXPECT_EQ(crw.GetShotInfo(&shot), -1);
        }
        _QELCIFF_FOCAL_INFO focal;
        if (const PeerRecord* r = rec(QelZCRW::kFocalInfo)) {
            ASSERT_EQ(crw.GetFocalInfo(&focal), 0);
            for (const auto& e : r->elements)
                EXPECT_EQ(focal.value[e.first], u16(ElementValue(*r, e.first))) << e.first;
        } else {
            EXPECT_EQ(crw.GetFocalInfo(&focal), -1);
        }
        // Sensor information and the raw size.
        _QELCIFF_CENSOR_INFO sensor;
        if (const PeerRecord* r = rec(QelZCRW::kCensorInfo)) {
            ASSERT_EQ(crw.GetCensorInfo(&sensor), 0);
            for (const auto& e : r->elements) {
                if (e.first >= 1 && e.first <= 16) {
                    EXPECT_EQ(sensor.value[e.first - 1], u16(ElementValue(*r, e.first))) << e.first;
                }
            }
            EXPECT_EQ(crw.GetRawImageWidth(), ElementValue(*r, 1));
            EXPECT_EQ(crw.GetRawImageHeight(), ElementValue(*r, 2));
        } else {
            EXPECT_EQ(crw.GetCensorInfo(&sensor), -1);
            EXPECT_LT(crw.GetRawImageWidth(), 0);
        }
        // Decoder table: table number, compressed data offset and length.
        QelZBuffer<uint8_t> table;
        if (const PeerRecord* r = rec(QelZCRW::kDecoderTable)) {
            ASSERT_EQ(crw.GetDecorderTable(&table), 0);
            ASSERT_EQ(table.GetCount(), r->bytes);
            ASSERT_GE(table.GetCount(), 16);
            auto word = [&](int k) {
                const uint8_t* p = table.GetData() + 4 * k;
                return crw.IsBigEndian()
                           ? (long long)((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (p[2] << 8) | p[3])
                           : (long long)((uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (p[1] << 8) | p[0]);
            };
            EXPECT_EQ(word(0), ElementValue(*r, 0));
            EXPECT_EQ(word(2), ElementValue(*r, 2));
            EXPECT_EQ(word(3), ElementValue(*r, 3));
        } else {
            EXPECT_EQ(crw.GetDecorderTable(&table), -1);
        }
        // White-balance tables: entry e is the record's elements 1 + 4e to 4 + 4e.
        QelZBuffer<_QELCIFF_WB_PARAM> wb;
        if (const PeerRecord* r = rec(QelZCRW::kWBParam)) {
            ASSERT_EQ(crw.GetWBParam(&wb), 0);
            EXPECT_EQ(wb.GetCount(), int32_t((r->bytes / 2 - 1) / 4));
            for (const auto& e : r->elements) {
                const std::vector<long long> v = Numbers(e.second);
                for (size_t c = 0; c < v.size(); ++c) {
                    const long long k = e.first - 1 + static_cast<long long>(c);
                    if (k >= 0 && k / 4 < wb.GetCount()) {
                        EXPECT_EQ(wb[int32_t(k / 4)].value[k % 4], u16(v[c])) << e.first;
                    }
                }
            }
        } else {
            EXPECT_EQ(crw.GetWBParam(&wb), -1);
        }
        // Long lists are cut short in the listing: these two are compared with the file's bytes
        // at the position and length exiftool gives.
        auto stored = [&](const PeerRecord& r, int k) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data()) + r.offset + 2 * k;
            return uint16_t(crw.IsBigEndian() ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
        };
        if (const PeerRecord* r = rec(QelZCRW::kD30WBTable2)) {
            ASSERT_EQ(crw.GetD30WBTable2(&wb), 0);
            ASSERT_GE(r->offset, 0);
            ASSERT_EQ(wb.GetCount(), int32_t((r->bytes / 2 - 1) / 4));
            for (int32_t k = 0; k < 4 * wb.GetCount(); ++k)
                EXPECT_EQ(wb[k / 4].value[k % 4], stored(*r, k + 1)) << k;
        } else {
            EXPECT_EQ(crw.GetD30WBTable2(&wb), -1);
        }
        _QELCIFF_D30_WB_TABLE d30;
        if (const PeerRecord* r = rec(QelZCRW::kD30WBTable); r && r->bytes >= 80) {
            ASSERT_EQ(crw.GetD30WBTable(&d30), 0);
            ASSERT_GE(r->offset, 0);
            for (int k = 0; k < 40; ++k) EXPECT_EQ(d30.value[k], stored(*r, k)) << k;
        } else {
            EXPECT_EQ(crw.GetD30WBTable(&d30), -1);
        }
        _QELCIFF_CENSOR_INFO2 sensor2;
        const PeerRecord* s2 = rec(QelZCRW::kCensorInfo2);
        EXPECT_EQ(crw.GetCensorInfo2(&sensor2), s2 && s2->bytes >= 148 ? 0 : -1);
        uint16_t space = 0;
        if (const PeerRecord* r = rec(QelZCRW::kColorSpace)) {
            ASSERT_EQ(crw.GetColorSpace(&space), 0);
            EXPECT_EQ(space, Numbers(r->value).at(0));
        } else {
            EXPECT_EQ(crw.GetColorSpace(&space), -1);
        }
        int16_t gain = 0;
        if (const PeerRecord* r = rec(QelZCRW::kGainBase)) {
            ASSERT_EQ(crw.GetGainBase(&gain), 0);
            EXPECT_EQ(gain, Numbers(r->value).at(0));
        } else if (cam.id != QelZCRW::kCameraGainBase1024) {
            EXPECT_EQ(crw.GetGainBase(&gain), -1);
        }
        // Positions of the raw data and the embedded images.
        struct Offset {
            uint16_t type;
            int32_t got;
        } offsets[] = {{QelZCRW::kRawData, crw.GetRawImageOffset()},
                       {QelZCRW::kScreennailJpeg, crw.GetScreennailJpegOffset()},
                       {QelZCRW::kThumbnailJpeg, crw.GetThumbnailJpegOffset()}};
        for (const Offset& o : offsets) {
            const PeerRecord* r = rec(o.type);
            EXPECT_EQ(o.got, r ? r->offset : -1) << std::hex << o.type;
        }
    }
}

TEST_F(CRWSamples, RawSizeEqualsDcrawFullSize) {
    MORVELIN_REQUIRE_TOOL("dcraw");
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        QelZCRW crw;
        ASSERT_EQ(crw.Read(&s), 0);
        const std::pair<int, int> full = DcrawFullSize(path);
        ASSERT_GT(full.first, 0);
        EXPECT_EQ(crw.GetRawImageWidth(), full.first);
        EXPECT_EQ(crw.GetRawImageHeight(), full.second);
        QelZSize size;
        ASSERT_EQ(crw.GetImageSize(&size), 0);
        EXPECT_EQ(size, QelZSize(full.first, full.second));
    }
}

TEST_F(CRWSamples, FullCheckAgreesWithLibRaw) {
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    int decoded = 0, refused = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::string data = morvelin_test::ReadWholeFile(path);
        QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
        QelZCRW crw;
        int32_t length = -1;
        const int16_t st = crw.IsValidCRW(&s, &length);
        std::string said;
        if (PeerDecodes(path, &said)) {
            ++decoded;
            EXPECT_EQ(st, 0) << said;
            EXPECT_EQ(length, int32_t(data.size()));
        } else {
            ++refused;
            EXPECT_LT(st, 0) << said;
            EXPECT_EQ(length, -1);
        }
    }
    EXPECT_GT(decoded + refused, 0);
}
