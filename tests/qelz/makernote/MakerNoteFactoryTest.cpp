// The maker-note factory: which reader the Make and the note's signature choose, over synthetic
// models and over every JPEG and TIFF sample (compared with exiftool's Make and its listing of
// the maker-note directory).
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../exif/MakerNoteTestSupport.h"
#include "../exif/PeerTools.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifTools.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/QelZTiffExifKorvan.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/makernote/QelZTiffExifOlympus.h"
#include "qelz/makernote/QelZTiffExifSonyARW.h"
#include "support/TestSupport.h"

using namespace exif_test;

namespace {

// A little-endian directory of one SHORT tag (id 1, value 7), no next directory.
Bytes Directory() {
    return {1, 0, 1, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
}

Bytes WithHeader(const char* header, size_t n) {
    Bytes b(header, header + n);
    const Bytes d = Directory();
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

struct Fixture {
    Bytes image;
    Plain model;
};

// A little-endian model whose Exif directory holds the note at stream position 64.
void Build(Fixture* f, const char* make, const Bytes& note, bool withNote = true) {
    f->image.assign(64, 0);
    if (!note.empty()) PutAt(&f->image, 64, note);
    f->model.SetIndeanBig(0);
    f->model.m_nTiffHeaderOffset = 0;
    f->model.InsertIFD(QelZTiffExifIFD(), -1);
    if (make) f->model.InsertOrReplaceMake(make, 0);
    QelZTiffExifIFD exif;
    if (withNote) {
        QelZTiffExifTag tag = UndefinedTag(37500, note);
        tag.m_nValueOffset = 64;
        exif.InsertOrReplaceTag(tag);
    }
    f->model.InsertExifIFD(exif, -1);
    f->model.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_JPEG);
}

}  // namespace

TEST(MakerNoteFactory, MakeAndSignatureChooseTheReader) {
    const Bytes plain = Directory();
    const Bytes korvan = WithHeader("KRV\0II", 6);
    const Bytes olympus = WithHeader("OLYMP\0\x01\0", 8);
    struct Case {
        const char* make;
        const Bytes* note;
        int32_t type;  // the attached reader's object type; -1: none
    };
    const Case cases[] = {
        {"Canon", &plain, 80},
        {"canon inc.", &plain, 80},
        {"Cano", &plain, -1},
        {"NIKON CORPORATION", &plain, 50},
        {"Nikon", &plain, 50},
        {"KORVA", &korvan, 30},  // compared over five letters
        {"Korvan Camera", &korvan, 30},
        {"KORV", &korvan, -1},
        {"ZANDREL", &korvan, 30},
        {"zandre", &korvan, 30},  // six letters
        {"ZANDR", &korvan, -1},
        {"OLYMPUS OPTICAL CO.,LTD", &olympus, 20},
        {"OLYMPUS IMAGING CORP.", &olympus, 20},
        {"OLYMPU", &olympus, 20},
        {"OLYMP", &olympus, -1},
        {"Minolta Co., Ltd.", &plain, 60},
        {"MINOLTA CO., LTD. ", &plain, 60},
        {"Minolta", &plain, -1},
        {"KONICA MINOLTA", &plain, 60},
        {"Konica Minolta Photo Imaging, Inc.", &plain, 60},
        {"KONICA", &plain, -1},
        {"SONY", &plain, 121},
        {"Sony Corporation", &plain, 121},
        {"SON", &plain, -1},
        {"FUJIFILM", &plain, -1},
        {"", &plain, -1},
        // The reader's header judgement refuses the note: no reader, the note stays plain bytes.
        {"OLYMPUS IMAGING CORP.", &plain, -1},
        {"KORVAN", &plain, -1},
        {"ZANDREL", &olympus, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Make \"") + c.make + "\" note of " + std::to_string(c.note->size()) + " bytes");
        Fixture f;
        Build(&f, c.make, *c.note);
        MemoryStream s(f.image);
        QelZObjContainer<QelZTiffExifWithMakerNote> holder;
        const int16_t st = QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, &s, &holder);
        if (c.type < 0) {
            EXPECT_EQ(st, -1);
            EXPECT_TRUE(holder.IsEmpty());
            continue;
        }
        ASSERT_EQ(st, 0);
        ASSERT_FALSE(holder.IsEmpty());
        EXPECT_EQ(holder.Get()->GetObjectType(), c.type);
        ASSERT_EQ(holder.Get()->GetMakerNoteTagCount(), 1);
        int32_t v = 0;
        EXPECT_EQ(holder.Get()->SearchMakerNoteSingleValue(&v, 0, 1), 0);
        EXPECT_EQ(v, 7);
        // The model's read step attaches the same reader.
        EXPECT_EQ(f.model.ReadMakerNote(&s), 0);
        ASSERT_FALSE(f.model.GetTiffExifMakerNote().IsEmpty());
        EXPECT_EQ(f.model.GetTiffExifMakerNote().Get()->GetObjectType(), c.type);
    }
}

TEST(MakerNoteFactory, RefusalsWithoutMakeOrNote) {
    const Bytes plain = Directory();
    const Bytes own12 = {'Q', 'E', 'L', 'M', 'A', 'K', 'E', 'R', 'N', 'O', 'T', 'E'};
    struct Case {
        const char* name;
        const char* make;
        Bytes note;
        bool withNote;
    } cases[] = {
        {"no Make", nullptr, plain, true},
        {"no tag 37500", "Canon", plain, false},
        {"empty note", "Canon", Bytes{}, true},
        // Twelve bytes of the own signature are not the own note; the Make then decides.
        {"own signature of 12 bytes, unknown Make", "Morvelin", own12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Build(&f, c.make, c.note, c.withNote);
        MemoryStream s(f.image);
        QelZObjContainer<QelZTiffExifWithMakerNote> holder;
        EXPECT_EQ(QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, &s, &holder), -1);
        EXPECT_TRUE(holder.IsEmpty());
    }
    // Null arguments.
    Fixture f;
    Build(&f, "Canon", plain);
    MemoryStream s(f.image);
    QelZObjContainer<QelZTiffExifWithMakerNote> holder;
    EXPECT_EQ(QelZTiffExifTools::CreateTiffExifMakerNote(nullptr, &s, &holder), -1);
    EXPECT_EQ(QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, nullptr, &holder), -1);
    EXPECT_EQ(QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, &s, nullptr), -1);
}

// Every note of arbitrary bytes under every Make the factory knows: an answer, never a crash.
TEST(MakerNoteFactory, ArbitraryNotesUnderEveryMake) {
    const char* makes[] = {"Canon", "NIKON", "KORVAN", "ZANDREL", "OLYMPUS", "Minolta Co., Ltd.",
                           "KONICA MINOLTA", "SONY"};
    uint32_t seed = 12345;
    for (const char* make : makes) {
        for (int i = 0; i < 200; ++i) {
            Bytes note(size_t(1 + i % 97));
            for (auto& b : note) {
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 16);
            }
            if (i % 3 == 0 && note.size() > 2) {  // a plausible entry count up front
                note[0] = uint8_t(i % 5);
                note[1] = 0;
            }
            Fixture f;
            Build(&f, make, note);
            MemoryStream s(f.image);
            QelZObjContainer<QelZTiffExifWithMakerNote> holder;
            const int16_t st = QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, &s, &holder);
            EXPECT_EQ(st == 0, !holder.IsEmpty()) << make << " note " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real files

namespace {

bool JpegOrTiff(const std::string& head) {
    return head.compare(0, 2, "\xFF\xD8") == 0 || head.compare(0, 4, std::string("II*\0", 4)) == 0 ||
           head.compare(0, 4, std::string("MM\0*", 4)) == 0;
}

// The object type of the reader the Make rule chooses; -1 for none.
int32_t TypeForMake(const std::string& make) {
    static const struct {
        const char* text;
        size_t n;
        int32_t type;
    } kRule[] = {{"CANON", 5, 80},   {"NIKON", 5, 50},  {"KORVAN", 5, 30},
                 {"ZANDREL", 6, 30}, {"OLYMPUS", 6, 20}, {"Minolta Co., Ltd.", 17, 60},
                 {"KONICA MINOLTA", 14, 60}, {"SONY", 4, 121}};
    for (const auto& r : kRule)
        if (make.size() >= r.n && strncasecmp(make.c_str(), r.text, r.n) == 0) return r.type;
    return -1;
}

QelZTiffExifWithMakerNote* NewReader(int32_t type, const QelZTiffExif& m) {
    switch (type) {
    case 80: return new QelZTiffExifCanon(m);
    case 50: return new QelZTiffExifNikon(m);
    case 30: return new QelZTiffExifKorvan(m);
    case 20: return new QelZTiffExifOlympus(m);
    case 60: return new QelZTiffExifMinolta(m);
    case 121: return new QelZTiffExifSonyARW(m);
    default: return nullptr;
    }
}

struct PeerEntry {
    uint16_t id;
    uint32_t count;
};

// The entries of the first "MakerNotes" directory in exiftool -v2 -u; false when it has none.
bool PeerMakerNotes(const std::string& path, std::vector<PeerEntry>* out) {
    std::string text;
    if (morvelin_peer::Run("exiftool -v2 -u " + morvelin_peer::ShellQuote(path), &text) != 0) return false;
    std::istringstream in(text);
    std::string line, prefix;
    const std::regex header("^(.*)\\+ \\[MakerNotes directory with \\d+ entries");
    const std::regex tag("^\\s+- Tag 0x([0-9a-f]{4}) \\((\\d+) bytes, \\w+(?:\\[(\\d+)\\])?");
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
        if (std::regex_search(rest, m, tag))
            out->push_back({uint16_t(std::stoul(m[1].str(), nullptr, 16)),
                            m[3].matched ? uint32_t(std::stoul(m[3].str())) : 0u});
    }
    return inside;
}

}  // namespace

TEST(MakerNoteFactory, EveryJpegAndTiffSampleGetsTheReaderOfItsMake) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const std::vector<std::string> files = morvelin_peer::SampleFilesByContent(4, JpegOrTiff);
    std::map<std::string, morvelin_peer::JsonValue> peer;
    std::string error;
    ASSERT_TRUE(morvelin_peer::RunExiftoolJson("-n -Make", files, &peer, &error)) << error;
    int attached = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        QelZTiffExif model;
        if (model.ReadFile(path.c_str()) != 0) continue;  // not a file the plain model reads
        const auto kind = model.GetFileKind();
        if (kind != QelZPathSpecTypeDefine::FILEKIND_TIFF && kind != QelZPathSpecTypeDefine::FILEKIND_JPEG)
            continue;
        std::string make;
        if (const morvelin_peer::JsonValue* m = peer[path].Find("Make")) make = m->text;
        const QelZTiffExifWithMakerNote* reader = model.GetTiffExifMakerNote().Get();
        const int32_t want = TypeForMake(make);

        QelZBuffer<uint8_t> note;
        int32_t valueOffset = 0;
        const bool hasNote = model.GetExifMakerNote(&note, &valueOffset) == 0 && note.GetCount() > 0;
        const bool own = hasNote && note.GetCount() > 12 &&
                         strncasecmp(reinterpret_cast<const char*>(note.GetData()), "QELMAKERNOTE", 12) == 0;
        if (own) {
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->GetObjectType(), 300);
            continue;
        }
        if (want < 0 || !hasNote) {
            EXPECT_EQ(reader, nullptr) << "Make \"" << make << "\"";
            continue;
        }
        if (!reader) {
            // Only a note whose header the reader refuses stays without one.
            std::unique_ptr<QelZTiffExifWithMakerNote> r(NewReader(want, model));
            EXPECT_LT(r->JudgeMakerNoteHeader(note.GetData(), note.GetCount()), 0) << "Make \"" << make << "\"";
            continue;
        }
        ++attached;
        EXPECT_EQ(reader->GetObjectType(), want) << "Make \"" << make << "\"";
        std::vector<PeerEntry> entries;
        ASSERT_TRUE(PeerMakerNotes(path, &entries)) << "exiftool lists no maker-note directory";
        // exiftool lists a few entries after the others (the ones it expands later): compare the
        // entries as sorted lists of (tag number, count).
        std::vector<std::pair<uint16_t, uint32_t>> ours, theirs;
        for (const PeerEntry& e : entries) theirs.emplace_back(e.id, e.count);
        for (int32_t i = 0; i < reader->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag tag;
            ASSERT_EQ(reader->GetMakerNoteTag(&tag, i), 0);
            ours.emplace_back(tag.m_nTagID, tag.m_nCount);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(attached, 0);
    }
}
