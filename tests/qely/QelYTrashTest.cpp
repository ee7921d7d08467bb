// Moving files to the freedesktop.org trash under a private XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/HostFileStatus.h"
#include "qely/QelYTrash.h"
#include "support/TestSupport.h"

namespace {

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Points XDG_DATA_HOME at a folder for the life of the object.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& dir) {
        const char* old = std::getenv("XDG_DATA_HOME");
        m_bHad = old != nullptr;
        if (old) m_Old = old;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (m_bHad)
            setenv("XDG_DATA_HOME", m_Old.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    bool m_bHad = false;
    std::string m_Old;
};

TEST(QelYTrash, MovesFilesWithInfoEntries) {
    morvelin_test::TempDir dir;
    ScopedDataHome home(dir.file("data"));
    EXPECT_EQ(QelYTrash::GetTrashFolder(), dir.file("data") + "/Trash");
    const std::string src = dir.file("my photo.CR2");
    Put(src, "raw");
    std::string name;
    ASSERT_EQ(QelYTrash::MoveToTrash(src, &name), 0);
    EXPECT_EQ(name, "my photo.CR2");
    EXPECT_FALSE(Exists(src));
    const std::string trash = dir.file("data") + "/Trash";
    EXPECT_EQ(morvelin_test::ReadWholeFile(trash + "/files/my photo.CR2"), "raw");
    const std::string info = morvelin_test::ReadWholeFile(trash + "/info/my photo.CR2.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    EXPECT_NE(info.find("Path=" + QelYTrash::EncodePath(src) + "\n"), std::string::npos);
    EXPECT_NE(info.find("my%20photo.CR2"), std::string::npos);
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second file of the same name gets a free name beside the first.
    Put(src, "second");
    ASSERT_EQ(QelYTrash::MoveToTrash(src, &name), 0);
    EXPECT_EQ(name, "my photo.2.CR2");
    EXPECT_EQ(morvelin_test::ReadWholeFile(trash + "/files/my photo.2.CR2"), "second");
    EXPECT_TRUE(Exists(trash + "/info/my photo.2.CR2.trashinfo"));
    EXPECT_EQ(morvelin_test::ReadWholeFile(trash + "/files/my photo.CR2"), "raw");
}

TEST(QelYTrash, RefusalsLeaveEverythingInPlace) {
    morvelin_test::TempDir dir;
    ScopedDataHome home(dir.file("data"));
    EXPECT_EQ(QelYTrash::MoveToTrash(dir.file("missing")), kHostFileErrNotFound);
    EXPECT_EQ(QelYTrash::MoveToTrash(dir.path()), kHostFileErrNotAFile);
    EXPECT_EQ(QelYTrash::MoveToTrash("relative.txt"), kHostFileErrParam);
    // A data home that cannot hold a trash folder: the file stays.
    Put(dir.file("blocker"), "");
    ScopedDataHome bad(dir.file("blocker"));
    Put(dir.file("keep.jpg"), "k");
    EXPECT_NE(QelYTrash::MoveToTrash(dir.file("keep.jpg")), 0);
    EXPECT_TRUE(Exists(dir.file("keep.jpg")));
    EXPECT_EQ(QelYTrash::EncodePath("/a b/\xc3\xa9%"), "/a%20b/%C3%A9%25");
}

}  // namespace
