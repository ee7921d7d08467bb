#include "qelz/runtime/QelZArrayContainer.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZObjContainerBase.h"
#include "qelz/runtime/QelZVector.h"

namespace {

// A record that counts its constructions and, when asked, logs its destruction and refuses to
// be built.
struct Counts {
    std::atomic<int> defaults{0}, copies{0}, destroyed{0};
    std::vector<int>* destroyLog = nullptr;  // only in single-threaded tests
    int failAtDefault = -1;                  // the default construction that throws
};
Counts g_counts;

struct Record {
    Record() : value(100), index(g_counts.defaults.fetch_add(1)) {
        if (index == g_counts.failAtDefault) throw std::runtime_error("record refused");
    }
    Record(const Record& o) : value(o.value), index(o.index) { g_counts.copies.fetch_add(1); }
    Record& operator=(const Record&) = default;
    virtual ~Record() {
        g_counts.destroyed.fetch_add(1);
        if (g_counts.destroyLog) g_counts.destroyLog->push_back(index);
    }
    int value;
    int index;
};

class QelZArrayContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_counts.defaults = 0;
        g_counts.copies = 0;
        g_counts.destroyed = 0;
        g_counts.destroyLog = nullptr;
        g_counts.failAtDefault = -1;
    }
    void TearDown() override { g_counts.destroyLog = nullptr; }
};

using Recs = QelZArrayContainer<Record, 5>;

TEST_F(QelZArrayContainerTest, EmptyUntilFirstAccessThenDefaultRecordsOnce) {
    Recs c;
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.GetContents(), nullptr);
    c.PrepareReference();
    ASSERT_FALSE(c.IsEmpty());
    EXPECT_EQ(g_counts.defaults, 5);
    const QelZObjContents* first = c.GetContents();
    c.PrepareReference();
    c.PrepareModify();  // private already: same contents
    EXPECT_EQ(c.GetContents(), first);
    EXPECT_EQ(g_counts.defaults, 5);
    EXPECT_EQ(g_counts.copies, 0);
    for (int32_t i = 0; i < Recs::kCount; ++i) {
        EXPECT_EQ(c.Ref(i).value, 100);
        EXPECT_EQ(c.Ref(i).index, i);  // built in index order
    }

    Recs m;
    m.PrepareModify();  // on an empty container: default records, no copy
    EXPECT_EQ(g_counts.defaults, 10);
    EXPECT_EQ(g_counts.copies, 0);
    EXPECT_EQ(m.GetRefCount(), 1);
}

TEST_F(QelZArrayContainerTest, CopyOnWriteIsolatesTheModifiedContainer) {
    Recs source;
    source.Modify(0).value = 1;
    source.Modify(4).value = 5;
    Recs copy(source);
    Recs assigned;
    assigned = source;
    EXPECT_TRUE(copy.IsSameContents(source));
    EXPECT_TRUE(assigned.IsSameContents(source));
    EXPECT_EQ(source.GetRefCount(), 3);
    EXPECT_EQ(g_counts.copies, 0);  // sharing copies no record

    copy.Modify(0).value = 42;
    EXPECT_EQ(g_counts.copies, 5);  // all records copied together
    EXPECT_FALSE(copy.IsSameContents(source));
    EXPECT_EQ(source.Ref(0).value, 1);
    EXPECT_EQ(assigned.Ref(0).value, 1);
    EXPECT_EQ(copy.Ref(0).value, 42);
    EXPECT_EQ(copy.Ref(4).value, 5);  // the copy started from the shared records
    EXPECT_EQ(source.GetRefCount(), 2);
    EXPECT_EQ(copy.GetRefCount(), 1);

    // Reading a shared container never copies it.
    (void)assigned.GetRecords();
    EXPECT_TRUE(assigned.IsSameContents(source));

    // An empty source gives an empty copy; the two then get records of their own.
    Recs empty;
    Recs emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.IsEmpty());
    EXPECT_TRUE(emptyCopy.IsSameContents(empty));
    emptyCopy.PrepareReference();
    EXPECT_FALSE(emptyCopy.IsSameContents(empty));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(QelZArrayContainerTest, LastContainerDestroysRecordsFromTheEndAndSettlesTheTally) {
    std::vector<int> log;
    g_counts.destroyLog = &log;
    const int64_t bytesBefore = QelZObjContainerBase::m_AllocatedMemoryBytes.Get().m_nBytes;
    {
        Recs a;
        a.PrepareReference();
        EXPECT_EQ(QelZObjContainerBase::m_AllocatedMemoryBytes.Get().m_nBytes - bytesBefore,
                  int64_t(sizeof(Recs::Contents)));
        Recs b(a);
        {
            Recs c(b);
        }
        a = Recs();  // a lets go; b still holds the records
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(QelZObjContainerBase::m_AllocatedMemoryBytes.Get().m_nBytes, bytesBefore);
}

TEST_F(QelZArrayContainerTest, ThrowingRecordLeavesTheContainerAsItWas) {
    std::vector<int> log;
    g_counts.destroyLog = &log;
    g_counts.failAtDefault = 3;
    Recs c;
    EXPECT_THROW(c.PrepareReference(), std::runtime_error);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));  // the records already built, last first
    // The holder's lock was released: the container still works.
    g_counts.failAtDefault = -1;
    log.clear();
    c.Modify(1).value = 7;
    EXPECT_EQ(c.Ref(1).value, 7);
}

TEST_F(QelZArrayContainerTest, PlainNumbersAndVectors) {
    QelZArrayContainer<double, 16> d;
    const double* p = d;  // the conversion prepares default records
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0.0);
    d.Modify(3) = 2.5;
    QelZArrayContainer<double, 16> e(d);
    e.Modify(3) = -1.0;
    EXPECT_EQ(d.Ref(3), 2.5);
    EXPECT_EQ(e.Ref(3), -1.0);

    QelZArrayContainer<QelZVector2, 16> v;
    EXPECT_EQ(v.Ref(15).x, 0.0);
    v.Modify(15) = QelZVector2(1.0, 2.0);
    QelZArrayContainer<QelZVector2, 16> w = v;
    EXPECT_EQ(w.Ref(15).y, 2.0);
}

// Several threads modify their own copies of one shared container at once: each gets a private
// copy, and the shared records are never written.
TEST_F(QelZArrayContainerTest, ThreadsModifyingCopiesOfSharedContents) {
    Recs shared;
    for (int32_t i = 0; i < Recs::kCount; ++i) shared.Modify(i).value = i;
    constexpr int kThreads = 8;
    std::vector<Recs> copies(kThreads, shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&copies, &shared, t] {
            for (int round = 0; round < 50; ++round) {
                Recs mine(shared);  // shares, then copies on write
                mine.Modify(0).value = 1000 + t;
                EXPECT_EQ(mine.Ref(1).value, 1);
                copies[size_t(t)].Modify(2).value = t;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int32_t i = 0; i < Recs::kCount; ++i) EXPECT_EQ(shared.Ref(i).value, i);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(copies[size_t(t)].Ref(2).value, t);
    EXPECT_EQ(shared.GetRefCount(), 1);
}

// Threads preparing the same shared container for modification copy it once between them.
TEST_F(QelZArrayContainerTest, ConcurrentPrepareModifyOfOneContainerCopiesOnce) {
    Recs source;
    source.PrepareReference();
    Recs target(source);
    g_counts.copies = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            target.PrepareModify();
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(g_counts.copies, Recs::kCount);
    EXPECT_EQ(target.GetRefCount(), 1);
    EXPECT_EQ(source.GetRefCount(), 1);
    EXPECT_FALSE(target.IsSameContents(source));
}

}  // namespace
