#include "qelz/exif/QelZTiffExifTag.h"

#include <climits>
#include <functional>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZString.h"

namespace {

using TD = QelZTiffExifTypeDefine;
using Bytes = std::vector<uint8_t>;

_QELZTIFFEXIF_IFDENTRY Entry(const Bytes& b) {
    _QELZTIFFEXIF_IFDENTRY e;
    std::memcpy(&e, b.data(), 12);
    return e;
}

Bytes EntryBytes(const _QELZTIFFEXIF_IFDENTRY& e) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    return Bytes(p, p + 12);
}

// An entry in either byte order: number, type, count, then four value/offset bytes as given.
Bytes MakeEntry(bool big, uint16_t id, uint16_t type, uint32_t count, const Bytes& value4) {
    Bytes b(12, 0);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(&b[0], id, big);
    QelZTiffExifBasicFunctions::Cnv_INT16UToShort(&b[2], type, big);
    QelZTiffExifBasicFunctions::Cnv_INT32UToLong(&b[4], count, big);
    for (size_t i = 0; i < 4 && i < value4.size(); ++i) b[8 + i] = value4[i];
    return b;
}

TEST(QelZTiffExifConversions, ByteOrderByPosition) {
    const uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_ShortToINT16U(b, 1), 0x1234);
    EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_ShortToINT16U(b, 0), 0x3412);
    EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_LongToINT32U(b, 1), 0x12345678u);
    EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_LongToINT32U(b + 1, 0), 0x9A785634u);  // unaligned
    for (uint8_t big : {0, 1}) {
        uint8_t out[8];
        QelZTiffExifBasicFunctions::Cnv_FLT64ToDouble(out, -1234.5625, big);
        EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_DoubleToFLT64(out, big), -1234.5625);
        QelZTiffExifBasicFunctions::Cnv_FLT32ToFloat(out + 1, 3.25f, big);
        EXPECT_EQ(QelZTiffExifBasicFunctions::Cnv_FloatToFLT32(out + 1, big), 3.25f);
    }
    uint8_t d[8];
    QelZTiffExifBasicFunctions::Cnv_FLT64ToDouble(d, 1.0, 1);
    EXPECT_EQ(d[0], 0x3F);  // big-endian IEEE 1.0 = 3F F0 00 ...
    EXPECT_EQ(d[1], 0xF0);
    QelZTiffExifBasicFunctions::Cnv_FLT64ToDouble(d, 1.0, 0);
    EXPECT_EQ(d[7], 0x3F);
}

TEST(QelZTiffExifTag, FieldBytes) {
    const int32_t expect[15] = {-1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, -1};
    for (int t = 0; t < 15; ++t)
        EXPECT_EQ(QelZTiffExifTag::GetFieldBytes(TD::_FiledType(t)), expect[t]) << t;
}

// Every field type bound from an entry's or a value area's bytes in both byte orders gives the
// same host values, and writing them back gives the bytes of the requested order.
struct TypeCase {
    uint16_t type;
    uint32_t count;
    Bytes big;     // the value in big-endian file order
    Bytes little;  // the same value in little-endian file order
};

TEST(QelZTiffExifTag, BindAndWriteEveryTypeInBothOrders) {
    const std::vector<TypeCase> cases = {
        {1, 3, {1, 2, 3}, {1, 2, 3}},
        {2, 4, {'a', 'b', 'c', 0}, {'a', 'b', 'c', 0}},
        {3, 3, {0x12, 0x34, 0, 1, 0xFF, 0xFE}, {0x34, 0x12, 1, 0, 0xFE, 0xFF}},
        {4, 2, {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {5, 1, {0, 0, 0, 3, 0, 0, 0, 2}, {3, 0, 0, 0, 2, 0, 0, 0}},
        {6, 2, {0x80, 0x7F}, {0x80, 0x7F}},
        {7, 5, {9, 8, 7, 6, 5}, {9, 8, 7, 6, 5}},
        {8, 1, {0xFF, 0xFE}, {0xFE, 0xFF}},
        {9, 1, {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
        {10, 1, {0xFF, 0xFF, 0xFF, 0xFB, 0, 0, 0, 2}, {0xFB, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}},
        {11, 1, {0x40, 0x50, 0, 0}, {0, 0, 0x50, 0x40}},
        {12, 1, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
         {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}},
        {13, 1, {0, 0, 0x01, 0x02}, {0x02, 0x01, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        QelZTiffExifTag fromBig, fromLittle;
        for (int order = 0; order < 2; ++order) {
            const bool big = order == 1;
            QelZTiffExifTag& t = big ? fromBig : fromLittle;
            const Bytes& v = big ? c.big : c.little;
            if (v.size() <= 4) {
                const _QELZTIFFEXIF_IFDENTRY e = Entry(MakeEntry(big, 300, c.type, c.count, v));
                ASSERT_EQ(t.BindIFDEntry(&e, 100, big), 0);
                EXPECT_EQ(t.m_nValueOffset, 108);
            } else {
                const _QELZTIFFEXIF_IFDENTRY e =
                    Entry(MakeEntry(big, 300, c.type, c.count, big ? Bytes{0, 0, 0, 50} : Bytes{50, 0, 0, 0}));
                ASSERT_EQ(t.BindIFDEntry(&e, 100, big), 0);
                EXPECT_FALSE(t.IsBound());
                EXPECT_EQ(t.m_nValueOffset, 50);
                uint32_t off = 0, size = 0;
                EXPECT_EQ(t.IsNeedBindMemory(&off, &size), 1);
                EXPECT_EQ(off, 50u);
                EXPECT_EQ(size, v.size());
                ASSERT_EQ(t.BindMemory(v.data(), big), 0);
            }
            EXPECT_TRUE(t.IsBound());
            EXPECT_EQ(t.m_nTagID, 300);
            EXPECT_EQ(t.m_nCount, c.count);
            // Written back in each order.
            for (int w = 0; w < 2; ++w) {
                Bytes out(v.size() + 1, 0xAA);
                int32_t size = 0;
                ASSERT_EQ(t.MakeWriteImageMemory(out.data(), &size, uint8_t(w)), 0);
                const Bytes& want = w ? c.big : c.little;
                EXPECT_EQ(size, int32_t(want.size() + (want.size() & 1)));
                EXPECT_EQ(Bytes(out.begin(), out.begin() + long(want.size())), want);
                if (want.size() & 1) {
                    EXPECT_EQ(out[want.size()], 0);  // the pad byte
                }
            }
        }
        EXPECT_EQ(fromBig.m_Value.GetCount(), fromLittle.m_Value.GetCount());
        EXPECT_EQ(0, std::memcmp(fromBig.GetValuePtr(), fromLittle.GetValuePtr(),
                                 size_t(fromBig.GetValueBytes())));
    }
}

TEST(QelZTiffExifTag, TypedGettersAcceptOnlyTheirTypes) {
    QelZTiffExifTag s;
    const uint16_t shorts[3] = {1, 2, 60000};
    ASSERT_EQ(s.SetSHORT(258, shorts, 3), 0);
    QelZBuffer<uint32_t> l(2);
    l[0] = 77;
    EXPECT_EQ(s.GetLONG(&l), -1);
    EXPECT_EQ(l.GetCount(), 2);  // left alone
    EXPECT_EQ(l[0], 77u);
    ASSERT_EQ(s.GetINT32U(&l), 0);
    ASSERT_EQ(l.GetCount(), 3);
    EXPECT_EQ(l[2], 60000u);
    QelZBuffer<double> d;
    ASSERT_EQ(s.GetFLT64(&d), 0);
    EXPECT_EQ(d[1], 2.0);
    QelZBuffer<uint16_t> sh;
    ASSERT_EQ(s.GetSHORT(&sh), 0);
    EXPECT_EQ(sh[2], 60000);
    QelZBuffer<int16_t> ss;
    EXPECT_EQ(s.GetSSHORT(&ss), -1);

    QelZTiffExifTag r;
    ASSERT_EQ(r.SetRATIONAL(282, 300, 4), 0);
    QelZBuffer<QelZTiffExifRational> rb;
    ASSERT_EQ(r.GetRATIONAL(&rb), 0);
    EXPECT_EQ(rb[0].m_nNumerator, 300u);
    EXPECT_EQ(rb[0].m_nDenominator, 4u);
    ASSERT_EQ(r.GetFLT64(&d), 0);
    EXPECT_EQ(d[0], 75.0);
    EXPECT_EQ(r.GetINT32U(&l), -1);

    QelZTiffExifTag sr;
    ASSERT_EQ(sr.SetSRATIONAL(37380, -1, 3), 0);
    ASSERT_EQ(sr.GetFLT64(&d), 0);
    EXPECT_DOUBLE_EQ(d[0], -1.0 / 3.0);
    QelZBuffer<QelZTiffExifSrational> srb;
    ASSERT_EQ(sr.GetSRATIONAL(&srb), 0);
    EXPECT_EQ(srb[0].m_nNumerator, -1);

    // Zero denominators are divided as they are in the array form.
    ASSERT_EQ(r.SetRATIONAL(282, 1, 0), 0);
    ASSERT_EQ(r.GetFLT64(&d), 0);
    EXPECT_TRUE(std::isinf(d[0]));
    ASSERT_EQ(r.SetRATIONAL(282, 0, 0), 0);
    ASSERT_EQ(r.GetFLT64(&d), 0);
    EXPECT_TRUE(std::isnan(d[0]));

    QelZTiffExifTag a;
    ASSERT_EQ(a.SetASCII(271, "Maker"), 0);
    EXPECT_EQ(a.m_nCount, 6u);
    QelZString text;
    ASSERT_EQ(a.GetASCII(&text), 0);
    EXPECT_STREQ(text, "Maker");
    EXPECT_EQ(s.GetASCII(&text), -1);

    QelZTiffExifTag u;
    ASSERT_EQ(u.SetUNDEFINED(37500, "\x01\x00\x02", 3), 0);
    QelZBuffer<uint8_t> ub;
    ASSERT_EQ(u.GetUNDEFINED(&ub), 0);
    EXPECT_EQ(ub.GetCount(), 3);
    EXPECT_EQ(u.GetBYTE(&ub), -1);
}

TEST(QelZTiffExifTag, UnboundTagsFailGettersAndKeepBuffers) {
    QelZTiffExifTag t;
    const _QELZTIFFEXIF_IFDENTRY e = Entry(MakeEntry(true, 273, 4, 3, {0, 0, 0, 40}));
    ASSERT_EQ(t.BindIFDEntry(&e, 10, 1), 0);
    QelZBuffer<uint32_t> l(1);
    EXPECT_EQ(t.GetLONG(&l), -1);
    EXPECT_EQ(l.GetCount(), 1);
    int32_t v = 5;
    EXPECT_EQ(t.GetSingleValue(&v, 0), -1);
    EXPECT_EQ(v, 5);
    // The written size is known; the bytes are not.
    int32_t size = 0;
    EXPECT_EQ(t.MakeWriteImageMemory(nullptr, &size, 1), 0);
    EXPECT_EQ(size, 12);
    uint8_t out[12];
    EXPECT_EQ(t.MakeWriteImageMemory(out, &size, 1), -1);
    // Binding twice or a count-0 tag fails.
    const uint8_t vals[12] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    ASSERT_EQ(t.BindMemory(vals, 1), 0);
    EXPECT_EQ(t.BindMemory(vals, 1), -1);
    ASSERT_EQ(t.GetLONG(&l), 0);
    EXPECT_EQ(l[2], 3u);
    QelZTiffExifTag empty;
    EXPECT_EQ(empty.BindMemory(vals, 1), -1);
}

TEST(QelZTiffExifTag, BindIFDEntryEdges) {
    // UNDEFINED x4 in a big-endian file: bytes as they are.
    QelZTiffExifTag u;
    _QELZTIFFEXIF_IFDENTRY e = Entry(MakeEntry(true, 36864, 7, 4, {'0', '2', '2', '1'}));
    ASSERT_EQ(u.BindIFDEntry(&e, 0, 1), 0);
    EXPECT_EQ(0, std::memcmp(u.GetValuePtr(), "0221", 4));
    // SHORT x2: two converted values.
    QelZTiffExifTag s;
    e = Entry(MakeEntry(true, 50713, 3, 2, {0, 2, 0, 3}));
    ASSERT_EQ(s.BindIFDEntry(&e, 0, 1), 0);
    int32_t v = 0;
    ASSERT_EQ(s.GetSingleValue(&v, 1), 0);
    EXPECT_EQ(v, 3);
    // A LONG whose byte size wraps around 32 bits stays unbound.
    QelZTiffExifTag w;
    e = Entry(MakeEntry(false, 273, 4, 0x40000001u, {8, 0, 0, 0}));
    EXPECT_EQ(w.BindIFDEntry(&e, 0, 0), 0);
    EXPECT_FALSE(w.IsBound());
    EXPECT_EQ(w.BindMemory("abcd", 0), -1);  // size beyond 32 bits
    // Invalid types.
    for (uint16_t type : {0, 14, 0xFFFF}) {
        QelZTiffExifTag bad;
        e = Entry(MakeEntry(false, 1, type, 1, {1, 0, 0, 0}));
        EXPECT_EQ(bad.BindIFDEntry(&e, 0, 0), -1) << type;
    }
    // Count 0: no value, success.
    QelZTiffExifTag z;
    e = Entry(MakeEntry(false, 1, 3, 0, {1, 0, 0, 0}));
    EXPECT_EQ(z.BindIFDEntry(&e, 0, 0), 0);
    EXPECT_FALSE(z.IsBound());
    uint32_t off = 9, size = 9;
    EXPECT_EQ(z.IsNeedBindMemory(&off, &size), 0);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(size, 0u);
}

TEST(QelZTiffExifTag, IptcTagKeepsItsBytes) {
    const Bytes raw = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00};
    for (uint8_t big : {0, 1}) {
        QelZTiffExifTag t;
        const _QELZTIFFEXIF_IFDENTRY e =
            Entry(MakeEntry(big, 33723, 4, 2, big ? Bytes{0, 0, 0, 8} : Bytes{8, 0, 0, 0}));
        ASSERT_EQ(t.BindIFDEntry(&e, 0, big), 0);
        ASSERT_EQ(t.BindMemory(raw.data(), big), 0);
        EXPECT_EQ(Bytes(t.GetValuePtr(), t.GetValuePtr() + 8), raw);
        for (uint8_t w : {0, 1}) {
            Bytes out(8);
            ASSERT_EQ(t.MakeWriteImageMemory(out.data(), nullptr, w), 0);
            EXPECT_EQ(out, raw);
        }
    }
}

TEST(QelZTiffExifTag, WrittenEntries) {
    QelZTiffExifTag a;
    ASSERT_EQ(a.SetASCII(270, ""), 0);
    EXPECT_EQ(a.m_nCount, 1u);
    _QELZTIFFEXIF_IFDENTRY e;
    ASSERT_EQ(a.MakeWriteImageIFDEntry(&e, 1234, 1), 0);
    EXPECT_EQ(EntryBytes(e), (Bytes{1, 14, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}));
    ASSERT_EQ(a.SetASCII(270, "abc"), 0);
    ASSERT_EQ(a.MakeWriteImageIFDEntry(&e, 1234, 0), 0);
    EXPECT_EQ(EntryBytes(e), (Bytes{14, 1, 2, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}));

    QelZTiffExifTag s;
    ASSERT_EQ(s.SetSHORT(274, 6), 0);
    ASSERT_EQ(s.MakeWriteImageIFDEntry(&e, 99, 1), 0);
    EXPECT_EQ(EntryBytes(e), (Bytes{1, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0}));
    int32_t size = 0;
    EXPECT_FALSE(s.IsNeedMakeWriteImageMemory(&size));
    EXPECT_EQ(size, 2);
    const uint16_t three[3] = {1, 2, 3};
    ASSERT_EQ(s.SetSHORT(258, three, 3), 0);
    EXPECT_TRUE(s.IsNeedMakeWriteImageMemory(&size));
    EXPECT_EQ(size, 6);
    ASSERT_EQ(s.MakeWriteImageIFDEntry(&e, 0x01020304, 1), 0);
    EXPECT_EQ(EntryBytes(e), (Bytes{1, 2, 0, 3, 0, 0, 0, 3, 1, 2, 3, 4}));

    QelZTiffExifTag b;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(b.SetBYTE(1, five, 5), 0);
    EXPECT_TRUE(b.IsNeedMakeWriteImageMemory(&size));
    EXPECT_EQ(size, 6);

    QelZTiffExifTag none;
    EXPECT_EQ(none.MakeWriteImageIFDEntry(&e, 0, 0), -1);  // count 0
}

TEST(QelZTiffExifTag, SingleValueTable) {
    struct Case {
        const char* name;
        std::function<void(QelZTiffExifTag&)> set;
        int16_t longStatus;
        int32_t asLong;
        double asDouble;
    };
    auto rational = [](uint32_t n, uint32_t d) {
        return [=](QelZTiffExifTag& t) { t.SetRATIONAL(1, n, d); };
    };
    auto srational = [](int32_t n, int32_t d) {
        return [=](QelZTiffExifTag& t) { t.SetSRATIONAL(1, n, d); };
    };
    const std::vector<Case> cases = {
        {"rational 1/0", rational(1, 0), -1, 0, -10000000000.0},
        {"rational 3e9/2", rational(3000000000u, 2), 0, 1500000000, 1000000000.0},
        {"rational 999999999/1", rational(999999999u, 1), 0, 999999999, 999999999.0},
        {"rational 7/2", rational(7, 2), 0, 3, 3.5},
        {"srational -5/2", srational(-5, 2), 0, -2, -2.5},
        {"srational -2e9/1", srational(-2000000000, 1), 0, -2000000000, -1000000000.0},
        {"srational 2e9/1", srational(2000000000, 1), 0, 2000000000, 1000000000.0},
        {"srational 1/0", srational(1, 0), -1, 0, -10000000000.0},
        {"srational min/-1", srational(INT32_MIN, -1), 0, INT32_MAX, 1000000000.0},
        {"long max", [](QelZTiffExifTag& t) { t.SetLONG(1, 0xFFFFFFFFu); }, 0, -1, 4294967295.0},
        {"sshort", [](QelZTiffExifTag& t) { t.SetSSHORT(1, int16_t(-7)); }, 0, -7, -7.0},
        {"byte", [](QelZTiffExifTag& t) { t.SetBYTE(1, uint8_t(200)); }, 0, 200, 200.0},
        {"ascii", [](QelZTiffExifTag& t) { t.SetASCII(1, "A"); }, 0, 65, 65.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelZTiffExifTag t;
        c.set(t);
        int32_t l = 12345;
        EXPECT_EQ(t.GetSingleValue(&l, 0), c.longStatus);
        EXPECT_EQ(l, c.longStatus == 0 ? c.asLong : 12345);
        double d = 0;
        EXPECT_EQ(t.GetSingleValue(&d, 0), 0);
        EXPECT_EQ(d, c.asDouble);
        EXPECT_EQ(t.GetSingleValue(&l, t.m_nCount), -1);  // index = count
    }
}

TEST(QelZTiffExifTag, SingleValueOfFloatsAndIfd) {
    auto bound = [](uint16_t type, const Bytes& littleValue) {
        QelZTiffExifTag t;
        const _QELZTIFFEXIF_IFDENTRY e = Entry(MakeEntry(false, 1, type, 1, littleValue));
        if (littleValue.size() <= 4) {
            t.BindIFDEntry(&e, 0, 0);
        } else {
            t.BindIFDEntry(&e, 0, 0);
            t.BindMemory(littleValue.data(), 0);
        }
        return t;
    };
    auto fl = [](float f) {
        Bytes b(4);
        QelZTiffExifBasicFunctions::Cnv_FLT32ToFloat(b.data(), f, 0);
        return b;
    };
    auto db = [](double v) {
        Bytes b(8);
        QelZTiffExifBasicFunctions::Cnv_FLT64ToDouble(b.data(), v, 0);
        return b;
    };
    int32_t l = 0;
    double d = 0;
    QelZTiffExifTag t = bound(11, fl(-2.75f));
    ASSERT_EQ(t.GetSingleValue(&l, 0), 0);
    EXPECT_EQ(l, -2);
    ASSERT_EQ(t.GetSingleValue(&d, 0), 0);
    EXPECT_EQ(d, -2.75);
    t = bound(11, fl(3e9f));
    ASSERT_EQ(t.GetSingleValue(&l, 0), 0);
    EXPECT_EQ(l, INT32_MIN);
    t = bound(12, db(std::nan("")));
    ASSERT_EQ(t.GetSingleValue(&l, 0), 0);
    EXPECT_EQ(l, INT32_MIN);
    t = bound(12, db(-2147483648.5));
    ASSERT_EQ(t.GetSingleValue(&l, 0), 0);
    EXPECT_EQ(l, INT32_MIN);
    t = bound(13, {1, 0, 0, 0});
    EXPECT_EQ(t.GetSingleValue(&l, 0), -1);
    QelZBuffer<uint32_t> lb;
    EXPECT_EQ(t.GetLONG(&lb), 0);  // IFD is a LONG for the array getter
}

TEST(QelZTiffExifTag, SettersFailures) {
    QelZTiffExifTag t;
    ASSERT_EQ(t.SetLONG(256, 640u), 0);
    // Pointer form with count 0: no value, count 0, number and type unchanged.
    const uint32_t v[1] = {5};
    EXPECT_EQ(t.SetLONG(300, v, 0), -1);
    EXPECT_EQ(t.m_nCount, 0u);
    EXPECT_EQ(t.GetValueBytes(), 0);
    EXPECT_EQ(t.m_nTagID, 256);
    EXPECT_EQ(t.m_FieldType, TD::TYPE_LONG);
    // Buffer form with an empty buffer changes nothing.
    ASSERT_EQ(t.SetLONG(256, 640u), 0);
    QelZBuffer<uint32_t> empty;
    EXPECT_EQ(t.SetLONG(300, empty), -1);
    EXPECT_EQ(t.m_nTagID, 256);
    EXPECT_EQ(t.m_nCount, 1u);
    // Setters keep the value position and the entry index.
    t.m_nValueOffset = 77;
    t.m_nEntryIndex = 4;
    ASSERT_EQ(t.SetSHORT(257, uint16_t(480)), 0);
    EXPECT_EQ(t.m_nValueOffset, 77);
    EXPECT_EQ(t.m_nEntryIndex, 4);
    // Setting a tag from its own value bytes.
    ASSERT_EQ(t.SetUNDEFINED(37500, "abcdef", 6), 0);
    ASSERT_EQ(t.SetUNDEFINED(37500, t.GetValuePtr() + 2, 3), 0);
    EXPECT_EQ(0, std::memcmp(t.GetValuePtr(), "cde", 3));
}

TEST(QelZTiffExifTag, CopyAndSelfAssignment) {
    QelZTiffExifTag a;
    ASSERT_EQ(a.SetASCII(271, "Camera"), 0);
    a.m_nEntryIndex = 3;
    a.m_nValueOffset = 200;
    QelZTiffExifTag b(a);
    EXPECT_EQ(b.m_nEntryIndex, 3);
    EXPECT_NE(b.GetValuePtr(), a.GetValuePtr());
    EXPECT_EQ(0, std::memcmp(b.GetValuePtr(), "Camera", 7));
    a = a;
    EXPECT_EQ(0, std::memcmp(a.GetValuePtr(), "Camera", 7));
    QelZTiffExifTag empty;
    b = empty;
    EXPECT_EQ(b.GetValueBytes(), 0);
    EXPECT_EQ(b.m_nEntryIndex, -1);
}

}  // namespace
