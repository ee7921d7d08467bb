#include "qelz/runtime/QelZStringEx.h"

#include <string>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZString.h"

namespace {

std::string Str(const QelZStringEx& s) { return static_cast<const char*>(s); }

TEST(QelZStringEx, CapacityGrowsInStepsAndKeepsTheTerminator) {
    QelZStringEx s;
    EXPECT_EQ(s.GetCapacity(), 0);
    EXPECT_STREQ(static_cast<const char*>(s), "");

    s = "";
    EXPECT_EQ(s.GetCapacity(), 256);
    s += std::string(300, 'a').c_str();
    EXPECT_EQ(s.GetCapacity(), 512);
    EXPECT_EQ(s.GetLength(), 300);
    EXPECT_EQ(Str(s), std::string(300, 'a'));

    // Need 256 fits one step exactly; need 257 takes two.
    s = std::string(255, 'b').c_str();
    EXPECT_EQ(s.GetCapacity(), 256);
    s += 'c';
    EXPECT_EQ(s.GetCapacity(), 512);
    EXPECT_EQ(Str(s), std::string(255, 'b') + "c");

    // Assignment always reallocates to the rounded need, shrinking too.
    s = "xy";
    EXPECT_EQ(s.GetCapacity(), 256);
    EXPECT_EQ(Str(s), "xy");
}

TEST(QelZStringEx, AppendingCharactersAndTextsBuildsTheExpectedText) {
    QelZStringEx s;
    ASSERT_EQ(s.SetBufferExpandStepBytes(10), 0);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        s += char('a' + i % 26);
        s += "-";
        expected += char('a' + i % 26);
        expected += "-";
        ASSERT_EQ(s.GetCapacity() % 10, 0);
        ASSERT_GE(s.GetCapacity(), s.GetLength() + 1);
    }
    EXPECT_EQ(Str(s), expected);
    EXPECT_EQ(s.GetLength(), 100);
    EXPECT_EQ(s.GetCapacity(), 110);
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(Str(s), expected);
}

TEST(QelZStringEx, StepsRefuseZeroAndNegativeValues) {
    QelZStringEx s;
    EXPECT_EQ(s.GetBufferExpandStepBytes(), 256);
    EXPECT_EQ(s.SetBufferExpandStepBytes(0), -1);
    EXPECT_EQ(s.SetBufferExpandStepBytes(-5), -1);
    EXPECT_EQ(s.GetBufferExpandStepBytes(), 256);

    EXPECT_EQ(QelZStringEx::SetDefaultBufferExpandStepBytes(0), -1);
    EXPECT_EQ(QelZStringEx::GetDefaultBufferExpandStepBytes(), 256);
    ASSERT_EQ(QelZStringEx::SetDefaultBufferExpandStepBytes(32), 0);
    QelZStringEx t("abc");
    QelZStringEx::SetDefaultBufferExpandStepBytes(256);
    EXPECT_EQ(t.GetBufferExpandStepBytes(), 32);
    EXPECT_EQ(t.GetCapacity(), 32);
    EXPECT_EQ(QelZStringEx(static_cast<const char*>("abc")).GetCapacity(), 256);
}

TEST(QelZStringEx, CopiesKeepCapacityStepAndBytes) {
    QelZStringEx a;
    a.SetBufferExpandStepBytes(100);
    a = "hello";
    QelZStringEx b(a);
    EXPECT_EQ(Str(b), "hello");
    EXPECT_EQ(b.GetCapacity(), 100);
    EXPECT_EQ(b.GetBufferExpandStepBytes(), 100);

    QelZStringEx c("a much longer text than five bytes");
    c = a;
    EXPECT_EQ(Str(c), "hello");
    EXPECT_EQ(c.GetCapacity(), 100);
    EXPECT_EQ(c.GetBufferExpandStepBytes(), 100);
    c += " world";
    EXPECT_EQ(Str(c), "hello world");
    EXPECT_EQ(Str(a), "hello");

    QelZStringEx empty;
    c = empty;
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_EQ(Str(c), "");

    const QelZStringEx& alias = a;
    a = alias;  // self-assignment keeps everything
    EXPECT_EQ(Str(a), "hello");
    EXPECT_EQ(a.GetCapacity(), 100);
}

TEST(QelZStringEx, BuiltFromASystemStringTakesItsTextAndTheDefaultStep) {
    const QelZString src("C:/photos/IMG_0001.CR2");
    const QelZStringEx s(src);
    EXPECT_EQ(Str(s), "C:/photos/IMG_0001.CR2");
    EXPECT_EQ(s.GetLength(), 22);
    EXPECT_EQ(s.GetBufferExpandStepBytes(), 256);
}

// Sources inside the string's own buffer must be read before the buffer is replaced (the
// address sanitizer catches a read of the freed block).
TEST(QelZStringEx, OwnTextAsSourceSurvivesReallocation) {
    QelZStringEx s;
    s.SetBufferExpandStepBytes(8);
    s = "abcdef";  // capacity 8
    s += static_cast<const char*>(s);  // grows to 16 while reading itself
    EXPECT_EQ(Str(s), "abcdefabcdef");
    s = static_cast<const char*>(s) + 6;  // a suffix of itself
    EXPECT_EQ(Str(s), "abcdef");
    s = static_cast<const char*>(s) + 6;  // its own empty tail
    EXPECT_EQ(Str(s), "");
}

TEST(QelZStringEx, RoundCapacityTable) {
    struct Case {
        int64_t bytes;
        int32_t step;
        int64_t expected;
    } const cases[] = {
        {1, 256, 256},   {256, 256, 256},   {257, 256, 512}, {65, 64, 128},
        {64, 64, 64},    {11, 64, 64},      {7, 1, 7},       {int64_t(INT32_MAX) + 1, 64, -1},
        {INT32_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QelZStringEx::RoundCapacity(c.bytes, c.step), c.expected)
            << c.bytes << " step " << c.step;
}

}  // namespace
