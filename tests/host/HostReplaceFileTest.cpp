#include "host/HostReplaceFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostFileStatus.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::ReadWholeFile;
using morvelin_test::TempDir;

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(HostReplaceFile, CreatesAndReplacesKeepingPermissions) {
    TempDir dir;
    const std::string path = dir.file("settings.ini");
    ASSERT_EQ(HostReplaceFileContents(path, "first", 5), 0);
    EXPECT_EQ(ReadWholeFile(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(HostReplaceFileContents(path, "second\n", 7), 0);
    EXPECT_EQ(ReadWholeFile(path), "second\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(HostReplaceFileContents(path, nullptr, 0), 0);
    EXPECT_EQ(ReadWholeFile(path), "");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"settings.ini"});  // no leftovers
}

TEST(HostReplaceFile, FollowsASymbolicLink) {
    TempDir dir;
    const std::string real = dir.file("real.ini");
    const std::string link = dir.file("link.ini");
    ASSERT_EQ(HostReplaceFileContents(real, "old", 3), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_EQ(HostReplaceFileContents(link, "new", 3), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadWholeFile(real), "new");
}

TEST(HostReplaceFile, FailuresLeaveTheOldFileAndNoTemporary) {
    TempDir dir;
    EXPECT_EQ(HostReplaceFileContents(dir.file("missing/x.ini"), "x", 1), kHostFileErrNotFound);
    EXPECT_EQ(HostReplaceFileContents(dir.path(), "x", 1), kHostFileErrNotAFile);
    EXPECT_EQ(HostReplaceFileContents("", "x", 1), kHostFileErrParam);

    // A folder that cannot be written: the old file stays as it was.
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    const std::string path = locked + "/prefs";
    ASSERT_EQ(HostReplaceFileContents(path, "keep", 4), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
    if (access(locked.c_str(), W_OK) == 0) {
        chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_NE(HostReplaceFileContents(path, "lost", 4), 0);
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(ReadWholeFile(path), "keep");
    EXPECT_EQ(Names(locked), std::vector<std::string>{"prefs"});
}

}  // namespace
