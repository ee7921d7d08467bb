#include "qelz/runtime/QelZPtrArray.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Values compared through their pointers; the user data counts the calls when it is given.
int32_t CompareInts(const void* a, const void* b, intptr_t user) {
    if (user) ++*reinterpret_cast<int*>(user);
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A callback answering the extreme values: the descending search must not overflow negating it.
int32_t CompareExtreme(const void* a, const void* b, intptr_t) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? INT32_MIN : (x > y ? INT32_MAX : 0);
}

std::vector<int> Values(const QelZPtrArray& a) {
    std::vector<int> out;
    for (int32_t i = 0; i < a.GetSize(); ++i) {
        const int* p = static_cast<const int*>(a.GetAt(i));
        out.push_back(p ? *p : -999);
    }
    return out;
}

TEST(QelZPtrArray, NewArrayAndPositionalAccess) {
    QelZPtrArray a;
    int v[4] = {10, 20, 30, 40};
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetAt(0), nullptr);
    EXPECT_EQ(a.FindItem(&v[0]), -2);
    int32_t pos = 77;
    EXPECT_EQ(a.FindItem(&v[0], &pos), -2);
    EXPECT_EQ(pos, 77);
    EXPECT_EQ(a.InsertSortedPos(&v[0]), -1);
    EXPECT_EQ(a.GetSize(), 0);

    EXPECT_EQ(a.Add(&v[0]), 0);
    EXPECT_EQ(a.Add(&v[2]), 1);
    a.SetAt(1, &v[1]);
    a.SetAt(2, &v[3]);   // outside: nothing
    a.SetAt(-1, &v[3]);
    EXPECT_EQ(Values(a), (std::vector<int>{10, 20}));
    EXPECT_EQ(a.GetAt(2), nullptr);
    EXPECT_EQ(a.GetAt(-1), nullptr);
    a.RemoveAt(5);
    a.RemoveAt(-1);
    a.RemoveAt(0);
    EXPECT_EQ(Values(a), (std::vector<int>{20}));
}

TEST(QelZPtrArray, InsertAtPositionsAndCounts) {
    int v[5] = {1, 2, 3, 4, 5};
    QelZPtrArray a;
    for (int i = 0; i < 3; ++i) a.Add(&v[i]);
    a.InsertAt(5, &v[4], 1);  // above the size: nothing
    a.InsertAt(-1, &v[4], 1);
    a.InsertAt(1, &v[4], 0);  // count 0
    a.InsertAt(1, &v[4], -3);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    a.InsertAt(3, &v[3], 1);  // at the size: appends
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4}));
    a.InsertAt(0, &v[4], 2);  // two entries at positions 0 and 1
    EXPECT_EQ(Values(a), (std::vector<int>{5, 5, 1, 2, 3, 4}));
    a.InsertAt(3, &v[1], 3);
    EXPECT_EQ(Values(a), (std::vector<int>{5, 5, 1, 2, 2, 2, 2, 3, 4}));
}

class QelZPtrArraySorted : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) a.Add(&base[i]);
        a.SortItems(CompareInts, 0, 0);
    }
    int base[3] = {30, 10, 20};
    QelZPtrArray a;
};

TEST_F(QelZPtrArraySorted, FindItemReturnsIndexOrInsertionPosition) {
    ASSERT_EQ(Values(a), (std::vector<int>{10, 20, 30}));
    struct Case {
        int value;
        int32_t result;
        int32_t pos;
    } cases[] = {{10, 0, 0}, {20, 1, 1}, {30, 2, 2}, {5, -1, 0}, {15, -1, 1}, {25, -1, 2}, {40, -1, 3}};
    for (const Case& c : cases) {
        int probe = c.value;
        int32_t pos = -7;
        EXPECT_EQ(a.FindItem(&probe, &pos), c.result) << c.value;
        EXPECT_EQ(pos, c.pos) << c.value;
        EXPECT_EQ(a.FindItem(&probe, nullptr), c.result) << c.value;
    }
}

TEST_F(QelZPtrArraySorted, SortedInsertionKeepsOrderWithoutDuplicates) {
    int more[] = {25, 5, 40, 20, 10, 15, 40};
    int results[] = {0, 0, 0, 1, 1, 0, 1};
    for (size_t i = 0; i < std::size(more); ++i)
        EXPECT_EQ(a.InsertSortedPos(&more[i]), results[i]) << more[i];
    EXPECT_EQ(Values(a), (std::vector<int>{5, 10, 15, 20, 25, 30, 40}));
    // The equal entry that stopped an insertion is the original one.
    int probe = 20;
    EXPECT_EQ(a.GetAt(a.FindItem(&probe)), &base[2]);
}

TEST(QelZPtrArray, SortedInsertionOfManyValuesMatchesASortedSet) {
    std::mt19937 rng(7);
    std::vector<int> pool(400);
    for (int& x : pool) x = int(rng() % 150);
    QelZPtrArray a;
    a.SortItems(CompareInts, 0, 0);
    std::vector<int> expected;
    for (int& x : pool) {
        const bool fresh = std::find(expected.begin(), expected.end(), x) == expected.end();
        EXPECT_EQ(a.InsertSortedPos(&x), fresh ? 0 : 1);
        if (fresh) expected.push_back(x);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Values(a), expected);
    for (int32_t i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a.FindItem(a.GetAt(i)), i);
}

TEST(QelZPtrArray, DescendingSortAndSearch) {
    int v[] = {3, 9, 1, 7, 5};
    for (auto compare : {CompareInts, CompareExtreme}) {
        QelZPtrArray a;
        for (int& x : v) a.Add(&x);
        EXPECT_EQ(a.SortItems(compare, 0, 1), 1);
        EXPECT_EQ(a.IsDescending(), 1);
        EXPECT_EQ(Values(a), (std::vector<int>{9, 7, 5, 3, 1}));
        for (int32_t i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a.FindItem(a.GetAt(i)), i);
        int probe = 6;
        int32_t pos = -1;
        EXPECT_EQ(a.FindItem(&probe, &pos), -1);
        EXPECT_EQ(pos, 2);  // between 7 and 5
        EXPECT_EQ(a.InsertSortedPos(&probe), 0);
        EXPECT_EQ(Values(a), (std::vector<int>{9, 7, 6, 5, 3, 1}));
    }
}

TEST(QelZPtrArray, SortPassesUserDataAndKeepsEqualEntriesInOrder) {
    int v[] = {2, 1, 2, 1, 2};
    QelZPtrArray a;
    for (int& x : v) a.Add(&x);
    int calls = 0;
    a.SortItems(CompareInts, reinterpret_cast<intptr_t>(&calls), 0);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(a.GetUserData(), reinterpret_cast<intptr_t>(&calls));
    std::vector<const void*> order;
    for (int32_t i = 0; i < a.GetSize(); ++i) order.push_back(a.GetAt(i));
    EXPECT_EQ(order, (std::vector<const void*>{&v[1], &v[3], &v[0], &v[2], &v[4]}));
    // A null callback is stored and leaves the order alone.
    a.SortItems(nullptr, 0, 1);
    EXPECT_EQ(a.GetCompareFunc(), nullptr);
    EXPECT_EQ(a.GetAt(0), &v[1]);
    EXPECT_EQ(a.FindItem(&v[0]), -2);
}

TEST(QelZPtrArray, CopiesShareThePointeesAndTheSettings) {
    int v[] = {4, 8, 15};
    QelZPtrArray a;
    for (int& x : v) a.Add(&x);
    a.SortItems(CompareExtreme, 42, 1);
    QelZPtrArray b(a);
    QelZPtrArray c;
    c.Add(&v[0]);
    c = a;
    for (const QelZPtrArray* copy : {&b, &c}) {
        ASSERT_EQ(copy->GetSize(), 3);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy->GetAt(i), a.GetAt(i));
        EXPECT_EQ(copy->GetCompareFunc(), &CompareExtreme);
        EXPECT_EQ(copy->GetUserData(), 42);
        EXPECT_EQ(copy->IsDescending(), 1);
    }
    b.RemoveAt(0);
    EXPECT_EQ(a.GetSize(), 3);
    c = c;  // itself: nothing changes
    EXPECT_EQ(c.GetSize(), 3);
}

// Removing entries and destroying the array never touch the pointees.
struct Canary {
    int alive = 12345;
};

TEST(QelZPtrArray, RemovalNeverDeletesPointees) {
    std::vector<Canary> canaries(4);
    {
        QelZPtrArray a;
        for (Canary& c : canaries) a.Add(&c);
        a.RemoveAt(1);
        a.RemoveAll();
        EXPECT_EQ(a.GetSize(), 0);
        for (Canary& c : canaries) a.Add(&c);
    }
    for (const Canary& c : canaries) EXPECT_EQ(c.alive, 12345);
}

}  // namespace
