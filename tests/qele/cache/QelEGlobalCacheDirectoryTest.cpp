#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "qele/cache/QelEPathSpecA_UpdateTime.h"
#include "qely/QelYPathSpecA.h"
#include "qely/QelYPathSpecDirA.h"
#include "qely/QelYPathSpecFileKind.h"
#include "qelz/tccb/QelE.h"
#include "support/TestSupport.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A sparse file of size bytes whose update time is when seconds after the epoch.
void MakeFile(const std::string& path, uint64_t size, time_t when) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }
// A time far beyond every run recorded earlier in the process (also by repeated tests).
int64_t FreshTime() {
    static int64_t base = 1'000'000'000'000'000;
    base += 10'000'000'000'000;
    return base;
}

class GlobalCacheDirectory : public testing::Test {
protected:
    void SetUp() override { saved = QelE::GetGlobalCacheLimit(); }
    void TearDown() override {
        QelE::SetGlobalCacheDirectory(nullptr);
        QelE::SetGlobalCacheLimit(saved);
        QelE::SetGlobalCacheClock(nullptr);
    }
    void UseFolder() {
        QelYPathSpecDirA d;
        ASSERT_EQ(d.Set((dir.path() + "/").c_str()), 0);
        QelE::SetGlobalCacheDirectory(&d);
    }
    uint64_t saved = 0;
    morvelin_test::TempDir dir;
};

TEST_F(GlobalCacheDirectory, WithoutAFolderNothingRuns) {
    QelE::SetGlobalCacheDirectory(nullptr);
    QelYPathSpecDirA out;
    EXPECT_EQ(QelE::GetGlobalCacheDirectory(&out), -1);
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenance(0), -1);
    g_now = FreshTime();
    QelE::SetGlobalCacheClock(FakeClock);
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenanceAutomatic(), -1);  // runs (and records the time)
    EXPECT_EQ(QelE::GetGlobalCacheFileKind().GetKindString(), QelZString(".zoc"));
}

TEST_F(GlobalCacheDirectory, OldestFilesBeyondTheLimitGoFirst) {
    UseFolder();
    QelE::SetGlobalCacheLimit(10 * kGiB);
    ASSERT_EQ(mkdir(dir.file("A").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("A/deep").c_str(), 0700), 0);
    MakeFile(dir.file("A/old.zoc"), 6 * kGiB, 1000);
    MakeFile(dir.file("mid.mvi"), 5 * kGiB, 2000);
    MakeFile(dir.file("A/new.zoc"), 4 * kGiB, 3000);
    MakeFile(dir.file("A/deep/far.zoc"), 20 * kGiB, 10);   // two levels deep: not counted
    MakeFile(dir.file("other.txt"), 20 * kGiB, 10);        // another kind: not counted
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenance(0), 0);
    EXPECT_FALSE(Exists(dir.file("A/old.zoc")));
    EXPECT_TRUE(Exists(dir.file("mid.mvi")));
    EXPECT_TRUE(Exists(dir.file("A/new.zoc")));
    EXPECT_TRUE(Exists(dir.file("A/deep/far.zoc")));
    EXPECT_TRUE(Exists(dir.file("other.txt")));
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenance(1), 0);
    EXPECT_FALSE(Exists(dir.file("mid.mvi")));
    EXPECT_FALSE(Exists(dir.file("A/new.zoc")));
    EXPECT_TRUE(Exists(dir.file("A/deep/far.zoc")));
}

TEST_F(GlobalCacheDirectory, AutomaticRunsAreAMinuteApart) {
    UseFolder();
    QelE::SetGlobalCacheClock(FakeClock);
    g_now = FreshTime();
    // A run may have been recorded by an earlier test: move well past it first.
    QelE::GlobalCacheDirectoryMaintenanceAutomatic();
    g_now += 10'000'000;
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenanceAutomatic(), 1);
    g_now += 51'000'000;  // 61 s after the run
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenanceAutomatic(), 0);
    g_now += 60'000'000;  // exactly 60 s: not more
    EXPECT_EQ(QelE::GlobalCacheDirectoryMaintenanceAutomatic(), 1);
}

TEST_F(GlobalCacheDirectory, UpdateTimeElements) {
    const QelEPathSpecA_UpdateTime none(nullptr);
    EXPECT_FALSE(none.GetUpdateTime().IsValid());
    MakeFile(dir.file("a.zoc"), 10, 1000);
    MakeFile(dir.file("b.zoc"), 10, 2000);
    QelYPathSpecA a, b;
    a.Set(dir.file("a.zoc").c_str());
    b.Set(dir.file("b.zoc").c_str());
    const QelEPathSpecA_UpdateTime ea(&a), eb(&b), ea2(&a);
    EXPECT_TRUE(ea.GetUpdateTime().IsValid());
    EXPECT_TRUE(ea < eb);
    EXPECT_FALSE(eb < ea);
    EXPECT_FALSE(ea < ea2);  // ties: a new element goes in front of equal ones
}

}  // namespace
