// The compatibility file class and the platform file class built on it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/HostFileStatus.h"
#include "qely/CFile.h"
#include "qely/LException.h"
#include "qely/QelYFile.h"
#include "support/TestSupport.h"

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(CompatFile, OpenCreatesMissingFilesAndRefusesFolders) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("new.txt");
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));  // a missing file is created
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_FALSE(f.Open(path.c_str(), CFile::modeRead));  // already open
    f.Close();
    EXPECT_FALSE(f.Open(dir.path().c_str(), CFile::modeRead));
    EXPECT_FALSE(f.Open(dir.file("no/such/folder.txt").c_str(), CFile::modeRead));
    EXPECT_FALSE(f.Open(nullptr, CFile::modeRead));
    EXPECT_EQ(f.GetPosition(), -1);
    EXPECT_EQ(f.Read(nullptr, 4), 0u);
    EXPECT_THROW(f.GetLength(), LException);
}

TEST(CompatFile, ReadWriteSeekLength) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("data.bin");
    Put(path, "old content");
    {
        morvelin_test::ScopedCwd cwd(dir.path());
        CFile f("data.bin", CFile::modeReadWrite | CFile::modeCreate);  // relative, emptied
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetLength(), 0u);
        f.Write("hello world", 11);
        EXPECT_EQ(f.GetPosition(), 11);
        EXPECT_EQ(f.SeekToBegin(), 0);
        char buf[32] = {};
        EXPECT_EQ(f.Read(buf, 5), 5u);
        EXPECT_STREQ(buf, "hello");
        EXPECT_EQ(f.Seek(-5, CFile::kFromEnd), 6);
        EXPECT_EQ(f.Read(buf, 100), 5u);  // the end only shortens the count
        EXPECT_EQ(std::memcmp(buf, "world", 5), 0);
        // Beyond the end: the position stays at the end and the platform's error is thrown.
        EXPECT_THROW(f.Seek(2, CFile::kFromCurrent), LException);
        EXPECT_EQ(f.GetPosition(), 11);
        EXPECT_EQ(f.Seek(-1, CFile::kFromCurrent), 10);
        EXPECT_EQ(f.Seek(1, CFile::kFromCurrent), 11);
        EXPECT_EQ(f.Seek(100, CFile::kAtMark), 11);
        try {
            f.Seek(-100, CFile::kFromStart);
            ADD_FAILURE() << "no exception";
        } catch (const LException& e) {
            EXPECT_EQ(e.GetErrorCode(), kHostFileErrPosition);
        }
        f.SetLength(4);
        EXPECT_EQ(f.SeekToEnd(), 4);
        EXPECT_THROW(f.SetLength(0x80000000u), LException);
    }
    EXPECT_EQ(morvelin_test::ReadWholeFile(path), "hell");
    {
        CFile r(path.c_str(), CFile::modeRead);
        EXPECT_THROW(r.Write("x", 1), LException);  // opened for reading only
    }
}

TEST(CompatFile, RenameNeverReplaces) {
    morvelin_test::TempDir dir;
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    Put(a, "A");
    Put(b, "B");
    CFile::Rename(a.c_str(), b.c_str());
    EXPECT_EQ(morvelin_test::ReadWholeFile(a), "A");
    EXPECT_EQ(morvelin_test::ReadWholeFile(b), "B");
    CFile::Rename(a.c_str(), "c.txt");  // relative to a's folder
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(morvelin_test::ReadWholeFile(dir.file("c.txt")), "A");
    CFile::Rename(dir.file("missing.txt").c_str(), "d.txt");
    EXPECT_FALSE(Exists(dir.file("d.txt")));
}

TEST(CompatFile, PlatformFileOpeningIsNotOffered) {
    morvelin_test::TempDir dir;
    const std::string path = dir.file("x.txt");
    Put(path, "x");
    QelYFile f;
    EXPECT_FALSE(f.Open(path.c_str(), CFile::modeRead));
    EXPECT_FALSE(f.IsOpen());
    CFileStatus st;
    EXPECT_FALSE(QelYFile::GetStatus(path.c_str(), st));
    char buf[8] = "keep";
    QelFullPath(buf, "y");
    EXPECT_STREQ(buf, "keep");
}

}  // namespace
