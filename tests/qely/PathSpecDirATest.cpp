#include "qely/QelYPathSpecDirA.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecDirR.h"
#include "qely/QelYPathSpecFolder.h"
#include "qely/QelYPathSpecR.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::ScopedCwd;
using morvelin_test::TempDir;

std::string Real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    std::free(r);
    return s;
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

QelYPathSpecDirA Dir(const char* text) {
    QelYPathSpecDirA d;
    EXPECT_EQ(d.Set(text), 0);
    return d;
}

std::string Text(const QelYPathSpecDirA& d) { return static_cast<const char*>(d.GetString()); }

class PathSpecDirA : public ::testing::Test {
protected:
    void SetUp() override {
        root = Real(tmp.path());
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/me").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/me/Pictures").c_str(), 0755), 0);
    }
    TempDir tmp;
    std::string root;  // tmp with symbolic links resolved
};

}  // namespace

TEST_F(PathSpecDirA, ExistingFoldersStoreTheResolvedPath) {
    const QelYPathSpecDirA d = Dir((root + "/me/./Pictures").c_str());
    EXPECT_EQ(Text(d), root + "/me/Pictures/");
    EXPECT_TRUE(d.GetOSXFSObject().IsDirectory());
    EXPECT_EQ(std::string(d.GetFileAccessObjectSlash()), root + "/me/Pictures/");

    EXPECT_EQ(Text(Dir((root + "/me/../me/Pictures/").c_str())), root + "/me/Pictures/");
    ASSERT_EQ(symlink((root + "/me/Pictures").c_str(), (root + "/pics").c_str()), 0);
    EXPECT_EQ(Text(Dir((root + "/pics").c_str())), root + "/me/Pictures/");
    {
        ScopedCwd cwd(root + "/me");
        EXPECT_EQ(Text(Dir("Pictures")), root + "/me/Pictures/");
    }
    EXPECT_EQ(Text(Dir("/")), "/");

    // An existing file gives the file's path without a final "/".
    Touch(root + "/me/a.txt");
    EXPECT_EQ(Text(Dir((root + "/me/a.txt").c_str())), root + "/me/a.txt");
}

TEST_F(PathSpecDirA, MissingFoldersKeepTheTextAndResolveLater) {
    QelYPathSpecDirA d = Dir((root + "/me/New").c_str());
    EXPECT_EQ(Text(d), root + "/me/New/");
    EXPECT_TRUE(d.GetOSXFSObject().IsEmpty());
    EXPECT_FALSE(d.Validate());
    EXPECT_TRUE(d.IsValid());  // a text is enough

    // Backslashes are converted but never resolved by Set; Validate resolves the result.
    std::string back = root + "/me/Pictures";
    for (char& c : back)
        if (c == '/') c = '\\';
    QelYPathSpecDirA b = Dir(back.c_str());
    EXPECT_EQ(Text(b), root + "/me/Pictures/");
    EXPECT_EQ(std::string(b.GetFileAccessObjectSlash()), "");
    EXPECT_TRUE(b.Validate());
    EXPECT_EQ(std::string(b.GetFileAccessObjectSlash()), root + "/me/Pictures/");

    // A folder that goes away does not validate on its old reference.
    ASSERT_EQ(mkdir((root + "/gone").c_str(), 0755), 0);
    QelYPathSpecDirA g = Dir((root + "/gone").c_str());
    ASSERT_TRUE(g.Validate());
    ASSERT_EQ(rmdir((root + "/gone").c_str()), 0);
    EXPECT_FALSE(g.Validate());
    EXPECT_EQ(Text(g), root + "/gone/");
    EXPECT_TRUE(g.GetOSXFSObject().IsEmpty());

    QelYPathSpecDirA n = Dir(nullptr);
    EXPECT_FALSE(n.IsValid());
}

TEST_F(PathSpecDirA, ResetKeepsTheReference) {
    QelYPathSpecDirA d = Dir((root + "/me").c_str());
    d.Reset();
    EXPECT_EQ(Text(d), "");
    EXPECT_TRUE(d.IsValid());
    EXPECT_EQ(std::string(d.GetFileAccessObjectSlash()), root + "/me/");
    // Equal to a folder of the same reference, not to a folder of another.
    QelYPathSpecDirA other = Dir((root + "/me").c_str());
    other.Reset();
    EXPECT_TRUE(d == other);
    QelYPathSpecDirA third = Dir((root + "/me/Pictures").c_str());
    third.Reset();
    EXPECT_FALSE(d == third);
    // A text on this side decides by the texts.
    EXPECT_FALSE(Dir((root + "/me").c_str()) == d);
}

TEST_F(PathSpecDirA, Equality) {
    const QelYPathSpecDirA none1, none2;
    EXPECT_TRUE(none1 == none2);
    EXPECT_FALSE(none1 == Dir("/x/"));
    EXPECT_FALSE(Dir("/x/") == none1);
    EXPECT_TRUE(Dir("/no/such/A") == Dir("/no/such/A/"));
    EXPECT_FALSE(Dir("/no/such/A") == Dir("/no/such/a"));
    EXPECT_TRUE(Dir("/no/such/A") != Dir("/no/such/a"));
    // Against a plain path text.
    EXPECT_TRUE(Dir("/no/such/A") == QelYPathSpecString("/no/such/A/"));
    EXPECT_TRUE(none1 == QelYPathSpecString());
    EXPECT_FALSE(none1 == QelYPathSpecString("/x/"));
}

TEST_F(PathSpecDirA, RecordsRoundTrip) {
    QelZString out;
    EXPECT_EQ(Dir("/a/b/").Write(&out), 0);
    EXPECT_STREQ(out, "0005/a/b/");

    QelYPathSpecDirA d = Dir((root + "/me").c_str());
    d.Write(&out);
    QelYPathSpecDirA r;
    EXPECT_EQ(r.Read(out), 0);
    EXPECT_EQ(Text(r), root + "/me/");
    EXPECT_FALSE(r.GetOSXFSObject().IsEmpty());

    // The longest text a record holds, and one byte more.
    std::string longest = "/";
    while (longest.size() < 4094) longest += "abcdefgh/";
    longest.resize(4094);
    longest += "/";
    ASSERT_EQ(longest.size(), 4095u);
    QelYPathSpecDirA big = Dir(longest.c_str());
    big.Write(&out);
    EXPECT_EQ(std::string(out), "0FFF" + longest);
    QelYPathSpecDirA back;
    EXPECT_EQ(back.Read(out), 0);
    EXPECT_EQ(Text(back), longest);
    QelYPathSpecDirA tooLong = Dir((longest + "x").c_str());
    tooLong.Write(&out);
    EXPECT_STREQ(out, "");
    QelYPathSpecDirA().Write(&out);
    EXPECT_STREQ(out, "");

    struct Case {
        const char* record;
        int16_t status;
        const char* text;
    };
    const Case cases[] = {
        {"", -1, ""},
        {"2005/a/b/", -1, ""},
        {"x", -1, ""},
        {"0009/a/b/", 0, ""},  // the stated length exceeds the text
        {"1005/a/b/", 0, ""},  // tag 1 carries nothing
        {"00", 0, ""},
        {"0005/a/b/0002/c", 0, "/a/b/"},  // only the first record
        {"0004/a/b", 0, "/a/b/"},
        {"000a/a/b/c/d/e", 0, "/a/b/c/d/e/"},
    };
    for (const Case& c : cases) {
        QelYPathSpecDirA x = Dir("/previous/");
        EXPECT_EQ(x.Read(c.record), c.status) << c.record;
        EXPECT_EQ(Text(x), c.text) << c.record;
    }
    QelYPathSpecDirA x = Dir("/previous/");
    EXPECT_EQ(x.Read(nullptr), -1);
}

TEST_F(PathSpecDirA, DisplayTexts) {
    const QelYPathSpecDirA d = Dir("/Users/me/Pictures/");  // 19 characters, not on disk
    EXPECT_STREQ(d.GetDisplayString(10), "...ctures/");
    EXPECT_STREQ(d.GetDisplayString(19), "/Users/me/Pictures/");
    EXPECT_STREQ(d.GetDisplayString(18), "...rs/me/Pictures/");
    EXPECT_STREQ(d.GetDisplayString(3), "...");
    EXPECT_STREQ(d.GetDisplayString(2), "");
    EXPECT_STREQ(d.GetDisplayString(0), "");
    EXPECT_STREQ(d.GetDisplayString(-1), "/Users/me/Pictures/");
    // Shortening never cuts a character apart.
    const QelYPathSpecDirA j = Dir("/\xE5\x86\x99\xE7\x9C\x9F/\xE6\x97\xA5/");  // 6 characters
    EXPECT_STREQ(j.GetDisplayString(6), "/\xE5\x86\x99\xE7\x9C\x9F/\xE6\x97\xA5/");
    EXPECT_STREQ(j.GetDisplayString(5), "...\xE6\x97\xA5/");
    EXPECT_STREQ(j.GetDisplayString(4), ".../");
    // The display name is the access form.
    EXPECT_STREQ(d.GetDisplayName(), "\\Users\\me\\Pictures");
    EXPECT_STREQ(d.GetFileAccessObject(), "\\Users\\me\\Pictures");
}

TEST_F(PathSpecDirA, FolderNamesAndJoins) {
    EXPECT_STREQ(static_cast<QelYPathSpecFolder>(Dir("/Users/me/Pictures/")).GetBaseName(),
                 "Pictures");
    EXPECT_STREQ(static_cast<QelYPathSpecFolder>(Dir("/")).GetBaseName(), "");
    EXPECT_STREQ(static_cast<QelYPathSpecFolder>(QelYPathSpecDirA()).GetBaseName(), "");

    QelYPathSpecDirR rel;
    rel.Set("Pictures");
    const QelYPathSpecDirA joined = Dir((root + "/me").c_str()) + rel;
    EXPECT_EQ(Text(joined), root + "/me/Pictures/");
    EXPECT_FALSE(joined.GetOSXFSObject().IsEmpty());
    rel.Set("Later");
    EXPECT_EQ(Text(Dir((root + "/me").c_str()) + rel), root + "/me/Later/");

    const QelYPathSpecA file = Dir((root + "/me").c_str()) + QelYPathSpecFile("a.jpg");
    EXPECT_EQ(std::string(file.GetOSXFSObject().GetFullPathUTF8String()), root + "/me/a.jpg");
    QelYPathSpecR r;
    r.Set("Pictures/b.tif");
    const QelYPathSpecA below = Dir((root + "/me").c_str()) + r;
    EXPECT_EQ(std::string(below.GetOSXFSObject().GetFullPathUTF8String()),
              root + "/me/Pictures/b.tif");
}

TEST_F(PathSpecDirA, CopiesCarryTextAndReference) {
    QelYPathSpecDirA d = Dir((root + "/me").c_str());
    QelYPathSpecDirA copy(d);
    EXPECT_EQ(Text(copy), root + "/me/");
    copy.Reset();
    EXPECT_TRUE(copy == d);   // no text here: the references decide
    EXPECT_FALSE(d == copy);  // a text here: the texts decide
    QelYPathSpecDirA assigned = Dir("/elsewhere/");
    assigned.GetFileAccessObject();
    assigned = d;
    EXPECT_EQ(Text(assigned), root + "/me/");
    std::string access = root + "/me";
    for (char& c : access)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(assigned.GetFileAccessObject()), access);
    EXPECT_EQ(std::string(assigned.GetFileAccessObjectSlash()), root + "/me/");

    EXPECT_EQ(d.GetDriveNumber(), -1);
    EXPECT_EQ(d.GetAvailableBytes(), ~uint64_t(0));
    EXPECT_TRUE(d.IsEmptyDirA());
    EXPECT_EQ(d.RemoveDirectory(), 0);
    struct stat st;
    EXPECT_EQ(stat((root + "/me").c_str(), &st), 0);  // nothing was removed
}
