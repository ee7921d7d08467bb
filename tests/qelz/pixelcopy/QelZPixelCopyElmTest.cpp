#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qelz/pixelcopy/QelZPixelCopyElm.h"
#include "qelz/runtime/QelZBufferRealloc.h"

#include "PixelCopyTestSupport.h"

using namespace pixelcopytest;

namespace {

std::vector<std::pair<int32_t, int32_t>> Positions(const QelZPixelCopyElmList& list) {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int32_t i = 0; i < list.GetNum(); ++i) v.emplace_back(list.Get(i)->x, list.Get(i)->y);
    return v;
}

std::vector<Source> Sources(const QelZPixelCopyElm& e) {
    std::vector<Source> v;
    for (int32_t k = 0; k < e.GetSrcCount(); ++k) {
        Source s;
        EXPECT_TRUE(e.sources.GetAt(k, &s));
        v.push_back(s);
    }
    return v;
}

}  // namespace

TEST(PixelCopyElm, SourcesAddDeleteAndOrder) {
    QelZPixelCopyElm e(QelZPoint(3, 4));
    EXPECT_EQ(e.AddSrcElm({5, 1, 10}), 1);
    EXPECT_EQ(e.AddSrcElm({2, 9, 20}), 2);
    EXPECT_EQ(e.AddSrcElm({2, -3, 30}), 3);
    EXPECT_EQ(e.DelSrcElm(-1), -1);
    EXPECT_EQ(e.DelSrcElm(3), -1);
    EXPECT_EQ(e.GetSrcCount(), 3);
    EXPECT_EQ(e.ValidateSrcElm(), 0);
    const auto s = Sources(e);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].y, -3);  // x, then y, signed
    EXPECT_EQ(s[1].y, 9);
    EXPECT_EQ(s[2].x, 5);
    EXPECT_EQ(e.DelSrcElm(1), 0);
    EXPECT_EQ(Sources(e)[1].x, 5);

    QelZPixelCopyElm copy(e);
    EXPECT_EQ(copy.x, 3);
    EXPECT_EQ(copy.GetSrcCount(), 2);
    e.DelSrcElm(0);
    EXPECT_EQ(copy.GetSrcCount(), 2);  // a copy owns its sources
    QelZPixelCopyElm none;
    EXPECT_EQ(none.ValidateSrcElm(), 0);
}

TEST(PixelCopyElm, SortElmPutsBlocksInRowMajorOrder) {
    struct Case {
        std::pair<int32_t, int32_t> first, second;
    };
    // Each pair is given in the wrong order and must come out swapped.
    const Case cases[] = {
        {{48, 0}, {47, 0}},   // block columns
        {{48, 0}, {0, 84}},   // block column before row inside the first block row
        {{0, 85}, {48, 0}},   // block rows first
        {{0, 3}, {1, 2}},     // within a block: y, then x
        {{2, 7}, {1, 7}},
    };
    for (const Case& c : cases) {
        QelZPixelCopyElmList list;
        Add(list, Elm(c.first.first, c.first.second));
        Add(list, Elm(c.second.first, c.second.second));
        EXPECT_EQ(list.SortElm(), 0);
        EXPECT_EQ(Positions(list), (std::vector<std::pair<int32_t, int32_t>>{c.second, c.first}));
    }
    QelZPixelCopyElmList empty;
    EXPECT_EQ(empty.SortElm(), 0);
    EXPECT_EQ(empty.GetNum(), 0);
    EXPECT_EQ(empty.Get(0), nullptr);
}

TEST(PixelCopyElm, SortElmAlsoOrdersSources) {
    QelZPixelCopyElmList list;
    Add(list, Elm(1, 1, {{9, 9, 1}, {1, 1, 2}}));
    list.SortElm();
    EXPECT_EQ(Sources(*list.Get(0))[0].x, 1);
}

TEST(PixelCopyElm, Prepare4FastDevelop) {
    QelZPixelCopyElmList list;
    Add(list, Elm(5, 3, {{10, 10, 1000}, {11, 11, 1000}}));
    Add(list, Elm(4, 2, {{0, 0, 7}}));
    EXPECT_EQ(list.Prepare4FastDevelop(1), -2);
    EXPECT_EQ(list.Prepare4FastDevelop(0), -2);
    EXPECT_EQ(Positions(list), (std::vector<std::pair<int32_t, int32_t>>{{5, 3}, {4, 2}}));  // unchanged

    EXPECT_EQ(list.Prepare4FastDevelop(2), 0);
    ASSERT_EQ(list.GetNum(), 1);  // both reach (2, 1); one keeps only its own sources
    EXPECT_EQ(list.Get(0)->x, 2);
    EXPECT_EQ(list.Get(0)->y, 1);
    const auto kept = Sources(*list.Get(0));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].weight == 7 || (kept[0].weight == 2000 && kept[0].x == 5)) << kept[0].weight;

    QelZPixelCopyElmList merge;
    Add(merge, Elm(0, 0, {{10, 10, 1000}, {11, 11, 1000}, {40, 40, 1}}));
    EXPECT_EQ(merge.Prepare4FastDevelop(2), 0);
    const auto s = Sources(*merge.Get(0));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 5);
    EXPECT_EQ(s[0].weight, 2000);
    EXPECT_EQ(s[1].x, 20);

    // Merged weights stop at the 16-bit limit instead of wrapping negative.
    QelZPixelCopyElmList big;
    Add(big, Elm(0, 0, {{2, 2, 30000}, {3, 3, 30000}}));
    big.Prepare4FastDevelop(2);
    EXPECT_EQ(Sources(*big.Get(0))[0].weight, 32767);

    QelZPixelCopyElmList empty;
    EXPECT_EQ(empty.Prepare4FastDevelop(4), 0);
}

TEST(PixelCopyElm, SharedListLivesWhileHeld) {
    QelZObjContainer<QelZPixelCopyElmList> a(new QelZPixelCopyElmList());
    a->InsBottom(Elm(1, 2, {{3, 4, 5}}));
    QelZObjContainer<QelZPixelCopyElmList> b(a);
    a = static_cast<QelZPixelCopyElmList*>(nullptr);
    ASSERT_NE(b.Get(), nullptr);
    EXPECT_EQ(b->Get(0)->x, 1);
}

TEST(BufferRealloc, NewReallocDeleteAndTally) {
    const auto before = g_QelZBufferAllocatedMemoryBytes.Get();
    {
        QelZBufferRealloc<uint8_t> b;
        EXPECT_EQ(b.NewFunc(0, 1), nullptr);
        EXPECT_EQ(b.DeleteFunc(), -1);
        uint8_t* p = b.NewFunc(10, 1);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 10; ++i) p[i] = uint8_t(i);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().bytes, before.bytes + 10);
        p = b.ReallocFunc(1000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(b.GetCount(), 1000);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().bytes, before.bytes + 1000);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, before.blocks + 1);
        EXPECT_NE(b.ReallocFunc(4), nullptr);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().bytes, before.bytes + 4);
        EXPECT_EQ(b.ReallocFunc(0), nullptr);
        EXPECT_EQ(b.GetData(), nullptr);
        EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().bytes, before.bytes);
        b.NewFunc(64, 1);
    }
    EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().bytes, before.bytes);
    EXPECT_EQ(g_QelZBufferAllocatedMemoryBytes.Get().blocks, before.blocks);

}
