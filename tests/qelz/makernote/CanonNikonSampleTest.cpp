// The Canon and Nikon readers on every real file of their kinds in the samples folder: CR2, CRW,
// Canon raw TIFF and NEF files read through their reader, JPEG and TIFF files whose Make begins
// "Canon" or "NIKON" with the reader attached to their note. Every note entry agrees with
// exiftool's verbose listing (tag number, byte size and the bytes at the position exiftool
// names); camera, model and raw strip agree with exiftool; CRW dates equal exiftool's under two
// time zones; the full checks give what their rules give; and every JPEG note written into the
// other byte order reads back unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "qelz/makernote/QelZTiffExifCanon.h"
#include "qelz/makernote/QelZTiffExifNikon.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "support/TestSupport.h"

namespace {

using exif_test::MemoryStream;
using Bytes = std::vector<uint8_t>;
using TD = QelZTiffExifTypeDefine;

Bytes ReadFile(const std::string& path) {
    const std::string s = morvelin_test::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Ext(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? "" : Lower(path.substr(dot + 1));
}

// One entry of the maker-note directory as exiftool's verbose listing gives it: the tag number,
// the value's byte size and the file position of its first byte.
struct VerboseEntry {
    uint16_t id = 0;
    uint32_t bytes = 0;
    int64_t position = -1;
};

// The top-level entries of the first "MakerNotes directory" of `exiftool -v3`.
bool MakerNoteEntries(const std::string& path, std::vector<VerboseEntry>* out, bool* found) {
    std::string text;
    if (morvelin_peer::Run("exiftool -v3 " + morvelin_peer::ShellQuote(path), &text) != 0) return false;
    std::istringstream in(text);
    std::string line;
    int depth = -1;
    *found = false;
    auto pipes = [](const std::string& l) {
        int n = 0;
        for (char c : l) {
            if (c == '|')
                ++n;
            else if (c != ' ')
                break;
        }
        return n;
    };
    const std::regex tagLine(R"(- Tag 0x([0-9a-f]{4}) \((\d+) bytes)");
    const std::regex hexLine(R"(^[ |]*([0-9a-f]+): )");
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (depth < 0) {
            if (l.find("+ [MakerNotes directory with") != std::string::npos) {
                depth = pipes(l);
                *found = true;
            }
            continue;
        }
        const int p = pipes(l);
        if (p <= depth) break;
        std::smatch m;
        if (p != depth + 1 || !std::regex_search(l, m, tagLine)) continue;
        VerboseEntry e;
        e.id = uint16_t(std::stoul(m[1].str(), nullptr, 16));
        e.bytes = uint32_t(std::stoul(m[2].str()));
        std::smatch h;
        if (i + 1 < lines.size() && std::regex_search(lines[i + 1], h, hexLine))
            e.position = int64_t(std::stoll(h[1].str(), nullptr, 16));
        out->push_back(e);
    }
    return true;
}

// The k-th tag of the number in the note's directory order (notes may repeat a number).
bool NthNoteTag(const QelZTiffExifWithMakerNote& r, uint16_t id, int k, QelZTiffExifTag* out) {
    for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
        if (r.GetMakerNoteTag(out, i) == 0 && out->m_nTagID == id && k-- == 0) return true;
    }
    return false;
}

// Every entry exiftool lists is a tag of the note with that byte size whose value is the file's
// bytes at that position; the note holds no entry exiftool does not list.
void ExpectNoteLikeExiftool(const std::string& path, const Bytes& file, const QelZTiffExifWithMakerNote& r) {
    std::vector<VerboseEntry> entries;
    bool found = false;
    ASSERT_TRUE(MakerNoteEntries(path, &entries, &found));
    if (!found) {
        EXPECT_EQ(r.GetMakerNoteTagCount(), 0);
        return;
    }
    const bool big = r.IsMakerNoteIndeanBig() != 0;
    std::map<uint16_t, int> listed;
    for (const VerboseEntry& e : entries) {
        const int k = listed[e.id]++;
        QelZTiffExifTag t;
        if (!NthNoteTag(r, e.id, k, &t)) {
            ADD_FAILURE() << "note tag " << e.id << " missing";
            continue;
        }
        EXPECT_EQ(int64_t(t.GetValueBytes()), int64_t(e.bytes)) << "tag " << e.id;
        if (e.bytes == 0 || e.position < 0 || uint64_t(e.position) + e.bytes > file.size() ||
            int64_t(t.GetValueBytes()) != int64_t(e.bytes))
            continue;
        QelZTiffExifTag fromFile;
        fromFile.m_nTagID = t.m_nTagID;
        fromFile.m_FieldType = t.m_FieldType;
        fromFile.m_nCount = t.m_nCount;
        ASSERT_EQ(fromFile.BindMemory(file.data() + e.position, big), 0) << "tag " << e.id;
        EXPECT_EQ(exif_test::ToBytes(fromFile), exif_test::ToBytes(t)) << "tag " << e.id << " at " << e.position;
    }
    for (int32_t i = 0; i < r.GetMakerNoteTagCount(); ++i) {
        QelZTiffExifTag t;
        ASSERT_EQ(r.GetMakerNoteTag(&t, i), 0);
        EXPECT_TRUE(listed.count(t.m_nTagID)) << "note tag " << t.m_nTagID << " not listed by exiftool";
    }
}

// exiftool's -n values of one file.
morvelin_peer::JsonValue Exiftool(const std::string& path, const std::string& args, const char* tz = nullptr) {
    std::string out;
    const std::string cmd = std::string(tz ? std::string("TZ=") + tz + " " : "") + "exiftool -j -n " + args + " " +
                            morvelin_peer::ShellQuote(path);
    morvelin_peer::JsonValue v;
    std::string error;
    if (morvelin_peer::Run(cmd, &out) != 0 || !morvelin_peer::ParseJson(out, &v, &error) || v.items.empty()) return {};
    return v.items[0];
}

const morvelin_peer::JsonValue* Field(const morvelin_peer::JsonValue& obj, const std::string& key) {
    for (const auto& kv : obj.members)
        if (kv.first == key) return &kv.second;
    return nullptr;
}

enum class Kind { kNone, kCanonRaw, kNef, kCanonNote, kNikonNote };

struct Sample {
    std::string path;
    Bytes file;
    Kind kind = Kind::kNone;
};

bool IsCiff(const Bytes& f) {
    return f.size() >= 14 && ((f[0] == 'I' && f[1] == 'I') || (f[0] == 'M' && f[1] == 'M')) &&
           std::memcmp(f.data() + 6, "HEAPCCDR", 8) == 0;
}

// The 16 header bytes cameras write.
bool CameraCiffHeader(const Bytes& f) {
    return QelZTiffExifCanon::PreCheckCRW(mnote_test::HeadOf(f, 16)) == 0;
}

bool IsTiff(const Bytes& f) {
    return f.size() >= 4 && ((f[0] == 'I' && f[1] == 'I' && f[2] == 42 && f[3] == 0) ||
                             (f[0] == 'M' && f[1] == 'M' && f[2] == 0 && f[3] == 42));
}

bool IsJpeg(const Bytes& f) { return f.size() >= 2 && f[0] == 0xFF && f[1] == 0xD8; }

// The Make of a JPEG or TIFF file as the plain model reads it.
std::string MakeOf(const Bytes& f) {
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    Bytes image = f;
    MemoryStream s(image);
    if (plain.Read(&s) != 0) return "";
    QelZString make;
    return plain.GetMake(&make, 0) == 0 ? std::string(make) : "";
}

// Every sample of the two makers, found by extension or content.
std::vector<Sample> Samples() {
    std::vector<Sample> out;
    for (const std::string& path : morvelin_peer::SampleFiles({})) {
        Sample s;
        s.path = path;
        s.file = ReadFile(path);
        const std::string ext = Ext(path);
        const QelZBuffer<uint8_t> head = mnote_test::HeadOf(s.file, 512);
        if (ext == "crw" || ext == "cr2" || IsCiff(s.file) || QelZTiffExifCanon::PreCheckCR2(head) == 0 ||
            QelZTiffExifCanon::PreCheckCanonRawTIFF(head) == 0) {
            s.kind = Kind::kCanonRaw;
        } else if (ext == "nef" || QelZTiffExifNikon::PreCheckNEF(head) == 0) {
            s.kind = Kind::kNef;
        } else if (IsJpeg(s.file) || IsTiff(s.file)) {
            const std::string make = Lower(MakeOf(s.file));
            if (make.compare(0, 5, "canon") == 0) s.kind = Kind::kCanonNote;
            if (make.compare(0, 5, "nikon") == 0) s.kind = Kind::kNikonNote;
        }
        if (s.kind != Kind::kNone) out.push_back(std::move(s));
    }
    return out;
}

// A plain model of the file with the reader attached to its note; false when it has none.
template <typename Reader>
bool Attach(const Bytes& file, std::unique_ptr<Reader>* reader, QelZTiffExif* plainOut = nullptr) {
    Bytes image = file;
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    MemoryStream s(image);
    EXPECT_EQ(plain.Read(&s), 0);
    QelZBuffer<uint8_t> note;
    int32_t valueOffset = 0;
    if (plain.GetExifMakerNote(&note, &valueOffset) != 0 || note.GetCount() < 1) return false;
    reader->reset(new Reader(plain));
    const int16_t st = QelZTiffExifWithMakerNote::PrepareMakerNoteReader(
        reader->get(), &s, note.GetData(), note.GetCount(), plain.GetTiffHeaderOffset(), valueOffset);
    EXPECT_EQ(st, 0);
    if (plainOut) *plainOut = plain;
    return st == 0;
}

TEST(CanonNikonSamples, NotesAgreeWithExiftool) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    int canon = 0, nikon = 0;
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.path);
        std::unique_ptr<QelZTiffExifWithMakerNote> reader;
        if (s.kind == Kind::kCanonRaw) {
            auto r = std::make_unique<QelZTiffExifCanon>();
            Bytes image = s.file;
            MemoryStream st(image);
            if (IsCiff(s.file) && !CameraCiffHeader(s.file)) {
                // A CIFF file rewritten by another program (another header version) is not
                // taken for a camera's CRW file; it is read as TIFF, which fails cleanly.
                EXPECT_NE(r->Read(&st), 0);
                EXPECT_FALSE(r->IsCRW());
                continue;
            }
            ASSERT_EQ(r->Read(&st), 0);
            reader = std::move(r);
            ++canon;
        } else if (s.kind == Kind::kNef) {
            auto r = std::make_unique<QelZTiffExifNikon>();
            Bytes image = s.file;
            MemoryStream st(image);
            ASSERT_EQ(r->Read(&st), 0);
            reader = std::move(r);
            ++nikon;
        } else if (s.kind == Kind::kCanonNote) {
            std::unique_ptr<QelZTiffExifCanon> r;
            if (!Attach(s.file, &r)) continue;
            reader = std::move(r);
            ++canon;
        } else {
            std::unique_ptr<QelZTiffExifNikon> r;
            if (!Attach(s.file, &r)) continue;
            reader = std::move(r);
            ++nikon;
        }
        auto* c = dynamic_cast<QelZTiffExifCanon*>(reader.get());
        if (c && c->IsCRW()) {
            // A CIFF file has no note; its records give the identity.
            const auto v = Exiftool(s.path, "-Make -Model -CanonModelID");
            QelZString model;
            ASSERT_EQ(c->GetModel(&model, 0), 0);
            if (const auto* m = Field(v, "Model")) { EXPECT_EQ(std::string(model), m->text); }
            if (const auto* id = Field(v, "CanonModelID")) { EXPECT_EQ(double(uint32_t(c->GetCameraID())), id->number); }
            continue;
        }
        ExpectNoteLikeExiftool(s.path, s.file, *reader);
        const auto v = Exiftool(s.path, "-Make -Model -CanonModelID");
        QelZString make, model;
        if (reader->GetMake(&make, 0) == 0 && Field(v, "Make")) { EXPECT_EQ(std::string(make), Field(v, "Make")->text); }
        if (c) {
            if (const auto* id = Field(v, "CanonModelID")) { EXPECT_EQ(double(uint32_t(c->GetCameraID())), id->number); }
        }
        if (auto* n = dynamic_cast<QelZTiffExifNikon*>(reader.get())) {
            std::string m = reader->GetModel(&model, 0) == 0 ? std::string(model) : "";
            // Every body the samples hold is either a listed one or none.
            const int32_t id = n->GetCameraID();
            if (m == "NIKON D90") { EXPECT_EQ(id, 19); }
            if (m == "NIKON D70") { EXPECT_EQ(id, 6); }
            if (m == "NIKON D1X") { EXPECT_EQ(id, 1); }
            if (m == "NIKON D7100" || m == "NIKON D3100" || m == "E995") { EXPECT_EQ(id, -1); }
            double red = 0, blue = 0, green = 0;
            const int16_t wb = n->GetWhiteBalance(&red, &blue, &green);
            EXPECT_TRUE(wb == 0 || wb == 1 || wb == -1 || wb == -2) << wb;
            QelZTiffExifNikonDecodeData d;
            n->GetRawFormat(&d);
            if (d.curve.GetCount() > 0) { EXPECT_LE(d.curve.GetCount(), QelZTiffExifNikon::kMaxCurveEntries); }
        }
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(canon, 0);
        EXPECT_GT(nikon, 0);
    }
}

// Sets TZ for the scope (this process only).
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(CanonNikonSamples, CrwDatesEqualExiftoolsInEveryZone) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const Sample& s : Samples()) {
        if (s.kind != Kind::kCanonRaw || !IsCiff(s.file) || !CameraCiffHeader(s.file)) continue;
        SCOPED_TRACE(s.path);
        const auto v = Exiftool(s.path, "-DateTimeOriginal", "UTC");
        const auto* date = Field(v, "DateTimeOriginal");
        ASSERT_NE(date, nullptr);
        for (const char* tz : {"UTC", "America/New_York", "Europe/Berlin"}) {
            ScopedTZ zone(tz);
            QelZTiffExifCanon r;
            Bytes image = s.file;
            MemoryStream st(image);
            ASSERT_EQ(r.Read(&st), 0);
            EXPECT_EQ(std::string(r.GetExifDateTimeOriginal()), date->text) << tz;
            const auto there = Exiftool(s.path, "-DateTimeOriginal", tz);
            if (const auto* d = Field(there, "DateTimeOriginal")) { EXPECT_EQ(d->text, date->text) << tz; }
        }
    }
}

// The full checks give what their steps give, computed here from exiftool's strip values.
TEST(CanonNikonSamples, FullChecksFollowTheirRules) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.path);
        const QelZBuffer<uint8_t> head = mnote_test::HeadOf(s.file, 512);
        int32_t length = -1;
        if (QelZTiffExifCanon::PreCheckCR2(head) == 0) {
            const auto v = Exiftool(s.path, "-IFD3:StripOffsets -IFD3:StripByteCounts -CanonModelID -Make");
            const auto* o = Field(v, "StripOffsets");
            const auto* n = Field(v, "StripByteCounts");
            int16_t want = 0;
            if (!o || !n || n->number < 5 || o->number + n->number > double(s.file.size())) {
                want = -2;
            } else {
                const size_t a = size_t(o->number), e = size_t(o->number + n->number);
                if (s.file[a] != 0xFF || s.file[a + 1] != 0xD8 || s.file[e - 2] != 0xFF || s.file[e - 1] != 0xD9)
                    want = -2;
            }
            const int16_t st = mnote_test::FullCheck<QelZTiffExifCanon>(s.file, &QelZTiffExifCanon::IsValidCR2, &length);
            if (want == -2) {
                EXPECT_EQ(st, -2);
            } else {
                EXPECT_TRUE(st == 0 || st == -3) << st;
                if (st == 0) { EXPECT_LE(length, int32_t(s.file.size())); }
            }
            // The raw strip the reader names is exiftool's.
            QelZTiffExifCanon r;
            Bytes image = s.file;
            MemoryStream in(image);
            ASSERT_EQ(r.Read(&in), 0);
            if (o) { EXPECT_EQ(r.GetRawImageOffset(), int32_t(o->number)); }
        }
        if (IsCiff(s.file)) {
            const int16_t st = mnote_test::FullCheck<QelZTiffExifCanon>(s.file, &QelZTiffExifCanon::IsValidCRW, &length);
            if (st == 0) { EXPECT_LE(length, int32_t(s.file.size())); }
        }
        if (s.kind == Kind::kNef) {
            const int16_t st = mnote_test::FullCheck<QelZTiffExifNikon>(s.file, &QelZTiffExifNikon::IsValidNEF, &length);
            // Whether every sub-IFD strip lies inside the file, by exiftool's values.
            const auto v = Exiftool(s.path, "-a -SubIFD*:StripOffsets -SubIFD*:StripByteCounts -G1");
            bool inside = true, any = false;
            for (int i = 0; i < 4; ++i) {
                const std::string g = i == 0 ? "SubIFD" : "SubIFD" + std::to_string(i);
                const auto* o = Field(v, g + ":StripOffsets");
                const auto* n = Field(v, g + ":StripByteCounts");
                if (!o || !n) continue;
                any = true;
                std::istringstream os(o->kind == morvelin_peer::JsonValue::kNumber ? std::to_string(int64_t(o->number)) : o->text);
                std::istringstream ns(n->kind == morvelin_peer::JsonValue::kNumber ? std::to_string(int64_t(n->number)) : n->text);
                int64_t a = 0, b = 0, lastA = 0, lastB = 0;
                while (os >> a) lastA = a;
                while (ns >> b) lastB = b;
                inside = inside && lastA + lastB <= int64_t(s.file.size());
            }
            if (any && !inside) {
                EXPECT_NE(st, 0);
            } else if (any) {
                EXPECT_EQ(st, 0);
                EXPECT_LE(length, int32_t(s.file.size()));
            }
        }
    }
}

// Every Canon and Nikon JPEG note, written into a file of the other byte order, reads back with
// the same tags; exiftool lists the written note's entries at the positions holding our bytes.
TEST(CanonNikonSamples, JpegNotesSurviveAWriteInTheOtherByteOrder) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("exiftool");
    const morvelin_test::TempDir dir;
    int written = 0;
    for (const Sample& s : Samples()) {
        if (!IsJpeg(s.file) || (s.kind != Kind::kCanonNote && s.kind != Kind::kNikonNote)) continue;
        SCOPED_TRACE(s.path);
        std::unique_ptr<QelZTiffExifWithMakerNote> r;
        if (s.kind == Kind::kCanonNote) {
            std::unique_ptr<QelZTiffExifCanon> c;
            if (!Attach(s.file, &c)) continue;
            r = std::move(c);
        } else {
            std::unique_ptr<QelZTiffExifNikon> n;
            if (!Attach(s.file, &n)) continue;
            r = std::move(n);
        }
        // The IFD writer refuses a tag without values, and with it the whole note: such notes
        // (exiftool's own test files carry one) are left out here.
        bool emptyTag = false;
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag t;
            emptyTag = emptyTag || (r->GetMakerNoteTag(&t, i) == 0 && t.m_nCount == 0);
        }
        if (emptyTag) continue;
        const uint8_t big = r->IsIndeanBig() ? 0 : 1;
        ASSERT_EQ(r->SetIndeanBig(big), 0);
        r->SetTIFF(1);
        QelZBuffer<uint8_t> out;
        ASSERT_EQ(r->Write(&out), 0);
        Bytes bytes(out.GetData(), out.GetData() + out.GetCount());
        ASSERT_TRUE(IsTiff(bytes));
        EXPECT_EQ(bytes[0], big ? 'M' : 'I');

        std::unique_ptr<QelZTiffExifWithMakerNote> back;
        if (s.kind == Kind::kCanonNote) {
            std::unique_ptr<QelZTiffExifCanon> c;
            ASSERT_TRUE(Attach(bytes, &c));
            back = std::move(c);
        } else {
            std::unique_ptr<QelZTiffExifNikon> n;
            ASSERT_TRUE(Attach(bytes, &n));
            back = std::move(n);
        }
        ASSERT_EQ(back->GetMakerNoteTagCount(), r->GetMakerNoteTagCount());
        std::map<uint16_t, int> seen;
        for (int32_t i = 0; i < r->GetMakerNoteTagCount(); ++i) {
            QelZTiffExifTag a, b;
            ASSERT_EQ(r->GetMakerNoteTag(&a, i), 0);
            ASSERT_TRUE(NthNoteTag(*back, a.m_nTagID, seen[a.m_nTagID]++, &b)) << a.m_nTagID;
            EXPECT_EQ(a.m_FieldType, b.m_FieldType) << a.m_nTagID;
            EXPECT_EQ(a.m_nCount, b.m_nCount) << a.m_nTagID;
            EXPECT_EQ(exif_test::ToBytes(a), exif_test::ToBytes(b)) << a.m_nTagID;
        }
        const std::string path = dir.file("note" + std::to_string(written++) + ".tif");
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ExpectNoteLikeExiftool(path, bytes, *back);
    }
    if (morvelin_test::UnderCI()) {
        EXPECT_GT(written, 0);
    }
}

}  // namespace

namespace {

// The raw size that `dcraw -i -v` prints as "Full size" for CRW and NEF files equals the
// reader's (the CIFF sensor record; the NEF raw sub-IFD).
TEST(CanonNikonSamples, RawSizeAgreesWithDcraw) {
    MORVELIN_REQUIRE_SAMPLES();
    MORVELIN_REQUIRE_TOOL("dcraw");
    for (const Sample& s : Samples()) {
        const bool crw = s.kind == Kind::kCanonRaw && IsCiff(s.file) && CameraCiffHeader(s.file);
        if (!crw && s.kind != Kind::kNef) continue;
        SCOPED_TRACE(s.path);
        std::string out;
        if (morvelin_peer::Run("dcraw -i -v " + morvelin_peer::ShellQuote(s.path), &out) != 0) continue;
        std::smatch m;
        const std::regex full(R"(Full size:\s+(\d+) x (\d+))");
        if (!std::regex_search(out, m, full)) continue;
        const int32_t w = std::stoi(m[1].str()), h = std::stoi(m[2].str());
        Bytes image = s.file;
        MemoryStream in(image);
        if (crw) {
            QelZTiffExifCanon r;
            ASSERT_EQ(r.Read(&in), 0);
            EXPECT_EQ(r.GetRawImageWidth(), w);
            EXPECT_EQ(r.GetRawImageHeight(), h);
        } else {
            QelZTiffExifNikon r;
            ASSERT_EQ(r.Read(&in), 0);
            const int32_t n = r.GetRawImageSubIFDNo();
            EXPECT_EQ(r.GetSubImageWidth(n), w);
            EXPECT_EQ(r.GetSubImageLength(n), h);
        }
    }
}

}  // namespace
