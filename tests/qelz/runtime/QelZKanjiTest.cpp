#include "qelz/runtime/QelZKanji.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZCharSet.h"

namespace {

// A copy of the bytes in a heap block of exactly their size plus the terminator, so that
// AddressSanitizer sees any read past the terminator.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
    std::unique_ptr<char[]> p(new char[bytes.size() + 1]);
    std::memcpy(p.get(), bytes.data(), bytes.size());
    p[bytes.size()] = 0;
    return p;
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(QelZKanji, ClassTableMarksLeadAndTrailBytes) {
    struct Range {
        int first, last;
        uint8_t value;
    } const ranges[] = {
        {0x00, 0x00, 0x00}, {0x01, 0x1F, 0xC0}, {0x20, 0x3F, 0xC3}, {0x40, 0x5E, 0xCB},
        {0x5F, 0x7E, 0x0B}, {0x7F, 0x7F, 0x00}, {0x80, 0x80, 0x08}, {0x81, 0x9F, 0x0C},
        {0xA0, 0xA0, 0x08}, {0xA1, 0xDF, 0x38}, {0xE0, 0xFC, 0x3C}, {0xFD, 0xFE, 0x30},
        {0xFF, 0xFF, 0x00},
    };
    for (const Range& r : ranges)
        for (int b = r.first; b <= r.last; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(QelZKanji::m_kc_table[b], r.value);
            const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            const bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
            EXPECT_EQ(QelZKanji::IsLeadByte(uint8_t(b)), lead);
            EXPECT_EQ(QelZKanji::IsTrailByte(uint8_t(b)), trail);
        }
}

TEST(QelZKanji, CollationKeysOrderClassesAndIgnoreLetterCase) {
    for (int b = 0; b < 128; ++b) {
        SCOPED_TRACE(b);
        const uint16_t k = QelZKanji::s_table[b];
        int cls;
        if (b < 0x20) cls = 0x00;
        else if (b >= '0' && b <= '9') cls = 0x20;
        else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) cls = 0x40;
        else cls = 0x10;
        EXPECT_EQ(k >> 8, cls);
        EXPECT_EQ(k & 0xFF, (b >= 'a' && b <= 'z') ? b - 0x20 : b);
    }
}

TEST(QelZCharSet, CharacterLengthsFollowTheEncoding) {
    struct Case {
        const char* bytes;
        QelZCharSet cs;
        int len;
    } const cases[] = {
        {"", kQelZCharSetUTF8, 0},
        {"a", kQelZCharSetUTF8, 1},
        {"/", kQelZCharSetUTF8, 1},
        {"\xC3\xA9", kQelZCharSetUTF8, 2},
        {"\xE3\x81\x82", kQelZCharSetUTF8, 3},          // あ
        {"\xF0\x9F\x98\x80", kQelZCharSetUTF8, 4},      // U+1F600
        {"\xE3/", kQelZCharSetUTF8, 1},                 // a slash never ends a sequence
        {"\xE3\x81", kQelZCharSetUTF8, 1},              // cut by the terminator
        {"\x80", kQelZCharSetUTF8, 1},                  // stray continuation byte
        {"\xC0\xAF", kQelZCharSetUTF8, 1},              // overlong slash
        {"\xE0\x80\xAF", kQelZCharSetUTF8, 1},          // overlong slash
        {"\xED\xA0\x80", kQelZCharSetUTF8, 1},          // surrogate
        {"\xF4\x90\x80\x80", kQelZCharSetUTF8, 1},      // above U+10FFFF
        {"\xFF", kQelZCharSetUTF8, 1},
        {"", kQelZCharSetShiftJIS, 0},
        {"a", kQelZCharSetShiftJIS, 1},
        {"\x83\x5C", kQelZCharSetShiftJIS, 2},
        {"\x83/", kQelZCharSetShiftJIS, 2},             // the lead table alone decides
        {"\x83", kQelZCharSetShiftJIS, 1},              // lone lead byte before the end
        {"\xA0", kQelZCharSetShiftJIS, 1},
        {"\xE3\x81\x82", kQelZCharSetShiftJIS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        auto p = Exact(c.bytes);
        EXPECT_EQ(QelZCharLength(p.get(), c.cs), c.len);
    }
}

TEST(QelZKanji, FindSkipsSecondBytes) {
    struct Case {
        const char* text;
        char c;
        int first, last;
    } const cases[] = {
        {"\x83\x5C", '\\', -1, -1},
        {"\x83\x5C\x5C", '\\', 2, 2},
        {"\\\x83\x5C", '\\', 0, 0},
        {"a\\b\\", '\\', 1, 3},
        {"\x82\x61" "a", 'a', 2, 2},
        {"abc", '\0', -1, -1},
        {"", 'a', -1, -1},
        {"ab\x83", '\x83', 2, 2},  // a lone lead byte at the end is a character of its own
        {"\x83", 'x', -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto p = Exact(c.text);
        EXPECT_EQ(QelZKanji::jstrfind(p.get(), c.c), c.first);
        EXPECT_EQ(QelZKanji::jstrReverseFind(p.get(), c.c), c.last);
    }
    EXPECT_EQ(QelZKanji::jstrfind(nullptr, 'a'), -1);
    EXPECT_EQ(QelZKanji::jstrReverseFind(nullptr, 'a'), -1);
}

TEST(QelZKanji, PatternMatchesOnlyWhereACharacterBegins) {
    struct Case {
        const char* text;
        const char* pattern;
        int result;
    } const cases[] = {
        {"abcabc", "ca", 2},
        {"abc", "abc", 0},
        {"abc", "abcd", -1},
        {"abc", "", -1},
        {"\x83\x5Cx", "\\x", -1},                  // 0x5C there is a second byte
        {"\x83\x5C\\x", "\\x", 2},
        {"\x83\x83\x5C", "\x83\x5C", -1},          // would straddle two characters
        {"a\x83\x5C\x83\x5C", "\x83\x5C", 1},
        {"\x82\xA0\x82\xA2", "\x82\xA2", 2},
        {"ab\x83", "\x83", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text) + " / " + c.pattern));
        auto p = Exact(c.text);
        EXPECT_EQ(QelZKanji::jstrfind(p.get(), c.pattern), c.result);
    }
    EXPECT_EQ(QelZKanji::jstrfind("abc", static_cast<const char*>(nullptr)), -1);
}

TEST(QelZKanji, CaseChangesLeaveDoubleByteCharactersAlone) {
    auto up = Exact("a\x82\x61z\x83");
    EXPECT_STREQ(QelZKanji::jstrupr(up.get()), "A\x82\x61Z\x83");
    auto low = Exact("A\x83\x41Z[");
    EXPECT_STREQ(QelZKanji::jstrlwr(low.get()), "a\x83\x41z[");
    EXPECT_EQ(QelZKanji::jstrupr(nullptr), nullptr);
}

TEST(QelZKanji, IsKanjiAnswersByTheWalk) {
    auto t = Exact("\x82\xA0\x78");
    EXPECT_EQ(QelZKanji::iskkanji1(t.get(), 0), 1);
    EXPECT_EQ(QelZKanji::iskkanji2(t.get(), 0), 0);
    EXPECT_EQ(QelZKanji::iskkanji1(t.get(), 1), 0);
    EXPECT_EQ(QelZKanji::iskkanji2(t.get(), 1), 1);
    EXPECT_EQ(QelZKanji::iskkanji1(t.get(), 2), 0);
    EXPECT_EQ(QelZKanji::iskkanji2(t.get(), 2), 0);
    EXPECT_EQ(QelZKanji::iskkanji1(t.get(), -1), 0);
    EXPECT_EQ(QelZKanji::iskkanji2(t.get(), 7), 0);
    EXPECT_EQ(QelZKanji::iskkanji1("", 0), 0);
    // 0x82 0x82 0x82 0xA0: the second 0x82 is a second byte, the third a lead byte again.
    auto u = Exact("\x82\x82\x82\xA0");
    EXPECT_EQ(QelZKanji::iskkanji1(u.get(), 1), 0);
    EXPECT_EQ(QelZKanji::iskkanji2(u.get(), 1), 1);
    EXPECT_EQ(QelZKanji::iskkanji1(u.get(), 2), 1);
    EXPECT_EQ(QelZKanji::iskkanji2(u.get(), 3), 1);
    // A lone lead byte before the end is still a lead byte.
    auto lone = Exact("a\x82");
    EXPECT_EQ(QelZKanji::iskkanji1(lone.get(), 1), 1);
}

TEST(QelZKanji, CaseInsensitiveCompareTreatsPairsAsUnits) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } const cases[] = {
        {"abc", "ABC", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"ab", "ab\x82\xA0", 1},     // the lead byte counts as negative
        {"\x82\xA0", "\x82\xA1", -1},
        {"\x82\x61", "\x82\x41", 1},  // second bytes are not case-folded
        {"\x82\x61x", "\x82\x61X", 0},
        {"a", "\x82\xA0", 1},
        {"\x82\xA0", "a", -1},
        {"a\x83", "A\x83", 0},        // both end in the same lone lead byte
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.a) + " / " + c.b));
        auto a = Exact(c.a);
        auto b = Exact(c.b);
        EXPECT_EQ(Sign(QelZKanji::jstricmp(a.get(), b.get())), c.sign);
    }
    EXPECT_EQ(QelZKanji::jstricmp(nullptr, "a"), INT_MAX);
    EXPECT_EQ(QelZKanji::jstricmp("a", nullptr), INT_MAX);
}

TEST(QelZKanji, CompareCollectFilenameOrdersNames) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } const cases[] = {
        {"abc", "ABD", -1},  // keys of c and D decide
        {"abc", "ABC", 0},
        {"x", "", 1},
        {"", "x", -1},       // a proper prefix sorts first on either side
        {"", "", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"a_", "a1", -1},    // punctuation before digits
        {"a9", "aA", -1},    // digits before letters
        {"a\x01", "a ", -1}, // control bytes first
        {"az", "a\x90", -1}, // bytes above 0x7F last
        {"a\x91", "a\x90", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.a) + " / " + c.b));
        EXPECT_EQ(Sign(QelZKanji::CompareCollectFilename(c.a, c.b)), c.sign);
    }
}

TEST(QelZKanji, CompareCollectFilenameIsAConsistentSortOrder) {
    std::vector<std::string> names = {"", "a", "A", "ab", "aB", "abc", "b", "a1", "a_", "a\x90",
                                      "\x90", "IMG_0001.CR2", "img_0001", "IMG_0002.cr2", "~x"};
    // Names in both encodings side by side: each maps to its own weights, so the order stays
    // consistent across the mix.
    std::vector<std::string> mixed = names;
    for (const char* n : {"\xC3\x84", "\xC3\x84x", "\x82\x61", "\x82\x41", "\x82\x61x",
                          "\xE3\x81\x82", "\xE3\x81\x82" "a", "\xE3\x81\x82\x83\x5C",
                          "a\x83\x5C", "a\x83"})
        mixed.push_back(n);
    for (const auto& a : mixed)
        for (const auto& b : mixed) {
            SCOPED_TRACE(testing::PrintToString(a + " / " + b));
            const int ab = Sign(QelZKanji::CompareCollectFilename(a.c_str(), b.c_str()));
            const int ba = Sign(QelZKanji::CompareCollectFilename(b.c_str(), a.c_str()));
            EXPECT_EQ(ab, -ba);
            for (const auto& c : mixed) {
                const int bc = Sign(QelZKanji::CompareCollectFilename(b.c_str(), c.c_str()));
                const int ac = Sign(QelZKanji::CompareCollectFilename(a.c_str(), c.c_str()));
                if (ab <= 0 && bc <= 0) {
                    EXPECT_LE(ac, 0) << c;
                }
            }
        }
    std::vector<const char*> ptrs;
    for (const auto& n : names) ptrs.push_back(n.c_str());
    std::qsort(ptrs.data(), ptrs.size(), sizeof(const char*), [](const void* x, const void* y) {
        return QelZKanji::CompareCollectFilename(*static_cast<const char* const*>(x),
                                                 *static_cast<const char* const*>(y));
    });
    EXPECT_STREQ(ptrs.front(), "");
    EXPECT_STREQ(ptrs.back(), "\x90");
}
