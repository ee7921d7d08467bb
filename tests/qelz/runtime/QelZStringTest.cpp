#include "qelz/runtime/QelZString.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/MemoryStringStream.h"

using morvelin_test::MemoryStringStream;

namespace {

std::string Str(const QelZString& s) { return std::string(static_cast<const char*>(s)); }

int Sign(int v) { return (v > 0) - (v < 0); }

// Runs f on a thread and reports whether it finished in time (a leaked lock would hang it).
bool FinishesWithin(std::function<void()> f, std::chrono::milliseconds limit) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([f, done] {
        f();
        *done = true;
    });
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!*done && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (*done) {
        t.join();
        return true;
    }
    t.detach();
    return false;
}

}  // namespace

// --- Construction, assignment and buffers ------------------------------------------------------

TEST(QelZString, ConstructionForms) {
    EXPECT_EQ(Str(QelZString()), "");
    EXPECT_EQ(Str(QelZString("abc")), "abc");
    EXPECT_EQ(Str(QelZString("abcdef", 2)), "ab");
    EXPECT_EQ(Str(QelZString("abc", 2147483647)), "abc");
    EXPECT_EQ(Str(QelZString("abc", 0)), "");
    EXPECT_EQ(Str(QelZString(static_cast<const char*>(nullptr), 5)), "");
    EXPECT_EQ(Str(QelZString('x', 3)), "xxx");
    EXPECT_EQ(Str(QelZString('x', 0)), "");
    EXPECT_EQ(Str(QelZString('x', -1)), "");
    QelZString a("copy");
    QelZString b(a);
    EXPECT_EQ(Str(b), "copy");
    EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(b));
}

TEST(QelZString, SetStringAndBufferAccessZeroFill) {
    QelZString s;
    s.SetString("abc", 6);
    const char* p = s;
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(std::memcmp(p, "abc\0\0\0\0", 7), 0);
    s.SetString("abcdef", 3);
    EXPECT_EQ(Str(s), "abc");

    char* w = s.GetBufferSetLength(5);
    EXPECT_EQ(std::memcmp(w, "abc\0\0\0", 6), 0);
    std::memcpy(w, "hello", 5);
    s.ReleaseBuffer();
    EXPECT_EQ(Str(s), "hello");
    w = s.GetBufferSetLength(2);
    EXPECT_EQ(Str(s), "he");
    EXPECT_EQ(w[2], '\0');

    s.CopyFromPStr(reinterpret_cast<const unsigned char*>("\x03" "abcdef"));
    EXPECT_EQ(Str(s), "abc");
    s.CopyFromPStr(reinterpret_cast<const unsigned char*>("\x05" "ab\0cd"));
    EXPECT_EQ(Str(s), "ab");
    s.CopyFromPStr(reinterpret_cast<const unsigned char*>("\x00" "ab"));
    EXPECT_TRUE(s.IsEmpty());

    s = "x";
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(QelZString, SourcesInsideTheStringItself) {
    QelZString s("abcdef");
    s = s;
    EXPECT_EQ(Str(s), "abcdef");
    s += s;
    EXPECT_EQ(Str(s), "abcdefabcdef");
    s = s.Mid(1);
    EXPECT_EQ(Str(s), "bcdefabcdef");
    s = static_cast<const char*>(s) + 5;  // a text in the current buffer
    EXPECT_EQ(Str(s), "abcdef");
    s += static_cast<const char*>(s) + 4;
    EXPECT_EQ(Str(s), "abcdefef");
    s = s.Left(3) + s.Right(2);
    EXPECT_EQ(Str(s), "abcef");
}

TEST(QelZString, PointerStaysValidAcrossOneReallocation) {
    QelZString s("old text");
    const char* p = s;
    s += " and more";
    EXPECT_STREQ(p, "old text");
    EXPECT_EQ(Str(s), "old text and more");
    // The retired buffer is the source of the next change: it is read before it is freed.
    s = p;
    EXPECT_EQ(Str(s), "old text");
    const char* q = s;
    s.Format("%s!", q);
    EXPECT_EQ(Str(s), "old text!");
}

TEST(QelZString, AppendAndConcatenationForms) {
    QelZString s("ab");
    s += "cd";
    s += 'e';
    s += QelZString("f");
    s += static_cast<const char*>(nullptr);
    s += '\0';
    EXPECT_EQ(Str(s), "abcdef");
    const QelZString x("x"), y("yy");
    EXPECT_EQ(Str(x + y), "xyy");
    EXPECT_EQ(Str(x + "z"), "xz");
    EXPECT_EQ(Str("z" + x), "zx");
    EXPECT_EQ(Str('c' + y), "cyy");
    EXPECT_EQ(Str(y + 'c'), "yyc");
    EXPECT_EQ(Str(x + x), "xx");
}

// --- Substrings, case, blanks, search ---------------------------------------------------------

TEST(QelZString, Substrings) {
    const QelZString s("abc");
    struct Case {
        QelZString got;
        const char* expected;
    } const cases[] = {
        {s.Mid(0), "abc"},      {s.Mid(1), "bc"},       {s.Mid(3), ""},
        {s.Mid(7), ""},         {s.Mid(-2), "abc"},     {s.Mid(1, 1), "b"},
        {s.Mid(1, 9), "bc"},    {s.Mid(1, -1), ""},     {s.Left(2), "ab"},
        {s.Left(9), "abc"},     {s.Left(-1), ""},       {s.Left(0), ""},
        {s.Right(2), "bc"},     {s.Right(10), "abc"},   {s.Right(-1), ""},
        {s.SpanExcluding("c;"), "ab"}, {s.SpanExcluding("xyz"), "abc"},
        {s.SpanExcluding(""), "abc"},  {s.SpanExcluding("a"), ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(cases[i].got), cases[i].expected);
    }
    EXPECT_EQ(Str(QelZString("ab").Mid(3)), "");
}

TEST(QelZString, CaseChangesTouchOnlyAsciiLetters) {
    QelZString s("aB1\xC3\xA9z[");
    s.MakeUpper();
    EXPECT_EQ(Str(s), "AB1\xC3\xA9Z[");
    s.MakeLower();
    EXPECT_EQ(Str(s), "ab1\xC3\xA9z[");
}

TEST(QelZString, Trimming) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    } const cases[] = {
        {"  a b \t", "a b \t", "  a b", "a b"},
        {" \t \t", "", "", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
        {"\n x \n", "\n x \n", "\n x \n", "\n x \n"},  // only blanks and tabs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QelZString l(c.text), r(c.text), b(c.text);
        l.TrimLeft();
        r.TrimRight();
        b.TrimLeftRight();
        EXPECT_EQ(Str(l), c.left);
        EXPECT_EQ(Str(r), c.right);
        EXPECT_EQ(Str(b), c.both);
    }
}

TEST(QelZString, Search) {
    const QelZString s("abcabc");
    EXPECT_EQ(s.Find("ca"), 2);
    EXPECT_EQ(s.Find("abc"), 0);
    EXPECT_EQ(s.Find("abcabcd"), -1);
    EXPECT_EQ(s.Find(""), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.Find('c'), 2);
    EXPECT_EQ(s.Find('\0'), -1);
    EXPECT_EQ(s.Find('z'), -1);
    EXPECT_EQ(s.FindOneOf("xc"), 2);
    EXPECT_EQ(s.FindOneOf(""), -1);
    EXPECT_EQ(s.FindOneOf("xyz"), -1);
    EXPECT_EQ(QelZString().FindOneOf("a"), -1);
    EXPECT_EQ(QelZString().Find("a"), -1);
    EXPECT_EQ(s.ReverseFind('b'), 4);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.ReverseFind('\0'), -1);
}

TEST(QelZString, RemoveWalksByCharacters) {
    struct Case {
        const char* text;
        unsigned short c;
        QelZCharSet cs;
        const char* expected;
        int removed;
    } const cases[] = {
        {"a-b-c", '-', kQelZCharSetUTF8, "abc", 2},
        {"abc", 'x', kQelZCharSetUTF8, "abc", 0},
        {"", 'x', kQelZCharSetUTF8, "", 0},
        // Shift-JIS: pairs are removed whole, and a second byte is never removed on its own.
        {"\x83\x5C\x5C", '\\', kQelZCharSetShiftJIS, "\x83\x5C", 1},
        {"\x83\x5C\x5C", 0x835C, kQelZCharSetShiftJIS, "\x5C", 1},
        {"\x82\x61" "a\x82\x61", 'a', kQelZCharSetShiftJIS, "\x82\x61\x82\x61", 1},
        {"x\x83\x5C\x83\x5Cy", 0x835C, kQelZCharSetShiftJIS, "xy", 2},
        {"\x5C\x83", 0x835C, kQelZCharSetShiftJIS, "\x5C\x83", 0},
        {"a\x83", 0x83, kQelZCharSetShiftJIS, "a", 1},  // a lone lead byte is single
        // UTF-8: two-byte values name two-byte sequences; single bytes never split one.
        {"a\xC3\xA9/\xC3\xA9", 0xC3A9, kQelZCharSetUTF8, "a/", 2},
        {"\xC3\xA9", 0xA9, kQelZCharSetUTF8, "\xC3\xA9", 0},
        {"\xA9\xC3\xA9", 0xA9, kQelZCharSetUTF8, "\xC3\xA9", 1},  // a stray byte is single
        {"/photos/\xE3\x81\x82/", '/', kQelZCharSetUTF8, "photos\xE3\x81\x82", 3},
        {"\x83\x5C\x5C", '\\', kQelZCharSetUTF8, "\x83", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        QelZString s(c.text);
        const char* before = s;
        EXPECT_EQ(s.RemoveIn(c.c, c.cs), c.removed);
        EXPECT_EQ(Str(s), c.expected);
        EXPECT_NE(static_cast<const char*>(s), before);  // always a new buffer
        if (QelZCharSetOf(c.text) == c.cs) {  // the text itself asks for this walk
            QelZString judged(c.text);
            EXPECT_EQ(judged.Remove(c.c), c.removed);
            EXPECT_EQ(Str(judged), c.expected);
        }
    }
}

// --- Formatting -----------------------------------------------------------------------------

TEST(QelZString, Format) {
    QelZString s("old");
    s.Format("%d-%s-%05.1f-%x", 42, "x", 3.14159, 255u);
    EXPECT_EQ(Str(s), "42-x-003.1-ff");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    s.Format("%.15g", 0.5);
    EXPECT_EQ(Str(s), "0.5");
}

TEST(QelZString, OverlongFormatIsCutAtTheBuffer) {
    const std::string big(QelZString::kFormatBufferSize * 2, 'q');
    QelZString s;
    s.Format("<%s>", big.c_str());
    ASSERT_EQ(s.GetLength(), QelZString::kFormatBufferSize - 1);
    EXPECT_EQ(Str(s), "<" + big.substr(0, QelZString::kFormatBufferSize - 2));

    // Exactly fitting text is kept whole.
    const std::string fit(QelZString::kFormatBufferSize - 1, 'f');
    s.Format("%s", fit.c_str());
    EXPECT_EQ(Str(s), fit);
    s.Format("%s", "after");
    EXPECT_EQ(Str(s), "after");
}

namespace {
int32_t CallFormatV(QelZString& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int32_t CallFormatV(QelZString& s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int32_t n = s.FormatV(fmt, ap);
    va_end(ap);
    return n;
}
}  // namespace

TEST(QelZString, FormatVReportsTheFullLength) {
    QelZString s;
    EXPECT_EQ(CallFormatV(s, "%d", 12345), 5);
    const std::string big(150000, 'z');
    EXPECT_EQ(CallFormatV(s, "%s", big.c_str()), 150000);
    EXPECT_EQ(s.GetLength(), QelZString::kFormatBufferSize - 1);
}

TEST(QelZString, FormatIgnoresTheProcessNumericLocale) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    QelZString s;
    s.Format("%.1f", 0.5);
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(Str(s), "0.5");
}

// --- Comparison -----------------------------------------------------------------------------

TEST(QelZString, Equality) {
    const QelZString a("abc"), b("abc"), c("abd");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != "ABC");
    EXPECT_TRUE(QelZString() == static_cast<const char*>(nullptr));
}

TEST(QelZString, CaseInsensitiveComparisons) {
    struct Case {
        const char* text;
        const char* arg;
        int noCase;   // sign of CompareNoCase (argument on the left)
    } const cases[] = {
        {"abc", "ABD", 1},
        {"abc", "ABC", 0},
        {"ABC", "abc", 0},
        {"abc", "ab", -1},
        {"", "a", 1},
        {"a", "", -1},
        {"a[", "A{", 1},  // '{' upper-cased stays above '['
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.arg);
        const QelZString s(c.text);
        EXPECT_EQ(Sign(s.CompareNoCase(c.arg)), c.noCase);
        EXPECT_EQ(Sign(s.CompareNoCaseR(c.arg)), -c.noCase);
    }
    EXPECT_EQ(QelZString::strnicmp("abcX", "ABCy", 3), 0);
    EXPECT_LT(QelZString::strnicmp("abcX", "ABCy", 4), 0);
    EXPECT_EQ(QelZString::strnicmp(nullptr, "", 4), 0);
    EXPECT_LT(QelZString::strnicmp(nullptr, "a", 4), 0);
    int len = -1;
    EXPECT_EQ(QelZString::strpcmp("Section=1", "Section", &len), 0);
    EXPECT_EQ(len, 7);
    EXPECT_NE(QelZString::strpcmp("SECTION=1", "Section", nullptr), 0);
    EXPECT_EQ(QelZString::strpicmp("SECTION=1", "Section", &len), 0);
    EXPECT_LT(QelZString::strpicmp("Sec", "Section", &len), 0);
}

TEST(QelZString, HexDigits) {
    const struct {
        char c;
        int v;
    } digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                  {'g', 255}, {'G', 255}, {'/', 255}, {':', 255}, {'\0', 255}};
    for (const auto& d : digits) {
        const char text[2] = {d.c, 0};
        EXPECT_EQ(QelZString::ConvAscii2Hex(text), d.v) << d.c;
    }
    EXPECT_EQ(QelZString::ConvAscii2Hex(nullptr), 255);
    EXPECT_EQ(Str(QelZString::ConvHex2Ascii(0)), "0");
    EXPECT_EQ(Str(QelZString::ConvHex2Ascii(11)), "B");
    EXPECT_EQ(Str(QelZString::ConvHex2Ascii(15)), "F");
    EXPECT_EQ(Str(QelZString::ConvHex2Ascii(16)), "");
}

// --- Paths ----------------------------------------------------------------------------------

struct PathCase {
    const char* path;
    QelZCharSet cs;
    const char* removed;    // RemoveLastBackSlash
    const char* appended;   // AppendLastBackSlash
    const char* name;       // GetFileName(path, 0)
    const char* stem;       // GetFileName(path, 1)
    const char* ext;        // GetExtName(path, 0)
    const char* base;       // BaseName
};

TEST(QelZString, PathSplitting) {
    constexpr QelZCharSet U = kQelZCharSetUTF8, J = kQelZCharSetShiftJIS;
    const PathCase cases[] = {
        {"a/", U, "a", "a/", "a", "a", "", ""},
        {"a//", U, "a/", "a//", "", "", "", ""},
        {"/", U, "/", "/", "", "", "", ""},
        {"", U, "", "", "", "", "", ""},
        {"d", U, "d", "d", "d", "d", "", "d"},
        {"dir", U, "dir", "dir\\", "dir", "dir", "", "dir"},
        {"dir/", U, "dir", "dir/", "dir", "dir", "", ""},
        {"\\\\server\\share\\", U, "\\\\server\\share", "\\\\server\\share\\", "share", "share",
         "", ""},
        {"/a/b.txt/", U, "/a/b.txt", "/a/b.txt/", "b.txt", "b", "txt", ""},
        {"/a/.profile", U, "/a/.profile", "/a/.profile\\", ".profile", "", "profile",
         ".profile"},
        {"/a/b.tar.gz", U, "/a/b.tar.gz", "/a/b.tar.gz\\", "b.tar.gz", "b.tar", "gz",
         "b.tar.gz"},
        {"/a/b.", U, "/a/b.", "/a/b.\\", "b.", "b.", "", "b."},
        {"/a.d/b", U, "/a.d/b", "/a.d/b\\", "b", "b", "", "b"},
        // UTF-8: the bytes of あ (E3 81 82) never pair with a slash or backslash.
        {"/photos/\xE3\x81\x82/x.raw", U, "/photos/\xE3\x81\x82/x.raw",
         "/photos/\xE3\x81\x82/x.raw\\", "x.raw", "x", "raw", "x.raw"},
        {"/photos/\xE3\x81\x82/", U, "/photos/\xE3\x81\x82", "/photos/\xE3\x81\x82/",
         "\xE3\x81\x82", "\xE3\x81\x82", "", ""},
        {"C:\\\x83\x5C", U, "C:\\\x83", "C:\\\x83\x5C", "\x83", "\x83", "", ""},
        // Shift-JIS: 0x5C after a lead byte is the second byte of a character (ソ is 83 5C).
        {"C:\\\x83\x5C", J, "C:\\\x83\x5C", "C:\\\x83\x5C\\", "\x83\x5C", "\x83\x5C", "",
         "\x83\x5C"},
        {"C:\\\x83\x5C\\", J, "C:\\\x83\x5C", "C:\\\x83\x5C\\", "\x83\x5C", "\x83\x5C", "", ""},
        {"\x83\x5C\\x.jpg", J, "\x83\x5C\\x.jpg", "\x83\x5C\\x.jpg\\", "x.jpg", "x", "jpg",
         "x.jpg"},
        {"a\\\x95\x5C.txt", J, "a\\\x95\x5C.txt", "a\\\x95\x5C.txt\\", "\x95\x5C.txt",
         "\x95\x5C", "txt", "\x95\x5C.txt"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path) + (c.cs == J ? " (Shift-JIS)" : ""));
        EXPECT_EQ(Str(QelZString::RemoveLastBackSlashIn(c.path, c.cs)), c.removed);
        EXPECT_EQ(Str(QelZString::AppendLastBackSlashIn(c.path, c.cs)), c.appended);
        EXPECT_EQ(Str(QelZString::GetFileNameIn(c.path, 0, c.cs)), c.name);
        EXPECT_EQ(Str(QelZString::GetFileNameIn(c.path, 1, c.cs)), c.stem);
        EXPECT_EQ(Str(QelZString::GetExtNameIn(c.path, 0, c.cs)), c.ext);
        const std::string dotted = *c.ext ? std::string(".") + c.ext : std::string();
        EXPECT_EQ(Str(QelZString::GetExtNameIn(c.path, 1, c.cs)), dotted);
        const char* base = QelZString::BaseNameIn(c.path, c.cs);
        EXPECT_GE(base, c.path);
        EXPECT_STREQ(base, c.base);
        if (QelZCharSetOf(c.path) == c.cs) {  // the path itself asks for this walk
            EXPECT_EQ(Str(QelZString::RemoveLastBackSlash(c.path)), c.removed);
            EXPECT_EQ(Str(QelZString::AppendLastBackSlash(c.path)), c.appended);
            EXPECT_EQ(Str(QelZString::GetFileName(c.path, 1)), c.stem);
            EXPECT_EQ(Str(QelZString::GetExtName(c.path, 1)), dotted);
            EXPECT_STREQ(QelZString::BaseName(c.path), c.base);
        }
    }
    EXPECT_EQ(Str(QelZString::GetFileName("/photos/\xE3\x81\x82/x.raw", 0)), "x.raw");
    EXPECT_EQ(QelZString::BaseName(nullptr), nullptr);
    EXPECT_TRUE(QelZString::GetFileName(nullptr, 1).IsEmpty());
}

// --- Stream form ----------------------------------------------------------------------------

TEST(QelZString, SerializeAndRealize) {
    MemoryStringStream out;
    ASSERT_EQ(QelZString("abc").Serialize(out), 0);
    const std::vector<unsigned char> expected = {0, 0, 0, 3, 'a', 'b', 'c'};
    EXPECT_EQ(out.bytes(), expected);

    MemoryStringStream in(expected);
    QelZString s("previous");
    ASSERT_EQ(s.Realize(in), 0);
    EXPECT_EQ(Str(s), "abc");
    EXPECT_EQ(in.GetRemaining(), 0);

    MemoryStringStream empty({0, 0, 0, 0});
    ASSERT_EQ(s.Realize(empty), 0);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(QelZString, RealizeRoundTripsLongTextOnAStreamOfUnknownLength) {
    std::string text(300000, 'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    MemoryStringStream buf;
    ASSERT_EQ(QelZString(text.c_str()).Serialize(buf), 0);
    MemoryStringStream in(buf.bytes());
    in.HideLength(true);
    QelZString s;
    ASSERT_EQ(s.Realize(in), 0);
    EXPECT_EQ(Str(s), text);
}

TEST(QelZString, RealizeRefusesLengthsTheStreamCannotHold) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool hideLength;
        int reads;  // reads made before the refusal
    } const cases[] = {
        {"length above the remaining bytes", {0, 0, 0, 10, 'a', 'b', 'c'}, false, 1},
        {"largest length", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false, 1},
        {"length 2^31-1", {0x7F, 0xFF, 0xFF, 0xFF, 'a'}, true, 1},
        {"large length, unknown remaining", {0x10, 0, 0, 0, 'a', 'b'}, true, 2},
        {"short length field", {0, 0, 3}, false, 1},
        {"nothing at all", {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStringStream in(c.bytes);
        in.HideLength(c.hideLength);
        QelZString s("kept");
        EXPECT_NE(s.Realize(in), 0);
        EXPECT_EQ(Str(s), "kept");
        EXPECT_EQ(in.reads(), c.reads);
    }
}

TEST(QelZString, SerializeReportsAFailedWrite) {
    MemoryStringStream out;
    out.FailWrites(true);
    EXPECT_EQ(QelZString("abc").Serialize(out), kQelZStreamErrWrite);
}

namespace {
class ThrowingStream : public QelZStringStream {
public:
    int16_t ReadBlock(void*, int32_t) override { throw std::runtime_error("read"); }
    int16_t WriteBlock(const void*, int32_t) override { throw std::runtime_error("write"); }
    int32_t GetRemaining() override { return -1; }
};
}  // namespace

TEST(QelZString, LockIsReleasedWhenAnExceptionPasses) {
    QelZString s("abc");
    ThrowingStream bad;
    EXPECT_THROW(s.Serialize(bad), std::runtime_error);
    EXPECT_THROW(s.Realize(bad), std::runtime_error);
    EXPECT_TRUE(FinishesWithin([&s] { s += "d"; }, std::chrono::seconds(5)));
    EXPECT_EQ(Str(s), "abcd");
}

// --- Threads --------------------------------------------------------------------------------

TEST(QelZString, TwoThreadsAssigningTwoStringsToEachOther) {
    QelZString a("alpha"), b("beta-beta");
    constexpr int kIter = 20000;
    std::atomic<bool> go{false};
    auto run = [&go](QelZString& to, QelZString& from) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kIter; ++i) {
            to = from;
            if ((i & 63) == 0) (void)(to == from);
        }
    };
    std::thread t1(run, std::ref(a), std::ref(b));
    std::thread t2(run, std::ref(b), std::ref(a));
    go = true;
    t1.join();
    t2.join();
    for (const QelZString* s : {&a, &b}) {
        const std::string v = Str(*s);
        EXPECT_TRUE(v == "alpha" || v == "beta-beta") << v;
    }
}

TEST(QelZString, ConcurrentFormattingKeepsEachResult) {
    constexpr int kIter = 5000;
    std::atomic<int> wrong{0};
    auto run = [&wrong](int id) {
        QelZString s;
        for (int i = 0; i < kIter; ++i) {
            s.Format("%d:%d:%s", id, i, id == 0 ? "zero" : "one");
            const std::string expected =
                std::to_string(id) + ":" + std::to_string(i) + ":" + (id == 0 ? "zero" : "one");
            if (Str(s) != expected) ++wrong;
        }
    };
    std::thread t1(run, 0), t2(run, 1);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong, 0);
}
