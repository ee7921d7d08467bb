#include "qele/filter/QelEISFilterMultiplexer.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qele/cache/CacheTestSupport.h"

namespace {

using cachetest::Read;
using cachetest::Want;
using nodetest::PatternNode;
using Mux = QelZObjContainer<QelEISFilterMultiplexer>;

class FilterMultiplexer : public nodetest::NodeFixture {
protected:
    Mux MakeMaster(PatternNode* src) {
        Mux master(new QelEISFilterMultiplexer);
        EXPECT_EQ(master->SetSrc(src), 0);
        return master;
    }
};

TEST_F(FilterMultiplexer, ChildAskedForAChildGivesASiblingOfTheFirstMaster) {
    const QelZRect image(0, 0, 120, 80);
    PatternNode src(48, image);
    Mux master = MakeMaster(&src);
    EXPECT_EQ(master->GetMultiplexedIS(nullptr), -1);
    Mux c1, c2;
    ASSERT_EQ(master->GetMultiplexedIS(&c1), 0);
    ASSERT_EQ(c1->GetMultiplexedIS(&c2), 0);
    EXPECT_TRUE(master->GetMaster().IsEmpty());
    EXPECT_EQ(c1->GetMaster().Get(), master.Get());
    EXPECT_EQ(c2->GetMaster().Get(), master.Get());
    EXPECT_NE(c1.Get(), c2.Get());
    EXPECT_EQ(c2->GetImageRect(), image);
    EXPECT_EQ(c2->GetPixelFormat(), 48);
    EXPECT_EQ(c2->GetObjectType(), 3810);
    EXPECT_EQ(QelEISFilterMultiplexer::Cast(c2.Get()), c2.Get());
    EXPECT_EQ(QelEISFilterMultiplexer::Cast(&src), nullptr);
    QelZCacheManKey set, k;
    set.Append32(5);
    src.SetCacheManKey(&set);
    EXPECT_EQ(c2->GetCacheManKey(&k, nullptr, nullptr), 0);
    EXPECT_EQ(k, set);
}

TEST_F(FilterMultiplexer, TwoChildrenReadingOneRectangleReadTheSourceOnce) {
    const QelZRect image(0, 0, 300, 200);
    PatternNode src(48, image);
    Mux master = MakeMaster(&src);
    Mux a, b;
    master->GetMultiplexedIS(&a);
    master->GetMultiplexedIS(&b);
    const QelZRect r(10, 20, 250, 180);
    EXPECT_EQ(Read(*a, r), Want(r, image, 6));
    EXPECT_EQ(Read(*b, r), Want(r, image, 6));
    EXPECT_EQ(Read(*master, r), Want(r, image, 6));
    EXPECT_EQ(src.m_Opens, 1);
}

TEST_F(FilterMultiplexer, ReaderKeepsThePixelsOfItsOwnDuplicate) {
    const QelZRect image(0, 0, 200, 150);
    PatternNode src(48, image);
    Mux master = MakeMaster(&src);
    Mux a, b;
    master->GetMultiplexedIS(&a);
    master->GetMultiplexedIS(&b);
    const QelZRect r(0, 0, 200, 150);
    const size_t line = 200 * 6;
    std::vector<uint8_t> got(line * 150);
    ASSERT_EQ(a->OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = 0; y < 50; ++y) ASSERT_EQ(a->GetLine(got.data() + size_t(y) * line), 0);
    // Meanwhile the master's cache is flushed and refilled from a changed source.
    EXPECT_EQ(master->InvalidateCache(static_cast<const _QELZRECT*>(nullptr)), 0);
    src.m_Seed = 5;
    EXPECT_EQ(Read(*b, r), Want(r, image, 6, 5));
    for (int32_t y = 50; y < 150; ++y) ASSERT_EQ(a->GetLine(got.data() + size_t(y) * line), 0);
    EXPECT_EQ(a->CloseSequentialRead(), 0);
    EXPECT_EQ(got, Want(r, image, 6, 0));
}

TEST_F(FilterMultiplexer, GetLineReportsACancelAfterCopyingTheLine) {
    const QelZRect image(0, 0, 64, 32);
    PatternNode src(48, image);
    Mux master = MakeMaster(&src);
    Mux a;
    master->GetMultiplexedIS(&a);
    nodetest::FlagProgress progress;
    const QelZRect r(0, 0, 64, 32);
    ASSERT_EQ(a->OpenSequentialRead(&r, &progress), 0);
    std::vector<uint8_t> line(64 * 6, 0xA5);
    EXPECT_EQ(a->GetLine(line.data()), 0);
    progress.cancel = true;
    EXPECT_EQ(a->GetLine(line.data()), 1);
    EXPECT_EQ(line, Want(QelZRect(0, 1, 64, 2), image, 6));
    a->CloseSequentialRead();
    EXPECT_EQ(a->GetLine(line.data()), -1);
    EXPECT_EQ(a->CloseSequentialRead(), -1);
}

TEST_F(FilterMultiplexer, OpenFailuresReleaseEverything) {
    const QelZRect image(0, 0, 64, 32);
    PatternNode src(48, image);
    src.m_FailOpen = -3;
    Mux master = MakeMaster(&src);
    Mux a;
    master->GetMultiplexedIS(&a);
    const QelZRect r(0, 0, 64, 32);
    EXPECT_EQ(a->OpenSequentialRead(&r, nullptr), -3);
    const QelZRect empty(5, 5, 5, 9);
    src.m_FailOpen = 0;
    EXPECT_EQ(a->OpenSequentialRead(&empty, nullptr), -1);
    // Nothing stayed locked: another thread reads the child.
    std::thread other([&] { EXPECT_EQ(Read(*a, r), Want(r, image, 6)); });
    other.join();
}

// Four threads read four children at once: each gets the source's pixels, and each missing
// area is read from the source once.
TEST_F(FilterMultiplexer, FourThreadsReadFourChildrenInParallel) {
    const QelZRect image(0, 0, 400, 300);
    for (int round = 0; round < 6; ++round) {
        PatternNode src(48, image);
        Mux master = MakeMaster(&src);
        std::vector<Mux> children(4);
        for (Mux& c : children) ASSERT_EQ(master->GetMultiplexedIS(&c), 0);
        const bool same = round % 2 == 0;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                const QelZRect r = same ? QelZRect(20, 10, 380, 290)
                                        : QelZRect((t % 2) * 200, (t / 2) * 150, (t % 2) * 200 + 200, (t / 2) * 150 + 150);
                ++ready;
                while (ready.load() < 4) std::this_thread::yield();
                for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(*children[size_t(t)], r), Want(r, image, 6)) << t;
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(src.m_Opens, same ? 1 : 4);
    }
}

}  // namespace
