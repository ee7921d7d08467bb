#include "qelz/io/QelZFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/io/QelZFile4html.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::ReadWholeFile;
using morvelin_test::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class QelZFileTest : public ::testing::Test {
protected:
    QelZFileSpecify Spec(const char* name) const { return QelZFileSpecify(tmp.file(name).c_str()); }
    TempDir tmp;
};

}  // namespace

TEST_F(QelZFileTest, OpenCreateAndPermissions) {
    QelZFile file(Spec("a.bin"));
    EXPECT_EQ(file.Open(QelZFile::PERM_NONE), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open(QelZFile::PERM_READ), kQelZFileErrNotFound);
    EXPECT_FALSE(file.IsExist());

    EXPECT_EQ(file.Create(QelZFile::PERM_READ_WRITE), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetOpenPermission(), QelZFile::PERM_READ_WRITE);
    EXPECT_EQ(file.Open(QelZFile::PERM_READ), kQelZFileErrAlreadyOpen);
    int32_t done = -1;
    EXPECT_EQ(file.Write("hello", 5, &done), 0);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(file.Delete(), kQelZFileErrAlreadyOpen);
    EXPECT_TRUE(Exists(tmp.file("a.bin")));
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Close(), kQelZFileErrNotOpen);
    EXPECT_EQ(ReadWholeFile(tmp.file("a.bin")), "hello");

    // Create on an existing file neither opens nor touches it; CreateOpen then opens it.
    EXPECT_EQ(file.Create(QelZFile::PERM_READ), kQelZFileErrExists);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.CreateOpen(QelZFile::PERM_READ), 0);
    EXPECT_EQ(file.GetOpenPermission(), QelZFile::PERM_READ);
    char buf[8] = {};
    EXPECT_EQ(file.Read(buf, 5, &done), 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // A file opened for reading cannot be written.
    EXPECT_EQ(file.Write("x", 1, &done), kQelZFileErrGeneral);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(file.Close(), 0);

    // Rewriting: an existing 1 KiB file becomes empty and write-only.
    WriteFile(tmp.file("a.bin"), std::string(1024, 'z'));
    EXPECT_EQ(file.Open(QelZFile::PERM_WRITE_NEW), 0);
    uint32_t length = 0;
    EXPECT_EQ(file.GetLength(&length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(file.Read(buf, 1, &done), kQelZFileErrGeneral);
    EXPECT_EQ(file.Write("new", 3, &done), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("a.bin")), "new");

    // Another value takes what is allowed: reading and writing here.
    EXPECT_EQ(file.Open(static_cast<QelZFile::EOpenPerm>(7)), 0);
    EXPECT_EQ(file.Write("N", 1, &done), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("a.bin")), "New");

    EXPECT_EQ(file.Delete(), 0);
    EXPECT_FALSE(Exists(tmp.file("a.bin")));
    EXPECT_EQ(file.Delete(), kQelZFileErrNotFound);
}

TEST_F(QelZFileTest, OperationsOnAClosedFile) {
    WriteFile(tmp.file("c.bin"), "abc");
    QelZFile file(Spec("c.bin"));
    int32_t done = 99;
    char buf[4];
    EXPECT_EQ(file.Read(buf, 1, &done), kQelZFileErrNotOpen);
    EXPECT_EQ(done, 0);
    done = 99;
    EXPECT_EQ(file.Write("x", 1, &done), kQelZFileErrNotOpen);
    EXPECT_EQ(done, 0);
    uint32_t position = 0;
    EXPECT_EQ(file.GetPosition(&position), kQelZFileErrNotOpen);
    EXPECT_EQ(position, 0xFFFFFFFFu);
    EXPECT_EQ(file.SetPosition(0, QelZFile::FILE_FROM_BEGIN), kQelZFileErrNotOpen);
    EXPECT_EQ(file.SetLength(0), kQelZFileErrNotOpen);
    EXPECT_EQ(file.Flush(), kQelZFileErrNotOpen);
    EXPECT_EQ(file.Refresh(), kQelZFileErrNotOpen);
    uint32_t length = 0;
    EXPECT_EQ(file.GetLength(&length), 0);  // a closed file's length comes from the disk
    EXPECT_EQ(length, 3u);
}

TEST_F(QelZFileTest, ReadsPastTheEndAndPositions) {
    WriteFile(tmp.file("r.bin"), std::string(200, 'a') + std::string(40, 'b'));
    QelZFile file(Spec("r.bin"));
    ASSERT_EQ(file.Open(QelZFile::PERM_READ), 0);

    EXPECT_EQ(file.SetPosition(-40, QelZFile::FILE_FROM_END), 0);
    char buf[100];
    int32_t done = -1;
    EXPECT_EQ(file.Read(buf, 100, &done), kQelZFileErrEndOfFile);
    EXPECT_EQ(done, 40);
    EXPECT_EQ(std::string(buf, 40), std::string(40, 'b'));
    uint32_t position = 0;
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 240u);

    EXPECT_EQ(file.SetPosition(10, QelZFile::FILE_FROM_BEGIN), 0);
    EXPECT_EQ(file.SetPosition(5, QelZFile::FILE_FROM_CURRENT), 0);
    EXPECT_EQ(file.SetPosition(1000, static_cast<QelZFile::ESeekFrom>(9)), 0);  // stays
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(file.SetPosition(-16, QelZFile::FILE_FROM_CURRENT), kQelZFileErrGeneral);
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(file.SetPosition(1, QelZFile::FILE_FROM_END), kQelZFileErrEndOfFile);
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 240u);
    EXPECT_EQ(file.Read(buf, -1, &done), kQelZFileErrGeneral);
    EXPECT_EQ(file.Read(nullptr, 4, &done), kQelZFileErrGeneral);
    EXPECT_EQ(file.Read(buf, 0, nullptr), 0);
}

TEST_F(QelZFileTest, LengthsFitSigned32Bits) {
    QelZFile missing(Spec("none"));
    uint32_t length = 0;
    EXPECT_EQ(missing.GetLength(&length), kQelZFileErrNotFound);
    EXPECT_EQ(length, 0xFFFFFFFFu);

    QelZFile file(Spec("l.bin"));
    ASSERT_EQ(file.Create(QelZFile::PERM_READ_WRITE), 0);
    int32_t done = 0;
    ASSERT_EQ(file.Write("0123456789", 10, &done), 0);
    EXPECT_EQ(file.SetLength(20), 0);  // longer: zeros
    EXPECT_EQ(file.GetLength(&length), 0);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(file.SetLength(4), 0);  // shorter: the position follows the end
    uint32_t position = 0;
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(file.SetLength(0x80000000u), kQelZFileErrGeneral);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("l.bin")), "0123");

    // A file of 3 GiB (sparse) does not fit: failure, never a wrapped length.
    const std::string big = tmp.file("big.bin");
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const bool sparse = ftruncate(fd, off_t(3) << 30) == 0;
    close(fd);
    if (!sparse) GTEST_SKIP() << "file system cannot hold a 3 GiB sparse file";
    QelZFile huge(Spec("big.bin"));
    EXPECT_EQ(huge.GetLength(&length), kQelZFileErrGeneral);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    ASSERT_EQ(huge.Open(QelZFile::PERM_READ), 0);
    EXPECT_EQ(huge.GetLength(&length), kQelZFileErrGeneral);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    EXPECT_EQ(huge.SetPosition(0, QelZFile::FILE_FROM_END), kQelZFileErrGeneral);
}

TEST_F(QelZFileTest, OneWriterAtATime) {
    WriteFile(tmp.file("w.bin"), "original");
    QelZFile first(Spec("w.bin"));
    QelZFile second(Spec("w.bin"));
    ASSERT_EQ(first.Open(QelZFile::PERM_READ_WRITE), 0);
    EXPECT_EQ(second.Open(QelZFile::PERM_READ_WRITE), kQelZFileErrOpenForWriting);
    // Rewriting cannot delete or empty a file that another writer holds.
    EXPECT_EQ(second.Open(QelZFile::PERM_WRITE_NEW), kQelZFileErrOpenForWriting);
    EXPECT_EQ(second.Delete(), kQelZFileErrGeneral);
    EXPECT_EQ(ReadWholeFile(tmp.file("w.bin")), "original");
    EXPECT_EQ(second.Open(QelZFile::PERM_READ), 0);  // readers are free
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(first.Close(), 0);
    EXPECT_EQ(second.Open(QelZFile::PERM_WRITE_NEW), 0);
    EXPECT_EQ(second.Close(), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("w.bin")), "");
}

TEST_F(QelZFileTest, RenameNeverReplacesAndKeepsTheSpecification) {
    WriteFile(tmp.file("a.raw"), "a");
    WriteFile(tmp.file("b.raw"), "b");
    QelZFile a(Spec("a.raw"));
    QelZFile b(Spec("b.raw"));
    EXPECT_EQ(a.Rename(&b), kQelZFileErrExists);
    EXPECT_EQ(ReadWholeFile(tmp.file("b.raw")), "b");

    QelZFile target(Spec("c.raw"));
    EXPECT_EQ(a.Rename(&target), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("c.raw")), "a");
    EXPECT_FALSE(a.IsExist());  // its specification still names a.raw
    EXPECT_EQ(std::string(static_cast<const char*>(a.GetFileSpecify().GetName())), "a.raw");
    EXPECT_EQ(a.Rename(&target), kQelZFileErrNotFound);

    // A specification whose name was refused names nothing to rename to.
    QelZFileSpecify escape = Spec("c.raw");
    escape.SetName("../c.raw");
    QelZFile bad(escape);
    QelZFile c(Spec("c.raw"));
    EXPECT_EQ(c.Rename(&bad), kQelZFileErrBadName);
    EXPECT_EQ(c.Rename(nullptr), kQelZFileErrGeneral);
    EXPECT_TRUE(c.IsExist());
}

TEST_F(QelZFileTest, RefreshKeepsPermissionPositionAndContent) {
    QelZFile file(Spec("f.bin"));
    ASSERT_EQ(file.Open(QelZFile::PERM_WRITE_NEW), 0);  // creates the missing file
    int32_t done = 0;
    ASSERT_EQ(file.Write("abcdef", 6, &done), 0);
    ASSERT_EQ(file.SetPosition(2, QelZFile::FILE_FROM_BEGIN), 0);
    EXPECT_EQ(file.Refresh(), 0);
    EXPECT_EQ(file.GetOpenPermission(), QelZFile::PERM_WRITE_NEW);
    uint32_t position = 0;
    EXPECT_EQ(file.GetPosition(&position), 0);
    EXPECT_EQ(position, 2u);
    ASSERT_EQ(file.Write("XY", 2, &done), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadWholeFile(tmp.file("f.bin")), "abXYef");
}

TEST_F(QelZFileTest, FolderPathUnderARegularFile) {
    WriteFile(tmp.file("plain"), "x");
    QelZFile file(QelZFileSpecify(tmp.file("plain/sub.raw").c_str()));
    EXPECT_FALSE(file.IsExist());
    EXPECT_EQ(file.Create(QelZFile::PERM_READ_WRITE), kQelZFileErrNotFound);
    EXPECT_EQ(file.CreateOpen(QelZFile::PERM_READ_WRITE), kQelZFileErrNotFound);
    EXPECT_EQ(file.Open(QelZFile::PERM_WRITE_NEW), kQelZFileErrNotFound);
    uint32_t length = 0;
    EXPECT_EQ(file.GetLength(&length), kQelZFileErrNotFound);

    // A folder is no file.
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    QelZFile folder(Spec("dir"));
    EXPECT_TRUE(folder.IsExist());
    EXPECT_EQ(folder.Create(QelZFile::PERM_READ), kQelZFileErrExists);
    EXPECT_EQ(folder.Open(QelZFile::PERM_READ), kQelZFileErrNotFound);
    EXPECT_EQ(folder.Delete(), kQelZFileErrGeneral);
    EXPECT_TRUE(Exists(tmp.file("dir")));
}

TEST(QelZFileExt, OwnImageExtensions) {
    struct Case {
        const char* ext;
        uint8_t result;
    } const cases[] = {{"zok", 1}, {".zok", 1}, {"xug", 1}, {"XUA", 1},     {"..zok", 0},
                       {"jpg", 0}, {"zo", 0},   {"zokk", 0}, {"", 0},       {".", 0}};
    for (const Case& c : cases) EXPECT_EQ(QelZFile::IsQELImageExt(c.ext), c.result) << c.ext;
    EXPECT_EQ(QelZFile::IsQELImageExt(nullptr), 0);
    int32_t count = 0;
    const char* const* table = QelZFile::GetQELImageExt(count);
    ASSERT_EQ(count, 11);
    EXPECT_STREQ(table[0], "xua");
    EXPECT_STREQ(table[10], "xug");
}

TEST_F(QelZFileTest, Html4FilesCountWhatTheyHoldOpen) {
    const int32_t base = QelZFile4html::GetOpenFileCount();
    WriteFile(tmp.file("h1"), "1");
    {
        QelZFile4html a(QelZFileSpecify4html(tmp.file("h1").c_str()));
        QelZFile4html b(QelZFileSpecify4html(tmp.file("h2").c_str()));
        EXPECT_EQ(a.Open(QelZFile::PERM_NONE), 0);  // opens nothing, counts nothing
        EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base);
        EXPECT_EQ(a.Open(QelZFile::PERM_READ), 0);
        EXPECT_EQ(a.Open(QelZFile::PERM_READ), kQelZFileErrAlreadyOpen);
        EXPECT_EQ(b.Open(QelZFile::PERM_READ), kQelZFileErrNotFound);
        EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base + 1);
        EXPECT_EQ(b.Create(QelZFile::PERM_READ_WRITE), 0);
        EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base + 2);
        EXPECT_GE(QelZFile4html::GetOpenFilePeak(), base + 2);
        EXPECT_EQ(b.Refresh(), 0);
        EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base + 2);
        EXPECT_EQ(a.Close(), 0);
        EXPECT_EQ(a.Close(), kQelZFileErrNotOpen);
        EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base + 1);
    }  // b closes itself
    EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base);
}

TEST_F(QelZFileTest, Html4CountIsExactUnderThreads) {
    const int32_t base = QelZFile4html::GetOpenFileCount();
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    for (int t = 0; t < kThreads; ++t) WriteFile(tmp.file("t" + std::to_string(t)), "x");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QelZFile4html file(QelZFileSpecify4html(tmp.file("t" + std::to_string(t)).c_str()));
            for (int i = 0; i < kRounds; ++i) {
                if (file.Open(QelZFile::PERM_READ) != 0 || file.Close() != 0) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QelZFile4html::GetOpenFileCount(), base);
    EXPECT_GE(QelZFile4html::GetOpenFilePeak(), base + 1);
}

namespace {
QelZCacheManKey KeyOfBytes(const std::string& bytes) {
    QelZCacheManKey key;
    for (unsigned char c : bytes) key.Append16(c < 0x80 ? c : uint16_t(0xFF00u | c));
    return key;
}
}  // namespace

TEST_F(QelZFileTest, CacheKeyComesFromTheNormalisedPath) {
    ASSERT_EQ(mkdir(tmp.file("写真").c_str(), 0755), 0);
    WriteFile(tmp.file("写真/a.raw"), "a");
    ASSERT_EQ(symlink(tmp.file("写真/a.raw").c_str(), tmp.file("link.raw").c_str()), 0);
    const std::string full = tOSXFileSpec(tmp.file("写真/a.raw").c_str()).GetFullPathUTF8String();

    QelZFile file(Spec("写真/a.raw"));
    QelZCacheManKey key;
    EXPECT_EQ(file.CreateCacheManKey(&key), 0);
    EXPECT_EQ(key, KeyOfBytes(full));  // bytes of 0x80 and above are sign-extended
    EXPECT_NE(key, QelZCacheManKey());

    QelZCacheManKey viaLink;
    QelZFile(Spec("link.raw")).CreateCacheManKey(&viaLink);
    EXPECT_EQ(viaLink, key);
    QelZCacheManKey relative;
    {
        morvelin_test::ScopedCwd cwd(tmp.file("写真"));
        QelZFile(QelZFileSpecify("a.raw")).CreateCacheManKey(&relative);
    }
    EXPECT_EQ(relative, key);

    // Without a reference the path text keys the file.
    const std::string missing = tmp.file("missing/b.raw");
    QelZCacheManKey fromText;
    QelZFile(QelZFileSpecify(missing.c_str())).CreateCacheManKey(&fromText);
    EXPECT_EQ(fromText, KeyOfBytes(missing));
    EXPECT_EQ(file.CreateCacheManKey(nullptr), -1);
}
