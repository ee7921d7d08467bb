// The Fuji and Olympus readers on every real file of their kinds in the samples folder: RAF files
// read with their parameter blocks equal to exiftool's RAF and RAF2 groups, ORF files through the
// checks as their steps give them, and every JPEG and TIFF whose note goes to one of these readers
// with the reader attached: every note tag (and every tag of the Olympus sub-directories) equals
// exiftool's verbose listing, and the colour profile holds the note's tone curve and matrix. A
// note of every such JPEG, written into a TIFF of the other byte order, reads back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "qelz/colour/QelZColorProfile.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/FujiOlympusSamples.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using morvelin_peer::JsonValue;
using Bytes = std::vector<uint8_t>;

// A maker-note directory of the listing; nested ones name the note tag that leads to them.
struct VerboseDir {
    uint16_t parentTag = 0;
    std::vector<VerboseEntry> entries;
};

// The first "MakerNotes" directory of `exiftool -v3 -u` (out[0]) and the directories nested
// directly in it.
bool VerboseNote(const std::string& path, std::vector<VerboseDir>* out, std::string* error) {
    std::string text;
    if (morvelin_peer::Run("exiftool -v3 -u " + morvelin_peer::ShellQuote(path), &text) != 0) {
        *error = "exiftool failed";
        return false;
    }
    std::istringstream in(text);
    std::string line, prefix;
    const std::regex header("^(.*)\\+ \\[MakerNotes directory with \\d+ entries");
    const std::regex tag("^\\s+- Tag 0x([0-9a-f]{4}) \\((\\d+) bytes, (\\w+)\\[(\\d+)\\]");
    const std::regex hex("^\\s+[0-9a-f]{4,8}: ((?:[0-9a-f]{2} )+)");
    uint16_t lastTopTag = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (prefix.empty()) {
            if (std::regex_search(line, m, header)) {
                prefix = m[1].str() + "| ";
                out->push_back({});
            }
            continue;
        }
        if (line.compare(0, prefix.size(), prefix) != 0) break;
        std::string rest = line.substr(prefix.size());
        VerboseDir* dir = &out->front();
        if (rest.compare(0, 2, "+ ") == 0) {
            if (std::regex_search(rest, m, std::regex("^\\+ \\[MakerNotes directory"))) out->push_back({lastTopTag, {}});
            continue;
        }
        if (rest.compare(0, 2, "| ") == 0) {
            if (out->size() < 2) continue;
            dir = &out->back();
            rest = rest.substr(2);
        } else if (out->size() > 1 && rest.compare(0, 1, " ") == 0) {
            dir = &out->front();
        }
        if (rest.empty() || rest[0] != ' ') continue;
        if (std::regex_search(rest, m, tag)) {
            VerboseEntry e;
            e.id = uint16_t(std::stoul(m[1].str(), nullptr, 16));
            e.bytes = uint32_t(std::stoul(m[2].str()));
            e.type = VerboseTypeOf(m[3].str());
            e.count = uint32_t(std::stoul(m[4].str()));
            dir->entries.push_back(e);
            if (dir == &out->front()) lastTopTag = e.id;
        } else if (!dir->entries.empty() && std::regex_search(rest, m, hex)) {
            std::istringstream bytes(m[1].str());
            std::string b;
            while (bytes >> b) dir->entries.back().shown.push_back(uint8_t(std::stoul(b, nullptr, 16)));
        }
    }
    if (prefix.empty()) *error = "no MakerNotes directory";
    return !prefix.empty();
}

// The directory holds exactly exiftool's entries: the same numbers, and for each its type,
// count and the value bytes exiftool shows.
void ExpectLikeVerbose(const std::vector<VerboseEntry>& entries, const QelZTiffExifIFD& ifd, bool big) {
    EXPECT_EQ(int32_t(ifd.GetTagCount()), int32_t(entries.size()));
    for (const VerboseEntry& e : entries) {
        SCOPED_TRACE("tag " + std::to_string(e.id));
        QelZTiffExifTag t;
        ASSERT_EQ(ifd.SearchTag(&t, e.id), 0);
        // An IFD-typed entry exiftool lists as "ifd"; strings kept as UNDEFINED stay UNDEFINED.
        EXPECT_EQ(t.m_FieldType, e.type);
        EXPECT_EQ(t.m_nCount, e.count);
        ExpectValueBytesLikeVerbose(t, e, big);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The note's directory (copied out through the note operations) against exiftool's.
QelZTiffExifIFD NoteDirectory(const QelZTiffExifWithMakerNote& r) {
    QelZTiffExifIFD ifd;
    for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
        QelZTiffExifTag t;
        if (r.GetMakerNoteTag(&t, i) == 0) ifd.InsertTag(t, QelZTiffExifIFD::kAppendPosition, -1);
    }
    return ifd;
}

void ExpectNoteLikeExiftool(const std::string& path, const QelZTiffExifWithMakerNote& r) {
    std::vector<VerboseDir> dirs;
    std::string error;
    ASSERT_TRUE(VerboseNote(path, &dirs, &error)) << error;
    ExpectLikeVerbose(dirs[0].entries, NoteDirectory(r), r.IsMakerNoteIndeanBig() != 0);
    const auto* o = dynamic_cast<const QelZTiffExifOlympus*>(&r);
    if (!o) return;
    // The sub-directories the reader reads, behind the note tags that lead to them.
    const std::pair<uint16_t, const QelZTiffExifIFD*> subs[] = {{0x2010, &o->GetHardwareIFD()},
                                                                {0x2020, &o->GetCameraModeIFD()},
                                                                {0x2030, &o->GetApplicationModeIFD()},
                                                                {0x2040, &o->GetImageProcessorIFD()}};
    for (const auto& sub : subs) {
        SCOPED_TRACE("sub-directory " + std::to_string(sub.first));
        const VerboseDir* theirs = nullptr;
        for (size_t i = 1; i < dirs.size(); ++i)
            if (dirs[i].parentTag == sub.first) theirs = &dirs[i];
        if (!theirs) {
            EXPECT_EQ(sub.second->GetTagCount(), 0);
            continue;
        }
        ExpectLikeVerbose(theirs->entries, *sub.second, r.IsMakerNoteIndeanBig() != 0);
    }
}

// A playback record against one exiftool group of the RAF parameter blocks.
void ExpectRecordLike(const _QELZTIFFEXIFFUJI_PLAYBACK_PARAM& p, const JsonValue& j, const std::string& group) {
    SCOPED_TRACE(group);
    auto values = [&](const char* key) { return JsonNumbers(j.Find(group + ":" + key)); };
    auto expect = [&](const char* key, std::vector<double> mine) {
        const std::vector<double> theirs = values(key);
        if (theirs.empty()) return;
        EXPECT_EQ(mine, theirs) << key;
    };
    expect("RawImageFullSize", {double(p.rawWidth), double(p.rawHeight)});
    expect("RawImageCropTopLeft", {double(p.areaTop), double(p.areaLeft)});
    expect("RawImageCroppedSize", {double(p.areaWidth), double(p.areaHeight)});
    expect("FujiLayout", {double(p.layoutCode[0]), double(p.layoutCode[1]), double(p.layoutCode[2]),
                          double(p.layoutCode[3])});
    auto wb = [](const uint16_t* v) { return std::vector<double>{double(v[0]), double(v[1]), double(v[2]), double(v[3])}; };
    expect("WB_GRGBLevelsAuto", wb(p.wb2000));
    expect("WB_GRGBLevelsDaylight", wb(p.wb2100));
    expect("WB_GRGBLevelsCloudy", wb(p.wb2200));
    expect("WB_GRGBLevelsDaylightFluor", wb(p.wb2300));
    expect("WB_GRGBLevelsDayWhiteFluor", wb(p.wb2301));
    expect("WB_GRGBLevelsWhiteFluorescent", wb(p.wb2302));
    expect("WB_GRGBLevelsTungsten", wb(p.wb2400));
    expect("WB_GRGBLevels", wb(p.wb2FF0));
    const std::vector<double> bias = values("RawExposureBias");
    if (!bias.empty()) {
        EXPECT_NEAR(p.exposureGain, std::pow(2.0, -bias[0]), 1e-9);
    }
}

TEST(FujiOlympusSamples, RafFilesReadLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : RafFiles()) {
        SCOPED_TRACE(path);
        Bytes file = ReadSample(path);
        EXPECT_EQ(QelZTiffExifFuji::PreCheckRAF(HeadOf(file, 16)), file.size() >= 16 && file[15] == ' ' ? 0 : -1);
        QelZTiffExifFuji r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        QelZString make;
        ASSERT_EQ(r.GetMake(&make, 0), 0);
        EXPECT_STREQ(static_cast<const char*>(make), "FUJIFILM");
        ExpectNoteLikeExiftool(path, r);

        std::map<std::string, JsonValue> json;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -G1 -a", {path}, &json, &error)) << error;
        const JsonValue& j = json[path];
        ASSERT_NE(r.GetPlaybackParam(), nullptr);
        ExpectRecordLike(*r.GetPlaybackParam(), j, "RAF");
        if (r.GetExtPlaybackParam()) ExpectRecordLike(*r.GetExtPlaybackParam(), j, "RAF2");
        const std::vector<double> version = JsonNumbers(j.Find("File:RAFVersion"));
        // The header's own numbers, read here from the file's first bytes.
        auto be32 = [&](size_t at) {
            return int32_t(uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3]);
        };
        EXPECT_EQ(r.GetScreennailJpegOffset(), be32(84));
        EXPECT_EQ(r.GetRawImageOffset(), be32(100));
        EXPECT_EQ(r.GetRawImageLength(), be32(104));
        EXPECT_EQ(r.IsExtendedHeader(), std::memcmp(file.data() + 16, "0201", 4) == 0);
        // The full check: the raw data (and the second raw image) inside the file.
        int32_t length = -1;
        const int16_t full = FullCheck<QelZTiffExifFuji>(file, &QelZTiffExifFuji::IsValidRAF, &length);
        int64_t end = int64_t(be32(100)) + be32(104);
        if (r.IsExtendedHeader() && be32(128) > 0 && be32(132) > 0) {
            const int64_t x = be32(128) <= end ? end : be32(128);
            end = std::max<int64_t>(end, x + be32(132));
        }
        EXPECT_EQ(full == 0, end <= int64_t(file.size()));
        if (full == 0) {
            EXPECT_EQ(length, end);
        }
        std::string dump;
        EXPECT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
        EXPECT_NE(dump.find("MakerNote IFD [Fuji]"), std::string::npos);
    }
}

TEST(FujiOlympusSamples, OrfFilesReadThroughTheChecks) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : OrfFiles()) {
        SCOPED_TRACE(path);
        Bytes file = ReadSample(path);
        const std::string h(file.begin(), file.begin() + std::min<size_t>(512, file.size()));
        bool rule = h.size() == 512 && (h.rfind("IIRO", 0) == 0 || h.rfind("MMOR", 0) == 0);
        if (h.size() == 512 && h.rfind("IIRS", 0) == 0) {
            const size_t at = h.find("OLYMPUS DIGITAL CAMERA", 2);
            rule = at != std::string::npos && at <= 489;
        }
        EXPECT_EQ(QelZTiffExifOlympus::PreCheckORF(HeadOf(file)), rule ? 0 : -1);
        QelZTiffExifOlympus r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_NE(r.GetMakerNoteForm(), -1);
        ExpectNoteLikeExiftool(path, r);
        // The full check's steps, from the model that was read.
        QelZString make, type;
        ASSERT_EQ(r.GetMake(&make, 0), 0);
        QelZBuffer<uint32_t> offsets, counts;
        QelZTiffExifIFD ifd0;
        ASSERT_EQ(r.GetIFD(&ifd0, 0), 0);
        int16_t expected = 0;
        int64_t end = 0;
        if (ifd0.GetStripOffsets(&offsets) != 0 || ifd0.GetStripByteCounts(&counts) != 0 ||
            offsets.GetCount() != counts.GetCount() || offsets.GetCount() < 1 ||
            (r.GetMakerNoteForm() == 0 && r.GetCameraTYPE(&type) != 0)) {
            expected = -1;
        } else {
            const int32_t n = offsets.GetCount();
            end = int64_t(offsets[n - 1]) + counts[n - 1];
            if (n >= 2 && (r.GetBitsPerSample(0) == 12 || r.GetBitsPerSample(0) == 16) && r.GetNumOfField() == 2)
                end = std::max<int64_t>(end, n % 2 == 0 ? 2 * int64_t(offsets[n / 2]) - offsets[0]
                                                        : offsets[0] + (end - offsets[0] + 4095) / 4096 * 4096);
            if (end > int64_t(file.size()) || end < 1) expected = -1;
        }
        int32_t length = -1;
        const int16_t full = FullCheck<QelZTiffExifOlympus>(file, &QelZTiffExifOlympus::IsValidORF, &length);
        if (expected == 0) {
            EXPECT_EQ(full, 0);
            EXPECT_EQ(length, end);
        } else {
            EXPECT_NE(full, 0);
        }
    }
}

// The colour profile holds the note's tone curve (the mode's curve, the flattest beyond the
// table) and its colour matrix.
void ExpectProfileFromNote(const QelZTiffExifOlympus& r) {
    int32_t mode = 0;
    r.GetToneMode(&mode);
    const uint16_t* expected = QelZTiffExifOlympus::GetToneTbl(nullptr, nullptr, mode < 3 ? mode : 2);
    const QelZCnvPolyLine* tone = r.GetProfile()->GetCurve();
    ASSERT_NE(tone, nullptr);
    ASSERT_EQ(tone->GetPointNum(), 1024);
    for (int i = 0; i < 1024; i += 31) EXPECT_DOUBLE_EQ(tone->GetPoints()[i].y, expected[i] / 65535.0) << i;
    QelZMatrix3 matrix;
    r.GetColorMatrix(&matrix);
    const _QELZMATRIX3 after = r.GetProfile()->GetAfterMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(after.At(i, j), matrix.At(i, j));
}

TEST(FujiOlympusSamples, JpegAndTiffNotesReadLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int notes = 0;
    for (const NoteFile& nf : OlympusAndFujiNoteFiles()) {
        SCOPED_TRACE(nf.path);
        Bytes image = ReadSample(nf.path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        ASSERT_EQ(plain.Read(&s), 0);
        int16_t status = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> r = AttachReader(plain, &s, nf.maker, &status);
        if (status == 1) {
            // Only a file without a note of this reader may give no note.
            QelZBuffer<uint8_t> note;
            int32_t at = 0;
            if (plain.GetExifMakerNote(&note, &at) == 0 && note.GetCount() >= 8) {
                uint8_t v = 0;
                EXPECT_LT(QelZTiffExifOlympus::JudgeMakerNoteHeaderStatic(note.GetData(), note.GetCount(), &v), 0);
            }
            continue;
        }
        ASSERT_EQ(status, 0);
        ++notes;
        ExpectNoteLikeExiftool(nf.path, *r);

        std::map<std::string, JsonValue> json;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -u -G1 -a", {nf.path}, &json, &error)) << error;
        const JsonValue& j = json[nf.path];
        if (auto* o = dynamic_cast<QelZTiffExifOlympus*>(r.get())) {
            ExpectProfileFromNote(*o);
            // The camera gains of the long form are exiftool's WB_RBLevels (ImageProcessing 0x0100).
            double red = 0, blue = 0;
            const std::vector<double> rb = JsonNumbers(j.Find("Olympus:WB_RBLevels"));
            if (o->GetMakerNoteForm() == 1 && rb.size() >= 2) {
                ASSERT_EQ(o->GetCameraGain(&red, &blue), 0);
                EXPECT_DOUBLE_EQ(red, rb[0] / 256);
                EXPECT_DOUBLE_EQ(blue, rb[1] / 256);
            }
            QelZString type;
            const int16_t typeStatus = o->GetCameraTYPE(&type);
            const JsonValue* cameraType = j.Find("Olympus:CameraType");
            if (cameraType && o->GetMakerNoteForm() == 0) {
                ASSERT_EQ(typeStatus, 0);
                EXPECT_EQ(std::string(static_cast<const char*>(type)), cameraType->text);
            }
            QelZString lens;
            o->GetLensName(&lens, 1);
        } else {
            auto* f = static_cast<QelZTiffExifFuji*>(r.get());
            EXPECT_EQ(f->GetMakerNoteHeaderBytes(), 12);
            EXPECT_EQ(f->GetCameraID(), -1);  // no RAF header in a JPEG
            EXPECT_EQ(f->GetRawImageOffset(), -1);
        }
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(notes, 0);
    }
}

// A note of every Olympus and Fuji JPEG, written through the two-pass Write into a TIFF of the
// other byte order, reads back with the same tags (an Olympus note always in the short form).
TEST(FujiOlympusSamples, NotesSurviveTheOtherByteOrder) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const NoteFile& nf : OlympusAndFujiNoteFiles(true)) {
        SCOPED_TRACE(nf.path);
        Bytes image = ReadSample(nf.path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        ASSERT_EQ(plain.Read(&s), 0);
        int16_t status = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> r = AttachReader(plain, &s, nf.maker, &status);
        if (status != 0) continue;

        const bool big = !plain.IsIndeanBig();
        morvelin_tiff::TiffBytes t(big);
        t.Header(8);
        const uint32_t d0 = t.Directory({morvelin_tiff::TiffBytes::Ascii(271, nf.maker == NoteMaker::kFuji ? "FUJIFILM" : "OLYMPUS"),
                                         t.Long(34665, {0})});
        t.PatchLong(d0, 34665, t.Directory({t.Short(40961, {1})}));
        Bytes shell = t.Data();
        MemoryStream shellStream(shell);
        QelZTiffExif blank;
        ASSERT_EQ(blank.Read(&shellStream), 0);
        std::unique_ptr<QelZTiffExifWithMakerNote> writer(
            nf.maker == NoteMaker::kFuji ? static_cast<QelZTiffExifWithMakerNote*>(new QelZTiffExifFuji(blank))
                                         : new QelZTiffExifOlympus(blank));
        QelZBuffer<uint8_t> note;
        int32_t at = 0;
        ASSERT_EQ(plain.GetExifMakerNote(&note, &at), 0);
        writer->JudgeMakerNoteHeader(note.GetData(), note.GetCount());  // the header as read
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag tag;
            ASSERT_EQ(r->GetMakerNoteTag(&tag, i), 0);
            ASSERT_EQ(writer->InsertOrReplaceMakerNoteTag(tag, 0), 0);
        }
        QelZStorageMemoryWrite written;
        ASSERT_EQ(writer->Write(&written), 0);
        Bytes bytes(size_t(written.GetLength()), 0);
        int32_t count = int32_t(bytes.size());
        written.SetMarker(0, QelZStorage::FROM_BEGIN);
        ASSERT_EQ(written.Read(bytes.data(), count), 0);
        ASSERT_EQ(bytes[0], big ? 'M' : 'I');

        QelZTiffExif again;
        again.EnableReadMakerNote(0);
        MemoryStream back(bytes);
        ASSERT_EQ(again.Read(&back), 0);
        ASSERT_EQ(again.GetExifMakerNote(&note, &at), 0);
        if (nf.maker == NoteMaker::kOlympus) {
            ASSERT_GE(note.GetCount(), 8);
            EXPECT_EQ(std::memcmp(note.GetData(), "OLYMP\0", 6), 0);
        }
        int16_t st = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> reread = AttachReader(again, &back, nf.maker, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(reread->GetMakerNoteTagCount(), r->GetMakerNoteTagCount());
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag a, b;
            r->GetMakerNoteTag(&a, i);
            ASSERT_EQ(reread->SearchMakerNoteTag(&b, a.m_nTagID), 0) << a.m_nTagID;
            EXPECT_EQ(b.m_FieldType, a.m_FieldType) << a.m_nTagID;
            EXPECT_EQ(b.m_nCount, a.m_nCount) << a.m_nTagID;
            EXPECT_EQ(exif_test::ToBytes(b), exif_test::ToBytes(a)) << a.m_nTagID;
        }

        // exiftool reads the written file's note without an error.
        const std::string tmp = testing::TempDir() + "fuji_olympus_note.tif";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::string text, err;
        morvelin_peer::Run("exiftool -a -error " + morvelin_peer::ShellQuote(tmp), &text, &err);
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        std::remove(tmp.c_str());
    }
}

}  // namespace
