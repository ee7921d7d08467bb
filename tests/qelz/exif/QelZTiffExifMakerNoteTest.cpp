// The maker-note layer: finding and reading a note in the Exif directories, building it for
// writing in either byte order, and its directory editors.
#include "qelz/exif/QelZTiffExifWithMakerNote.h"

#include <gtest/gtest.h>

#include "qelz/exif/MakerNoteTestSupport.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;

// A note with an inline SHORT, an ASCII text stored behind the directory and an UNDEFINED blob.
void FillNote(QelZTiffExifWithMakerNote* n) {
    ASSERT_EQ(n->InsertOrReplaceMakerNoteTag(ShortTag(1, 0x1234), 0), 0);
    ASSERT_EQ(n->InsertOrReplaceMakerNoteTag(AsciiTag(2, "a text longer than four"), 0), 0);
    ASSERT_EQ(n->InsertOrReplaceMakerNoteTag(UndefinedTag(3, Bytes{1, 2, 3, 4, 5, 6, 7}), 0), 0);
}

// The note's bytes in a byte order, with base = origin - position of the note's value.
Bytes MakeNote(TestNote* src, bool big, int32_t base) {
    src->m_bMakerNoteIndeanBig = big;
    QelZBuffer<uint8_t> out;
    EXPECT_EQ(src->MakeMakerNote(&out, base), 0);
    return ToBytes(out);
}

QelZTiffExifTag NoteTag(const Bytes& bytes, int32_t valueOffset, TD::_FiledType type = TD::TYPE_UNDEFINED) {
    QelZTiffExifTag t;
    if (type == TD::TYPE_BYTE)
        t.SetBYTE(QelZTiffExifWithMakerNote::kMakerNoteTagID, bytes.data(), int32_t(bytes.size()));
    else
        t.SetUNDEFINED(QelZTiffExifWithMakerNote::kMakerNoteTagID, bytes.data(), int32_t(bytes.size()));
    t.m_nValueOffset = valueOffset;
    return t;
}

void AddExif(QelZTiffExif* m, const QelZTiffExifTag* note) {
    QelZTiffExifIFD ifd;
    ifd.InsertOrReplaceTag(ShortTag(41985, 0));
    if (note) ifd.InsertOrReplaceTag(*note);
    ASSERT_EQ(m->InsertExifIFD(ifd, -1), 0);
}

void ExpectFilledNote(const QelZTiffExifWithMakerNote& n) {
    EXPECT_EQ(n.GetMakerNoteTagCount(), 3);
    int32_t v = 0;
    EXPECT_EQ(n.SearchMakerNoteSingleValue(&v, 0, 1), 0);
    EXPECT_EQ(v, 0x1234);
    const char text[] = "a text longer than four";
    EXPECT_EQ(NoteValue(n, 2), Bytes(text, text + sizeof text));
    EXPECT_EQ(NoteValue(n, 3), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace

// The note is found in whichever Exif directory holds it, in either byte order, with the TIFF
// header at the start of the stream or behind a JPEG's Exif signature.
TEST(QelZTiffExifWithMakerNote, ReadsNoteFromSecondExifDirectory) {
    for (const bool big : {true, false}) {
        for (const uint32_t header : {0u, 12u}) {
            SCOPED_TRACE(testing::Message() << "big " << big << " header " << header);
            TestNote src;
            FillNote(&src);
            const int32_t V = 100;  // the note's value, relative to the TIFF header
            const Bytes note = MakeNote(&src, big, -V);
            ASSERT_EQ(note.size() % 2, 0u);
            Bytes image(header + V, 0xEE);
            PutAt(&image, header + V, note);

            TestNote r;
            r.SetIndeanBig(big);
            r.m_nTiffHeaderOffset = header;
            AddExif(&r, nullptr);
            const QelZTiffExifTag tag = NoteTag(note, V);
            AddExif(&r, &tag);
            MemoryStream s(image);
            EXPECT_EQ(r.ReadMakerNote(&s), 0);
            ExpectFilledNote(r);
            EXPECT_EQ(r.GetMakerNoteOrigin(), int32_t(header));
            EXPECT_EQ(r.IsMakerNoteIndeanBig(), big ? 1 : 0);
        }
    }
}

// Notes that must not be read, or cannot be: the result is -1 and the note is left empty, never
// partly filled (the reader held tags before).
TEST(QelZTiffExifWithMakerNote, UnreadableNotesLeaveAnEmptyNote) {
    TestNote src;
    FillNote(&src);
    const int32_t V = 64;
    const Bytes good = MakeNote(&src, true, -V);
    Bytes bad = good;
    std::memcpy(bad.data(), "TESTBAD!", 8);
    Bytes hugeCount = good;
    hugeCount[8] = hugeCount[9] = 0xFF;  // 65535 entries
    Bytes valueOutside = good;
    // The ASCII text is the second entry: point its value offset far beyond the stream.
    valueOutside[8 + 2 + 12 + 8] = 0x7F;

    struct Case {
        const char* name;
        std::vector<std::pair<Bytes, TD::_FiledType>> exif;  // one note per Exif directory
        int32_t valueOffset;
        int expectJudged;
    };
    const Case cases[] = {
        {"a MakerNote of type BYTE is ignored", {{good, TD::TYPE_BYTE}}, V, 0},
        {"a note judged unreadable stops the search", {{bad, TD::TYPE_UNDEFINED}, {good, TD::TYPE_UNDEFINED}}, V, 1},
        {"the directory lies behind the stream", {{good, TD::TYPE_UNDEFINED}}, 0x7FFFFFF0, 1},
        {"the entry count runs past the stream", {{hugeCount, TD::TYPE_UNDEFINED}}, V, 1},
        {"a value offset points past the stream", {{valueOutside, TD::TYPE_UNDEFINED}}, V, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(V, 0);
        PutAt(&image, V, c.exif.back().first);
        TestNote r;
        FillNote(&r);
        for (const auto& e : c.exif) {
            const QelZTiffExifTag tag = NoteTag(e.first, c.valueOffset, e.second);
            AddExif(&r, &tag);
        }
        MemoryStream s(image);
        EXPECT_EQ(r.ReadMakerNote(&s), -1);
        EXPECT_EQ(r.GetMakerNoteTagCount(), 0);
        EXPECT_EQ(r.judged, c.expectJudged);
    }
}

// A note read in one byte order is built again in the other: header and every value re-encoded,
// and read back equal.
TEST(QelZTiffExifWithMakerNote, NoteIsReEncodedInTheOtherByteOrder) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "MM to II" : "II to MM");
        TestNote src;
        FillNote(&src);
        const Bytes first = MakeNote(&src, big, -40);
        EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), Bytes({'T', 'E', 'S', 'T', 'N', 'O', 'T', 'E'}));
        // Entry count 3 in the note's order.
        EXPECT_EQ(first[8 + (big ? 1 : 0)], 3);
        const Bytes second = MakeNote(&src, !big, -40);
        EXPECT_EQ(first.size(), second.size());
        EXPECT_NE(first, second);

        Bytes image(40, 0);
        PutAt(&image, 40, second);
        TestNote r;
        r.SetIndeanBig(!big);
        const QelZTiffExifTag tag = NoteTag(second, 40);
        AddExif(&r, &tag);
        MemoryStream s(image);
        ASSERT_EQ(r.ReadMakerNote(&s), 0);
        ExpectFilledNote(r);
    }
}

TEST(QelZTiffExifWithMakerNote, EmptyNoteBuildsNothing) {
    TestNote n;
    QelZBuffer<uint8_t> out;
    EXPECT_NE(n.MakeMakerNote(&out, 0), 0);
    QelZTiffExifTag tag;
    EXPECT_NE(n.MakeMakerNoteTag(&tag, 0), 0);
    FillNote(&n);
    ASSERT_EQ(n.MakeMakerNoteTag(&tag, -20), 0);
    EXPECT_EQ(tag.m_nTagID, 37500);
    EXPECT_EQ(tag.m_FieldType, TD::TYPE_UNDEFINED);
    EXPECT_EQ(int32_t(tag.m_nCount), tag.GetValueBytes());
}

TEST(QelZTiffExifWithMakerNote, DirectoryEditorsTakeOnlyDirectoryZero) {
    TestNote n;
    FillNote(&n);
    QelZTiffExifTag t;
    EXPECT_EQ(n.GetMakerNoteTag(&t, 2), 0);
    EXPECT_EQ(t.m_nTagID, 3);
    EXPECT_EQ(n.GetMakerNoteTag(&t, 3), -1);
    EXPECT_EQ(n.GetMakerNoteTag(&t, -1), -1);
    int32_t v = 0;
    EXPECT_EQ(n.SearchMakerNoteSingleValue(&v, 1, 1), -1);
    EXPECT_EQ(n.InsertOrReplaceMakerNoteTag(ShortTag(9, 9), 1), -1);
    EXPECT_EQ(n.SearchAndDeleteMakerNoteTag(1, 1), -1);
    EXPECT_EQ(n.SearchAndDeleteMakerNoteTag(0, 99), 1);
    EXPECT_EQ(n.SearchAndDeleteMakerNoteTag(0, 1), 0);
    EXPECT_EQ(n.GetMakerNoteTagCount(), 2);
    EXPECT_EQ(n.DeleteMakerNoteTagAll(), 0);
    EXPECT_EQ(n.GetMakerNoteTagCount(), 0);
}

TEST(QelZTiffExifWithMakerNote, CopiesKeepTheNoteAndEraseDropsIt) {
    QelZTiffExif plain;
    plain.InsertIFD(QelZTiffExifIFD(), -1);
    plain.SetIndeanBig(0);
    TestNote fromPlain(plain);
    EXPECT_EQ(fromPlain.IsMakerNoteIndeanBig(), 0);
    EXPECT_EQ(fromPlain.IsReadMakerNote(), 0);
    EXPECT_EQ(fromPlain.GetIFDCount(), 1);
    EXPECT_EQ(fromPlain.GetObjectType(), 10);

    TestNote a;
    FillNote(&a);
    static const TD::_TAG_STRING_TBL* const table = QelZTiffExifQEL::GetOwnTagDumpStringTbl();
    a.SetMakerNoteTagDumpStringTbl(table);
    TestNote b(a);
    ExpectFilledNote(b);
    EXPECT_EQ(b.GetMakerNoteTagDumpStringTbl(), table);
    TestNote c;
    c = a;
    ExpectFilledNote(c);
    EXPECT_EQ(c.GetMakerNoteTagDumpStringTbl(), table);
    c = c;
    ExpectFilledNote(c);

    EXPECT_EQ(a.EraseMorvelinInfoCommon(), 0);
    EXPECT_EQ(a.GetMakerNoteTagCount(), 0);
    ExpectFilledNote(b);
}
