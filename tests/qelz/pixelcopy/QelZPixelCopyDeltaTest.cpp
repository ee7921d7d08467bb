// Deltas between fast-access tables, both forms of Update, and the pixel-copy parameter.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/pixelcopy/QelZPixelCopyParam.h"

#include "PixelCopyTestSupport.h"

using namespace pixelcopytest;
using namespace qelzpixelcopy;
using Item = QelZPixelCopyMgr::QelZPixelCopyInterface;

namespace {

std::unique_ptr<Table> FromList(std::initializer_list<QelZPixelCopyElm> elements) {
    QelZPixelCopyElmList list;
    for (const auto& e : elements) list.InsBottom(e);
    auto t = std::make_unique<Table>();
    EXPECT_EQ(t->Import(list, 1, nullptr, 0), 0);
    return t;
}

// An update-list item for the block of (x, y) with entries of one source each; none removes it.
Item MakeItem(int32_t x, int32_t y, std::initializer_list<std::pair<QelZPoint, Source>> entries) {
    Item item;
    item.x = x;
    item.y = y;
    if (entries.size() == 0) return item;
    auto v = std::make_shared<std::vector<Item::Entry>>();
    for (const auto& e : entries) {
        Item::Entry entry;
        entry.x = int16_t(e.first.x);
        entry.y = int16_t(e.first.y);
        auto sources = std::make_shared<QelZPixelCopyElm::QelZPixelCopySource>();
        sources->InsBottom(e.second);
        entry.sources = sources;
        v->push_back(entry);
    }
    item.entries = v;
    return item;
}

}  // namespace

TEST(PixelCopyDelta, DeltaWorkedCases) {
    auto a = FromList({Elm(48, 0, {{1, 1, 1}}), Elm(300, 300, {{2, 2, 2}})});
    // Against itself: an empty delta, which changes nothing.
    std::unique_ptr<Table> same(a->CreateDeltaFastAccess(a.get()));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->m_bDelta, 1);
    EXPECT_EQ(same->GetData(), nullptr);
    EXPECT_EQ(same->m_nElementCount, 0);
    std::unique_ptr<Table> copy(a->CreateAnotherInstance());
    EXPECT_EQ(copy->Update(same.get()), 0);
    EXPECT_TRUE(SameTable(*copy, *a));

    // Removing block (1, 0): one removal marker; applying it removes the block.
    auto b = FromList({Elm(300, 300, {{2, 2, 2}})});
    std::unique_ptr<Table> removal(b->CreateDeltaFastAccess(a.get()));
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal->m_nBlockCount, 1);
    EXPECT_EQ(removal->m_nElementCount, 1);
    const uint8_t* h = removal->GetPixelCopyDataPtr(1, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BlockCount(h), 1);
    EXPECT_EQ(BlockSize(h), 16);
    EXPECT_EQ(BlockKey1(h), 0u);
    EXPECT_EQ(copy->Update(removal.get()), 0);
    EXPECT_TRUE(SameTable(*copy, *b));

    // The only block removed: an empty table.
    auto only = FromList({Elm(48, 0, {{1, 1, 1}})});
    Table none;
    std::unique_ptr<Table> all(none.CreateDeltaFastAccess(only.get()));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(only->Update(all.get()), 0);
    EXPECT_EQ(only->GetData(), nullptr);
    EXPECT_EQ(only->m_nBlockCount, 0);
    EXPECT_EQ(only->m_Key, QelZCacheManKey());

    // Null and mismatched inputs.
    EXPECT_EQ(a->CreateDeltaFastAccess(nullptr), nullptr);
    EXPECT_EQ(a->CreateDeltaFastAccess(removal.get()), nullptr);
    EXPECT_EQ(a->Update(static_cast<const Table*>(nullptr)), -1);

    // A whole table replaces by sharing its data and takes its delta flag.
    Table t;
    EXPECT_EQ(t.Update(b.get()), 0);
    EXPECT_EQ(t.GetData(), b->GetData());
    EXPECT_EQ(t.Compare(*b), 0);
}

TEST(PixelCopyDelta, DeltaThenUpdateGivesTheNewTableOnRandomTables) {
    std::mt19937 rng(314);
    for (int32_t round = 0; round < 12; ++round) {
        const int32_t sizes[] = {0, 1, 30, 2000, 20000};
        std::unique_ptr<Table> a(RandomTable(rng, sizes[round % 5], 3000, 2000));
        std::unique_ptr<Table> b(RandomTable(rng, sizes[(round * 3 + 1) % 5], 3000, 2000));
        std::unique_ptr<Table> delta(a->CreateDeltaFastAccess(b.get()));
        ASSERT_NE(delta, nullptr) << round;
        std::unique_ptr<Table> updated(b->CreateAnotherInstance());
        ASSERT_EQ(updated->Update(delta.get()), 0) << round;
        EXPECT_EQ(updated->Compare(*a), 0) << round;
        if (a->m_nBlockCount > 0) {
            EXPECT_TRUE(SameTable(*updated, *a)) << round;
        }
    }
    // Tables that differ in a few blocks only.
    QelZPixelCopyElmList list;
    RandomList(list, rng, 50000, 4000, 3000);
    Table a, b;
    ASSERT_EQ(a.Import(list, 1, nullptr, 0), 0);
    QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE* s = list.Get(20000)->sources.Get(0);
    s->weight = int16_t(s->weight ^ 1);
    ASSERT_EQ(b.Import(list, 1, nullptr, 0), 0);
    std::unique_ptr<Table> delta(b.CreateDeltaFastAccess(&a));
    ASSERT_NE(delta, nullptr);
    EXPECT_EQ(delta->m_nBlockCount, 1);
    ASSERT_EQ(a.Update(delta.get()), 0);
    EXPECT_TRUE(SameTable(a, b));
}

TEST(PixelCopyDelta, UpdateList) {
    auto t = FromList({Elm(48, 0, {{1, 1, 1}}), Elm(300, 300, {{2, 2, 2}})});
    QelZListTemplate<Item> list;
    list.InsBottom(MakeItem(0, 0, {{QelZPoint(3, 4), {5, 6, 7}}}));
    list.InsBottom(MakeItem(50, 0, {}));  // removes block (1, 0)
    ASSERT_EQ(t->Update(&list), 0);
    auto expected = FromList({Elm(3, 4, {{5, 6, 7}}), Elm(300, 300, {{2, 2, 2}})});
    EXPECT_TRUE(SameTable(*t, *expected));
    // The list's text form (for the debugging log only).
    QelZStorageMemoryWrite text;
    EXPECT_EQ(Table::Export(&text, &list), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.GetPointer()), size_t(text.GetLength())),
              "2\n1\n0003,0004,01 0005,0006,0007\n1,1,0\n");
    QelZListTemplate<Item> none;
    EXPECT_EQ(Table::Export(&text, &none), -1);
    EXPECT_EQ(Table::Export(nullptr, &list), -1);
    EXPECT_EQ(t->Update(static_cast<const QelZListTemplate<Item>*>(nullptr)), 0);

    struct Case {
        const char* what;
        std::vector<Item> items;
    };
    auto emptySources = MakeItem(0, 0, {{QelZPoint(1, 1), {1, 1, 1}}});
    std::const_pointer_cast<std::vector<Item::Entry>>(emptySources.entries)->at(0).sources =
        std::make_shared<QelZPixelCopyElm::QelZPixelCopySource>();
    const Case cases[] = {
        {"blocks out of order",
         {MakeItem(100, 0, {{QelZPoint(100, 0), {1, 1, 1}}}), MakeItem(50, 0, {{QelZPoint(50, 0), {1, 1, 1}}})}},
        {"two items for one block",
         {MakeItem(0, 0, {{QelZPoint(0, 0), {1, 1, 1}}}), MakeItem(1, 1, {{QelZPoint(1, 1), {1, 1, 1}}})}},
        {"an entry without sources", {emptySources}},
    };
    for (const Case& c : cases) {
        QelZListTemplate<Item> bad;
        for (const auto& item : c.items) bad.InsBottom(item);
        std::unique_ptr<Table> before(expected->CreateAnotherInstance());
        EXPECT_EQ(expected->Update(&bad), -1) << c.what;
        EXPECT_TRUE(SameTable(*expected, *before)) << c.what;
    }
}

TEST(PixelCopyParam, AppendSubstructAndCompare) {
    QelZPixelCopyParam none, none2;
    EXPECT_FALSE(none != none2);
    QelZPixelCopyParam a;
    a = FromList({Elm(10, 10, {{1, 1, 1}})}).release();
    EXPECT_TRUE(a != none);
    EXPECT_TRUE(none != a);

    // Substruct of "no table" from a whole table: a copy marked as delta; appended to "no table"
    // it gives back the whole table.
    QelZPixelCopyParam diff(a);
    EXPECT_EQ(diff.Substruct(none), 0);
    ASSERT_NE(diff.Get(), nullptr);
    EXPECT_NE(diff.Get(), a.Get());
    EXPECT_EQ(diff->m_bDelta, 1);
    QelZPixelCopyParam rebuilt;
    EXPECT_EQ(rebuilt.Append(diff, 0), 0);
    ASSERT_NE(rebuilt.Get(), nullptr);
    EXPECT_EQ(rebuilt->Compare(*a.Get()), 0);

    // Append of "no table" leaves none.
    QelZPixelCopyParam c(a);
    EXPECT_EQ(c.Append(none, 1), 0);
    EXPECT_EQ(c.Get(), nullptr);

    // Independent4Modify: a private copy, equal content.
    QelZPixelCopyParam d(a);
    EXPECT_EQ(d.Independent4Modify(), 0);
    EXPECT_NE(d.Get(), a.Get());
    EXPECT_FALSE(d != a);
}

TEST(PixelCopyParam, SubstructThenAppendGivesTheNewParameterOnRandomTables) {
    std::mt19937 rng(2718);
    for (int32_t round = 0; round < 10; ++round) {
        const int32_t sizes[] = {1, 40, 3000, 30000, 5};
        QelZPixelCopyParam a, b;
        a = RandomTable(rng, sizes[round % 5], 4000, 3000);
        b = RandomTable(rng, sizes[(round + 2) % 5], 4000, 3000);
        if (round == 9) b = a->CreateAnotherInstance();  // no difference at all
        const QelZCacheManKey keyA = a->m_Key;
        QelZPixelCopyParam diff(b);
        ASSERT_EQ(diff.Substruct(a), 0);
        QelZPixelCopyParam result(a);
        ASSERT_EQ(result.Append(diff, 0), 0);
        ASSERT_NE(result.Get(), nullptr);
        EXPECT_FALSE(result != b) << round;
        EXPECT_EQ(a->m_Key, keyA) << round;  // the shared original is never changed
    }
}
