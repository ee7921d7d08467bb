// The Sony SR2 reader: quick and full checks, the private directory added to the main chain,
// the note read at its first byte, and the raw geometry getters.
#include "qelz/makernote/QelZTiffExifSony.h"

#include <gtest/gtest.h>

#include "qelz/makernote/MakerNoteFiles.h"
#include "qelz/makernote/ReaderTestSupport.h"

namespace {

using namespace mnote_test;
using exif_test::MemoryStream;

TEST(QelZTiffExifSony, PreCheckNeedsSonyAndTheModel) {
    struct Case {
        const char* name;
        Bytes head;
        int16_t status;
    };
    const Case cases[] = {
        {"SONY and DSC-R1", Head(false, {{100, "SONY"}, {200, "DSC-R1"}}), 0},
        {"DSC-R1 first", Head(false, {{50, "DSC-R1"}, {200, "SONY"}}), 0},
        {"SONY and DSLR-A (an ARW)", Head(false, {{100, "SONY"}, {200, "DSLR-A100"}}), -1},
        {"DSC-R1 ending at byte 511", Head(false, {{100, "SONY"}, {505, "DSC-R1"}}), 0},
        {"DSC-R1 starting at 506", Head(false, {{100, "SONY"}, {506, "DSC-R1"}}), -1},
        {"big-endian", Head(true, {{100, "SONY"}, {200, "DSC-R1"}}), -1},
        {"short buffer", Head(false, {{100, "SONY"}, {200, "DSC-R1"}}, 300), -1},
        {"synthetic SR2", MakeSr2(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QelZTiffExifSony::PreCheckSR2(HeadOf(c.head)), c.status);
    }
}

TEST(QelZTiffExifSony, ReadsPrivateDirectoryAndNote) {
    Bytes file = MakeSr2();
    QelZTiffExifSony r;
    MemoryStream s(file);
    ASSERT_EQ(r.Read(&s), 0);
    EXPECT_EQ(r.GetObjectType(), 120);
    // IFD 0 and the private directory.
    ASSERT_EQ(r.GetIFDCount(), 2);
    int32_t v = 0;
    EXPECT_EQ(r.SearchSingleValue(&v, 1, 0x7201), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(r.GetMakerNoteTagCount(), 3);
    const char text[] = "a longer text than four";
    EXPECT_EQ(exif_test::NoteValue(r, 0x0115), Bytes(text, text + sizeof text));
    EXPECT_EQ(r.GetRawImageWidth(), 16);
    EXPECT_EQ(r.GetRawImageHeight(), 8);
    EXPECT_EQ(r.GetRowsPerStrip(5), 8);
    EXPECT_EQ(r.GetColorSpace4Develop(), 1);
    double red = 0, blue = 0;
    EXPECT_EQ(r.GetWhiteBalance(&red, &blue), 0);
    EXPECT_EQ(red, 1.0);
    EXPECT_EQ(blue, 1.0);
    EXPECT_EQ(r.GetScreennailJpegOffset(), int32_t(0x80000000));

    Sr2Spec without;
    without.privateDirectory = false;
    Bytes plain = MakeSr2(without);
    QelZTiffExifSony p;
    MemoryStream ps(plain);
    ASSERT_EQ(p.Read(&ps), 0);
    EXPECT_EQ(p.GetIFDCount(), 1);

    QelZTiffExifSony empty;
    EXPECT_EQ(empty.GetRawImageWidth(), -1);
    EXPECT_EQ(empty.GetRowsPerStrip(0), -1);
}

TEST(QelZTiffExifSony, IsValidSR2) {
    struct Case {
        const char* name;
        Sr2Spec spec;
        int16_t status;
    };
    std::vector<Case> cases;
    cases.push_back({"14 bits", Sr2Spec(), 0});
    Sr2Spec s;
    s.bits = 12;
    cases.push_back({"12 bits", s, -1});
    s = Sr2Spec(), s.bits = 16;
    cases.push_back({"16 bits", s, 0});
    s = Sr2Spec(), s.cfa = false;
    cases.push_back({"no colour-filter description", s, -1});
    s = Sr2Spec(), s.noteTagB020 = false;
    cases.push_back({"no note tag 0xB020", s, -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeSr2(c.spec);
        int32_t length = -1;
        EXPECT_EQ(FullCheck<QelZTiffExifSony>(file, &QelZTiffExifSony::IsValidSR2, &length), c.status);
        EXPECT_EQ(length, c.status == 0 ? int32_t(file.size()) : -1);
    }
}

TEST(QelZTiffExifSony, HeaderHooks) {
    QelZTiffExifSony r;
    EXPECT_EQ(r.JudgeMakerNoteHeader("SONY\0\0\0", 7), 7);
    EXPECT_EQ(r.JudgeMakerNoteHeader("SONY\0\0", 6), -1);
    EXPECT_EQ(r.JudgeMakerNoteHeader("SONY DSC \0\0\0", 12), -1);
    uint8_t out[7];
    EXPECT_EQ(r.GetMakerNoteHeaderBytes(), 7);
    EXPECT_EQ(r.MakeMakerNoteHeader(out), 0);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{'S', 'O', 'N', 'Y', 0, 0, 0}));
}

// A note whose entry count runs past its bytes is not read, whatever the stream holds behind.
TEST(QelZTiffExifSony, NoteCountLargerThanTheNoteFails) {
    Bytes file = MakeSr2();
    TiffBytes t(false);
    t.Data() = file;
    QelZTiffExifSony r;
    {
        MemoryStream s(file);
        ASSERT_EQ(r.Read(&s), 0);
    }
    QelZTiffExifTag note;
    ASSERT_EQ(r.SearchExifTag(&note, 0, 37500, nullptr), 0);
    const uint32_t at = uint32_t(note.m_nValueOffset);
    file[at] = 4;  // four entries in a note of three
    QelZTiffExifSony again;
    MemoryStream s(file);
    EXPECT_EQ(again.Read(&s), -1);
    EXPECT_EQ(again.GetMakerNoteTagCount(), 0);
}

}  // namespace
