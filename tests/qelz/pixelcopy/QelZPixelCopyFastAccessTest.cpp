// The fast-access table: building it from element lists, its packed blocks and keys, copies,
// reduction for smaller developments and the update rectangle.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/runtime/QelZProgress.h"

#include "PixelCopyTestSupport.h"

using namespace pixelcopytest;
using namespace qelzpixelcopy;

namespace {

struct Cancelling : QelZProgress {
    Cancelling() { SetCancel(1); }
};

std::unique_ptr<Table> Build(std::initializer_list<QelZPixelCopyElm> elements, int32_t factor = 1) {
    QelZPixelCopyElmList list;
    for (const auto& e : elements) list.InsBottom(e);
    auto t = std::make_unique<Table>();
    EXPECT_EQ(t->Import(list, factor, nullptr, 0), 0);
    return t;
}

// Records of a table as (x, y, sources), in data order, block by block.
using Record = std::tuple<int32_t, int32_t, std::vector<std::tuple<int32_t, int32_t, int32_t>>>;
std::vector<Record> Records(const Table& t) {
    std::vector<Record> out;
    for (int32_t r = 0; r < t.m_nRows; ++r)
        for (int32_t c = 0; c < t.m_nColumns; ++c) {
            const uint8_t* h = t.GetPixelCopyDataPtr(c, r);
            if (!h) continue;
            RecordWalker walk(h);
            while (const uint8_t* rec = walk.Next()) {
                std::vector<std::tuple<int32_t, int32_t, int32_t>> s;
                for (int32_t k = 0; k < RecordSources(rec); ++k)
                    s.emplace_back(Get16(rec + 6 + 6 * k), Get16(rec + 8 + 6 * k), Get16(rec + 10 + 6 * k));
                out.emplace_back(Get16(rec), Get16(rec + 2), s);
            }
        }
    return out;
}

}  // namespace

TEST(PixelCopyFastAccess, OneElementTable) {
    auto t = Build({Elm(100, 200, {{10, 20, 4096}})});
    EXPECT_EQ(t->m_nColumns, 3);
    EXPECT_EQ(t->m_nRows, 3);
    EXPECT_EQ(t->m_nFirstColumn, 2);
    EXPECT_EQ(t->m_nFirstRow, 2);
    EXPECT_EQ(t->m_nBlockCount, 1);
    EXPECT_EQ(t->m_nElementCount, 1);
    ASSERT_EQ(t->GetDataSize(), 28);
    ASSERT_EQ(t->GetAccessTableSize(), 9);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(t->GetAccessTable()[i], i == 8 ? 0 : -1);
    const uint8_t* h = t->GetPixelCopyDataPtr(2, 2);
    ASSERT_EQ(h, t->GetData());
    EXPECT_EQ(BlockCount(h), 1);
    EXPECT_EQ(BlockSize(h), 28);
    EXPECT_EQ(Get16(h + 16), 100);
    EXPECT_EQ(Get16(h + 20), 1);
    EXPECT_EQ(Get16(h + 26), 4096);
    // Block and table keys as the layout defines them.
    QelZCacheManKey block;
    for (int32_t v : {100, 200, 10, 20, 4096}) block.Append32(uint32_t(v));
    EXPECT_EQ(BlockKey1(h), block.m_KeyA.m_nValue);
    EXPECT_EQ(BlockKey2(h), block.m_KeyB.m_nValue);
    QelZCacheManKey table;
    table += block;
    EXPECT_EQ(t->m_Key, table);
    EXPECT_TRUE(t->HoldsData());

    for (auto cell : {std::make_pair(-1, 2), std::make_pair(3, 2), std::make_pair(2, 3), std::make_pair(1, 2)})
        EXPECT_EQ(t->GetPixelCopyDataPtr(cell.first, cell.second), nullptr);
    QelZPixelCopyElmList list;
    EXPECT_EQ(t->Export(&list, nullptr), -2);
}

TEST(PixelCopyFastAccess, BlockBoundaries) {
    auto a = Build({Elm(47, 0, {{0, 0, 1}}), Elm(48, 0, {{0, 0, 1}})});
    EXPECT_EQ(a->m_nBlockCount, 2);
    EXPECT_EQ(a->GetAccessTable()[0], 0);
    EXPECT_EQ(a->GetAccessTable()[1], 28);
    auto b = Build({Elm(0, 84, {{0, 0, 1}}), Elm(0, 85, {{0, 0, 1}})});
    EXPECT_EQ(b->m_nColumns, 1);
    EXPECT_EQ(b->GetAccessTable()[0], 0);
    EXPECT_EQ(b->GetAccessTable()[b->m_nColumns], 28);
}

TEST(PixelCopyFastAccess, ListsThatCannotBeBuilt) {
    struct Case {
        const char* what;
        std::vector<QelZPixelCopyElm> elements;
    };
    const Case cases[] = {
        {"block 0, 1, then 0 again", {Elm(0, 0, {{1, 1, 1}}), Elm(50, 0, {{1, 1, 1}}), Elm(1, 1, {{1, 1, 1}})}},
        {"blocks 1 then 0", {Elm(50, 0, {{1, 1, 1}}), Elm(1, 1, {{1, 1, 1}})}},
        {"negative destination", {Elm(-1, 0, {{1, 1, 1}})}},
        {"destination beyond 16 bits", {Elm(40000, 0, {{1, 1, 1}})}},
        {"source beyond 16 bits", {Elm(0, 0, {{70000, 1, 1}})}},
    };
    for (const Case& c : cases) {
        QelZPixelCopyElmList list;
        for (const auto& e : c.elements) list.InsBottom(e);
        auto t = Build({Elm(100, 200, {{10, 20, 4096}})});
        const QelZCacheManKey key = t->m_Key;
        EXPECT_EQ(t->Import(list, 1, nullptr, 0), -1) << c.what;
        EXPECT_EQ(t->m_Key, key) << c.what;  // unchanged
        EXPECT_EQ(t->GetDataSize(), 28) << c.what;
    }
    QelZPixelCopyElmList list;
    list.InsBottom(Elm(1, 1, {{1, 1, 1}}));
    Cancelling cancel;
    Table t;
    EXPECT_EQ(t.Import(list, 1, &cancel, 0), 1);
}

TEST(PixelCopyFastAccess, EmptyBlocksAndEmptyTables) {
    // A sourceless element still makes its block, also as the last one; the data is exact.
    auto t = Build({Elm(0, 0, {{1, 1, 1}}), Elm(100, 0)});
    EXPECT_EQ(t->m_nBlockCount, 2);
    EXPECT_EQ(t->m_nElementCount, 1);
    EXPECT_EQ(t->GetDataSize(), 28 + 16);
    const uint8_t* h = t->GetPixelCopyDataPtr(2, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BlockCount(h), 0);
    EXPECT_EQ(BlockSize(h), 16);

    QelZPixelCopyElmList empty;
    Table a, b;
    EXPECT_EQ(a.Import(empty, 1, nullptr, 0), 0);
    EXPECT_EQ(b.Import(empty, 1, nullptr, 0), 0);
    EXPECT_EQ(a.m_Key, QelZCacheManKey());
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_FALSE(a.HoldsData());
    b.m_bDelta = 1;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_TRUE(b.HoldsData());
}

TEST(PixelCopyFastAccess, KeysCompareAndCopies) {
    auto a = Build({Elm(5, 5, {{1, 2, 100}}), Elm(60, 90, {{3, 4, 200}, {5, 6, 300}})});
    auto b = Build({Elm(5, 5, {{1, 2, 100}}), Elm(60, 90, {{3, 4, 200}, {5, 6, 300}})});
    auto c = Build({Elm(5, 5, {{1, 2, 100}}), Elm(60, 90, {{3, 4, 200}, {5, 6, 301}})});
    EXPECT_EQ(a->Compare(*b), 0);
    EXPECT_EQ(a->Compare(*c), -1);
    EXPECT_EQ(BlockKey1(a->GetPixelCopyDataPtr(0, 0)), BlockKey1(c->GetPixelCopyDataPtr(0, 0)));

    a->m_UpdateRect = QelZRect(1, 2, 3, 4);
    std::unique_ptr<Table> copy(a->CreateAnotherInstance());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(SameTable(*a, *copy));
    EXPECT_NE(copy->GetData(), a->GetData());
    EXPECT_NE(copy->GetAccessTable(), a->GetAccessTable());
    EXPECT_EQ(copy->m_UpdateRect.right, 0);

    // Set: deep copies, shallow shares; both copy the update rectangle and clear the base key.
    a->m_BaseKey.Append32(7);
    Table deep, shared;
    EXPECT_EQ(deep.Set(*a, 1, nullptr, 1), 0);
    EXPECT_EQ(shared.Set(*a, 1, nullptr, 0), 0);
    EXPECT_TRUE(SameTable(deep, shared));
    EXPECT_NE(deep.GetData(), a->GetData());
    EXPECT_EQ(shared.GetData(), a->GetData());
    EXPECT_EQ(shared.m_UpdateRect.bottom, 4);
    EXPECT_EQ(shared.m_BaseKey, QelZCacheManKey());
    // A deep copy of a table without an offset table drops the one it had.
    Table none;
    EXPECT_EQ(deep.Set(none, 1, nullptr, 1), 0);
    EXPECT_EQ(deep.GetAccessTable(), nullptr);
    EXPECT_EQ(deep.GetData(), nullptr);
    // Level 2 converts and returns that status.
    Table reduced;
    EXPECT_EQ(reduced.Set(*a, 2, nullptr, 0), 0);
    EXPECT_EQ(reduced.GetPixelCopyDataPtr(0, 0) != nullptr, true);
    EXPECT_EQ(Get16(reduced.GetPixelCopyDataPtr(0, 0) + 16), 2);
    EXPECT_EQ(a->GetDataSize(), copy->GetDataSize());  // the source is untouched
}

TEST(PixelCopyFastAccess, ReductionWorkedCases) {
    auto first = Build({Elm(0, 0, {{4, 4, 1}}), Elm(1, 0, {{8, 8, 2}})}, 2);
    EXPECT_EQ(Records(*first), (std::vector<Record>{{0, 0, {{2, 2, 1}}}}));

    auto merge = Build({Elm(100, 200, {{10, 20, 1000}, {11, 21, 1000}, {12, 20, 500}})}, 2);
    EXPECT_EQ(Records(*merge), (std::vector<Record>{{50, 100, {{5, 10, 2000}, {6, 10, 500}}}}));
    EXPECT_EQ(merge->m_nFirstColumn, 1);
    EXPECT_EQ(merge->m_nFirstRow, 1);

    // Only consecutive sources merge (sources of a packed record keep the list's order).
    QelZPixelCopyElm e(QelZPoint(0, 0));
    e.AddSrcElm({0, 0, 1});
    e.AddSrcElm({0, 5, 2});
    e.AddSrcElm({1, 0, 3});
    QelZPixelCopyElmList list;
    list.InsBottom(e);
    Table t;
    ASSERT_EQ(t.Import(list, 1, nullptr, 0), 0);
    ASSERT_EQ(t.Convert4FastDevelop(2, nullptr), 0);
    EXPECT_EQ(Records(t), (std::vector<Record>{{0, 0, {{0, 0, 1}, {0, 2, 2}, {0, 0, 3}}}}));

    // 3 x 2 grid to at most 2 x 1.
    auto grid = Build({Elm(0, 0, {{1, 1, 1}}), Elm(100, 0, {{1, 1, 1}}), Elm(100, 90, {{1, 1, 1}})});
    EXPECT_EQ(grid->m_nColumns, 3);
    EXPECT_EQ(grid->m_nRows, 2);
    ASSERT_EQ(grid->Convert4FastDevelop(2, nullptr), 0);
    EXPECT_LE(grid->m_nColumns, 2);
    EXPECT_EQ(grid->m_nRows, 1);

    // Cancel leaves the table as it was; a table without data stays as it is.
    auto keep = Build({Elm(100, 200, {{10, 20, 4096}})});
    Cancelling cancel;
    EXPECT_EQ(keep->Convert4FastDevelop(2, &cancel), 1);
    EXPECT_EQ(keep->m_nColumns, 3);
    Table empty;
    EXPECT_EQ(empty.Convert4FastDevelop(2, nullptr), 0);
}

TEST(PixelCopyFastAccess, UpdateRect) {
    auto one = Build({Elm(100, 200, {{10, 20, 4096}})});
    const QelZRect r = one->GetUpdateRect(nullptr);
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom), std::make_tuple(96, 170, 144, 255));

    auto a = Build({Elm(50, 0, {{1, 1, 1}}), Elm(100, 100, {{1, 1, 1}}), Elm(150, 170, {{1, 1, 1}})});
    auto b = Build({Elm(50, 0, {{1, 1, 2}}), Elm(100, 100, {{1, 1, 1}}), Elm(160, 170, {{1, 1, 1}})});
    const QelZRect d = a->GetUpdateRect(b.get());
    EXPECT_EQ(std::make_tuple(d.left, d.top, d.right, d.bottom), std::make_tuple(48, 0, 192, 255));
    const QelZRect same = a->GetUpdateRect(a.get());
    EXPECT_EQ(std::make_tuple(same.left, same.top, same.right, same.bottom), std::make_tuple(0, 0, 0, 0));
    Table empty;
    const QelZRect all = a->GetUpdateRect(&empty);
    EXPECT_EQ(std::make_tuple(all.left, all.top, all.right, all.bottom), std::make_tuple(48, 0, 192, 255));

    // A recorded rectangle against the base table answers at once.
    a->m_BaseKey = b->m_Key;
    a->m_UpdateRect = QelZRect(1, 2, 3, 4);
    EXPECT_EQ(a->GetUpdateRect(b.get()).right, 3);
    EXPECT_EQ(b->GetUpdateRect(a.get()).right, 3);
}

namespace {

// Steps 3 to 5 of the reduction, written plainly: per new block, the first record reaching each
// reduced pixel wins; records come out in raster order with consecutive equal sources merged.
std::unique_ptr<Table> ReferenceReduction(const Table& t, int32_t f) {
    std::map<std::pair<int32_t, int32_t>, std::map<std::pair<int32_t, int32_t>, const uint8_t*>> blocks;
    const int32_t nc = (t.m_nColumns + f - 1) / f, nr = (t.m_nRows + f - 1) / f;
    for (int32_t r = 0; r < nr; ++r)
        for (int32_t c = 0; c < nc; ++c)
            for (int32_t d = 0; d < f; ++d)
                for (int32_t e = 0; e < f; ++e) {
                    const uint8_t* h = t.GetPixelCopyDataPtr(f * c + e, f * r + d);
                    if (!h) continue;
                    RecordWalker walk(h);
                    while (const uint8_t* rec = walk.Next()) {
                        auto& slot = blocks[{r, c}][{Get16(rec + 2) / f, Get16(rec) / f}];
                        if (!slot) slot = rec;
                    }
                }
    QelZPixelCopyElmList list;
    for (const auto& block : blocks)
        for (const auto& px : block.second) {
            QelZPixelCopyElm e(QelZPoint(px.first.second, px.first.first));
            const uint8_t* rec = px.second;
            int32_t lx = INT32_MIN, ly = INT32_MIN;
            std::vector<Source> s;
            for (int32_t k = 0; k < RecordSources(rec); ++k) {
                const int32_t x = Get16(rec + 6 + 6 * k) / f, y = Get16(rec + 8 + 6 * k) / f;
                const int32_t w = Get16(rec + 10 + 6 * k);
                if (!s.empty() && x == lx && y == ly) {
                    s.back().weight = int16_t(std::min(32767, s.back().weight + w));
                } else {
                    s.push_back({x, y, int16_t(w)});
                }
                lx = x;
                ly = y;
            }
            for (const auto& src : s) e.AddSrcElm(src);
            list.InsBottom(e);
        }
    auto out = std::make_unique<Table>();
    EXPECT_EQ(out->Import(list, 1, nullptr, 0), 0);
    return out;
}

}  // namespace

TEST(PixelCopyFastAccess, ReductionMatchesReferenceOnRandomTables) {
    std::mt19937 rng(97);
    for (int32_t count : {1, 50, 3000, 40000}) {
        for (int32_t f : {2, 3, 4}) {
            std::unique_ptr<Table> t(RandomTable(rng, count, 2000, 1500));
            auto expected = ReferenceReduction(*t, f);
            ASSERT_EQ(t->Convert4FastDevelop(f, nullptr), 0);
            EXPECT_TRUE(SameTable(*t, *expected)) << count << " elements, factor " << f;
        }
    }
}

TEST(PixelCopyFastAccess, ReductionMatchesPreparedListWhenDestinationsAreDistinct) {
    std::mt19937 rng(4242);
    for (int32_t f : {2, 3, 4}) {
        // Distinct reduced pixels, each reached by one full-size destination with one source.
        std::uniform_int_distribution<int32_t> rx(0, 2999 / f), ry(0, 2999 / f), off(0, f - 1), w(1, 4096);
        std::map<std::pair<int32_t, int32_t>, bool> used;
        QelZPixelCopyElmList list;
        for (int32_t i = 0; i < 20000; ++i) {
            const int32_t x = rx(rng), y = ry(rng);
            if (used[{x, y}]) continue;
            used[{x, y}] = true;
            list.InsBottom(Elm(x * f + off(rng), y * f + off(rng), {{rx(rng) * f, ry(rng) * f, int16_t(w(rng))}}));
        }
        list.SortElm();
        Table converted;
        ASSERT_EQ(converted.Import(list, f, nullptr, 0), 0);
        ASSERT_EQ(list.Prepare4FastDevelop(f), 0);
        Table prepared;
        ASSERT_EQ(prepared.Import(list, 1, nullptr, 0), 0);
        EXPECT_TRUE(SameTable(converted, prepared)) << "factor " << f;
    }
}

TEST(PixelCopyFastAccess, SetDeepAndSharedAgreeOnRandomTables) {
    std::mt19937 rng(11);
    for (int32_t count : {0, 1, 500, 20000}) {
        std::unique_ptr<Table> t(RandomTable(rng, count));
        for (int32_t level : {1, 2, 4}) {
            Table deep, shared;
            EXPECT_EQ(deep.Set(*t, level, nullptr, 1), 0);
            EXPECT_EQ(shared.Set(*t, level, nullptr, 0), 0);
            EXPECT_TRUE(SameTable(deep, shared)) << count << " elements, level " << level;
        }
    }
}
