#include "qelz/runtime/QelZStringEx2.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The text read under a reference guard, without handing a pointer out (which would make the
// element shared and change what the next write does).
std::string Text(const QelZStringEx2& s) {
    auto ref = s.LockForReference();
    const QelZStringEx2Element* e = ref;
    return e ? std::string(e->GetData(), size_t(e->GetLength())) : std::string("<none>");
}

// The element now holding the text (for identity and capacity checks only).
const QelZStringEx2Element* Elem(const QelZStringEx2& s) {
    auto ref = s.LockForReference();
    return ref.Get();
}

int32_t Capacity(const QelZStringEx2& s) {
    auto ref = s.LockForReference();
    return ref->GetCapacity();
}

// --- The element ---------------------------------------------------------------------------------

TEST(QelZStringEx2Element, CapacitiesOfReplacedAndAppendedTexts) {
    QelZStringEx2Element e;
    EXPECT_EQ(e.GetCapacity(), 64);
    EXPECT_EQ(e.GetLength(), 0);
    EXPECT_STREQ(e.GetData(), "");

    ASSERT_EQ(e.ReplaceString("0123456789", -1), 0);
    EXPECT_EQ(e.GetCapacity(), 64);
    const std::string t64(64, 'q');
    ASSERT_EQ(e.ReplaceString(t64.c_str(), -1), 0);  // need 65
    EXPECT_EQ(e.GetCapacity(), 128);
    EXPECT_EQ(e.GetData(), t64);
    ASSERT_EQ(e.ReplaceString("abcdef", 3), 0);  // shrinking keeps the buffer
    EXPECT_EQ(e.GetCapacity(), 128);
    EXPECT_STREQ(e.GetData(), "abc");
    EXPECT_EQ(e.GetLength(), 3);

    // Appends that do not fit grow to exactly the new length + 1.
    const std::string more(200, 'm');
    ASSERT_EQ(e.AppendString(more.c_str()), 0);
    EXPECT_EQ(e.GetLength(), 203);
    EXPECT_EQ(e.GetCapacity(), 204);
    EXPECT_EQ(e.GetData(), "abc" + more);
    ASSERT_EQ(e.AppendString(e.GetData()), 0);  // its own text, with a reallocation
    EXPECT_EQ(e.GetData(), "abc" + more + "abc" + more);
}

// --- Copy on write -------------------------------------------------------------------------------

struct Change {
    const char* name;
    std::function<void(QelZStringEx2&)> apply;
};

std::vector<Change> Changes() {
    static const unsigned char pstr[] = {3, 'p', 'q', 'r'};
    return {
        {"assign", [](QelZStringEx2& s) { s = "replaced"; }},
        {"assign null", [](QelZStringEx2& s) { s = static_cast<const char*>(nullptr); }},
        {"SetString", [](QelZStringEx2& s) { s.SetString("set string", 3); }},
        {"CopyFromPStr", [](QelZStringEx2& s) { s.CopyFromPStr(pstr); }},
        {"Empty", [](QelZStringEx2& s) { s.Empty(); }},
        {"Format", [](QelZStringEx2& s) { s.Format("%d-%s", 42, "x"); }},
        {"AppendFormat", [](QelZStringEx2& s) { s.AppendFormat("%05d", 7); }},
        {"append text", [](QelZStringEx2& s) { s += " tail"; }},
        {"append itself", [](QelZStringEx2& s) { s += s; }},
        {"TrimLeftRight", [](QelZStringEx2& s) { s.TrimLeftRight(); }},
        {"GetBuffer", [](QelZStringEx2& s) {
             char* b = s.GetBuffer(4);
             ASSERT_NE(b, nullptr);
             std::memcpy(b, "WXYZ", 5);
             s.ReleaseBuffer(-1);
         }},
    };
}

TEST(QelZStringEx2, EveryChangeOfACopyLeavesTheSourceAloneAndTheOtherWayRound) {
    const std::string base = "  shared text\t ";
    for (const Change& c : Changes()) {
        SCOPED_TRACE(c.name);
        QelZStringEx2 src(base.c_str());
        QelZStringEx2 copy(src);
        ASSERT_EQ(Elem(copy), Elem(src));  // copies share one element
        c.apply(copy);
        EXPECT_EQ(Text(src), base);

        QelZStringEx2 copy2;
        copy2 = src;
        c.apply(src);
        EXPECT_EQ(Text(copy2), base);
        EXPECT_EQ(Text(src), Text(copy));  // the same change gives the same text either way
    }
}

TEST(QelZStringEx2, ReplacingASharedTextBuildsARoundedElement) {
    QelZStringEx2 a("0123456789");
    QelZStringEx2 b(a);
    b = std::string(64, 'z').c_str();  // shared: a new element for need 65
    EXPECT_EQ(Capacity(b), 128);
    QelZStringEx2 c(a);
    c = "ten bytes!";
    EXPECT_EQ(Capacity(c), 64);
    EXPECT_EQ(Text(a), "0123456789");

    // Unshared, the element is changed in place.
    const QelZStringEx2Element* before = Elem(c);
    c = "other";
    EXPECT_EQ(Elem(c), before);
}

TEST(QelZStringEx2, HandedOutPointersSurviveTwoFurtherTexts) {
    QelZStringEx2 s("first");
    const char* p1 = s;
    EXPECT_STREQ(p1, "first");
    s = "second";
    EXPECT_STREQ(p1, "first");
    EXPECT_EQ(Text(s), "second");

    const char* p2 = s;
    const char* again = s;  // the same text handed out again moves nothing
    EXPECT_EQ(again, p2);
    s += " and more";
    EXPECT_STREQ(p1, "first");
    EXPECT_STREQ(p2, "second");

    s.TrimLeftRight();
    EXPECT_STREQ(p2, "second");
    const char* p3 = s;  // p1's text is let go now; p2 and p3 stay
    EXPECT_STREQ(p2, "second");
    EXPECT_STREQ(p3, "second and more");
    s.Empty();
    EXPECT_STREQ(p3, "second and more");
}

TEST(QelZStringEx2, AppendingAStringToItselfOrToItsCopy) {
    QelZStringEx2 s("ab");
    s += s;
    EXPECT_EQ(Text(s), "abab");
    const char* p = s;  // now shared with the hand-out holder
    s += s;
    EXPECT_EQ(Text(s), "abababab");
    EXPECT_STREQ(p, "abab");

    QelZStringEx2 t(s);
    s += t;
    EXPECT_EQ(Text(s), "abababababababab");
    EXPECT_EQ(Text(t), "abababab");
    t += static_cast<const char*>(nullptr);
    t += QelZStringEx2();
    EXPECT_EQ(Text(t), "abababab");
}

// --- Direct writing ------------------------------------------------------------------------------

TEST(QelZStringEx2, GetBufferCommitsOnlyAtReleaseBuffer) {
    QelZStringEx2 s("abc");
    QelZStringEx2 copy(s);
    char* b = s.GetBuffer(10);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b, "abc");
    std::memcpy(b, "hello\0world", 12);
    EXPECT_EQ(Text(s), "abc");
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Text(s), "hello");
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(Text(copy), "abc");

    s.ReleaseBuffer(2);  // nothing pending: nothing happens
    EXPECT_EQ(Text(s), "hello");

    b = s.GetBuffer(3);
    ASSERT_NE(b, nullptr);
    std::memcpy(b, "12345", 5);
    s.ReleaseBuffer(2);
    EXPECT_EQ(Text(s), "12");

    EXPECT_EQ(s.GetBuffer(-1), nullptr);
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Text(s), "12");

    // A second GetBuffer drops the first one's buffer.
    s.GetBuffer(5);
    b = s.GetBufferSetLength(100);
    ASSERT_NE(b, nullptr);
    std::memset(b, 'k', 100);
    b[100] = '\0';
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Text(s), std::string(100, 'k'));
}

TEST(QelZStringEx2, ReleaseBufferNeverReadsOrWritesPastTheBuffer) {
    QelZStringEx2 s("x");
    char* b = s.GetBuffer(0);  // capacity 64: the text's own
    ASSERT_NE(b, nullptr);
    std::memset(b, 'u', 64);  // no terminator at all
    s.ReleaseBuffer(-1);
    EXPECT_EQ(Text(s), std::string(63, 'u'));

    b = s.GetBuffer(0);
    ASSERT_NE(b, nullptr);
    s.ReleaseBuffer(1000);
    EXPECT_EQ(s.GetLength(), 63);
}

// --- Substrings, trimming, comparison --------------------------------------------------------------

TEST(QelZStringEx2, SubstringsTable) {
    const QelZStringEx2 s("Hello, world");
    struct Case {
        const char* what;
        QelZStringEx2 result;
        const char* expected;
    } const cases[] = {
        {"Left(0)", s.Left(0), ""},           {"Left(-1)", s.Left(-1), ""},
        {"Left(5)", s.Left(5), "Hello"},      {"Left(100)", s.Left(100), "Hello, world"},
        {"Right(0)", s.Right(0), ""},         {"Right(5)", s.Right(5), "world"},
        {"Right(100)", s.Right(100), "Hello, world"},
        {"Mid(0)", s.Mid(0), "Hello, world"}, {"Mid(7)", s.Mid(7), "world"},
        {"Mid(12)", s.Mid(12), ""},           {"Mid(50)", s.Mid(50), ""},
        {"Mid(7,3)", s.Mid(7, 3), "wor"},     {"Mid(0,5)", s.Mid(0, 5), "Hello"},
        {"Mid(7,100)", s.Mid(7, 100), "world"}, {"Mid(50,3)", s.Mid(50, 3), ""},
        {"Mid(3,0)", s.Mid(3, 0), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.result), c.expected) << c.what;
        EXPECT_EQ(c.result.GetLength(), int(std::strlen(c.expected))) << c.what;
    }
    EXPECT_EQ(Elem(s.Mid(0)), Elem(s));
    EXPECT_EQ(Elem(s.Mid(-3)), Elem(s));
    EXPECT_NE(Elem(s.Mid(1)), Elem(s));
    EXPECT_EQ(Capacity(s.Left(5)), 64);
}

TEST(QelZStringEx2, TrimLeftRightTable) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {" \t a b \t", "a b"}, {" \t \t ", ""}, {"ab", "ab"}, {"", ""}, {"\tx", "x"}, {"x ", "x"},
        {"a\nb ", "a\nb"},
    };
    for (const Case& c : cases) {
        QelZStringEx2 s(c.in);
        s.TrimLeftRight();
        EXPECT_EQ(Text(s), c.out) << '"' << c.in << '"';
        EXPECT_EQ(s.GetLength(), int(std::strlen(c.out)));
    }
}

TEST(QelZStringEx2, ReplacingOperations) {
    QelZStringEx2 s;
    s.SetString("abcdef", 3);
    EXPECT_EQ(Text(s), "abc");
    s.SetString("ab", 10);  // stops at the terminator
    EXPECT_EQ(Text(s), "ab");
    s.SetString(nullptr, 3);
    EXPECT_EQ(Text(s), "");
    s.SetString("x", 0);
    EXPECT_EQ(Text(s), "");

    static const unsigned char p3[] = {3, 'a', 'b', 'c', 'd'};
    static const unsigned char p0[] = {0, 'z'};
    s.CopyFromPStr(p3);
    EXPECT_EQ(Text(s), "abc");
    s.CopyFromPStr(p0);
    EXPECT_EQ(Text(s), "");
    s = "y";
    s.CopyFromPStr(nullptr);
    EXPECT_EQ(Text(s), "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(QelZStringEx2, CompareIsStrcmpOfTheTexts) {
    const QelZStringEx2 a("apple"), b("banana"), a2("apple");
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(b.Compare(a), 0);
    EXPECT_EQ(a.Compare(a2), 0);
    EXPECT_EQ(a.Compare(a), 0);
    const QelZStringEx2 shared(a);
    EXPECT_EQ(shared.Compare(a), 0);
    EXPECT_GT(a.Compare(QelZStringEx2()), 0);
}

// --- Formatting ----------------------------------------------------------------------------------

TEST(QelZStringEx2, FormattingIsBoundedAndAppends) {
    QelZStringEx2 s;
    s.Format("%s=%d,%x", "KEY", -5, 255u);
    EXPECT_EQ(Text(s), "KEY=-5,ff");
    s.AppendFormat("[%s]", "more");
    EXPECT_EQ(Text(s), "KEY=-5,ff[more]");

    const std::string big(150000, 'z');
    s.Format("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), QelZStringEx2::kFormatBufferSize - 1);
    EXPECT_EQ(Text(s), big.substr(0, QelZStringEx2::kFormatBufferSize - 1));
    s = "ab";
    s.AppendFormat("%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 2 + QelZStringEx2::kFormatBufferSize - 1);

    // The text formatted may come from the string itself.
    s = "self";
    s.Format("<%s>", static_cast<const char*>(s));
    EXPECT_EQ(Text(s), "<self>");
    s.AppendFormat("<%s>", static_cast<const char*>(s));
    EXPECT_EQ(Text(s), "<self><<self>>");

    s.Format(nullptr);
    EXPECT_EQ(Text(s), "");
}

TEST(QelZStringEx2, FormatIgnoresTheProcessNumericLocale) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    QelZStringEx2 s;
    s.Format("%.1f", 0.5);
    s.AppendFormat(";%.2f", 1.25);
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(Text(s), "0.5;1.25");
}

// --- Threads ---------------------------------------------------------------------------------------

// One string is rewritten by a writer while readers copy it, change their copies and hand out
// pointers. Every copy must show one whole text of the writer, and no change of a copy may reach
// the shared string or another copy. Run under ThreadSanitizer too.
TEST(QelZStringEx2, CopiesOnOtherThreadsNeverSeeChanges) {
    QelZStringEx2 shared("text 0;");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};

    std::thread writer([&] {
        for (int i = 1; i < 3000; ++i) {
            if (i % 2)
                shared.Format("text %d;", i);
            else
                shared = "text 0;";
            shared += "end";
            shared.TrimLeftRight();
        }
        stop = true;
    });

    auto reader = [&](int id) {
        int rounds = 0;
        while (!stop.load() || rounds < 50) {
            ++rounds;
            QelZStringEx2 mine(shared);
            const std::string seen = Text(mine);
            const char* p = mine;  // handed out: stays as it was
            const std::string copy(p);
            if (seen.compare(0, 5, "text ") != 0) ++bad;
            mine.AppendFormat("#%d", id);
            mine += "!";
            if (copy != p) ++bad;
            if (Text(mine) != seen + "#" + std::to_string(id) + "!") ++bad;
            const std::string now = Text(shared);
            if (now.find('#') != std::string::npos || now.find('!') != std::string::npos) ++bad;
        }
    };
    std::vector<std::thread> readers;
    for (int id = 0; id < 4; ++id) readers.emplace_back(reader, id);
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Text(shared), "text 2999;end");
}

}  // namespace
