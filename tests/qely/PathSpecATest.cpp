#include "qely/QelYPathSpecA.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qelz/io/QelZStorageFile.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qely/QelYPathSpecR.h"
#include "support/TestSupport.h"

namespace {

using morvelin_test::ReadWholeFile;
using morvelin_test::TempDir;

std::string Real(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    std::free(r);
    return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

QelYPathSpecA Path(const std::string& text) {
    QelYPathSpecA p;
    p.Set(text.c_str());
    return p;
}

std::string Str(const QelZString& s) { return static_cast<const char*>(s); }
std::string FolderText(const QelYPathSpecA& p) { return Str(p.GetDirA().GetString()); }

class PathSpecA : public ::testing::Test {
protected:
    void SetUp() override {
        root = Real(tmp.path());
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/Pictures").c_str(), 0755), 0);
        WriteFile(root + "/Pictures/IMG_0001.CR2", "raw");
    }
    TempDir tmp;
    std::string root;
};

}  // namespace

TEST_F(PathSpecA, SettingAnExistingFile) {
    const QelYPathSpecA p = Path(root + "/Pictures/IMG_0001.CR2");
    EXPECT_EQ(FolderText(p), root + "/Pictures/");
    EXPECT_EQ(Str(p.GetBaseName()), "IMG_0001");
    EXPECT_STREQ(p.GetKind().GetKindText(), ".CR2");
    EXPECT_EQ(p.GetKind().GetFileKindID(), 204);
    EXPECT_EQ(p.GetAppFileKindID(), -1);
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(p.GetOSXFSObject().IsExistFileOrDirectory());
    EXPECT_EQ(p.GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/IMG_0001.CR2");
    // Relative parts are resolved.
    EXPECT_TRUE(Path(root + "/Pictures/../Pictures/./IMG_0001.CR2") == p);
}

TEST_F(PathSpecA, SettingAFileOfAMissingFolder) {
    QelYPathSpecA p = Path(root + "/Missing/IMG_0001.CR2");
    EXPECT_EQ(FolderText(p), root + "/Missing/");
    EXPECT_EQ(Str(p.GetFileName()), "IMG_0001.CR2");
    EXPECT_TRUE(p.IsValid());
    EXPECT_TRUE(p.GetOSXFSObject().IsEmpty());
    EXPECT_EQ(p.GetUpdateDateTime().m_Time, -1);

    // Once the folder exists the reference is rebuilt on demand, whether or not the file does.
    ASSERT_EQ(mkdir((root + "/Missing").c_str(), 0755), 0);
    EXPECT_EQ(p.GetOSXFSObject().GetFullPathUTF8String(), root + "/Missing/IMG_0001.CR2");
    EXPECT_FALSE(p.GetOSXFSObject().IsExistFileOrDirectory());

    // A missing file in an existing folder: folder resolved, reference rebuilt on demand.
    const QelYPathSpecA q = Path(root + "/Pictures/./new.jpg");
    EXPECT_EQ(FolderText(q), root + "/Pictures/");
    EXPECT_EQ(q.GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/new.jpg");
}

TEST_F(PathSpecA, SettingFailures) {
    QelYPathSpecA p = Path(root + "/Pictures/IMG_0001.CR2");
    EXPECT_EQ(p.Set("no_such_name_without_folder.jpg"), -1);
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(Str(p.GetFileName()), "");
    EXPECT_TRUE(p.GetOSXFSObject().IsEmpty());

    p = Path(root + "/Pictures/IMG_0001.CR2");
    EXPECT_EQ(p.Set(nullptr), 0);
    EXPECT_FALSE(p.IsValid());

    // A missing path whose last component is no file name sets nothing.
    EXPECT_EQ(p.Set((root + "/Missing/..").c_str()), QelYPathSpecFile::kErrUnsafeName);
    EXPECT_FALSE(p.IsValid());

    // An empty reference is refused and changes nothing else.
    p = Path(root + "/Pictures/IMG_0001.CR2");
    EXPECT_EQ(p.Set(tOSXFileSpec()), 1);
    EXPECT_EQ(Str(p.GetFileName()), "IMG_0001.CR2");
}

TEST_F(PathSpecA, SettingAFolderNamesItByItsOwnName) {
    const QelYPathSpecA p = Path(root + "/Pictures");
    EXPECT_EQ(FolderText(p), root + "/Pictures/");
    EXPECT_EQ(Str(p.GetFileName()), "Pictures");
    EXPECT_TRUE(p.GetOSXFSObject().IsDirectory());
}

TEST_F(PathSpecA, NamesFromOutsideCannotLeaveTheFolder) {
    QelYPathSpecDirA folder;
    folder.Set((root + "/Pictures").c_str());
    QelYPathSpecA p(folder, QelYPathSpecFile("ok.jpg"));
    for (const char* bad : {"../escape.jpg", "..", "sub/x.jpg"}) {
        EXPECT_EQ(p.SetFileName(bad), QelYPathSpecFile::kErrUnsafeName) << bad;
        EXPECT_FALSE(p.IsValid()) << bad;
        // The reference names the folder itself, never a place outside it.
        EXPECT_EQ(p.GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/") << bad;
    }
    EXPECT_EQ(p.SetBaseName("../../etc/passwd"), QelYPathSpecFile::kErrUnsafeName);
    EXPECT_EQ(p.GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/");
}

TEST_F(PathSpecA, SettersSynchroniseTheReference) {
    QelYPathSpecDirA folder;
    folder.Set((root + "/Pictures").c_str());
    QelYPathSpecA p(folder, QelYPathSpecFile("a.jpg"));
    EXPECT_EQ(p.GetOSXFSObject().GetFileNameUTF8String(), "a.jpg");
    EXPECT_EQ(p.SetBaseName("b"), 0);
    EXPECT_EQ(p.GetOSXFSObject().GetFileNameUTF8String(), "b.jpg");
    EXPECT_EQ(p.SetKind(QelYPathSpecFileKind(".JPG")), 0);
    EXPECT_EQ(p.GetOSXFSObject().GetFileNameUTF8String(), "b.JPG");
    EXPECT_EQ(p.SetFileName("c.tif"), 0);
    EXPECT_EQ(p.GetOSXFSObject().GetFileNameUTF8String(), "c.tif");
    // Case changes of the kind and the id stay out of the reference.
    p.SetAppFileKindID(QelYPathSpecA::APPFILEKIND_TIFF);
    p.MakeUpperKind();
    EXPECT_EQ(Str(p.GetFileName()), "c.TIF");
    EXPECT_EQ(p.GetAppFileKindID(), 100);
    EXPECT_EQ(p.GetOSXFSObject().GetFileNameUTF8String(), "c.tif");
    p.MakeLowerKind();
    EXPECT_EQ(Str(p.GetFileName()), "c.tif");

    // Built from a relative path: the folder part is joined and resolved.
    ASSERT_EQ(mkdir((root + "/Pictures/sub").c_str(), 0755), 0);
    QelYPathSpecDirA top;
    top.Set(root.c_str());
    QelYPathSpecR rel2;
    rel2.Set("Pictures\\sub/./x.mvd");
    const QelYPathSpecA q2(top, rel2);
    EXPECT_EQ(FolderText(q2), root + "/Pictures/sub/");
    EXPECT_EQ(q2.GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/sub/x.mvd");
    EXPECT_EQ(q2.GetKind().GetFileKindID(), 500);
}

TEST_F(PathSpecA, ResetAndCopies) {
    QelYPathSpecA p = Path(root + "/Pictures/IMG_0001.CR2");
    p.SetAppFileKindID(QelYPathSpecA::APPFILEKIND_CR2);
    p.m_nFileSize = 12345;
    const QelYPathSpecA copy(p);
    QelYPathSpecA assigned;
    assigned = p;
    for (const QelYPathSpecA* q : {&copy, static_cast<const QelYPathSpecA*>(&assigned)}) {
        EXPECT_TRUE(*q == p);
        EXPECT_EQ(q->GetAppFileKindID(), 204);
        EXPECT_EQ(q->m_nFileSize, 12345u);
        EXPECT_EQ(q->GetOSXFSObject().GetFullPathUTF8String(), root + "/Pictures/IMG_0001.CR2");
        EXPECT_EQ(q->GetRefCount(), 0);
    }
    p.Reset();
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(Str(p.GetFileName()), "");
    EXPECT_EQ(p.GetAppFileKindID(), -1);
    EXPECT_TRUE(p.GetDirA().IsValid());  // the folder's reference stays
    EXPECT_EQ(QelYPathSpecA().m_nFileSize, 0u);
}

TEST_F(PathSpecA, IdentityIsExactAndBaseNamesGroupCompanions) {
    const QelYPathSpecA a = Path(root + "/Pictures/IMG_0001.CR2");
    EXPECT_FALSE(a == Path(root + "/Pictures/img_0001.cr2"));
    EXPECT_FALSE(a == Path(root + "/Pictures/IMG_0001.cr2"));
    EXPECT_TRUE(a != Path(root + "/pictures/IMG_0001.CR2"));
    EXPECT_TRUE(QelYPathSpecA() == QelYPathSpecA());
    EXPECT_FALSE(QelYPathSpecA() == a);

    // One base name in one folder, whatever the extension.
    EXPECT_EQ(a.CompareBaseName(Path(root + "/Pictures/IMG_0001.JPG")), 0);
    EXPECT_EQ(a.CompareBaseName(Path(root + "/Pictures/IMG_0001")), 0);
    EXPECT_NE(a.CompareBaseName(Path(root + "/Pictures/img_0001.jpg")), 0);
    EXPECT_NE(a.CompareBaseName(Path(root + "/Other/IMG_0001.JPG")), 0);
    // The order ignores letter case first, so it sorts as people read; bytes break ties.
    const QelYPathSpecA lowerB = Path("/x/b.jpg"), upperA = Path("/x/A.jpg");
    const QelYPathSpecA lowerA = Path("/x/a.jpg");
    EXPECT_LT(upperA.CompareBaseName(lowerB), 0);
    EXPECT_GT(lowerB.CompareBaseName(upperA), 0);
    EXPECT_LT(upperA.CompareBaseName(lowerA), 0);
    EXPECT_GT(lowerA.CompareBaseName(upperA), 0);
    EXPECT_LT(lowerA.CompareBaseName(lowerB), 0);

    EXPECT_EQ(Str(a.GetBaseName(0)), "IMG_0001");
    std::string access = root + "/Pictures";
    for (char& c : access)
        if (c == '/') c = '\\';
    EXPECT_EQ(Str(a.GetBaseName(1)), access + "\\IMG_0001");
}

TEST_F(PathSpecA, SerialisedRecords) {
    QelZString out;
    const QelYPathSpecA p = Path("/a/b.jpg");
    EXPECT_EQ(p.Write(&out, 1), 0);
    EXPECT_STREQ(out, "0008/a/b.jpg");
    EXPECT_EQ(p.Write(&out, 0), 0);
    EXPECT_STREQ(out, "/a/b.jpg");
    QelYPathSpecA r;
    EXPECT_EQ(r.Read("0008/a/b.jpg", 1), 0);
    EXPECT_TRUE(r == p);
    EXPECT_EQ(r.Read("/c/d.tif", 0), 0);
    EXPECT_EQ(Str(r.GetFileName()), "d.tif");

    const std::string first = "0008/a/b.jpg", second = "0008/c/d.tif";
    EXPECT_EQ(r.Read((first + second).c_str(), 1), 0);
    EXPECT_EQ(Str(r.GetFileName()), "d.tif");
    EXPECT_EQ(r.Read((first + "1003xyz" + second).c_str(), 1), QelYPathSpecA::kReadStopRecord);
    EXPECT_EQ(Str(r.GetFileName()), "b.jpg");
    EXPECT_EQ(r.Read((first + "0009/c/d.tif").c_str(), 1), 0);  // cut short: reading ends
    EXPECT_EQ(Str(r.GetFileName()), "b.jpg");
    EXPECT_EQ(r.Read((first + "x").c_str(), 1), -1);
    EXPECT_EQ(Str(r.GetFileName()), "b.jpg");  // reset first, then the first record
    EXPECT_EQ(r.Read("0004name", 1), -1);       // Set fails: no folder
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Read("", 1), 0);
    EXPECT_FALSE(r.IsValid());

    // A file path of 4095 bytes is the longest a record holds.
    std::string folder = "/";
    while (folder.size() < 4080) folder += "abcdefg/";
    const std::string name(4095 - folder.size(), 'n');
    const QelYPathSpecA big = Path(folder + name);
    big.Write(&out, 1);
    EXPECT_EQ(Str(out), "0FFF" + folder + name);
    QelYPathSpecA back;
    EXPECT_EQ(back.Read(out, 1), 0);
    EXPECT_TRUE(back == big);
    const QelYPathSpecA tooBig = Path(folder + name + "n");
    tooBig.Write(&out, 1);
    EXPECT_STREQ(out, "");
}

TEST_F(PathSpecA, DisplayTexts) {
    const QelYPathSpecA p = Path("/Users/me/a.jpg");
    EXPECT_STREQ(p.GetDisplayString(-1), "/Users/me/\\a.jpg");
    EXPECT_STREQ(p.GetDisplayString(5), "a.jpg");   // 5 - 5 is below 2
    EXPECT_STREQ(p.GetDisplayString(6), "a.jpg");   // 6 - 5 is below 2
    EXPECT_STREQ(p.GetDisplayString(7), "\\a.jpg");  // the folder gets width 1: empty
    EXPECT_STREQ(p.GetDisplayString(9), "...\\a.jpg");
    EXPECT_STREQ(p.GetDisplayString(12), "...me/\\a.jpg");
    EXPECT_STREQ(p.GetDisplayString(16), "/Users/me/\\a.jpg");
    EXPECT_STREQ(p.GetDisplayString(100), "/Users/me/\\a.jpg");
    EXPECT_STREQ(p.GetDisplayString(3), ".jpg");
}

TEST_F(PathSpecA, RenamingOnDisk) {
    WriteFile(root + "/Pictures/IMG_0001.JPG", "jpeg");
    const QelYPathSpecA raw = Path(root + "/Pictures/IMG_0001.CR2");
    // The target name exists: nothing changes.
    EXPECT_EQ(raw.Rename(Path(root + "/Pictures/IMG_0001.JPG")), 1);
    EXPECT_EQ(ReadWholeFile(root + "/Pictures/IMG_0001.CR2"), "raw");
    EXPECT_EQ(ReadWholeFile(root + "/Pictures/IMG_0001.JPG"), "jpeg");
    // Only the target's file name is taken; the file stays in its folder.
    EXPECT_EQ(raw.Rename(Path("/elsewhere/IMG_9999.CR2")), 0);
    EXPECT_FALSE(Exists(root + "/Pictures/IMG_0001.CR2"));
    EXPECT_EQ(ReadWholeFile(root + "/Pictures/IMG_9999.CR2"), "raw");
    EXPECT_EQ(Str(raw.GetFileName()), "IMG_0001.CR2");  // the path keeps its name
    // Nothing at the path: 1.
    EXPECT_EQ(raw.Rename(Path(root + "/Pictures/IMG_0002.CR2")), 1);
    EXPECT_EQ(QelYPathSpecA().Rename(raw), 1);
}

TEST_F(PathSpecA, UpdateTimes) {
    const std::string file = root + "/Pictures/IMG_0001.CR2";
    struct tm local = {};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);

    const QelYPathSpecA p = Path(file);
    EXPECT_EQ(p.GetUpdateDateTime().m_Time, static_cast<int32_t>(when));
    EXPECT_EQ(QelYPathSpecA::GetModifyDateTime(p.GetOSXFSObject()).m_Time,
              static_cast<int32_t>(when));
    EXPECT_EQ(Path(root + "/Pictures/none.jpg").GetUpdateDateTime().m_Time, -1);
    EXPECT_EQ(QelYPathSpecA().GetUpdateDateTime().m_Time, -1);
    EXPECT_EQ(QelYPathSpecA::GetModifyDateTime(tOSXFileSpec()).m_Time, -1);

    EXPECT_EQ(p.GetDriveNumber(), -1);
    EXPECT_EQ(p.GetAttribute(), 0);
    EXPECT_STREQ(static_cast<QelYPathSpecFile>(p).GetFileName(), "IMG_0001.CR2");
    EXPECT_EQ(Str(static_cast<QelYPathSpecDirA>(p).GetString()), root + "/Pictures/");
}

TEST_F(PathSpecA, FileStreamsOnThePath) {
    const QelYPathSpecA p = Path(root + "/Pictures/IMG_0001.CR2");
    std::unique_ptr<QelZStorageFile> stream(p.CreateStorageFile());
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Open(QelZFile::PERM_READ), 0);
    char buf[8] = {};
    int32_t count = 3;
    EXPECT_EQ(stream->Read(buf, count), 0);
    EXPECT_EQ(std::string(buf, 3), "raw");
    stream.reset();

    QelZObjContainer<QelZStorageFile> holder;
    EXPECT_EQ(p.CreateStorageFile(&holder), 0);
    ASSERT_NE(holder.Get(), nullptr);
    QelZStorageFile* first = holder.Get();
    EXPECT_EQ(Path(root + "/Pictures/new.bin").CreateStorageFile(&holder), 0);
    EXPECT_NE(holder.Get(), first);
    ASSERT_EQ(holder->CreateOpen(QelZFile::PERM_WRITE_NEW), 0);
    count = 4;
    EXPECT_EQ(holder->Write("data", count), 0);
    holder = static_cast<QelZStorageFile*>(nullptr);
    EXPECT_EQ(ReadWholeFile(root + "/Pictures/new.bin"), "data");
    EXPECT_EQ(p.CreateStorageFile(nullptr), -1);
}
