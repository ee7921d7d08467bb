// The Kodak, Nikon, Epson, Sony SR2 and Minolta inputs on every file of their kinds in the samples
// folder (by extension or by the file type exiftool finds in the content): a file is either read
// equal to LibRaw's unprocessed raw values inside the valid area, or refused by the pre-check, the
// full check, the open or its first line with a status, and then only for a camera outside the
// inputs' lists or raw data that are missing or cut short (told from the file's tags). The
// recogniser test runs every sample file through the six inputs' checks: each claims exactly the
// files of its format whose data lie in the file, and never another input's synthetic file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerDCR.h"
#include "qele/raw/QelEISInputBayerERF.h"
#include "qele/raw/QelEISInputBayerKDC.h"
#include "qele/raw/QelEISInputBayerMRW.h"
#include "qele/raw/QelEISInputBayerNEF.h"
#include "qele/raw/QelEISInputBayerSR2.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qele/raw/RawInputsTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/rawcodec/RawPeer.h"
#include "support/TestSupport.h"

using namespace rawin_test;

namespace {

const char* const kKinds[] = {"KDC", "DCR", "NEF", "ERF", "SR2", "MRW"};

std::unique_ptr<QelEISInputBayerBase> NewInput(const std::string& kind) {
    if (kind == "KDC") return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerKDC);
    if (kind == "DCR") return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerDCR);
    if (kind == "NEF") return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerNEF);
    if (kind == "ERF") return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerERF);
    if (kind == "SR2") return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerSR2);
    return std::unique_ptr<QelEISInputBayerBase>(new QelEISInputBayerMRW);
}

std::vector<double> Numbers(const morvelin_peer::JsonValue& v) {
    std::vector<double> out;
    if (v.kind == morvelin_peer::JsonValue::kNumber) return {v.number};
    std::istringstream in(v.text);
    double x;
    while (in >> x) out.push_back(x);
    return out;
}

struct Facts {
    std::string kind;         // one of kKinds, or empty
    std::string make, model;
    bool dataOutside = false; // strips (or the MRW raw rows) reach past the end of the file
    bool dataShort = false;   // raw data missing or cut short (outside, or too few bytes)
};

uint32_t BE32(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
           uint8_t(d[at + 3]);
}

// The file's kind and whether its raw data are all there, from exiftool's tags (the object of
// the file in exiftool's JSON with family-1 groups) and the container.
void ReadFacts(const std::string& path, const std::string& data, const morvelin_peer::JsonValue& tags, Facts* f) {
    std::string ext = path.substr(path.find_last_of('.') + 1);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::map<std::string, std::map<std::string, std::vector<double>>> groups;
    std::string fileType;
    for (const auto& m : tags.members) {
        const size_t colon = m.first.find(':');
        if (colon == std::string::npos) continue;
        const std::string group = m.first.substr(0, colon), name = m.first.substr(colon + 1);
        if (name == "FileType") fileType = m.second.text;
        if (group == "IFD0" && name == "Make") f->make = m.second.text;
        if (group == "IFD0" && name == "Model") f->model = m.second.text;
        groups[group][name] = Numbers(m.second);
    }
    for (const char* k : kKinds)
        if (ext == k || fileType == k) f->kind = k;
    const double size = double(data.size());
    for (auto& g : groups) {
        auto& v = g.second;
        const auto& off = v["StripOffsets"];
        const auto& cnt = v["StripByteCounts"];
        double total = 0;
        for (size_t i = 0; i < off.size() && i < cnt.size(); ++i) {
            if (off[i] + cnt[i] > size) f->dataOutside = true;
            total += cnt[i];
        }
        // A raw directory whose strips cannot hold one bit a sample.
        const auto& w = v["ImageWidth"];
        const auto& h = v["ImageHeight"];
        const auto& p = v["PhotometricInterpretation"];
        if (!w.empty() && !h.empty() && !p.empty() && p[0] == 32803 && total < w[0] * h[0] / 8) f->dataShort = true;
    }
    if (data.size() >= 8 && data.compare(0, 4, std::string("\0MRM", 4)) == 0) {
        // The MRM blocks, then the raw rows of the PRD block's size.
        const uint64_t start = 8 + uint64_t(BE32(data, 4));
        uint64_t need = 0;
        for (size_t at = 8; at + 8 <= data.size() && at + 8 <= start;) {
            const uint32_t len = BE32(data, at + 4);
            if (data.compare(at, 4, std::string("\0PRD", 4)) == 0 && at + 8 + 18 <= data.size()) {
                const uint64_t h = uint8_t(data[at + 16]) << 8 | uint8_t(data[at + 17]);
                const uint64_t w = uint8_t(data[at + 18]) << 8 | uint8_t(data[at + 19]);
                need = uint8_t(data[at + 24]) == 12 ? h * ((w * 12 + 7) / 8) : h * w * 2;
            }
            at += 8 + size_t(len);
        }
        if (start + need > data.size() || need == 0) f->dataOutside = true;
    }
    f->dataShort = f->dataShort || f->dataOutside;
}

// Models the inputs' camera lists admit (empty: any model).
bool Listed(const Facts& f) {
    if (f.kind == "KDC") {
        std::string m = f.model;
        for (char& c : m) c = char(std::toupper(static_cast<unsigned char>(c)));
        return m == "KODAK P850 ZOOM DIGITAL CAMERA" || m == "KODAK P880 ZOOM DIGITAL CAMERA";
    }
    if (f.kind == "NEF") {
        static const std::set<std::string> models = {
            "NIKON D1 ", "NIKON D1X", "NIKON D1H", "NIKON D2X", "NIKON D2H", "NIKON D100 ", "NIKON D70",
            "NIKON D2Hs", "NIKON D50", "NIKON D70s", "NIKON D200", "NIKON D2Xs", "NIKON D80", "NIKON D40",
            "NIKON D40X", "NIKON D3", "NIKON D300", "NIKON D60", "NIKON D700", "NIKON D90", "NIKON D3X",
            "NIKON D5000", "NIKON D300S", "NIKON D3000", "NIKON D3S", "E5000", "E5700", "E8700", "E5400",
            "E8400", "E8800", "COOLPIX P6000"};
        return models.count(f.model) != 0;
    }
    if (f.kind == "SR2") return f.model == "DSC-R1";
    return true;
}

// Pre-check and full check of one input on bytes.
bool Claims(QelEISInputBayerBase& input, const std::string& data) {
    if (data.size() < size_t(input.ZizuvoroGetPreCheckBytes())) return false;
    if (!input.ZizuvoroPreCheck(reinterpret_cast<const unsigned char*>(data.data()))) return false;
    QelZStorageMemBrowse s(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
    return input.ZizuvoroCheck(s);
}

std::vector<std::pair<std::string, Facts>> SampleFacts() {
    std::vector<std::pair<std::string, Facts>> out;
    const std::vector<std::string> paths = morvelin_test::FilesBelow(morvelin_test::SamplesDir());
    std::map<std::string, morvelin_peer::JsonValue> byFile;
    std::string err;
    EXPECT_TRUE(morvelin_peer::RunExiftoolJson("-G1 -n", paths, &byFile, &err)) << err;
    for (const std::string& path : paths) {
        Facts f;
        ReadFacts(path, morvelin_test::ReadWholeFile(path), byFile[path], &f);
        out.emplace_back(path, f);
    }
    return out;
}

}  // namespace

TEST(RawInputsSamples, EveryFileOfTheKindsReadsLikeThePeerOrIsRefusedForAReason) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    MORVELIN_REQUIRE_TOOL("unprocessed_raw");
    int32_t files = 0;
    for (const auto& pf : SampleFacts()) {
        const std::string& path = pf.first;
        const Facts& f = pf.second;
        if (f.kind.empty()) continue;
        ++files;
        SCOPED_TRACE(path + " (" + f.kind + ", " + f.model + ")");
        const std::string data = morvelin_test::ReadWholeFile(path);
        const Bytes bytes(data.begin(), data.end());
        std::unique_ptr<QelEISInputBayerBase> checker = NewInput(f.kind);
        const bool claimed = Claims(*checker, data);
        // The open and the first line of the valid area.
        dngtest::UseDefaultImageInfo();
        std::unique_ptr<QelEISInputBayerBase> node = NewInput(f.kind);
        QelZStorageMemBrowse storage(bytes.data(), uint32_t(bytes.size()));
        int16_t st = node->Open(&storage, -2);
        _QELZRECT valid{0, 0, 0, 0};
        if (st == 0) {
            valid = node->GetImageValidRect();
            if (valid.right <= valid.left) st = -1;
        }
        std::vector<uint16_t> first;
        if (st == 0) {
            const _QELZRECT row{valid.left, valid.top, valid.right, valid.top + 1};
            first = dngtest::ReadWords(*node, &row, &st);
        }
        if (!claimed || st != 0) {
            EXPECT_TRUE(!Listed(f) || f.dataShort) << "refused (status " << st << ", claimed " << claimed
                                                   << ") although listed with its data present";
            continue;
        }
        // Decoded: every sample of the valid area equals the peer's.
        raw_peer::Image peer;
        ASSERT_TRUE(raw_peer::UnprocessedRaw(path, &peer, f.kind)) << peer.said;
        int16_t rst = -1;
        const std::vector<uint16_t> got = dngtest::ReadWords(*node, &valid, &rst);
        ASSERT_EQ(rst, 0);
        ASSERT_GE(peer.width, valid.right);
        ASSERT_GE(peer.height, valid.bottom);
        const int32_t w = valid.right - valid.left;
        int64_t bad = 0;
        for (int32_t y = valid.top; y < valid.bottom; ++y)
            for (int32_t x = valid.left; x < valid.right; ++x)
                if (got[size_t(y - valid.top) * size_t(w) + size_t(x - valid.left)] != peer.at(x, y) && bad++ < 4)
                    ADD_FAILURE() << x << "," << y;
        EXPECT_EQ(bad, 0);
    }
    EXPECT_GT(files, 0) << "no file of these kinds in the samples folder";
}

TEST(RawInputsSamples, RecogniserClaimsExactlyItsCompleteFiles) {
    // The synthetic file of each input: claimed by it and by no other.
    std::map<std::string, Bytes> synthetic;
    {
        synthetic["KDC"] = MakeKdc(2616, 8, Samples(2616, 8, 12)).bytes;
        DcrSpec d;
        d.width = 4008, d.height = 8;
        d.strip = raw_enc::EncodeKodakCFA(4008, 8, 3).data;
        synthetic["DCR"] = MakeDcr(d);
        NefSpec n;
        n.strip = PackRows(Samples(n.width, n.height, 12), n.width, n.height, PackPairs12);
        synthetic["NEF"] = MakeNef(n);
        synthetic["ERF"] = MakeErf(96, 8, PackRows(Samples(96, 8, 12), 96, 8, PackTenIn16));
        synthetic["SR2"] = MakeSr2(64, 8, Bytes(64 * 8 * 2, 3));
        synthetic["MRW"] = MakeMrw(64, 8, PackRows(Samples(64, 8, 12), 64, 8, PackPairs12), true);
    }
    for (const auto& s : synthetic)
        for (const char* kind : kKinds) {
            std::unique_ptr<QelEISInputBayerBase> input = NewInput(kind);
            EXPECT_EQ(Claims(*input, std::string(s.second.begin(), s.second.end())), s.first == kind)
                << s.first << " file, " << kind << " input";
        }
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const auto& pf : SampleFacts()) {
        const std::string data = morvelin_test::ReadWholeFile(pf.first);
        const Facts& f = pf.second;
        for (const char* kind : kKinds) {
            std::unique_ptr<QelEISInputBayerBase> input = NewInput(kind);
            // KDC: the little-endian layout of the two compact models.
            const bool format = f.kind == kind && (f.kind != "KDC" || f.make == "EASTMAN KODAK COMPANY");
            EXPECT_EQ(Claims(*input, data), format && !f.dataOutside) << pf.first << ", " << kind << " input";
        }
    }
}
