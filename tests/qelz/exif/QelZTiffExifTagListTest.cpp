#include <vector>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExif.h"

namespace {

using TagList = QelZTiffExif::QelZTiffExifTagList;

std::vector<int32_t> Numbers(const TagList& l) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < l.GetCount(); ++i) v.push_back(l.GetAt(i));
    return v;
}

QelZTiffExifIFD IfdWith(std::initializer_list<uint16_t> ids) {
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    for (uint16_t id : ids) {
        t.SetSHORT(id, 1);
        ifd.InsertTag(t, QelZTiffExifIFD::kSortedPosition, -1);
    }
    return ifd;
}

std::vector<uint16_t> Ids(const QelZTiffExifIFD* ifd) {
    std::vector<uint16_t> ids;
    for (int32_t i = 0; ifd && i < ifd->GetTagCount(); ++i) ids.push_back(ifd->GetConstTagPtr(i)->m_nTagID);
    return ids;
}

TEST(QelZTiffExifTagList, PresetLists) {
    TagList tiff, dng, jpeg;
    EXPECT_EQ(tiff.Create4TIFF(), 25);
    EXPECT_EQ(Numbers(tiff), (std::vector<int32_t>{256, 257, 258, 259, 262, 271, 272, 273, 274, 277,
                                                   278, 279, 282, 283, 296, 301, 305, 306, 315, 318,
                                                   319, 532, 33432, 34665, 34853}));
    EXPECT_EQ(jpeg.Create4JPEG(), 17);
    EXPECT_EQ(Numbers(jpeg), (std::vector<int32_t>{271, 272, 274, 282, 283, 296, 301, 305, 306, 315,
                                                   318, 319, 529, 531, 33432, 34665, 34853}));
    EXPECT_EQ(dng.Create4DNG(), 73);
    std::vector<int32_t> want = Numbers(tiff);
    for (int32_t n = 50706; n <= 50741; ++n) want.push_back(n);
    for (int32_t n = 50778; n <= 50781; ++n) want.push_back(n);
    for (int32_t n = 50827; n <= 50834; ++n) want.push_back(n);
    EXPECT_EQ(Numbers(dng), want);
    // Building again starts afresh.
    EXPECT_EQ(dng.Create4TIFF(), 25);
}

TEST(QelZTiffExifTagList, OrderedSetOperations) {
    TagList jpeg;
    jpeg.Create4JPEG();
    EXPECT_EQ(jpeg.InsertTag(700), 14);
    EXPECT_EQ(jpeg.GetCount(), 18);
    EXPECT_EQ(jpeg.GetAt(13), 531);
    EXPECT_EQ(jpeg.GetAt(15), 33432);

    TagList tiff;
    tiff.Create4TIFF();
    EXPECT_EQ(tiff.InsertTag(271), -1);
    EXPECT_EQ(tiff.RemoveTag(270), 0);
    int32_t pos = -7;
    EXPECT_EQ(tiff.FindTag(300, &pos), -1);
    EXPECT_EQ(pos, 15);
    pos = -7;
    EXPECT_EQ(tiff.FindTag(301, &pos), 15);
    EXPECT_EQ(pos, -7);
    EXPECT_EQ(tiff.RemoveTag(301), 1);
    EXPECT_EQ(tiff.GetCount(), 24);

    TagList empty;
    EXPECT_EQ(empty.FindTag(5, &pos), -1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(empty.InsertTag(5), 0);
    EXPECT_EQ(empty.InsertTag(1), 0);
    EXPECT_EQ(empty.InsertTag(9), 2);
    EXPECT_EQ(empty.InsertTag(-3), 0);  // signed comparison
    EXPECT_EQ(Numbers(empty), (std::vector<int32_t>{-3, 1, 5, 9}));
    const int32_t add[] = {7, 1, 8};
    EXPECT_EQ(empty.AddList(add, 3), 6);
    const int32_t rem[] = {1, 100};
    EXPECT_EQ(empty.RemoveList(rem, 2), 5);
    EXPECT_EQ(Numbers(empty), (std::vector<int32_t>{-3, 5, 7, 8, 9}));
    EXPECT_EQ(empty.RemoveList(&empty), 0);
}

TEST(QelZTiffExifTagList, CreateRemovesBeforeAdding) {
    TagList a, b, l;
    a.InsertTag(271);
    a.InsertTag(256);
    b.InsertTag(271);
    b.InsertTag(700);
    EXPECT_EQ(l.Create(&a, &b), 32);  // 32 - 2 + 2
    EXPECT_GE(l.FindTag(271, nullptr), 0);
    EXPECT_EQ(l.FindTag(256, nullptr), -1);
    EXPECT_GE(l.FindTag(700, nullptr), 0);
    EXPECT_EQ(l.Create(nullptr, nullptr), 32);
    EXPECT_EQ(l.Create(&l, nullptr), 0);  // a list may name itself
}

TEST(QelZTiffExifTagValidation, ValidateTag) {
    QelZTiffExif m;
    m.InsertIFD(IfdWith({256, 271, 273, 274, 700}), -1);
    m.InsertIFD(IfdWith({256, 700}), -1);
    TagList jpeg;
    jpeg.Create4JPEG();
    ASSERT_EQ(m.ValidateTag(jpeg, 0), 0);
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 0)), (std::vector<uint16_t>{271, 274}));
    jpeg.InsertTag(700);
    ASSERT_EQ(m.ValidateTag(jpeg, 1), 0);
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 1)), (std::vector<uint16_t>{700}));
    EXPECT_EQ(m.ValidateTag(jpeg, 3), -1);
    EXPECT_EQ(m.ValidateTag(jpeg, -1), -1);
    m.InsertIFD(QelZTiffExifIFD(), -1);
    EXPECT_EQ(m.ValidateTag(jpeg, 2), 0);
}

TEST(QelZTiffExifTagValidation, DeleteDNGTags) {
    QelZTiffExif m;
    m.InsertIFD(IfdWith({256, 271, 50706, 50721, 50834, 50741, 60000}), -1);
    EXPECT_EQ(m.DeleteDNGTags(0), 0);
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 0)), (std::vector<uint16_t>{256, 271, 60000}));
    EXPECT_EQ(m.DeleteDNGTags(0), 0);
    EXPECT_EQ(m.DeleteDNGTags(4), 0);
}

// IFD0, IFD1, IFD2, two Exif IFDs, one GPS IFD, one interoperability IFD, one SubIFD.
QelZTiffExif FullModel() {
    QelZTiffExif m;
    m.InsertIFD(IfdWith({256, 257, 271, 274, 282, 283, 296, 305, 531, 34665, 34853}), -1);
    m.InsertIFD(IfdWith({259, 513, 514}), -1);
    m.InsertIFD(IfdWith({256}), -1);
    m.InsertExifIFD(IfdWith({33434, 36864, 37121, 37500, 40960, 40961, 40962, 40965, 41985}), -1);
    m.InsertExifIFD(IfdWith({33434}), -1);
    m.InsertGPSIFD(IfdWith({1, 2}), -1);
    m.InsertIOIFD(IfdWith({1}), -1);
    m.InsertSubIFD(IfdWith({254}), -1);
    // An empty tag in IFD1 and in the interoperability IFD.
    QelZTiffExifTag empty;
    empty.m_nTagID = 600;
    empty.m_FieldType = QelZTiffExifTypeDefine::TYPE_SHORT;
    m.InsertOrReplaceTag(empty, 1);
    m.InsertOrReplaceIOTag(empty, 0);
    return m;
}

TEST(QelZTiffExifTagValidation, EraseCommon) {
    QelZTiffExif m = FullModel();
    ASSERT_EQ(m.EraseMorvelinInfoCommon(), 0);
    EXPECT_EQ(m.GetIFDCount(), 2);
    EXPECT_EQ(m.GetExifIFDCount(), 1);
    EXPECT_EQ(m.GetGPSIFDCount(), 0);
    EXPECT_EQ(m.GetSubIFDCount(), 0);
    EXPECT_EQ(m.GetIOIFDCount(), 1);
    EXPECT_EQ(Ids(m.GetConstIFDPtr(nullptr, 1)), (std::vector<uint16_t>{259, 513, 514}));
    EXPECT_EQ(Ids(m.GetConstIOIFDPtr(nullptr, 0)), (std::vector<uint16_t>{1}));
}

TEST(QelZTiffExifTagValidation, EraseForJpegAndTiff) {
    QelZTiffExif j = FullModel();
    ASSERT_EQ(j.EraseMorvelinInfo4Jpeg(), 0);
    EXPECT_EQ(j.GetIFDCount(), 2);
    EXPECT_EQ(j.GetExifIFDCount(), 1);
    EXPECT_EQ(j.GetIOIFDCount(), 1);
    EXPECT_EQ(Ids(j.GetConstIFDPtr(nullptr, 0)),
              (std::vector<uint16_t>{274, 282, 283, 296, 305, 531, 34665}));
    EXPECT_EQ(Ids(j.GetConstExifIFDPtr(nullptr, 0)),
              (std::vector<uint16_t>{36864, 37121, 40960, 40961, 40962, 41985}));

    QelZTiffExif t = FullModel();
    ASSERT_EQ(t.EraseMorvelinInfo4Tiff(), 0);
    EXPECT_EQ(Ids(t.GetConstIFDPtr(nullptr, 0)),
              (std::vector<uint16_t>{256, 257, 274, 282, 283, 296, 305, 34665}));
    EXPECT_EQ(Ids(t.GetConstExifIFDPtr(nullptr, 0)), (std::vector<uint16_t>{36864, 40960, 40961, 41985}));

    QelZTiffExif none;
    EXPECT_EQ(none.EraseMorvelinInfo4Jpeg(), 0);
}

}  // namespace
