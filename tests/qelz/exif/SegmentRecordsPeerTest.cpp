// IPTC records and APPn payloads against exiftool and djpeg on copies of the sample files.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/IptcPeer.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/exif/QelZJpegAppContainer.h"
#include "qelz/exif/QelZPSImageResource.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "support/TestSupport.h"

namespace {

using morvelin_iptc_peer::ExpectSameDatasets;
using morvelin_iptc_peer::PeerDataset;
using morvelin_iptc_peer::Verbose;
using morvelin_peer::ShellQuote;

// Cut positions of a block: every one in its first 4 KiB and those near each boundary given.
std::vector<int32_t> CutPositions(int32_t size, const std::vector<int32_t>& boundaries) {
    std::vector<int32_t> cuts;
    for (int32_t n = 0; n < size && n < 4096; ++n) cuts.push_back(n);
    for (int32_t b : boundaries)
        for (int32_t n = b - 9; n <= b + 9; ++n)
            if (n >= 4096 && n < size) cuts.push_back(n);
    return cuts;
}

// Truncated copies of a real record, and of the APP13 payload carrying it, read a prefix of the
// datasets: never more, never a crash.
void ExpectTruncationsReadPrefixes(const QelZIptcRecord& r) {
    QelZBuffer<uint8_t> whole;
    ASSERT_EQ(r.WriteTo(whole), 0);
    std::vector<int32_t> ends;
    int32_t at = 0;
    for (int32_t i = 0; i < r.GetIPTCCount(); ++i) ends.push_back(at += r.NthTag(i)->TotalLength());
    for (int32_t n : CutPositions(whole.GetCount(), ends)) {
        QelZIptcRecord cut;
        const int16_t st = cut.ReadFromMemory(whole.GetData(), n);
        int32_t complete = 0;
        while (complete < int32_t(ends.size()) && ends[size_t(complete)] <= n) ++complete;
        ASSERT_EQ(cut.GetIPTCCount(), complete) << "cut at " << n;
        ASSERT_EQ(st, complete > 0 || n == 0 ? 0 : -1) << "cut at " << n;
    }
    QelZPSImageResource res;
    ASSERT_EQ(res.SetIptcRecord(&r), 0);
    QelZBuffer<uint8_t> payload;
    ASSERT_EQ(res.WriteToMemoryJpeg(&payload), 0);
    const int32_t blocks = payload.GetCount() - 14;
    for (int32_t n : CutPositions(blocks, {blocks - 1})) {
        QelZPSImageResource cut;
        const int16_t st = cut.ReadFromMemory(payload.GetData() + 14, n);
        // The block reads once every byte of its data is there; its pad byte may be missing.
        const int32_t needed = blocks - ((r.TotalLength() & 1) ? 1 : 0);
        const bool whole_block = n >= needed;
        ASSERT_EQ(cut.GetSize(), whole_block ? 1 : 0) << "cut at " << n;
        ASSERT_EQ(st, whole_block || n == 0 ? 0 : -1) << "cut at " << n;
    }
}

std::vector<std::string> Strings(const QelZIptcRecord& r, uint8_t record, uint8_t dataSet) {
    std::vector<std::string> v;
    for (int32_t p = r.SearchPos(record, dataSet, -1); p >= 0; p = r.SearchPos(record, dataSet, p))
        v.emplace_back(reinterpret_cast<const char*>(r.NthTag(p)->GetData()),
                       size_t(r.NthTag(p)->GetLength()));
    return v;
}

std::vector<std::string> JsonStrings(const morvelin_peer::JsonValue* v) {
    std::vector<std::string> out;
    if (!v) return out;
    if (v->kind == morvelin_peer::JsonValue::kArray) {
        for (const auto& item : v->items) out.push_back(item.text);
    } else {
        out.push_back(v->text);
    }
    return out;
}

int16_t ReadModel(QelZTiffExif* m, const std::string& data) {
    m->EnableReadMakerNote(0);
    QelZStorageMemBrowse s(data.data(), uint32_t(data.size()));
    return m->Read(&s);
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool IsJpeg(const std::string& data) {
    return data.size() > 4 && uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xD8;
}

// The JPEG with the container's segments of kinds first..15 right after SOI (as the codec writes
// them) and, when dropApp13 is set, its own APP13 segments removed.
std::string Splice(const std::string& jpeg, const QelZJpegAppContainer& c, int32_t first, bool dropApp13) {
    std::string out = jpeg.substr(0, 2);
    for (int32_t kind = first; kind < 16; ++kind) {
        for (int32_t i = 0; i < c.GetAppDataCount(kind); ++i) {
            QelZBuffer<uint8_t> p;
            if (c.GetAppData(kind, &p, i) != 0) continue;
            const size_t len = size_t(p.GetCount()) + 2;
            out += char(0xFF);
            out += char(0xE0 + kind);
            out += char(len >> 8);
            out += char(len & 0xFF);
            out.append(reinterpret_cast<const char*>(p.GetData()), size_t(p.GetCount()));
        }
    }
    size_t pos = 2;
    while (dropApp13 && pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t code = uint8_t(jpeg[pos + 1]);
        if (code == 0xDA) break;
        const size_t len = (size_t(uint8_t(jpeg[pos + 2])) << 8) | uint8_t(jpeg[pos + 3]);
        if (code != 0xED) out.append(jpeg, pos, len + 2);
        pos += len + 2;
    }
    out.append(jpeg, pos, std::string::npos);
    return out;
}

class SegmentRecordsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!morvelin_test::HaveSamples()) {
            if (morvelin_test::UnderCI()) FAIL() << "samples folder missing under CI";
            GTEST_SKIP() << "samples folder not found";
        }
        for (const char* tool : {"exiftool", "djpeg"}) {
            if (!morvelin_peer::HaveTool(tool)) {
                if (morvelin_test::UnderCI()) FAIL() << "peer tool missing under CI: " << tool;
                GTEST_SKIP() << "peer tool not installed: " << tool;
            }
        }
    }
    morvelin_test::TempDir m_Tmp;
};

TEST_F(SegmentRecordsPeer, IptcOfEverySampleJpegAndTiff) {
    const std::string longCaption(40000, 'L');
    WriteFile(m_Tmp.file("long.txt"), longCaption);
    std::vector<std::string> copies;
    for (const std::string& path : morvelin_peer::SampleFiles({"jpg", "jpeg", "tif", "tiff"})) {
        const std::string name = std::to_string(copies.size()) + "_" +
                                 path.substr(path.find_last_of('/') + 1);
        WriteFile(m_Tmp.file(name), morvelin_test::ReadWholeFile(path));
        copies.push_back(m_Tmp.file(name));
    }
    ASSERT_FALSE(copies.empty());
    std::string cmd = "exiftool -m -q -q -overwrite_original -IPTC:Keywords=first-keyword "
                      "-IPTC:Keywords=second -IPTC:Headline='A caption' '-IPTC:Caption-Abstract<=" +
                      m_Tmp.file("long.txt") + "'";
    for (const std::string& f : copies) cmd += " " + ShellQuote(f);
    std::string ignored;
    morvelin_peer::Run(cmd, &ignored);

    std::map<std::string, std::vector<PeerDataset>> peer;
    ASSERT_TRUE(Verbose(copies, &peer));
    std::map<std::string, morvelin_peer::JsonValue> json;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-G1 -a -b -IPTC:all", copies, &json, &err)) << err;

    int jpegs = 0, tiffs = 0, skipped = 0;
    size_t peerDatasets = 0;
    std::vector<std::string> rewritten, sources;
    for (const std::string& f : copies) {
        SCOPED_TRACE(f);
        const std::vector<PeerDataset>& datasets = peer[f];
        if (datasets.empty()) {  // exiftool could not write this file
            ++skipped;
            continue;
        }
        const std::string data = morvelin_test::ReadWholeFile(f);
        QelZTiffExif m;
        ASSERT_EQ(ReadModel(&m, data), 0);
        std::unique_ptr<QelZIptcRecord> r(m.GetIPTCRecord());
        ASSERT_TRUE(r);
        ExpectSameDatasets(*r, datasets);
        peerDatasets += datasets.size();
        ExpectTruncationsReadPrefixes(*r);
        const morvelin_peer::JsonValue& j = json[f];
        EXPECT_EQ(Strings(*r, 2, 25), JsonStrings(j.Find("IPTC:Keywords")));
        EXPECT_EQ(Strings(*r, 2, 105), JsonStrings(j.Find("IPTC:Headline")));
        EXPECT_EQ(Strings(*r, 2, 120), std::vector<std::string>{longCaption});

        // Written back: the JPEG's APP13 from the container, the TIFF through the model.
        std::string out;
        if (IsJpeg(data)) {
            QelZJpegAppContainer c;
            ASSERT_EQ(c.SetApp13From(&m), 0);
            ASSERT_EQ(c.GetAppDataCount(13), 1);
            out = Splice(data, c, 13, true);
            ++jpegs;
        } else {
            QelZBuffer<uint8_t> tiff;
            ASSERT_EQ(m.Write(&tiff), 0);
            out.assign(reinterpret_cast<const char*>(tiff.GetData()), size_t(tiff.GetCount()));
            ++tiffs;
        }
        const std::string back = f + (IsJpeg(data) ? ".back.jpg" : ".back.tif");
        WriteFile(back, out);
        rewritten.push_back(back);
        sources.push_back(f);
    }
    EXPECT_GE(jpegs, 20);
    EXPECT_GE(tiffs, 5);
    std::printf("[          ] %d JPEG and %d TIFF records (%zu datasets) compared; %d files not "
                "written by exiftool\n",
                jpegs, tiffs, peerDatasets, skipped);

    std::map<std::string, std::vector<PeerDataset>> again;
    ASSERT_TRUE(Verbose(rewritten, &again));
    for (size_t k = 0; k < rewritten.size(); ++k) {
        SCOPED_TRACE(rewritten[k]);
        const std::vector<PeerDataset>& a = peer[sources[k]];
        const std::vector<PeerDataset>& b = again[rewritten[k]];
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].record, b[i].record) << i;
            EXPECT_EQ(a[i].id, b[i].id) << i;
            EXPECT_EQ(a[i].length, b[i].length) << i;
            EXPECT_EQ(a[i].bytes, b[i].bytes) << i;
        }
    }
}

TEST_F(SegmentRecordsPeer, ContainerSplicedIntoTheBaselineSample) {
    const std::string base = morvelin_test::SamplesDir() + "/jpeg/libjpegturbo_testorig.jpg";
    const std::string baseline = morvelin_test::ReadWholeFile(base);
    ASSERT_TRUE(IsJpeg(baseline)) << base;
    std::vector<std::string> profiles;
    for (const std::string& p : morvelin_peer::SampleFiles({"icc", "icm"}))
        profiles.push_back(morvelin_test::ReadWholeFile(p));
    ASSERT_FALSE(profiles.empty());
    std::vector<std::string> jpegs;
    for (const std::string& p : morvelin_peer::SampleFiles({"jpg", "jpeg"}))
        if (IsJpeg(morvelin_test::ReadWholeFile(p))) jpegs.push_back(p);
    ASSERT_FALSE(jpegs.empty());

    std::string ignored;
    const std::string xmpFile = m_Tmp.file("packet.xmp");
    ASSERT_EQ(morvelin_peer::Run("exiftool -q -o " + ShellQuote(xmpFile) +
                      " -XMP-dc:Subject=xmp-one -XMP-dc:Subject=xmp-two -XMP-dc:Title=Spliced",
                  &ignored),
              0);
    const std::string packet = morvelin_test::ReadWholeFile(xmpFile);
    ASSERT_FALSE(packet.empty());

    struct Made {
        std::string source, out, profile;
        int32_t iccSegments;
    };
    std::vector<Made> made;
    int oversized = 0;
    const size_t rounds = jpegs.size() > profiles.size() ? jpegs.size() : profiles.size();
    size_t profileUse = 0;
    for (size_t k = 0; k < rounds; ++k) {
        const std::string& source = jpegs[k % jpegs.size()];
        SCOPED_TRACE(source);
        QelZTiffExif m;
        ASSERT_EQ(ReadModel(&m, morvelin_test::ReadWholeFile(source)), 0);
        if (m.GetIFDCount() == 0) continue;
        QelZTiffExifTag xmp;
        ASSERT_EQ(xmp.SetBYTE(700, reinterpret_cast<const uint8_t*>(packet.data()),
                              int32_t(packet.size())),
                  0);
        ASSERT_EQ(m.InsertOrReplaceTag(xmp, 0), 0);
        QelZIptcRecord rec;
        ASSERT_EQ(rec.AddDataSet(2, 25, "spliced-keyword", 15), 0);
        ASSERT_EQ(rec.AddDataSet(2, 25, "second", 6), 0);
        ASSERT_EQ(rec.AddDataSet(2, 120, "A caption", 9), 0);
        ASSERT_EQ(m.SetIPTCRecord(&rec), 0);
        const std::string& profile = profiles[profileUse % profiles.size()];
        ASSERT_EQ(m.SetICCProfile(profile.data(), int32_t(profile.size())), 0);

        // The engine's order: IPTC and profile leave the model before the Exif block is made.
        QelZJpegAppContainer c;
        ASSERT_EQ(c.SetApp13From(&m), 0);
        ASSERT_EQ(m.SetIPTCRecord(nullptr), 0);
        ASSERT_EQ(c.SetApp2From(&m), 0);
        ASSERT_EQ(m.SetICCProfile(nullptr, 0), 0);
        const int16_t st = c.SetApp1From(&m);
        if (st != 0) {
            // The Exif block (with its thumbnail) does not fit one segment: refused, not cut.
            EXPECT_EQ(st, -1);
            EXPECT_EQ(c.GetAppDataCount(1), 0);
            QelZTiffExif copy;
            copy = m;
            copy.SearchAndDeleteTag(0, 700);
            QelZBuffer<uint8_t> stream;
            ASSERT_EQ(copy.Write(&stream), 0);
            EXPECT_GT(stream.GetCount(), QelZJpegAppContainer::kMaxExifStream);
            ++oversized;
            continue;
        }
        ++profileUse;
        ASSERT_EQ(c.GetAppDataCount(1), 2);
        const std::string out = m_Tmp.file(std::to_string(k) + ".jpg");
        WriteFile(out, Splice(baseline, c, 1, false));
        made.push_back({source, out, profile, c.GetAppDataCount(2)});
    }
    ASSERT_GE(profileUse, profiles.size());
    EXPECT_GE(made.size(), 20u);
    bool nineChunks = false;
    for (const Made& m : made) nineChunks |= m.iccSegments == 9;
    EXPECT_TRUE(nineChunks);
    std::printf("[          ] %zu containers spliced, %d Exif blocks too large for one segment\n",
                made.size(), oversized);

    std::vector<std::string> all;
    for (const Made& m : made) {
        all.push_back(m.source);
        all.push_back(m.out);
    }
    std::map<std::string, morvelin_peer::JsonValue> peer;
    std::string err;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson(
        "-n -G1 -a -b -IFD0:all -ExifIFD:all -GPS:all -XMP-dc:all -IPTC:Keywords -ICC_Profile", all,
        &peer, &err))
        << err;
    for (const Made& m : made) {
        SCOPED_TRACE(m.source);
        const morvelin_peer::JsonValue& orig = peer[m.source];
        const morvelin_peer::JsonValue& got = peer[m.out];
        size_t same = 0;
        for (const auto& member : orig.members) {
            const std::string& key = member.first;
            if (key == "SourceFile" || key.find("Offset") != std::string::npos) continue;
            if (key.rfind("IFD0:", 0) != 0 && key.rfind("ExifIFD:", 0) != 0 && key.rfind("GPS:", 0) != 0)
                continue;
            const morvelin_peer::JsonValue* v = got.Find(key);
            if (!v) {
                ADD_FAILURE() << key << " missing in the spliced file";
                continue;
            }
            EXPECT_EQ(member.second.text, v->text) << key;
            ++same;
        }
        EXPECT_GT(same, 3u);
        EXPECT_EQ(JsonStrings(got.Find("XMP-dc:Subject")), (std::vector<std::string>{"xmp-one", "xmp-two"}));
        EXPECT_EQ(JsonStrings(got.Find("IPTC:Keywords")),
                  (std::vector<std::string>{"spliced-keyword", "second"}));
        const morvelin_peer::JsonValue* icc = got.Find("ICC_Profile:ICC_Profile");
        ASSERT_NE(icc, nullptr);
        EXPECT_TRUE(morvelin_peer::BinaryValue(*icc) == m.profile) << "profile bytes differ";

        std::string out, errText;
        const int rc = morvelin_peer::Run("djpeg -outfile /dev/null " + ShellQuote(m.out), &out, &errText);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(errText, "");
    }
}

}  // namespace
