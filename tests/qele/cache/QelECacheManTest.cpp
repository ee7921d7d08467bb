#include "qele/cache/QelECacheMan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qelz/tccb/QelE.h"
#include "qelz/tccb/TccbTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Element = QelEGlobalTccbCacheElement;
using Holder = QelZObjContainer<Element>;
using DiskCache = QelECacheMan<Element>;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A key whose text ends in the alphabet's character of the given five low bits.
QelZCacheManKey KeyEndingIn(uint32_t low5, uint32_t salt) {
    QelZCacheManKey k;
    k.Append32(salt);
    k.m_KeyA.m_nValue = (k.m_KeyA.m_nValue & ~31u) | low5;
    return k;
}

class DiskBackedCache : public nodetest::NodeFixture {
protected:
    void SetUp() override {
        nodetest::NodeFixture::SetUp();
        QelE::SetGlobalCacheDirectory(nullptr);
    }
    Holder Make(uint32_t seed) {
        Holder h(new Element);
        h->m_Tccb = QelE::CreateTccb(8, nullptr, 0);
        tccbtest::Fill(h->m_Tccb.Get(), QelZRect(0, 0, 32, 16), seed);
        h->m_ValidRectList.InsBottom(QelZRect(0, 0, 32, 16));
        return h;
    }
    // Files the element under key and writes its file; the status of the write.
    int16_t Store(DiskCache& c, const QelZCacheManKey& key, Holder h) {
        c.Set(key, h);
        QelZObjContainerModify<Element> m = h.LockForModify(0);
        return c.WriteCachedObject(m);
    }
    morvelin_test::TempDir dir;
};

TEST_F(DiskBackedCache, KeyPathNamesTheSubfolderByTheLastCharacter) {
    DiskCache c;
    ASSERT_EQ(c.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    const QelZCacheManKey key = KeyEndingIn(31, 5);
    const std::string text(static_cast<const char*>(key.GetKeyNoString()));
    ASSERT_EQ(text.size(), 13u);
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_EQ(c.Key2PathText(key), dir.path() + "/Z/AD4" + text + ".zoc");
}

TEST_F(DiskBackedCache, DiskSwitchOffTouchesNoFile) {
    DiskCache c;
    const QelZCacheManKey key = KeyEndingIn(3, 1);
    Holder h;
    EXPECT_EQ(c.Get(key, &h, 1, nullptr), -1);
    EXPECT_EQ(Store(c, key, Make(1)), -1);
    EXPECT_TRUE(morvelin_test::FilesBelow(dir.path()).empty());
}

TEST_F(DiskBackedCache, FilesOutliveMemoryAndAreReadBack) {
    DiskCache c;
    ASSERT_EQ(c.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    const QelZCacheManKey key = KeyEndingIn(7, 2);
    // First write into an empty folder: the subfolder is made (0700) and the file written.
    ASSERT_EQ(Store(c, key, Make(4)), 0);
    const std::string path = c.Key2PathText(key);
    ASSERT_TRUE(Exists(path));
    struct stat st;
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // DelAll leaves the file; a Get without a holder only tests it, memory unchanged.
    EXPECT_EQ(c.DelAll(), 0);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(c.Get(key, nullptr, 1, nullptr), 0);
    EXPECT_EQ(c.GetCount(), 0);
    // With a holder: read back, at the head of the memory list.
    c.Set(KeyEndingIn(9, 9), Make(9));
    Holder got;
    int32_t at = -1;
    ASSERT_EQ(c.Get(key, &got, 1, &at), 0);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(c.GetCount(), 2);
    QelZCacheManKey first;
    ASSERT_EQ(c.Get(nullptr, 0, &first, nullptr), 0);
    EXPECT_EQ(first, key);
    EXPECT_EQ(tccbtest::Read(got->m_Tccb.Get(), QelZRect(0, 0, 32, 16)), tccbtest::Pattern(0, 0, 32, 16, 4, 8));
    // The modification form reads it as well, and a fresh cache finds it (as after a restart).
    DiskCache fresh;
    ASSERT_EQ(fresh.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    Holder h2;
    QelZObjContainerModify<Element> m2;
    ASSERT_EQ(fresh.Get(key, &h2, &m2, 1, 1, nullptr), 0);
    EXPECT_NE(m2.Get(), nullptr);
    // Neither in memory nor on disk.
    Holder none;
    EXPECT_EQ(fresh.Get(KeyEndingIn(11, 12345), &none, 1, nullptr), -1);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(DiskBackedCache, EvictedObjectIsNotWritten) {
    DiskCache c;
    ASSERT_EQ(c.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    c.SetCacheMax(1);
    const QelZCacheManKey key = KeyEndingIn(1, 3);
    Holder h = Make(1);
    c.Set(key, h);
    c.Set(KeyEndingIn(2, 4), Make(2));  // evicts key
    QelZObjContainerModify<Element> m = h.LockForModify(0);
    EXPECT_EQ(c.WriteCachedObject(m), -1);
    EXPECT_FALSE(Exists(c.Key2PathText(key)));
}

TEST_F(DiskBackedCache, FoldersThatAreLinksAreRefused) {
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    DiskCache c;
    EXPECT_EQ(c.SetDiskCache(link.c_str(), "AD4"), -1);
    EXPECT_FALSE(c.IsDiskCache());
    EXPECT_EQ(c.SetDiskCache(dir.file("missing").c_str(), "AD4"), -1);
    EXPECT_EQ(c.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    EXPECT_TRUE(c.IsDiskCache());
}

}  // namespace
