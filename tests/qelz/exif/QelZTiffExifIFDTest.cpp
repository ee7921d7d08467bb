#include "qelz/exif/QelZTiffExifIFD.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZRect.h"
#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using TD = QelZTiffExifTypeDefine;
using Bytes = std::vector<uint8_t>;
using BF = QelZTiffExifBasicFunctions;

struct RawEntry {
    uint16_t id, type;
    uint32_t count;
    Bytes value4;      // the four value bytes as they stand in the file (when set)
    uint32_t offset;   // else this offset, written in the file's order
};

// A directory in file bytes at position `at` of a buffer of `total` bytes: count, entries,
// next offset (`next`).
Bytes Directory(bool big, const std::vector<RawEntry>& entries, size_t at = 0, uint32_t next = 0,
                size_t total = 0) {
    Bytes b(std::max(total, at + 6 + 12 * entries.size()), 0);
    BF::Cnv_INT16UToShort(&b[at], uint16_t(entries.size()), big);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = &b[at + 2 + 12 * i];
        BF::Cnv_INT16UToShort(e, entries[i].id, big);
        BF::Cnv_INT16UToShort(e + 2, entries[i].type, big);
        BF::Cnv_INT32UToLong(e + 4, entries[i].count, big);
        if (!entries[i].value4.empty())
            std::memcpy(e + 8, entries[i].value4.data(), entries[i].value4.size());
        else
            BF::Cnv_INT32UToLong(e + 8, entries[i].offset, big);
    }
    BF::Cnv_INT32UToLong(&b[at + 2 + 12 * entries.size()], next, big);
    return b;
}

Bytes Short(bool big, uint16_t v) {
    Bytes b(4, 0);
    BF::Cnv_INT16UToShort(b.data(), v, big);
    return b;
}

std::vector<uint16_t> Ids(const QelZTiffExifIFD& ifd) {
    std::vector<uint16_t> ids;
    for (int32_t i = 0; i < ifd.GetTagCount(); ++i) ids.push_back(ifd.GetConstTagPtr(i)->m_nTagID);
    return ids;
}

int16_t ReadAt(QelZTiffExifIFD& ifd, const Bytes& b, int32_t at, bool big, uint8_t skip = 1,
               int32_t maxEntries = 0x7FFFFFFF, QelZStorageMemBrowse* keep = nullptr) {
    QelZStorageMemBrowse local(b.data(), uint32_t(b.size()));
    QelZStorageMemBrowse* s = keep ? keep : &local;
    s->SetMarker(at, QelZStorage::FROM_BEGIN);
    return ifd.Read(s, big, 0, skip, 0, 1, maxEntries);
}

QelZTiffExifTag ShortTag(uint16_t id, uint16_t v) {
    QelZTiffExifTag t;
    t.SetSHORT(id, v);
    return t;
}

TEST(QelZTiffExifIFDRead, SortsEntriesAndKeepsEntryIndices) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        const Bytes b = Directory(big, {{306, 2, 1, {0, 0, 0, 0}, 0},
                                        {271, 3, 1, Short(big, 5), 0},
                                        {272, 3, 1, Short(big, 6), 0}}, 8);
        QelZTiffExifIFD ifd;
        QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
        ASSERT_EQ(ReadAt(ifd, b, 8, big, 1, 0x7FFFFFFF, &s), 0);
        EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{271, 272, 306}));
        EXPECT_EQ(ifd.GetConstTagPtr(0)->m_nEntryIndex, 1);
        EXPECT_EQ(ifd.GetConstTagPtr(1)->m_nEntryIndex, 2);
        EXPECT_EQ(ifd.GetConstTagPtr(2)->m_nEntryIndex, 0);
        EXPECT_EQ(ifd.GetConstTagPtr(1)->m_nValueOffset, 8 + 2 + 12 * 2 + 8);
        EXPECT_EQ(ifd.GetPosition(), 8);
        EXPECT_EQ(ifd.GetEntryCount(), 3);
        EXPECT_EQ(s.GetMarker(), 8 + 2 + 36);  // at the next-directory offset
        int32_t v = 0;
        ASSERT_EQ(ifd.SearchSingleValue(&v, 272), 0);
        EXPECT_EQ(v, 6);
    }
}

TEST(QelZTiffExifIFDRead, DuplicatesKeptInStreamOrder) {
    const Bytes b = Directory(false, {{274, 3, 1, Short(false, 1), 0},
                                      {100, 3, 1, Short(false, 9), 0},
                                      {274, 3, 1, Short(false, 2), 0}});
    QelZTiffExifIFD ifd;
    ASSERT_EQ(ReadAt(ifd, b, 0, false), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{100, 274, 274}));
    QelZTiffExifTag t;
    int32_t pos = -1;
    ASSERT_EQ(ifd.SearchTag(&t, 274, &pos), 0);
    EXPECT_EQ(pos, 1);
    int32_t v = 0;
    ASSERT_EQ(t.GetSingleValue(&v, 0), 0);
    EXPECT_EQ(v, 1);
}

TEST(QelZTiffExifIFDRead, BadEntries) {
    const std::vector<RawEntry> withType0 = {{256, 3, 1, Short(false, 1), 0},
                                             {257, 0, 1, Short(false, 2), 0},
                                             {258, 3, 1, Short(false, 3), 0}};
    QelZTiffExifIFD ifd;
    ASSERT_EQ(ReadAt(ifd, Directory(false, withType0), 0, false, 1), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 258}));
    EXPECT_EQ(ifd.GetEntryCount(), 3);
    EXPECT_EQ(ReadAt(ifd, Directory(false, withType0), 0, false, 0), -1);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256}));

    const std::vector<RawEntry> withType14 = {{256, 3, 1, Short(false, 1), 0},
                                              {257, 14, 1, Short(false, 2), 0},
                                              {258, 3, 1, Short(false, 3), 0}};
    for (uint8_t skip : {0, 1}) {
        QelZTiffExifIFD d;
        EXPECT_EQ(ReadAt(d, Directory(false, withType14), 0, false, skip), -1);
        EXPECT_EQ(Ids(d), (std::vector<uint16_t>{256}));
    }
}

TEST(QelZTiffExifIFDRead, EntryCountLimits) {
    const Bytes b = Directory(false, {{256, 3, 1, Short(false, 1), 0}, {257, 3, 1, Short(false, 1), 0}});
    QelZTiffExifIFD ifd;
    ifd.InsertTag(ShortTag(1, 1), -2, -1);
    EXPECT_EQ(ReadAt(ifd, b, 0, false, 1, 1), -1);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{1}));  // nothing read
    const Bytes zero = Directory(false, {});
    QelZTiffExifIFD empty;
    EXPECT_EQ(ReadAt(empty, zero, 0, false), 0);
    EXPECT_EQ(empty.GetTagCount(), 0);
    EXPECT_EQ(empty.GetEntryCount(), 0);
    // A count that the stream cannot hold fails before anything is allocated or read.
    Bytes huge = {0xFF, 0xFF, 0, 0, 0, 0};
    QelZTiffExifIFD h;
    EXPECT_EQ(ReadAt(h, huge, 0, false), -1);
    // A stream too short for the count itself.
    Bytes one = {5};
    EXPECT_NE(ReadAt(h, one, 0, false), 0);
}

TEST(QelZTiffExifIFDRead, ValuesOutsideTheEntries) {
    for (bool big : {false, true}) {
        // Directory at 8 with a RATIONAL at 100 and an ASCII text at 120.
        Bytes b = Directory(big, {{282, 5, 1, {}, 100}, {270, 2, 6, {}, 120}}, 8, 0, 140);
        BF::Cnv_INT32UToLong(&b[100], 300, big);
        BF::Cnv_INT32UToLong(&b[104], 1, big);
        std::memcpy(&b[120], "hello", 6);
        QelZTiffExifIFD ifd;
        QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
        ASSERT_EQ(ReadAt(ifd, b, 8, big, 1, 0x7FFFFFFF, &s), 0);
        EXPECT_EQ(ifd.GetXResolution(), 300.0);
        QelZTiffExifTag t;
        ASSERT_EQ(ifd.SearchTag(&t, 270), 0);
        QelZString text;
        ASSERT_EQ(t.GetASCII(&text), 0);
        EXPECT_STREQ(text, "hello");
        EXPECT_EQ(s.GetMarker(), 8 + 2 + 24);
    }
}

TEST(QelZTiffExifIFDRead, ValuePastTheEndFailsAndReturnsToNextOffset) {
    Bytes b = Directory(false, {{282, 5, 1, {}, 1000}, {256, 3, 1, Short(false, 7), 0}}, 0, 0, 40);
    QelZTiffExifIFD ifd;
    QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
    EXPECT_NE(ReadAt(ifd, b, 0, false, 1, 0x7FFFFFFF, &s), 0);
    EXPECT_EQ(s.GetMarker(), 2 + 24);
    EXPECT_EQ(ifd.GetImageWidth(), 7);  // the inline tag stays
    // An offset that overflows the 32-bit position range.
    Bytes o = Directory(false, {{282, 5, 1, {}, 0xFFFFFFF0u}}, 0, 0, 40);
    QelZStorageMemBrowse s2(o.data(), uint32_t(o.size()));
    s2.SetMarker(0, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(ifd.Read(&s2, 0, 8, 1, 0, 1, 0x7FFFFFFF), -1);
    // A huge count pointing into the file is refused before any allocation.
    Bytes c = Directory(false, {{273, 4, 0x10000000u, {}, 8}}, 0, 0, 40);
    EXPECT_EQ(ReadAt(ifd, c, 0, false), -1);
}

TEST(QelZTiffExifIFDRead, EntriesSharingOneLargeValueCannotMultiplyMemory) {
    // 2000 entries all naming one 64 KiB value: each tag would copy it (125 MiB in all) from a
    // stream of about 90 KiB. The copies of one directory are bounded by the stream's size.
    constexpr uint32_t kValue = 65536;
    std::vector<RawEntry> entries;
    for (uint16_t i = 0; i < 2000; ++i) entries.push_back({uint16_t(40000 + i), 7, kValue, {}, 0});
    const size_t valueAt = 2 + 12 * entries.size() + 4;
    for (RawEntry& e : entries) e.offset = uint32_t(valueAt);
    Bytes b = Directory(false, entries, 0, 0, valueAt + kValue);
    QelZTiffExifIFD ifd;
    EXPECT_EQ(ReadAt(ifd, b, 0, false), -1);
    // A few entries sharing the value stay readable.
    entries.resize(2);
    for (RawEntry& e : entries) e.offset = 2 + 12 * 2 + 4;
    const Bytes few = Directory(false, entries, 0, 0, 2 + 12 * 2 + 4 + kValue);
    EXPECT_EQ(ReadAt(ifd, few, 0, false), 0);
    EXPECT_EQ(ifd.GetTagCount(), 2);
}

TEST(QelZTiffExifIFDRead, NoBindListAndSizeLimit) {
    Bytes b = Directory(false, {{270, 2, 6, {}, 60}, {305, 2, 10, {}, 70}, {256, 3, 1, Short(false, 3), 0}},
                        0, 0, 90);
    std::memcpy(&b[60], "abcde", 6);
    std::memcpy(&b[70], "123456789", 10);
    QelZTiffExifIFD ifd;
    ifd.m_NoBindTagList.InsBottom(270);
    ASSERT_EQ(ReadAt(ifd, b, 0, false), 0);
    EXPECT_FALSE(ifd.SearchConstTagPtr(270)->IsBound());
    EXPECT_TRUE(ifd.SearchConstTagPtr(305)->IsBound());
    QelZTiffExifIFD limited;
    limited.m_nNoBindSizeLimit = 8;
    ASSERT_EQ(ReadAt(limited, b, 0, false), 0);
    EXPECT_TRUE(limited.SearchConstTagPtr(270)->IsBound());
    EXPECT_FALSE(limited.SearchConstTagPtr(305)->IsBound());
    EXPECT_EQ(limited.SearchConstTagPtr(305)->m_nValueOffset, 70);
    EXPECT_TRUE(limited.SearchConstTagPtr(256)->IsBound());
}

TEST(QelZTiffExifIFDRead, CorruptedDirectoriesNeverFault) {
    // A valid directory with values, then many deterministic corruptions of it.
    Bytes base = Directory(true, {{256, 4, 1, {0, 0, 1, 0}, 0}, {270, 2, 12, {}, 80},
                                  {273, 4, 3, {}, 100}, {282, 5, 2, {}, 120}, {50721, 10, 9, {}, 140}},
                           10, 0, 220);
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = base;
        const int flips = 1 + int(rng() % 6);
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] = uint8_t(rng());
        const bool big = (rng() & 1) != 0;
        QelZTiffExifIFD ifd;
        QelZStorageMemBrowse s(b.data(), uint32_t(b.size()));
        s.SetMarker(10, QelZStorage::FROM_BEGIN);
        ifd.Read(&s, big, int32_t(rng() % 16), uint8_t(rng() & 1), 0, 1, 0x7FFFFFFF);
        int32_t len = 0;
        ifd.GetValidDataLangth(&len);
        QelZBuffer<uint32_t> l;
        ifd.GetStripOffsets(&l);
        _QELZMATRIX3 m;
        ifd.GetDNGColorMatrix1(&m);
        QelZBuffer<uint8_t> out;
        if (ifd.GetTagCount() > 0) ifd.Write(&out, big, 0, 1, 0);
    }
}

TEST(QelZTiffExifIFDWrite, OneShortTag) {
    QelZTiffExifIFD ifd;
    ASSERT_EQ(ifd.InsertTag(ShortTag(274, 6), -2, -1), 0);
    for (uint8_t last : {0, 1}) {
        QelZStorageMemoryWrite s;
        const Bytes pad(10, 0xEE);
        int32_t n = 10;
        s.Write(pad.data(), n);
        ASSERT_EQ(ifd.Write(&s, 1, 4, last, 0), 0);
        ASSERT_EQ(s.GetLength(), 28);
        const Bytes got(s.GetPointer() + 10, s.GetPointer() + 28);
        const uint8_t next = last ? 0 : uint8_t(10 + 18 - 4);
        EXPECT_EQ(got, (Bytes{0, 1, 1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, next}));
        EXPECT_EQ(ifd.GetConstTagPtr(0)->m_nValueOffset, 10 + 2 + 8);  // absolute entry field
    }
    EXPECT_EQ(ifd.CalcWriteBytes(), 18);
}

TEST(QelZTiffExifIFDWrite, AsciiValueOutsideWithPadding) {
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    t.SetASCII(305, "abcd");
    ASSERT_EQ(ifd.InsertTag(t, -2, -1), 0);
    EXPECT_EQ(ifd.CalcWriteBytes(), 24);
    QelZStorageMemoryWrite s;
    const Bytes pad(20, 0);
    int32_t n = 20;
    s.Write(pad.data(), n);
    ASSERT_EQ(ifd.Write(&s, 0, 2, 0, 100), 0);
    ASSERT_EQ(s.GetLength(), 44);
    const uint8_t* p = s.GetPointer() + 20;
    EXPECT_EQ(BF::Cnv_LongToINT32U(p + 2 + 8, 0), uint32_t(20 + 18 - 2));   // value offset
    EXPECT_EQ(BF::Cnv_LongToINT32U(p + 14, 0), uint32_t(20 + 24 - 2 + 100));  // next directory
    EXPECT_EQ(Bytes(p + 18, p + 24), (Bytes{'a', 'b', 'c', 'd', 0, 0}));
    EXPECT_EQ(ifd.GetConstTagPtr(0)->m_nValueOffset, 38);  // absolute value position
    QelZTiffExifIFD empty;
    EXPECT_EQ(empty.Write(&s, 0, 0, 1, 0), -1);
    EXPECT_EQ(empty.CalcWriteBytes(), 6);
    QelZTiffExifTag none;
    none.m_nTagID = 9;
    none.m_FieldType = TD::TYPE_SHORT;
    ASSERT_EQ(empty.InsertTag(none, -2, -1), 0);
    EXPECT_EQ(empty.Write(&s, 0, 0, 1, 0), -1);  // a tag without values
}

TEST(QelZTiffExifIFDWrite, RoundTripInBothOrders) {
    QelZTiffExifIFD src;
    QelZTiffExifTag t;
    t.SetASCII(271, "MakerName");
    src.InsertTag(t, -2, -1);
    t.SetRATIONAL(282, 72, 1);
    src.InsertTag(t, -2, -1);
    const uint32_t offs[3] = {1000, 2000, 3000};
    t.SetLONG(273, offs, 3);
    src.InsertTag(t, -2, -1);
    t.SetSRATIONAL(37380, -1, 3);
    src.InsertTag(t, -2, -1);
    t.SetSHORT(274, 8);
    src.InsertTag(t, -2, -1);
    for (uint8_t big : {0, 1}) {
        QelZBuffer<uint8_t> out;
        ASSERT_EQ(src.Write(&out, big, 0, 1, 0), 0);
        EXPECT_EQ(out.GetCount(), src.CalcWriteBytes());
        QelZTiffExifIFD back;
        QelZStorageMemBrowse s(out.GetData(), uint32_t(out.GetCount()));
        ASSERT_EQ(back.Read(&s, big, 0, 0, 0, 1, 0x7FFFFFFF), 0);
        ASSERT_EQ(back.GetTagCount(), 5);
        EXPECT_EQ(Ids(back), Ids(src));
        for (int32_t i = 0; i < 5; ++i) {
            const QelZTiffExifTag* a = src.GetConstTagPtr(i);
            const QelZTiffExifTag* b = back.GetConstTagPtr(i);
            EXPECT_EQ(a->m_FieldType, b->m_FieldType);
            ASSERT_EQ(a->GetValueBytes(), b->GetValueBytes());
            EXPECT_EQ(0, std::memcmp(a->GetValuePtr(), b->GetValuePtr(), size_t(a->GetValueBytes())));
        }
        uint8_t next[4];
        std::memcpy(next, out.GetData() + 2 + 60, 4);
        EXPECT_EQ(BF::Cnv_LongToINT32U(next, big), 0u);
    }
}

TEST(QelZTiffExifIFDList, SortedInsertionAndEditing) {
    QelZTiffExifIFD ifd;
    for (uint16_t id : {282, 256, 296, 271})
        ASSERT_EQ(ifd.InsertTag(ShortTag(id, 1), -2, -1), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 271, 282, 296}));
    // Equal numbers go behind the earlier ones.
    ASSERT_EQ(ifd.InsertTag(ShortTag(271, 2), -2, 7), 0);
    EXPECT_EQ(ifd.GetConstTagPtr(2)->m_nTagID, 271);
    EXPECT_EQ(ifd.GetConstTagPtr(2)->m_nEntryIndex, 7);
    ASSERT_EQ(ifd.DeleteTag(2), 0);
    // Insert or replace: in place, or in number order.
    QelZTiffExifTag r = ShortTag(282, 99);
    r.m_nEntryIndex = 5;
    ASSERT_EQ(ifd.InsertOrReplaceTag(r), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 271, 282, 296}));
    EXPECT_EQ(ifd.GetConstTagPtr(2)->m_nEntryIndex, 5);
    ASSERT_EQ(ifd.InsertOrReplaceTag(ShortTag(274, 1)), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 271, 274, 282, 296}));
    EXPECT_EQ(ifd.GetConstTagPtr(2)->m_nEntryIndex, -1);
    // Insert if none keeps the old value.
    ASSERT_EQ(ifd.InsertIfNoneTag(ShortTag(282, 1)), 0);
    int32_t v = 0;
    ifd.SearchSingleValue(&v, 282);
    EXPECT_EQ(v, 99);
    // Positions.
    const int32_t n = ifd.GetTagCount();
    EXPECT_EQ(ifd.InsertTag(ShortTag(1, 1), n + 1, -1), -1);
    ASSERT_EQ(ifd.InsertTag(ShortTag(1, 1), n, -1), 0);
    EXPECT_EQ(ifd.GetConstTagPtr(n)->m_nTagID, 1);
    EXPECT_EQ(ifd.InsertTag(ShortTag(1, 1), -3, -1), -1);
    EXPECT_EQ(ifd.SearchAndDeleteTag(12345), 1);
    EXPECT_EQ(ifd.SearchAndDeleteTag(1), 0);
    EXPECT_EQ(ifd.DeleteTag(-1), -1);
    EXPECT_EQ(ifd.DeleteTag(ifd.GetTagCount()), -1);
    QelZTiffExifTag out;
    EXPECT_EQ(ifd.GetTag(&out, ifd.GetTagCount()), -1);
    EXPECT_EQ(ifd.SetTag(out, -1), -1);
    ASSERT_EQ(ifd.InsertOrReplaceSoftware("dev 1.0"), 0);
    QelZString sw = ifd.GetSoftware();
    EXPECT_STREQ(sw, "dev 1.0");
    ASSERT_EQ(ifd.DeleteTagAll(), 0);
    EXPECT_EQ(ifd.GetTagCount(), 0);
    EXPECT_EQ(ifd.SearchTag(nullptr, 256), -1);
}

TEST(QelZTiffExifIFDList, UnsortedDirectoriesUseTheScanRule) {
    QelZTiffExifIFD ifd;
    for (uint16_t id : {256, 400, 280}) ASSERT_EQ(ifd.InsertTag(ShortTag(id, 1), -1, -1), 0);
    ASSERT_EQ(ifd.InsertOrReplaceTag(ShortTag(300, 1)), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 400, 280, 300}));
    ASSERT_EQ(ifd.InsertOrReplaceTag(ShortTag(270, 1)), 0);
    EXPECT_EQ(Ids(ifd), (std::vector<uint16_t>{256, 270, 400, 280, 300}));
    int32_t pos = -1;
    ASSERT_EQ(ifd.SearchTag(nullptr, 280, &pos), 0);
    EXPECT_EQ(pos, 3);
    // SetTag can unsort a sorted directory; searches still find the first tag.
    QelZTiffExifIFD s;
    for (uint16_t id : {1, 2, 3}) s.InsertTag(ShortTag(id, 1), -2, -1);
    ASSERT_EQ(s.SetTag(ShortTag(9, 1), 0), 0);
    ASSERT_EQ(s.SearchTag(nullptr, 9, &pos), 0);
    EXPECT_EQ(pos, 0);
    ASSERT_EQ(s.InsertTag(ShortTag(5, 1), -2, -1), 0);
    EXPECT_EQ(Ids(s), (std::vector<uint16_t>{9, 2, 3, 5}));
}

TEST(QelZTiffExifIFDList, LargeDescendingDirectoryIsFast) {
    const auto start = std::chrono::steady_clock::now();
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    for (int32_t id = 65534; id >= 0; --id) {
        t.SetSHORT(uint16_t(id), uint16_t(id));
        ASSERT_EQ(ifd.InsertTag(t, -2, -1), 0);
    }
    EXPECT_EQ(ifd.GetTagCount(), 65535);
    EXPECT_EQ(ifd.InsertTag(t, -2, -1), -1);  // the count cannot pass 65535
    EXPECT_EQ(ifd.GetConstTagPtr(0)->m_nTagID, 0);
    EXPECT_EQ(ifd.GetConstTagPtr(65534)->m_nTagID, 65534);
    for (int32_t id = 0; id < 65535; id += 997) {
        int32_t pos = -1;
        ASSERT_EQ(ifd.SearchTag(nullptr, uint16_t(id), &pos), 0);
        EXPECT_EQ(pos, id);
    }
    // The same directory read from a stream with its entries in descending order.
    std::vector<RawEntry> entries;
    for (int32_t id = 65534; id >= 0; --id) entries.push_back({uint16_t(id), 3, 1, Short(false, 1), 0});
    const Bytes b = Directory(false, entries);
    QelZTiffExifIFD read;
    ASSERT_EQ(ReadAt(read, b, 0, false), 0);
    ASSERT_EQ(read.GetTagCount(), 65535);
    EXPECT_EQ(read.GetConstTagPtr(0)->m_nTagID, 0);
    EXPECT_EQ(read.GetConstTagPtr(0)->m_nEntryIndex, 65534);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
}

TEST(QelZTiffExifIFDList, CopiesAreDeep) {
    QelZTiffExifIFD a;
    a.InsertTag(ShortTag(256, 1), -2, -1);
    a.m_NoBindTagList.InsBottom(700);
    a.m_nNoBindSizeLimit = 99;
    QelZTiffExifIFD b(a);
    b.InsertOrReplaceTag(ShortTag(256, 2));
    int32_t v = 0;
    a.SearchSingleValue(&v, 256);
    EXPECT_EQ(v, 1);
    QelZTiffExifIFD c;
    c = a;
    EXPECT_EQ(c.m_NoBindTagList.GetNum(), 1);
    EXPECT_EQ(c.m_nNoBindSizeLimit, 99);
    c = c;
    EXPECT_EQ(c.GetTagCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Getters

QelZTiffExifIFD WithShorts(uint16_t id, std::vector<uint16_t> v) {
    QelZTiffExifIFD ifd;
    QelZTiffExifTag t;
    t.SetSHORT(id, v.data(), int32_t(v.size()));
    ifd.InsertTag(t, -2, -1);
    return ifd;
}

TEST(QelZTiffExifIFDGetters, MissingValuesGiveMarkers) {
    QelZTiffExifIFD ifd;
    EXPECT_EQ(ifd.GetNewSubFileType(), -1);
    EXPECT_EQ(ifd.GetImageWidth(), INT32_MIN);
    EXPECT_EQ(ifd.GetBitsPerSample(), INT32_MIN);
    EXPECT_EQ(ifd.GetCompression(), -1);
    EXPECT_EQ(ifd.GetResolutionUnit(), -1);
    EXPECT_EQ(ifd.GetJpegInterchangeFormatLength(), INT32_MIN);
    EXPECT_EQ(ifd.GetDNGCalibrationIlluminant2(), -1);
    EXPECT_EQ(ifd.GetXResolution(), -10000000000.0);
    EXPECT_EQ(ifd.GetCFATopLeftColor(), TD::TOPLEFTCOLOR_UNKNOWN);
    QelZString s;
    EXPECT_EQ(ifd.GetMake(&s), -1);
    EXPECT_STREQ(ifd.GetSoftware(), "");
    QelZTiffExifTag t;
    t.SetLONG(254, 3u);
    ifd.InsertTag(t, -2, -1);
    EXPECT_EQ(ifd.GetNewSubFileType(), 1);
}

TEST(QelZTiffExifIFDGetters, RepeatDimensionsInTheirOrders) {
    const QelZTiffExifIFD cfa = WithShorts(33421, {2, 3});
    int32_t a = 0, b = 0;
    ASSERT_EQ(cfa.GetCFARepeatPatternDim(&a, &b), 0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2);
    const QelZTiffExifIFD black = WithShorts(50713, {2, 3});
    ASSERT_EQ(black.GetDNGBlackLevelRepeatDim(&a, nullptr), 0);
    EXPECT_EQ(a, 2);
    ASSERT_EQ(black.GetDNGBlackLevelRepeatDim(nullptr, &b), 0);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(WithShorts(50713, {2}).GetDNGBlackLevelRepeatDim(&a, &b), -1);
}

TEST(QelZTiffExifIFDGetters, Matrices) {
    QelZTiffExifIFD ifd;
    QelZBuffer<QelZTiffExifSrational> v(9);
    for (int i = 0; i < 9; ++i) {
        v[i].m_nNumerator = i + 1;
        v[i].m_nDenominator = 10;
    }
    QelZTiffExifTag t;
    t.SetSRATIONAL(50721, v);
    ifd.InsertTag(t, -2, -1);
    _QELZMATRIX3 m{};
    ASSERT_EQ(ifd.GetDNGColorMatrix1(&m), 0);
    // Tag values row by row: element (row, col) is value 3 * row + col.
    EXPECT_DOUBLE_EQ(m.At(0, 1), 0.2);
    EXPECT_DOUBLE_EQ(m.At(1, 0), 0.4);
    EXPECT_DOUBLE_EQ(m.At(2, 2), 0.9);
    const double* raw = &m.v[0].x;  // the record's doubles take values 0, 3, 6, 1, ...
    EXPECT_DOUBLE_EQ(raw[1], 0.4);
    EXPECT_DOUBLE_EQ(raw[3], 0.2);
    QelZBuffer<QelZTiffExifSrational> twelve(12);
    for (int i = 0; i < 12; ++i) twelve[i].m_nDenominator = 1;
    t.SetSRATIONAL(50722, twelve);
    ifd.InsertTag(t, -2, -1);
    EXPECT_EQ(ifd.GetDNGColorMatrix2(&m), -1);
    EXPECT_EQ(ifd.GetDNGCameraCalibration1(&m), -1);
}

TEST(QelZTiffExifIFDGetters, ActiveAreaCropAndWhite) {
    QelZTiffExifIFD ifd = WithShorts(50829, {10, 20, 1010, 2020});
    _QELZRECT r{1, 1, 1, 1};
    ASSERT_EQ(ifd.GetDNGActiveArea(&r), 0);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 2020);
    EXPECT_EQ(r.bottom, 1010);
    QelZTiffExifIFD longs;
    const uint32_t v[4] = {1, 2, 3, 4};
    QelZTiffExifTag t;
    t.SetLONG(50829, v, 4);
    longs.InsertTag(t, -2, -1);
    ASSERT_EQ(longs.GetDNGActiveArea(&r), 0);
    EXPECT_EQ(r.right, 4);
    _QELZRECT keep{7, 7, 7, 7};
    EXPECT_EQ(WithShorts(50829, {1, 2, 3}).GetDNGActiveArea(&keep), -1);
    EXPECT_EQ(keep.left, 7);

    QelZTiffExifIFD crop;
    t.SetRATIONAL(50718, 1, 2);  // one value only: fails
    crop.InsertTag(t, -2, -1);
    double h = 0, w = 0;
    EXPECT_EQ(crop.GetDNGDefaultScale(&h, &w), -1);
    QelZBuffer<QelZTiffExifRational> xy(2);
    xy[0] = {3127, 10000};
    xy[1] = {3290, 10000};
    t.SetRATIONAL(50729, xy);
    crop.InsertTag(t, -2, -1);
    _QELZVECTOR2 white{};
    ASSERT_EQ(crop.GetDNGAsShotWhitexy(&white), 0);
    EXPECT_DOUBLE_EQ(white.x, 0.3127);
    EXPECT_DOUBLE_EQ(white.y, 0.329);
    const uint32_t origin[2] = {8, 16};
    t.SetLONG(50719, origin, 2);
    crop.InsertTag(t, -2, -1);
    int32_t ox = 0, oy = 0;
    ASSERT_EQ(crop.GetDNGDefaultCropOrigin(&ox, &oy), 0);
    EXPECT_EQ(ox, 8);
    EXPECT_EQ(oy, 16);
}

TEST(QelZTiffExifIFDGetters, ReferenceBlackWhiteAsLongOrRational) {
    QelZTiffExifIFD asLong;
    const uint32_t l[6] = {0, 255, 128, 255, 128, 255};
    QelZTiffExifTag t;
    t.SetLONG(532, l, 6);
    asLong.InsertTag(t, -2, -1);
    QelZBuffer<uint32_t> out;
    ASSERT_EQ(asLong.GetReferenceBlackWhite(&out), 0);
    EXPECT_EQ(out[1], 255u);
    QelZTiffExifIFD asRational;
    QelZBuffer<QelZTiffExifRational> r(6);
    for (int i = 0; i < 6; ++i) r[i] = {l[i] * 2, 2};
    t.SetRATIONAL(532, r);
    asRational.InsertTag(t, -2, -1);
    ASSERT_EQ(asRational.GetReferenceBlackWhite(&out), 0);
    ASSERT_EQ(out.GetCount(), 6);
    EXPECT_EQ(out[1], 255u);
    EXPECT_EQ(out[2], 128u);
    r[3].m_nDenominator = 0;
    t.SetRATIONAL(532, r);
    asRational.InsertOrReplaceTag(t);
    EXPECT_EQ(asRational.GetReferenceBlackWhite(&out), -1);
}

TEST(QelZTiffExifIFDGetters, CFATopLeftColorTable) {
    const struct {
        uint8_t p[4];
        int32_t result;
    } cases[] = {
        {{0, 1, 1, 2}, 0}, {{1, 0, 2, 1}, 1}, {{1, 2, 0, 1}, 2}, {{2, 1, 1, 0}, 3},
        {{3, 4, 5, 1}, 4}, {{4, 3, 1, 5}, 5}, {{5, 1, 3, 4}, 6}, {{1, 5, 4, 3}, 7},
        {{3, 5, 4, 1}, 8}, {{5, 3, 1, 4}, 9}, {{4, 1, 3, 5}, 10}, {{1, 4, 5, 3}, 11},
        {{0, 1, 2, 1}, -1}, {{0, 0, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        QelZTiffExifIFD ifd = WithShorts(33421, {2, 2});
        QelZTiffExifTag t;
        t.SetBYTE(33422, c.p, 4);
        ifd.InsertTag(t, -2, -1);
        EXPECT_EQ(ifd.GetCFATopLeftColor(), c.result);
    }
    QelZTiffExifIFD three = WithShorts(33421, {2, 3});
    QelZTiffExifTag t;
    const uint8_t p[6] = {0, 1, 1, 2, 0, 1};
    t.SetBYTE(33422, p, 6);
    three.InsertTag(t, -2, -1);
    EXPECT_EQ(three.GetCFATopLeftColor(), -1);
}

TEST(QelZTiffExifIFDGetters, ValidDataLength) {
    QelZTiffExifIFD empty;
    int32_t len = 0;
    EXPECT_EQ(empty.GetValidDataLangth(&len), -2);
    // A directory read at position 8 with 10 inline tags and no strips.
    std::vector<RawEntry> entries;
    for (uint16_t i = 0; i < 10; ++i) entries.push_back({uint16_t(256 + i), 3, 1, Short(false, 1), 0});
    Bytes b = Directory(false, entries, 8);
    QelZTiffExifIFD ifd;
    ASSERT_EQ(ReadAt(ifd, b, 8, false), 0);
    ASSERT_EQ(ifd.GetValidDataLangth(&len), 0);
    EXPECT_EQ(len, 132);
    // Values, strips and a JPEG stream extend it.
    QelZTiffExifTag t;
    const uint32_t offs[2] = {1000, 5000};
    const uint16_t counts[2] = {100, 700};
    t.SetLONG(273, offs, 2);
    ifd.InsertOrReplaceTag(t);
    ASSERT_EQ(ifd.GetValidDataLangth(&len), -1);  // strip counts missing
    t.SetSHORT(279, counts, 2);
    ifd.InsertOrReplaceTag(t);
    ASSERT_EQ(ifd.GetValidDataLangth(&len), 0);
    EXPECT_EQ(len, 5700);
    t.SetLONG(513, 9000u);
    ifd.InsertOrReplaceTag(t);
    t.SetLONG(514, 50u);
    ifd.InsertOrReplaceTag(t);
    ASSERT_EQ(ifd.GetValidDataLangth(&len), 0);
    EXPECT_EQ(len, 9050);
    t.SetLONG(279, 5u);  // different counts
    ifd.InsertOrReplaceTag(t);
    EXPECT_EQ(ifd.GetValidDataLangth(&len), -1);
}

}  // namespace
