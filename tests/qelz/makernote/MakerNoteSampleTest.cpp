// The readers on every real file of their kinds in the samples folder: the quick checks give
// what their rules give for the first 512 bytes, files that pass go through the full check, IFD 0
// reads as exiftool reads it, and the Epson reader reads every "EPSON" note of the JPEG and TIFF
// files as exiftool does; readers attached to notes they refuse change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "qelz/exif/PeerTools.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"
#include "qelz/makernote/QelZTiffExifSony.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZString.h"
#include "support/TestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using morvelin_peer::ExiftoolTag;
using morvelin_peer::JsonValue;
using TD = QelZTiffExifTypeDefine;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::vector<double> Numbers(const JsonValue& v) {
    std::vector<double> out;
    if (v.kind == JsonValue::kNumber) return {v.number};
    if (v.kind != JsonValue::kString) return out;
    std::istringstream in(v.text);
    std::string tok;
    while (in >> tok) {
        char* end = nullptr;
        const double d = std::strtod(tok.c_str(), &end);
        if (!end || *end) return {};
        out.push_back(d);
    }
    return out;
}

// Whether exiftool's value (-n -b) is the tag's value; why not in *why.
bool SameValue(const JsonValue& v, const QelZTiffExifTag& t, std::string* why) {
    const Bytes bytes(t.GetValuePtr(), t.GetValuePtr() + t.GetValueBytes());
    if (t.m_FieldType == TD::TYPE_ASCII) {
        QelZString text;
        t.GetASCII(&text);
        const std::string ours = Trim(static_cast<const char*>(text));
        const std::string theirs = v.kind == JsonValue::kString ? Trim(v.text) : Trim(v.text);
        *why = "text '" + ours + "' vs '" + theirs + "'";
        return ours == theirs;
    }
    if (t.m_FieldType == TD::TYPE_BYTE || t.m_FieldType == TD::TYPE_UNDEFINED || t.m_FieldType == 6) {
        if (v.kind == JsonValue::kString && v.text.compare(0, 7, "base64:") == 0) {
            const std::string b = morvelin_peer::BinaryValue(v);
            *why = "binary of " + std::to_string(b.size()) + " bytes vs " + std::to_string(bytes.size());
            return Bytes(b.begin(), b.end()) == bytes;
        }
        const std::vector<double> n = Numbers(v);
        if (!n.empty() && n.size() == bytes.size()) {
            for (size_t i = 0; i < n.size(); ++i)
                if (n[i] != (t.m_FieldType == 6 ? double(int8_t(bytes[i])) : double(bytes[i]))) return *why = "byte values", false;
            return true;
        }
        *why = "bytes as text '" + v.text + "'";
        return Trim(std::string(bytes.begin(), bytes.end())) == Trim(v.text);
    }
    const std::vector<double> n = Numbers(v);
    *why = "numbers '" + v.text + "' (" + std::to_string(n.size()) + " of " + std::to_string(t.m_nCount) + ")";
    if (n.size() != t.m_nCount) return false;
    for (uint32_t i = 0; i < t.m_nCount; ++i) {
        double ours = 0;
        if (t.m_FieldType == TD::TYPE_RATIONAL || t.m_FieldType == TD::TYPE_SRATIONAL) {
            QelZBuffer<QelZTiffExifRational> r;
            QelZBuffer<QelZTiffExifSrational> sr;
            if (t.GetRATIONAL(&r) == 0)
                ours = r[i].m_nDenominator ? double(r[i].m_nNumerator) / r[i].m_nDenominator : 0;
            else if (t.GetSRATIONAL(&sr) == 0)
                ours = sr[i].m_nDenominator ? double(sr[i].m_nNumerator) / sr[i].m_nDenominator : 0;
            if (std::fabs(ours - n[i]) > 1e-6 * std::max(1.0, std::fabs(ours)) && !(r.GetCount() && r[i].m_nDenominator == 0))
                return false;
            continue;
        }
        if (t.GetSingleValue(&ours, i) != 0 || ours != n[i]) return false;
    }
    return true;
}

// Each exiftool tag of the group (numbered ones) equals the directory's tag of that number, and
// the directory holds no tag exiftool does not report (but the links it follows and the blocks
// it unpacks into other groups).
void ExpectDirectoryLikeExiftool(const std::vector<ExiftoolTag>& tags, const std::string& group,
                                 const QelZTiffExifIFD& ifd, const std::vector<uint16_t>& unpacked) {
    std::set<int32_t> seen;
    for (const ExiftoolTag& e : tags) {
        if (e.group != group || e.id < 0) continue;
        seen.insert(e.id);
        const QelZTiffExifTag* t = ifd.SearchConstTagPtr(uint16_t(e.id));
        if (!t) {
            ADD_FAILURE() << group << " tag " << e.id << " (" << e.name << ") missing";
            continue;
        }
        std::string why;
        EXPECT_TRUE(SameValue(e.value, *t, &why)) << group << " tag " << e.id << " (" << e.name << "): " << why;
    }
    for (int32_t i = 0; i < ifd.GetTagCount(); ++i) {
        const uint16_t id = ifd.GetConstTagPtr(i)->m_nTagID;
        if (seen.count(id) || std::find(unpacked.begin(), unpacked.end(), id) != unpacked.end()) continue;
        ADD_FAILURE() << group << " tag " << id << " not reported by exiftool";
    }
}

// Links to directories exiftool follows instead of listing them in IFD 0 (sub-IFDs, Exif, GPS,
// the Kodak directory, DNG private data, the SR2 private directory).
const std::vector<uint16_t> kIfd0Links = {330, 34665, 34853, 33424, 50740, 0xC634};

struct RawKind {
    const char* ext;
    std::function<QelZTiffExifWithMakerNote*()> make;
};

TEST(MakerNoteSamples, RawFilesOfTheKodakEpsonAndSonyKinds) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const RawKind kinds[] = {
        {"kdc", [] { return new QelZTiffExifKodakKDC; }},
        {"dcr", [] { return new QelZTiffExifKodak; }},
        {"erf", [] { return new QelZTiffExifEpson; }},
        {"sr2", [] { return new QelZTiffExifSony; }},
    };
    for (const RawKind& k : kinds) {
        for (const std::string& path : morvelin_peer::SampleFiles({k.ext})) {
            SCOPED_TRACE(path);
            const Bytes file = ReadFile(path);
            const QelZBuffer<uint8_t> head = HeadOf(file);
            // The rules, for the first 512 bytes.
            const std::string h(file.begin(), file.begin() + std::min<size_t>(512, file.size()));
            const bool ii = h.size() == 512 && h.compare(0, 4, std::string("II*\0", 4)) == 0;
            const bool mm = h.size() == 512 && h.compare(0, 4, std::string("MM\0*", 4)) == 0;
            auto within = [&h](const std::string& text, size_t last) {
                const size_t at = h.find(text, 2);
                return at != std::string::npos && at <= last;
            };
            bool otherMaker = false;
            for (const char* m : {"KODAK", "Canon", "Nikon", "Korvan", "Olympus", "Brevanite", "Leica", "Zandrel",
                                  "Leaf", "Fujifilm", "Minolta", "Sigma"})
                otherMaker = otherMaker || within(m, 501);
            const int16_t dcr = QelZTiffExifKodak::PreCheckDCR(head), kdc = QelZTiffExifKodakKDC::PreCheckKDC(head);
            EXPECT_EQ(dcr, ii && !otherMaker ? 0 : -1);
            EXPECT_EQ(kdc, ii && within("EASTMAN KODAK COMPANY", 490) ? 0 : -1);
            const int16_t erf = QelZTiffExifEpson::PreCheckERF(head), sr2 = QelZTiffExifSony::PreCheckSR2(head);
            EXPECT_EQ(erf, mm && within("EPSON DSC Picture", 494) && within("SEIKO EPSON CORP", 494) ? 0 : -1);
            EXPECT_EQ(sr2, ii && within("SONY", 505) && within("DSC-R1", 505) ? 0 : -1);
            if (mm) {
                EXPECT_EQ(dcr, -1);
                EXPECT_EQ(kdc, -1);
            }

            // A file its quick check accepts passes the full check.
            int32_t length = -1;
            const std::string ext = k.ext;
            int16_t full = 1;
            if (ext == "kdc" && kdc == 0) full = FullCheck<QelZTiffExifKodakKDC>(file, &QelZTiffExifKodakKDC::IsValidKDC, &length);
            if (ext == "dcr" && dcr == 0) full = FullCheck<QelZTiffExifKodak>(file, &QelZTiffExifKodak::IsValidDCR, &length);
            if (ext == "erf" && erf == 0) full = FullCheck<QelZTiffExifEpson>(file, &QelZTiffExifEpson::IsValidERF, &length);
            if (ext == "sr2" && sr2 == 0) full = FullCheck<QelZTiffExifSony>(file, &QelZTiffExifSony::IsValidSR2, &length);
            if (full != 1) {
                EXPECT_EQ(full, 0);
                EXPECT_GT(length, 0);
                EXPECT_LE(length, int32_t(file.size()));
            }

            // IFD 0 as exiftool reads it.
            std::unique_ptr<QelZTiffExifWithMakerNote> r(k.make());
            Bytes image = file;
            MemoryStream s(image);
            ASSERT_EQ(static_cast<QelZTiffExif*>(r.get())->QelZTiffExif::Read(&s), 0);
            std::vector<ExiftoolTag> tags;
            std::string error;
            ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error, "-b")) << error;
            const QelZTiffExifIFD* ifd0 = r->GetConstIFDPtr(nullptr, 0);
            ASSERT_NE(ifd0, nullptr);
            ExpectDirectoryLikeExiftool(tags, "IFD0", *ifd0, kIfd0Links);
            if (ext == "kdc") {
                QelZTiffExifKodakKDC kdcReader;
                MemoryStream again(image);
                EXPECT_EQ(kdcReader.Read(&again), 0);
                EXPECT_EQ(kdcReader.GetMakerNoteTagCount(), 0);
                EXPECT_EQ(kdcReader.GetIOIFDCount(), 0);
            }
        }
    }
}

// Files of these kinds found by their content, whatever their names: every file whose first
// bytes pass a quick check goes through that kind's full check, which ends with a status or a
// length inside the file (the DCR quick check passes any little-endian TIFF that names no other
// maker, so a pass is no promise).
TEST(MakerNoteSamples, FilesWhoseFirstBytesPassAQuickCheck) {
    MORVELIN_REQUIRE_SAMPLES();
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        SCOPED_TRACE(path);
        const Bytes file = ReadFile(path);
        const QelZBuffer<uint8_t> head = HeadOf(file);
        std::vector<std::pair<int16_t, int32_t>> results;
        int32_t length = -1;
        if (QelZTiffExifKodak::PreCheckDCR(head) == 0)
            results.push_back({FullCheck<QelZTiffExifKodak>(file, &QelZTiffExifKodak::IsValidDCR, &length), length});
        if (QelZTiffExifKodakKDC::PreCheckKDC(head) == 0)
            results.push_back({FullCheck<QelZTiffExifKodakKDC>(file, &QelZTiffExifKodakKDC::IsValidKDC, &length), length});
        if (QelZTiffExifEpson::PreCheckERF(head) == 0)
            results.push_back({FullCheck<QelZTiffExifEpson>(file, &QelZTiffExifEpson::IsValidERF, &length), length});
        if (QelZTiffExifSony::PreCheckSR2(head) == 0)
            results.push_back({FullCheck<QelZTiffExifSony>(file, &QelZTiffExifSony::IsValidSR2, &length), length});
        for (const auto& r : results) {
            if (r.first == 0) {
                EXPECT_GT(r.second, 0);
                EXPECT_LE(r.second, int32_t(file.size()));
            } else {
                EXPECT_EQ(r.second, -1);
            }
        }
    }
}

bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}

TEST(MakerNoteSamples, EpsonNotesOfJpegAndTiffFilesReadAsExiftoolReadsThem) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int epsonNotes = 0;
    for (const std::string& path : morvelin_peer::SampleFilesByContent(4, JpegOrTiff)) {
        SCOPED_TRACE(path);
        Bytes image = ReadFile(path);
        QelZTiffExif plain;
        plain.EnableReadMakerNote(0);
        MemoryStream s(image);
        if (plain.Read(&s) != 0) continue;
        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 1) continue;
        const bool epson = note.GetCount() >= 5 && std::memcmp(note.GetData(), "EPSON", 5) == 0;

        const std::function<QelZTiffExifWithMakerNote*()> readers[] = {
            [&plain] { return new QelZTiffExifEpson(plain); },
            [&plain] { return new QelZTiffExifKodak(plain); },
            [&plain] { return new QelZTiffExifKodakKDC(plain); },
            [&plain] { return new QelZTiffExifSony(plain); },
        };
        for (const auto& make : readers) {
            std::unique_ptr<QelZTiffExifWithMakerNote> r(make());
            const int32_t judged = std::unique_ptr<QelZTiffExifWithMakerNote>(make())->JudgeMakerNoteHeader(
                note.GetData(), note.GetCount());
            const int16_t st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(
                r.get(), &s, note.GetData(), note.GetCount(), plain.GetTiffHeaderOffset(), valueOffset);
            if (judged < 0 || judged == 0x7fffffff) {
                EXPECT_EQ(st, 1) << r->GetObjectType();
                EXPECT_EQ(r->GetMakerNoteTagCount(), 0);
                EXPECT_EQ(r->GetIFDCount(), plain.GetIFDCount());
                EXPECT_EQ(r->GetExifIFDCount(), plain.GetExifIFDCount());
            } else {
                EXPECT_EQ(st, 0) << r->GetObjectType();
            }
        }
        if (!epson) continue;
        ++epsonNotes;

        QelZTiffExifEpson r(plain);
        ASSERT_EQ(QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&r, &s, note.GetData(), note.GetCount(),
                                                                   plain.GetTiffHeaderOffset(), valueOffset),
                  0);
        std::vector<ExiftoolTag> tags;
        std::string error;
        // Family-0 groups: every tag of the note is in "MakerNotes", whatever exiftool names the
        // maker's table.
        ASSERT_TRUE(morvelin_peer::RunExiftool(path, &tags, &error, "-b -G0")) << error;
        QelZTiffExifIFD ifd;
        for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag t;
            r.GetMakerNoteTag(&t, i);
            ifd.InsertTag(t, QelZTiffExifIFD::kAppendPosition, i);
        }
        // PrintIM (0x0E00) is unpacked into a group of its own.
        ExpectDirectoryLikeExiftool(tags, "MakerNotes", ifd, {0x0E00});
        std::string dump;
        EXPECT_EQ(r.Dump([](const char* t, void* c) { *static_cast<std::string*>(c) += t; }, &dump), 0);
        EXPECT_NE(dump.find("MakerNote IFD [Epson]"), std::string::npos);
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(epsonNotes, 0);
    }
}

}  // namespace
