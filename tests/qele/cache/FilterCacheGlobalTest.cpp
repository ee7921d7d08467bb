// Caching nodes sharing the process-wide cache of their stage: lookup, take-over, filing,
// area-key reuse, write-back and the disk-backed cache's files.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/cache/CacheTestSupport.h"
#include "qele/cache/QelECacheMan.h"
#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qelz/runtime/QelZDebug.h"
#include "support/TestSupport.h"

namespace {

using cachetest::ProbeCache;
using cachetest::Read;
using cachetest::Want;
using nodetest::PatternNode;
using Element = QelEGlobalTccbCacheElement;
using MemoryCache = QelZCacheMan<Element>;
using DiskCache = QelECacheMan<Element>;

QelZCacheManKey KeyOf(uint32_t v) {
    QelZCacheManKey k;
    k.Append32(v);
    return k;
}

// A disk-backed cache that counts the files it is asked to write.
class CountingCache : public DiskCache {
public:
    int16_t WriteCachedObject(const QelZObjContainerModify<Element>& m) override {
        ++writes;
        return DiskCache::WriteCachedObject(m);
    }
    std::atomic<int> writes{0};
};

// A filter whose parameter changes its pixels (each byte plus the parameter) and enters its key.
class ParamFilter : public QelEImageServerFilter {
public:
    _OBJECT_TYPE GetObjectType() const override { return 3999; }
    int16_t GetLine(void* buffer) override {
        const int16_t st = QelEImageServerFilter::GetLine(buffer);
        if (st == 0 && buffer) {
            auto* p = static_cast<uint8_t*>(buffer);
            const size_t n = size_t(m_FilteringRect.right - m_FilteringRect.left) * size_t(GetPixelBytes());
            for (size_t i = 0; i < n; ++i) p[i] = uint8_t(p[i] + param);
        }
        return st;
    }
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override {
        const int16_t st = GetCacheManKeyFromSrc(key, rectKey, rect);
        if (st != 0) return st;
        if (key) {
            key->Append32(uint32_t(GetObjectType()));
            key->Append32(param);
        }
        return 0;
    }
    uint32_t param = 0;
};

std::vector<QelZRect> RequestsOf(const PatternNode& n) {
    return std::vector<QelZRect>(n.m_Requests.begin(), n.m_Requests.end());
}

std::atomic<int> g_asserts{0};
void CountAsserts(const char* text) {
    if (text && std::strstr(text, "Assert Failed")) ++g_asserts;
}

class FilterCacheGlobal : public nodetest::NodeFixture {
protected:
    void TearDown() override {
        QelZDebug::SetTraceFunc(nullptr);
        nodetest::NodeFixture::TearDown();
    }
    morvelin_test::TempDir dir;
};

TEST_F(FilterCacheGlobal, SecondNodeWithTheSameKeyTakesOverTheFill) {
    const QelZRect image(0, 0, 300, 200), r(0, 0, 200, 150);
    MemoryCache cache;
    const QelZCacheManKey key = KeyOf(42);
    PatternNode s1(48, image), s2(48, image);
    s1.SetCacheManKey(&key);
    s2.SetCacheManKey(&key);
    ProbeCache a, b;
    a.SetSrc(&s1);
    b.SetSrc(&s2);
    a.SetGlobalCacheMan(&cache);
    b.SetGlobalCacheMan(&cache);
    EXPECT_FALSE(b.HasCachedImage());
    EXPECT_EQ(Read(a, r), Want(r, image, 6));
    EXPECT_TRUE(b.HasCachedImage());  // through the process-wide cache
    EXPECT_EQ(Read(b, r), Want(r, image, 6));
    EXPECT_EQ(s1.m_Opens, 1);
    EXPECT_EQ(s2.m_Opens, 0);
    EXPECT_EQ(cache.GetCount(), 1);
    EXPECT_EQ(b.ImportCache(&a, 0), 1);  // a node with a process-wide cache does not import
}

TEST_F(FilterCacheGlobal, TwoThreadsWithOneKeyFillItOnce) {
    const QelZRect image(0, 0, 400, 300), r(0, 0, 400, 300);
    for (int round = 0; round < 4; ++round) {
        MemoryCache cache;
        const QelZCacheManKey key = KeyOf(7);
        PatternNode s1(48, image), s2(48, image);
        s1.SetCacheManKey(&key);
        s2.SetCacheManKey(&key);
        ProbeCache a, b;
        a.SetSrc(&s1);
        b.SetSrc(&s2);
        a.SetGlobalCacheMan(&cache);
        b.SetGlobalCacheMan(&cache);
        a.SetWholeImage(1);
        b.SetWholeImage(1);
        std::vector<uint8_t> pa, pb;
        std::thread ta([&] { pa = Read(a, r); });
        std::thread tb([&] { pb = Read(b, r); });
        ta.join();
        tb.join();
        EXPECT_EQ(pa, Want(r, image, 6));
        EXPECT_EQ(pb, pa);
        EXPECT_EQ(s1.m_Opens + s2.m_Opens, 1);
    }
}

TEST_F(FilterCacheGlobal, SourceWithoutAKeyReadsWithoutTheCacheAndTracesOnce) {
    const QelZRect image(0, 0, 100, 80), r(0, 0, 100, 80);
    MemoryCache cache;
    PatternNode s(48, image);
    ProbeCache a;
    a.SetSrc(&s);
    a.SetGlobalCacheMan(&cache);
    g_asserts = 0;
    QelZDebug::SetTraceFunc(CountAsserts);
    EXPECT_EQ(Read(a, r), Want(r, image, 6));
    QelZDebug::SetTraceFunc(nullptr);
    EXPECT_EQ(g_asserts.load(), 1);
    EXPECT_EQ(cache.GetCount(), 0);
}

TEST_F(FilterCacheGlobal, AreaKeyElementIsReusedLessTheAreaAndRenamed) {
    const QelZRect image(0, 0, 200, 100), r(0, 0, 200, 100);
    MemoryCache cache;
    const QelZCacheManKey oldKey = KeyOf(1), newKey = KeyOf(2);
    PatternNode s1(48, image);
    s1.SetCacheManKey(&oldKey);
    ProbeCache a;
    a.SetSrc(&s1);
    a.SetGlobalCacheMan(&cache);
    a.SetWholeImage(1);
    Read(a, r);
    // A source whose key changed only in an area: the element is taken less that area.
    class AreaNode : public PatternNode {
    public:
        using PatternNode::PatternNode;
        int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* areaKey, QelZRect* rect) const override {
            if (key) *key = m_Key;
            if (areaKey) *areaKey = m_Area;
            if (rect) *rect = QelZRect(0, 0, 50, 100);
            return 0;
        }
        QelZCacheManKey m_Key, m_Area;
    } s2(48, image);
    s2.m_Key = newKey;
    s2.m_Area = oldKey;
    s2.m_Seed = 3;  // the area's pixels changed
    ProbeCache b;
    b.SetSrc(&s2);
    b.SetGlobalCacheMan(&cache);
    b.SetWholeImage(1);
    std::vector<uint8_t> want = Want(r, image, 6, 0);
    const std::vector<uint8_t> changed = Want(r, image, 6, 3);
    for (int32_t y = 0; y < 100; ++y) std::memcpy(&want[size_t(y) * 1200], &changed[size_t(y) * 1200], 50 * 6);
    EXPECT_EQ(Read(b, r), want);
    EXPECT_EQ(RequestsOf(s2), std::vector<QelZRect>{QelZRect(0, 0, 50, 100)});
    Element* e = nullptr;
    QelZObjContainer<Element> h;
    ASSERT_EQ(cache.Get(newKey, &h, 0, nullptr), 0);
    e = h.Get();
    EXPECT_EQ(e->m_ValidRectList.GetNum() > 0, true);
    EXPECT_EQ(cache.Get(oldKey, &h, 0, nullptr), -1);
}

TEST_F(FilterCacheGlobal, WriteBackWritesFilesOnlyForNewCompleteFills) {
    const QelZRect image(0, 0, 1200, 1100), r(0, 0, 1000, 1000);
    CountingCache cache;
    ASSERT_EQ(cache.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    const QelZCacheManKey key = KeyOf(5);
    PatternNode s(48, image);
    s.SetCacheManKey(&key);
    {
        // A write-through read closed after 10 lines writes no file.
        ProbeCache a;
        a.SetSrc(&s);
        a.SetGlobalCacheMan(&cache);
        Read(a, r, nullptr, 0xA5, 10);
        EXPECT_EQ(cache.writes.load(), 0);
        // Read to the end: the file is written.
        Read(a, r);
        EXPECT_EQ(cache.writes.load(), 1);
    }
    // A node taking over the element adds no rectangle: nothing more is written.
    ProbeCache b;
    PatternNode s2(48, image);
    s2.SetCacheManKey(&key);
    b.SetSrc(&s2);
    b.SetGlobalCacheMan(&cache);
    EXPECT_EQ(Read(b, r), Want(r, image, 6));
    EXPECT_EQ(s2.m_Opens, 0);
    EXPECT_EQ(cache.writes.load(), 1);
}

// No stale result: parameter 1, then 2, each a miss equal to an uncached read; back to 1 through
// a new cache object (as after a restart): the file is found and the source is not read.
TEST_F(FilterCacheGlobal, DiskCacheServesNoStaleResult) {
    const QelZRect image(0, 0, 260, 140), r(0, 0, 260, 140);
    PatternNode src(48, image);
    const QelZCacheManKey base = KeyOf(99);
    src.SetCacheManKey(&base);
    auto uncached = [&](uint32_t p) {
        ParamFilter f;
        f.SetSrc(&src);
        f.param = p;
        std::vector<uint8_t> out(size_t(r.right - r.left) * 6 * size_t(r.bottom - r.top));
        EXPECT_EQ(f.OpenSequentialRead(&r, nullptr), 0);
        for (int32_t y = 0; y < r.bottom - r.top; ++y) f.GetLine(out.data() + size_t(y) * 260 * 6);
        f.CloseSequentialRead();
        return out;
    };
    auto cached = [&](DiskCache& cache, uint32_t p) {
        ParamFilter f;
        f.SetSrc(&src);
        f.param = p;
        ProbeCache c;
        c.SetSrc(&f);
        c.SetGlobalCacheMan(&cache);
        return Read(c, r);
    };
    const std::vector<uint8_t> one = uncached(1), two = uncached(2);
    ASSERT_NE(one, two);
    {
        DiskCache cache;
        cache.SetCacheMax(1);
        ASSERT_EQ(cache.SetDiskCache(dir.path().c_str(), "AD4"), 0);
        int opens = src.m_Opens;
        EXPECT_EQ(cached(cache, 1), one);
        EXPECT_EQ(src.m_Opens, opens + 1);
        EXPECT_EQ(cached(cache, 2), two);
        EXPECT_EQ(src.m_Opens, opens + 2);
    }
    DiskCache restarted;
    restarted.SetCacheMax(1);
    ASSERT_EQ(restarted.SetDiskCache(dir.path().c_str(), "AD4"), 0);
    const int opens = src.m_Opens;
    EXPECT_EQ(cached(restarted, 1), one);
    EXPECT_EQ(src.m_Opens, opens);
    EXPECT_EQ(cached(restarted, 2), two);
    EXPECT_EQ(src.m_Opens, opens);
}

}  // namespace
