#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "qelz/geometry/QelZRectList.h"

namespace {

std::vector<QelZRect> Rects(const QelZRectList& l) {
    std::vector<QelZRect> v;
    for (int32_t i = 0; i < l.GetNum(); ++i) v.push_back(l.Get(i));
    return v;
}

QelZRectList ListOf(std::initializer_list<QelZRect> rs) {
    QelZRectList l;
    for (const QelZRect& r : rs) l.InsBottom(r);
    return l;
}

void ExpectRects(const QelZRectList& l, std::initializer_list<QelZRect> expected) {
    const std::vector<QelZRect> got = Rects(l);
    ASSERT_EQ(got.size(), expected.size());
    size_t k = 0;
    for (const QelZRect& e : expected) {
        EXPECT_TRUE(got[k] == e) << "rectangle " << k << ": (" << got[k].left << ", " << got[k].top
                                 << ", " << got[k].right << ", " << got[k].bottom << ")";
        ++k;
    }
}

// Coverage counts of a list's rectangles on a small grid with origin (-8, -8).
class Bitmap {
public:
    static constexpr int kSize = 64, kOrigin = -8;
    Bitmap() : m_Count(kSize * kSize, 0) {}
    void Add(const QelZRect& r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) ++At(x, y);
    }
    void Remove(const QelZRect& r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) At(x, y) = 0;
    }
    int& At(int x, int y) { return m_Count[size_t((y - kOrigin) * kSize + (x - kOrigin))]; }
    // The same pixels covered (whatever the multiplicity).
    bool SameSet(const Bitmap& o) const {
        for (size_t i = 0; i < m_Count.size(); ++i)
            if ((m_Count[i] > 0) != (o.m_Count[i] > 0)) return false;
        return true;
    }
    int MaxCount() const {
        int m = 0;
        for (int c : m_Count) m = std::max(m, c);
        return m;
    }
    bool Covers(const QelZRect& r) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (At(x, y) == 0) return false;
        return true;
    }

private:
    std::vector<int> m_Count;
};

// Random rectangles inside the bitmap, some empty or inverted.
QelZRectList RandomList(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> coord(-8, 55), len(-3, 20);
    QelZRectList l;
    for (int i = 0; i < n; ++i) {
        const int x = coord(rng), y = coord(rng);
        const int r = std::min(x + len(rng), 55), b = std::min(y + len(rng), 55);
        l.InsBottom(QelZRect(x, y, r, b));
    }
    return l;
}

TEST(QelZRectList, GetOutOfRangeAndDelTop) {
    QelZRectList l = ListOf({{1, 2, 3, 4}, {5, 6, 7, 8}});
    EXPECT_TRUE(l.Get(-1) == QelZRect());
    EXPECT_TRUE(l.Get(2) == QelZRect());
    EXPECT_TRUE(l.DelTop() == QelZRect(1, 2, 3, 4));
    EXPECT_TRUE(l.DelTop() == QelZRect(5, 6, 7, 8));
    EXPECT_TRUE(l.DelTop() == QelZRect());
    EXPECT_EQ(l.GetNum(), 0);
}

TEST(QelZRectList, ExcludeRectSplitsInPlace) {
    QelZRectList l = ListOf({{0, 0, 10, 10}});
    l.ExcludeRect(QelZRect(3, 3, 6, 6));
    ExpectRects(l, {{0, 0, 10, 3}, {0, 3, 3, 6}, {6, 3, 10, 6}, {0, 6, 10, 10}});

    // Order kept: every former rectangle is replaced where it was by its pieces.
    QelZRectList m = ListOf({{0, 0, 4, 4}, {20, 20, 30, 30}, {2, 0, 8, 2}});
    m.ExcludeRect(QelZRect(2, -1, 5, 1));
    ExpectRects(m, {{0, 0, 2, 1}, {0, 1, 4, 4}, {20, 20, 30, 30}, {5, 0, 8, 1}, {2, 1, 8, 2}});

    QelZRectList whole = ListOf({{0, 0, 10, 10}});
    whole.ExcludeRect(QelZRect(0, 0, 10, 10));
    EXPECT_EQ(whole.GetNum(), 0);

    QelZRectList same = ListOf({{0, 0, 10, 10}});
    same.ExcludeRect(QelZRect(4, 4, 4, 8));  // empty: nothing changes
    ExpectRects(same, {{0, 0, 10, 10}});

    // A stored empty rectangle survives.
    QelZRectList withEmpty = ListOf({{5, 5, 5, 9}, {0, 0, 10, 10}});
    withEmpty.ExcludeRect(QelZRect(0, 0, 10, 10));
    ExpectRects(withEmpty, {{5, 5, 5, 9}});
}

TEST(QelZRectList, UniteExamples) {
    QelZRectList dst = ListOf({{100, 100, 101, 101}});
    ASSERT_EQ(QelZRectList::Unite(&dst, ListOf({{0, 0, 10, 10}, {5, 0, 15, 10}})), 0);
    ExpectRects(dst, {{0, 0, 15, 10}});

    ASSERT_EQ(QelZRectList::Unite(&dst, ListOf({{0, 0, 2, 2}, {8, 8, 10, 10}})), 0);
    Bitmap got, want;
    for (const QelZRect& r : Rects(dst)) got.Add(r);
    want.Add(QelZRect(0, 0, 2, 2));
    want.Add(QelZRect(8, 8, 10, 10));
    EXPECT_TRUE(got.SameSet(want));
    EXPECT_EQ(got.MaxCount(), 1);
    EXPECT_EQ(dst.GetNum(), 2);

    ASSERT_EQ(QelZRectList::Unite(&dst, QelZRectList()), 0);
    EXPECT_EQ(dst.GetNum(), 0);
    EXPECT_EQ(QelZRectList::Unite(nullptr, dst), -1);

    // Uniting a list into itself.
    QelZRectList self = ListOf({{0, 0, 10, 10}, {5, 0, 15, 10}});
    ASSERT_EQ(QelZRectList::Unite(&self, self), 0);
    ExpectRects(self, {{0, 0, 15, 10}});
}

TEST(QelZRectList, UniteGivesDisjointCoverOfTheUnion) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const QelZRectList src = RandomList(rng, 1 + round % 40);
        QelZRectList dst;
        ASSERT_EQ(QelZRectList::Unite(&dst, src), 0);
        Bitmap want, got;
        for (const QelZRect& r : Rects(src))
            if (!r.IsEmpty()) want.Add(r);
        for (const QelZRect& r : Rects(dst)) {
            ASSERT_FALSE(r.IsEmpty());
            got.Add(r);
        }
        ASSERT_TRUE(got.SameSet(want)) << "round " << round;
        ASSERT_LE(got.MaxCount(), 1) << "round " << round;

        // The largest piece is one of the union's rectangles and lies inside the union.
        const QelZRect inside = QelZRectList::CalcInsideRect(src);
        EXPECT_TRUE(want.Covers(inside));
        int64_t maxArea = 0;
        for (const QelZRect& r : Rects(dst)) maxArea = std::max(maxArea, r.Area());
        EXPECT_EQ(inside.Area(), maxArea);
    }
}

TEST(QelZRectList, AddRectNeverOverlapsAndExcludeRemovesExactly) {
    std::mt19937 rng(777);
    for (int round = 0; round < 200; ++round) {
        const QelZRectList src = RandomList(rng, 1 + round % 25);
        QelZRectList added;
        Bitmap want;
        for (const QelZRect& r : Rects(src)) {
            added.AddRect(r);
            if (!r.IsEmpty()) want.Add(r);
        }
        Bitmap got;
        for (const QelZRect& r : Rects(added)) got.Add(r);
        ASSERT_TRUE(got.SameSet(want));
        ASSERT_LE(got.MaxCount(), 1);

        const QelZRect ex = RandomList(rng, 1).Get(0);
        added.ExcludeRect(ex);
        if (!ex.IsEmpty()) want.Remove(ex);
        Bitmap after;
        for (const QelZRect& r : Rects(added)) after.Add(r);
        ASSERT_TRUE(after.SameSet(want));

        // Coverage test against the bitmap.
        const QelZRect probe = RandomList(rng, 1).Get(0);
        EXPECT_EQ(QelZRectList::IsInsideRect(src, probe), (probe.IsEmpty() || [&] {
                      Bitmap b;
                      for (const QelZRect& r : Rects(src))
                          if (!r.IsEmpty()) b.Add(r);
                      return b.Covers(probe);
                  }()) ? 1 : 0);
    }
}

TEST(QelZRectList, IncludeAndInsideRect) {
    const QelZRectList two = ListOf({{0, 0, 10, 10}, {10, 0, 20, 10}});
    EXPECT_EQ(QelZRectList::IsInsideRect(two, QelZRect(5, 2, 15, 8)), 1);
    EXPECT_EQ(QelZRectList::IsInsideRect(two, QelZRect(5, 2, 15, 11)), 0);
    EXPECT_EQ(QelZRectList::IsInsideRect(two, QelZRect(7, 7, 7, 7)), 1);
    EXPECT_EQ(QelZRectList::IsInsideRect(QelZRectList(), QelZRect(0, 0, 1, 1)), 0);

    EXPECT_TRUE(QelZRectList::CalcInsideRect(QelZRectList()) == QelZRect());
    EXPECT_TRUE(QelZRectList::CalcInsideRect(two) == QelZRect(0, 0, 20, 10));

    EXPECT_TRUE(QelZRectList::CalcIncludeRect(two) == QelZRect(0, 0, 20, 10));
    EXPECT_TRUE(QelZRectList::CalcIncludeRect(QelZRectList()) == QelZRect());
    // Empty rectangles are not skipped by the enclosing box.
    EXPECT_TRUE(QelZRectList::CalcIncludeRect(ListOf({{5, 5, 5, 9}, {10, 10, 20, 20}})) ==
                QelZRect(5, 5, 20, 20));
}

TEST(QelZRectList, DisplaySideOperations) {
    EXPECT_EQ(QelZRectList(QelZRect(5, 5, 5, 10)).GetNum(), 0);
    ExpectRects(QelZRectList(QelZRect(0, 0, 1, 1)), {{0, 0, 1, 1}});

    QelZRectList l = ListOf({{5, 0, 20, 10}});
    l.AddRect(QelZRect(0, 0, 10, 10));
    ExpectRects(l, {{5, 0, 20, 10}, {0, 0, 5, 10}});
    l.AddRect(QelZRect(1, 1, 15, 9));  // already covered
    EXPECT_EQ(l.GetNum(), 2);

    QelZRectList a = ListOf({{0, 0, 10, 10}, {6, 6, 8, 8}});
    a &= QelZRect(0, 0, 5, 5);
    ExpectRects(a, {{0, 0, 5, 5}});
    a &= QelZRect();
    EXPECT_EQ(a.GetNum(), 0);

    QelZRectList from = ListOf({{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}});
    QelZRectList to = ListOf({{0, 0, 1, 1}});
    QelZRectList empty;
    to.JoinFrom(&empty);
    EXPECT_EQ(to.GetNum(), 1);
    to.JoinFrom(&from);
    ExpectRects(to, {{0, 0, 1, 1}, {1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}});
    EXPECT_EQ(from.GetNum(), 0);

    QelZRectList copy;
    copy = to;
    ExpectRects(copy, {{0, 0, 1, 1}, {1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}});
    copy = copy;  // assigning a list to itself keeps it
    EXPECT_EQ(copy.GetNum(), 4);
    copy = empty;
    EXPECT_EQ(copy.GetNum(), 0);

    QelZRectList sub = ListOf({{0, 0, 10, 10}, {20, 0, 30, 10}});
    sub.ExcludeRect(ListOf({{0, 0, 10, 5}, {0, 5, 10, 10}}));
    ExpectRects(sub, {{20, 0, 30, 10}});
    QelZRectList selfSub = ListOf({{0, 0, 10, 10}, {5, 5, 5, 9}, {5, 0, 15, 10}});
    selfSub.ExcludeRect(selfSub);
    ExpectRects(selfSub, {{5, 5, 5, 9}});
}

// Rectangles appended and popped by several threads are neither lost nor duplicated.
TEST(QelZRectList, ConcurrentAppendAndPop) {
    QelZRectList l;
    constexpr int kThreads = 4, kPerThread = 2000;
    std::atomic<int64_t> poppedSum{0};
    std::atomic<int> poppedCount{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int v = t * kPerThread + i + 1;
                l.InsBottom(QelZRect(v, 0, v + 1, 1));
                if (i % 2 == 0) {
                    const QelZRect r = l.DelTop();
                    if (!r.IsEmpty()) {
                        poppedSum += r.left;
                        ++poppedCount;
                    }
                }
                (void)l.Get(i % 7);
            }
        });
    }
    for (std::thread& t : ts) t.join();
    int64_t sum = poppedSum;
    int count = poppedCount;
    for (const QelZRect& r : Rects(l)) {
        sum += r.left;
        ++count;
    }
    const int64_t n = int64_t(kThreads) * kPerThread;
    EXPECT_EQ(count, n);
    EXPECT_EQ(sum, n * (n + 1) / 2);
}

}  // namespace
