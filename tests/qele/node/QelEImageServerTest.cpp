// The image node base: tiled reads with cancel and failure, pyramid factors, mapping, access
// region spans, the cache key, out-of-area colour, the render object and the CPU throttle.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelERegion.h"
#include "qely/QelYActiveSleep.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZGlobalFlags.h"
#include "qelz/runtime/QelZStringEx2.h"
#include "qelz/tccb/QelZTccbConvert64to32.h"

namespace {

using nodetest::NodeFixture;
using nodetest::PatternNode;

class QelEImageServerRead : public NodeFixture {};

TEST_F(QelEImageServerRead, TiledReadOfEveryFormatAndRectangle) {
    const _QELZRECT image{-3, 2, 300, 190};
    struct Case {
        int32_t format;
        _QELZRECT rect;
    };
    // Whole image, rectangles crossing block edges, and one reaching over the border.
    const std::vector<Case> cases = {{32, image},          {64, image},           {48, image},
                                     {32, {60, 30, 200, 150}}, {64, {1, 60, 129, 131}}, {48, {250, 100, 400, 260}}};
    for (const Case& c : cases) {
        PatternNode node(c.format, image);
        _QELZRECT filled{};
        ASSERT_EQ(node.OpenTccbRead(&c.rect, nullptr, &filled), 0) << c.format;
        EXPECT_EQ(filled.bottom, c.rect.bottom);
        QelZTccb* t = node.GetTccb();
        ASSERT_NE(t, nullptr);
        std::vector<uint8_t> want = Expected(c.rect, node.GetPixelBytes());
        if (c.format == 48) {  // widened to 8 bytes, the fourth component the maximum's
            want = nodetest::Widen48To64(want);
        }
        EXPECT_EQ(t->GetPixelSize(), c.format == 32 ? 4 : 8);
        EXPECT_EQ(Pixels(t, c.rect), want) << c.format;
        EXPECT_EQ(node.m_Closes, 1);
        EXPECT_EQ(node.CloseTccbRead(), 0);
        EXPECT_EQ(node.GetTccb(), nullptr);
    }
}

TEST_F(QelEImageServerRead, WidenedFourthComponentIsTheMaximum) {
    PatternNode node(48, {0, 0, 5, 3});
    node.m_Max.a = 0x1234;
    ASSERT_EQ(node.OpenTccbRead(nullptr, nullptr, nullptr), 0);
    _QELZPIXEL64 p{};
    node.GetTccb()->GetPixel(4, 2, &p);
    EXPECT_EQ(p.a, 0x1234);
}

TEST_F(QelEImageServerRead, CancelAndFailureStatuses) {
    const _QELZRECT image{0, 5, 64, 45};
    struct Case {
        const char* name;
        int32_t cancelAfter;  // rows delivered before the cancel is switched on (0: from the start)
        int32_t failRow;
        bool withFilled;
        int16_t status;
        bool imageHeld;
        int32_t filledRows;
    };
    const std::vector<Case> cases = {
        {"cancel after 10, filled", 10, -1, true, 0, true, 10},
        {"cancel after 10", 10, -1, false, 1, false, -1},
        {"cancel at once, filled", 0, -1, true, 1, false, 0},
        {"cancel at once", 0, -1, false, 1, false, -1},
        {"failure on row 10, filled", -1, 10, true, -7, false, 10},
        {"failure on row 10", -1, 10, false, -7, false, -1},
    };
    for (const Case& c : cases) {
        PatternNode node(32, image);
        nodetest::FlagProgress progress;
        progress.cancel = c.cancelAfter == 0;
        node.m_pCancel = &progress;
        node.m_CancelAfter = c.cancelAfter;
        node.m_FailRow = c.failRow;
        node.m_FailStatus = -7;
        _QELZRECT filled{-1, -1, -1, -1};
        EXPECT_EQ(node.OpenTccbRead(nullptr, &progress, c.withFilled ? &filled : nullptr), c.status) << c.name;
        EXPECT_EQ(node.GetTccb() != nullptr, c.imageHeld) << c.name;
        if (c.withFilled) {
            EXPECT_EQ(filled.bottom, image.top + c.filledRows) << c.name;
        }
        if (c.imageHeld) {
            EXPECT_EQ(Pixels(node.GetTccb(), {0, 5, 64, 15}), Expected({0, 5, 64, 15}, 4)) << c.name;
        }
        EXPECT_EQ(node.m_Closes, 1) << c.name;
    }
}

TEST_F(QelEImageServerRead, FailedOpenKeepsEarlierImage) {
    PatternNode node(32, {0, 0, 8, 8});
    ASSERT_EQ(node.OpenTccbRead(nullptr, nullptr, nullptr), 0);
    QelZTccb* first = node.GetTccb();
    node.m_FailOpen = -5;
    EXPECT_EQ(node.OpenTccbRead(nullptr, nullptr, nullptr), -5);
    EXPECT_EQ(node.GetTccb(), first);
    EXPECT_EQ(node.m_Closes, 1);
    PatternNode none(0, {0, 0, 8, 8});  // a pixel size of 0 has no tiled image
    EXPECT_EQ(none.OpenTccbRead(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(none.m_Closes, 1);
}

TEST_F(QelEImageServerRead, RenderObjectCases) {
    const _QELZRECT rect{5, 7, 25, 17};
    PatternNode n32(32, {0, 0, 40, 30});
    QelZBSBitmap* b = n32.CreateBS(&rect, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    const QelZMapping2 m = b->GetMapping(nullptr);
    EXPECT_EQ(m.GetFact(), 1.0);
    EXPECT_EQ(m.GetOffset().x, -5.0);
    EXPECT_EQ(m.GetOffset().y, -7.0);
    QelZTccb* shown = b->GetTccbForReference(QelZBSBitmap::TCCB_ACCESS_IMAGE);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Pixels(shown, rect), Expected(rect, 4));
    EXPECT_EQ(b->GetTccbConvert(QelZBSBitmap::TCCB_ACCESS_CURRENT), nullptr);
    EXPECT_EQ(n32.GetTccb(), nullptr);  // the node's own read is closed
    delete b;

    n32.m_Max.g = 254;
    EXPECT_EQ(n32.CreateBS(&rect, nullptr, nullptr), nullptr);
    EXPECT_EQ(n32.GetTccb(), nullptr);

    PatternNode n64(64, {0, 0, 40, 30});
    n64.m_Min = {100, 100, 100, 0};
    n64.m_Max = {4095, 4095, 4095, 65535};
    b = n64.CreateBS(nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(dynamic_cast<const QelZTccbConvert64to32*>(b->GetTccbConvert(QelZBSBitmap::TCCB_ACCESS_CURRENT)), nullptr);
    EXPECT_EQ(b->GetMapping(nullptr).GetOffset().x, 0.0);
    delete b;
    n64.m_Min.g = 101;
    EXPECT_EQ(n64.CreateBS(nullptr, nullptr, nullptr), nullptr);
    n64.m_Min.g = 100;
    n64.m_Max.r = 4000;
    EXPECT_EQ(n64.CreateBS(nullptr, nullptr, nullptr), nullptr);
}

TEST(QelEImageServer, PyramidFactorTable) {
    static const int32_t ability[] = {1, 2, 4, 8, 0};
    PatternNode node(32, {0, 0, 1000, 600});
    const int32_t three = 3, four = 4;
    struct Case {
        const int32_t* table;
        int32_t size, minimum;
        const int32_t* divisor;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {ability, 1000, 200, nullptr, 4}, {ability, 1000, 2000, nullptr, 1}, {ability, 1000, 200, &three, 2},
        {ability, 1000, 100, &four, 8},   {ability, 1000, 125, nullptr, 8},  {nullptr, 1000, 1, nullptr, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        node.m_pAbility = cases[i].table;
        EXPECT_EQ(node.CalcPyramidResolutionFact(cases[i].size, cases[i].minimum, cases[i].divisor), cases[i].want) << i;
    }
    node.m_pAbility = ability;
    EXPECT_EQ(node.CalcPyramidResolutionFact(200, nullptr), 4);  // the larger side, 1000
    EXPECT_EQ(node.CalcPyramidAutomaticResolutionFact(1000), 1);  // automatic off by default
    node.SetPyramidAutomatic(200);
    EXPECT_EQ(node.CalcPyramidAutomaticResolutionFact(1000), 4);

    PatternNode base(32, {0, 0, 10, 10});
    EXPECT_EQ(base.SetPyramid(1), 0);
    EXPECT_EQ(base.SetPyramid(2), -1);
    EXPECT_EQ(base.GetNowPyramidResolutionFact(), 1);
}

TEST(QelEImageServer, MappingToFullResolution) {
    static const int32_t ability[] = {1, 2, 4, 8, 0};
    PatternNode node(32, {0, 0, 10, 10});
    node.m_pAbility = ability;
    struct Case {
        int32_t fact;
        double scale;
        int32_t fixed, inverse;
    };
    for (const Case& c : {Case{1, 1.0, 65536, 65536}, Case{2, 2.0, 131072, 32768}, Case{4, 4.0, 262144, 16384},
                          Case{8, 8.0, 524288, 8192}}) {
        ASSERT_EQ(node.SetPyramid(c.fact), 0);
        const QelZMapping2 m = node.GetMappingToOrgResolution();
        EXPECT_EQ(m.GetFact(), c.scale);
        EXPECT_EQ(m.GetFact0x10000(), c.fixed);
        EXPECT_EQ(m.GetRFact0x10000(), c.inverse);
    }
    QelZMapping2 set;
    set.SetMapping(3.0, 7, 9);
    node.SetMappingToOrgResolution(set);
    node.SetPyramid(2);
    EXPECT_EQ(node.GetMappingToOrgResolution().GetFact(), 3.0);
    EXPECT_EQ(node.GetMappingToOrgResolution().GetOffset().y, 9.0);
}

QelERegion Region(std::initializer_list<_QELZVECTOR2> pts) {
    QelZPolygon2 p;
    for (const auto& v : pts) p.InsBottom(v);
    return QelERegion(p);
}

TEST(QelEImageServer, AccessRegionSpans) {
    PatternNode node(32, {0, 0, 100, 100});
    int32_t spans[16];
    // Without a region: the whole row is written, and the answer is 0.
    EXPECT_EQ(node.CalcAccessRegionCrossPoint(5, spans, 2, nullptr), 0);
    EXPECT_EQ(spans[0], 0);
    EXPECT_EQ(spans[1], 99);
    EXPECT_EQ(node.CalcAccessRegionCrossPoint(5, spans, 1, nullptr), -1);
    struct Case {
        QelERegion region;
        int32_t y;
        std::vector<int32_t> want;
    };
    const std::vector<Case> cases = {
        {Region({{10, 0}, {20, 0}, {20, 50}, {10, 50}}), 5, {10, 20}},
        {Region({{-5, 0}, {3, 0}, {3, 50}, {-5, 50}}), 5, {0, 3}},
        {Region({{10.5, 0}, {20.5, 0}, {20.5, 50}, {10.5, 50}}), 5, {10, 21}},
        {Region({{50, 0}, {90, 80}, {10, 80}}), 40, {30, 70}},  // triangle
        // concave: a notch from the top splits rows 0 to 59 into two spans
        {Region({{0, 0}, {40, 0}, {50, 60}, {60, 0}, {99, 0}, {99, 99}, {0, 99}}), 30, {0, 45, 55, 99}},
        {Region({{0, 0}, {40, 0}, {50, 60}, {60, 0}, {99, 0}, {99, 99}, {0, 99}}), 80, {0, 99}},
        {Region({{150, 0}, {200, 0}, {200, 50}}), 10, {}},  // outside the bounds
        {Region({{10, 0}, {20, 0}, {20, 50}, {10, 50}}), 100, {}},  // row below the bounds
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(node.SetAccessRegion(&cases[i].region), 0);
        const int32_t n = node.CalcAccessRegionCrossPoint(cases[i].y, spans, 16, nullptr);
        ASSERT_EQ(n, int32_t(cases[i].want.size())) << i;
        EXPECT_EQ(std::vector<int32_t>(spans, spans + n), cases[i].want) << i;
    }
    ASSERT_EQ(node.SetAccessRegion(&cases[4].region), 0);
    EXPECT_EQ(node.CalcAccessRegionCrossPoint(30, spans, 3, nullptr), -1);
    _QELZRECT bounds{20, 0, 50, 100};
    ASSERT_EQ(node.CalcAccessRegionCrossPoint(30, spans, 16, &bounds), 2);
    EXPECT_EQ(spans[0], 20);
    EXPECT_EQ(spans[1], 45);
}

TEST(QelEImageServer, AccessRegionHoldingAndSwitch) {
    PatternNode node(32, {0, 0, 100, 100});
    const QelERegion sq = Region({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const bool saved = QelZGlobalFlags::m_bSupportQelERegion;
    QelZGlobalFlags::m_bSupportQelERegion = false;
    ASSERT_EQ(node.SetAccessRegion(&sq), 0);
    EXPECT_FALSE(node.HasValidAccessRegion());
    QelZGlobalFlags::m_bSupportQelERegion = true;
    EXPECT_TRUE(node.HasValidAccessRegion());
    EXPECT_EQ(node.GetAccessRegion().GetNum(), 4);
    QelERegion two;  // a region's Set refuses two points; a copy of two points still counts as none
    ASSERT_EQ(node.SetAccessRegion(&two), 0);
    EXPECT_FALSE(node.HasValidAccessRegion());
    EXPECT_EQ(node.GetAccessRegion().GetNum(), 0);
    QelZGlobalFlags::m_bSupportQelERegion = saved;
}

TEST(QelEImageServer, CacheKeyAndTrace) {
    PatternNode node(32, {0, 0, 10, 10});
    QelZCacheManKey key, rectKey;
    QelZRect rect(1, 2, 3, 4);
    QelZDebug::ResetForTest();
    EXPECT_EQ(node.GetCacheManKey(&key, &rectKey, &rect), -1);
    QelZStringEx2 log;
    ASSERT_EQ(QelZDebug::GetTraceLog(&log), 1);
    const std::string text = static_cast<const char*>(log);
    EXPECT_NE(text.find("QelEImageServer::GetCacheManKey()"), std::string::npos);
    EXPECT_NE(text.find("ClassName:QelEISGenerate ClassID:6010"), std::string::npos);

    QelZCacheManKey set;
    set.Append32(77);
    node.SetCacheManKey(&set);
    rectKey.Append32(5);
    ASSERT_EQ(node.GetCacheManKey(&key, &rectKey, &rect), 0);
    EXPECT_EQ(key, set);
    EXPECT_EQ(rectKey, QelZCacheManKey());
    EXPECT_EQ(rect, QelZRect(0, 0, 0, 0));
    EXPECT_EQ(node.GetCacheManKey(nullptr, nullptr, nullptr), -1);
    QelZCacheManKey zero;
    node.SetCacheManKey(&zero);
    QelZDebug::ResetForTest();
    node.m_Type = QelEImageTypeDefine::OT_TCCB;  // a tiled-image node has no key silently
    EXPECT_EQ(node.GetCacheManKey(&key, nullptr, nullptr), -1);
    EXPECT_EQ(QelZDebug::GetTraceLog(&log), 0);
}

TEST(QelEImageServer, OutOfAreaColour) {
    PatternNode node(32, {0, 0, 10, 10});
    uint8_t buf[32];
    std::memset(buf, 0xAB, sizeof(buf));
    EXPECT_EQ(node.FillOutOfAreaColor(buf, 48, 3), 0);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[18], 0xAB);
    std::memset(buf, 0xAB, sizeof(buf));
    EXPECT_EQ(node.FillOutOfAreaColor(buf, 16, 3), 0);  // the base writes nothing for format 16
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(node.FillOutOfAreaColor(buf, 99, 3), -1);
    EXPECT_EQ(node.FillOutOfAreaColor(buf, 32, 0), 0);
    EXPECT_EQ(buf[0], 0xAB);
}

TEST(QelEImageServer, BaseProtocolAndMonitoring) {
    PatternNode node(32, {0, 0, 10, 10});
    EXPECT_EQ(node.QelEImageServer::OpenSequentialRead(nullptr, nullptr), -1);
    EXPECT_EQ(node.QelEImageServer::GetLine(nullptr), -1);
    EXPECT_EQ(node.QelEImageServer::CloseSequentialRead(), -1);
    EXPECT_EQ(node.ImportCache(nullptr, 0), -1);
    QelZObjContainer<QelZTccb> out;
    EXPECT_EQ(node.GetMonitoringResult(&out), -1);
    EXPECT_EQ(node.DisposeMonitoringResult(), 0);
    _QELZRECT r{-5, -5, 5, 20};
    const _QELZRECT clipped = node.CalcDefaultRect(&r, 1);
    EXPECT_EQ(QelZRect(clipped), QelZRect(0, 0, 5, 10));
    _QELZRECT away{20, 20, 30, 30};
    EXPECT_EQ(QelZRect(node.CalcDefaultRect(&away, 1)), QelZRect(0, 0, 0, 0));
    EXPECT_EQ(QelZRect(node.CalcDefaultRect(&away, 0)), QelZRect(away));
    EXPECT_STREQ(node.GetClassNameString(), "QelEISGenerate");
}

TEST(QelEImageServer, ThrottleFromTheFacade) {
    const int32_t savedLoad = QelE::m_CPULoad, savedOccupy = QelE::m_MaxOccupyTime;
    QelZObjContainer<QelYActiveSleep> holder;
    QelE::m_CPULoad = 5;
    EXPECT_EQ(QelE::GetActiveSleepObject(&holder), -1);
    EXPECT_TRUE(holder.IsEmpty());
    QelE::m_CPULoad = 101;
    EXPECT_EQ(QelE::GetActiveSleepObject(&holder), -1);
    QelE::m_CPULoad = 60;
    QelE::m_MaxOccupyTime = 20000;
    ASSERT_EQ(QelE::GetActiveSleepObject(&holder), 0);
    ASSERT_FALSE(holder.IsEmpty());
    EXPECT_EQ(holder->m_nCPULoad, 60);
    EXPECT_EQ(holder->m_nMaxOccupyTime, 20000);
    QelE::m_CPULoad = 5;  // out of range: the holder keeps what it had
    EXPECT_EQ(QelE::GetActiveSleepObject(&holder), -1);
    EXPECT_FALSE(holder.IsEmpty());
    EXPECT_EQ(QelE::m_ThreadPriority.load(), QelZThreadBase::THREAD_PRIORITY_UNCHANGED);
    QelE::m_CPULoad = savedLoad;
    QelE::m_MaxOccupyTime = savedOccupy;
}

}  // namespace
