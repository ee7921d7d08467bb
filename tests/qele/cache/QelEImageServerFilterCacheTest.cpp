#include "qele/cache/QelEImageServerFilterCache.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qele/cache/CacheTestSupport.h"
#include "qele/cache/QelEGlobalTccbCacheElement.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/runtime/QelZGlobalFlags.h"

namespace {

using cachetest::Want;
using cachetest::ProbeCache;
using cachetest::Read;
using nodetest::PatternNode;

constexpr int32_t kRGB48 = 48;

bool Less(const QelZRect& a, const QelZRect& b) {
    return std::tie(a.top, a.left, a.bottom, a.right) < std::tie(b.top, b.left, b.bottom, b.right);
}

std::vector<QelZRect> Sorted(std::vector<QelZRect> v) {
    std::sort(v.begin(), v.end(), Less);
    return v;
}

std::vector<QelZRect> RequestsAfter(const PatternNode& src, size_t from) {
    return std::vector<QelZRect>(src.m_Requests.begin() + long(from), src.m_Requests.end());
}

struct TiledSwitch {
    TiledSwitch() : saved(QelZGlobalFlags::m_bSupportTiledCache) { QelZGlobalFlags::m_bSupportTiledCache = true; }
    ~TiledSwitch() { QelZGlobalFlags::m_bSupportTiledCache = saved; }
    bool saved;
};

class FilterCache : public nodetest::NodeFixture {};

TEST_F(FilterCache, RepeatedReadIsServedWithoutOpeningTheSource) {
    const QelZRect image(0, 0, 300, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    ASSERT_EQ(c.SetSrc(&src), 0);
    const QelZRect r(10, 10, 210, 160);
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    EXPECT_EQ(src.m_Opens, 1);
    EXPECT_EQ(c.Valid(), std::vector<QelZRect>{r});
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    const QelZRect inside(20, 30, 40, 50);
    EXPECT_EQ(Read(c, inside), Want(inside, image, 6));
    EXPECT_EQ(src.m_Opens, 1);
    EXPECT_TRUE(c.HasCachedImage());
}

// Holes punched into a fully cached image are read back one by one or as their bounding
// rectangle, as the merge rule says.
TEST_F(FilterCache, MissingRectanglesAreMergedByCountAndHalfArea) {
    struct Case {
        const char* name;
        std::vector<QelZRect> holes;
        bool merged;
    };
    const std::vector<Case> cases = {
        {"two holes one by one", {{0, 0, 10, 10}, {300, 300, 310, 310}}, false},
        {"four holes under half their box", {{0, 0, 10, 10}, {100, 100, 110, 110}, {200, 0, 210, 10}, {300, 300, 310, 310}}, false},
        {"three holes under half their box", {{0, 0, 10, 10}, {50, 50, 60, 60}, {100, 0, 110, 10}}, false},
        {"three holes covering half their box", {{0, 0, 10, 10}, {10, 10, 20, 20}, {20, 0, 30, 10}}, true},
        {"five holes covering more than half", {{0, 0, 10, 10}, {10, 10, 20, 20}, {20, 0, 30, 10}, {0, 20, 10, 30}, {20, 20, 30, 30}}, true},
        {"six holes always as their box",
         {{0, 0, 10, 10}, {100, 100, 110, 110}, {200, 0, 210, 10}, {300, 300, 310, 310}, {0, 300, 5, 305}, {390, 0, 400, 4}},
         true},
    };
    const QelZRect image(0, 0, 400, 400);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PatternNode src(kRGB48, image);
        ProbeCache c;
        c.SetSrc(&src);
        EXPECT_EQ(Read(c, image), Want(image, image, 6));
        QelZRect box = k.holes.front();
        for (const QelZRect& h : k.holes) {
            EXPECT_EQ(c.InvalidateCache(&h), 0);
            box = box | h;
        }
        const size_t before = src.m_Requests.size();
        EXPECT_EQ(Read(c, image), Want(image, image, 6));
        const std::vector<QelZRect> got = RequestsAfter(src, before);
        if (k.merged)
            EXPECT_EQ(got, std::vector<QelZRect>{box});
        else
            EXPECT_EQ(Sorted(got), Sorted(k.holes));
        EXPECT_EQ(c.Valid(), std::vector<QelZRect>{image});
    }
}

TEST_F(FilterCache, LargeRequestOverEmptyCacheRunsWriteThroughAndKeepsOnlyTheLinesDelivered) {
    const QelZRect image(0, 0, 1200, 1200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect r(0, 0, 1000, 1000);
    EXPECT_EQ(Read(c, r, nullptr, 0xA5, 10), Want(QelZRect(0, 0, 1000, 10), image, 6));
    EXPECT_EQ(RequestsAfter(src, 0), std::vector<QelZRect>{r});  // the source opened for the request itself
    EXPECT_EQ(src.m_Lines, 10);
    EXPECT_EQ(c.Valid(), std::vector<QelZRect>{QelZRect(0, 0, 1000, 10)});
    // Ten lines are less than a tenth: the next read runs write-through again, to the end.
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    EXPECT_EQ(src.m_Requests.size(), 2u);
    EXPECT_EQ(c.Valid(), std::vector<QelZRect>{r});
    EXPECT_EQ(c.touches.load(), 0);  // no fill ran
}

TEST_F(FilterCache, WholeImageModeReadsTheImageRectangleOnce) {
    const QelZRect image(0, 0, 300, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    c.SetWholeImage(1);
    const QelZRect small(50, 50, 60, 60);
    EXPECT_EQ(Read(c, small), Want(small, image, 6));
    EXPECT_EQ(Read(c, image), Want(image, image, 6));
    EXPECT_EQ(Read(c, QelZRect(250, 150, 300, 200)), Want(QelZRect(250, 150, 300, 200), image, 6));
    EXPECT_EQ(RequestsAfter(src, 0), std::vector<QelZRect>{image});
    EXPECT_TRUE(c.HasCachedImage());
}

TEST_F(FilterCache, TiledModeWidensSmallRequestsToTheGrid) {
    TiledSwitch on;
    const QelZRect image(0, 0, 500, 500);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect first(100, 100, 164, 164);
    EXPECT_EQ(Read(c, first), Want(first, image, 6));
    EXPECT_EQ(RequestsAfter(src, 0), std::vector<QelZRect>{QelZRect(0, 0, 256, 256)});
    const QelZRect inside(120, 130, 184, 194);
    EXPECT_EQ(Read(c, inside), Want(inside, image, 6));
    EXPECT_EQ(src.m_Requests.size(), 1u);
    // At the image's edge the grid rectangle is clipped to the image.
    const QelZRect edge(470, 480, 490, 495);
    EXPECT_EQ(Read(c, edge), Want(edge, image, 6));
    EXPECT_EQ(RequestsAfter(src, 0).back(), QelZRect(384, 384, 500, 500));
}

TEST_F(FilterCache, ChangeOfTheSourcesPixelSizeEmptiesTheCache) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect r(0, 0, 150, 150);
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    src.m_Format = 64;
    src.m_Bytes = 8;
    EXPECT_EQ(Read(c, r), Want(r, image, 8));
    EXPECT_EQ(src.m_Opens, 2);
    QelZObjContainer<QelZTccb> img;
    int32_t bytes = 0;
    ASSERT_EQ(c.GetCache(nullptr, &img, &bytes), 0);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(img->GetPixelSize(), 8);
}

TEST_F(FilterCache, InvalidationOfACoveringRectangleEmptiesTheSnapshot) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect r(0, 0, 150, 150);
    Read(c, r);
    const QelZRect part(0, 0, 150, 50);
    EXPECT_EQ(c.InvalidateCache(&part), 0);
    QelZRectList rects;
    QelZObjContainer<QelZTccb> img;
    ASSERT_EQ(c.GetCache(&rects, &img, nullptr), 0);
    ASSERT_EQ(rects.GetNum(), 1);
    EXPECT_EQ(rects.Get(0), QelZRect(0, 50, 150, 150));
    QelZRectList cover(QelZRect(0, 40, 160, 160));
    EXPECT_EQ(c.InvalidateCache(&cover), 0);
    EXPECT_FALSE(c.HasCachedImage());
    EXPECT_EQ(c.GetCache(&rects, &img, nullptr), -1);
    EXPECT_TRUE(c.Valid().empty());
    // The next read fills again from the source.
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    EXPECT_EQ(src.m_Opens, 2);
}

// An invalidation while another thread reads returns -1 but is applied when that read closes:
// the next read sees the source's new pixels.
TEST_F(FilterCache, BusyInvalidationIsAppliedAtTheClose) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect r(0, 0, 150, 150);
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
    for (const bool everything : {true, false}) {
        SCOPED_TRACE(everything ? "everything" : "a rectangle");
        std::atomic<int> stage{0};
        std::vector<uint8_t> during;
        std::thread reader([&] {
            const size_t line = size_t(r.right - r.left) * 6;
            std::vector<uint8_t> out(line * size_t(r.bottom - r.top));
            ASSERT_EQ(c.OpenSequentialRead(&r, nullptr), 0);
            stage = 1;
            while (stage.load() != 2) std::this_thread::yield();
            for (int32_t y = 0; y < r.bottom - r.top; ++y) EXPECT_EQ(c.GetLine(out.data() + size_t(y) * line), 0);
            EXPECT_EQ(c.CloseSequentialRead(), 0);
            during = out;
        });
        while (stage.load() != 1) std::this_thread::yield();
        const QelZRect part(10, 10, 20, 20);
        EXPECT_EQ(c.InvalidateCache(everything ? nullptr : &part), -1);
        stage = 2;
        reader.join();
        EXPECT_EQ(during, Want(r, image, 6, src.m_Seed));  // the open read is served as it was
        const uint32_t old = src.m_Seed;
        src.m_Seed = old + 1;
        std::vector<uint8_t> want = Want(r, image, 6, old);
        if (everything) {
            EXPECT_FALSE(c.HasCachedImage());
            want = Want(r, image, 6, src.m_Seed);
        } else {
            // Only the rectangle was forgotten: it alone comes from the changed source.
            const std::vector<uint8_t> fresh = Want(r, image, 6, src.m_Seed);
            for (int32_t y = part.top; y < part.bottom; ++y)
                for (int32_t x = part.left; x < part.right; ++x)
                    for (int32_t k = 0; k < 6; ++k) {
                        const size_t i = (size_t(y - r.top) * size_t(r.right - r.left) + size_t(x - r.left)) * 6 + size_t(k);
                        want[i] = fresh[i];
                    }
        }
        EXPECT_EQ(Read(c, r), want);
        // Back to a whole cache of the current source for the next round.
        c.InvalidateCache(static_cast<const _QELZRECT*>(nullptr));
        EXPECT_EQ(Read(c, r), Want(r, image, 6, src.m_Seed));
    }
}

class OtherNode : public PatternNode {
public:
    using PatternNode::PatternNode;
};

TEST_F(FilterCache, ImportCacheTakesOverAnotherNodesSnapshot) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache a;
    a.SetSrc(&src);
    ProbeCache b;
    PatternNode src2(kRGB48, image);
    b.SetSrc(&src2);

    OtherNode copyPen(kRGB48, image);
    copyPen.m_Type = 3840;
    EXPECT_EQ(b.ImportCache(&copyPen, 0), -1);
    EXPECT_EQ(b.ImportCache(nullptr, 0), -1);
    EXPECT_EQ(b.ImportCache(&b, 0), 0);
    EXPECT_EQ(b.ImportCache(&a, 0), -1);  // a holds no pixels yet

    const QelZRect r(0, 0, 150, 150);
    Read(a, r);
    ASSERT_EQ(b.ImportCache(&a, 0), 0);
    EXPECT_EQ(Read(b, QelZRect(10, 10, 140, 140)), Want(QelZRect(10, 10, 140, 140), image, 6));
    EXPECT_EQ(src2.m_Opens, 0);
    EXPECT_EQ(b.Valid(), std::vector<QelZRect>{r});

    QelEImageServerFilterCache::GlobalCache global;
    ProbeCache g;
    g.SetSrc(&src2);
    g.SetGlobalCacheMan(&global);
    EXPECT_EQ(g.ImportCache(&a, 0), 1);
}

TEST_F(FilterCache, GetCacheHandsOutADuplicateThatLaterFillsLeaveAlone) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    EXPECT_EQ(c.GetCache(nullptr, nullptr, nullptr), -1);
    const QelZRect r(0, 0, 150, 150);
    Read(c, r);
    QelZObjContainer<QelZTccb> img;
    QelZRectList rects;
    int32_t bytes = 0;
    ASSERT_EQ(c.GetCache(&rects, &img, &bytes), 0);
    EXPECT_EQ(bytes, 6);
    const std::vector<uint8_t> before = nodetest::NodeFixture::Pixels(img.Get(), r);
    EXPECT_EQ(before, Want(r, image, 6));
    c.InvalidateCache(static_cast<const _QELZRECT*>(nullptr));
    src.m_Seed = 9;
    EXPECT_EQ(Read(c, r), Want(r, image, 6, 9));
    EXPECT_EQ(nodetest::NodeFixture::Pixels(img.Get(), r), before);
}

TEST_F(FilterCache, FilteringHookRunsOncePerFillAndItsFailureKeepsTheRectangleOut) {
    const QelZRect image(0, 0, 200, 200);
    const QelZRect r(0, 0, 150, 150);
    {
        PatternNode src(kRGB48, image);
        ProbeCache c;
        c.SetSrc(&src);
        c.filtering = true;
        std::vector<uint8_t> want = Want(r, image, 6);
        for (auto& b : want) b ^= 0x5A;
        EXPECT_EQ(Read(c, r), want);
        EXPECT_EQ(Read(c, r), want);
        EXPECT_EQ(c.execs.load(), 1);
    }
    {
        PatternNode src(kRGB48, image);
        ProbeCache c;
        c.SetSrc(&src);
        c.filtering = true;
        Read(c, QelZRect(0, 0, 150, 50));
        c.failExec = -7;
        int16_t st = 0;
        Read(c, r, &st);
        EXPECT_EQ(st, -7);
        EXPECT_EQ(c.Valid(), std::vector<QelZRect>{QelZRect(0, 0, 150, 50)});
    }
}

TEST_F(FilterCache, CancelledFillKeepsWhatWasValid) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect top(0, 0, 150, 60);
    Read(c, top);
    src.m_FailRow = 5;
    src.m_FailStatus = 1;
    const QelZRect r(0, 0, 150, 100);
    int16_t st = 0;
    Read(c, r, &st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(c.Valid(), std::vector<QelZRect>{top});
    EXPECT_TRUE(c.HasCachedImage());
    src.m_FailRow = -1;
    EXPECT_EQ(Read(c, r), Want(r, image, 6));
}

TEST_F(FilterCache, EmptyRequestFailsAndFreesTheLock) {
    const QelZRect image(0, 0, 200, 200);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    for (const QelZRect& empty : {QelZRect(10, 10, 10, 50), QelZRect(10, 10, 200, 5)}) {
        int16_t st = 0;
        Read(c, empty, &st);
        EXPECT_EQ(st, -1);
    }
    Read(c, QelZRect(0, 0, 150, 150));
    int16_t st = 0;
    Read(c, QelZRect(20, 20, 20, 20), &st);  // over a filled cache: cache-serve
    EXPECT_EQ(st, -1);
    std::thread other([&] { EXPECT_EQ(c.InvalidateCache(static_cast<const _QELZRECT*>(nullptr)), 0); });
    other.join();
    EXPECT_EQ(c.CloseSequentialRead(), -1);
    QelEImageServerFilterCache orphan;
    EXPECT_EQ(orphan.OpenSequentialRead(nullptr, nullptr), -1);
}

TEST_F(FilterCache, PixelsBeyondTheSourceAreZeros) {
    const QelZRect image(0, 0, 100, 100);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    const QelZRect wide(-20, -30, 180, 170);  // write-through
    EXPECT_EQ(Read(c, wide, nullptr, 0xA5), Want(wide, image, 6));
    EXPECT_EQ(Read(c, wide, nullptr, 0xA5), Want(wide, image, 6));  // served
    EXPECT_EQ(c.Valid(), std::vector<QelZRect>{wide});
    ProbeCache d;
    d.SetSrc(&src);
    d.SetWholeImage(1);
    const QelZRect corner(80, 90, 130, 140);  // filled through the cache
    EXPECT_EQ(Read(d, corner, nullptr, 0xA5), Want(corner, image, 6));
    ProbeCache e;
    e.SetSrc(&src);
    const QelZRect outside(300, 300, 310, 305);
    EXPECT_EQ(Read(e, outside, nullptr, 0xA5), Want(outside, image, 6));
}

// A fill that fails while it re-reads a bounding rectangle keeps the pixels that were valid in
// it: blocks are not replaced wholesale where valid pixels lie.
TEST_F(FilterCache, FailedBoundingReadKeepsValidPixelsIntact) {
    const QelZRect image(0, 0, 400, 400);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    Read(c, image);
    const std::vector<QelZRect> holes = {{0, 0, 10, 10}, {100, 100, 110, 110}, {200, 0, 210, 10},
                                         {300, 300, 310, 310}, {0, 300, 5, 305}, {390, 0, 400, 4}};
    for (const QelZRect& h : holes) c.InvalidateCache(&h);
    src.m_FailRow = 150;
    src.m_Seed = 3;  // what the failed read stores differs from what was valid
    int16_t st = 0;
    Read(c, image, &st);
    EXPECT_EQ(st, -1);
    const QelZRect valid(0, 150, 400, 200);  // from the failing line on, in the blocks being written
    const size_t opens = src.m_Requests.size();
    EXPECT_EQ(Read(c, valid), Want(valid, image, 6, 0));
    EXPECT_EQ(src.m_Requests.size(), opens);
}

TEST_F(FilterCache, CastKnowsTheCachingKinds) {
    struct Typed : ProbeCache {
        _OBJECT_TYPE type = 3800;
        _OBJECT_TYPE GetObjectType() const override { return type; }
    };
    for (const int32_t type : {3800, 3810, 3820, 3830, 3840, 3000}) {
        Typed n;
        n.type = type;
        const bool cache = type == 3800 || type == 3810 || type == 3820 || type == 3830;
        EXPECT_EQ(QelEImageServerFilterCache::Cast(&n) != nullptr, cache) << type;
    }
    PatternNode other(kRGB48, QelZRect(0, 0, 10, 10));
    EXPECT_EQ(QelEImageServerFilterCache::Cast(&other), nullptr);
    EXPECT_EQ(QelEImageServerFilterCache::Cast(static_cast<QelEImageServer*>(nullptr)), nullptr);
}

// Eight threads reading overlapping rectangles of one node get the source's pixels exactly;
TEST_F(FilterCache, EightThreadsReadingOverlappingRectangles) {
    const QelZRect image(0, 0, 600, 400);
    PatternNode src(kRGB48, image);
    ProbeCache c;
    c.SetSrc(&src);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const int32_t x = ((t * 37 + i * 53) % 400), y = ((t * 29 + i * 41) % 250);
                const QelZRect r(x, y, x + 60 + (i % 3) * 70, y + 40 + (t % 4) * 35);
                EXPECT_EQ(Read(c, r), Want(r, image, 6)) << t << " " << i;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_TRUE(c.HasCachedImage());
}

}  // namespace
