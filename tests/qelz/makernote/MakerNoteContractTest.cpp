// The reader contract on the landed hook layer, for the Kodak, Epson and Sony readers: a note
// written through the two-pass Write in either byte order (and at a stream offset) reads back
// with the same tags and every out-of-line offset pointing at its bytes; CalcWriteBytes equals
// the bytes written; the dump map covers the note's directory exactly; colour-space fallback;
// attaching a reader to a note it refuses changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/geometry/QelZMapAnalize.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/QelZTiffExifEpson.h"
#include "qelz/makernote/QelZTiffExifKodak.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"
#include "qelz/makernote/QelZTiffExifSony.h"
#include "qelz/makernote/ReaderTestSupport.h"
#include "qelz/runtime/QelZString.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;
using exif_test::ToBytes;
using TD = QelZTiffExifTypeDefine;

// A reading of TIFF bytes independent of the system's reader: numbers in the file's order.
struct Walker {
    const Bytes& b;
    size_t start;
    bool big;
    Walker(const Bytes& bytes, size_t at) : b(bytes), start(at), big(bytes.at(at) == 'M') {}
    uint32_t U16(size_t at) const {
        return big ? uint32_t(b.at(at) << 8 | b.at(at + 1)) : uint32_t(b.at(at) | b.at(at + 1) << 8);
    }
    uint32_t U32(size_t at) const {
        return big ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }
    // The entry of tag in the directory at dir (stream position); 0 when missing.
    size_t Entry(size_t dir, uint16_t tag) const {
        const uint32_t n = U16(dir);
        for (uint32_t i = 0; i < n; ++i)
            if (U16(dir + 2 + 12 * i) == tag) return dir + 2 + 12 * i;
        return 0;
    }
    size_t Ifd0() const { return start + U32(start + 4); }
};

size_t TypeSize(uint32_t type) {
    static const size_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? sizes[type] : 0;
}

// The value bytes of a tag as the file holds them (numbers in the file's byte order).
Bytes FileOrder(const QelZTiffExifTag& t, bool big) {
    Bytes v = ToBytes(t);
    const size_t unit = t.m_FieldType == TD::TYPE_RATIONAL || t.m_FieldType == TD::TYPE_SRATIONAL
                            ? 4
                            : TypeSize(t.m_FieldType);
    const bool hostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (unit > 1 && big != hostBig)
        for (size_t i = 0; i + unit <= v.size(); i += unit) std::reverse(v.begin() + i, v.begin() + i + unit);
    return v;
}

void FillNote(QelZTiffExifWithMakerNote* r) {
    QelZTiffExifTag t;
    t.SetSHORT(0x0201, 7), r->InsertOrReplaceMakerNoteTag(t, 0);
    t.SetASCII(0x0209, "EPSON DIGITAL CAMERA"), r->InsertOrReplaceMakerNoteTag(t, 0);
    const uint32_t longs[] = {1, 0x10000, 0xFFFFFFFF};
    t.SetLONG(0x0401, longs, 3), r->InsertOrReplaceMakerNoteTag(t, 0);
    t.SetRATIONAL(0x0500, 355, 113), r->InsertOrReplaceMakerNoteTag(t, 0);
    const Bytes blob = Pattern(33, 2);
    t.SetUNDEFINED(0x0E80, blob.data(), int32_t(blob.size())), r->InsertOrReplaceMakerNoteTag(t, 0);
    t.SetUNDEFINED(0x0E81, "abc", 3), r->InsertOrReplaceMakerNoteTag(t, 0);
}

void FillModel(QelZTiffExif* m, bool big) {
    m->SetIndeanBig(big);
    QelZTiffExifIFD ifd0, exif;
    ifd0.InsertOrReplaceTag(exif_test::AsciiTag(271, "MAKER"));
    ifd0.InsertOrReplaceTag(exif_test::AsciiTag(272, "MODEL"));
    exif.InsertOrReplaceTag(exif_test::ShortTag(41985, 0));
    ASSERT_EQ(m->InsertIFD(ifd0, -1), 0);
    ASSERT_EQ(m->InsertExifIFD(exif, -1), 0);
}

Bytes WriteAt(QelZTiffExif* m, size_t start, int16_t* status) {
    QelZStorageMemoryWrite ms;
    const Bytes lead(start, 0xAA);
    if (start) QelZStorageTools::WriteStorage(&ms, lead.data(), int32_t(start));
    *status = m->Write(&ms);
    Bytes out(size_t(ms.GetLength()));
    QelZStorageTools::SeekStorage(&ms, 0, QelZStorage::FROM_BEGIN);
    if (!out.empty()) QelZStorageTools::ReadStorage(&ms, out.data(), int32_t(out.size()));
    return out;
}

void ExpectSameNote(const QelZTiffExifWithMakerNote& a, const QelZTiffExifWithMakerNote& b) {
    ASSERT_EQ(a.GetMakerNoteTagCount(), b.GetMakerNoteTagCount());
    for (int32_t i = 0; i < a.GetMakerNoteTagCount(); ++i) {
        QelZTiffExifTag x, y;
        a.GetMakerNoteTag(&x, i);
        b.GetMakerNoteTag(&y, i);
        EXPECT_EQ(x.m_nTagID, y.m_nTagID);
        EXPECT_EQ(x.m_FieldType, y.m_FieldType);
        EXPECT_EQ(x.m_nCount, y.m_nCount);
        EXPECT_EQ(ToBytes(x), ToBytes(y)) << x.m_nTagID;
    }
}

struct Kind {
    const char* name;
    // A reader made from a model, as the maker-note factory makes one.
    std::function<QelZTiffExifWithMakerNote*(const QelZTiffExif&)> make;
    Bytes header;
    bool offsetStarts;  // written at a stream offset too
};

const Kind kKinds[] = {
    {"Kodak", [](const QelZTiffExif& m) { return new QelZTiffExifKodak(m); }, {'K', 'o', 'd', 'a', 'k', 0, 0, 0}, true},
    {"Epson", [](const QelZTiffExif& m) { return new QelZTiffExifEpson(m); }, {'E', 'P', 'S', 'O', 'N', 0, 0, 0}, true},
    {"Sony", [](const QelZTiffExif& m) { return new QelZTiffExifSony(m); }, {'S', 'O', 'N', 'Y', 0, 0, 0}, false},
};

TEST(MakerNoteContract, TwoPassWriteReadsBackInBothByteOrders) {
    for (const Kind& k : kKinds) {
        for (const bool big : {false, true}) {
            for (const size_t start : {size_t(0), size_t(100)}) {
                if (start && !k.offsetStarts) continue;
                SCOPED_TRACE(testing::Message() << k.name << (big ? " MM" : " II") << " at " << start);
                std::unique_ptr<QelZTiffExifWithMakerNote> src(k.make(QelZTiffExif()));
                FillModel(src.get(), big);
                FillNote(src.get());
                const int32_t expected = src->CalcWriteBytes();
                int16_t st = -1;
                const Bytes file = WriteAt(src.get(), start, &st);
                ASSERT_EQ(st, 0);
                EXPECT_EQ(int32_t(file.size() - start), expected);

                // The note as the file holds it.
                const Walker w(file, start);
                ASSERT_EQ(w.big, big);
                const size_t exifEntry = w.Entry(w.Ifd0(), 34665);
                ASSERT_NE(exifEntry, 0u);
                const size_t exif = start + w.U32(exifEntry + 8);
                const size_t noteEntry = w.Entry(exif, 37500);
                ASSERT_NE(noteEntry, 0u);
                EXPECT_EQ(w.U16(noteEntry + 2), 7u);
                const size_t note = start + w.U32(noteEntry + 8);
                const size_t noteLength = w.U32(noteEntry + 4);
                ASSERT_LE(note + noteLength, file.size());
                EXPECT_EQ(Bytes(file.begin() + note, file.begin() + note + k.header.size()), k.header);
                const size_t dir = note + k.header.size();
                ASSERT_EQ(w.U16(dir), uint32_t(src->GetMakerNoteTagCount()));
                for (uint32_t i = 0; i < w.U16(dir); ++i) {
                    const size_t e = dir + 2 + 12 * i;
                    QelZTiffExifTag t;
                    ASSERT_EQ(src->SearchMakerNoteTag(&t, uint16_t(w.U16(e))), 0);
                    const Bytes want = FileOrder(t, big);
                    const size_t size = TypeSize(w.U16(e + 2)) * w.U32(e + 4);
                    ASSERT_EQ(size, want.size());
                    // Out-of-line values: offsets from the TIFF header, inside the note.
                    const size_t at = size > 4 ? start + w.U32(e + 8) : e + 8;
                    if (size > 4) {
                        EXPECT_GE(at, dir + 2 + 12 * w.U16(dir) + 4);
                        EXPECT_LE(at + size, note + noteLength);
                    }
                    ASSERT_LE(at + size, file.size());
                    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + size), want) << t.m_nTagID;
                }

                // Read back: through the maker's own read, and attached to a plain model.
                Bytes image = file;
                if (std::string(k.name) != "Kodak" && start == 0) {
                    std::unique_ptr<QelZTiffExifWithMakerNote> back(k.make(QelZTiffExif()));
                    MemoryStream s(image);
                    ASSERT_EQ(back->Read(&s), 0);
                    ExpectSameNote(*src, *back);
                }
                QelZTiffExif plain;
                plain.EnableReadMakerNote(0);
                MemoryStream s(image);
                QelZStorageTools::SeekStorage(&s, int32_t(start), QelZStorage::FROM_BEGIN);
                ASSERT_EQ(plain.Read(&s), 0);
                QelZBuffer<uint8_t> bytes;
                int32_t valueOffset = 0;
                ASSERT_EQ(plain.GetExifMakerNote(&bytes, &valueOffset), 0);
                std::unique_ptr<QelZTiffExifWithMakerNote> attached(k.make(plain));
                ASSERT_EQ(QelZTiffExifWithMakerNote::PrepareMakerNoteReader(attached.get(), &s, bytes.GetData(),
                                                                           bytes.GetCount(), plain.GetTiffHeaderOffset(),
                                                                           valueOffset),
                          0);
                ExpectSameNote(*src, *attached);
            }
        }
    }
}

// The map of a note read from a file: the header, the entry count, every entry, the
// next-directory pointer and every out-of-line value, each once and exactly where the file
// has it; the MakerNote value's own range is replaced by them.
TEST(MakerNoteContract, DumpMapCoversTheNoteDirectoryExactly) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM" : "II");
        ErfSpec spec;
        spec.big = big;
        Bytes file = MakeErf(spec);
        QelZTiffExifEpson r;
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
        QelZMapAnalize map;
        ASSERT_EQ(r.MakeDumpMapping(&map), 0);

        const Walker w(file, 0);
        const size_t exif = w.U32(w.Entry(w.Ifd0(), 34665) + 8);
        const size_t noteEntry = w.Entry(exif, 37500);
        const size_t note = w.U32(noteEntry + 8), noteLength = w.U32(noteEntry + 4);
        const size_t dir = note + 8;
        const uint32_t n = w.U16(dir);
        std::set<std::pair<int32_t, int32_t>> want = {{int32_t(dir), 2}, {int32_t(dir + 2 + 12 * n), 4}};
        for (uint32_t i = 0; i < n; ++i) {
            const size_t e = dir + 2 + 12 * i;
            want.insert({int32_t(e), 12});
            const size_t size = TypeSize(w.U16(e + 2)) * w.U32(e + 4);
            if (size > 4) want.insert({int32_t(w.U32(e + 8)), int32_t(size)});
        }
        std::set<std::pair<int32_t, int32_t>> got;
        bool header = false, wholeNote = false;
        for (int32_t i = 0; i < map.GetNum(); ++i) {
            const QelZMapAnalizeElement* e = map.Get(i);
            const std::string label = static_cast<const char*>(e->GetLabel());
            const std::pair<int32_t, int32_t> range{e->GetOffset(), e->GetLength()};
            if (label.rfind("MakerNote IFD", 0) == 0 || (label == "NextIFDPointer\n" && range.first == int32_t(dir + 2 + 12 * n))) {
                EXPECT_TRUE(got.insert(range).second) << label;
            }
            if (label.rfind("MakerNote Header [Epson] (8byte)", 0) == 0) header = range == std::make_pair(int32_t(note), 8);
            if (range == std::make_pair(int32_t(note), int32_t(noteLength))) wholeNote = true;
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(header);
        EXPECT_FALSE(wholeNote);
    }
}

TEST(MakerNoteContract, UndecidedColourSpaceIsAdobeRGB) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<QelZTiffExifWithMakerNote> r(k.make(QelZTiffExif()));
        EXPECT_EQ(r->JudgeColorSpace(), 2);
        QelZTiffExifIFD exif;
        exif.InsertOrReplaceTag(exif_test::ShortTag(40961, 1));
        r->InsertExifIFD(exif, -1);
        EXPECT_EQ(r->JudgeColorSpace(), 1);
    }
}

// A reader attached to a note its header judgement refuses answers 1 and keeps its model; a
// note whose entry count runs past its bytes is refused the same way.
TEST(MakerNoteContract, RefusedNoteLeavesTheReaderAsItWas) {
    Bytes file = MakeErf();
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    MemoryStream s(file);
    ASSERT_EQ(plain.Read(&s), 0);
    QelZBuffer<uint8_t> bytes;
    int32_t valueOffset = 0;
    ASSERT_EQ(plain.GetExifMakerNote(&bytes, &valueOffset), 0);

    struct Case {
        const char* name;
        std::function<QelZTiffExifWithMakerNote*(const QelZTiffExif&)> make;
        std::function<void(QelZBuffer<uint8_t>*)> damage;
    };
    const Case cases[] = {
        {"Kodak reader on an Epson note", [](const QelZTiffExif& m) { return new QelZTiffExifKodak(m); },
         [](QelZBuffer<uint8_t>*) {}},
        {"KDC reader", [](const QelZTiffExif& m) { return new QelZTiffExifKodakKDC(m); }, [](QelZBuffer<uint8_t>*) {}},
        {"Sony reader", [](const QelZTiffExif& m) { return new QelZTiffExifSony(m); }, [](QelZBuffer<uint8_t>*) {}},
        {"Epson reader, entry count past the note", [](const QelZTiffExif& m) { return new QelZTiffExifEpson(m); },
         [](QelZBuffer<uint8_t>* b) { (*b)[8] = 0x40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelZBuffer<uint8_t> note(bytes);
        c.damage(&note);
        std::unique_ptr<QelZTiffExifWithMakerNote> r(c.make(plain));
        QelZTiffExifTag keep;
        keep.SetSHORT(1, 1);
        r->InsertOrReplaceMakerNoteTag(keep, 0);
        EXPECT_EQ(QelZTiffExifWithMakerNote::PrepareMakerNoteReader(r.get(), &s, note.GetData(), note.GetCount(), 0,
                                                                   valueOffset),
                  1);
        EXPECT_EQ(r->GetMakerNoteTagCount(), 1);
        EXPECT_EQ(r->GetIFDCount(), plain.GetIFDCount());
    }
}

// A note pre-read by attachment is not read again by Read.
TEST(MakerNoteContract, PreReadNoteIsNotReadAgain) {
    Bytes file = MakeErf();
    QelZTiffExif plain;
    plain.EnableReadMakerNote(0);
    MemoryStream s(file);
    ASSERT_EQ(plain.Read(&s), 0);
    QelZBuffer<uint8_t> bytes;
    int32_t valueOffset = 0;
    ASSERT_EQ(plain.GetExifMakerNote(&bytes, &valueOffset), 0);
    QelZTiffExifEpson r(plain);
    ASSERT_EQ(QelZTiffExifWithMakerNote::PrepareMakerNoteReader(&r, &s, bytes.GetData(), bytes.GetCount(), 0,
                                                               valueOffset),
              0);
    EXPECT_EQ(r.GetMakerNoteTagCount(), 9);
    r.SearchAndDeleteMakerNoteTag(0, 0x0201);
    QelZStorageTools::SeekStorage(&s, 0, QelZStorage::FROM_BEGIN);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetMakerNoteTagCount(), 8);
}

}  // namespace
