// The calendar date value: its text form, validity, ordering and the operations this platform
// does not offer. Its results must not depend on the time zone, so the table runs under UTC and
// under a zone with daylight-saving time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qely/QelYDateTime.h"
#include "qelz/runtime/QelZString.h"

namespace {

class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_bHad = old != nullptr;
        if (old) m_Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (m_bHad)
            setenv("TZ", m_Old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_bHad = false;
    std::string m_Old;
};

struct TextCase {
    const char* text;
    bool valid;
    int y, mo, d, h, mi, s;  // the fields read (whatever the validity)
    const char* written;     // Write's text for a valid value
};

const TextCase kTexts[] = {
    {"2005:01:02 03:04:05", true, 2005, 1, 2, 3, 4, 5, "2005:01:02:03:04:05"},
    {"2005:01:02:03:04:05", true, 2005, 1, 2, 3, 4, 5, "2005:01:02:03:04:05"},
    {"2005/01/02-03.04.05", true, 2005, 1, 2, 3, 4, 5, "2005:01:02:03:04:05"},
    {"2005:02:29:00:00:00", false, 2005, 2, 29, 0, 0, 0, nullptr},
    {"2004:02:29:00:00:00", true, 2004, 2, 29, 0, 0, 0, "2004:02:29:00:00:00"},
    {"1900:02:29:00:00:00", false, 1900, 2, 29, 0, 0, 0, nullptr},
    {"2000:02:29:23:59:59", true, 2000, 2, 29, 23, 59, 59, "2000:02:29:23:59:59"},
    {"2005:01:02", true, 2005, 1, 2, 0, 0, 0, "2005:01:02:00:00:00"},
    {"2005:01:02 0", true, 2005, 1, 2, 0, 0, 0, "2005:01:02:00:00:00"},
    {"2005:01:02 03:0", true, 2005, 1, 2, 3, 0, 0, "2005:01:02:03:00:00"},
    {"2005:01:02 03:04:5", true, 2005, 1, 2, 3, 4, 5, "2005:01:02:03:04:05"},
    {"2005:1", false, 2005, 1, 0, 0, 0, 0, nullptr},
    {"", false, 0, 0, 0, 0, 0, 0, nullptr},
    {"0000:00:00 00:00:00", false, 0, 0, 0, 0, 0, 0, nullptr},
    {"2005:13:01:00:00:00", false, 2005, 13, 1, 0, 0, 0, nullptr},
    {"2005:12:31:24:00:00", false, 2005, 12, 31, 24, 0, 0, nullptr},
    {"2005:12:31:23:60:00", false, 2005, 12, 31, 23, 60, 0, nullptr},
    {"2005:12:31:23:59:60", false, 2005, 12, 31, 23, 59, 60, nullptr},
    {"2005:04:31:00:00:00", false, 2005, 4, 31, 0, 0, 0, nullptr},
    {"abcd:ef:gh:ij:kl:mn", false, 0, 0, 0, 0, 0, 0, nullptr},
    // Pieces past position 18 are never looked at.
    {"2005:01:02:03:04:0599999", true, 2005, 1, 2, 3, 4, 5, "2005:01:02:03:04:05"},
};

void CheckTable() {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.text);
        // An exactly sized heap copy: a parser reading past the terminator is caught by the
        // address sanitizer.
        const size_t n = std::strlen(c.text) + 1;
        char* heap = static_cast<char*>(std::malloc(n));
        std::memcpy(heap, c.text, n);
        QelYDateTime d;
        EXPECT_EQ(d.SetDateTime(heap), c.valid);
        EXPECT_EQ(d.m_nYear, c.y);
        EXPECT_EQ(d.m_nMonth, c.mo);
        EXPECT_EQ(d.m_nDay, c.d);
        EXPECT_EQ(d.m_nHour, c.h);
        EXPECT_EQ(d.m_nMinute, c.mi);
        EXPECT_EQ(d.m_fSecond, double(c.s));
        QelYDateTime r;
        EXPECT_EQ(r.Read(heap), c.valid ? 0 : -1);
        EXPECT_TRUE(r == d);  // fields are set either way
        std::free(heap);

        QelZString out("unchanged");
        if (c.valid) {
            EXPECT_EQ(d.Write(&out), 0);
            EXPECT_STREQ(out, c.written);
            EXPECT_EQ(d.GetYear(), c.y);
            EXPECT_EQ(d.GetSecond(), c.s);
            QelYDateTime back;
            EXPECT_EQ(back.Read(out), 0);
            EXPECT_TRUE(back == d);
        } else {
            EXPECT_EQ(d.Write(&out), -1);
            EXPECT_STREQ(out, "unchanged");
            EXPECT_EQ(d.GetYear(), -1);
            EXPECT_EQ(d.GetMonth(), -1);
            EXPECT_EQ(d.GetSecond(), -1);
        }
    }
}

TEST(QelYDateTime, TextTableUnderUTC) {
    ScopedZone zone("UTC0");
    CheckTable();
}

TEST(QelYDateTime, TextTableUnderDaylightSavingZone) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    CheckTable();
    // A date inside the spring-forward gap of that zone is still a valid calendar value.
    QelYDateTime gap;
    EXPECT_TRUE(gap.SetDateTime("2006:03:26:02:30:00"));
    EXPECT_EQ(gap.GetHour(), 2);
}

TEST(QelYDateTime, NullAndEmpty) {
    QelYDateTime d(2005, 1, 2, 3, 4, 5);
    EXPECT_EQ(d.Read(nullptr), -1);
    EXPECT_TRUE(d.IsValid());  // a null text changes nothing through Read
    EXPECT_FALSE(d.SetDateTime(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(d == QelYDateTime());
    EXPECT_EQ(d.Write(nullptr), -1);
    const QelYDateTime a, b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.IsValid());
}

TEST(QelYDateTime, ConstructionAndTm) {
    EXPECT_FALSE(QelYDateTime(2006, 13, 1, 0, 0, 0).IsValid());
    EXPECT_FALSE(QelYDateTime(2006, 269, 1, 0, 0, 0).IsValid());  // never wraps into range
    EXPECT_FALSE(QelYDateTime(2006, 257, 1, 0, 0, 0).IsValid());
    EXPECT_TRUE(QelYDateTime(-44, 3, 15, 12, 0, 0).IsValid());  // any year
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 106;
    t.tm_mon = 6;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    QelYDateTime d(t);
    QelZString out;
    EXPECT_EQ(d.Write(&out), 0);
    EXPECT_STREQ(out, "2006:07:04:05:06:07");
    QelYDateTime e;
    e = t;
    EXPECT_TRUE(e == d);
    QelYDateTime f;
    EXPECT_TRUE(f.SetDateTime(d));
    EXPECT_TRUE(f == d);
}

TEST(QelYDateTime, Ordering) {
    const QelYDateTime a(2005, 1, 2, 3, 4, 5), b(2005, 1, 2, 3, 4, 6);
    const QelYDateTime c(2004, 12, 31, 23, 59, 59), d(2005, 1, 1, 0, 0, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= b && a <= a && b >= a && a >= a);
    EXPECT_TRUE(c < d);
    EXPECT_FALSE(d < c);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a == b);
}

TEST(QelYDateTime, OperationsNotOffered) {
    QelYDateTime d(2005, 1, 2, 3, 4, 5);
    EXPECT_EQ(d.GetDayOfWeek(), -1);
    EXPECT_EQ(d.GetDayOfYear(), -1);
    const struct tm t = d.GetDateTime();
    EXPECT_EQ(t.tm_year, -1);
    EXPECT_EQ(t.tm_sec, -1);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(t.tm_wday, -2);
    EXPECT_EQ(t.tm_yday, -2);
    EXPECT_STREQ(d.Format("%Y"), "");
    EXPECT_FALSE((d + QelYDateTimeSpan(1, 0, 0, 0)).IsValid());
    EXPECT_FALSE((d - QelYDateTimeSpan()).IsValid());
    EXPECT_FALSE((d - d).IsValid());
    EXPECT_EQ(QelYDateTimeSpan(1, 2, 3, 4).GetDays(), INT32_MIN);
    QelYDateTime e = d;
    e += QelYDateTimeSpan();
    EXPECT_FALSE(e.IsValid());
    EXPECT_FALSE(d.SetCurrentTime());
    EXPECT_FALSE(d.IsValid());
    EXPECT_FALSE(QelYDateTime::GetCurrentTime().IsValid());
    EXPECT_FALSE(QelYDateTime::GetSystemCurrentTime().IsValid());
}

}  // namespace
