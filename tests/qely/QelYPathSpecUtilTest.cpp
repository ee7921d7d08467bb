// File operations on paths: searches by kind and by base name, the thumbnail companion, renaming
// with companions, trash, copy and move in groups, and the single-file operations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qely/QelYPathSpecUtil.h"
#include "qely/QelYPerformanceProfiler.h"
#include "qely/QelYStorageFile.h"
#include "support/TestSupport.h"

namespace {

using Util = QelYPathSpecUtil;

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

QelYPathSpecA PathOf(const std::string& p) {
    QelYPathSpecA a;
    a.Set(p.c_str());
    return a;
}

QelYPathSpecDirA DirOf(const std::string& p) {
    QelYPathSpecDirA d;
    d.Set(p.c_str());
    return d;
}

// The file names of a list, relative to base.
std::vector<std::string> Names(const QelZListTemplate<QelYPathSpecA>& list, const std::string& base) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.GetNum(); ++i) {
        std::string full = list.Get(i)->GetOSXFSObject().GetFullPathUTF8String();
        if (full.rfind(base + "/", 0) == 0) full = full.substr(base.size() + 1);
        out.push_back(full);
    }
    return out;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_Name(name) {
        const char* old = std::getenv(name);
        m_bHad = old != nullptr;
        if (old) m_Old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_bHad)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name;
    bool m_bHad = false;
    std::string m_Old;
};

class PathSpecUtilTest : public ::testing::Test {
protected:
    void SetUp() override { m_Root = m_Dir.path(); }
    std::string F(const std::string& rel) const { return m_Root + "/" + rel; }
    void Mkdir(const std::string& rel) { ASSERT_EQ(mkdir(F(rel).c_str(), 0755), 0); }

    morvelin_test::TempDir m_Dir;
    std::string m_Root;
};

TEST_F(PathSpecUtilTest, SearchFilesByKindAndDepth) {
    Put(F("a.icc"), "");
    Put(F("b.ICC"), "");
    Put(F("c.txt"), "");
    Put(F(".hidden.icc"), "");
    Mkdir("sub");
    Put(F("sub/d.icc"), "");
    Mkdir("sub/deeper");
    Put(F("sub/deeper/e.Icc"), "");
    Put(F("z.icc"), "");
    // A link back up would loop forever if it were followed.
    ASSERT_EQ(symlink(m_Root.c_str(), F("sub/loop").c_str()), 0);

    const QelYPathSpecFileKind kinds[2] = {QelYPathSpecFileKind(".tif"), QelYPathSpecFileKind(".icc")};
    struct Case {
        int32_t depth;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {".hidden.icc", "a.icc", "b.ICC", "z.icc"}},
        {1, {".hidden.icc", "a.icc", "b.ICC", "sub/d.icc", "z.icc"}},
        {2, {".hidden.icc", "a.icc", "b.ICC", "sub/d.icc", "sub/deeper/e.Icc", "z.icc"}},
        {-1, {".hidden.icc", "a.icc", "b.ICC", "sub/d.icc", "sub/deeper/e.Icc", "z.icc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        QelZListTemplate<QelYPathSpecA> list;
        EXPECT_EQ(Util::SearchFiles(&list, DirOf(m_Root), kinds, 2, c.depth), 0);
        EXPECT_EQ(Names(list, m_Root), c.names);
    }

    QelZListTemplate<QelYPathSpecA> list;
    EXPECT_EQ(Util::SearchFiles(&list, DirOf(m_Root), kinds, 0, -1), Util::kStatusNotFound);
    EXPECT_EQ(Util::SearchFilesFast(&list, DirOf(F("missing")), kinds, 2, 0), Util::kStatusNotFound);
    EXPECT_EQ(Util::SearchFiles(&list, DirOf(F("a.icc")), kinds, 2, 0), Util::kStatusNotFound);
    const QelYPathSpecFileKind raw(".cr2");
    EXPECT_EQ(Util::SearchFiles(&list, DirOf(m_Root), &raw, 1, 0), Util::kStatusNotFound);
    // Entries already in the list stay in front and rule out 1001.
    list.InsBottom(PathOf(F("c.txt")));
    EXPECT_EQ(Util::SearchFiles(&list, DirOf(m_Root), &raw, 1, 0), 0);
    EXPECT_EQ(Util::SearchFiles(&list, DirOf(m_Root), kinds, 2, 0), 0);
    EXPECT_EQ(Names(list, m_Root),
              (std::vector<std::string>{"c.txt", ".hidden.icc", "a.icc", "b.ICC", "z.icc"}));
}

TEST_F(PathSpecUtilTest, SameBaseFilesOfOneShot) {
    for (const char* n : {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.THM", "IMG_0002.CR2",
                          "img_0001.jpg", "IMG_0001", "IMG_00011.CR2"})
        Put(F(n), n);
    Mkdir("sub");
    Put(F("sub/IMG_0001.CR2"), "");
    Mkdir("IMG_0001.dir");  // a folder of that base name is no companion

    QelZListTemplate<QelYPathSpecA> list;
    EXPECT_EQ(Util::SearchSameBaseFiles(PathOf(F("IMG_0001.CR2")), list), 0);
    EXPECT_EQ(Names(list, m_Root),
              (std::vector<std::string>{"IMG_0001", "IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.THM"}));
    QelZListTemplate<QelYPathSpecA> other;
    EXPECT_EQ(Util::SearchSameBaseFiles(PathOf(F("IMG_0002.tif")), other), 0);  // not there itself
    EXPECT_EQ(Names(other, m_Root), std::vector<std::string>{"IMG_0002.CR2"});
    QelZListTemplate<QelYPathSpecA> none;
    EXPECT_EQ(Util::SearchSameBaseFiles(PathOf(F("missing/IMG_0001.CR2")), none), 1);
    EXPECT_EQ(none.GetNum(), 0);
}

TEST_F(PathSpecUtilTest, ThumbnailCompanionWhateverTheCase) {
    Put(F("IMG_0001.CR2"), "");
    Put(F("IMG_0001.THM"), "");
    Put(F("IMG_0002.CR2"), "");
    Put(F("a.b.nef"), "");
    Put(F("noext"), "");
    auto name = [](const QelYPathSpecA& p) { return std::string(p.GetFileName()); };
    EXPECT_EQ(name(Util::MakeTHM(PathOf(F("IMG_0001.CR2")))), "IMG_0001.THM");
    EXPECT_EQ(name(Util::MakeTHM(PathOf(F("IMG_0002.CR2")))), "IMG_0002.thm");
    Put(F("IMG_0002.thm"), "");
    Put(F("IMG_0002.Thm"), "");
    EXPECT_EQ(name(Util::MakeTHM(PathOf(F("IMG_0002.CR2")))), "IMG_0002.thm");
    EXPECT_EQ(name(Util::MakeTHM(PathOf(F("a.b.nef")))), "a.b.thm");
    EXPECT_TRUE(Util::MakeTHM(PathOf(F("noext"))) == PathOf(F("noext")));
    const QelYPathSpecA thm = Util::MakeTHM(PathOf(F("IMG_0001.CR2")));
    EXPECT_EQ(thm.GetOSXFSObject().GetFullPathUTF8String(), F("IMG_0001.THM"));
}

TEST_F(PathSpecUtilTest, RenameWithCompanions) {
    Put(F("IMG_0001.CR2"), "raw");
    Put(F("IMG_0001.JPG"), "jpg");
    Put(F("IMG_0001.thm"), "thm");
    Put(F("IMG_0002.CR2"), "other");
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0001.CR2")), "trip_01", Util::QELYSPEC_EXT_CASE_LOWER), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("trip_01.cr2")), "raw");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("trip_01.jpg")), "jpg");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("trip_01.thm")), "thm");
    EXPECT_FALSE(Exists(F("IMG_0001.CR2")));
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("IMG_0002.CR2")), "other");

    // A taken name: nothing is renamed.
    Put(F("trip_02.jpg"), "taken");
    Put(F("IMG_0002.jpg"), "jpg2");
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), "trip_02", Util::QELYSPEC_EXT_CASE_KEEP),
              Util::kStatusNameTaken);
    EXPECT_TRUE(Exists(F("IMG_0002.CR2")));
    EXPECT_TRUE(Exists(F("IMG_0002.jpg")));
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("trip_02.jpg")), "taken");
    // The same base name: every target exists.
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), "IMG_0002", Util::QELYSPEC_EXT_CASE_KEEP),
              Util::kStatusNameTaken);
    // The case change would make a name that is taken (checked as well), or two files one name.
    Put(F("trip_03.JPG"), "taken");
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), "trip_03", Util::QELYSPEC_EXT_CASE_UPPER),
              Util::kStatusNameTaken);
    Put(F("IMG_0002.JPG"), "JPG2");
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), "trip_04", Util::QELYSPEC_EXT_CASE_LOWER),
              Util::kStatusNameTaken);
    EXPECT_TRUE(Exists(F("IMG_0002.JPG")));
    // Names that could leave the folder.
    for (const char* bad : {"../escape", "sub/x", "..", ".", ""})
        EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), bad, Util::QELYSPEC_EXT_CASE_KEEP),
                  Util::kStatusFailed)
            << bad;
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), nullptr, Util::QELYSPEC_EXT_CASE_KEEP),
              Util::kStatusFailed);
    EXPECT_TRUE(Exists(F("IMG_0002.CR2")));
    // No such file and no companion: nothing to do.
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0009.CR2")), "x", Util::QELYSPEC_EXT_CASE_KEEP), 0);
    // Extensions kept as they are: the two JPEG companions keep their two names.
    EXPECT_EQ(Util::Rename(PathOf(F("IMG_0002.CR2")), "final", Util::QELYSPEC_EXT_CASE_KEEP), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("final.CR2")), "other");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("final.JPG")), "JPG2");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("final.jpg")), "jpg2");
    EXPECT_FALSE(Exists(F("IMG_0002.JPG")));
    // Upper case for every companion.
    EXPECT_EQ(Util::Rename(PathOf(F("trip_01.cr2")), "up", Util::QELYSPEC_EXT_CASE_UPPER), 0);
    EXPECT_TRUE(Exists(F("up.CR2")));
    EXPECT_TRUE(Exists(F("up.JPG")));
    EXPECT_TRUE(Exists(F("up.THM")));

    // One file: never onto an existing one.
    Put(F("one.txt"), "1");
    Put(F("two.txt"), "2");
    EXPECT_EQ(Util::RenameFile(PathOf(F("one.txt")), PathOf(F("two.txt"))), Util::kStatusFailed);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("two.txt")), "2");
    EXPECT_EQ(Util::RenameFile(PathOf(F("one.txt")), PathOf(F("three.txt"))), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("three.txt")), "1");
}

TEST_F(PathSpecUtilTest, DeleteFilesGoesToTheTrash) {
    ScopedEnv home("XDG_DATA_HOME", F("data"));
    Put(F("a.CR2"), "a");
    Put(F("b.jpg"), "b");
    QelZListTemplate<QelYPathSpecA> list;
    list.InsBottom(PathOf(F("a.CR2")));
    list.InsBottom(PathOf(F("gone.CR2")));  // vanished: skipped
    list.InsBottom(PathOf(F("b.jpg")));
    EXPECT_EQ(Util::DeleteFiles(list, nullptr, QelZString(), 0), 0);
    EXPECT_FALSE(Exists(F("a.CR2")));
    EXPECT_FALSE(Exists(F("b.jpg")));
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("data/Trash/files/a.CR2")), "a");
    EXPECT_TRUE(Exists(F("data/Trash/info/b.jpg.trashinfo")));
    // Everything already gone: still a success.
    EXPECT_EQ(Util::DeleteFiles(list, nullptr, QelZString(), 0), 0);
    QelZListTemplate<QelYPathSpecA> empty;
    EXPECT_EQ(Util::DeleteFiles(empty, nullptr, QelZString(), 0), 0);
}

TEST_F(PathSpecUtilTest, MoveRawWithSidecarAndThumbnail) {
    Mkdir("src");
    Mkdir("dest");
    Put(F("src/IMG_0001.CR2"), "raw");
    Put(F("src/IMG_0001.mvd"), "params");
    Put(F("src/IMG_0001.mvi"), "thumb");
    Put(F("src/notes.xyz"), "unknown kind");
    Put(F("src/README"), "no extension");
    Put(F("dest/IMG_0001.CR2"), "old raw");  // replaced by the move
    QelZListTemplate<QelYPathSpecA> sources, targets;
    for (const char* n : {"IMG_0001.CR2", "IMG_0001.mvd", "IMG_0001.mvi", "notes.xyz", "README"})
        sources.InsBottom(PathOf(F(std::string("src/") + n)));
    targets.InsBottom(PathOf(F("dest/IMG_0001.CR2")));
    targets.InsBottom(PathOf(F("dest/side/IMG_0001.mvd")));
    targets.InsBottom(PathOf(F("dest/side/IMG_0001.mvi")));
    targets.InsBottom(PathOf(F("dest/notes.xyz")));
    targets.InsBottom(PathOf(F("dest/README")));
    EXPECT_EQ(Util::CopyMoveFiles(sources, targets, nullptr, QelZString(), 0, 0), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("dest/IMG_0001.CR2")), "raw");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("dest/side/IMG_0001.mvd")), "params");
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("dest/side/IMG_0001.mvi")), "thumb");
    EXPECT_FALSE(Exists(F("src/IMG_0001.CR2")));
    EXPECT_FALSE(Exists(F("src/IMG_0001.mvd")));
    EXPECT_TRUE(Exists(F("src/notes.xyz")));
    EXPECT_TRUE(Exists(F("src/README")));
    EXPECT_FALSE(Exists(F("dest/notes.xyz")));

    // Copying only sidecars creates their folder and leaves the sources.
    Put(F("src/x.mvt"), "t");
    QelZListTemplate<QelYPathSpecA> s2, t2;
    s2.InsBottom(PathOf(F("src/x.mvt")));
    t2.InsBottom(PathOf(F("copy/deep/side/x.mvt")));
    EXPECT_EQ(Util::CopyMoveFiles(s2, t2, nullptr, QelZString(), 1, 0), 0);
    EXPECT_EQ(morvelin_test::ReadWholeFile(F("copy/deep/side/x.mvt")), "t");
    EXPECT_TRUE(Exists(F("src/x.mvt")));

    // A sidecar folder that cannot be made stops everything before any file moves.
    Put(F("blocker"), "");
    Put(F("src/y.CR2"), "y");
    QelZListTemplate<QelYPathSpecA> s3, t3;
    s3.InsBottom(PathOf(F("src/y.CR2")));
    s3.InsBottom(PathOf(F("src/x.mvt")));
    t3.InsBottom(PathOf(F("dest/y.CR2")));
    t3.InsBottom(PathOf(F("blocker/side/x.mvt")));
    EXPECT_EQ(Util::CopyMoveFiles(s3, t3, nullptr, QelZString(), 0, 0), 1);
    EXPECT_TRUE(Exists(F("src/y.CR2")));
    EXPECT_FALSE(Exists(F("dest/y.CR2")));
    // Fewer targets than sources.
    QelZListTemplate<QelYPathSpecA> t4;
    EXPECT_EQ(Util::CopyMoveFiles(s3, t4, nullptr, QelZString(), 0, 0), -1);
    // Nothing of a known kind: nothing to do.
    QelZListTemplate<QelYPathSpecA> s5, t5;
    s5.InsBottom(PathOf(F("src/notes.xyz")));
    t5.InsBottom(PathOf(F("dest/notes.xyz")));
    EXPECT_EQ(Util::CopyMoveFiles(s5, t5, nullptr, QelZString(), 0, 0), 0);
    // Into a missing folder.
    EXPECT_EQ(Util::CopyMoveFiles(s3, DirOf(F("nowhere")), nullptr, QelZString(), 1), -1);
}

TEST_F(PathSpecUtilTest, SingleFileOperations) {
    Mkdir("folder");
    EXPECT_TRUE(Util::IsExistFile(PathOf(F("folder"))));
    EXPECT_FALSE(Util::DeleteFile(PathOf(F("folder"))));
    EXPECT_TRUE(Exists(F("folder")));
    EXPECT_FALSE(Util::IsValidFile(PathOf(F("new.txt"))));
    EXPECT_EQ(Util::CreateFile(PathOf(F("new.txt"))), 0);
    EXPECT_TRUE(Util::IsExistFile(PathOf(F("new.txt"))));
    Put(F("new.txt"), "12345");
    EXPECT_EQ(Util::CreateFile(PathOf(F("new.txt"))), 0);  // never emptied
    EXPECT_EQ(Util::GetFileSize(PathOf(F("new.txt"))), 5);
    EXPECT_EQ(Util::GetFileSize(PathOf(F("missing"))), -1);
    EXPECT_EQ(Util::GetFileSize64U(PathOf(F("missing"))), ~uint64_t(0));
    // 5 GiB (sparse): the 32-bit size is the length modulo 2^32.
    Put(F("big.bin"), "");
    ASSERT_EQ(truncate(F("big.bin").c_str(), 5LL << 30), 0);
    EXPECT_EQ(Util::GetFileSize(PathOf(F("big.bin"))), int32_t(1u << 30));
    EXPECT_EQ(Util::GetFileSize64U(PathOf(F("big.bin"))), 5ull << 30);
    EXPECT_TRUE(Util::DeleteFile(PathOf(F("new.txt"))));
    EXPECT_FALSE(Util::DeleteFile(PathOf(F("new.txt"))));
    EXPECT_EQ(Util::CreateFile(PathOf(F("no/such/folder.txt"))), 0);

    EXPECT_EQ(Util::SetFileUpdateTime(PathOf(F("big.bin"))), -1);
    QelZListTemplate<QelYPathSpecA> list;
    list.InsBottom(PathOf(F("big.bin")));
    EXPECT_EQ(Util::SetFileUpdateTime(list), 0);

    EXPECT_EQ(Util::CompFilePath("/a/B.jpg", "/A/b.JPG"), 0);
    EXPECT_LT(Util::CompFilePath("/a/a", "/a/b"), 0);
    EXPECT_GT(Util::CompFilePath("/a/\xc3\xa9", "/a/z"), 0);  // characters in code-point order
    EXPECT_LT(Util::CompFilePath(nullptr, "x"), 0);
    EXPECT_STREQ(Util::GetFileKindDescriptionString(QelYPathSpecUtil::APPFILEKIND_TIFF), "Tiff Image");
    EXPECT_STREQ(Util::GetFileKindDescriptionString(QelYPathSpecUtil::_APPFILEKIND_ID(9999)), "Unknown");
    EXPECT_FALSE(Util::IsAbsolutePath("/x"));

    // The serialised path record: tag, three upper-case hexadecimal digits of length, text.
    EXPECT_STREQ(Util::CreateSerializeString('0', QelZString("abc")), "0003abc");
    EXPECT_STREQ(Util::CreateSerializeString('0', QelZString(std::string(4095, 'x').c_str())),
                 ("0FFF" + std::string(4095, 'x')).c_str());
    EXPECT_STREQ(Util::CreateSerializeString('0', QelZString(std::string(4096, 'x').c_str())), "");
    EXPECT_STREQ(Util::CreateSerializeString('0', QelZString()), "");
}

TEST_F(PathSpecUtilTest, TemporaryFolders) {
    ScopedEnv tmp("MORVELIN_TEMP_DIR", F("private"));
    QelYPathSpecDirA d;
    EXPECT_EQ(Util::GetOSTemporaryDirA(nullptr), -1);
    EXPECT_EQ(Util::GetOSTemporaryDirA(&d), 0);
    EXPECT_EQ(d.GetOSXFSObject().GetFullPathUTF8String(), F("private") + "/");

    Mkdir("t2");
    const std::string entry = "TEMP=" + F("t2");
    char path[] = "PATH=/usr/bin";
    std::vector<char> e2(entry.begin(), entry.end());
    e2.push_back('\0');
    char* block[] = {path, e2.data(), nullptr};
    QelYPathSpecDirA t;
    EXPECT_EQ(Util::GetTemporaryDirA(&t, block), 0);
    EXPECT_EQ(t.GetOSXFSObject().GetFullPathUTF8String(), F("t2") + "/");
    char* none[] = {path, nullptr};
    EXPECT_EQ(Util::GetTemporaryDirA(&t, none), -1);
    EXPECT_EQ(Util::GetTemporaryDirA(nullptr, block), -1);
    EXPECT_EQ(Util::GetCurrentDirectoryA(&t), -1);
}

TEST_F(PathSpecUtilTest, StorageOnAPathAndProfilerReport) {
    Put(F("x.jpg"), "0123456789");
    QelYStorageFile s(PathOf(F("x.jpg")));
    ASSERT_EQ(s.Open(QelZFile::PERM_READ), 0);
    char buf[4] = {};
    int32_t n = 4;
    ASSERT_EQ(s.SetMarker(3, QelZStorage::FROM_BEGIN), 0);
    EXPECT_EQ(s.Read(buf, n), 0);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_STREQ(s.GetPathSpec().GetFileName(), "x.jpg");

    static QelYPerformanceProfiler prof("ReportedFunction");
    QelYPerformanceProfiler::SetProfile(1);
    { QelYPerformanceProfilerSession session(prof); }
    QelYPerformanceProfiler::SetProfile(0);
    const int32_t lines = QelYPerformanceProfiler::WriteReport(PathOf(F("report.txt")));
    EXPECT_GE(lines, 1);
    const std::string text = morvelin_test::ReadWholeFile(F("report.txt"));
    EXPECT_EQ(text.rfind("QelYPerformanceProfiler::WriteReport() : ", 0), 0u);
    EXPECT_NE(text.find("ReportedFunction\t"), std::string::npos);
    EXPECT_EQ(QelYPerformanceProfiler::WriteReport(QelYPathSpecA()), -1);
}

}  // namespace
