#include "host/tOSXFileSpec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/HostFileStatus.h"
#include "host/HostFork.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// A reference to name inside the folder at dir.
tOSXFileSpec InFolder(const std::string& dir, const char* name) {
    tOSXFileSpec spec(dir.c_str());
    EXPECT_TRUE(spec.IsDirectory()) << dir;
    EXPECT_TRUE(spec.SetFileNameUTF8String(name)) << name;
    return spec;
}

class OSXFileSpecTest : public ::testing::Test {
protected:
    TempDir tmp;
};

}  // namespace

TEST_F(OSXFileSpecTest, PathsGiveNormalisedFolderAndFileReferences) {
    ASSERT_EQ(mkdir(tmp.file("写真").c_str(), 0755), 0);
    WriteFile(tmp.file("写真/a.raw"), "12345");
    ASSERT_EQ(symlink(tmp.file("写真/a.raw").c_str(), tmp.file("link.raw").c_str()), 0);

    tOSXFileSpec folder(tmp.file("写真").c_str());
    EXPECT_TRUE(folder.IsDirectory());
    EXPECT_TRUE(folder.IsExistFileOrDirectory());
    EXPECT_EQ(folder.GetFileNameUTF8String(), "写真");
    const std::string full = folder.GetFullPathUTF8String();
    ASSERT_FALSE(full.empty());
    EXPECT_EQ(full.back(), '/');
    EXPECT_EQ(tOSXFileSpec((tmp.file("写真") + "/").c_str()), folder);
    EXPECT_EQ(tOSXFileSpec(tmp.file("写真/../写真/.").c_str()), folder);

    tOSXFileSpec file(tmp.file("写真/a.raw").c_str());
    EXPECT_FALSE(file.IsDirectory());
    EXPECT_EQ(file.GetFileNameUTF8String(), "a.raw");
    EXPECT_EQ(file.GetFullPathUTF8String(), full + "a.raw");
    EXPECT_EQ(file.GetParentPathUTF8String() + "/", full);
    // A symbolic link is resolved to what it leads to.
    EXPECT_EQ(tOSXFileSpec(tmp.file("link.raw").c_str()), file);
    uint64_t length = 0;
    EXPECT_EQ(file.GetLogicalFileLength(length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_TRUE(file.IsWritable());

    // Paths that lead nowhere, including one under a regular file.
    for (const std::string& missing :
         {tmp.file("none.raw"), tmp.file("写真/a.raw/x"), tmp.file("写真/a.raw/"), std::string()}) {
        SCOPED_TRACE(missing);
        tOSXFileSpec spec(missing.c_str());
        EXPECT_TRUE(spec.IsEmpty());
        EXPECT_FALSE(spec.IsExistFileOrDirectory());
        EXPECT_EQ(spec.GetFullPathUTF8String(), "");
        EXPECT_EQ(spec.GetLogicalFileLength(length), kHostFileErrNotFound);
        EXPECT_FALSE(spec.IsWritable());
    }
    tOSXFileSpec root("/");
    EXPECT_TRUE(root.IsDirectory());
    EXPECT_EQ(root.GetFullPathUTF8String(), "/");
    EXPECT_EQ(root.GetFileNameUTF8String(), "");
}

TEST_F(OSXFileSpecTest, NameQuestionsAndEquality) {
    struct Case {
        const char* name;
        const char* base;
        const char* ext;
    } const cases[] = {
        {"archive.tar.gz", "archive.tar", "gz"}, {".profile", ".profile", ""},
        {"name.", "name", ""},                   {"README", "README", ""},
        {"写真.JPG", "写真", "JPG"},             {"あ.い.raw", "あ.い", "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tOSXFileSpec spec = InFolder(tmp.path(), c.name);
        EXPECT_EQ(spec.GetFileNameUTF8String(), c.name);
        EXPECT_EQ(spec.GetFileNameWithoutExtensionUTF8String(), c.base);
        EXPECT_EQ(spec.GetFileExtensionUTF8String(), c.ext);
        EXPECT_FALSE(spec.IsExistFileOrDirectory());
    }

    tOSXFileSpec folder(tmp.path().c_str());
    tOSXFileSpec abc = InFolder(tmp.path(), "abc");
    tOSXFileSpec abcd = InFolder(tmp.path(), "abcd");
    EXPECT_NE(folder, abc);
    EXPECT_NE(abc, abcd);
    EXPECT_EQ(abc, InFolder(tmp.path(), "abc"));
    tOSXFileSpec empty;
    EXPECT_NE(empty, empty);  // an empty reference names nothing, not even itself
    // An empty name turns a named reference into its folder.
    abc.ClearName();
    EXPECT_EQ(abc, folder);
    EXPECT_TRUE(abcd.SetFileNameUTF8String(""));
    EXPECT_EQ(abcd, folder);

    // A name from a UTF-16 record.
    HFSUniStr255 name{};
    const std::u16string units = u"写真.raw";
    name.length = static_cast<uint16_t>(units.size());
    units.copy(reinterpret_cast<char16_t*>(name.unicode), units.size());
    tOSXFileSpec fromName(tmp.path().c_str());
    EXPECT_TRUE(fromName.SetName(name));
    EXPECT_EQ(fromName.GetFileNameUTF8String(), "写真.raw");
}

TEST_F(OSXFileSpecTest, NamesThatWouldLeaveTheFolderAreRefused) {
    ASSERT_EQ(mkdir(tmp.file("in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.file("in/sub").c_str(), 0755), 0);
    WriteFile(tmp.file("in/a.raw"), "a");
    WriteFile(tmp.file("victim"), "keep");
    const std::string tooLong = Repeat("あ", 256);  // 256 UTF-16 code units
    for (const char* bad : {"..", ".", "a/b", "../victim", "/etc", "sub/", tooLong.c_str()}) {
        SCOPED_TRACE(bad);
        tOSXFileSpec spec = InFolder(tmp.file("in"), "a.raw");
        EXPECT_EQ(spec.RenameFileUTF8String(bad), kHostFileErrBadName);
        EXPECT_TRUE(Exists(tmp.file("in/a.raw")));
        EXPECT_FALSE(spec.SetFileNameUTF8String(bad));
        EXPECT_TRUE(spec.IsEmpty());  // a refused name leaves nothing to act on
        EXPECT_EQ(spec.DeleteFile(), kHostFileErrNotFound);
        EXPECT_EQ(spec.CreateFile(), kHostFileErrNotFound);

        tOSXFileSpec folder(tmp.file("in").c_str());
        EXPECT_EQ(folder.CreateDirectoryWithUTF8String(bad, nullptr), kHostFileErrBadName);
        EXPECT_FALSE(folder.EnterDirectoryUTF8String(bad));
        EXPECT_TRUE(folder.IsDirectory());
        EXPECT_FALSE(tOSXFileSpec::IsSafeNameUTF8String(bad));
    }
    EXPECT_EQ(morvelin_test::ReadWholeFile(tmp.file("victim")), "keep");
    EXPECT_FALSE(tOSXFileSpec::IsSafeNameUTF8String(""));
    EXPECT_FALSE(tOSXFileSpec::IsSafeNameUTF8String(nullptr));
    EXPECT_TRUE(tOSXFileSpec::IsSafeNameUTF8String("..a"));
    EXPECT_TRUE(tOSXFileSpec::IsSafeNameUTF8String(Repeat("あ", 255).c_str()));

    // A UTF-16 name holding a zero unit or a slash is refused too.
    HFSUniStr255 name{};
    name.length = 3;
    name.unicode[0] = u'a';
    name.unicode[1] = 0;
    name.unicode[2] = u'b';
    tOSXFileSpec spec(tmp.file("in").c_str());
    EXPECT_FALSE(spec.SetName(name));
    EXPECT_TRUE(spec.IsEmpty());
    name.unicode[1] = u'/';
    spec = tOSXFileSpec(tmp.file("in").c_str());
    EXPECT_FALSE(spec.SetName(name));
    EXPECT_TRUE(spec.IsEmpty());
}

TEST_F(OSXFileSpecTest, CreateDeleteAndRename) {
    tOSXFileSpec spec = InFolder(tmp.path(), "new.raw");
    EXPECT_EQ(spec.DeleteFile(), kHostFileErrNotFound);
    EXPECT_EQ(spec.CreateFile(), 0);
    EXPECT_TRUE(spec.IsExistFileOrDirectory());
    WriteFile(tmp.file("new.raw"), "data");
    EXPECT_EQ(spec.CreateFile(), 0);  // exists: nothing created, nothing emptied
    EXPECT_EQ(morvelin_test::ReadWholeFile(tmp.file("new.raw")), "data");

    tOSXFileSpec folder(tmp.path().c_str());
    EXPECT_EQ(folder.DeleteFile(), kHostFileNotApplicable);
    EXPECT_EQ(spec.DeleteDirectory(true), kHostFileNotApplicable);
    EXPECT_EQ(InFolder(tmp.path(), "none").DeleteDirectory(true), kHostFileErrNotFound);

    // Renaming never replaces an existing file.
    WriteFile(tmp.file("other.raw"), "other");
    EXPECT_EQ(spec.RenameFileUTF8String("other.raw"), kHostFileErrDuplicate);
    EXPECT_EQ(morvelin_test::ReadWholeFile(tmp.file("other.raw")), "other");
    EXPECT_EQ(spec.GetFileNameUTF8String(), "new.raw");
    EXPECT_EQ(spec.RenameFileUTF8String("名前.raw"), 0);
    EXPECT_EQ(spec.GetFileNameUTF8String(), "名前.raw");
    EXPECT_FALSE(Exists(tmp.file("new.raw")));
    EXPECT_EQ(morvelin_test::ReadWholeFile(tmp.file("名前.raw")), "data");
    EXPECT_EQ(InFolder(tmp.path(), "gone").RenameFileUTF8String("x"), kHostFileErrNotFound);

    // A folder reference renames the folder itself and keeps naming it.
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    tOSXFileSpec dir(tmp.file("dir").c_str());
    EXPECT_EQ(dir.RenameFileUTF8String("dir2"), 0);
    EXPECT_TRUE(dir.IsDirectory());
    EXPECT_EQ(dir.GetFileNameUTF8String(), "dir2");
    EXPECT_TRUE(Exists(tmp.file("dir2")));

    EXPECT_EQ(spec.DeleteFile(), 0);
    EXPECT_FALSE(Exists(tmp.file("名前.raw")));
    // A named reference to an empty folder deletes the folder.
    EXPECT_EQ(InFolder(tmp.path(), "dir2").DeleteFile(), 0);
    EXPECT_FALSE(Exists(tmp.file("dir2")));

    // A name of 255 UTF-16 units that the file system cannot hold is reported, not cut.
    tOSXFileSpec longName = InFolder(tmp.path(), Repeat("あ", 255).c_str());
    EXPECT_EQ(longName.CreateFile(), kHostFileErrBadName);
}

TEST_F(OSXFileSpecTest, MissingParentAndParentThatIsARegularFile) {
    ASSERT_EQ(mkdir(tmp.file("d").c_str(), 0755), 0);
    tOSXFileSpec folder(tmp.file("d").c_str());
    tOSXFileSpec spec = folder;
    EXPECT_TRUE(spec.SetFileNameUTF8String("x.raw"));
    ASSERT_EQ(rmdir(tmp.file("d").c_str()), 0);
    EXPECT_FALSE(spec.IsExistParent());
    EXPECT_EQ(spec.CreateFile(), kHostFileErrNotFound);

    // The folder's path is now a regular file: everything below it is missing.
    WriteFile(tmp.file("d"), "file");
    EXPECT_FALSE(spec.IsExistParent());
    EXPECT_FALSE(spec.IsExistFileOrDirectory());
    EXPECT_EQ(spec.CreateFile(), kHostFileErrNotFound);
    int16_t ref = -1;
    EXPECT_EQ(spec.OpenFork(1, ref), kHostFileErrNotFound);
    EXPECT_EQ(spec.DeleteFile(), kHostFileErrNotFound);
    EXPECT_EQ(folder.CreateDirectoryWithUTF8String("sub", nullptr), kHostFileErrNotFound);
    EXPECT_EQ(folder.DeleteDirectory(true), kHostFileErrNotFound);
}

TEST_F(OSXFileSpecTest, CreateDirectoryAndEnter) {
    tOSXFileSpec folder(tmp.path().c_str());
    tOSXFileSpec out;
    EXPECT_EQ(folder.CreateDirectoryWithUTF8String("VMFolder", &out), 0);
    EXPECT_TRUE(out.IsDirectory());
    EXPECT_EQ(out.GetFileNameUTF8String(), "VMFolder");
    tOSXFileSpec again;
    EXPECT_EQ(folder.CreateDirectoryWithUTF8String("VMFolder", &again), kHostFileErrDuplicate);
    EXPECT_EQ(again, out);
    EXPECT_EQ(out.CreateDirectoryWithUTF8String("x", &out), 0);  // out may be this
    EXPECT_EQ(out.GetFileNameUTF8String(), "x");
    EXPECT_EQ(InFolder(tmp.path(), "f").CreateDirectoryWithUTF8String("y", nullptr),
              kHostFileNotApplicable);

    WriteFile(tmp.file("file"), "");
    tOSXFileSpec enter(tmp.path().c_str());
    EXPECT_FALSE(enter.EnterDirectoryUTF8String("absent"));
    EXPECT_TRUE(enter.IsDirectory());
    EXPECT_TRUE(enter.EnterDirectoryUTF8String("file"));
    EXPECT_EQ(enter, InFolder(tmp.path(), "file"));
    EXPECT_FALSE(enter.EnterDirectoryUTF8String("VMFolder"));  // not a folder reference
}

TEST_F(OSXFileSpecTest, DeleteDirectoryEmptiesTheFolderWithoutFollowingLinks) {
    TempDir outside;
    WriteFile(outside.file("keep.txt"), "keep");
    ASSERT_EQ(mkdir(outside.file("dir").c_str(), 0755), 0);
    WriteFile(outside.file("dir/keep2.txt"), "keep");

    const std::string vm = tmp.file("VMFolder");
    ASSERT_EQ(mkdir(vm.c_str(), 0755), 0);
    WriteFile(vm + "/a.vm0", "x");
    WriteFile(vm + "/b.vm1", "y");
    ASSERT_EQ(mkdir((vm + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((vm + "/sub/deeper").c_str(), 0755), 0);
    WriteFile(vm + "/sub/c", "z");
    WriteFile(vm + "/sub/deeper/d", "w");
    ASSERT_EQ(symlink(outside.path().c_str(), (vm + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("dir").c_str(), (vm + "/sub/linkdir2").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("keep.txt").c_str(), (vm + "/linkfile").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (vm + "/dangling").c_str()), 0);

    tOSXFileSpec folder(vm.c_str());
    const tOSXFileSpec before = folder;
    EXPECT_EQ(folder.DeleteDirectory(true), 0);
    EXPECT_EQ(folder, before);
    EXPECT_TRUE(folder.IsExistFileOrDirectory());
    for (const char* name : {"a.vm0", "b.vm1", "sub", "linkdir", "linkfile", "dangling"})
        EXPECT_FALSE(Exists(vm + "/" + name)) << name;
    EXPECT_EQ(morvelin_test::ReadWholeFile(outside.file("keep.txt")), "keep");
    EXPECT_EQ(morvelin_test::ReadWholeFile(outside.file("dir/keep2.txt")), "keep");
    EXPECT_EQ(folder.DeleteDirectory(false), 0);  // an empty folder stays as it is
}

TEST_F(OSXFileSpecTest, ForkReadWriteAndPositions) {
    tOSXFileSpec spec = InFolder(tmp.path(), "f.bin");
    int16_t ref = -1;
    EXPECT_EQ(spec.OpenFork(3, ref), kHostFileErrNotFound);
    ASSERT_EQ(spec.CreateFile(), 0);
    ASSERT_EQ(spec.OpenFork(3, ref), 0);

    int32_t count = 10;
    EXPECT_EQ(HostForkWrite(ref, &count, "0123456789"), 0);
    EXPECT_EQ(count, 10);
    int32_t value = -1;
    EXPECT_EQ(HostForkGetEOF(ref, &value), 0);
    EXPECT_EQ(value, 10);

    // Reading past the end delivers what there is.
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromEOF, -4), 0);
    char buf[16] = {};
    count = 10;
    EXPECT_EQ(HostForkRead(ref, &count, buf), kHostFileErrEndOfFile);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buf, 4), "6789");

    // Positions beyond the end stop at the end; before the start nothing moves.
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromStart, 3), 0);
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromMark, -4), kHostFileErrPosition);
    EXPECT_EQ(HostForkGetPosition(ref, &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromMark, 100), kHostFileErrEndOfFile);
    EXPECT_EQ(HostForkGetPosition(ref, &value), 0);
    EXPECT_EQ(value, 10);

    // Shortening the file pulls the position back to the new end.
    EXPECT_EQ(HostForkSetEOF(ref, 6), 0);
    EXPECT_EQ(HostForkGetPosition(ref, &value), 0);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(HostForkSetEOF(ref, -1), kHostFileErrParam);
    count = -1;
    EXPECT_EQ(HostForkRead(ref, &count, buf), kHostFileErrParam);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HostForkFlush(ref), 0);

    // One writer at a time; readers are free; an open writer keeps the file from deletion.
    int16_t second = -1;
    EXPECT_EQ(spec.OpenFork(2, second), kHostFileErrOpenForWriting);
    EXPECT_EQ(spec.OpenFork(3, second), kHostFileErrOpenForWriting);
    EXPECT_EQ(spec.DeleteFile(), kHostFileErrBusy);
    int16_t reader = -1;
    ASSERT_EQ(spec.OpenFork(1, reader), 0);
    count = 16;
    EXPECT_EQ(HostForkRead(reader, &count, buf), kHostFileErrEndOfFile);
    EXPECT_EQ(count, 6);
    count = 1;
    EXPECT_NE(HostForkWrite(reader, &count, "x"), 0);  // opened for reading only
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HostForkClose(reader), 0);
    // Permission 0 takes what is allowed: reading only while another opening writes.
    int16_t current = -1;
    ASSERT_EQ(spec.OpenFork(0, current), 0);
    count = 1;
    EXPECT_NE(HostForkWrite(current, &count, "x"), 0);
    EXPECT_EQ(HostForkClose(current), 0);

    EXPECT_EQ(HostForkClose(ref), 0);
    ASSERT_EQ(spec.OpenFork(2, second), 0);
    EXPECT_EQ(HostForkClose(second), 0);
    EXPECT_EQ(spec.OpenFork(9, second), kHostFileErrParam);
    EXPECT_EQ(spec.DeleteFile(), 0);

    // Folders are not opened as files.
    ASSERT_EQ(mkdir(tmp.file("dir").c_str(), 0755), 0);
    EXPECT_EQ(tOSXFileSpec(tmp.file("dir").c_str()).OpenFork(1, second), kHostFileErrNotFound);
    EXPECT_EQ(InFolder(tmp.path(), "dir").OpenFork(1, second), kHostFileErrNotAFile);
}

TEST_F(OSXFileSpecTest, FilesBeyondSigned32BitsGiveBoundsStatusNotWrappedValues) {
    const std::string path = tmp.file("big.bin");
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const bool sparse = ftruncate(fd, off_t(3) << 30) == 0;  // 3 GiB, no blocks written
        close(fd);
        if (!sparse) GTEST_SKIP() << "file system cannot hold a 3 GiB sparse file";
    }
    tOSXFileSpec spec(path.c_str());
    uint64_t length = 0;
    EXPECT_EQ(spec.GetLogicalFileLength(length), 0);
    EXPECT_EQ(length, uint64_t(3) << 30);

    int16_t ref = -1;
    ASSERT_EQ(spec.OpenFork(3, ref), 0);
    int32_t value = 77;
    EXPECT_EQ(HostForkGetEOF(ref, &value), kHostFileErrBounds);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromEOF, 0), kHostFileErrBounds);
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromStart, INT32_MAX - 10), 0);
    char buf[100];
    int32_t count = 100;
    EXPECT_EQ(HostForkRead(ref, &count, buf), kHostFileErrBounds);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(HostForkGetPosition(ref, &value), 0);
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_EQ(HostForkSetPosition(ref, kHostForkFromStart, INT32_MAX - 10), 0);
    count = 100;
    EXPECT_EQ(HostForkWrite(ref, &count, buf), kHostFileErrBounds);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(HostForkClose(ref), 0);
}

TEST_F(OSXFileSpecTest, TimesOfAFile) {
    tOSXFileSpec spec = InFolder(tmp.path(), "t");
    uint32_t created = 1, modified = 1;
    EXPECT_EQ(spec.GetCreateAndModifySeconds(&created, &modified), kHostFileErrNotFound);
    EXPECT_EQ(created, 1u);
    ASSERT_EQ(spec.CreateFile(), 0);
    const time_t now = time(nullptr);
    EXPECT_EQ(spec.GetCreateAndModifySeconds(&created, &modified), 0);
    struct tm local;
    localtime_r(&now, &local);
    const int64_t expected = int64_t(now) + local.tm_gmtoff + 2082844800;
    EXPECT_NEAR(double(modified), double(expected), 5.0);
    EXPECT_LE(created, modified + 5);
    DateTimeRec rec{};
    EXPECT_EQ(spec.GetCreateAndModifyDateTime(nullptr, &rec), 0);
    EXPECT_EQ(rec.year, local.tm_year + 1900);
    EXPECT_GE(rec.month, 1);
    EXPECT_LE(rec.dayOfWeek, 7);
}
