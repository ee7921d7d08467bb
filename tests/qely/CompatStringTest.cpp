// The compatibility layer's string, string array, pointer list and time classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qely/CPtrList.h"
#include "qely/CString.h"
#include "qely/CStringArray.h"
#include "qely/CTime.h"
#include "qely/LStr255.h"

namespace {

TEST(CompatString, ConstructionAndAssignment) {
    EXPECT_STREQ(CString(), "");
    EXPECT_STREQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_STREQ(CString("abcdef", 3), "abc");
    EXPECT_STREQ(CString("ab", 10), "ab");
    EXPECT_STREQ(CString("ab", -1), "");
    EXPECT_STREQ(CString('x', 3), "xxx");
    EXPECT_STREQ(CString('x', -2), "");
    const unsigned char pstr[] = {3, 'a', 'b', 'c', 'z'};
    CString p;
    p.CopyFromPStr(pstr);
    EXPECT_STREQ(p, "abc");
    EXPECT_STREQ(CString(LStr255(pstr)), "abc");
    LStr255 back = p.AsPStr();
    EXPECT_EQ(back.Length(), 3);
    EXPECT_EQ(std::memcmp(back.TextPtr(), "abc", 3), 0);
    // A long text is cut to 255 bytes in the length-prefixed form.
    EXPECT_EQ(CString('q', 400).AsPStr().Length(), 255);

    CString s("one");
    CString t(s);
    t += "two";
    EXPECT_STREQ(s, "one");  // copies never share
    EXPECT_STREQ(t, "onetwo");
    s = 'c';
    EXPECT_STREQ(s, "c");
    s = L"wide";
    EXPECT_STREQ(s, "");
    s = t;
    s = s;  // self-assignment keeps the text
    EXPECT_STREQ(s, "onetwo");
    char* heap = new char[4];
    std::strcpy(heap, "own");
    s.AdoptBuffer(heap);
    EXPECT_STREQ(s, "own");
    s.AdoptBuffer(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CompatString, SearchAndSlices) {
    const CString s("aaab");
    EXPECT_EQ(s.Find("aab"), 1);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.Find('b'), 3);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.ReverseFind('a'), 2);
    EXPECT_EQ(s.FindOneOf("xb"), 3);
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    EXPECT_STREQ(CString("key=value").SpanExcluding("=:"), "key");
    EXPECT_STREQ(CString("novalue").SpanExcluding("="), "novalue");

    const CString abc("abc");
    EXPECT_STREQ(abc.Left(-3), "");
    EXPECT_STREQ(abc.Right(-3), "");
    EXPECT_STREQ(abc.Left(2), "ab");
    EXPECT_STREQ(abc.Right(2), "bc");
    EXPECT_STREQ(abc.Left(10), "abc");
    EXPECT_STREQ(abc.Right(10), "abc");
    EXPECT_STREQ(abc.Mid(10), "");
    EXPECT_STREQ(abc.Mid(-1), "abc");
    EXPECT_STREQ(abc.Mid(1, 1), "b");
    EXPECT_STREQ(abc.Mid(1, -5), "");
    EXPECT_STREQ(abc.Mid(2, 100), "c");
}

TEST(CompatString, CompareTakesTheArgumentFirst) {
    const CString abc("abc");
    // The argument is compared against the string's own text.
    EXPECT_GT(abc.Compare("abd"), 0);
    EXPECT_LT(abc.Compare("abb"), 0);
    EXPECT_EQ(abc.Compare("abc"), 0);
    EXPECT_GT(abc.Compare("abcd"), 0);
    EXPECT_EQ(abc.CompareNoCase("ABC"), 0);
    EXPECT_GT(abc.CompareNoCase("ABD"), 0);
    EXPECT_LT(abc.CompareNoCase(nullptr), 0);
    EXPECT_TRUE(CString("x") == "x");
    EXPECT_TRUE("x" == CString("x"));
    EXPECT_TRUE(CString("x") != CString("y"));
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_FALSE(CString("b") < CString("a"));
}

TEST(CompatString, ConcatenationAndCase) {
    EXPECT_STREQ(CString("a") + CString("b"), "ab");
    EXPECT_STREQ(CString("a") + "b", "ab");
    EXPECT_STREQ("a" + CString("b"), "ab");
    EXPECT_STREQ('a' + CString("b"), "ab");
    EXPECT_STREQ(CString("a") + 'b', "ab");
    CString s("AbC");
    s.MakeLower();
    EXPECT_STREQ(s, "abc");
    s.MakeUpper();
    EXPECT_STREQ(s, "ABC");
    // Byte by byte: the trail byte 0x41 of a Shift-JIS character is lowered too.
    CString sj("\x82\x41");
    sj.MakeLower();
    EXPECT_EQ(static_cast<unsigned char>(sj[1]), 0x61);
    EXPECT_EQ(static_cast<unsigned char>(sj[0]), 0x82);
}

TEST(CompatString, Trimming) {
    CString s("  x  ");
    s.TrimLeft();
    EXPECT_STREQ(s, "x  ");
    s.TrimRight();
    EXPECT_STREQ(s, "x");
    CString tabs("\t\t");
    tabs.TrimLeft();
    EXPECT_STREQ(tabs, "");
    CString dots("x..");
    dots.TrimRight('.');
    EXPECT_STREQ(dots, "x");
    EXPECT_EQ(dots.Replace('x', 'y'), 0);
    EXPECT_STREQ(dots, "x");
}

TEST(CompatString, Buffers) {
    CString s("abc");
    char* b = s.GetBuffer(2);  // long enough: the same buffer
    EXPECT_STREQ(b, "abc");
    b = s.GetBuffer(10);
    EXPECT_STREQ(b, "abc");
    std::strcpy(b + 3, "defghij");  // fills all ten characters
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "abcdefghij");
    s.ReleaseBuffer(4);
    EXPECT_STREQ(s, "abcd");
    // A length beyond the buffer is limited to it.
    s.ReleaseBuffer(1000);
    EXPECT_STREQ(s, "abcd");
    b = s.GetBufferSetLength(6);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[6], 0);
    b[4] = 'e';
    b[5] = 'f';
    s.ReleaseBuffer(-1);
    EXPECT_STREQ(s, "abcdef");
    b = s.GetBufferSetLength(2);
    EXPECT_STREQ(b, "ab");
    s.CreateBuffer(16);
    EXPECT_STREQ(s, "");
}

TEST(CompatString, FormatHasNoLengthLimit) {
    CString s;
    s.Format("%d-%s", 42, "x");
    EXPECT_STREQ(s, "42-x");
    const std::string big(200000, 'z');
    s.Format("%s!", big.c_str());
    EXPECT_EQ(s.GetLength(), 200001);
    EXPECT_EQ(s[200000], '!');
}

TEST(CompatStringArray, GrowShrinkCopy) {
    CStringArray a;
    EXPECT_EQ(a.Add("zero"), 0);
    EXPECT_EQ(a.Add("one"), 1);
    a.SetAtGrow(4, "four");
    ASSERT_EQ(a.GetSize(), 5);
    EXPECT_STREQ(a.GetAt(2), "");
    EXPECT_STREQ(a.GetAt(4), "four");
    a.SetSize(0);  // no change
    EXPECT_EQ(a.GetSize(), 5);
    a.SetSize(3);
    EXPECT_EQ(a.GetSize(), 3);
    a.RemoveAt(0);
    EXPECT_STREQ(a.GetAt(0), "one");
    a.ElementAt(0) = "uno";
    CStringArray b;
    b.Add("old");
    b.Copy(a);
    ASSERT_EQ(b.GetSize(), 2);
    EXPECT_STREQ(b.GetAt(0), "uno");
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_STREQ(b.GetAt(0), "uno");  // the copy owns its strings
}

TEST(CompatPtrList, WalkRemoveFind) {
    int x = 1, y = 2, z = 3;
    CPtrList list;
    EXPECT_EQ(list.GetHeadPosition(), 0);
    EXPECT_EQ(list.AddTail(&x), 1);
    EXPECT_EQ(list.AddTail(&y), 2);
    int32_t pos = list.GetHeadPosition();
    int seen = 0;
    while (pos != 0) {
        void* p = list.GetNext(pos);
        EXPECT_TRUE(p == &x || p == &y);
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(list.GetNext(pos), nullptr);
    list.AddTail(&x);
    EXPECT_EQ(list.Find(&x), 1);
    EXPECT_EQ(list.Find(&x, 2), 3);
    EXPECT_EQ(list.Find(&z), 0);
    list.RemoveAt(1);
    EXPECT_EQ(list.Find(&y), 1);
    list.RemoveAt(99);  // outside: nothing
    EXPECT_EQ(list.GetCount(), 2);
}

// Sets TZ for the life of the object and restores the previous zone.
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

struct ZoneCase {
    const char* zone;
    int32_t winterOffset;  // seconds east of UTC
    int32_t summerOffset;
};

class CompatTimeZone : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(CompatTimeZone, LocalFieldsRoundTripWithDaylightSaving) {
    ScopedZone zone(GetParam().zone);
    // The hour given is the hour read back in winter and in summer: a summer time is not
    // forced to standard time.
    for (int month : {1, 7}) {
        const CTime t(2006, month, 15, 12, 34, 56, 0);
        EXPECT_EQ(t.GetYear(), 2006);
        EXPECT_EQ(t.GetMonth(), month);
        EXPECT_EQ(t.GetDay(), 15);
        EXPECT_EQ(t.GetHour(), 12) << GetParam().zone << " month " << month;
        EXPECT_EQ(t.GetMinute(), 34);
        EXPECT_EQ(t.GetSecond(), 56);
        const int32_t offset = month == 1 ? GetParam().winterOffset : GetParam().summerOffset;
        // Local time is that many seconds ahead of its UTC breakdown.
        const struct tm* g = t.GetGmtTm();
        const int localSeconds = 12 * 3600 + 34 * 60 + 56;
        const int utcSeconds = g->tm_hour * 3600 + g->tm_min * 60 + g->tm_sec;
        EXPECT_EQ(localSeconds - utcSeconds, offset) << GetParam().zone;
    }
    EXPECT_EQ(CTime(2006, 1, 1, 0, 0, 0, 0).GetDayOfWeek(), 0);
    EXPECT_EQ(CTime(2006, 7, 1, 0, 0, 0, 0).GetDayOfWeek(), 6);
    EXPECT_STREQ(CTime(2006, 7, 1, 8, 5, 0, 0).Format("%Y-%m-%d %H:%M"), "2006-07-01 08:05");
}

TEST_P(CompatTimeZone, TimeDiffIsTheCurrentOffset) {
    ScopedZone zone(GetParam().zone);
    const time_t now = time(nullptr);
    struct tm l;
    localtime_r(&now, &l);
    const int32_t expected = l.tm_isdst > 0 ? GetParam().summerOffset : GetParam().winterOffset;
    EXPECT_EQ(CTime::GetTimeDiff(), expected);
}

INSTANTIATE_TEST_SUITE_P(Zones, CompatTimeZone,
                         ::testing::Values(ZoneCase{"UTC0", 0, 0},
                                           ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200},
                                           ZoneCase{"EST5EDT,M3.2.0,M11.1.0", -18000, -14400}));

TEST(CompatTime, SpansAndArithmetic) {
    EXPECT_EQ(CTimeSpan(1, 2, 3, 4).GetTotalSeconds(), 93784);
    const CTime a(1000), b(1600);
    EXPECT_EQ((b - a).GetTotalSeconds(), 600);
    EXPECT_EQ((a + CTimeSpan(5)).GetTime(), 1005);
    EXPECT_EQ((a - CTimeSpan(5)).GetTime(), 995);
    CTime c = a;
    c += CTimeSpan(10);
    c -= CTimeSpan(3);
    EXPECT_EQ(c.GetTime(), 1007);
    EXPECT_TRUE(a < b && b > a && a <= a && a >= a && a != b);
    EXPECT_TRUE(CTime(0).GetGmtTm()->tm_year == 70);
    EXPECT_GT(CTime::GetCurrentTime().GetTime(), 1136073600);
}

}  // namespace
