#include "host/HostTempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

}  // namespace

TEST(HostTempFolder, CreatedPrivateUnderTmpdir) {
    morvelin_test::TempDir base;
    ScopedEnv own(kHostTempDirVariable, nullptr);
    ScopedEnv tmp("TMPDIR", (base.path() + "/").c_str());
    std::string path;
    ASSERT_EQ(HostTemporaryItemsFolder(&path), 0);
    EXPECT_EQ(path, base.path() + "/morvelin-" + std::to_string(geteuid()));
    EXPECT_EQ(ModeOf(path), mode_t(0700));
    // A second call finds the same folder; permissions widened meanwhile are taken back.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    std::string again;
    ASSERT_EQ(HostTemporaryItemsFolder(&again), 0);
    EXPECT_EQ(again, path);
    EXPECT_EQ(ModeOf(path), mode_t(0700));
}

TEST(HostTempFolder, VariableNamesTheFolderAndLinksAreRefused) {
    morvelin_test::TempDir base;
    const std::string own = base.file("swap");
    {
        ScopedEnv env(kHostTempDirVariable, own.c_str());
        std::string path;
        ASSERT_EQ(HostTemporaryItemsFolder(&path), 0);
        EXPECT_EQ(path, own);
        EXPECT_EQ(ModeOf(own), mode_t(0700));
    }
    // A link in its place, or a plain file, is not taken.
    const std::string link = base.file("link");
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    const std::string file = base.file("file");
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    for (const std::string& bad : {link, file, base.file("missing/deeper")}) {
        ScopedEnv env(kHostTempDirVariable, bad.c_str());
        std::string path = "x";
        EXPECT_EQ(HostTemporaryItemsFolder(&path), -1) << bad;
        EXPECT_TRUE(path.empty());
    }
}
