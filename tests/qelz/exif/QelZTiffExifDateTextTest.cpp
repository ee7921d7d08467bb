#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/ExifModelBuilder.h"

namespace {

using namespace exif_test;
using BF = QelZTiffExifBasicFunctions;

// Sets the process's time zone for the life of the object.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

// Seconds since the epoch of a UTC calendar time.
int32_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return int32_t(timegm(&t));
}

int32_t Exif(const char* text) { return BF::ExifStringToTime(QelZString(text)); }
int32_t Xmp(const char* text) { return BF::IPTCXMPStringToTime(QelZString(text)); }
int32_t Iim(const char* date, const char* time) {
    return BF::IPTCIIMStringToTime(reinterpret_cast<const uint8_t*>(date), int32_t(std::strlen(date)),
                                   reinterpret_cast<const uint8_t*>(time), int32_t(std::strlen(time)));
}
std::string ExifText(int32_t t) {
    QelZString s("old");
    BF::TimeToExifString(s, t);
    return Str(s);
}

TEST(QelZTiffExifDateText, ParsersInUTC) {
    ScopedTZ tz("UTC");
    const struct {
        const char* name;
        int32_t got, want;
    } cases[] = {
        {"exif", Exif("2008:05:01 10:20:30"), Utc(2008, 5, 1, 10, 20, 30)},
        {"normalised", Exif("2008:02:30 00:00:00"), Utc(2008, 3, 1)},
        {"short text", Exif("2008:05:0"), Utc(2008, 4, 30)},
        {"year only", Exif("2008"), Utc(2007, 11, 30)},
        {"no number", Exif("2008:xx:01 10:20:30"), Utc(2007, 12, 1, 10, 20, 30)},
        {"empty", Exif(""), -1},
        {"xmp date", Xmp("2008-05-01"), Utc(2008, 5, 1)},
        {"xmp 16 characters", Xmp("2008-05-01T10:20"), Utc(2008, 5, 1)},
        {"xmp 18 characters", Xmp("2008-05-01T10:20:3"), Utc(2008, 5, 1, 10, 20, 3)},
        {"xmp time", Xmp("2008-05-01T10:20:30"), Utc(2008, 5, 1, 10, 20, 30)},
        {"xmp zone kept as clock time", Xmp("2008-05-01T10:20:30+09:00"), Utc(2008, 5, 1, 10, 20, 30)},
        {"xmp minus zone", Xmp("2008-05-01T10:20:30-05:00"), Utc(2008, 5, 1, 10, 20, 30)},
        {"xmp exif form", Xmp("2008:05:01 10:00:00"), Exif("2008:05:01 10:00:00")},
        {"xmp iptc form", Xmp("20080501"), Utc(2008, 5, 1)},
        {"xmp short", Xmp("2008"), Utc(2007, 11, 30)},
        {"iim", Iim("20080501", "102030+0000"), Utc(2008, 5, 1, 10, 20, 30)},
        {"iim zone kept as clock time", Iim("20080501", "102030-0500"), Utc(2008, 5, 1, 10, 20, 30)},
        {"iim short time", Iim("20080501", "102030"), Utc(2008, 5, 1)},
        {"iim short date", Iim("2008050", "102030+0000"), -1},
        {"before 1970", Exif("1969:12:31 23:59:58"), -2},
        {"beyond 2038", Exif("2040:01:01 00:00:00"), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(BF::IPTCIIMStringToTime(nullptr, 8, nullptr, 11), -1);
    EXPECT_EQ(BF::IPTCIIMStringToTime(reinterpret_cast<const uint8_t*>("20080501"), 8, nullptr, 11),
              Utc(2008, 5, 1));
}

TEST(QelZTiffExifDateText, FormattersInUTC) {
    ScopedTZ tz("UTC");
    const int32_t t = Utc(2008, 5, 1, 10, 20, 30);
    EXPECT_EQ(ExifText(t), "2008:05:01 10:20:30");
    QelZString x;
    ASSERT_EQ(BF::TimeToIPTCXMPString(x, t), 0);
    EXPECT_EQ(Str(x), "2008:05:01 10:20:30");
    EXPECT_EQ(Xmp(x), t);
    QelZString date("d"), time("t");
    ASSERT_EQ(BF::TimeToIPTCIIMString(date, time, t), 0);
    EXPECT_EQ(Str(date), "20080501");
    EXPECT_EQ(Str(time), "102030+0000");
    EXPECT_EQ(Iim(date, time), t);
    EXPECT_EQ(ExifText(0), "1970:01:01 00:00:00");
    EXPECT_EQ(ExifText(-1), "1969:12:31 23:59:59");
    EXPECT_EQ(ExifText(INT32_MAX), "2038:01:19 03:14:07");
}

TEST(QelZTiffExifDateText, DaylightSavingZones) {
    const struct {
        const char* zone;
        int32_t summerOffset, winterOffset;  // local minus UTC, seconds
    } zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 7200, 3600},
        {"EST5EDT,M3.2.0,M11.1.0", -4 * 3600, -5 * 3600},
        {"UTC", 0, 0},
    };
    for (const auto& z : zones) {
        ScopedTZ tz(z.zone);
        // The clock time written is the clock time read, summer and winter alike.
        for (const char* text : {"2008:05:01 10:20:30", "2008:01:15 23:59:59", "2008:07:31 00:00:00"}) {
            const int32_t t = Exif(text);
            EXPECT_EQ(ExifText(t), text) << z.zone;
            QelZString date, time;
            ASSERT_EQ(BF::TimeToIPTCIIMString(date, time, t), 0);
            EXPECT_EQ(Str(time).substr(6), "+0000") << z.zone;
            EXPECT_EQ(Iim(date, time), t) << z.zone << " " << text;
            EXPECT_EQ(Xmp(QelZString(text)), t) << z.zone;
        }
        EXPECT_EQ(Exif("2008:05:01 10:20:30"), Utc(2008, 5, 1, 10, 20, 30) - z.summerOffset) << z.zone;
        EXPECT_EQ(Exif("2008:01:15 10:20:30"), Utc(2008, 1, 15, 10, 20, 30) - z.winterOffset) << z.zone;
        EXPECT_EQ(Xmp("2008-07-01T12:00:00"), Utc(2008, 7, 1, 12) - z.summerOffset) << z.zone;
        EXPECT_EQ(Xmp("20080701"), Utc(2008, 7, 1) - z.summerOffset) << z.zone;
        char noon[32];
        std::snprintf(noon, sizeof(noon), "2008:07:01 %02d:00:00", 12 + z.summerOffset / 3600);
        EXPECT_EQ(ExifText(Utc(2008, 7, 1, 12)), noon) << z.zone;
    }
}

TEST(QelZTiffExifDateText, DateTimeTag) {
    TestModel m;
    EXPECT_EQ(m.InsertOrReplaceDateTime("2001:02:03 04:05:06", 0), -1);  // no directory
    EXPECT_TRUE(m.GetDateTime(0).IsEmpty());
    Put(m, QelZTiffExif::IFD_TYPE_IFD, Short(271, {0}));
    ASSERT_EQ(m.InsertOrReplaceDateTime("2001:02:03 04:05:06", 0), 0);
    EXPECT_EQ(Str(m.GetDateTime(0)), "2001:02:03 04:05:06");
    EXPECT_EQ(m.GetTagCount(0), 2);

    // Stamping the current time replaces the tag in place.
    const int32_t before = int32_t(std::time(nullptr));
    ASSERT_EQ(m.InsertOrReplaceDateTime(nullptr, 0), 0);
    const int32_t after = int32_t(std::time(nullptr));
    EXPECT_EQ(m.GetTagCount(0), 2);
    const QelZString now = m.GetDateTime(0);
    ASSERT_EQ(now.GetLength(), 19);
    const int32_t t = BF::ExifStringToTime(now);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    QelZTiffExifTag tag;
    ASSERT_EQ(m.SearchTag(&tag, 0, 306), 0);
    EXPECT_EQ(tag.m_FieldType, TD::TYPE_ASCII);
    EXPECT_EQ(tag.m_nCount, 20u);

    Put(m, QelZTiffExif::IFD_TYPE_IFD, Undefined(306, "2001:02:03 04:05:06"));
    EXPECT_TRUE(m.GetDateTime(0).IsEmpty());

    QelZTiffExifIFD d;
    EXPECT_TRUE(d.GetDateTime().IsEmpty());
    ASSERT_EQ(d.InsertOrReplaceDateTime("1999:12:31 23:59:59"), 0);
    EXPECT_EQ(Str(d.GetDateTime()), "1999:12:31 23:59:59");
    ASSERT_EQ(d.InsertOrReplaceDateTime(nullptr), 0);
    EXPECT_EQ(d.GetTagCount(), 1);
    EXPECT_EQ(d.GetDateTime().GetLength(), 19);

    QelZTiffExifTag stamp;
    ASSERT_EQ(stamp.SetASCII_NowDateTime(36867), 0);
    EXPECT_EQ(stamp.m_nTagID, 36867);
    QelZString text;
    ASSERT_EQ(stamp.GetASCII(&text), 0);
    const char* s = text;
    EXPECT_EQ(text.GetLength(), 19);
    EXPECT_EQ(s[4], ':');
    EXPECT_EQ(s[10], ' ');
    EXPECT_EQ(s[16], ':');
}

TEST(QelZTiffExifDateText, DisplayForm) {
    const struct {
        const char* text;
        const char* sub;
        const char* shown;
    } cases[] = {
        {"2008:05:01 10:00:00", nullptr, "2008/05/01 10:00:00"},
        {"2008:05:01 10:00:00", "25", "2008/05/01 10:00:00.25"},
        {"2008:05:01 10:00:0", "25", ""},
        {"2008:05:01 10:00:000", nullptr, ""},
        {"2008-05-01 10:00:00", nullptr, "2008-05-01 10:00:00"},
        {"2008:05-01 10:00:00", "5", "2008:05-01 10:00:00.5"},
        {"                   ", nullptr, "                   "},
    };
    for (const auto& c : cases) {
        TestModel m;
        PutExif(m, Ascii(36867, c.text));
        PutExif(m, Ascii(36868, c.text));
        if (c.sub) {
            PutExif(m, Ascii(37521, c.sub));
            PutExif(m, Ascii(37522, c.sub));
        }
        EXPECT_EQ(Str(m.GetExif_DateTimeOriginal()), c.shown) << c.text;
        EXPECT_EQ(Str(m.GetExif_DateTimeDigitized()), c.shown) << c.text;
    }
    TestModel empty;
    EXPECT_TRUE(empty.GetExif_DateTimeOriginal().IsEmpty());
    // Original and digitized are read from their own tags.
    TestModel m;
    PutExif(m, Ascii(36867, "2008:05:01 10:00:00"));
    PutExif(m, Ascii(37522, "7"));
    EXPECT_EQ(Str(m.GetExif_DateTimeOriginal()), "2008/05/01 10:00:00");
    EXPECT_TRUE(m.GetExif_DateTimeDigitized().IsEmpty());
}

}  // namespace
