// The Sony ARW and Minolta readers on every real file of their kinds in the samples folder: ARW
// and MRW files by extension or first bytes, and every JPEG and TIFF whose Make goes to one of
// these readers, with the reader attached to its note. Their notes equal exiftool's (tag, type,
// count and value bytes, from its verbose listing), the MRW blocks equal exiftool's MinoltaRaw
// values, and a note written into a file of the other byte order reads back unchanged.
#include <strings.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "qelz/exif/PeerTools.h"
#include "qelz/exif/TiffBytes.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using morvelin_peer::JsonValue;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

// The entries of the first directory named `name` ("MakerNotes", "SR2") in exiftool -v3 -u.
bool VerboseDirectory(const std::string& path, const std::string& name, std::vector<VerboseEntry>* out,
                      std::string* error) {
    std::string text;
    if (morvelin_peer::Run("exiftool -v3 -u " + morvelin_peer::ShellQuote(path), &text) != 0) {
        *error = "exiftool failed";
        return false;
    }
    std::istringstream in(text);
    std::string line, prefix;
    const std::regex header("^(.*)\\+ \\[" + name + " directory with \\d+ entries");
    const std::regex tag("^\\s+- Tag 0x([0-9a-f]{4}) \\((\\d+) bytes, (\\w+)\\[(\\d+)\\]");
    const std::regex hex("^\\s+[0-9a-f]{4,8}: ((?:[0-9a-f]{2} )+)");
    bool inside = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!inside) {
            if (std::regex_search(line, m, header)) {
                prefix = m[1].str() + "| ";
                inside = true;
            }
            continue;
        }
        if (line.compare(0, prefix.size(), prefix) != 0) break;
        const std::string rest = line.substr(prefix.size());
        if (rest.empty() || rest[0] != ' ') continue;  // a nested directory's lines
        if (std::regex_search(rest, m, tag)) {
            VerboseEntry e;
            e.id = uint16_t(std::stoul(m[1].str(), nullptr, 16));
            e.bytes = uint32_t(std::stoul(m[2].str()));
            e.type = VerboseTypeOf(m[3].str());
            e.count = uint32_t(std::stoul(m[4].str()));
            out->push_back(e);
        } else if (!out->empty() && std::regex_search(rest, m, hex)) {
            std::istringstream bytes(m[1].str());
            std::string b;
            while (bytes >> b) out->back().shown.push_back(uint8_t(std::stoul(b, nullptr, 16)));
        }
    }
    if (!inside) *error = "no " + name + " directory";
    return inside;
}

// The directory's tags equal exiftool's entries: the same set of numbers, and for each its type,
// count and (when the values were loaded) the value bytes exiftool shows.
void ExpectLikeVerbose(const std::vector<VerboseEntry>& entries, const std::function<int32_t()>& count,
                       const std::function<int16_t(QelZTiffExifTag*, uint16_t)>& search, bool big, bool values) {
    EXPECT_EQ(count(), int32_t(entries.size()));
    for (const VerboseEntry& e : entries) {
        SCOPED_TRACE("tag " + std::to_string(e.id));
        QelZTiffExifTag t;
        ASSERT_EQ(search(&t, e.id), 0);
        EXPECT_EQ(t.m_FieldType, e.type);
        EXPECT_EQ(t.m_nCount, e.count);
        if (!values) continue;
        ExpectValueBytesLikeVerbose(t, e, big);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

void ExpectNoteLikeExiftool(const std::string& path, const QelZTiffExifWithMakerNote& r) {
    std::vector<VerboseEntry> entries;
    std::string error;
    ASSERT_TRUE(VerboseDirectory(path, "MakerNotes", &entries, &error)) << error;
    ExpectLikeVerbose(
        entries, [&] { return int32_t(r.GetMakerNoteTagCount()); },
        [&](QelZTiffExifTag* t, uint16_t id) { return r.SearchMakerNoteTag(t, id); }, r.IsMakerNoteIndeanBig(), true);
}

const JsonValue* Field(const JsonValue& file, const std::string& key) { return file.Find(key); }

bool IsArw(const std::string& head) {
    return head.size() >= 4 && head.compare(0, 4, std::string("II*\0", 4)) == 0 &&
           head.find("SONY") != std::string::npos && head.find("ARW") != std::string::npos;
}

std::vector<std::string> ArwFiles() {
    std::vector<std::string> files = morvelin_peer::SampleFiles({"arw"});
    for (const std::string& f : morvelin_peer::SampleFilesByContent(512, IsArw))
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    return files;
}

std::vector<std::string> MrwFiles() {
    std::vector<std::string> files = morvelin_peer::SampleFiles({"mrw"});
    for (const std::string& f : morvelin_peer::SampleFilesByContent(4, [](const std::string& h) {
             return h.compare(0, 4, std::string("\0MRM", 4)) == 0;
         }))
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    return files;
}

TEST(SonyMinoltaSamples, ArwFilesReadLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : ArwFiles()) {
        SCOPED_TRACE(path);
        Bytes file = ReadFile(path);
        // The quick check's rule for the first 512 bytes.
        const std::string h(file.begin(), file.begin() + std::min<size_t>(512, file.size()));
        // Some start position from 2 to 505 holds the text.
        auto within = [&h](const std::string& text) {
            const size_t at = h.find(text, 2);
            return at != std::string::npos && at <= 505;
        };
        const bool rule = h.size() == 512 && h.compare(0, 4, std::string("II*\0", 4)) == 0 && within("SONY") &&
                          within("DSLR-A");
        EXPECT_EQ(QelZTiffExifSonyARW::PreCheckARW(HeadOf(file)), rule ? 0 : -1);

        QelZTiffExifSonyARW r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        ExpectNoteLikeExiftool(path, r);
        // The sub-maker-note directory is exiftool's SR2 directory (values left in the file).
        std::vector<VerboseEntry> sr2;
        std::string error;
        if (VerboseDirectory(path, "SR2", &sr2, &error)) {
            ExpectLikeVerbose(
                sr2, [&] { return int32_t(r.GetSubMakerNoteTagCount()); },
                [&](QelZTiffExifTag* t, uint16_t id) { return r.SearchSubMakerNoteTag(t, id); }, false, false);
        }

        std::map<std::string, JsonValue> json;
        ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -u -G1 -a", {path}, &json, &error)) << error;
        const JsonValue& j = json[path];
        int32_t modelId = 0;
        const int32_t expectedId = [&] {
            if (r.SearchMakerNoteSingleValue(&modelId, 0, 0xB001) != 0) return -3;
            static const int32_t kIds[][2] = {{256, 0}, {257, 5}, {258, 1}, {259, 2}, {260, 4}, {261, 3}, {262, 6},
                                              {263, 9}, {264, 8}, {265, 7}, {269, 10}, {270, 11}, {273, 13}, {274, 12}};
            for (const auto& row : kIds)
                if (row[0] == modelId) return row[1];
            return -2;
        }();
        if (expectedId != -3) {
            EXPECT_EQ(r.GetCameraID(), expectedId);
            const std::vector<double> theirs = JsonNumbers(Field(j, "Sony:SonyModelID"));
            if (!theirs.empty()) {
                EXPECT_EQ(theirs[0], modelId);
            }
        }
        // The raw image of sub-IFD 0.
        const std::vector<double> width = JsonNumbers(Field(j, "SubIFD:ImageWidth"));
        const std::vector<double> offset = JsonNumbers(Field(j, "SubIFD:StripOffsets"));
        const std::vector<double> length = JsonNumbers(Field(j, "SubIFD:StripByteCounts"));
        if (!width.empty() && r.GetPRDBlock().GetCount() == 0) {
            EXPECT_EQ(r.GetRawImageWidth(), width[0]);
            EXPECT_EQ(r.GetRawImageHeight(), JsonNumbers(Field(j, "SubIFD:ImageHeight")).at(0));
        }
        if (!offset.empty() && !r.IsMinoltaLayout()) {
            EXPECT_EQ(r.GetRawOffset(), offset[0]);
            EXPECT_EQ(r.GetRawLength(), length.at(0));
        }
        QelZBuffer<uint16_t> tone;
        if (r.GetToneTable(&tone) == 0 && tone.GetCount() == 8) {
            const std::vector<double> t1 = JsonNumbers(Field(j, "SubIFD:SonyToneCurve"));
            ASSERT_EQ(t1.size(), 4u);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(tone[i], t1[size_t(i)]);
        }
        // The enciphered directory stays empty without the camera's keystream.
        EXPECT_EQ(r.GetSonyCipheredTagCount(), 0);
        QelZString lens;
        if (r.SearchMakerNoteTag(nullptr, 0xB027) == 0) {
            EXPECT_EQ(r.GetLensName(&lens, 1), 0);
        }
        std::string dump;
        EXPECT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
        EXPECT_NE(dump.find("SubMakerNote IFD [Sony ARW]"), std::string::npos);
    }
}

TEST(SonyMinoltaSamples, MrwFilesReadLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : MrwFiles()) {
        SCOPED_TRACE(path);
        Bytes file = ReadFile(path);
        QelZTiffExifMinolta r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        EXPECT_EQ(QelZTiffExifMinolta::PreCheckMRW(HeadOf(file, 256)), 0);
        ExpectNoteLikeExiftool(path, r);

        std::map<std::string, JsonValue> json;
        std::string error;
        ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -u -G1 -a", {path}, &json, &error)) << error;
        const JsonValue& j = json[path];
        auto one = [&](const char* key) {
            const std::vector<double> v = JsonNumbers(Field(j, std::string("MinoltaRaw:") + key));
            return v.empty() ? -99999.0 : v[0];
        };
        EXPECT_EQ(r.GetRawImageHeight(), one("SensorHeight"));
        EXPECT_EQ(r.GetRawImageWidth(), one("SensorWidth"));
        EXPECT_EQ(r.GetRawValidImageHeight(), one("ImageHeight"));
        EXPECT_EQ(r.GetRawValidImageWidth(), one("ImageWidth"));
        if (r.IsEnableWBG()) {
            QelZBuffer<uint8_t> shift;
            QelZBuffer<int16_t> gain;
            ASSERT_EQ(r.GetWBGValueShift(&shift), 0);
            ASSERT_EQ(r.GetWBGValueGain(&gain), 0);
            const std::vector<double> scale = JsonNumbers(Field(j, "MinoltaRaw:WBScale"));
            const std::vector<double> levels = JsonNumbers(Field(j, "MinoltaRaw:WB_RGGBLevels"));
            ASSERT_EQ(scale.size(), 4u);
            ASSERT_EQ(levels.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(shift[i], scale[size_t(i)]);
                EXPECT_EQ(gain[i], levels[size_t(i)]);
            }
        }
        if (r.IsEnableRIF()) {
            char sat = 0, con = 0, sharp = 0, iso = 0, filter = 0, mono = 0;
            uint8_t wbByte = 0;
            r.GetRIFSaturation(&sat);
            r.GetRIFContrast(&con);
            r.GetRIFSharpNess(&sharp);
            r.GetRIFISO(&iso);
            r.GetRIFColorFilter(&filter);
            r.GetRIFMonoFilter(&mono);
            EXPECT_EQ(int8_t(sat), one("Saturation"));
            EXPECT_EQ(int8_t(con), one("Contrast"));
            EXPECT_EQ(int8_t(sharp), one("Sharpness"));
            EXPECT_EQ(uint8_t(iso), one("ISOSetting"));
            EXPECT_EQ(int8_t(filter), one("ColorFilter"));
            EXPECT_EQ(int8_t(mono), one("BWFilter"));
            // The decoded bytes against exiftool's raw WBMode, ProgramMode and ColorMode.
            const int wbMode = int(one("WBMode")), program = int(one("ProgramMode")), color = int(one("ColorMode"));
            QelZTiffExifMinolta::_MRW_RIF_WB_PRESET preset{};
            char adjust = 0;
            ASSERT_EQ(r.GetRIFWBPreSet(&preset, &adjust), 0);
            EXPECT_EQ(int(preset), (wbMode & 15) <= 9 ? (wbMode & 15) : -1);
            EXPECT_EQ(int(adjust), (wbMode >> 4) - 8);
            QelZTiffExifMinolta::_MRW_RIF_SCENE scene{};
            ASSERT_EQ(r.GetRIFScene(&scene), 0);
            EXPECT_EQ(int(scene), program <= 6 ? program : -1);
            QelZTiffExifMinolta::_MRW_RIF_COLOR_MODE mode{};
            uint8_t flag = 9;
            ASSERT_EQ(r.GetRIFColorMode(&mode, &flag), 0);
            EXPECT_EQ(int(mode), (color & 15) <= 4 ? (color & 15) : -1);
            EXPECT_EQ(flag, color > 15 ? 1 : 0);
            (void)wbByte;
            QelZBuffer<uint16_t> wb;
            ASSERT_EQ(r.GetRIFWBData(&wb), 0);
            const std::vector<double> daylight = JsonNumbers(Field(j, "MinoltaRaw:WB_RBLevelsDaylight"));
            if (daylight.size() == 2) {
                EXPECT_EQ(wb[2], daylight[0]);
                EXPECT_EQ(wb[3], daylight[1]);
            }
        }
        int32_t length = -1;
        const int16_t full = FullCheck<QelZTiffExifMinolta>(file, &QelZTiffExifMinolta::IsValidMRW, &length);
        // The raw data: the whole of it or a stripped file that ends early.
        const int64_t end = int64_t(r.GetRawImageOffset()) + r.GetRawImageBytes(nullptr);
        EXPECT_EQ(full == 0, end <= int64_t(file.size()));
        QelZString lens;
        if (r.SearchMakerNoteTag(nullptr, 268) == 0) {
            EXPECT_EQ(r.GetLensName(&lens, 1), 0);
        }
    }
}

enum class Maker { kNone, kSony, kMinolta };

Maker MakerOf(const QelZTiffExif& m) {
    QelZString make;
    if (m.GetMake(&make, 0) != 0) return Maker::kNone;
    const char* t = make;
    if (strncasecmp(t, "SONY", 4) == 0) return Maker::kSony;
    if (strncasecmp(t, "Minolta Co., Ltd.", 17) == 0 || strncasecmp(t, "KONICA MINOLTA", 14) == 0)
        return Maker::kMinolta;
    return Maker::kNone;
}

bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}

// The reader of a JPEG or TIFF file's Make, attached to its note as the maker-note factory does.
std::unique_ptr<QelZTiffExifWithMakerNote> Attach(const QelZTiffExif& plain, QelZStorage* s, Maker maker,
                                                  int16_t* status) {
    std::unique_ptr<QelZTiffExifWithMakerNote> r;
    if (maker == Maker::kSony)
        r.reset(new QelZTiffExifSonyARW(plain));
    else
        r.reset(new QelZTiffExifMinolta(plain));
    QelZBuffer<uint8_t> note;
    int32_t valueOffset = 0;
    *status = 1;
    if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 1) return r;
    *status = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(r.get(), s, note.GetData(), note.GetCount(),
                                                                plain.GetTiffHeaderOffset(), valueOffset);
    return r;
}

TEST(SonyMinoltaSamples, JpegAndTiffNotesReadLikeExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int notes = 0;
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, JpegOrTiff)) {
        Bytes image = ReadFile(path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        if (plain.Read(&s) != 0) continue;
        const Maker maker = MakerOf(plain);
        if (maker == Maker::kNone) continue;
        SCOPED_TRACE(path);
        int16_t status = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> r = Attach(plain, &s, maker, &status);
        if (status == 1 && r->GetMakerNoteTagCount() == 0) {
            QelZBuffer<uint8_t> note;
            int32_t offset = 0;
            EXPECT_NE(plain.GetExifMakerNote(&note, &offset) == 0 && note.GetCount() > 0, true) << "a note not read";
            continue;
        }
        ASSERT_EQ(status, 0);
        ++notes;
        ExpectNoteLikeExiftool(path, *r);
        QelZString lens;
        r->GetLensName(&lens, 1);
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(notes, 0);
    }
}

// A note of every Sony and Minolta JPEG, written into a TIFF of the other byte order, reads back
// with the same tags, and exiftool reads the written file without a warning.
TEST(SonyMinoltaSamples, NotesSurviveTheOtherByteOrder) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const std::string& path : morvelin_peer::SampleFilesByContent(2, [](const std::string& h) {
             return h.compare(0, 2, "\xFF\xD8") == 0;
         })) {
        Bytes image = ReadFile(path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        if (plain.Read(&s) != 0) continue;
        const Maker maker = MakerOf(plain);
        if (maker == Maker::kNone) continue;
        SCOPED_TRACE(path);
        int16_t status = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> r = Attach(plain, &s, maker, &status);
        if (status != 0) continue;

        // The note alone, in a small TIFF of the other byte order.
        std::unique_ptr<QelZTiffExifWithMakerNote> out(static_cast<QelZTiffExifWithMakerNote*>(r->Dup()));
        const bool big = !plain.IsIndeanBig();
        QelZTiffExif blank;
        morvelin_tiff::TiffBytes t(big);
        t.Header(8);
        const uint32_t d0 = t.Directory(
            {morvelin_tiff::TiffBytes::Ascii(271, maker == Maker::kSony ? "SONY" : "Minolta Co., Ltd."),
             t.Long(34665, {0})});
        t.PatchLong(d0, 34665, t.Directory({t.Short(40961, {1})}));
        Bytes shell = t.Data();
        MemoryStream shellStream(shell);
        ASSERT_EQ(blank.Read(&shellStream), 0);
        std::unique_ptr<QelZTiffExifWithMakerNote> writer(
            maker == Maker::kSony ? static_cast<QelZTiffExifWithMakerNote*>(new QelZTiffExifSonyARW(blank))
                                  : new QelZTiffExifMinolta(blank));
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag tag;
            ASSERT_EQ(r->GetMakerNoteTag(&tag, i), 0);
            ASSERT_EQ(writer->InsertOrReplaceMakerNoteTag(tag, 0), 0);
        }
        // A Minolta note is written with a screennail (without one the writer drops the preview
        // tags); the camera's own one is handed back.
        QelZBuffer<uint8_t> preview;
        const bool hasPreview =
            maker == Maker::kMinolta &&
            static_cast<QelZTiffExifMinolta*>(r.get())->ReadScreennailJpegImage(&preview, &s) == 0;
        if (hasPreview) {
            static_cast<QelZTiffExifMinolta*>(writer.get())->SetScreennailJPEGImage(&preview, 0, 0, nullptr, 1);
        }
        QelZStorageMemoryWrite written;
        ASSERT_EQ(writer->Write(&written), 0);
        const int32_t size = written.GetLength();
        Bytes bytes(size_t(size), 0);
        int32_t count = size;
        written.SetMarker(0, QelZStorage::FROM_BEGIN);
        ASSERT_EQ(written.Read(bytes.data(), count), 0);
        ASSERT_EQ(bytes[0], big ? 'M' : 'I');

        QelZTiffExif again;
        again.EnableReadMakerNote(0);
        MemoryStream back(bytes);
        ASSERT_EQ(again.Read(&back), 0);
        int16_t st = 1;
        std::unique_ptr<QelZTiffExifWithMakerNote> reread = Attach(again, &back, maker, &st);
        ASSERT_EQ(st, 0);
        ASSERT_EQ(reread->GetMakerNoteTagCount(), r->GetMakerNoteTagCount());
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag a, b;
            r->GetMakerNoteTag(&a, i);
            ASSERT_EQ(reread->SearchMakerNoteTag(&b, a.m_nTagID), 0) << a.m_nTagID;
            EXPECT_EQ(b.m_FieldType, a.m_FieldType) << a.m_nTagID;
            EXPECT_EQ(b.m_nCount, a.m_nCount) << a.m_nTagID;
            Bytes was = exif_test::ToBytes(a), is = exif_test::ToBytes(b);
            if (maker == Maker::kMinolta && a.m_nTagID == 136) continue;  // where the preview now lies
            if (maker == Maker::kMinolta && a.m_nTagID == 129 && !was.empty() && !is.empty()) was[0] = is[0] = 0;
            EXPECT_EQ(is, was) << a.m_nTagID;
        }
        if (hasPreview) {
            QelZBuffer<uint8_t> got;
            ASSERT_EQ(static_cast<QelZTiffExifMinolta*>(reread.get())->ReadScreennailJpegImage(&got, &back), 0);
            EXPECT_EQ(exif_test::ToBytes(got), exif_test::ToBytes(preview));
        }

        const std::string tmp = testing::TempDir() + "sony_minolta_note.tif";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::string text, err;
        morvelin_peer::Run("exiftool -a -warning -error " + morvelin_peer::ShellQuote(tmp), &text, &err);
        EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        std::remove(tmp.c_str());
    }
}

}  // namespace
