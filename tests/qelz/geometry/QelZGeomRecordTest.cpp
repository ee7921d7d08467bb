#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "qelz/geometry/QelZArea.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "support/TestSupport.h"

namespace {

// The payload of the first session starts after the file header and the session header.
constexpr uint32_t kPayload = 96;

class GeomRecordTest : public ::testing::Test {
protected:
    void SetUp() override { spec = QelZFileSpecify(dir.file("geometry.qel").c_str()); }

    // Writes one session holding what write puts there, then opens the file at its payload.
    void WriteSession(const std::function<void(QelZFileFormat&)>& write) {
        in.Close();
        std::remove(dir.file("geometry.qel").c_str());
        QelZFileFormat out;
        ASSERT_EQ(out.Create(&spec), 0);
        ASSERT_EQ(out.BeginSession(7, 0), 0);
        write(out);
        ASSERT_EQ(out.EndSession(), 0);
        ASSERT_EQ(out.Close(), 0);
        ASSERT_EQ(in.OpenForRead(&spec), 0);
        ASSERT_EQ(in.ReadSessionHeader(nullptr, nullptr, &payload), 0);
    }
    std::string Payload() const {
        return morvelin_test::ReadWholeFile(dir.file("geometry.qel")).substr(kPayload);
    }
    uint32_t Pos() {
        uint32_t p = 0;
        EXPECT_EQ(in.GetFilePointer(&p), 0);
        return p - kPayload;
    }
    static void Raw(QelZFileFormat& f, uint32_t a, uint32_t b) {
        const uint32_t h[2] = {a, b};
        ASSERT_EQ(f.Write(h, sizeof h), 0);
    }
    static void Doubles(QelZFileFormat& f, std::initializer_list<double> v) {
        for (double d : v) ASSERT_EQ(f.Write(&d, sizeof d), 0);
    }

    morvelin_test::TempDir dir;
    QelZFileSpecify spec;
    QelZFileFormat in;
    uint32_t payload = 0;
};

class CountingArea : public QelZArea {
public:
    void onSetMapping() override { ++calls; }
    int calls = 0;
};

TEST_F(GeomRecordTest, MappingRoundTripAndLayout) {
    QelZMapping2 m;
    ASSERT_EQ(m.SetMapping(2.5, QelZVector2(-3.25, 7)), 0);
    WriteSession([&](QelZFileFormat& f) {
        ASSERT_EQ(m.WriteTo(&f), 0);
        ASSERT_EQ(QelZMapping2().WriteTo(&f), 0);
    });
    ASSERT_EQ(payload, 64u);
    const std::string bytes = Payload();
    uint32_t version, size;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&size, bytes.data() + 4, 4);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(size, 32u);

    QelZMapping2 a, b;
    ASSERT_EQ(b.SetMapping(9, 9, 9), 0);
    ASSERT_EQ(a.ReadFrom(&in), 0);
    EXPECT_EQ(a.GetFact(), 2.5);
    EXPECT_EQ(a.GetOffset().x, -3.25);
    EXPECT_EQ(a.GetOffsetINT().x, -3);
    EXPECT_EQ(a.GetFact0x10000(), 163840);
    ASSERT_EQ(b.ReadFrom(&in), 0);
    EXPECT_EQ(b.GetFact(), 1.0);
    EXPECT_EQ(b.GetOffset().y, 0.0);
    EXPECT_EQ(Pos(), 64u);
}

TEST_F(GeomRecordTest, MappingSkipsLaterVersionsAndKeepsBadScales) {
    WriteSession([&](QelZFileFormat& f) {
        Raw(f, 1, 48);  // a later version: 40 bytes of its own after the header
        Doubles(f, {4, 5, 6, 7, 8});
        Raw(f, 0, 32);  // a scale that is not positive
        Doubles(f, {-2, 1, 1});
        Raw(f, 0, 40);  // a longer version-0 record: its extra bytes are skipped
        Doubles(f, {3, 1, 2, 99});
    });
    QelZMapping2 m;
    ASSERT_EQ(m.SetMapping(1.5, 1, 1), 0);
    ASSERT_EQ(m.ReadFrom(&in), 0);
    EXPECT_EQ(m.GetFact(), 1.5);
    EXPECT_EQ(Pos(), 48u);
    ASSERT_EQ(m.ReadFrom(&in), 0);
    EXPECT_EQ(m.GetFact(), 1.5);
    EXPECT_EQ(m.GetOffset().x, 1.0);
    EXPECT_EQ(Pos(), 80u);
    ASSERT_EQ(m.ReadFrom(&in), 0);
    EXPECT_EQ(m.GetFact(), 3.0);
    EXPECT_EQ(m.GetOffset().y, 2.0);
    EXPECT_EQ(Pos(), 120u);
    EXPECT_NE(m.ReadFrom(&in), 0);  // nothing left
}

TEST_F(GeomRecordTest, MalformedMappingRecords) {
    const struct {
        uint32_t version, size;
        int16_t status;
    } cases[] = {
        {0, 0, -10708},            // would never advance
        {5, 4, -10708},            // smaller than its header
        {0, 24, -10708},           // version 0 cannot hold its three doubles
        {0, 1000, kQelZFileErrEndOfFile},
        {1, 0xFFFFFFF0u, kQelZFileErrEndOfFile},
    };
    for (const auto& c : cases) {
        WriteSession([&](QelZFileFormat& f) {
            Raw(f, c.version, c.size);
            Doubles(f, {2, 3, 4});
        });
        QelZMapping2 m;
        EXPECT_EQ(m.ReadFrom(&in), c.status) << c.version << "/" << c.size;
        EXPECT_EQ(m.GetFact(), 1.0);
        EXPECT_EQ(Pos(), 0u);
        in.Close();
    }
}

TEST_F(GeomRecordTest, PolygonRecords) {
    QelZPolygon2 p;
    p.InsBottom(_QELZVECTOR2{1.5, -2});
    p.InsBottom(_QELZVECTOR2{1e300, 0.25});
    p.InsBottom(_QELZVECTOR2{-7, 8});
    QelZPolygon2 empty;
    WriteSession([&](QelZFileFormat& f) {
        ASSERT_EQ(p.WriteTo(&f), 0);
        ASSERT_EQ(empty.WriteTo(&f), 0);
        const int32_t negative = -3;
        ASSERT_EQ(f.Write(&negative, 4), 0);
        const int32_t tooMany = 1000000;
        ASSERT_EQ(f.Write(&tooMany, 4), 0);
        Doubles(f, {1, 2});
    });
    EXPECT_EQ(payload, 4u + 48 + 4 + 4 + 4 + 16);
    QelZPolygon2 r;
    r.InsBottom(_QELZVECTOR2{5, 5});
    ASSERT_EQ(r.ReadFrom(&in), 0);
    ASSERT_EQ(r.GetNum(), 3);
    EXPECT_EQ(r.Get(1).x, 1e300);
    EXPECT_EQ(r.Get(2).y, 8.0);
    ASSERT_EQ(r.ReadFrom(&in), 0);
    EXPECT_EQ(r.GetNum(), 0);
    ASSERT_EQ(r.ReadFrom(&in), 0);
    EXPECT_EQ(r.GetNum(), 0);
    EXPECT_EQ(r.ReadFrom(&in), kQelZFileErrEndOfFile);
    EXPECT_EQ(r.GetNum(), 0);
}

TEST_F(GeomRecordTest, AreaRoundTrip) {
    QelZArea a;
    a.SetValidRect(QelZRectW(1.5, 2, 30.25, 40));
    QelZMapping2 m;
    ASSERT_EQ(m.SetMapping(0.5, QelZVector2(10, -4)), 0);
    ASSERT_EQ(a.SetMapping(m, nullptr), 0);
    a.SetUser(17);
    WriteSession([&](QelZFileFormat& f) {
        ASSERT_EQ(a.WriteTo(&f, 1), 0);
        EXPECT_EQ(a.GetRecordVersion(), 1);
        ASSERT_EQ(a.WriteTo(&f, 0), 0);
        EXPECT_EQ(a.GetRecordVersion(), 0);
    });
    ASSERT_EQ(payload, 72u + 32);
    const std::string bytes = Payload();
    uint32_t version, size;
    std::memcpy(&version, bytes.data(), 4);
    std::memcpy(&size, bytes.data() + 4, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(size, 72u);

    CountingArea r;
    r.SetUser(5);
    ASSERT_EQ(r.ReadFrom(&in, 1), 0);
    EXPECT_EQ(r.GetUser(), 0);
    EXPECT_EQ(r.GetRecordVersion(), 1);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r == a, 1);
    EXPECT_EQ(r.GetMapping(nullptr).GetFact(), 0.5);
    EXPECT_EQ(r.GetValidRectRaw().right, 30.25);
    EXPECT_EQ(Pos(), 72u);

    QelZArea plain;
    ASSERT_EQ(plain.ReadFrom(&in, 0), 0);
    EXPECT_EQ(plain.GetRecordVersion(), 0);
    EXPECT_EQ(plain.GetValidRectRaw().left, 1.5);
    EXPECT_EQ(plain.GetMapping(nullptr).GetFact(), 1.0);
}

TEST_F(GeomRecordTest, AreaVersionsAndSizes) {
    WriteSession([&](QelZFileFormat& f) {
        // Version 0 with size 40: the header and the rectangle.
        Raw(f, 0, 40);
        Doubles(f, {1, 2, 8, 9});
        // A later version: mapping and rectangle as in version 1, then its own 16 bytes.
        Raw(f, 2, 88);
        Raw(f, 0, 32);
        Doubles(f, {3, 0, 0});
        Doubles(f, {4, 5, 6, 7});
        Doubles(f, {0, 0});
        // A record that claims less than its body reads.
        Raw(f, 1, 40);
        Raw(f, 0, 32);
        Doubles(f, {1, 0, 0});
        Doubles(f, {4, 5, 6, 7});
    });
    QelZArea a;
    ASSERT_EQ(a.ReadFrom(&in, 1), 0);
    EXPECT_EQ(a.GetRecordVersion(), 0);
    EXPECT_EQ(a.GetValidRectRaw().bottom, 9.0);
    EXPECT_EQ(Pos(), 40u);
    ASSERT_EQ(a.ReadFrom(&in, 1), 0);
    EXPECT_EQ(a.GetRecordVersion(), 2);
    EXPECT_EQ(a.GetMapping(nullptr).GetFact(), 3.0);
    EXPECT_EQ(a.GetValidRectRaw().left, 4.0);
    EXPECT_EQ(Pos(), 128u);
    EXPECT_EQ(a.ReadFrom(&in, 1), -10708);
}

TEST_F(GeomRecordTest, MalformedAreaRecords) {
    WriteSession([&](QelZFileFormat& f) {
        Raw(f, 1, 4);
        Doubles(f, {0, 0, 0, 0});
    });
    QelZArea a;
    EXPECT_EQ(a.ReadFrom(&in, 1), -10708);
    in.Close();
    WriteSession([&](QelZFileFormat& f) {
        Raw(f, 1, 500);
        Doubles(f, {0, 0, 0, 0});
    });
    EXPECT_EQ(a.ReadFrom(&in, 1), kQelZFileErrEndOfFile);
    in.Close();
    WriteSession([&](QelZFileFormat& f) { Doubles(f, {1, 2}); });
    a.SetValidRect(QelZRectW(7, 7, 7, 7));
    EXPECT_EQ(a.ReadFrom(&in, 0), kQelZFileErrEndOfFile);
    EXPECT_EQ(a.GetValidRectRaw().left, 7.0);
}

TEST_F(GeomRecordTest, RectWRecord) {
    const QelZRectW r(-1.5, 2.25, 1e-300, 4);
    WriteSession([&](QelZFileFormat& f) { ASSERT_EQ(r.WriteTo(&f), 0); });
    EXPECT_EQ(payload, 32u);
    QelZRectW b;
    ASSERT_EQ(b.ReadFrom(&in), 0);
    EXPECT_EQ(b.left, -1.5);
    EXPECT_EQ(b.right, 1e-300);
    EXPECT_NE(b.ReadFrom(&in), 0);
    EXPECT_EQ(b.top, 2.25);
}

}  // namespace
