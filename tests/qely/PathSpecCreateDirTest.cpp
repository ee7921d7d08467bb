#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qely/QelYPathSpecDirA.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::TempDir;

std::string Real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    std::free(r);
    return s;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

QelYPathSpecDirA Dir(const std::string& text) {
    QelYPathSpecDirA d;
    d.Set(text.c_str());
    return d;
}

class PathSpecCreateDir : public ::testing::Test {
protected:
    void SetUp() override {
        root = Real(tmp.path());
        ASSERT_FALSE(root.empty());
    }
    TempDir tmp;
    std::string root;
};

}  // namespace

TEST_F(PathSpecCreateDir, MakesEveryMissingLevel) {
    QelYPathSpecDirA d = Dir(root + "/one/two/three");
    ASSERT_FALSE(d.Validate());
    EXPECT_EQ(d.CreateDirectoryRecursive(), 1);
    EXPECT_TRUE(IsFolder(root + "/one/two/three"));
    EXPECT_EQ(std::string(d.GetString()), root + "/one/two/three/");
    EXPECT_TRUE(d.GetOSXFSObject().IsDirectory());
    EXPECT_EQ(d.GetOSXFSObject().GetFullPathUTF8String(), root + "/one/two/three/");

    // Doubled separators disappear; the folder ends up set to its real path.
    QelYPathSpecDirA doubled = Dir(root + "//x//y///z/");
    EXPECT_EQ(doubled.CreateDirectoryRecursive(), 1);
    EXPECT_TRUE(IsFolder(root + "/x/y/z"));
    EXPECT_EQ(std::string(doubled.GetString()), root + "/x/y/z/");

    // Names in UTF-8 are made as they are.
    QelYPathSpecDirA named = Dir(root + "/\xE5\x86\x99\xE7\x9C\x9F/sub folder");
    EXPECT_EQ(named.CreateDirectoryRecursive(), 1);
    EXPECT_TRUE(IsFolder(root + "/\xE5\x86\x99\xE7\x9C\x9F/sub folder"));
}

TEST_F(PathSpecCreateDir, ExistingFoldersAndTheRoot) {
    ASSERT_EQ(mkdir((root + "/here").c_str(), 0755), 0);
    std::ofstream(root + "/here/keep.txt") << "k";
    QelYPathSpecDirA d = Dir(root + "/here");
    EXPECT_EQ(d.CreateDirectoryRecursive(), 1);
    EXPECT_TRUE(Exists(root + "/here/keep.txt"));

    QelYPathSpecDirA top = Dir("/");
    EXPECT_EQ(top.CreateDirectoryRecursive(), 1);
    EXPECT_EQ(std::string(top.GetString()), "/");

    QelYPathSpecDirA empty;
    EXPECT_EQ(empty.CreateDirectoryRecursive(), 0);
}

TEST_F(PathSpecCreateDir, RelativeTextsAreRefused) {
    // A relative text would otherwise be read from the root of the file system.
    const std::string name = "morvelin-relative-" + std::to_string(getpid());
    QelYPathSpecDirA d = Dir(name + "/inner");
    EXPECT_EQ(d.CreateDirectoryRecursive(), 0);
    EXPECT_FALSE(Exists("/inner"));
    EXPECT_FALSE(Exists("/" + name));
    EXPECT_FALSE(Exists(name));
}

TEST_F(PathSpecCreateDir, ComponentsThatAreNoFolders) {
    std::ofstream(root + "/file") << "f";
    // A file in the middle of the path.
    QelYPathSpecDirA below = Dir(root + "/file/sub/deeper");
    EXPECT_EQ(below.CreateDirectoryRecursive(), 0);
    // A file as the last component: there is no folder at the end.
    QelYPathSpecDirA last;
    last.Set((root + "/file/").c_str());
    EXPECT_EQ(last.CreateDirectoryRecursive(), 0);
    EXPECT_FALSE(IsFolder(root + "/file"));

    // Folders made before a failure stay.
    ASSERT_EQ(mkdir((root + "/a").c_str(), 0755), 0);
    std::ofstream(root + "/a/stop") << "s";
    QelYPathSpecDirA partial = Dir(root + "/made/a/../../a/stop/x");
    EXPECT_EQ(partial.CreateDirectoryRecursive(), 0);
    EXPECT_TRUE(IsFolder(root + "/made/a"));
}

TEST_F(PathSpecCreateDir, SymbolicLinksToFoldersAreFollowed) {
    ASSERT_EQ(mkdir((root + "/target").c_str(), 0755), 0);
    ASSERT_EQ(symlink((root + "/target").c_str(), (root + "/link").c_str()), 0);
    QelYPathSpecDirA d = Dir(root + "/link/inside/more");
    EXPECT_EQ(d.CreateDirectoryRecursive(), 1);
    EXPECT_TRUE(IsFolder(root + "/target/inside/more"));
    EXPECT_EQ(std::string(d.GetString()), root + "/target/inside/more/");

    // A link that leads nowhere is no folder.
    ASSERT_EQ(symlink((root + "/nothing").c_str(), (root + "/dangling").c_str()), 0);
    QelYPathSpecDirA dangling = Dir(root + "/dangling/x");
    EXPECT_EQ(dangling.CreateDirectoryRecursive(), 0);
    EXPECT_FALSE(Exists(root + "/nothing"));
}

namespace {

// The names in a folder, sorted.
std::string Listing(const std::string& dir) {
    std::string names;
    if (DIR* d = opendir(dir.c_str())) {
        std::vector<std::string> all;
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                all.push_back(e->d_name);
        closedir(d);
        std::sort(all.begin(), all.end());
        for (const std::string& n : all) names += n + ";";
    }
    return names;
}

const char* const kProbeA = "$$$QEL_WrChk00.$$$";
const char* const kProbeB = "$$$QEL_WrChk01.$$$";

}  // namespace

TEST_F(PathSpecCreateDir, WritableFoldersLeaveNoProbe) {
    std::ofstream(root + "/mine.jpg") << "m";
    EXPECT_EQ(Dir(root).IsWritable(), QelYPathSpecDirA::kWritable);
    EXPECT_EQ(Listing(root), "mine.jpg;");

    // What an interrupted check left under either name does not change the result.
    std::ofstream(root + "/" + kProbeA) << "old probe";
    std::ofstream(root + "/" + kProbeB) << "older probe";
    EXPECT_EQ(Dir(root).IsWritable(), QelYPathSpecDirA::kWritable);
    EXPECT_EQ(Listing(root), "mine.jpg;");
}

TEST_F(PathSpecCreateDir, UnwritableFoldersLeaveNoProbe) {
    std::ofstream(root + "/file") << "f";
    // A folder below a regular file cannot exist, whoever asks.
    EXPECT_EQ(Dir(root + "/file/sub").IsWritable(), QelYPathSpecDirA::kWrChkCreate);
    // A folder text that names a file is no folder to write in: nothing lands beside it.
    QelYPathSpecDirA asFile = Dir(root + "/file");
    ASSERT_EQ(std::string(asFile.GetString()), root + "/file");
    EXPECT_EQ(asFile.IsWritable(), QelYPathSpecDirA::kWrChkCreate);
    EXPECT_EQ(Listing(root), "file;");

    // A probe name held by something that cannot be removed.
    ASSERT_EQ(mkdir((root + "/" + kProbeA).c_str(), 0755), 0);
    std::ofstream(root + "/" + kProbeA + "/inside") << "i";
    EXPECT_EQ(Dir(root).IsWritable(), QelYPathSpecDirA::kWrChkCreate);
    EXPECT_TRUE(Exists(root + "/" + kProbeA + "/inside"));

    if (geteuid() != 0) {  // permissions bind everyone but the superuser
        ASSERT_EQ(mkdir((root + "/locked").c_str(), 0555), 0);
        EXPECT_EQ(Dir(root + "/locked").IsWritable(), QelYPathSpecDirA::kWrChkCreate);
        EXPECT_EQ(Listing(root + "/locked"), "");
        chmod((root + "/locked").c_str(), 0755);
    }
}
