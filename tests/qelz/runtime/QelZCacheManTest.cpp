#include "qelz/runtime/QelZCacheMan.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::atomic<int> g_alive{0};

struct Item : QelZObjContents {
    explicit Item(int v) : value(v) { ++g_alive; }
    ~Item() override { --g_alive; }
    int value;
};

using Cache = QelZCacheMan<Item>;

QelZCacheManKey KeyOf(int n) {
    QelZCacheManKey k;
    k.Append32(uint32_t(n));
    return k;
}

// Fills a cache with keys 0..n-1 stored in that order (key n-1 at the front).
void Fill(Cache& c, int n) {
    for (int i = 0; i < n; ++i) c.Set(KeyOf(i), QelZObjContainer<Item>(new Item(i)));
}

// Values of the entries, front first.
std::vector<int> Order(const Cache& c) {
    std::vector<int> out;
    for (int32_t i = 0;; ++i) {
        QelZObjContainer<Item> h;
        if (c.Get(&h, i, nullptr, nullptr) != 0) break;
        out.push_back(h->value);
    }
    return out;
}

TEST(QelZCacheMan, SetWithPresentKeyLeavesOneEntryAtFrontAndOldObjectLivesInItsHolder) {
    {
        Cache c;
        Fill(c, 4);
        QelZObjContainer<Item> old;
        ASSERT_EQ(0, c.Get(KeyOf(1), &old, 0, nullptr));
        EXPECT_EQ(0, c.Set(KeyOf(1), QelZObjContainer<Item>(new Item(100))));
        EXPECT_EQ((std::vector<int>{100, 3, 2, 0}), Order(c));
        EXPECT_EQ(1, old->value);  // dropped by the cache, still valid here
        EXPECT_EQ(1, old.GetRefCount());
        QelZCacheManKey k;
        int64_t t = -5;
        ASSERT_EQ(0, c.Get(nullptr, 0, &k, &t));
        EXPECT_EQ(KeyOf(1), k);
        EXPECT_GE(t, 0);
    }
    EXPECT_EQ(0, g_alive.load());
}

TEST(QelZCacheMan, GetByKeyTouchesOnlyWhenAsked) {
    struct Case {
        uint8_t touch;
        std::vector<int> after;
        int32_t index;
    };
    const Case cases[] = {
        {0, {4, 3, 2, 1, 0}, 3},
        {1, {1, 4, 3, 2, 0}, 0},
    };
    for (const Case& cs : cases) {
        Cache c;
        Fill(c, 5);  // 4 3 2 1 0: key 1 at index 3
        QelZObjContainer<Item> h;
        int32_t index = -7;
        ASSERT_EQ(0, c.Get(KeyOf(1), &h, cs.touch, &index));
        EXPECT_EQ(cs.index, index);
        EXPECT_EQ(1, h->value);
        EXPECT_EQ(cs.after, Order(c));
        EXPECT_EQ(-1, c.Get(KeyOf(99), &h, 1, &index));
        EXPECT_EQ(1, h->value);  // a miss leaves the outputs alone
        EXPECT_EQ(cs.index, index);
    }
}

TEST(QelZCacheMan, GetByIndexOutsideRangeChangesNothing) {
    Cache c;
    Fill(c, 3);
    for (int32_t index : {-1, 3, 1000}) {
        QelZObjContainer<Item> h(new Item(7));
        QelZCacheManKey k = KeyOf(55);
        int64_t t = 42;
        EXPECT_EQ(-1, c.Get(&h, index, &k, &t)) << index;
        EXPECT_EQ(7, h->value);
        EXPECT_EQ(KeyOf(55), k);
        EXPECT_EQ(42, t);
    }
}

TEST(QelZCacheMan, TrimsToMaximumOldestFirst) {
    struct Case {
        int entries;
        int32_t max;
        std::vector<int> after;
    };
    const Case cases[] = {
        {10, 8, {9, 8, 7, 6, 5, 4, 3, 2}},
        {8, 8, {7, 6, 5, 4, 3, 2, 1, 0}},
        {3, 8, {2, 1, 0}},
        {4, 1, {3}},
    };
    for (const Case& cs : cases) {
        Cache c;
        Fill(c, cs.entries);
        EXPECT_EQ(0, c.SetCacheMax(cs.max));
        EXPECT_EQ(cs.after, Order(c)) << cs.entries << " " << cs.max;
        EXPECT_EQ(-1, c.SetCacheMax(0));
        EXPECT_EQ(-1, c.SetCacheMax(-3));
        EXPECT_EQ(cs.max, c.GetCacheMax());
    }
    // With a maximum in force, every Set trims at once.
    Cache c;
    c.SetCacheMax(2);
    Fill(c, 5);
    EXPECT_EQ((std::vector<int>{4, 3}), Order(c));
}

// A cache whose trimming can be driven with try-locking.
struct TrimCache : Cache {
    void Trim(int32_t max, uint8_t tryLock) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_CacheLock);
        m_CacheMax = max;
        DelAutomatic(tryLock);
    }
};

TEST(QelZCacheMan, TryLockedTrimKeepsEntriesWhoseObjectIsLockedElsewhere) {
    TrimCache c;
    Fill(c, 10);  // oldest is key 0
    QelZObjContainer<Item> oldest;
    ASSERT_EQ(0, c.Get(KeyOf(0), &oldest, 0, nullptr));
    std::atomic<int> stage{0};
    std::thread other([&] {
        QelZObjContainerModify<Item> m = oldest.LockForModify(0);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    c.Trim(9, 1);  // one attempt, spent on the locked oldest entry
    EXPECT_EQ(10, c.GetCount());
    c.Trim(8, 1);  // two attempts, both on the locked entry
    EXPECT_EQ(10, c.GetCount());
    stage = 2;
    other.join();
    c.Trim(8, 1);
    EXPECT_EQ((std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2}), Order(c));
    EXPECT_EQ(0, oldest->value);
}

TEST(QelZCacheMan, GetWithModifyLockHandsOutOnlyWhenTheLockIsHad) {
    Cache c;
    Fill(c, 3);
    {
        QelZObjContainer<Item> h;
        QelZObjContainerModify<Item> m;
        int32_t index = -1;
        ASSERT_EQ(0, c.Get(KeyOf(0), &h, &m, 1, 1, &index));
        EXPECT_EQ(0, index);
        ASSERT_FALSE(m.IsEmpty());
        EXPECT_EQ(h.Get(), m.Get());
        // The entry holding the very object the lock holds.
        QelZCacheManKey k;
        EXPECT_EQ(0, c.Get(m, &index, &k, 0));
        EXPECT_EQ(0, index);
        EXPECT_EQ(KeyOf(0), k);
        // The same task may lock again; another may not.
        QelZObjContainer<Item> h2;
        QelZObjContainerModify<Item> m2;
        std::thread([&] {
            EXPECT_EQ(0, c.Get(KeyOf(0), &h2, &m2, 1, 0, nullptr));
            EXPECT_TRUE(m2.IsEmpty());
            EXPECT_TRUE(h2.IsEmpty());
            QelZObjContainerModify<Item> m3;
            EXPECT_EQ(0, c.Get(KeyOf(1), nullptr, &m3, 1, 0, nullptr));
            EXPECT_FALSE(m3.IsEmpty());
        }).join();
        EXPECT_EQ(-1, c.Get(KeyOf(9), &h2, &m2, 1, 0, nullptr));
    }
    QelZObjContainer<Item> stranger(new Item(5));
    QelZObjContainerModify<Item> ms = stranger.LockForModify(1);
    EXPECT_EQ(-1, c.Get(ms, nullptr, nullptr, 1));
}

TEST(QelZCacheMan, ThreadsStoringAndReadingKeepOneEntryPerKey) {
    {
        Cache c;
        c.SetCacheMax(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&c, t] {
                for (int i = 0; i < 400; ++i) {
                    const int key = (i * 7 + t) % 12;
                    QelZObjContainer<Item> h;
                    if (c.Get(KeyOf(key), &h, 1, nullptr) != 0) {
                        h = new Item(key);
                        c.Set(KeyOf(key), h);
                    }
                    EXPECT_EQ(key, h->value);
                }
            });
        }
        for (auto& th : threads) th.join();
        std::vector<int> order = Order(c);
        EXPECT_LE(order.size(), 8u);
        std::vector<int> seen(12, 0);
        for (int v : order) EXPECT_EQ(1, ++seen[size_t(v)]);
    }
    EXPECT_EQ(0, g_alive.load());
}


// The edge cases of the cache as one table: each row starts from a cache holding keys
// 0..filled-1 (key filled-1 at the front) under a limit, runs one step and checks the status,
// the order of values front first and the limit.
struct EdgeCase {
    const char* name;
    int filled;
    int32_t limit;
    std::function<int16_t(Cache&)> step;
    int16_t status;
    std::vector<int> order;
    int32_t limitAfter;
};

TEST(QelZCacheMan, EdgeCasesAsATable) {
    const std::vector<EdgeCase> cases = {
        {"Set replaces a present key at the front", 4, 10,
         [](Cache& c) { return c.Set(KeyOf(1), QelZObjContainer<Item>(new Item(100))); }, 0, {100, 3, 2, 0}, 10},
        {"Set at the limit evicts the tail", 3, 3,
         [](Cache& c) { return c.Set(KeyOf(7), QelZObjContainer<Item>(new Item(7))); }, 0, {7, 2, 1}, 3},
        {"Set at limit 1 keeps only the new entry", 1, 1,
         [](Cache& c) { return c.Set(KeyOf(7), QelZObjContainer<Item>(new Item(7))); }, 0, {7}, 1},
        {"touching Get moves position 3 to 0", 5, 10,
         [](Cache& c) {
             int32_t at = -1;
             const int16_t st = c.Get(KeyOf(1), nullptr, 1, &at);
             return int16_t(at == 0 ? st : -2);
         },
         0, {1, 4, 3, 2, 0}, 10},
        {"Get without touch reports 3 and moves nothing", 5, 10,
         [](Cache& c) {
             int32_t at = -1;
             const int16_t st = c.Get(KeyOf(1), nullptr, 0, &at);
             return int16_t(at == 3 ? st : -2);
         },
         0, {4, 3, 2, 1, 0}, 10},
        {"Get by position -1", 3, 10,
         [](Cache& c) {
             QelZObjContainer<Item> h;
             return c.Get(&h, -1, nullptr, nullptr);
         },
         -1, {2, 1, 0}, 10},
        {"Get by position count", 3, 10,
         [](Cache& c) {
             QelZObjContainer<Item> h(new Item(55));
             const int16_t st = c.Get(&h, 3, nullptr, nullptr);
             return int16_t(h->value == 55 ? st : -2);  // untouched
         },
         -1, {2, 1, 0}, 10},
        {"SetCacheMax(0) is refused", 3, 10, [](Cache& c) { return c.SetCacheMax(0); }, -1, {2, 1, 0}, 10},
        {"SetCacheMax below the count trims at once", 5, 10, [](Cache& c) { return c.SetCacheMax(2); }, 0, {4, 3}, 2},
        {"Del of an absent key", 3, 10, [](Cache& c) { return c.Del(KeyOf(9), 1); }, -1, {2, 1, 0}, 10},
        {"Del of a present key", 3, 10, [](Cache& c) { return c.Del(KeyOf(1), 1); }, 0, {2, 0}, 10},
        {"DelAll on an empty cache", 0, 10, [](Cache& c) { return c.DelAll(); }, 0, {}, 10},
        {"DelAll keeps the limit", 4, 10, [](Cache& c) { return c.DelAll(); }, 0, {}, 10},
    };
    for (const EdgeCase& ec : cases) {
        SCOPED_TRACE(ec.name);
        {
            Cache c;
            ASSERT_EQ(0, c.SetCacheMax(ec.limit));
            Fill(c, ec.filled);
            EXPECT_EQ(ec.status, ec.step(c));
            EXPECT_EQ(ec.order, Order(c));
            EXPECT_EQ(ec.limitAfter, c.GetCacheMax());
        }
        EXPECT_EQ(0, g_alive.load());
    }
}

TEST(QelZCacheMan, TouchStampsTheUseTimeAndPositionReadDoesNot) {
    Cache c;
    Fill(c, 4);
    int64_t before = -1, after = -1, again = -1;
    ASSERT_EQ(0, c.Get(nullptr, 3, nullptr, &before));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_EQ(0, c.Get(KeyOf(0), nullptr, 1, nullptr));
    ASSERT_EQ(0, c.Get(nullptr, 0, nullptr, &after));
    ASSERT_EQ(0, c.Get(nullptr, 0, nullptr, &again));
    EXPECT_GT(after, before);
    EXPECT_EQ(after, again);
}

// A cache whose next entry allocation fails.
class FailingCache : public Cache {
public:
    bool failNext = false;

protected:
    QelZCacheManElement* NewElement() override {
        if (failNext) throw std::bad_alloc();
        return Cache::NewElement();
    }
};

TEST(QelZCacheMan, AllocationFailureInSetReachesTheCallerWithTheLockFree) {
    {
        FailingCache c;
        Fill(c, 3);
        c.failNext = true;
        QelZObjContainer<Item> h(new Item(9));
        EXPECT_THROW(c.Set(KeyOf(1), h), std::bad_alloc);
        EXPECT_EQ(1, h.GetRefCount());  // the cache kept no reference
        EXPECT_EQ((std::vector<int>{2, 1, 0}), Order(c));
        // Another thread gets the lock at once: nothing stayed locked.
        std::atomic<int16_t> st{-5};
        std::thread other([&] { st = c.Del(KeyOf(0), 0); });
        other.join();
        EXPECT_EQ(0, st.load());
        c.failNext = false;
        EXPECT_EQ(0, c.Set(KeyOf(1), h));
        EXPECT_EQ((std::vector<int>{9, 2}), Order(c));
    }
    EXPECT_EQ(0, g_alive.load());
}

TEST(QelZCacheMan, EightThreadsSettingGettingForModificationAndDeletingAll) {
    {
        Cache c;
        c.SetCacheMax(5);
        std::atomic<int> refused{0}, modified{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 300; ++i) {
                    const int key = (i * 5 + t) % 9;
                    if (t == 7 && i % 50 == 49) {
                        EXPECT_EQ(0, c.DelAll());
                        continue;
                    }
                    QelZObjContainer<Item> h;
                    QelZObjContainerModify<Item> m;
                    if (c.Get(KeyOf(key), &h, &m, 1, 1, nullptr) != 0) {
                        c.Set(KeyOf(key), QelZObjContainer<Item>(new Item(key)));
                        continue;
                    }
                    if (m.IsEmpty()) {
                        ++refused;
                        continue;
                    }
                    EXPECT_EQ(key, m->value % 1000);
                    m->value += 1000;  // only under the modify lock
                    ++modified;
                    EXPECT_EQ(0, c.WriteCachedObject(m));
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_GT(modified.load(), 0);
        EXPECT_LE(c.GetCount(), 5);
    }
    EXPECT_EQ(0, g_alive.load());
}

}  // namespace
