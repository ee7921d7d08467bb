#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZListMT.h"
#include "qelz/runtime/QelZListSorted.h"
#include "qelz/runtime/QelZListTemplate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An element carrying a number; its destructor records the number when a log is given.
struct Node : QelZListElement {
    explicit Node(int value, std::vector<int>* log = nullptr) : v(value), destroyed(log) {}
    ~Node() override {
        if (destroyed) destroyed->push_back(v);
    }
    int v;
    std::vector<int>* destroyed;
};

// A list that lets the test read the links without moving the cursor.
class TestList : public QelZList {
public:
    // The values in link order, checked in both directions.
    std::vector<int> Values() const {
        std::vector<int> out;
        const QelZListElement* sentinel = FirstElement()->GetPrev();
        for (const QelZListElement* e = FirstElement(); e != sentinel; e = e->GetNext())
            out.push_back(static_cast<const Node*>(e)->v);
        std::vector<int> back;
        for (const QelZListElement* e = sentinel->GetPrev(); e != sentinel; e = e->GetPrev())
            back.insert(back.begin(), static_cast<const Node*>(e)->v);
        EXPECT_EQ(out, back) << "next and prev links disagree";
        EXPECT_EQ(int32_t(out.size()), GetNum());
        return out;
    }
};

// A list over nodes owned by the fixture (the list never deletes them).
class QelZListCursor : public ::testing::Test {
protected:
    void Build(int count) {
        nodes.clear();
        for (int i = 0; i < count; ++i) nodes.push_back(std::make_unique<Node>(i));
        for (auto& n : nodes) list.InsBottom(n.get());
    }
    Node* At(int i) { return nodes[size_t(i)].get(); }
    // The cursor, when set, must name the element at its position.
    void ExpectCursorConsistent() {
        const int32_t c = list.GetCursorIndex();
        if (c >= 0) {
            ASSERT_LT(c, list.GetNum());
            EXPECT_EQ(static_cast<Node*>(list.Get(c))->v, list.Values()[size_t(c)]);
            EXPECT_EQ(list.GetCursorIndex(), c);
        }
    }
    void TearDown() override {
        while (list.GetNum() > 0) list.Del(0);
    }

    std::vector<std::unique_ptr<Node>> nodes;
    TestList list;
};

TEST(QelZList, EmptyListHasNothingToGetOrDelete) {
    QelZList list;
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.Get(0), nullptr);
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.GetInternal(0), nullptr);
    EXPECT_EQ(list.Del(0), nullptr);
    EXPECT_EQ(list.GetCursorIndex(), -1);
    list.DelAll();
    EXPECT_EQ(list.GetNum(), 0);

    QelZListTemplate<int> typed;
    EXPECT_EQ(typed.Get(0), nullptr);
    EXPECT_EQ(typed.DelTop(), kQelZErrNoElement);
    EXPECT_EQ(typed.Del(0), kQelZErrNoElement);
    typed.DelAll();
    EXPECT_EQ(typed.GetNum(), 0);
}

TEST(QelZList, ChoosesTheShortestWalk) {
    struct Case {
        int32_t count, cursor, index;
        QelZListWalk::Origin origin;
        int32_t steps;
    };
    const Case cases[] = {
        // No cursor: from the sentinel toward the nearer end.
        {10, -1, 0, QelZListWalk::kSentinelForward, 1},
        {10, -1, 4, QelZListWalk::kSentinelForward, 5},
        {10, -1, 5, QelZListWalk::kSentinelBackward, 5},
        {10, -1, 9, QelZListWalk::kSentinelBackward, 1},
        {1, -1, 0, QelZListWalk::kSentinelBackward, 1},
        {10, 4, 4, QelZListWalk::kAtCursor, 0},
        // The ends are answered at once, even with the cursor next to them.
        {10, 1, 0, QelZListWalk::kTopForward, 0},
        {10, 8, 9, QelZListWalk::kBottomBackward, 0},
        // Cursor at 8, index 1: from the top (1 step) rather than back from the cursor (7).
        {10, 8, 1, QelZListWalk::kTopForward, 1},
        // Cursor at 1, index 8: back from the bottom (1 step).
        {10, 1, 8, QelZListWalk::kBottomBackward, 1},
        {10, 3, 4, QelZListWalk::kCursorForward, 1},
        {10, 5, 4, QelZListWalk::kCursorBackward, 1},
        // A tie keeps the walk from the ends.
        {10, 3, 6, QelZListWalk::kBottomBackward, 3},
        {20, 7, 4, QelZListWalk::kCursorBackward, 3},
        {20, 10, 13, QelZListWalk::kCursorForward, 3},
        {20, 2, 9, QelZListWalk::kCursorForward, 7},
        {20, 17, 10, QelZListWalk::kCursorBackward, 7},
        {20, 17, 9, QelZListWalk::kCursorBackward, 8},
        {20, 18, 9, QelZListWalk::kTopForward, 9},
    };
    for (const Case& c : cases) {
        const QelZListWalk w = QelZList::ChooseWalk(c.count, c.cursor, c.index);
        EXPECT_EQ(w.origin, c.origin) << c.count << " " << c.cursor << " " << c.index;
        EXPECT_EQ(w.steps, c.steps) << c.count << " " << c.cursor << " " << c.index;
    }
}

TEST(QelZList, EveryWalkReachesItsElementAndPlacesTheCursor) {
    for (int count = 1; count <= 9; ++count) {
        std::vector<std::unique_ptr<Node>> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back(std::make_unique<Node>(i));
        for (int cursor = -1; cursor < count; ++cursor) {
            for (int index = -1; index <= count; ++index) {
                QelZList list;
                for (auto& n : nodes) list.InsBottom(n.get());
                if (cursor >= 0) {
                    ASSERT_EQ(list.GetInternal(cursor), nodes[size_t(cursor)].get());
                }
                ASSERT_EQ(list.GetCursorIndex(), cursor);
                const bool inRange = index >= 0 && index < count;
                EXPECT_EQ(list.GetInternal(index), inRange ? nodes[size_t(index)].get() : nullptr)
                    << count << " " << cursor << " " << index;
                int32_t expectCursor = cursor;
                if (inRange) {
                    const QelZListWalk w = QelZList::ChooseWalk(count, cursor, index);
                    const bool endAtOnce = (w.origin == QelZListWalk::kTopForward ||
                                            w.origin == QelZListWalk::kBottomBackward) &&
                                           w.steps == 0;
                    if (!endAtOnce) expectCursor = index;
                }
                EXPECT_EQ(list.GetCursorIndex(), expectCursor) << count << " " << cursor << " " << index;
                // The cursor names the right element afterwards.
                if (expectCursor >= 0) {
                    EXPECT_EQ(list.Get(expectCursor), nodes[size_t(expectCursor)].get());
                }
                while (list.GetNum() > 0) list.Del(list.GetNum() - 1);
            }
        }
    }
}

TEST_F(QelZListCursor, GetUsesAndStepsTheCursor) {
    Build(10);
    EXPECT_EQ(list.Get(9), At(9));  // no cursor: one backward step from the sentinel
    EXPECT_EQ(list.GetCursorIndex(), 9);
    EXPECT_EQ(list.Get(3), At(3));
    EXPECT_EQ(list.GetCursorIndex(), 3);
    EXPECT_EQ(list.Get(3), At(3));
    EXPECT_EQ(list.Get(4), At(4));
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(list.Get(10), nullptr);  // out of range: the cursor stays
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(list.GetInternal(0), At(0));  // an end at once: the cursor stays
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(list.Get(9), At(9));
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(list.Get(1), At(1));
    EXPECT_EQ(list.GetCursorIndex(), 1);
}

TEST_F(QelZListCursor, IndexedIterationStepsOncePerElement) {
    // A walk over every position must cost one link step per call: a list this long would take
    // minutes if each call walked from an end.
    constexpr int kCount = 200000;
    Build(kCount);
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < kCount; ++i) {
            Node* n = static_cast<Node*>(list.Get(i));
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(n->v, i);
            if (i > 0) {
                ASSERT_EQ(list.GetCursorIndex(), i);
            }
        }
    }
}

TEST_F(QelZListCursor, DelMovesTheCursorWithItsElement) {
    Build(10);
    // Deleting the cursor's element moves the cursor to the previous one.
    list.Get(5);
    EXPECT_EQ(list.Del(5), At(5));
    EXPECT_TRUE(At(5)->IsDetached());
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(list.Get(4), At(4));
    ExpectCursorConsistent();

    // Deleting below the cursor lowers its index; the element stays.
    list.Get(6);  // value 7
    EXPECT_EQ(list.Del(0), At(0));  // an end reached at once: cursor index 6 drops to 5
    EXPECT_EQ(list.GetCursorIndex(), 5);
    EXPECT_EQ(static_cast<Node*>(list.Get(5))->v, 7);
    ExpectCursorConsistent();

    // Deleting above the cursor leaves it alone.
    EXPECT_EQ(list.Del(list.GetNum() - 1), At(9));
    EXPECT_EQ(list.GetCursorIndex(), 5);
    ExpectCursorConsistent();

    // Position 1 under the cursor moves it to 0; then deleting position 0 drops the cursor.
    list.Get(1);
    EXPECT_EQ(list.GetCursorIndex(), 1);
    EXPECT_EQ(list.Del(1), At(2));
    EXPECT_EQ(list.GetCursorIndex(), 0);
    EXPECT_EQ(list.Get(0), At(1));
    EXPECT_EQ(list.Del(0), At(1));
    EXPECT_EQ(list.GetCursorIndex(), -1);

    EXPECT_EQ(list.Del(list.GetNum()), nullptr);
    EXPECT_EQ(list.Del(-1), nullptr);
    EXPECT_EQ(list.Values(), (std::vector<int>{3, 4, 6, 7, 8}));
}

TEST_F(QelZListCursor, InsertionsKeepTheCursorOnItsElement) {
    Build(5);
    Node top(100), bottom(101), mid(102), end(103), lost(104), neg(105);
    list.Get(2);
    EXPECT_EQ(list.InsTop(&top), 6);
    EXPECT_EQ(list.GetCursorIndex(), 3);
    EXPECT_EQ(list.InsBottom(&bottom), 7);
    EXPECT_EQ(list.GetCursorIndex(), 3);
    ExpectCursorConsistent();
    EXPECT_EQ(static_cast<Node*>(list.Get(3))->v, 2);

    // Ins(1) reaches position 0 at once, so the cursor at 3 is raised to 4.
    list.Get(3);
    EXPECT_EQ(list.Ins(1, &mid), 0);
    EXPECT_EQ(list.GetCursorIndex(), 4);
    EXPECT_EQ(static_cast<Node*>(list.Get(4))->v, 2);

    EXPECT_EQ(list.Ins(list.GetNum(), &end), 0);  // position count appends
    EXPECT_EQ(list.Ins(list.GetNum() + 1, &lost), kQelZErrNoInsertPosition);
    EXPECT_EQ(list.Ins(-1, &neg), kQelZErrNoInsertPosition);
    EXPECT_TRUE(lost.IsDetached());
    EXPECT_TRUE(neg.IsDetached());
    ExpectCursorConsistent();
    EXPECT_EQ(list.Values(), (std::vector<int>{100, 102, 0, 1, 2, 3, 4, 101, 103}));
    while (list.GetNum() > 0) list.Del(0);
}

TEST(QelZList, DeletesElementsTopFirstOnlyWhenAsked) {
    std::vector<int> destroyed;
    {
        QelZList list;
        Node kept(7, &destroyed);
        list.InsBottom(&kept);
        list.Del(0);
    }
    EXPECT_EQ(destroyed, std::vector<int>{7});  // only the stack node's own destructor
    destroyed.clear();

    {
        QelZList list;
        list.SetAutoDelete(1);
        for (int i = 0; i < 4; ++i) list.InsBottom(new Node(i, &destroyed));
        list.Get(2);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3}));
    destroyed.clear();

    QelZList list;
    for (int i = 0; i < 3; ++i) list.InsTop(new Node(i, &destroyed));
    list.Get(1);
    list.DelAll();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(list.GetNum(), 0);
    EXPECT_EQ(list.GetCursorIndex(), -1);
    EXPECT_EQ(list.Get(0), nullptr);
}

// A value that counts its live copies and can be told to fail when copied.
struct Tracked {
    static int live;
    static int copiesBeforeThrow;  // -1: never throw
    explicit Tracked(int value) : v(value) { ++live; }
    Tracked(const Tracked& o) : v(o.v) {
        if (copiesBeforeThrow == 0) throw std::runtime_error("copy failed");
        if (copiesBeforeThrow > 0) --copiesBeforeThrow;
        ++live;
    }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
    int v;
};
int Tracked::live = 0;
int Tracked::copiesBeforeThrow = -1;

class QelZListTyped : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::live = 0;
        Tracked::copiesBeforeThrow = -1;
    }
    void TearDown() override { Tracked::copiesBeforeThrow = -1; }
    static std::vector<int> Values(const QelZListTemplate<Tracked>& l) {
        std::vector<int> out;
        for (int32_t i = 0; i < l.GetNum(); ++i) out.push_back(l.Get(i)->v);
        return out;
    }
};

TEST_F(QelZListTyped, OwnsCopiesAndReportsMissingElements) {
    {
        QelZListTemplate<Tracked> l;
        Tracked a(1), b(2), c(3);
        EXPECT_EQ(l.InsBottom(a), 1);
        EXPECT_EQ(l.InsBottom(b), 2);
        EXPECT_EQ(l.InsTop(c), 3);
        EXPECT_EQ(l.Ins(1, Tracked(4)), 0);
        EXPECT_EQ(l.Ins(5, a), kQelZErrNoInsertPosition);
        EXPECT_EQ(Tracked::live, 3 + 4);
        a.v = 99;  // the list holds its own copy
        EXPECT_EQ(Values(l), (std::vector<int>{3, 4, 1, 2}));
        l.Get(3)->v = 20;
        EXPECT_EQ(b.v, 2);

        EXPECT_EQ(l.Del(1), 0);
        EXPECT_EQ(l.Del(3), kQelZErrNoElement);
        EXPECT_EQ(l.Del(-1), kQelZErrNoElement);
        EXPECT_EQ(Tracked::live, 3 + 3);
        l.Get(1);
        l.Get(2);
        EXPECT_EQ(l.GetCursorIndex(), 2);
        EXPECT_EQ(l.DelTop(), 0);  // the cursor above 0 follows its element
        EXPECT_EQ(l.GetCursorIndex(), 1);
        EXPECT_EQ(l.Get(1)->v, 20);
        EXPECT_EQ(Values(l), (std::vector<int>{1, 20}));
    }
    EXPECT_EQ(Tracked::live, 0);  // the destructor deleted the remaining copies

    QelZListTemplate<Tracked> l;
    l.InsBottom(Tracked(1));
    l.Get(0);
    EXPECT_EQ(l.DelTop(), 0);  // the cursor at 0 is dropped
    EXPECT_EQ(l.GetCursorIndex(), -1);
    EXPECT_EQ(l.DelTop(), kQelZErrNoElement);
}

TEST_F(QelZListTyped, PointerPayloadIsNotDeleted) {
    Tracked a(1), b(2);
    {
        QelZListTemplate<Tracked*> l;
        l.InsBottom(&a);
        l.InsBottom(&b);
        EXPECT_EQ(*l.Get(1), &b);
        EXPECT_EQ(l.DelTop(), 0);
    }
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(a.v + b.v, 3);
}

TEST_F(QelZListTyped, ThrowingCopyLeavesTheListUnchanged) {
    QelZListTemplate<Tracked> l;
    for (int i = 0; i < 3; ++i) l.InsBottom(Tracked(i));
    l.Get(1);
    Tracked x(9);
    Tracked::copiesBeforeThrow = 0;
    EXPECT_THROW(l.InsBottom(x), std::runtime_error);
    EXPECT_THROW(l.InsTop(x), std::runtime_error);
    EXPECT_THROW(l.Ins(1, x), std::runtime_error);
    Tracked::copiesBeforeThrow = -1;
    EXPECT_EQ(l.GetNum(), 3);
    EXPECT_EQ(l.GetCursorIndex(), 1);
    EXPECT_EQ(Values(l), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Tracked::live, 4);
}

TEST_F(QelZListTyped, CopiesAreDeepAndAssignmentIsAllOrNothing) {
    QelZListTemplate<Tracked> a;
    for (int i = 0; i < 4; ++i) a.InsBottom(Tracked(i));
    a.Get(2);
    QelZListTemplate<Tracked> b(a);
    EXPECT_EQ(a.GetCursorIndex(), 2);  // copying does not move the source's cursor
    b.Get(0)->v = 10;
    EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Values(b), (std::vector<int>{10, 1, 2, 3}));
    EXPECT_EQ(Tracked::live, 8);

    // The third copy fails: b keeps its old values and nothing leaks.
    Tracked::copiesBeforeThrow = 2;
    EXPECT_THROW(b = a, std::runtime_error);
    Tracked::copiesBeforeThrow = -1;
    EXPECT_EQ(Values(b), (std::vector<int>{10, 1, 2, 3}));
    EXPECT_EQ(Tracked::live, 8);

    b = a;
    EXPECT_EQ(Values(b), (std::vector<int>{0, 1, 2, 3}));
    QelZListTemplate<Tracked> c(std::move(b));
    EXPECT_EQ(b.GetNum(), 0);
    EXPECT_EQ(Values(c), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Tracked::live, 8);

    // A typed list can itself be a payload.
    QelZListTemplate<QelZListTemplate<Tracked>> nested;
    nested.InsBottom(c);
    EXPECT_EQ(nested.Get(0)->GetNum(), 4);
    EXPECT_EQ(Tracked::live, 12);
}

TEST(QelZListMT, ProducersAndAConsumerKeepEveryElementInOrder) {
    struct Item : QelZListElement {
        Item(int p, int s) : producer(p), seq(s) {}
        int producer, seq;
    };
    constexpr int kProducers = 6, kPerProducer = 5000;
    QelZListPtrMT<Item> queue;
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&queue, p] {
            for (int s = 0; s < kPerProducer; ++s) {
                if (s % 2 == 0)
                    queue.InsBottom(new Item(p, s));
                else
                    static_cast<QelZListMT&>(queue).InsBottom(new Item(p, s));
            }
        });
    // A consumer takes from the top while producers append, and a reader walks by index.
    std::vector<int> next(kProducers, 0);
    int taken = 0;
    bool ordered = true;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            for (int32_t i = 0; i < 8; ++i) (void)queue.Get(i);
            (void)queue.GetNum();
        }
    });
    while (taken < kProducers * kPerProducer / 2) {
        if (Item* it = queue.DelTop()) {
            if (it->seq != next[size_t(it->producer)]) ordered = false;
            next[size_t(it->producer)] = it->seq + 1;
            ++taken;
            delete it;
        } else {
            std::this_thread::yield();
        }
    }
    for (auto& t : threads) t.join();
    stop = true;
    reader.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(queue.GetNum(), kProducers * kPerProducer - taken);
    // The rest arrive in each producer's order as well.
    for (int32_t i = 0; i < queue.GetNum(); ++i) {
        Item* it = queue.Get(i);
        ASSERT_EQ(it->seq, next[size_t(it->producer)]);
        next[size_t(it->producer)] = it->seq + 1;
    }
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[size_t(p)], kPerProducer);
    queue.DelAll();
    EXPECT_EQ(queue.GetNum(), 0);
}

TEST(QelZListMT, RemovesByPositionAndDeletesOutsideTheLock) {
    std::vector<int> destroyed;
    QelZListPtrMT<Node> l;
    for (int i = 0; i < 4; ++i) l.InsBottom(new Node(i, &destroyed));
    EXPECT_EQ(l.InsTop(new Node(9, &destroyed)), 5);
    EXPECT_EQ(l.Ins(2, new Node(8, &destroyed)), 0);
    Node stray(7);
    EXPECT_EQ(l.Ins(9, &stray), kQelZErrNoInsertPosition);
    Node* n = l.Del(2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->v, 8);
    EXPECT_TRUE(n->IsDetached());
    delete n;
    EXPECT_EQ(l.Del(5), nullptr);
    l.DelAll();
    EXPECT_EQ(destroyed, (std::vector<int>{8, 9, 0, 1, 2, 3}));
    EXPECT_EQ(l.DelTop(), nullptr);
}

// An element keyed by an unsigned 64-bit value; tag records the insertion order.
struct KeyElem : QelZListElement {
    KeyElem(uint64_t k, int t) : key(k), tag(t) {}
    uint64_t GetKey() const { return key; }
    uint64_t key;
    int tag;
};
using SortedList = QelZListSorted<QelZList, KeyElem, uint64_t>;

void DeleteAll(SortedList& l) {
    while (KeyElem* e = l.Del(0)) delete e;
}

TEST(QelZListSorted, SearchFindsTheFirstPositionNotBelowTheKey) {
    SortedList l;
    for (uint64_t k : {10, 20, 20, 20, 30}) l.InsBottom(new KeyElem(k, 0));
    const std::pair<uint64_t, int32_t> cases[] = {
        {5, 0}, {10, 0}, {15, 1}, {20, 1}, {25, 4}, {30, 4}, {31, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, l.GetNum(), c.first)), c.second)
            << c.first;
    // Only the first count elements are considered; a count beyond the list is clamped.
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 2, 15)), 1);
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 2, 25)), 2);
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 99, 99)), 5);
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 0, 99)), 0);
    DeleteAll(l);

    l.InsBottom(new KeyElem(10, 0));
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 1, 10)), 0);
    EXPECT_EQ((QelZListBinarySearch<KeyElem, uint64_t>(l, 1, 11)), 1);
    DeleteAll(l);
}

TEST(QelZListSorted, EqualKeysGoFirstAndLargerKeysAppend) {
    SortedList l;
    const uint64_t keys[] = {50, 30, 80, 50, 50, 10, 90, 30, 100, 5, 100, 50, 7, 7, 200};
    std::vector<std::pair<uint64_t, int>> expect;
    for (int i = 0; i < int(sizeof keys / sizeof keys[0]); ++i) {
        ASSERT_EQ(l.InsSorted(new KeyElem(keys[i], i), keys[i]), 0);
        expect.emplace_back(keys[i], -i);
    }
    // Ascending keys; among equal keys the latest insertion comes first.
    std::sort(expect.begin(), expect.end());
    ASSERT_EQ(size_t(l.GetNum()), expect.size());
    for (int32_t i = 0; i < l.GetNum(); ++i) {
        EXPECT_EQ(l.Get(i)->key, expect[size_t(i)].first) << i;
        EXPECT_EQ(l.Get(i)->tag, -expect[size_t(i)].second) << i;
    }
    EXPECT_EQ(l.Get(l.GetNum()), nullptr);
    DeleteAll(l);
    EXPECT_EQ(l.GetNum(), 0);
}

// An element keyed by itself through its comparison.
struct Word : QelZListElement {
    explicit Word(std::string t) : text(std::move(t)) {}
    bool operator<(const Word& o) const { return text < o.text; }
    std::string text;
};

TEST(QelZListSorted, ElementsKeyedByThemselvesAndHeldAsSharedObjects) {
    using Words = QelZListSorted<QelZList, Word, Word>;
    QelZObjContainer<Words> holder(new Words);
    {
        QelZObjContainer<Words> second(holder);
        EXPECT_EQ(second.Get(), holder.Get());
        for (const char* t : {"pear", "apple", "fig", "apple"}) {
            Word* w = new Word(t);
            ASSERT_EQ(second->InsSorted(w, *w), 0);
        }
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < holder->GetNum(); ++i) texts.push_back(holder->Get(i)->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"apple", "apple", "fig", "pear"}));
    while (Word* w = holder->Del(0)) delete w;
    // The last holder deletes the list (a leak check catches it otherwise).
}

}  // namespace
