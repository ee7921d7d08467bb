// The filter node: reads clipped to the source, the access region passed down grown by the
// margins, points through the chain, the source holder, the cache key and the traces.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelERegion.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZStringEx2.h"

namespace {

using nodetest::PatternNode;

class PassFilter : public QelEImageServerFilter {
public:
    explicit PassFilter(_OBJECT_TYPE type = 3615) : m_Type(type) {}
    _OBJECT_TYPE GetObjectType() const override { return m_Type; }
    _OBJECT_TYPE m_Type;
};

// A filter that shifts points by (dx, dy) on the way from its source.
class ShiftFilter : public PassFilter {
public:
    ShiftFilter(double dx, double dy) : m_dx(dx), m_dy(dy) {}
    _QELZVECTOR2 CnvSrc2Dst(const _QELZVECTOR2& p) const override { return {p.x + m_dx, p.y + m_dy}; }
    _QELZVECTOR2 CnvDst2Src(const _QELZVECTOR2& p) const override { return {p.x - m_dx, p.y - m_dy}; }
    double m_dx, m_dy;
};

struct RegionSwitch {
    RegionSwitch() : saved(QelZGlobalFlags::m_bSupportQelERegion) { QelZGlobalFlags::m_bSupportQelERegion = true; }
    ~RegionSwitch() { QelZGlobalFlags::m_bSupportQelERegion = saved; }
    bool saved;
};

QelERegion Region(std::initializer_list<_QELZVECTOR2> pts) {
    QelZPolygon2 p;
    for (const auto& v : pts) p.InsBottom(v);
    return QelERegion(p);
}

TEST(QelEImageServerFilter, DescriptionWithoutAndWithSource) {
    PassFilter f;
    EXPECT_EQ(f.GetPixelFormat(), 0);
    EXPECT_EQ(f.GetPixelBytes(), -1);
    EXPECT_EQ(f.GetPixelBits(), -1);
    EXPECT_EQ(f.GetCFALayout(), 1);
    EXPECT_EQ(f.GetImageInfoPtr(), nullptr);
    EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(f.GetLine(nullptr), -1);
    EXPECT_EQ(f.CloseSequentialRead(), -1);
    EXPECT_EQ(f.SetAccessRegionToSrc(1, 1), -1);
    EXPECT_EQ(f.GetCacheManKeyFromSrc(nullptr, nullptr, nullptr), -1);
    PatternNode src(64, {3, 4, 50, 60});
    src.m_Max = {4095, 4095, 4095, 1};
    QelEImageInfo info;
    src.SetImageInfo(&info);
    f.SetSrc(&src);
    EXPECT_EQ(f.GetPixelFormat(), 64);
    EXPECT_EQ(f.GetPixelBytes(), 8);
    EXPECT_EQ(QelZRect(f.GetImageRect()), QelZRect(3, 4, 50, 60));
    EXPECT_EQ(f.GetPixelMaxValue().r, 4095);
    EXPECT_EQ(f.SetImageInfo(&info), -1);
    EXPECT_EQ(f.GetImageInfoPtr(), src.GetImageInfoPtr());
}

TEST(QelEImageServerFilter, CastRange) {
    PassFilter f;
    for (const auto& c : {std::pair<int, bool>{3000, true}, {5999, true}, {2999, false}, {6000, false}, {3615, true}}) {
        f.m_Type = c.first;
        EXPECT_EQ(QelEImageServerFilter::Cast(static_cast<QelEImageServer*>(&f)) != nullptr, c.second) << c.first;
        EXPECT_EQ(QelEImageServerFilter::Cast(static_cast<const QelEImageServer*>(&f)) != nullptr, c.second);
    }
    EXPECT_EQ(QelEImageServerFilter::Cast(static_cast<QelEImageServer*>(nullptr)), nullptr);
}

TEST(QelEImageServerFilter, ReadsClippedToTheSource) {
    PatternNode src(32, {0, 0, 40, 20});
    PassFilter f;
    f.SetSrc(&src);
    // Starting 10 pixels left of the source and past its bottom.
    const _QELZRECT req{-10, 15, 30, 25};
    ASSERT_EQ(f.OpenSequentialRead(&req, nullptr), 0);
    EXPECT_EQ(QelZRect(f.GetReadRect()), QelZRect(0, 15, 30, 20));
    std::vector<uint8_t> row(40 * 4);
    for (int32_t y = 15; y < 25; ++y) {
        std::fill(row.begin(), row.end(), 0xEE);
        ASSERT_EQ(f.GetLine(row.data()), 0);
        for (size_t i = 0; i < 40; ++i) EXPECT_EQ(row[i], 0xEE);
        if (y < 20) {
            const std::vector<uint8_t> want = nodetest::RowAt(0, 30, y, 4);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), row.begin() + 40)) << y;
        } else {
            EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0xEE; })) << y;
        }
    }
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    EXPECT_EQ(src.m_Closes, 1);
    EXPECT_EQ(src.m_Lines, 5);

    // Wholly outside: open without opening the source.
    const _QELZRECT away{100, 100, 110, 103};
    ASSERT_EQ(f.OpenSequentialRead(&away, nullptr), 0);
    row.assign(40, 0x11);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.GetLine(row.data()), 0);
    EXPECT_EQ(f.GetLineAddress(), 103);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    EXPECT_EQ(src.m_Opens, 1);
    EXPECT_EQ(src.m_Closes, 1);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0x11; }));
}

TEST(QelEImageServerFilter, NullLinesAndSourceErrors) {
    PatternNode src(32, {0, 0, 8, 20});
    PassFilter f;
    f.SetSrc(&src);
    ASSERT_EQ(f.OpenSequentialRead(nullptr, nullptr), 0);
    ASSERT_EQ(f.GetLine(nullptr), 0);  // the source consumes row 0
    std::vector<uint8_t> row(8 * 4);
    ASSERT_EQ(f.GetLine(row.data()), 0);
    EXPECT_EQ(row, nodetest::RowAt(0, 8, 1, 4));
    src.m_FailRow = 2;
    src.m_FailStatus = -9;
    EXPECT_EQ(f.GetLine(row.data()), -9);
    EXPECT_EQ(f.GetLineAddress(), 2);
    src.m_FailRow = -1;  // the next call asks for the same row again
    ASSERT_EQ(f.GetLine(row.data()), 0);
    EXPECT_EQ(row, nodetest::RowAt(0, 8, 2, 4));
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    src.m_FailOpen = -4;
    EXPECT_EQ(f.OpenSequentialRead(nullptr, nullptr), -4);
    // A failed open leaves nothing held: another thread could open now; here the lock is free.
    EXPECT_EQ(f.SetAccessRegion(nullptr), 0);
}

TEST(QelEImageServerFilter, AccessRegionGoesDownGrownByTheMargins) {
    RegionSwitch on;
    PatternNode src(32, {0, 0, 200, 200});
    PassFilter f1, f2;
    f1.SetSrc(&src);
    f2.SetSrc(&f1);
    f1.SetAccessRegionInflate(2, 3);
    f2.SetAccessRegionInflate(-3, 5);
    EXPECT_EQ(f2.GetAccessRegionInflateX(), 0);
    EXPECT_EQ(f2.GetAccessRegionInflateY(), 5);
    f2.SetAccessRegionInflate(1, 1);
    const QelERegion tri = Region({{50, 40}, {120, 40}, {50, 100}});
    ASSERT_EQ(f2.SetAccessRegion(&tri), 0);
    ASSERT_EQ(f2.OpenSequentialRead(nullptr, nullptr), 0);
    // f1 holds the region grown by f2's margins, the source by both.
    ASSERT_TRUE(src.HasValidAccessRegion());
    const QelZRect around = src.GetAccessRegion().GetPolygon().GetIncludeRect();
    EXPECT_LE(around.left, 50 - 3);
    EXPECT_LE(around.top, 40 - 4);
    EXPECT_GE(around.right, 120 + 3);
    EXPECT_GE(around.bottom, 100 + 4);
    // Every pixel of the original region lies inside the region the source holds.
    const QelERegion held = src.GetAccessRegion();
    for (double y = 40; y <= 100; y += 5)
        for (double x = 50; x <= 120; x += 5)
            if (tri.PtInRegion({x, y})) {
                EXPECT_TRUE(held.PtInRegion({x, y})) << x << "," << y;
            }
    // Only the rectangle around the region is asked of the source.
    ASSERT_EQ(src.m_Requests.size(), 1u);
    EXPECT_EQ(QelZRect(src.m_Requests[0]), QelZRect(f1.GetReadRect()));
    // Each filter asks for the rectangle around the region its source holds.
    EXPECT_EQ(QelZRect(f2.GetReadRect()), f1.GetAccessRegion().GetPolygon().GetIncludeRect());
    EXPECT_EQ(QelZRect(f1.GetReadRect()), QelZRect(f2.GetReadRect()));
    EXPECT_TRUE(around.left <= f1.GetReadRect().left && f1.GetReadRect().right <= around.right);
    while (f2.GetLineAddress() < 200) ASSERT_EQ(f2.GetLine(nullptr), 0);
    EXPECT_EQ(f2.CloseSequentialRead(), 0);
    // Removing the region on the last node removes it all the way down at the next read.
    ASSERT_EQ(f2.SetAccessRegion(nullptr), 0);
    ASSERT_EQ(f2.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_FALSE(src.HasValidAccessRegion());
    EXPECT_EQ(QelZRect(src.m_Requests.back()), QelZRect(0, 0, 200, 200));
    EXPECT_EQ(f2.CloseSequentialRead(), 0);
}

TEST(QelEImageServerFilter, PointsThroughTheChain) {
    PatternNode src(32, {0, 0, 10, 10});
    PassFilter a, b;
    a.SetSrc(&src);
    b.SetSrc(&a);
    _QELZVECTOR2 out{};
    for (uint8_t whole : {0, 1}) {
        ASSERT_EQ(b.ConvertSrc2Dst(&out, {3.5, 4.5}, whole), 0);
        EXPECT_EQ(out.x, 3.5);
        ASSERT_EQ(b.ConvertDst2Src(&out, {3.5, 4.5}, whole), 0);
        EXPECT_EQ(out.y, 4.5);
    }
    ShiftFilter s1(1, 2), s2(10, 20);
    s1.SetSrc(&src);
    s2.SetSrc(&s1);
    ASSERT_EQ(s2.ConvertSrc2Dst(&out, {0, 0}, 1), 0);
    EXPECT_EQ(out.x, 11);
    EXPECT_EQ(out.y, 22);
    ASSERT_EQ(s2.ConvertSrc2Dst(&out, {0, 0}, 0), 0);
    EXPECT_EQ(out.x, 10);
    ASSERT_EQ(s2.ConvertDst2Src(&out, {11, 22}, 1), 0);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    ShiftFilter loose(1, 1);
    EXPECT_EQ(loose.ConvertSrc2Dst(&out, {0, 0}, 1), -1);
}

TEST(QelEImageServerFilter, SourceHolderAndMapping) {
    QelZObjContainer<QelEImageServer> a(new PatternNode(32, {0, 0, 5, 5}));
    PatternNode b(32, {0, 0, 7, 7});
    PassFilter f;
    QelZObjContainer<QelEImageServer> out;
    EXPECT_EQ(f.GetSrcISContainer(&out), -1);
    ASSERT_EQ(f.SetSrcISContainer(a), 0);
    f.SetSrc(&b);
    ASSERT_EQ(f.GetSrcISContainer(&out), 0);
    EXPECT_EQ(out.Get(), a.Get());
    EXPECT_EQ(f.GetImageRect().right, 7);
    static const int32_t ability[] = {1, 2, 0};
    b.m_pAbility = ability;
    b.SetPyramid(2);
    EXPECT_EQ(f.GetMappingToOrgResolution().GetFact(), 2.0);
    QelZMapping2 own;
    own.SetMapping(5.0, 0, 0);
    f.SetMappingToOrgResolution(own);
    EXPECT_EQ(f.GetMappingToOrgResolution().GetFact(), 5.0);
}

TEST(QelEImageServerFilter, CacheKeyAndChainTrace) {
    PatternNode src(32, {0, 0, 5, 5});
    src.m_Type = 2300;
    PassFilter front(3010), back(3020);
    front.SetSrc(&src);
    back.SetSrc(&front);
    QelZString text;
    back.DebugTraceISChain(&text);
    const std::string s = static_cast<const char*>(text);
    const size_t a = s.find("ClassName:QelEISInputBayerDNG ClassID:2300");
    const size_t b = s.find("ClassName:QelEImageServerFilterFrontEnd ClassID:3010");
    const size_t c = s.find("ClassName:QelEImageServerFilterBackEnd ClassID:3020");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3);
    // Without a text: one entry of the in-memory trace per node, nothing appended anywhere.
    QelZDebug::ResetForTest();
    back.DebugTraceISChain(nullptr);
    QelZStringEx2 log;
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 3);
    EXPECT_EQ(std::string(static_cast<const char*>(text)), s);

    QelZCacheManKey key, set;
    set.Append32(42);
    src.SetCacheManKey(&set);
    EXPECT_EQ(back.GetCacheManKeyFromSrc(&key, nullptr, nullptr), -1);  // front has no key
    EXPECT_EQ(front.GetCacheManKeyFromSrc(&key, nullptr, nullptr), 0);
    EXPECT_EQ(key, set);
    EXPECT_EQ(back.GetCacheManKey(&key, nullptr, nullptr), -1);
}

TEST(QelEImageServerFilter, PixelTrace) {
    PatternNode src(32, {0, 0, 8, 4});
    PassFilter f;
    f.SetSrc(&src);
    const _QELZRECT req{2, 0, 6, 4};
    ASSERT_EQ(f.OpenSequentialRead(&req, nullptr), 0);
    const uint8_t line[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    QelZDebug::ResetForTest();
    f.DebugTracePixel(line, 3, 0, 1);
    f.DebugTracePixel(line, 6, 0, 1);  // outside the filtering rectangle
    f.DebugTracePixel(line, 3, 1, 1);  // not the current row
    QelZStringEx2 log;
    ASSERT_EQ(QelZDebug::GetTraceLog(&log), 2);
    const std::string s = static_cast<const char*>(log);
    EXPECT_NE(s.find("ClassName=QelEISGenerate Pos=(3,0) "), std::string::npos);
    EXPECT_NE(s.find("QELZPIXEL32=5,6,7,8 (BGRA)"), std::string::npos);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
}

}  // namespace
