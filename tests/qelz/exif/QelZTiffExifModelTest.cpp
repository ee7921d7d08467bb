#include "qelz/exif/QelZTiffExif.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZIptcRecord.h"
#include "qelz/runtime/QelZString.h"

namespace {

using TD = QelZTiffExifTypeDefine;
using Bytes = std::vector<uint8_t>;

QelZTiffExifTag ShortTag(uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    return t;
}

QelZTiffExifIFD IfdWith(std::initializer_list<uint16_t> ids) {
    QelZTiffExifIFD ifd;
    for (uint16_t id : ids) ifd.InsertTag(ShortTag(id, 1), QelZTiffExifIFD::kAppendPosition, -1);
    return ifd;
}

std::vector<uint16_t> Ids(const QelZTiffExifIFD* ifd) {
    std::vector<uint16_t> ids;
    for (int32_t i = 0; ifd && i < ifd->GetTagCount(); ++i) ids.push_back(ifd->GetConstTagPtr(i)->m_nTagID);
    return ids;
}

// Test access to the protected members a reader sets.
class TestModel : public QelZTiffExif {
public:
    using QelZTiffExif::m_bTIFF;
    using QelZTiffExif::m_dLensFocalLengthMax;
    using QelZTiffExif::m_nJpegImageWidth;
    using QelZTiffExif::m_nJpegSOIOffset;
    using QelZTiffExif::m_pIptcRecord;
    using QelZTiffExif::m_XMPMetadata;
    using QelZTiffExif::m_ICCProfile;
    int32_t code = 0;
    int32_t GetObjectType() const override { return code; }
};

TEST(QelZTiffExifModel, Defaults) {
    QelZTiffExif m;
    EXPECT_EQ(m.IsIndeanBig(), 1);
    EXPECT_EQ(m.IsTIFF(), 1);
    EXPECT_EQ(m.GetMagicNumber(), 42);
    EXPECT_EQ(m.GetIFDCount(), 0);
    EXPECT_EQ(m.GetExifIFDCount(), 0);
    EXPECT_EQ(m.GetIOIFDCount(), 0);
    EXPECT_EQ(m.GetSubIFDCount(), 0);
    EXPECT_EQ(m.GetGPSIFDCount(), 0);
    EXPECT_EQ(m.GetTiffHeaderOffset(), 0u);
    EXPECT_EQ(m.GetFileKind(), -1);
    EXPECT_EQ(m.GetAppFileKind(), -1);
    EXPECT_EQ(m.IsReadMakerNote(), 1);
    EXPECT_EQ(m.GetObjectType(), 0);
    EXPECT_STREQ(m.GetObjectTypeString(), "Base");
    EXPECT_TRUE(m.GetTiffExifMakerNote().IsEmpty());
    EXPECT_EQ(m.ValidateTiffExif(), 0);
    EXPECT_EQ(m.GetProfile()->GetMaxValue(), 255.0);
}

TEST(QelZTiffExifModel, ObjectTypeTexts) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {{0, "Base"},      {10, "WithMakerNote"}, {30, "Korvan"},    {80, "Canon"},
                 {110, "Brevanite"}, {121, "Sony ARW"},   {122, "Phase One"}, {130, "DNG"},
                 {300, "QEL"},     {101, "UNKNOWN"},      {123, "UNKNOWN"},  {-1, "UNKNOWN"}};
    TestModel m;
    for (const auto& c : cases) {
        m.code = c.code;
        EXPECT_STREQ(m.GetObjectTypeString(), c.text) << c.code;
    }
}

TEST(QelZTiffExifModel, IFDSetOperations) {
    QelZTiffExif m;
    // Each set behaves the same; walk all five through their own names.
    struct Set {
        const char* name;
        int16_t (QelZTiffExif::*insert)(const QelZTiffExifIFD&, int32_t);
        int16_t (QelZTiffExif::*del)(int32_t);
        int16_t (QelZTiffExif::*delAll)();
        int32_t (QelZTiffExif::*count)() const;
        const QelZTiffExifIFD* (QelZTiffExif::*ptr)(int32_t*, int32_t) const;
        int16_t (QelZTiffExif::*get)(QelZTiffExifIFD*, int32_t) const;
        int16_t (QelZTiffExif::*set)(const QelZTiffExifIFD&, int32_t);
    };
    const Set sets[] = {
        {"main", &QelZTiffExif::InsertIFD, &QelZTiffExif::DeleteIFD, &QelZTiffExif::DeleteIFDAll,
         &QelZTiffExif::GetIFDCount, &QelZTiffExif::GetConstIFDPtr, &QelZTiffExif::GetIFD, &QelZTiffExif::SetIFD},
        {"exif", &QelZTiffExif::InsertExifIFD, &QelZTiffExif::DeleteExifIFD, &QelZTiffExif::DeleteExifIFDAll,
         &QelZTiffExif::GetExifIFDCount, &QelZTiffExif::GetConstExifIFDPtr, &QelZTiffExif::GetExifIFD,
         &QelZTiffExif::SetExifIFD},
        {"io", &QelZTiffExif::InsertIOIFD, &QelZTiffExif::DeleteIOIFD, &QelZTiffExif::DeleteIOIFDAll,
         &QelZTiffExif::GetIOIFDCount, &QelZTiffExif::GetConstIOIFDPtr, &QelZTiffExif::GetIOIFD,
         &QelZTiffExif::SetIOIFD},
        {"sub", &QelZTiffExif::InsertSubIFD, &QelZTiffExif::DeleteSubIFD, &QelZTiffExif::DeleteSubIFDAll,
         &QelZTiffExif::GetSubIFDCount, &QelZTiffExif::GetConstSubIFDPtr, &QelZTiffExif::GetSubIFD,
         &QelZTiffExif::SetSubIFD},
        {"gps", &QelZTiffExif::InsertGPSIFD, &QelZTiffExif::DeleteGPSIFD, &QelZTiffExif::DeleteGPSIFDAll,
         &QelZTiffExif::GetGPSIFDCount, &QelZTiffExif::GetConstGPSIFDPtr, &QelZTiffExif::GetGPSIFD,
         &QelZTiffExif::SetGPSIFD},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ((m.*s.insert)(IfdWith({1}), -1), 0);  // empty set: becomes index 0
        EXPECT_EQ((m.*s.insert)(IfdWith({3}), 1), 0);   // at count: appends
        EXPECT_EQ((m.*s.insert)(IfdWith({2}), 1), 0);   // in front of index 1
        EXPECT_EQ((m.*s.insert)(IfdWith({9}), 4), -1);  // count + 1
        EXPECT_EQ((m.*s.insert)(IfdWith({9}), -2), -1);
        ASSERT_EQ((m.*s.count)(), 3);
        int32_t off = 77;
        EXPECT_EQ(Ids((m.*s.ptr)(&off, 1)), std::vector<uint16_t>{2});
        EXPECT_EQ(off, 0);
        off = 77;
        EXPECT_EQ((m.*s.ptr)(&off, 7), nullptr);
        EXPECT_EQ((m.*s.ptr)(&off, -1), nullptr);
        EXPECT_EQ(off, 77);
        QelZTiffExifIFD copy;
        ASSERT_EQ((m.*s.get)(&copy, 2), 0);
        EXPECT_EQ(Ids(&copy), std::vector<uint16_t>{3});
        EXPECT_EQ((m.*s.get)(&copy, 3), -1);
        EXPECT_EQ((m.*s.set)(IfdWith({5, 6}), 2), 0);
        EXPECT_EQ(Ids((m.*s.ptr)(nullptr, 2)), (std::vector<uint16_t>{5, 6}));
        EXPECT_EQ((m.*s.set)(IfdWith({5, 6}), 3), -1);
        EXPECT_EQ((m.*s.del)(0), 0);
        EXPECT_EQ(Ids((m.*s.ptr)(nullptr, 0)), std::vector<uint16_t>{2});
        EXPECT_EQ((m.*s.del)(2), -1);
        EXPECT_EQ((m.*s.delAll)(), 0);
        EXPECT_EQ((m.*s.count)(), 0);
    }
}

TEST(QelZTiffExifModel, TagAccessOfEachSet) {
    QelZTiffExif m;
    m.InsertIFD(IfdWith({256, 271, 282, 296}), -1);
    m.InsertExifIFD(IfdWith({33434}), -1);
    m.InsertIOIFD(IfdWith({1}), -1);
    m.InsertSubIFD(IfdWith({254}), -1);
    m.InsertGPSIFD(IfdWith({0}), -1);

    QelZTiffExifTag r = ShortTag(282, 300);
    ASSERT_EQ(m.InsertOrReplaceTag(r, 0), 0);
    ASSERT_EQ(m.InsertOrReplaceTag(ShortTag(274, 6), 0), 0);
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 0)), (std::vector<uint16_t>{256, 271, 274, 282, 296}));
    int32_t v = 0;
    ASSERT_EQ(m.SearchSingleValue(&v, 0, 282), 0);
    EXPECT_EQ(v, 300);
    double d = 0;
    ASSERT_EQ(m.SearchSingleValue(&d, 0, 274), 0);
    EXPECT_EQ(d, 6.0);
    v = 11;
    EXPECT_EQ(m.SearchSingleValue(&v, 0, 999), -1);
    EXPECT_EQ(m.SearchSingleValue(&v, 3, 282), -1);
    EXPECT_EQ(v, 11);

    EXPECT_EQ(m.GetTagCount(-1), -1);
    EXPECT_EQ(m.GetTagCount(0), 5);
    QelZTiffExifTag t;
    EXPECT_EQ(m.GetTag(&t, 0, 5), -1);
    EXPECT_EQ(m.GetTag(&t, 0, -1), -1);
    ASSERT_EQ(m.GetTag(&t, 0, 2), 0);
    EXPECT_EQ(t.m_nTagID, 274);
    ASSERT_EQ(m.SetTag(ShortTag(9999, 1), 0, 0), 0);  // stays at its position
    EXPECT_EQ(m.GetConstIFDPtr(nullptr, 0)->GetConstTagPtr(0)->m_nTagID, 9999);
    int32_t found = -1;
    ASSERT_EQ(m.SearchTag(&t, 0, 296, &found), 0);
    EXPECT_EQ(found, 4);
    found = -5;
    EXPECT_EQ(m.SearchTag(&t, 0, 12, &found), -1);
    EXPECT_EQ(found, -5);
    EXPECT_EQ(m.SearchAndDeleteTag(0, 12), 1);
    EXPECT_EQ(m.SearchAndDeleteTag(5, 12), -1);
    EXPECT_EQ(m.SearchAndDeleteTag(0, 296), 0);
    EXPECT_EQ(m.DeleteTag(0, 0), 0);
    EXPECT_EQ(m.DeleteTag(0, 10), -1);
    EXPECT_EQ(m.InsertIfNoneTag(ShortTag(274, 1), 0), 0);
    ASSERT_EQ(m.SearchSingleValue(&v, 0, 274), 0);
    EXPECT_EQ(v, 6);

    // The other sets through their own names.
    ASSERT_EQ(m.InsertIfNoneExifTag(ShortTag(33434, 9), 0), 0);
    ASSERT_EQ(m.SearchExifSingleValue(&v, 0, 33434), 0);
    EXPECT_EQ(v, 1);  // left alone
    ASSERT_EQ(m.InsertOrReplaceExifTag(ShortTag(33434, 9), 0), 0);
    ASSERT_EQ(m.SearchExifSingleValue(&d, 0, 33434), 0);
    EXPECT_EQ(d, 9.0);
    EXPECT_EQ(m.InsertOrReplaceIOTag(ShortTag(2, 1), 0), 0);
    EXPECT_EQ(m.GetIOTagCount(0), 2);
    EXPECT_EQ(m.SearchIOTag(nullptr, 0, 2), 0);
    EXPECT_EQ(m.SearchAndDeleteIOTag(0, 2), 0);
    EXPECT_EQ(m.InsertOrReplaceSubTag(ShortTag(256, 4000), 0), 0);
    ASSERT_EQ(m.SearchSubSingleValue(&v, 0, 256), 0);
    EXPECT_EQ(v, 4000);
    EXPECT_EQ(m.GetSubTag(&t, 0, 1), 0);
    EXPECT_EQ(m.SetGPSTag(ShortTag(5, 1), 0, 0), 0);
    EXPECT_EQ(m.GetGPSTag(&t, 0, 0), 0);
    EXPECT_EQ(t.m_nTagID, 5);
    EXPECT_EQ(m.DeleteGPSTag(0, 0), 0);
    EXPECT_EQ(m.GetGPSTagCount(0), 0);
    EXPECT_EQ(m.DeleteSubTag(1, 0), -1);
    EXPECT_EQ(m.SearchAndDeleteExifTag(1, 33434), -1);
}

TEST(QelZTiffExifModel, CountZeroCleanUp) {
    QelZTiffExif m;
    m.InsertIFD(IfdWith({256}), -1);
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertExifIFD(QelZTiffExifIFD(), -1);
    EXPECT_EQ(m.DeleteCountZeroAllIFD(), 2);
    EXPECT_EQ(m.GetIFDCount(), 1);
    EXPECT_EQ(m.GetExifIFDCount(), 0);

    QelZTiffExifIFD ifd;
    const uint16_t two[2] = {1, 2};
    QelZTiffExifTag t;
    t.SetSHORT(1, two, 2);
    ifd.InsertTag(t, -1, -1);
    QelZTiffExifTag empty;
    empty.m_nTagID = 2;
    empty.m_FieldType = TD::TYPE_SHORT;
    ifd.InsertTag(empty, -1, -1);
    empty.m_nTagID = 3;
    ifd.InsertTag(empty, -1, -1);
    ifd.InsertTag(ShortTag(4, 1), -1, -1);
    m.InsertGPSIFD(ifd, -1);
    m.InsertGPSIFD(ifd, -1);
    EXPECT_EQ(m.DeleteGPSCountZeroTags(0), 2);
    EXPECT_EQ(Ids(m.GetConstGPSIFDPtr(nullptr, 0)), (std::vector<uint16_t>{1, 4}));
    EXPECT_EQ(m.DeleteGPSCountZeroTags(7), 0);
    EXPECT_EQ(m.DeleteGPSCountZeroTagsAll(), 2);
    m.InsertIFD(ifd, -1);
    EXPECT_EQ(m.DeleteCountZeroTagsAll(), 2);
}

TEST(QelZTiffExifModel, TextSettersAndUserComment) {
    QelZTiffExif m;
    EXPECT_EQ(m.InsertOrReplaceMake("Camera Co", 0), -1);  // no IFD0
    m.InsertIFD(QelZTiffExifIFD(), -1);
    ASSERT_EQ(m.InsertOrReplaceMake("Camera Co", 0), 0);
    ASSERT_EQ(m.InsertOrReplaceModel("X-1", 0), 0);
    ASSERT_EQ(m.InsertOrReplaceSoftware("dev", 0), 0);
    ASSERT_EQ(m.InsertOrReplaceSoftware("dev 2", 0), 0);
    QelZString s;
    ASSERT_EQ(m.GetMake(&s, 0), 0);
    EXPECT_STREQ(s, "Camera Co");
    ASSERT_EQ(m.GetModel(&s, 0), 0);
    EXPECT_STREQ(s, "X-1");
    EXPECT_STREQ(m.GetSoftware(0), "dev 2");
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 0)), (std::vector<uint16_t>{271, 272, 305}));

    m.InsertExifIFD(QelZTiffExifIFD(), -1);
    struct Case {
        int32_t code;
        const char* text;
        Bytes prefix;
        int16_t status;
    };
    const Case cases[] = {
        {32, "abc", {'A', 'S', 'C', 'I', 'I', 0, 0, 0}, 0},
        {32, "caf\xE9", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {32, nullptr, {'A', 'S', 'C', 'I', 'I', 0, 0, 0}, 0},
        {0, "x", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {1, "x", {'A', 'S', 'C', 'I', 'I', 0, 0, 0}, 0},
        {2, "x", {'J', 'I', 'S', 0, 0, 0, 0, 0}, 0},
        {3, "x", {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0}, 0},
        {7, "x", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(m.InsertOrReplaceStringExifUserComment(TD::_CCODE(c.code), c.text), c.status);
        if (c.status != 0) continue;
        QelZTiffExifTag t;
        ASSERT_EQ(m.SearchExifTag(&t, 0, 37510), 0);
        EXPECT_EQ(t.m_FieldType, TD::TYPE_UNDEFINED);
        const size_t len = c.text ? std::strlen(c.text) : 0;
        ASSERT_EQ(t.m_nCount, 8 + len);
        EXPECT_EQ(Bytes(t.GetValuePtr(), t.GetValuePtr() + 8), c.prefix);
        if (len) {
            EXPECT_EQ(0, std::memcmp(t.GetValuePtr() + 8, c.text, len));
        }
    }
    QelZTiffExif noExif;
    EXPECT_EQ(noExif.InsertOrReplaceStringExifUserComment(TD::CCODE_AUTO, "a"), -1);
}

TEST(QelZTiffExifModel, ByteOrderChangeSwapsUnicodeComment) {
    auto withComment = [](const Bytes& value) {
        QelZTiffExif m;
        m.InsertExifIFD(QelZTiffExifIFD(), -1);
        QelZTiffExifTag t;
        t.SetUNDEFINED(37510, value.data(), int32_t(value.size()));
        m.InsertOrReplaceExifTag(t, 0);
        return m;
    };
    auto comment = [](const QelZTiffExif& m) {
        QelZTiffExifTag t;
        m.SearchExifTag(&t, 0, 37510);
        return Bytes(t.GetValuePtr(), t.GetValuePtr() + t.GetValueBytes());
    };
    const Bytes uni = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0, 'a', 0, 'b', 0};  // 13 bytes
    QelZTiffExif m = withComment(uni);
    ASSERT_EQ(m.SetIndeanBig(1), 0);  // same order: unchanged
    EXPECT_EQ(comment(m), uni);
    ASSERT_EQ(m.SetIndeanBig(0), 0);
    EXPECT_EQ(m.IsIndeanBig(), 0);
    EXPECT_EQ(comment(m), (Bytes{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0, 'b', 0, 0}));
    const Bytes ascii = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'a', 'b'};
    QelZTiffExif a = withComment(ascii);
    ASSERT_EQ(a.SetIndeanBig(0), 0);
    EXPECT_EQ(comment(a), ascii);
    QelZTiffExif none;
    EXPECT_EQ(none.SetIndeanBig(0), 0);
    EXPECT_EQ(none.IsIndeanBig(), 0);
}

TEST(QelZTiffExifModel, CopyAndAssignment) {
    TestModel src;
    src.InsertIFD(IfdWith({256, 271}), -1);
    src.InsertExifIFD(IfdWith({33434}), -1);
    src.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_JPEG);
    src.SetAppFileKind(QelZPathSpecTypeDefine::APPFILEKIND_JPEG);
    src.m_dLensFocalLengthMax = 200.0;
    src.m_pIptcRecord = new QelZIptcRecord;
    src.m_pIptcRecord->AddDataSet(2, 5, "title", 5);
    src.m_XMPMetadata.New(3);
    std::memcpy(src.m_XMPMetadata.GetData(), "xmp", 3);
    src.SetMagicNumber(0x4F52);
    src.SetIndeanBig(0);

    QelZTiffExif copy(src);
    EXPECT_EQ(copy.GetFileKind(), QelZPathSpecTypeDefine::FILEKIND_JPEG);
    EXPECT_EQ(copy.GetAppFileKind(), QelZPathSpecTypeDefine::APPFILEKIND_JPEG);
    EXPECT_EQ(copy.GetMagicNumber(), 0x4F52);
    EXPECT_EQ(copy.IsIndeanBig(), 0);
    EXPECT_EQ(copy.GetIFDCount(), 1);
    copy.InsertOrReplaceTag(ShortTag(256, 9), 0);  // editing the copy leaves the source alone
    int32_t v = 0;
    src.SearchSingleValue(&v, 0, 256);
    EXPECT_EQ(v, 1);

    TestModel target;
    target.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_TIFF);
    target.m_dLensFocalLengthMax = 50.0;
    target.InsertGPSIFD(IfdWith({1}), -1);
    static_cast<QelZTiffExif&>(target) = src;
    EXPECT_EQ(target.GetFileKind(), -1);
    EXPECT_EQ(target.GetAppFileKind(), -1);
    EXPECT_EQ(target.m_dLensFocalLengthMax, 50.0);
    EXPECT_EQ(target.GetGPSIFDCount(), 0);
    EXPECT_EQ(target.GetExifIFDCount(), 1);
    ASSERT_NE(target.m_pIptcRecord, nullptr);
    EXPECT_NE(target.m_pIptcRecord, src.m_pIptcRecord);
    EXPECT_EQ(target.m_pIptcRecord->GetIPTCCount(), 1);
    EXPECT_EQ(target.m_XMPMetadata.GetCount(), 3);

    QelZTiffExif& self = target;
    self = static_cast<const QelZTiffExif&>(target);
    EXPECT_EQ(target.GetIFDCount(), 1);
    EXPECT_EQ(target.GetTagCount(0), 2);
    EXPECT_EQ(target.m_XMPMetadata.GetCount(), 3);

    QelZTiffExif* dup = src.Dup();
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetExifTagCount(0), 1);
    delete dup;
}

TEST(QelZTiffExifModel, ImageGettersFallBackOnJpegFrame) {
    TestModel m;
    EXPECT_EQ(m.GetImageWidth(0), INT32_MIN);
    m.m_bTIFF = false;
    m.m_nJpegSOIOffset = 0;
    m.m_nJpegImageWidth = 4000;
    EXPECT_EQ(m.GetImageWidth(0), 4000);
    m.InsertIFD(IfdWith({}), -1);
    QelZTiffExifTag t;
    t.SetLONG(256, 640u);
    m.InsertOrReplaceTag(t, 0);
    EXPECT_EQ(m.GetImageWidth(0), 640);
    EXPECT_EQ(m.GetCompression(0), -1);
    EXPECT_EQ(m.GetXResolution(0), -10000000000.0);
    EXPECT_EQ(m.GetRowsPerStrip(3), INT32_MIN);
    // Strip offsets stored as SHORT are widened.
    const uint16_t so[2] = {8, 300};
    t.SetSHORT(273, so, 2);
    m.InsertOrReplaceTag(t, 0);
    QelZBuffer<uint32_t> offs;
    ASSERT_EQ(m.GetStripOffsets(&offs, 0), 0);
    ASSERT_EQ(offs.GetCount(), 2);
    EXPECT_EQ(offs[1], 300u);
}

TEST(QelZTiffExifModel, MakerNoteStepWithoutReaders) {
    QelZTiffExif m;
    m.InsertIFD(QelZTiffExifIFD(), -1);
    m.InsertOrReplaceMake("Canon", 0);
    m.InsertExifIFD(QelZTiffExifIFD(), -1);
    QelZTiffExifTag note;
    note.SetUNDEFINED(37500, "\x01\x02\x03\x04\x05", 5);
    m.InsertOrReplaceExifTag(note, 0);
    m.SetFileKind(QelZPathSpecTypeDefine::FILEKIND_JPEG);
    EXPECT_EQ(m.ReadMakerNote(nullptr), 0);
    EXPECT_TRUE(m.GetTiffExifMakerNote().IsEmpty());
    EXPECT_EQ(m.EnableReadMakerNote(0), 0);
    EXPECT_EQ(m.IsReadMakerNote(), 0);
    QelZObjContainer<QelZTiffExifWithMakerNote> empty;
    EXPECT_EQ(m.SetTiffExifMakerNote(empty), 0);
    EXPECT_EQ(m.SetTiffExifMakerNote(m.GetTiffExifMakerNote()), 0);
}

}  // namespace
