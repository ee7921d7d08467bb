// The DNG input on every DNG-structured file of the samples folder (recognised by content): the
// samples it delivers equal LibRaw's unprocessed raw values (dcraw -D -4 where LibRaw cannot read
// the file) scaled from the file's white level to 4095, and its levels, areas, colour address,
// crop and as-shot white balance agree with exiftool. A file it refuses has a layout outside the
// input's table or data outside the file. The DNG recogniser accepts exactly the DNG-structured
// files whose data lie inside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qele/raw/DngInputTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

using namespace dngtest;
using morvelin_peer::ExiftoolTag;

namespace {

std::vector<double> Numbers(const morvelin_peer::JsonValue& v) {
    std::vector<double> out;
    if (v.kind == morvelin_peer::JsonValue::kNumber) {
        out.push_back(v.number);
        return out;
    }
    std::istringstream in(v.text);
    double x;
    while (in >> x) out.push_back(x);
    return out;
}

// The tags of one directory group of exiftool's output.
struct Group {
    std::string name;
    std::map<std::string, std::vector<double>> values;
    bool Has(const std::string& k) const { return values.count(k) != 0; }
    const std::vector<double>& Get(const std::string& k) const {
        static const std::vector<double> none;
        auto it = values.find(k);
        return it == values.end() ? none : it->second;
    }
};

struct FileFacts {
    bool dng = false;           // has DNGVersion
    bool dataInside = true;     // every strip and tile of every directory lies inside the file
    std::vector<Group> groups;  // directories with image data
    const Group* raw = nullptr; // the colour-filter or linear directory of full resolution
    const Group* ifd0 = nullptr;
};

bool ReadFactsUncached(const std::string& path, int64_t size, FileFacts* f) {
    std::vector<ExiftoolTag> tags;
    std::string err;
    if (!morvelin_peer::RunExiftool(path, &tags, &err, "-b")) return false;
    std::map<std::string, Group> byGroup;
    for (const ExiftoolTag& t : tags) {
        if (t.name == "DNGVersion") f->dng = true;
        Group& g = byGroup[t.group];
        g.name = t.group;
        g.values[t.name] = Numbers(t.value);
    }
    for (auto& kv : byGroup) f->groups.push_back(kv.second);
    for (const Group& g : f->groups) {
        for (const char* kind : {"Strip", "Tile"}) {
            const auto& off = g.Get(std::string(kind) + "Offsets");
            const auto& cnt = g.Get(std::string(kind) + "ByteCounts");
            for (size_t i = 0; i < off.size() && i < cnt.size(); ++i)
                if (off[i] + cnt[i] > double(size)) f->dataInside = false;
        }
        if (g.name == "IFD0") f->ifd0 = &g;
    }
    for (const Group& g : f->groups) {
        const auto& p = g.Get("PhotometricInterpretation");
        const auto& sub = g.Get("SubfileType");
        if (!p.empty() && (p[0] == 32803 || p[0] == 34892) && (sub.empty() || sub[0] == 0)) {
            f->raw = &g;
            break;
        }
    }
    return true;
}

// The raw directory holds enough strips or tiles to cover its image.
bool Covered(const Group& g) {
    const auto& w = g.Get("ImageWidth");
    const auto& h = g.Get("ImageHeight");
    if (w.empty() || h.empty()) return false;
    if (g.Has("TileWidth") && g.Has("TileLength")) {
        const double tw = g.Get("TileWidth")[0], tl = g.Get("TileLength")[0];
        if (tw <= 0 || tl <= 0) return false;
        return double(g.Get("TileOffsets").size()) >= std::ceil(w[0] / tw) * std::ceil(h[0] / tl);
    }
    const double rps = g.Get("RowsPerStrip").empty() ? h[0] : g.Get("RowsPerStrip")[0];
    return rps > 0 && double(g.Get("StripOffsets").size()) >= std::ceil(h[0] / rps);
}

// exiftool's facts of a file, read once per test program.
bool ReadFacts(const std::string& path, int64_t size, FileFacts* f) {
    static std::map<std::string, FileFacts> cache;
    auto it = cache.find(path);
    if (it == cache.end()) {
        FileFacts fresh;
        if (!ReadFactsUncached(path, size, &fresh)) return false;
        it = cache.emplace(path, std::move(fresh)).first;
        // Pointers into the stored groups.
        FileFacts& c = it->second;
        c.raw = c.ifd0 = nullptr;
        for (const Group& g : c.groups) {
            if (g.name == "IFD0") c.ifd0 = &g;
        }
        for (const Group& g : c.groups) {
            const auto& p = g.Get("PhotometricInterpretation");
            const auto& sub = g.Get("SubfileType");
            if (!p.empty() && (p[0] == 32803 || p[0] == 34892) && (sub.empty() || sub[0] == 0)) {
                c.raw = &g;
                break;
            }
        }
    }
    *f = it->second;
    f->raw = f->ifd0 = nullptr;
    for (size_t i = 0; i < it->second.groups.size(); ++i) {
        if (&it->second.groups[i] == it->second.raw) f->raw = &f->groups[i];
        if (&it->second.groups[i] == it->second.ifd0) f->ifd0 = &f->groups[i];
    }
    return true;
}

bool InTable(const Group& g) {
    const double c = g.Get("Compression").empty() ? 1 : g.Get("Compression")[0];
    const double p = g.Get("PhotometricInterpretation")[0];
    const double spp = g.Get("SamplesPerPixel").empty() ? 1 : g.Get("SamplesPerPixel")[0];
    const double bits = g.Get("BitsPerSample").empty() ? 1 : g.Get("BitsPerSample")[0];
    if (c == 1) {
        if (p == 32803 && spp == 1) return bits >= 8 && bits <= 16;
        if (p == 32803 && spp == 2) return bits == 16;
        return p == 34892 && spp == 3 && (bits == 8 || bits == 16);
    }
    if (c == 7) {
        if (p == 32803 && spp == 1) return bits == 12 || bits == 14 || bits == 16;
        return p == 34892 && spp == 3 && bits == 16;
    }
    return false;
}

// A 16-bit PGM (P5, maxval above 255, big-endian samples).
bool ReadPgm16(const std::string& bytes, int32_t* w, int32_t* h, std::vector<uint16_t>* v) {
    std::istringstream in(bytes);
    std::string magic;
    int32_t maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    if (magic != "P5" || *w <= 0 || *h <= 0 || maxval < 256) return false;
    in.get();
    const size_t start = size_t(in.tellg());
    if (bytes.size() < start + size_t(*w) * *h * 2) return false;
    v->resize(size_t(*w) * *h);
    for (size_t i = 0; i < v->size(); ++i)
        (*v)[i] = uint16_t((uint8_t(bytes[start + 2 * i]) << 8) | uint8_t(bytes[start + 2 * i + 1]));
    return true;
}

bool PeerRaw(const std::string& path, int32_t* w, int32_t* h, std::vector<uint16_t>* v, std::string* which) {
    morvelin_test::TempDir tmp;
    const std::string copy = tmp.file("in.dng");
    {
        const std::string data = morvelin_test::ReadWholeFile(path);
        FILE* f = fopen(copy.c_str(), "wb");
        if (!f) return false;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    std::string out;
    if (morvelin_peer::HaveTool("unprocessed_raw") &&
        morvelin_peer::Run("unprocessed_raw " + morvelin_peer::ShellQuote(copy), &out) == 0) {
        const std::string pgm = morvelin_test::ReadWholeFile(copy + ".pgm");
        if (ReadPgm16(pgm, w, h, v)) {
            *which = "LibRaw unprocessed_raw";
            return true;
        }
    }
    if (morvelin_peer::HaveTool("dcraw") &&
        morvelin_peer::Run("dcraw -D -4 -c " + morvelin_peer::ShellQuote(copy), &out) == 0 && ReadPgm16(out, w, h, v)) {
        *which = "dcraw -D -4";
        return true;
    }
    return false;
}

std::vector<std::string> TiffLikeSamples() {
    const std::vector<std::string> files = morvelin_test::FilesBelow(morvelin_test::SamplesDir());
    std::vector<std::string> out;
    for (const std::string& p : files) {
        const std::string head = morvelin_test::ReadWholeFile(p).substr(0, 4);
        if (head == std::string("II*\0", 4) || head == std::string("MM\0*", 4)) out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(QelEISInputBayerDNGSamples, EveryDNGReadsLikeThePeerOrIsRefusedForItsLayout) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int32_t dngs = 0, opened = 0;
    for (const std::string& path : TiffLikeSamples()) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        FileFacts facts;
        ASSERT_TRUE(ReadFacts(path, int64_t(data.size()), &facts)) << path;
        if (!facts.dng) continue;
        ++dngs;
        SCOPED_TRACE(path);
        auto o = OpenDng(std::vector<uint8_t>(data.begin(), data.end()));
        if (o->status != 0) {
            ASSERT_TRUE(facts.raw) << "refused without a raw directory";
            EXPECT_TRUE(!InTable(*facts.raw) || !facts.dataInside || !Covered(*facts.raw))
                << "refused although its layout is in the table and its data are present";
            continue;
        }
        ++opened;
        ASSERT_TRUE(facts.raw);
        EXPECT_TRUE(InTable(*facts.raw));
        const Group& g = *facts.raw;
        const double wl = g.Get("WhiteLevel").empty() ? 65535 : g.Get("WhiteLevel")[0];
        EXPECT_EQ(o->node->GetFileWhiteLevel()[0], int32_t(wl));

        // Levels, areas, colour address, crop, white balance against exiftool.
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        if (!g.Get("BlackLevel").empty()) {
            const uint16_t b = uint16_t(std::floor(4095.0 * g.Get("BlackLevel")[0] / wl + 0.5));
            for (int i = 0; i < 4; ++i) EXPECT_EQ(raw->m_nOBLevel[i], b);
        }
        _QELZRECT active = o->node->GetImageRect();
        if (g.Has("ActiveArea")) {
            const auto& a = g.Get("ActiveArea");
            active = _QELZRECT{int32_t(a[1]), int32_t(a[0]), int32_t(a[3]), int32_t(a[2])};
            const _QELZRECT got = o->node->GetImageActiveRect();
            EXPECT_EQ(got.left, active.left);
            EXPECT_EQ(got.top, active.top);
            EXPECT_EQ(got.right, active.right);
            EXPECT_EQ(got.bottom, active.bottom);
        }
        if (g.Has("CFAPattern2")) {
            const auto& p = g.Get("CFAPattern2");
            // The colour of the active area's first pixel decides the address among the RGB four.
            const int32_t row = active.top & 1, col = active.left & 1;
            auto colour = [&](int r, int c) { return int32_t(p[size_t(((row + r) & 1) * 2 + ((col + c) & 1))]); };
            int32_t want = -1;
            if (colour(0, 0) == 0) want = 0;
            else if (colour(0, 1) == 0) want = 1;
            else if (colour(1, 0) == 0) want = 2;
            else if (colour(1, 1) == 0) want = 3;
            EXPECT_EQ(o->node->GetColorAddress(), want);
        }
        if (g.Has("DefaultCropSize")) {
            const auto& origin = g.Get("DefaultCropOrigin");
            const auto& size = g.Get("DefaultCropSize");
            const _QELZRECT v = o->node->GetImageValidRect();
            const int32_t ox = origin.empty() ? 0 : int32_t(origin[0]), oy = origin.empty() ? 0 : int32_t(origin[1]);
            EXPECT_EQ(v.left, active.left + ox);
            EXPECT_EQ(v.top, active.top + oy);
            EXPECT_EQ(v.right, std::min(active.left + ox + int32_t(size[0]), o->node->GetImageRect().right));
            EXPECT_EQ(v.bottom, std::min(active.top + oy + int32_t(size[1]), o->node->GetImageRect().bottom));
        }
        if (facts.ifd0 && facts.ifd0->Get("AsShotNeutral").size() == 3) {
            const auto& n = facts.ifd0->Get("AsShotNeutral");
            EXPECT_NEAR(raw->m_WBCamera.m_dGainR, n[1] / n[0], 1e-6);
            EXPECT_NEAR(raw->m_WBCamera.m_dGainB, n[1] / n[2], 1e-6);
            // The calibrated camera-to-sRGB matrix keeps white-balanced neutral grey.
            if (raw->m_CM[10].m_bValid) {
                for (int c = 0; c < 3; ++c) {
                    const auto& m = raw->m_CM[10].m_Matrix;
                    EXPECT_NEAR(m[0][c] + m[1][c] + m[2][c], 1.0, 1e-9);
                }
            }
        }

        // Samples against the peer.
        int32_t w = 0, h = 0;
        std::vector<uint16_t> peer;
        std::string which;
        ASSERT_TRUE(PeerRaw(path, &w, &h, &peer, &which)) << "no peer reads it";
        const _QELZRECT img = o->node->GetImageRect();
        ASSERT_EQ(w, img.right) << which;
        ASSERT_EQ(h, img.bottom) << which;
        for (const _QELZRECT& r : {img, _QELZRECT{1, 3, 18, 40}, _QELZRECT{img.right - 7, img.bottom - 5, img.right, img.bottom},
                                   _QELZRECT{151, 25, 152, img.bottom}}) {
            int16_t st = -1;
            const std::vector<uint16_t> got = ReadWords(*o->node, &r, &st);
            ASSERT_EQ(st, 0);
            const int32_t rw = r.right - r.left;
            int64_t mismatches = 0;
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) {
                    const uint16_t want = uint16_t(std::min<int64_t>(int64_t(peer[size_t(y) * w + x]) * 4095 / int64_t(wl), 65535));
                    const uint16_t have = got[size_t(y - r.top) * rw + (x - r.left)];
                    if (have != want && mismatches++ < 5) {
                        ADD_FAILURE() << which << " at " << x << "," << y << ": " << have << " != " << want;
                    }
                }
            EXPECT_EQ(mismatches, 0);
        }
    }
    EXPECT_GT(dngs, 0) << "no DNG-structured file in the samples folder";
    EXPECT_GT(opened, 0) << "no DNG of the samples folder opened";
}

TEST(QelEISInputBayerDNGSamples, RecogniserAcceptsExactlyCompleteDNGs) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = morvelin_test::FilesBelow(morvelin_test::SamplesDir());
    int32_t accepted = 0;
    for (const std::string& path : files) {
        const std::string data = morvelin_test::ReadWholeFile(path);
        QelEISInputBayerDNG checker;
        bool claimed = false;
        if (data.size() >= size_t(checker.ZizuvoroGetPreCheckBytes()) &&
            checker.ZizuvoroPreCheck(reinterpret_cast<const unsigned char*>(data.data()))) {
            QelZStorageMemBrowse storage(reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
            claimed = checker.ZizuvoroCheck(storage);
        }
        const std::string head = data.substr(0, 4);
        bool want = false;
        if (head == std::string("II*\0", 4) || head == std::string("MM\0*", 4)) {
            FileFacts facts;
            ASSERT_TRUE(ReadFacts(path, int64_t(data.size()), &facts)) << path;
            want = facts.dng && facts.dataInside;
        }
        EXPECT_EQ(claimed, want) << path;
        if (claimed) {
            ++accepted;
            EXPECT_LE(checker.GetCheckedValue(), data.size() + 1) << path;
        }
    }
    EXPECT_GT(accepted, 0);
}
