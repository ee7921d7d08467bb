// The system's own maker note: header, version, parameter set and the factory that finds it.
#include "qelz/exif/QelZTiffExifQEL.h"

#include <gtest/gtest.h>

#include "qelz/exif/MakerNoteTestSupport.h"
#include "qelz/exif/QelZTiffExifTagStringTbl.h"
#include "qelz/exif/QelZTiffExifTools.h"

namespace {

using namespace exif_test;
using TD = QelZTiffExifTypeDefine;

Bytes Header(const char* order, uint16_t magic, uint32_t offset, size_t total) {
    Bytes b(total, 0);
    std::memcpy(b.data(), "QELMAKERNOTE000", 16);
    const bool big = order[0] == 'M';
    b[16] = uint8_t(order[0]);
    b[17] = uint8_t(order[1]);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(b.data() + 18, magic, big);
    QelZTiffExifBasicFunctions::Cnv_INT32UToLong(b.data() + 20, offset, big);
    return b;
}

// The own note's bytes: base 16 puts the origin on its byte-order mark.
Bytes MakeOwnNote(OwnNote* n, bool big) {
    n->m_bMakerNoteIndeanBig = big;
    QelZBuffer<uint8_t> out;
    EXPECT_EQ(n->MakeMakerNote(&out, 16), 0);
    return ToBytes(out);
}

Bytes Blob(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// A plain model as a JPEG read leaves it, holding the note at value offset V of a stream.
struct NoteInStream {
    Bytes image;
    Plain model;
};

void PutNoteInModel(NoteInStream* f, const Bytes& note, bool fileBig, uint32_t header, int32_t V) {
    f->image.assign(header + V, 0xAA);
    PutAt(&f->image, header + V, note);
    f->model.SetIndeanBig(fileBig);
    f->model.m_nTiffHeaderOffset = header;
    f->model.InsertIFD(QelZTiffExifIFD(), -1);
    f->model.InsertOrReplaceMake("Morvelin", 0);
    QelZTiffExifIFD exif;
    QelZTiffExifTag tag = UndefinedTag(37500, note);
    tag.m_nValueOffset = V;
    exif.InsertOrReplaceTag(tag);
    f->model.InsertExifIFD(exif, -1);
    f->model.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_JPEG);
}

}  // namespace

TEST(QelZTiffExifQEL, HeaderTest) {
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t expect;
        int big;
    };
    Bytes lower = Header("MM", 0x1234, 8, 40);
    lower[0] = 'q';
    const Case cases[] = {
        {"big-endian", Header("MM", 0x1234, 8, 40), 24, 1},
        {"little-endian", Header("II", 0x1234, 8, 40), 24, 0},
        {"longer header", Header("II", 0x1234, 16, 40), 32, 0},
        {"mixed byte-order mark", Header("IM", 0x1234, 8, 40), -1, -1},
        {"magic 42", Header("MM", 42, 8, 40), -1, -1},
        {"23 bytes", Header("MM", 0x1234, 8, 23), -1, -1},
        {"signature in small letters", lower, -1, -1},
        {"directory inside the header", Header("MM", 0x1234, 4, 40), -1, -1},
        {"directory behind the note", Header("MM", 0x1234, 23, 40), -1, -1},
        {"offset that wraps", Header("MM", 0x1234, 0xFFFFFFF8u, 40), -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t big = 9;
        EXPECT_EQ(QelZTiffExifQEL::JudgeMakerNoteHeaderStatic(c.bytes.data(), int32_t(c.bytes.size()), &big),
                  c.expect);
        EXPECT_EQ(big, c.big < 0 ? 9 : c.big);
        OwnNote n;
        n.m_bMakerNoteIndeanBig = c.big != 1;  // the opposite of what a valid header says
        EXPECT_EQ(n.JudgeMakerNoteHeader(c.bytes.data(), int32_t(c.bytes.size())), c.expect);
        if (c.expect > 0) {
            EXPECT_EQ(n.IsMakerNoteIndeanBig(), c.big);
            EXPECT_EQ(n.GetMakerNoteHeaderBytes(), c.expect);
        } else {
            EXPECT_EQ(n.GetMakerNoteHeaderBytes(), 24);
        }
    }
}

TEST(QelZTiffExifQEL, VersionTag) {
    OwnNote n;
    EXPECT_EQ(n.GetMakerNoteVersion(), -1);
    const struct {
        int32_t set;
        const char* stored;
        int32_t read;
    } cases[] = {{1, "0001", 1}, {12345, "1234", 1234}, {0, "0000", 0}, {-7, "-007", -7}};
    for (const auto& c : cases) {
        ASSERT_EQ(n.SetMakerNoteVersion(c.set), 0);
        EXPECT_EQ(NoteValue(n, 1), Bytes(c.stored, c.stored + 4));
        EXPECT_EQ(n.GetMakerNoteVersion(), c.read);
    }
    EXPECT_EQ(n.GetMakerNoteTagCount(), 1);
    n.InsertOrReplaceMakerNoteTag(UndefinedTag(1, Bytes{'0', '0', '0', '1', '0'}), 0);
    EXPECT_EQ(n.GetMakerNoteVersion(), -1);
    n.InsertOrReplaceMakerNoteTag(UndefinedTag(1, Bytes{'a', 'b', 'c', 'd'}), 0);
    EXPECT_EQ(n.GetMakerNoteVersion(), -1);
}

// The parameter set is capped at 40960 bytes when stored and when read.
TEST(QelZTiffExifQEL, DevelopedParameterBlob) {
    OwnNote n;
    QelZBuffer<uint8_t> out;
    EXPECT_NE(n.GetDevelopedParamMVD(&out), 0);
    const Bytes largest = Blob(QelZTiffExifQEL::kMaxDevelopedParamBytes);
    ASSERT_EQ(n.SetDevelopedParamMVD(largest.data(), int32_t(largest.size())), 0);
    ASSERT_EQ(n.GetDevelopedParamMVD(&out), 0);
    EXPECT_EQ(ToBytes(out), largest);
    EXPECT_EQ(n.GetDevelopedParamMVD(nullptr), 0);

    const Bytes tooLarge = Blob(QelZTiffExifQEL::kMaxDevelopedParamBytes + 1);
    EXPECT_EQ(n.SetDevelopedParamMVD(tooLarge.data(), int32_t(tooLarge.size())), -1);
    EXPECT_EQ(n.SetDevelopedParamMVD(nullptr, 10), -1);
    EXPECT_EQ(n.SetDevelopedParamMVD(largest.data(), 0), -1);
    ASSERT_EQ(n.GetDevelopedParamMVD(&out), 0);
    EXPECT_EQ(ToBytes(out), largest);

    // A note from a file holding a larger blob does not hand it out.
    n.InsertOrReplaceMakerNoteTag(UndefinedTag(256, tooLarge), 0);
    EXPECT_EQ(n.GetDevelopedParamMVD(&out), -1);
}

TEST(QelZTiffExifQEL, HeaderAndIdentity) {
    OwnNote n;
    EXPECT_EQ(n.GetObjectType(), 300);
    EXPECT_STREQ(n.GetObjectTypeString(), "QEL");
    uint8_t header[24];
    n.m_bMakerNoteIndeanBig = false;
    ASSERT_EQ(n.MakeMakerNoteHeader(header), 0);
    EXPECT_EQ(Bytes(header, header + 24), Header("II", 0x1234, 8, 24));
    n.m_bMakerNoteIndeanBig = true;
    ASSERT_EQ(n.MakeMakerNoteHeader(header), 0);
    EXPECT_EQ(Bytes(header, header + 24), Header("MM", 0x1234, 8, 24));
    EXPECT_EQ(n.GetMakerNoteDefineOrigin(12, 300), 328);

    const TD::_TAG_STRING_TBL* own = n.GetMakerNoteTagDumpStringTbl();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own[0].m_TagID, 1);
    EXPECT_STREQ(own[0].m_pName, "Version");
    EXPECT_EQ(own[1].m_TagID, 256);
    EXPECT_STREQ(own[1].m_pName, "DevelopedParameter(MVD)");
    EXPECT_EQ(own[2].m_TagID, 0);
    static const TD::_TAG_STRING_TBL other[] = {{5, "Five"}, {0, ""}};
    n.SetMakerNoteTagDumpStringTbl(other);
    EXPECT_EQ(n.GetMakerNoteTagDumpStringTbl(), other);
    n.SetMakerNoteTagDumpStringTbl(nullptr);
    EXPECT_EQ(n.GetMakerNoteTagDumpStringTbl(), own);
    QelZTiffExif* dup = n.Dup();
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetObjectType(), 300);
    delete dup;
}

// A plain model's read finds the own note through the factory, also when the note's byte order
// differs from the file's and the TIFF header lies behind a JPEG's Exif signature.
TEST(QelZTiffExifQEL, FactoryAttachesTheOwnNote) {
    const Bytes blob = Blob(3000);
    for (const bool noteBig : {true, false}) {
        for (const bool fileBig : {true, false}) {
            SCOPED_TRACE(testing::Message() << "note big " << noteBig << " file big " << fileBig);
            OwnNote src;
            src.SetMakerNoteVersion(1);
            src.SetDevelopedParamMVD(blob.data(), int32_t(blob.size()));
            const Bytes note = MakeOwnNote(&src, noteBig);

            NoteInStream f;
            PutNoteInModel(&f, note, fileBig, 12, 200);
            MemoryStream s(f.image);
            EXPECT_EQ(f.model.ReadMakerNote(&s), 0);
            QelZTiffExifWithMakerNote* attached = f.model.GetTiffExifMakerNote().Get();
            ASSERT_NE(attached, nullptr);
            ASSERT_EQ(attached->GetObjectType(), 300);
            const auto* own = static_cast<QelZTiffExifQEL*>(attached);
            EXPECT_EQ(own->GetMakerNoteVersion(), 1);
            QelZBuffer<uint8_t> out;
            ASSERT_EQ(own->GetDevelopedParamMVD(&out), 0);
            EXPECT_EQ(ToBytes(out), blob);
            EXPECT_EQ(own->IsMakerNoteIndeanBig(), noteBig ? 1 : 0);
            EXPECT_EQ(own->GetMakerNoteOrigin(), 12 + 200 + 16);
            // The attached note keeps the model's own directories.
            EXPECT_EQ(own->GetIFDCount(), 1);
        }
    }
}

TEST(QelZTiffExifQEL, FactoryRefusals) {
    OwnNote src;
    src.SetMakerNoteVersion(1);
    const Bytes note = MakeOwnNote(&src, true);
    Bytes lower = note;
    std::memcpy(lower.data(), "qelmakernote", 12);
    // The parameter set's value (entry 1) pointing behind the stream.
    OwnNote withBlob;
    withBlob.SetMakerNoteVersion(1);
    const Bytes blob = Blob(100);
    withBlob.SetDevelopedParamMVD(blob.data(), int32_t(blob.size()));
    Bytes outside = MakeOwnNote(&withBlob, true);
    QelZTiffExifBasicFunctions::Cnv_INT32UToLong(outside.data() + 24 + 2 + 12 + 8, 0x7FFFFF00u, true);
    const Bytes twelve(note.begin(), note.begin() + 12);

    const struct {
        const char* name;
        Bytes note;
        bool make;
    } cases[] = {
        {"no Make", note, false},
        {"note of 12 bytes", twelve, true},
        {"signature in small letters: the own reader, whose header test refuses it", lower, true},
        {"parameter value outside the stream", outside, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteInStream f;
        PutNoteInModel(&f, c.note, true, 0, 100);
        if (!c.make) f.model.SearchAndDeleteTag(0, 271);
        MemoryStream s(f.image);
        QelZObjContainer<QelZTiffExifWithMakerNote> holder;
        EXPECT_EQ(QelZTiffExifTools::CreateTiffExifMakerNote(&f.model, &s, &holder), -1);
        EXPECT_TRUE(holder.IsEmpty());
        EXPECT_EQ(f.model.ReadMakerNote(&s), 0);
        EXPECT_TRUE(f.model.GetTiffExifMakerNote().IsEmpty());
    }
}

// A note read with a longer header is written with that header, pointing at its directory.
TEST(QelZTiffExifQEL, LongerHeaderIsKeptWhenWrittenAgain) {
    OwnNote src;
    src.SetMakerNoteVersion(3);
    Bytes note = MakeOwnNote(&src, false);
    // Move the directory 8 bytes back: header of 32 bytes, offset 16. The directory's value
    // offsets count from byte 16 and so grow by 8 as well; the version is inline.
    Bytes longer = Header("II", 0x1234, 16, 32);
    longer.insert(longer.end(), note.begin() + 24, note.end());

    NoteInStream f;
    PutNoteInModel(&f, longer, true, 0, 50);
    MemoryStream s(f.image);
    ASSERT_EQ(f.model.ReadMakerNote(&s), 0);
    auto* own = static_cast<QelZTiffExifQEL*>(f.model.GetTiffExifMakerNote().Get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetMakerNoteVersion(), 3);
    EXPECT_EQ(own->GetMakerNoteHeaderBytes(), 32);
    QelZBuffer<uint8_t> again;
    ASSERT_EQ(own->MakeMakerNote(&again, 16), 0);
    EXPECT_EQ(ToBytes(again), longer);
}
