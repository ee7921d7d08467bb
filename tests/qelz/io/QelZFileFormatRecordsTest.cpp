#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFile.h"
#include "qelz/io/QelZFileFormat.h"
#include "qelz/io/QelZFileSpecify.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZVector.h"
#include "support/TestSupport.h"

namespace {

class QelZFileFormatRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { spec = QelZFileSpecify(dir.file("records.zok").c_str()); }

    // Writes one session holding what write puts there, then opens the file at its payload.
    template <class F>
    void WriteSession(F write) {
        QelZFileFormat out;
        ASSERT_EQ(out.Create(&spec), 0);
        ASSERT_EQ(out.BeginSession(13, 0), 0);
        write(out);
        ASSERT_EQ(out.EndSession(), 0);
        ASSERT_EQ(out.Close(), 0);
        ASSERT_EQ(in.OpenForRead(&spec), 0);
        ASSERT_EQ(in.ReadSessionHeader(nullptr, nullptr, &payload), 0);
    }
    std::string Payload() const {
        const std::string all = morvelin_test::ReadWholeFile(dir.file("records.zok"));
        return all.substr(96);
    }

    morvelin_test::TempDir dir;
    QelZFileSpecify spec;
    QelZFileFormat in;
    uint32_t payload = 0;
};

TEST_F(QelZFileFormatRecordsTest, VectorsComeBackBitIdentical) {
    const QelZVector2 values[] = {{1.5, -2.25},
                                  {-0.0, std::numeric_limits<double>::denorm_min()},
                                  {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}};
    WriteSession([&](QelZFileFormat& f) {
        for (const auto& v : values) ASSERT_EQ(v.WriteTo(&f), 0);
    });
    EXPECT_EQ(payload, 48u);
    for (const auto& v : values) {
        QelZVector2 r;
        ASSERT_EQ(r.ReadFrom(&in), 0);
        EXPECT_EQ(std::memcmp(&r.x, &v.x, 8), 0);
        EXPECT_EQ(std::memcmp(&r.y, &v.y, 8), 0);
    }
    QelZVector2 past(7, 8);
    EXPECT_EQ(past.ReadFrom(&in), kQelZFileErrEndOfFile);
    EXPECT_EQ(past.x, 7);
    EXPECT_EQ(past.ReadFrom(nullptr), QelZFileFormat::kErrRead);
    EXPECT_EQ(past.WriteTo(nullptr), QelZFileFormat::kErrWrite);
}

TEST_F(QelZFileFormatRecordsTest, DateTimeRecords) {
    QelZDateTime unset, when;
    when.m_Time = 0x12345678;
    WriteSession([&](QelZFileFormat& f) {
        ASSERT_EQ(unset.WriteTo(&f, nullptr), 0);
        ASSERT_EQ(when.WriteTo(&f), 0);
    });
    const std::string expected = std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8) + std::string(8, '\0') +
                                 std::string("\x01\0\0\0\x78\x56\x34\x12", 8) + std::string(8, '\0');
    EXPECT_EQ(Payload(), expected);
    QelZDateTime a, b;
    a.m_Time = 5;
    ASSERT_EQ(a.ReadFrom(&in, nullptr), 0);
    EXPECT_EQ(a.m_Time, -1);
    ASSERT_EQ(b.ReadFrom(&in), 0);
    EXPECT_EQ(b.m_Time, 0x12345678);
    EXPECT_EQ(b.ReadFrom(&in), kQelZFileErrEndOfFile);
    EXPECT_EQ(b.m_Time, 0x12345678);
}

TEST_F(QelZFileFormatRecordsTest, DateTimeOfAnotherVersionIsRefused) {
    WriteSession([&](QelZFileFormat& f) {
        const uint8_t record[16] = {2, 0, 0, 0, 9, 0, 0, 0};
        ASSERT_EQ(f.Write(record, 16), 0);
    });
    QelZDateTime t;
    t.m_Time = 77;
    EXPECT_EQ(t.ReadFrom(&in), QelZFileFormat::kErrVersion);
    EXPECT_EQ(t.m_Time, 77);
}

}  // namespace
