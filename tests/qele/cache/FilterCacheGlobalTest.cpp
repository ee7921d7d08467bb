// Caching nodes sharing the process-wide cache of their stage: lookup, take-over, filing,
// area-key reuse, write-back and the disk-backed cache's files.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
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

namespace {

// An element another node keeps locked through all 302 lookups: the node reads by itself.
TEST_F(FilterCacheGlobal, ElementHeldPastTheLookupsIsReadAround) {
    const QelZRect image(0, 0, 120, 90), r(0, 0, 120, 90);
    MemoryCache cache;
    const QelZCacheManKey key = KeyOf(61);
    QelZObjContainer<Element> held(new Element);
    cache.Set(key, held);
    std::atomic<int> stage{0};
    std::thread keeper([&] {
        QelZObjContainerModify<Element> m = held.LockForModify(0);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    PatternNode s(48, image);
    s.SetCacheManKey(&key);
    ProbeCache a;
    a.SetSrc(&s);
    a.SetGlobalCacheMan(&cache);
    EXPECT_EQ(Read(a, r), Want(r, image, 6));
    EXPECT_EQ(s.m_Opens, 1);
    EXPECT_TRUE(held->m_ValidRectList.GetNum() == 0);  // nothing was written back into it
    stage = 2;
    keeper.join();
}

// A damaged cache file is a miss that leaves the file; the node recomputes, its write-back
// replaces the file, and a later fresh lookup finds it.
TEST_F(FilterCacheGlobal, DamagedFileIsDetectedAndRebuilt) {
    const QelZRect image(0, 0, 140, 100), r(0, 0, 140, 100);
    const QelZCacheManKey key = KeyOf(123);
    PatternNode src(48, image);
    src.SetCacheManKey(&key);
    std::string path;
    std::vector<uint8_t> good;
    {
        DiskCache cache;
        ASSERT_EQ(cache.SetDiskCache(dir.path().c_str(), "AD4"), 0);
        ProbeCache c;
        c.SetSrc(&src);
        c.SetGlobalCacheMan(&cache);
        Read(c, r);
        path = cache.Key2PathText(key);
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(good.size(), 300u);
    }
    struct Damage {
        const char* name;
        size_t flip;  // a byte to flip, or
        size_t cut;   // a length to cut the file to (0: no cut)
    };
    const std::vector<Damage> damages = {{"header", 5, 0},  {"information chunk", 100, 0}, {"rectangle", 130, 0},
                                         {"pixels", 400, 0}, {"integrity chunk", good.size() - 30, 0},
                                         {"cut", 0, good.size() / 2}, {"cut", 0, 100}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bad = good;
        if (d.cut)
            bad.resize(d.cut);
        else
            bad[d.flip] ^= 0x10;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
        DiskCache cache;
        ASSERT_EQ(cache.SetDiskCache(dir.path().c_str(), "AD4"), 0);
        QelZObjContainer<Element> h;
        EXPECT_EQ(cache.Get(key, &h, 1, nullptr), -1);
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);  // the file stays
        const int opens = src.m_Opens;
        ProbeCache c;
        c.SetSrc(&src);
        c.SetGlobalCacheMan(&cache);
        EXPECT_EQ(Read(c, r), Want(r, image, 6));
        EXPECT_EQ(src.m_Opens, opens + 1);
        DiskCache fresh;
        ASSERT_EQ(fresh.SetDiskCache(dir.path().c_str(), "AD4"), 0);
        EXPECT_EQ(fresh.Get(key, &h, 1, nullptr), 0);
    }
}

}  // namespace
