#include "qely/QelYFullPathResolver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/HostFileStatus.h"
#include "host/tOSXFileSpec.h"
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

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class PathSpecFullPath : public ::testing::Test {
protected:
    void SetUp() override {
        root = Real(tmp.path());
        ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
        std::ofstream(root + "/dir/a.icc") << "icc";
    }
    TempDir tmp;
    std::string root;
};

}  // namespace

TEST_F(PathSpecFullPath, ExistingItems) {
    tOSXFileSpec spec;
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/dir/a.icc").c_str(), &spec, 0), 0);
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/dir/a.icc");
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "//dir/").c_str(), &spec, 0), 0);
    EXPECT_TRUE(spec.IsDirectory());
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/dir/");
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/dir").c_str(), &spec, 0), 0);
    EXPECT_TRUE(spec.IsDirectory());

    ScopedCwd cwd(root);
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder("dir/a.icc", &spec, 0), 0);
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/dir/a.icc");
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder("dir/../dir/a.icc", &spec, 0), 0);
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/dir/a.icc");
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder("", &spec, 0), 0);
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/");
}

TEST_F(PathSpecFullPath, MissingItems) {
    tOSXFileSpec spec;
    // A missing last component is named in its folder so that it can be created.
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/dir/*.icc").c_str(), &spec, 0),
              kHostFileErrNotFound);
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/dir/*.icc");
    EXPECT_EQ(spec.CreateFile(), 0);

    // A missing folder on the way.
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/new/sub/f.txt").c_str(), &spec, 0),
              kHostFileErrNotFound);
    EXPECT_TRUE(spec.IsEmpty());
    EXPECT_FALSE(IsFolder(root + "/new"));
    // ... made when asked.
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/new/sub/f.txt").c_str(), &spec, 1),
              kHostFileErrNotFound);
    EXPECT_TRUE(IsFolder(root + "/new/sub"));
    EXPECT_EQ(spec.GetFullPathUTF8String(), root + "/new/sub/f.txt");
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/new/other/").c_str(), &spec, 1), 0);
    EXPECT_TRUE(spec.IsDirectory());
    EXPECT_TRUE(IsFolder(root + "/new/other"));
}

TEST_F(PathSpecFullPath, FilesInTheMiddleAndBadArguments) {
    tOSXFileSpec spec;
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/dir/a.icc/x").c_str(), &spec, 1),
              kHostFileNotApplicable);
    EXPECT_TRUE(spec.IsEmpty());
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder((root + "/dir/a.icc/").c_str(), &spec, 0),
              kHostFileNotApplicable);
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder(nullptr, &spec, 0), kHostFileErrParam);
    EXPECT_EQ(FullPathToFSSpecFromCurrentFolder("x", nullptr, 0), kHostFileErrParam);
}
