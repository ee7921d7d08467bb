// Walking texts without splitting a character: every walking function judges the text it is
// given (well-formed UTF-8 by UTF-8 rules, anything else by the Shift-JIS lead-byte table) and is
// called here in its plain form. UTF-8 rows put Latin, Cyrillic, Japanese and four-byte letters
// directly before a separator, where a Shift-JIS walk would swallow the separator as a second
// byte; Shift-JIS rows keep a 0x5C second byte as part of its character.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qelz/runtime/QelZCharSet.h"
#include "qelz/runtime/QelZKanji.h"
#include "qelz/runtime/QelZString.h"
#include "qely/QelYPathSpecBasicFunctions.h"
#include "qely/QelYPathSpecUtil.h"
#include "support/TestSupport.h"

namespace {

// A heap copy of exactly the bytes and the terminator, so AddressSanitizer sees any read past it.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
    std::unique_ptr<char[]> p(new char[bytes.size() + 1]);
    std::memcpy(p.get(), bytes.data(), bytes.size());
    p[bytes.size()] = 0;
    return p;
}

std::string Str(const QelZString& s) { return static_cast<const char*>(s); }

int Sign(int v) { return (v > 0) - (v < 0); }

std::string Slash(const char* text) {
    QelZString out("stale");
    EXPECT_EQ(QelYPathSpecBasicFunctions::MakeUpSlushPathString(&out, text, 0), 0);
    return Str(out);
}

std::string Upper(const std::string& text) {
    auto p = Exact(text);
    return QelZKanji::jstrupr(p.get());
}

std::string Lower(const std::string& text) {
    auto p = Exact(text);
    return QelZKanji::jstrlwr(p.get());
}

}  // namespace

TEST(TextWalk, EveryWalkingFunctionKeepsCharactersWhole) {
    struct Row {
        const char* label;
        const char* text;
        char sep;              // the character searched for and removed
        int find, rfind;       // jstrfind, jstrReverseFind of sep
        const char* removed;   // Remove(sep)
        const char* upper;     // jstrupr
        const char* noTrail;   // RemoveLastBackSlash
        const char* appended;  // AppendLastBackSlash
        const char* name;      // GetFileName(text, 0), also what BaseName points at unless base
        const char* stem;      // GetFileName(text, 1)
        const char* ext;       // GetExtName(text, 0)
        const char* base;      // BaseName (null: the same as name)
        const char* slash;     // MakeUpSlushPathString
    };
    const Row rows[] = {
        {"Latin letter before /", "/Bilder/\xC3\x84/x.Jpg", '/', 0, 10,
         "Bilder\xC3\x84x.Jpg", "/BILDER/\xC3\x84/X.JPG", "/Bilder/\xC3\x84/x.Jpg",
         "/Bilder/\xC3\x84/x.Jpg\\", "x.Jpg", "x", "Jpg", nullptr, "/Bilder/\xC3\x84/x.Jpg"},
        {"Latin letter before a trailing \\", "D:\\Fotos\\\xC3\x9C\\", '\\', 2, 11,
         "D:Fotos\xC3\x9C", "D:\\FOTOS\\\xC3\x9C\\", "D:\\Fotos\\\xC3\x9C",
         "D:\\Fotos\\\xC3\x9C\\", "\xC3\x9C", "\xC3\x9C", "", "", "D:/Fotos/\xC3\x9C/"},
        {"Cyrillic letters before /", "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9F/img.cr2", '/', 0,
         12, "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\xD0\x9Fimg.cr2",
         "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9F/IMG.CR2",
         "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9F/img.cr2",
         "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9F/img.cr2\\", "img.cr2", "img", "cr2", nullptr,
         "/\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE/\xD0\x9F/img.cr2"},
        {"Japanese letter before \\", "C:\\\xE3\x81\x82\\x.jpg", '\\', 2, 6,
         "C:\xE3\x81\x82x.jpg", "C:\\\xE3\x81\x82\\X.JPG", "C:\\\xE3\x81\x82\\x.jpg",
         "C:\\\xE3\x81\x82\\x.jpg\\", "x.jpg", "x", "jpg", nullptr, "C:/\xE3\x81\x82/x.jpg"},
        {"Japanese letter before a letter", "\xE3\x81\x82" "a/b", '/', 4, 4, "\xE3\x81\x82" "ab",
         "\xE3\x81\x82" "A/B", "\xE3\x81\x82" "a/b", "\xE3\x81\x82" "a/b\\", "b", "b", "", nullptr,
         "\xE3\x81\x82" "a/b"},
        {"four-byte letter before /", "\xF0\x9F\xA4\x94/a.b", '/', 4, 4, "\xF0\x9F\xA4\x94" "a.b",
         "\xF0\x9F\xA4\x94/A.B", "\xF0\x9F\xA4\x94/a.b", "\xF0\x9F\xA4\x94/a.b\\", "a.b", "a", "b",
         nullptr, "\xF0\x9F\xA4\x94/a.b"},
        {"four-byte letter before \\", "\xF0\x9F\xA4\x94\\", '\\', 4, 4, "\xF0\x9F\xA4\x94",
         "\xF0\x9F\xA4\x94\\", "\xF0\x9F\xA4\x94", "\xF0\x9F\xA4\x94\\", "\xF0\x9F\xA4\x94",
         "\xF0\x9F\xA4\x94", "", "", "\xF0\x9F\xA4\x94/"},
        // Shift-JIS: ソ is 0x83 0x5C, 表 is 0x95 0x5C.
        {"Shift-JIS text ending in 0x83 0x5C", "C:\\\x83\x5C", '\\', 2, 2, "C:\x83\x5C",
         "C:\\\x83\x5C", "C:\\\x83\x5C", "C:\\\x83\x5C\\", "\x83\x5C", "\x83\x5C", "", nullptr,
         "C:/\x83\x5C"},
        {"Shift-JIS 0x5C second byte kept", "\x95\x5C\\a.b", '\\', 2, 2, "\x95\x5C" "a.b",
         "\x95\x5C\\A.B", "\x95\x5C\\a.b", "\x95\x5C\\a.b\\", "a.b", "a", "b", nullptr,
         "\x95\x5C/a.b"},
        {"Shift-JIS second byte that is a letter", "a\x82\x61/b", '/', 3, 3, "a\x82\x61" "b",
         "A\x82\x61/B", "a\x82\x61/b", "a\x82\x61/b\\", "b", "b", "", nullptr, "a\x82\x61/b"},
        {"lone lead byte at the end", "ab\\\x83", '\\', 2, 2, "ab\x83", "AB\\\x83", "ab\\\x83",
         "ab\\\x83\\", "\x83", "\x83", "", nullptr, "ab/\x83"},
        // Not UTF-8 (0x83 is a stray continuation byte), so the whole text is walked by the table,
        // also the part that looks like UTF-8: 0x82 0x5C is a pair there.
        {"malformed UTF-8", "\xE3\x81\x82\\\x83\x5C", '\\', -1, -1, "\xE3\x81\x82\\\x83\x5C",
         "\xE3\x81\x82\\\x83\x5C", "\xE3\x81\x82\\\x83\x5C", "\xE3\x81\x82\\\x83\x5C\\",
         "\xE3\x81\x82\\\x83\x5C", "\xE3\x81\x82\\\x83\x5C", "", nullptr, "\xE3\x81\x82\\\x83\x5C"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        auto text = Exact(r.text);
        const char* t = text.get();
        EXPECT_EQ(QelZKanji::jstrfind(t, r.sep), r.find);
        EXPECT_EQ(QelZKanji::jstrReverseFind(t, r.sep), r.rfind);
        // The separator with the character after it is found where the separator is.
        if (r.find >= 0 && t[r.find + 1] != 0) {
            const std::string pattern(t + r.find, 2);
            EXPECT_EQ(QelZKanji::jstrfind(t, pattern.c_str()), r.find);
        }

        QelZString s(t);
        EXPECT_EQ(s.Remove(static_cast<uint8_t>(r.sep)),
                  int(std::strlen(r.text) - std::strlen(r.removed)));
        EXPECT_EQ(Str(s), r.removed);

        // Case: only single-byte letters change, and the case-blind comparisons see no difference.
        const std::string upper = Upper(r.text), lower = Lower(r.text);
        EXPECT_EQ(upper, r.upper);
        EXPECT_EQ(Upper(lower), upper);
        EXPECT_EQ(QelZKanji::jstricmp(t, upper.c_str()), 0);
        EXPECT_EQ(QelZKanji::jstricmp(lower.c_str(), t), 0);
        EXPECT_EQ(QelZKanji::CompareCollectFilename(t, upper.c_str()), 0);

        EXPECT_EQ(Str(QelZString::RemoveLastBackSlash(t)), r.noTrail);
        EXPECT_EQ(Str(QelZString::AppendLastBackSlash(t)), r.appended);
        EXPECT_EQ(Str(QelZString::GetFileName(t, 0)), r.name);
        EXPECT_EQ(Str(QelZString::GetFileName(t, 1)), r.stem);
        EXPECT_EQ(Str(QelZString::GetExtName(t, 0)), r.ext);
        EXPECT_EQ(Str(QelZString::GetExtName(t, 1)), *r.ext ? std::string(".") + r.ext : "");
        const char* base = QelZString::BaseName(t);
        EXPECT_TRUE(base >= t && base <= t + std::strlen(t));
        EXPECT_STREQ(base, r.base ? r.base : r.name);
        EXPECT_EQ(Slash(t), r.slash);
    }
}

TEST(TextWalk, RemoveTakesWholeCharactersOnly) {
    struct Row {
        const char* text;
        uint16_t c;
        const char* expected;
        int removed;
    } const rows[] = {
        {"x\x83\x5C\x83\x5Cy", 0x835C, "xy", 2},        // a Shift-JIS pair
        {"\x83\x5C", '\\', "\x83\x5C", 0},              // a single byte equal to a second byte
        {"\x83\x5C\x5C", '\\', "\x83\x5C", 1},
        {"\x82\x61" "a", 'a', "\x82\x61", 1},
        {"a\xC3\xA9/\xC3\xA9", 0xC3A9, "a/", 2},        // a UTF-8 pair
        {"\xE3\x81\x82/", 0x8182, "\xE3\x81\x82/", 0},  // never the inside of a longer character
        {"\xD0\x9F/\xD0\x9F", '/', "\xD0\x9F\xD0\x9F", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        QelZString s(r.text);
        EXPECT_EQ(s.Remove(r.c), r.removed);
        EXPECT_EQ(Str(s), r.expected);
    }
}

TEST(TextWalk, ComparisonsOrderCharactersNotStrayBytes) {
    struct Row {
        const char* a;
        const char* b;
        int icmp;     // sign of jstricmp
        int collate;  // sign of CompareCollectFilename
    } const rows[] = {
        {"\xE3\x81\x82" "a", "\xE3\x81\x82" "A", 0, 0},
        {"\xD0\x9F" "x", "\xD0\x9F" "X", 0, 0},
        {"\xC3\x84x", "\xC3\xA4X", -1, -1},            // only ASCII letters fold
        {"\xE3\x81\x82/x", "\xE3\x81\x82.x", 1, 1},
        {"Z", "\xC3\x84", 1, -1},                      // signed bytes; letters before the rest
        {"\xD0\x9F", "\xE3\x81\x82", -1, -1},
        {"\xF0\x9F\xA4\x94", "\xE3\x81\x82", 1, 1},
        // The second byte of a Shift-JIS pair is part of the character, never a letter.
        {"\x82\x61x", "\x82\x41X", 1, 1},
        {"\x82\x61x", "\x82\x61X", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.a) + " / " + r.b));
        auto a = Exact(r.a);
        auto b = Exact(r.b);
        EXPECT_EQ(Sign(QelZKanji::jstricmp(a.get(), b.get())), r.icmp);
        EXPECT_EQ(Sign(QelZKanji::jstricmp(b.get(), a.get())), -r.icmp);
        EXPECT_EQ(Sign(QelZKanji::CompareCollectFilename(a.get(), b.get())), r.collate);
        EXPECT_EQ(Sign(QelZKanji::CompareCollectFilename(b.get(), a.get())), -r.collate);
    }
}

TEST(TextWalk, CharacterPositionsInUTF8) {
    // あ/ : a three-byte character, then a slash.
    auto t = Exact("\xE3\x81\x82/");
    const int first[] = {1, 0, 0, 0}, inside[] = {0, 1, 1, 0};
    for (int pos = 0; pos < 4; ++pos) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(QelZKanji::iskkanji1(t.get(), pos), first[pos]);
        EXPECT_EQ(QelZKanji::iskkanji2(t.get(), pos), inside[pos]);
    }
}

TEST(TextWalk, ForcedFormsWalkAsTold) {
    // The preference store knows its files' encoding and forces it.
    auto sj = Exact("\xE3\x81\x82" "a");  // well-formed UTF-8, read as Shift-JIS
    EXPECT_STREQ(QelZKanji::jstruprIn(sj.get(), kQelZCharSetShiftJIS), "\xE3\x81\x82" "a");
    EXPECT_STREQ(QelZKanji::jstrupr(sj.get()), "\xE3\x81\x82" "A");
    EXPECT_NE(QelZKanji::jstricmpIn("\xE3\x81\x82" "a", "\xE3\x81\x82" "A", kQelZCharSetShiftJIS),
              0);
    EXPECT_EQ(QelZKanji::jstrfindIn("\xC3\x84/", '/', kQelZCharSetShiftJIS), -1);
    EXPECT_EQ(QelZKanji::jstrfindIn("\x83\x5C", '\\', kQelZCharSetUTF8), 1);
    EXPECT_EQ(Str(QelZString::GetFileNameIn("\xC3\x84/x", 0, kQelZCharSetShiftJIS)), "\xC3\x84/x");
    QelZString out;
    QelYPathSpecBasicFunctions::MakeUpSlushPathStringIn(&out, "\x83\\", kQelZCharSetUTF8);
    EXPECT_STREQ(out, "\x83/");
    EXPECT_EQ(Slash("\x83\\"), "\x83\\");
}

// A folder tree with such names on disk: the search lists every file, sorts each folder by the
// collation order, and every path it gives splits into its folder, name and extension.
TEST(TextWalk, FileSearchOverAFolderTreeWithSuchNames) {
    morvelin_test::TempDir tmp;
    const std::string root = tmp.path();
    ASSERT_EQ(QelZCharSetOf(root.c_str()), kQelZCharSetUTF8);
    const char* const folders[] = {
        "\xC3\x9C",          // Ü
        "\xD0\x9F",          // П
        "\xE3\x81\x82",      // あ
        "\xF0\x9F\xA4\x94",  // a four-byte letter
        "\x83\x5C",          // ソ in Shift-JIS: its second byte is a backslash
    };
    for (const char* f : folders) ASSERT_EQ(mkdir((root + "/" + f).c_str(), 0755), 0) << f;
    const char* const files[] = {
        "a.jpg",
        "B.JPG",
        "\xC3\x9C/x.jpg",
        "\xC3\x9C/\xC3\x84pfel.cr2",
        "\xD0\x9F/\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.CR2",
        "\xE3\x81\x82/\xE5\x86\x99\xE7\x9C\x9F.jpg",
        "\xE3\x81\x82/notes.txt",  // not of a listed kind
        "\xF0\x9F\xA4\x94/z.jpg",
        "\x83\x5C/k.jpg",
    };
    for (const char* f : files) std::ofstream(root + "/" + f) << "x";

    const QelYPathSpecFileKind kinds[2] = {QelYPathSpecFileKind(".jpg"),
                                           QelYPathSpecFileKind(".cr2")};
    QelYPathSpecDirA dir;
    ASSERT_EQ(dir.Set(root.c_str()), 0);
    QelZListTemplate<QelYPathSpecA> list;
    ASSERT_EQ(QelYPathSpecUtil::SearchFiles(&list, dir, kinds, 2, -1), 0);

    // Letters ignore case and come before every other byte; folders are walked where met.
    const std::vector<std::string> expected = {
        "a.jpg",
        "B.JPG",
        "\x83\x5C/k.jpg",
        "\xC3\x9C/x.jpg",
        "\xC3\x9C/\xC3\x84pfel.cr2",
        "\xD0\x9F/\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.CR2",
        "\xE3\x81\x82/\xE5\x86\x99\xE7\x9C\x9F.jpg",
        "\xF0\x9F\xA4\x94/z.jpg",
    };
    std::vector<std::string> found;
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        const QelYPathSpecA& path = *list.Get(i);
        const std::string full = path.GetOSXFSObject().GetFullPathUTF8String();
        SCOPED_TRACE(testing::PrintToString(full));
        ASSERT_EQ(full.compare(0, root.size() + 1, root + "/"), 0);
        found.push_back(full.substr(root.size() + 1));

        const std::string rel = found.back();
        const size_t cut = rel.rfind('/');
        const std::string name = cut == std::string::npos ? rel : rel.substr(cut + 1);
        const std::string folder = full.substr(0, full.size() - name.size() - 1);
        const size_t dot = name.rfind('.');
        const std::string stem = name.substr(0, dot), ext = name.substr(dot + 1);

        const char* t = full.c_str();
        EXPECT_EQ(Str(QelZString::GetFileName(t, 0)), name);
        EXPECT_EQ(Str(QelZString::GetFileName(t, 1)), stem);
        EXPECT_EQ(Str(QelZString::GetExtName(t, 1)), "." + ext);
        EXPECT_STREQ(QelZString::BaseName(t), name.c_str());
        EXPECT_EQ(QelZKanji::jstrReverseFind(t, '/'), int(folder.size()));
        EXPECT_EQ(Str(QelZString::RemoveLastBackSlash((folder + "/").c_str())), folder);
        EXPECT_EQ(Str(QelZString::AppendLastBackSlash(folder.c_str())), folder + "\\");
        // Through the backslash form and back.
        QelZString back, again;
        QelYPathSpecBasicFunctions::MakeUpBackSlushPathString(&back, t);
        QelYPathSpecBasicFunctions::MakeUpSlushPathString(&again, back, 0);
        EXPECT_EQ(Str(again), full);
        // The path object holds the same parts.
        EXPECT_EQ(Str(path.GetFileName()), name);
        EXPECT_EQ(Str(path.GetBaseName()), stem);
        EXPECT_EQ(std::string(path.GetKind().GetKindText()), "." + ext);
    }
    EXPECT_EQ(found, expected);
}
