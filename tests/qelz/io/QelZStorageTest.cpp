#include "qelz/io/QelZStorage.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageMemBrowse.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZStringEx2.h"
#include "qelz/runtime/QelZVector.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(QelZStorageMemoryWrite& s) {
    return Bytes(s.GetPointer(), s.GetPointer() + s.GetLength());
}

// A read-only memory stream that cannot tell its length, like a stream read from a pipe.
class UnknownLengthStream : public QelZStorageMemBrowse {
public:
    using QelZStorageMemBrowse::QelZStorageMemBrowse;
    uint32_t GetAttribute() const override { return ATTR_READ | ATTR_POSITION; }
    int32_t reads = 0;
    int32_t largestRead = 0;
    int16_t Read(void* data, int32_t& count) override {
        ++reads;
        if (count > largestRead) largestRead = count;
        return QelZStorageMemBrowse::Read(data, count);
    }
};

// A stream of the base class alone: it keeps a length but cannot move bytes.
class PlainStream : public QelZStorage {};

struct TypedCase {
    const char* name;
    std::function<int16_t(QelZStorage&)> write;
    Bytes expected;
};

TEST(QelZStorageTyped, WritesLittleEndianBytes) {
    const std::vector<TypedCase> cases = {
        {"INT32S -2", [](QelZStorage& s) { return s.Write_INT32S(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"INT32U", [](QelZStorage& s) { return s.Write_INT32U(0x12345678u); },
         {0x78, 0x56, 0x34, 0x12}},
        {"INT16U", [](QelZStorage& s) { return s.Write_INT16U(0x1234); }, {0x34, 0x12}},
        {"INT16S -3", [](QelZStorage& s) { return s.Write_INT16S(-3); }, {0xFD, 0xFF}},
        {"INT8S -1", [](QelZStorage& s) { return s.Write_INT8S(-1); }, {0xFF}},
        {"INT8U", [](QelZStorage& s) { return s.Write_INT8U(0x7F); }, {0x7F}},
        {"Boolean", [](QelZStorage& s) { return s.Write_Boolean(1); }, {0x01}},
        {"CString empty", [](QelZStorage& s) { return s.Write_CString(""); }, {0, 0, 0, 0}},
        {"CString null", [](QelZStorage& s) { return s.Write_CString(nullptr); }, {0, 0, 0, 0}},
        {"CString ab", [](QelZStorage& s) { return s.Write_CString("ab"); },
         {2, 0, 0, 0, 'a', 'b'}},
        {"Point", [](QelZStorage& s) { return s.Write_Point(QelZPoint(1, -1)); },
         {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        // exponent 1, mantissa 5 * 10^13 = 0x2D79883D2000
        {"FLT64 1.0", [](QelZStorage& s) { return s.Write_FLT64(1.0); },
         {0x01, 0x00, 0x00, 0x20, 0x3D, 0x88, 0x79, 0x2D}},
        // exponent 0, mantissa 7.5 * 10^13 = 0x44364C5BB000 with the sign bit 47
        {"FLT64 -0.75", [](QelZStorage& s) { return s.Write_FLT64(-0.75); },
         {0x00, 0x00, 0x00, 0xB0, 0x5B, 0x4C, 0x36, 0xC4}},
        {"FLT64 0", [](QelZStorage& s) { return s.Write_FLT64(0.0); }, Bytes(8, 0)},
        {"FLT64 -0", [](QelZStorage& s) { return s.Write_FLT64(-0.0); }, Bytes(8, 0)},
        {"FLT64 NaN",
         [](QelZStorage& s) { return s.Write_FLT64(std::numeric_limits<double>::quiet_NaN()); },
         Bytes(8, 0)},
    };
    for (const auto& c : cases) {
        QelZStorageMemoryWrite s;
        EXPECT_EQ(c.write(s), 0) << c.name;
        EXPECT_EQ(Content(s), c.expected) << c.name;
    }
}

TEST(QelZStorageTyped, ReadsBackWhatWasWritten) {
    QelZStorageMemoryWrite s;
    ASSERT_EQ(s.Write_INT32S(INT32_MIN), 0);
    ASSERT_EQ(s.Write_INT32U(0xFFFFFFFFu), 0);
    ASSERT_EQ(s.Write_INT16S(INT16_MIN), 0);
    ASSERT_EQ(s.Write_INT16U(0xBEEF), 0);
    ASSERT_EQ(s.Write_INT8S(-128), 0);
    ASSERT_EQ(s.Write_INT8U(200), 0);
    ASSERT_EQ(s.Write_Boolean(1), 0);
    ASSERT_EQ(s.Write_CString("hello"), 0);
    ASSERT_EQ(s.Write_Point(QelZPoint(-7, 9)), 0);
    ASSERT_EQ(s.SetMarker(0, QelZStorage::FROM_BEGIN), 0);

    int32_t i32 = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int8_t i8 = 0;
    uint8_t u8 = 0, b = 0;
    QelZString str;
    QelZPoint pt;
    EXPECT_EQ(s.Read_INT32S(i32), 0);
    EXPECT_EQ(s.Read_INT32U(u32), 0);
    EXPECT_EQ(s.Read_INT16S(i16), 0);
    EXPECT_EQ(s.Read_INT16U(u16), 0);
    EXPECT_EQ(s.Read_INT8S(i8), 0);
    EXPECT_EQ(s.Read_INT8U(u8), 0);
    EXPECT_EQ(s.Read_Boolean(b), 0);
    EXPECT_EQ(s.Read_CString(str), 0);
    EXPECT_EQ(s.Read_Point(pt), 0);
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(i16, INT16_MIN);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(b, 1);
    EXPECT_STREQ(str, "hello");
    EXPECT_EQ(pt.x, -7);
    EXPECT_EQ(pt.y, 9);
    EXPECT_EQ(s.GetRemaining(), 0);
}

TEST(QelZStorageTyped, RealFormKeepsFourteenDigits) {
    const double values[] = {1.0,      -0.75,   M_PI,    -M_E,   1e300,   -1e-300,
                             5e-324,   1.5e308, 0.1,     123456.789012345, -2.0, 1e14 - 1};
    for (double v : values) {
        QelZStorageMemoryWrite s;
        ASSERT_EQ(s.Write_FLT64(v), 0);
        ASSERT_EQ(s.GetLength(), 8);
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        double r = 0;
        ASSERT_EQ(s.Read_FLT64(r), 0);
        EXPECT_NEAR(r, v, std::fabs(v) * 1e-14) << v;
        EXPECT_EQ(std::signbit(r), std::signbit(v)) << v;
    }
    for (double v : {HUGE_VAL, -HUGE_VAL}) {
        QelZStorageMemoryWrite s;
        ASSERT_EQ(s.Write_FLT64(v), 0);
        s.SetMarker(0, QelZStorage::FROM_BEGIN);
        double r = 0;
        ASSERT_EQ(s.Read_FLT64(r), 0);
        EXPECT_EQ(r, v);
    }
}

TEST(QelZStorageTyped, ShortReadsLeaveTargetsUnchanged) {
    const uint8_t three[] = {1, 2, 3};
    QelZStorageMemBrowse s(three, 3);
    int32_t v = 42;
    EXPECT_EQ(s.Read_INT32S(v), QelZStorage::kErrEndOfData);
    EXPECT_EQ(v, 42);

    QelZStorageMemBrowse empty(nullptr, 0);
    double d = 9.5;
    EXPECT_EQ(empty.Read_FLT64(d), QelZStorage::kErrEndOfData);
    EXPECT_EQ(d, 9.5);

    // The point gets x from a complete read even when y is cut.
    const uint8_t six[] = {5, 0, 0, 0, 1, 0};
    QelZStorageMemBrowse p6(six, 6);
    QelZPoint pt(-1, -1);
    EXPECT_NE(p6.Read_Point(pt), 0);
    EXPECT_EQ(pt.x, 5);
    EXPECT_EQ(pt.y, -1);
}

TEST(QelZStorageTyped, ReadCStringRefusesHostileLengths) {
    struct Case {
        const char* name;
        Bytes bytes;
        int16_t status;
    };
    const std::vector<Case> cases = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, QelZStorage::kErrRead},
        {"beyond the end", {0x10, 0, 0, 0, 'a', 'b'}, QelZStorage::kErrEndOfData},
        {"huge", {0xF0, 0xFF, 0xFF, 0x7F, 'a'}, QelZStorage::kErrEndOfData},
        {"missing prefix", {1, 0}, QelZStorage::kErrEndOfData},
    };
    for (const auto& c : cases) {
        QelZStorageMemBrowse s(c.bytes.data(), uint32_t(c.bytes.size()));
        QelZString str("keep");
        EXPECT_EQ(s.Read_CString(str), c.status) << c.name;
        EXPECT_STREQ(str, "keep") << c.name;
    }
}

TEST(QelZStorageTyped, ReadCStringWithoutKnownLengthAllocatesByArrival) {
    // A length of almost 2 GiB on a stream that cannot tell how much it holds: the string is
    // refused after the few bytes present, without a read (or block) of the declared size.
    Bytes bytes = {0xF0, 0xFF, 0xFF, 0x7F};
    bytes.resize(bytes.size() + 100, 'x');
    UnknownLengthStream s(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(s.GetRemaining(), -1);
    QelZString str("keep");
    EXPECT_EQ(s.Read_CString(str), QelZStorage::kErrEndOfData);
    EXPECT_STREQ(str, "keep");
    EXPECT_LE(s.largestRead, 65536);

    // A long string still arrives whole through several blocks.
    std::string text(200000, 'q');
    QelZStorageMemoryWrite w;
    ASSERT_EQ(w.Write_CString(text.c_str()), 0);
    UnknownLengthStream u(w.GetPointer(), uint32_t(w.GetLength()));
    ASSERT_EQ(u.Read_CString(str), 0);
    EXPECT_EQ(std::string(str), text);
    EXPECT_GT(u.reads, 2);
}

TEST(QelZStorageBase, PositionIsClampedToLength) {
    PlainStream s;
    ASSERT_EQ(s.SetLength(4), 0);
    EXPECT_EQ(s.SetMarker(-5, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s.GetMarker(), 0);
    EXPECT_EQ(s.SetMarker(10, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s.GetMarker(), 4);
    EXPECT_EQ(s.SetMarker(1, QelZStorage::FROM_END), 0);
    EXPECT_EQ(s.GetMarker(), 3);
    EXPECT_EQ(s.SetMarker(INT32_MAX, QelZStorage::FROM_CURRENT), 0);  // no wrap
    EXPECT_EQ(s.GetMarker(), 4);
    EXPECT_EQ(s.SetLength(2), 0);
    EXPECT_EQ(s.GetMarker(), 2);
    EXPECT_EQ(s.SetLength(-1), QelZStorage::kErrSetLength);

    int32_t n = 5;
    char buf[5];
    EXPECT_EQ(s.Read(buf, n), QelZStorage::kErrNotSupported);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.Write(buf, n), QelZStorage::kErrNotSupported);
    EXPECT_EQ(s.GetAttribute(), 0xE3u);
    EXPECT_EQ(s.GetType(), 0);
    int32_t remaining = 7;
    EXPECT_EQ(s.GetDataPtr(&remaining), nullptr);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(s.SetFileReadPattern(1, 2, 3), -1);
    EXPECT_EQ(s.ResetAnalizeReadLocation(), -1);
    EXPECT_EQ(s.GetAnalizeReadLocation(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(s.SetFileReadAnalizer(QelZObjContainer<QelZFileReadAnalizer>()), -1);
    EXPECT_EQ(s.SetFileReadAnalize(1), -1);
    EXPECT_EQ(s.GetItsFileLocation(nullptr), -1);
}

TEST(QelZStorageBase, CacheKeysOfMemoryStreams) {
    const char text[] = "GetCacheManKey";
    QelZCacheManKey key;
    key.Append32(7);
    const QelZCacheManKey before = key;

    PlainStream plain;
    EXPECT_EQ(plain.GetCacheManKey(&key), -1);
    QelZStringEx2 log;
    QelZDebug::GetTraceLog(&log);
    EXPECT_NE(std::string(static_cast<const char*>(log)).find("QelZStorage::GetCacheManKey()"),
              std::string::npos);

    QelZStorageMemBrowse m(text, 4);
    EXPECT_EQ(m.GetCacheManKey(&key), -1);
    EXPECT_EQ(key, before);
    m.m_CacheKey.Append32(99);
    QelZCacheManKey got;
    EXPECT_EQ(m.GetCacheManKey(&got), 0);
    EXPECT_EQ(got, m.m_CacheKey);
    EXPECT_EQ(m.GetCacheManKey(nullptr), -1);
}

TEST(QelZStorageCopy, CopyFromReplacesContentAndRestoresPositions) {
    Bytes src(10000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    QelZStorageMemBrowse from(src.data(), uint32_t(src.size()));
    from.SetMarker(123, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite to;
    ASSERT_EQ(to.Write_INT32S(1), 0);
    to.SetMarker(2, QelZStorage::FROM_BEGIN);

    for (int32_t chunk : {0, 333, 10000, 50000}) {
        EXPECT_EQ(to.CopyFrom(from, chunk), 0) << chunk;
        EXPECT_EQ(Content(to), src) << chunk;
        EXPECT_EQ(from.GetMarker(), 123);
        EXPECT_EQ(to.GetMarker(), 2);
    }

    // A source without a known length, or a target that cannot be resized: nothing done.
    UnknownLengthStream unknown(src.data(), uint32_t(src.size()));
    EXPECT_EQ(to.CopyFrom(unknown, 0), 1);
    QelZStorageMemBrowse readOnly(src.data(), 4);
    EXPECT_EQ(readOnly.CopyFrom(from, 0), 1);

    QelZStorageMemBrowse empty(nullptr, 0);
    EXPECT_EQ(to.CopyFrom(empty, 0), 0);
    EXPECT_EQ(to.GetLength(), 10000);
}

TEST(QelZStorageCopy, WriteFromAppendsPartOfAnotherStream) {
    Bytes src(1000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    QelZStorageMemBrowse from(src.data(), uint32_t(src.size()));
    from.SetMarker(100, QelZStorage::FROM_BEGIN);
    QelZStorageMemoryWrite to;

    EXPECT_EQ(to.WriteFrom(from, 300, 64), 0);
    EXPECT_EQ(Content(to), Bytes(src.begin() + 100, src.begin() + 400));
    EXPECT_EQ(from.GetMarker(), 400);

    EXPECT_EQ(to.WriteFrom(from, 0, 0), 0);  // everything after the position
    EXPECT_EQ(to.GetLength(), 900);
    EXPECT_EQ(Content(to), Bytes(src.begin() + 100, src.end()));

    from.SetMarker(990, QelZStorage::FROM_BEGIN);
    EXPECT_EQ(to.WriteFrom(from, 11, 0), -1);
    EXPECT_EQ(to.WriteFrom(from, -1, 0), -1);
    EXPECT_EQ(to.GetLength(), 900);
}

TEST(QelZStorageString, StringsSerialiseThroughAnyStream) {
    QelZStorageMemoryWrite s;
    QelZString a("first"), b("");
    ASSERT_EQ(a.Serialize(s), 0);
    ASSERT_EQ(b.Serialize(s), 0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZString ra("x"), rb("y");
    EXPECT_EQ(ra.Realize(s), 0);
    EXPECT_EQ(rb.Realize(s), 0);
    EXPECT_STREQ(ra, "first");
    EXPECT_STREQ(rb, "");
    // A length the stream cannot hold is refused before anything is allocated for it.
    const uint8_t bad[] = {0x7F, 0xFF, 0xFF, 0x00, 'a'};
    QelZStorageMemBrowse m(bad, sizeof bad);
    EXPECT_NE(ra.Realize(m), 0);
    EXPECT_STREQ(ra, "first");
}

}  // namespace
