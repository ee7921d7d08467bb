#include <string>

#include <gtest/gtest.h>

#include "qely/QelYPathSpecBasicFunctions.h"
#include "qely/QelYPathSpecFile.h"
#include "qely/QelYPathSpecFolder.h"
#include "qely/QelYPathSpecString.h"

namespace {

using Fn = QelYPathSpecBasicFunctions;

// The slash form through the forced walk; when the text itself asks for that walk, the judged
// form must give the same.
std::string Slash(const char* text, QelZCharSet cs) {
    QelZString out("stale");
    EXPECT_EQ(Fn::MakeUpSlushPathStringIn(&out, text, cs), 0);
    if (QelZCharSetOf(text) == cs) {
        QelZString judged("stale");
        EXPECT_EQ(Fn::MakeUpSlushPathString(&judged, text, 0), 0);
        EXPECT_STREQ(judged, out);
    }
    return static_cast<const char*>(out);
}

std::string Access(const char* text) {
    QelZString out("stale");
    EXPECT_EQ(Fn::MakeUpBackSlushPathString(&out, text), 0);
    return static_cast<const char*>(out);
}

}  // namespace

TEST(PathSpecText, SlashFormConvertsBackslashesByCharacters) {
    struct Case {
        const char* in;
        QelZCharSet cs;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\dir\\name", kQelZCharSetUTF8, "C:/dir/name"},
        {"/a/b/", kQelZCharSetUTF8, "/a/b/"},
        {"\\\\", kQelZCharSetUTF8, "//"},
        {"", kQelZCharSetUTF8, ""},
        {nullptr, kQelZCharSetUTF8, ""},
        // UTF-8: a byte below 0x80 is always a character of its own, whatever precedes it.
        {"\xE5\x86\x99\\x", kQelZCharSetUTF8, "\xE5\x86\x99/x"},
        {"\x95\\a", kQelZCharSetUTF8, "\x95/a"},  // forced: the stray 0x95 is one byte
        // Shift-JIS: 0x5C after a lead byte is the second byte of a character and stays.
        {"\x95\x5C\\a", kQelZCharSetShiftJIS, "\x95\x5C/a"},
        {"\\\x81\x5C\x81\\", kQelZCharSetShiftJIS, "/\x81\x5C\x81\\"},
        {"a\\\x95", kQelZCharSetShiftJIS, "a/\x95"},
    };
    for (const Case& c : cases) EXPECT_EQ(Slash(c.in, c.cs), c.out) << (c.in ? c.in : "(null)");

    // Converting a string's own text into it works.
    QelZString self("a\\b\\c");
    Fn::MakeUpSlushPathString(&self, self);
    EXPECT_STREQ(self, "a/b/c");
}

TEST(PathSpecText, AccessFormDropsTheLastSlashAndTurnsSeparators) {
    EXPECT_EQ(Access("/Users/me/Pictures/"), "\\Users\\me\\Pictures");
    EXPECT_EQ(Access("/Users/me/file.jpg"), "\\Users\\me\\file.jpg");
    EXPECT_EQ(Access("rel/dir//"), "rel\\dir\\");
    EXPECT_EQ(Access("/"), "");
    EXPECT_EQ(Access(""), "");
    EXPECT_EQ(Access(nullptr), "");
}

TEST(PathSpecText, SearchAndIdentity) {
    EXPECT_EQ(Fn::FindExtension("a.b.cr2"), 3);
    EXPECT_EQ(Fn::FindExtension("README"), -1);
    EXPECT_EQ(Fn::FindExtension(nullptr), -1);
    EXPECT_EQ(Fn::FindLastDirectory("/a/b/c"), 4);
    EXPECT_EQ(Fn::FindLastDirectory("c"), -1);
    EXPECT_TRUE(Fn::ComparePathName("/a/B.jpg", "/a/B.jpg"));
    EXPECT_FALSE(Fn::ComparePathName("/a/B.jpg", "/a/b.jpg"));
    EXPECT_TRUE(Fn::ComparePathName(nullptr, ""));

    EXPECT_EQ(Fn::CountCharacters("ab"), 2);
    EXPECT_EQ(Fn::CountCharacters("\xE5\x86\x99\xE7\x9C\x9F/"), 3);
    EXPECT_EQ(Fn::CountCharacters("\xFF\xE5"), 2);  // malformed bytes count one each
    EXPECT_STREQ(Fn::LastCharacters("\xE5\x86\x99\xE7\x9C\x9F/", 2), "\xE7\x9C\x9F/");
    EXPECT_STREQ(Fn::LastCharacters("abc", 5), "abc");
    EXPECT_STREQ(Fn::LastCharacters("abc", 0), "");
}

TEST(PathSpecText, PathStringSetters) {
    QelYPathSpecString s("C:\\dir\\name");
    EXPECT_STREQ(s.GetString(), "C:/dir/name");
    EXPECT_TRUE(s.IsValid());
    s.SetStringNoConvertSlash("C:\\dir\\name");
    EXPECT_STREQ(s.GetString(), "C:\\dir\\name");
    s.Read("x\\y");
    EXPECT_STREQ(s.GetString(), "x/y");

    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"/a/b", "/a/b/"}, Case{"/a/b/", "/a/b/"}, Case{"\\a\\b", "/a/b/"},
                          Case{"", ""}, Case{nullptr, ""}, Case{"/", "/"}}) {
        s.SetStringWithSlush(c.in);
        EXPECT_STREQ(s.GetString(), c.out) << (c.in ? c.in : "(null)");
    }
    s.SetString(nullptr);
    EXPECT_FALSE(s.IsValid());
    QelZString out("stale");
    s.SetString("/p/q");
    EXPECT_EQ(s.Write(&out), 0);
    EXPECT_STREQ(out, "/p/q");
    EXPECT_STREQ(s.GetDisplayString(2), "/p/q");

    // Path identity tells letter case apart.
    EXPECT_TRUE(QelYPathSpecString("/a/b") == QelYPathSpecString("/a\\b"));
    EXPECT_TRUE(QelYPathSpecString("/a/b") != QelYPathSpecString("/A/b"));

    // Copies never share: changing the copy leaves the original.
    QelYPathSpecString copy(s);
    copy.SetString("/other");
    EXPECT_STREQ(s.GetString(), "/p/q");
    EXPECT_EQ(copy.GetRefCount(), 0);
}

TEST(PathSpecText, FileNamesSplitAtTheLastDot) {
    struct Case {
        const char* name;
        const char* base;
        const char* ext;
    };
    const Case cases[] = {
        {"IMG_0001.CR2", "IMG_0001", ".CR2"},
        {"README", "README", ""},
        {".profile", "", ".profile"},
        {"a.", "a", "."},
        {"a.b.cr2", "a.b", ".cr2"},
        {"", "", ""},
        {"\xE5\x86\x99\xE7\x9C\x9F.jpg", "\xE5\x86\x99\xE7\x9C\x9F", ".jpg"},
        {"back\\slash.tif", "back\\slash", ".tif"},
        {"...", "..", "."},
    };
    for (const Case& c : cases) {
        QelYPathSpecFile f;
        f.SetAppFileKindID(QelYPathSpecFile::APPFILEKIND_JPEG);
        EXPECT_EQ(f.SetFileName(c.name), 0) << c.name;
        EXPECT_STREQ(f.GetBaseName(), c.base) << c.name;
        EXPECT_STREQ(f.GetKind().GetKindText(), c.ext) << c.name;
        EXPECT_EQ(f.GetAppFileKindID(), -1) << c.name;
        EXPECT_STREQ(f.GetFileName(), c.name);
        QelZString out;
        f.Write(&out);
        EXPECT_STREQ(out, c.name);
        EXPECT_EQ(f.IsValid(), *c.base != '\0') << c.name;
    }
    QelYPathSpecFile n(nullptr);
    EXPECT_STREQ(n.GetFileName(), "");
}

TEST(PathSpecText, FileNamesNeverLeaveTheirFolder) {
    for (const char* bad : {".", "..", "a/b.jpg", "../x.jpg", "/", "dir/"}) {
        QelYPathSpecFile f("keep.jpg");
        EXPECT_EQ(f.SetFileName(bad), QelYPathSpecFile::kErrUnsafeName) << bad;
        EXPECT_STREQ(f.GetFileName(), "") << bad;
        EXPECT_FALSE(f.IsValid());
        EXPECT_EQ(QelYPathSpecFile(bad).GetFileName(), QelZString()) << bad;
    }
    // Base names and kinds that would make a bad name with the other part.
    QelYPathSpecFile f("x.jpg");
    EXPECT_EQ(f.SetBaseName("../up"), QelYPathSpecFile::kErrUnsafeName);
    EXPECT_STREQ(f.GetFileName(), "");
    f.SetFileName("x.");
    EXPECT_EQ(f.SetBaseName(""), QelYPathSpecFile::kErrUnsafeName);  // would be "."
    f.SetFileName("x.");
    EXPECT_EQ(f.SetBaseName("."), QelYPathSpecFile::kErrUnsafeName);  // would be ".."
    f.SetFileName("x");
    EXPECT_EQ(f.SetBaseName(".."), QelYPathSpecFile::kErrUnsafeName);
    f.SetFileName("x");
    EXPECT_EQ(f.SetKind(QelYPathSpecFileKind("./y")), QelYPathSpecFile::kErrUnsafeName);
    EXPECT_STREQ(f.GetFileName(), "");
    // Dots alongside other characters are ordinary names.
    f.SetFileName("x");
    EXPECT_EQ(f.SetBaseName("..."), 0);
    EXPECT_EQ(f.SetBaseName("..a"), 0);
    EXPECT_STREQ(f.GetFileName(), "..a");
    EXPECT_TRUE(QelYPathSpecFile::IsSafeComponent(""));
    EXPECT_TRUE(QelYPathSpecFile::IsSafeComponent(".hidden"));
    EXPECT_FALSE(QelYPathSpecFile::IsSafeComponent("a/"));
}

TEST(PathSpecText, FilePartsAndKinds) {
    QelYPathSpecFile f("IMG_0001.CR2");
    f.SetAppFileKindID(QelYPathSpecFile::APPFILEKIND_CR2);
    f.MakeLowerKind();
    EXPECT_STREQ(f.GetFileName(), "IMG_0001.cr2");
    EXPECT_EQ(f.GetAppFileKindID(), 204);
    f.MakeUpperKind();
    EXPECT_STREQ(f.GetFileName(), "IMG_0001.CR2");
    EXPECT_EQ(f.SetBaseName("C:\\raw"), 0);  // no separator conversion
    EXPECT_STREQ(f.GetBaseName(), "C:\\raw");
    EXPECT_EQ(f.GetAppFileKindID(), 204);
    QelYPathSpecFileKind k(".tif");
    k.SetAppFileKindID(QelYPathSpecFile::APPFILEKIND_OWN_TIFF);
    f.SetKind(k);
    EXPECT_STREQ(f.GetFileName(), "C:\\raw.tif");
    EXPECT_EQ(f.GetAppFileKindID(), 400);
    QelYPathSpecFile copy(f);
    QelYPathSpecFile assigned;
    assigned = f;
    EXPECT_EQ(copy.GetAppFileKindID(), 400);
    EXPECT_EQ(assigned.GetAppFileKindID(), 400);
    EXPECT_STREQ(assigned.GetFileName(), "C:\\raw.tif");
    f.ResetKind();
    EXPECT_STREQ(f.GetFileName(), "C:\\raw");
    EXPECT_EQ(f.GetAppFileKindID(), -1);
    f.Reset();
    EXPECT_STREQ(f.GetFileName(), "");
    EXPECT_EQ(f.Read("z.psd"), 0);
    EXPECT_STREQ(f.GetFileName(), "z.psd");
}

TEST(PathSpecText, FileDisplayTexts) {
    const QelYPathSpecFile f("IMG_0001.CR2");
    for (int32_t w : {-1, 0, 5, 100}) EXPECT_STREQ(f.GetDisplayString(w), "IMG_0001.CR2") << w;
    for (int32_t w : {1, 2, 4}) EXPECT_STREQ(f.GetDisplayString(w), ".CR2") << w;
    const QelYPathSpecFile plain("README");
    for (int32_t w : {-1, 0, 1, 3, 6, 7}) EXPECT_STREQ(plain.GetDisplayString(w), "README") << w;
    // Widths count characters, not bytes.
    const QelYPathSpecFile wide("a.\xE5\x86\x99");
    EXPECT_STREQ(wide.GetDisplayString(2), ".\xE5\x86\x99");
    EXPECT_STREQ(wide.GetDisplayString(3), "a.\xE5\x86\x99");
}

TEST(PathSpecText, FileNameIdentityIsExact) {
    EXPECT_TRUE(QelYPathSpecFile("a.jpg") == QelYPathSpecFile("a.jpg"));
    EXPECT_FALSE(QelYPathSpecFile("IMG.CR2") == QelYPathSpecFile("img.cr2"));
    EXPECT_FALSE(QelYPathSpecFile("IMG.CR2") == QelYPathSpecFile("IMG.cr2"));
    EXPECT_TRUE(QelYPathSpecFile("IMG.CR2") != QelYPathSpecFile("IMG.cr2"));
    // ... while the kinds of those names match.
    EXPECT_TRUE(QelYPathSpecFile("IMG.CR2").GetKind() == QelYPathSpecFile("IMG.cr2").GetKind());
    // One name on disk is one name, however base name and extension were set.
    QelYPathSpecFile x("a.b.c");
    QelYPathSpecFile y;
    y.SetBaseName("a");
    y.SetKind(QelYPathSpecFileKind(".b.c"));
    EXPECT_TRUE(x == y);
    y.SetBaseName("a.");
    EXPECT_FALSE(x == y);
    EXPECT_FALSE(QelYPathSpecFile("ab") == QelYPathSpecFile("a"));
    EXPECT_FALSE(QelYPathSpecFile("a") == QelYPathSpecFile("a."));
    EXPECT_TRUE(QelYPathSpecFile() == QelYPathSpecFile(""));
}

TEST(PathSpecText, FolderNames) {
    QelYPathSpecFolder folder;
    EXPECT_FALSE(folder.IsValid());
    EXPECT_EQ(folder.Set("Pic\\tures"), 0);
    EXPECT_STREQ(folder.GetBaseName(), "Pic/tures");
    EXPECT_STREQ(folder.GetFileName(), "Pic/tures");
    folder.Set(nullptr);
    EXPECT_STREQ(folder.GetFileName(), "");
}

TEST(PathSpecText, SerialisedRecords) {
    EXPECT_STREQ(Fn::CreateSerializeString('0', QelZString("abc")), "0003abc");
    EXPECT_STREQ(Fn::CreateSerializeString('0', QelZString("/a/b.jpg")), "0008/a/b.jpg");
    EXPECT_STREQ(Fn::CreateSerializeString('1', QelZString("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")),
                 "1022xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    EXPECT_STREQ(Fn::CreateSerializeString('0', QelZString()), "");
    const std::string longest(4095, 'p');
    EXPECT_EQ(std::string(Fn::CreateSerializeString('0', QelZString(longest.c_str()))),
              "0FFF" + longest);
    const std::string tooLong(4096, 'p');
    EXPECT_STREQ(Fn::CreateSerializeString('0', QelZString(tooLong.c_str())), "");

    struct Case {
        const char* record;
        int16_t status;
        char tag;
        int32_t length;
    };
    const Case cases[] = {
        {"0003abc", 0, '0', 3},
        {"0003abcdef", 0, '0', 3},  // only the first record is taken
        {"100Aabcdefghij", 0, '1', 10},
        {"000aabcdefghij", 0, '0', 10},  // lower-case digits are read too
        {"0000", 0, '0', 0},
        {"0004abc", Fn::kRecordTruncated, 0, 0},
        {"000", Fn::kRecordTruncated, 0, 0},
        {"0", Fn::kRecordTruncated, 0, 0},
        {"00G1abc", Fn::kRecordTruncated, 0, 0},  // G counts as 255: far beyond the text
        {"2003abc", Fn::kRecordBadTag, 0, 0},
        {"", Fn::kRecordBadTag, 0, 0},
    };
    for (const Case& c : cases) {
        char tag = 0;
        int32_t length = 0;
        const int32_t n = static_cast<int32_t>(std::string(c.record).size());
        EXPECT_EQ(Fn::ParseSerializeRecord(c.record, n, &tag, &length), c.status) << c.record;
        if (c.status == 0) {
            EXPECT_EQ(tag, c.tag) << c.record;
            EXPECT_EQ(length, c.length) << c.record;
        }
    }
    // The count of bytes given bounds the reading, not the terminator.
    EXPECT_EQ(Fn::ParseSerializeRecord("0003abc", 6, nullptr, nullptr), Fn::kRecordTruncated);
    EXPECT_EQ(Fn::ParseSerializeRecord("0003abc", 3, nullptr, nullptr), Fn::kRecordTruncated);
}
