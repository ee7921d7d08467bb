// The compatibility folder search and the Win32-style file functions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "qely/CFileFind.h"
#include "qely/QelYCompatFile.h"
#include "support/TestSupport.h"

namespace {

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> out;
    CFileFind f;
    bool more = f.FindFile(path.c_str());
    while (more) {
        more = f.FindNextFile();
        out.push_back(static_cast<const char*>(f.GetFileName()));
    }
    return out;
}

TEST(CompatFileFind, PatternTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.icc", "a.icc", true},     {"*.icc", "b.icc", true},    {"*.icc", "c.txt", false},
        {"*.jpg", "a.b.jpg", true},   {"abc*", "abc", true},       {"abc*", "abcd", true},
        {"abc*", "ab", false},        {"a?c", "abc", true},        {"a?c", "ac", false},
        {"*.*", "noextension", true}, {"*", "", true},             {"", "x", false},
        {"*a*b", "xaxxbyb", true},    {"*a*b", "xaxxbyc", false},  {"**x", "x", true},
        {"?*", "", false},            {"img_????.cr2", "img_0001.cr2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileFind::MatchPattern(c.pattern, c.name), c.match)
            << c.pattern << " / " << c.name;
}

TEST(CompatFileFind, SearchesOneFolderInNameOrder) {
    morvelin_test::TempDir dir;
    Put(dir.file("b.ICC"), "2");
    Put(dir.file("a.icc"), "1");
    Put(dir.file("c.txt"), "3");
    Put(dir.file(".hidden.icc"), "4");
    mkdir(dir.file("sub.icc").c_str(), 0755);
    Put(dir.file("sub.icc") + "/inner.icc", "5");

    const std::vector<std::string> found = Names(dir.file("*.icc"));
    EXPECT_EQ(found, (std::vector<std::string>{".hidden.icc", "a.icc", "b.ICC", "sub.icc"}));

    CFileFind f;
    ASSERT_TRUE(f.FindFile(dir.file("B.*").c_str()));
    EXPECT_FALSE(f.FindNextFile());  // the only match
    EXPECT_STREQ(f.GetFileName(), "b.ICC");
    EXPECT_STREQ(f.GetFileTitle(), "b");
    EXPECT_STREQ(f.GetFilePath(), (dir.path() + "/b.ICC").c_str());
    EXPECT_FALSE(f.IsDirectory());
    EXPECT_FALSE(f.IsDots());
    EXPECT_TRUE(f.IsMatch("b.txt"));
    EXPECT_FALSE(f.IsMatch("B.txt"));  // the name's case is kept
    EXPECT_FALSE(f.FindNextFile());

    ASSERT_TRUE(f.FindFile(dir.file("sub*").c_str()));
    f.FindNextFile();
    EXPECT_TRUE(f.IsDirectory());
    f.Close();
    EXPECT_FALSE(f.FindNextFile());

    EXPECT_TRUE(Names(dir.file("*.raw")).empty());
    EXPECT_TRUE(Names(dir.file("missing/*.icc")).empty());
    {
        morvelin_test::ScopedCwd cwd(dir.path());
        EXPECT_EQ(Names("c.*"), std::vector<std::string>{"c.txt"});
    }
}

TEST(CompatFileFind, Titles) {
    morvelin_test::TempDir dir;
    Put(dir.file("archive.tar.gz"), "");
    Put(dir.file("README"), "");
    CFileFind f;
    ASSERT_TRUE(f.FindFile(dir.file("archive*").c_str()));
    f.FindNextFile();
    EXPECT_STREQ(f.GetFileTitle(), "archive.tar");
    ASSERT_TRUE(f.FindFile(dir.file("readme").c_str()));
    f.FindNextFile();
    EXPECT_STREQ(f.GetFileTitle(), "README");
}

TEST(CompatFileFunctions, CopyDeleteRemove) {
    morvelin_test::TempDir dir;
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
    Put(a, "source");
    Put(b, "target");
    chmod(a.c_str(), 0640);
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), true));
    EXPECT_EQ(morvelin_test::ReadWholeFile(b), "target");
    EXPECT_TRUE(CopyFile(a.c_str(), b.c_str(), false));
    EXPECT_EQ(morvelin_test::ReadWholeFile(b), "source");
    const std::string c = dir.file("c.bin");
    EXPECT_TRUE(CopyFile(a.c_str(), c.c_str(), true));
    struct stat st;
    ASSERT_EQ(stat(c.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(CopyFile(dir.file("missing").c_str(), c.c_str(), false));
    EXPECT_FALSE(CopyFile(dir.path().c_str(), c.c_str(), false));  // a folder is no file
    EXPECT_FALSE(CopyFile(a.c_str(), dir.file("no/such/x").c_str(), false));
    // No leftovers beside the targets.
    EXPECT_EQ(Names(dir.file("*")).size(), 3u);

    EXPECT_TRUE(DeleteFile(c.c_str()));
    EXPECT_FALSE(Exists(c));
    EXPECT_FALSE(DeleteFile(c.c_str()));
    mkdir(dir.file("d").c_str(), 0755);
    EXPECT_FALSE(DeleteFile(dir.file("d").c_str()));
    Put(dir.file("d/x"), "");
    EXPECT_FALSE(RemoveDirectory(dir.file("d").c_str()));  // not empty
    EXPECT_TRUE(DeleteFile(dir.file("d/x").c_str()));
    EXPECT_TRUE(RemoveDirectory(dir.file("d").c_str()));
    EXPECT_FALSE(Exists(dir.file("d")));

    uint32_t spc = 0, bps = 0, freeC = 0, total = 0;
    EXPECT_TRUE(GetDiskFreeSpace("ignored", &spc, &bps, &freeC, &total));
    EXPECT_EQ(spc, 1u);
    EXPECT_GT(bps, 0u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeC, total);
    EXPECT_TRUE(GetDiskFreeSpace(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetFullPathName(".", 0, nullptr, nullptr), 0u);
}

}  // namespace
