// The half-size bilinear demosaic and its base: output equal to full-size bilinear sampled at
// (f X, f Y) for every factor class and phase, the reduced geometry (rectangles, the rows read,
// the mapping, points, the source's region), the factor list, the cache key and region, access
// region spans with zero between them, and the line information handed to the method.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "qele/demosaic/DemosaicTestSupport.h"
#include "qele/demosaic/QelEISDevelopDemosaicBL.h"
#include "qele/demosaic/QelEISDevelopDemosaicHalfBL.h"
#include "qele/node/NodeTestSupport.h"

namespace {

using demosaictest::BayerMemoryNode;

std::vector<_QELZPIXEL48> ReadAll(QelEImageServer& node, const _QELZRECT& r, int16_t* status) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    std::vector<_QELZPIXEL48> out(size_t(w) * size_t(h), _QELZPIXEL48{7, 7, 7});
    *status = node.OpenSequentialRead(&r, nullptr);
    if (*status != 0) return out;
    for (int32_t y = 0; y < h && *status == 0; ++y) *status = node.GetLine(&out[size_t(y) * size_t(w)]);
    const int16_t cst = node.CloseSequentialRead();
    if (*status == 0) *status = cst;
    return out;
}

void Fill(BayerMemoryNode& src, uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint16_t& v : src.Pixels()) v = uint16_t(rng() % 16384);
}

bool Eq(const _QELZPIXEL48& a, const _QELZPIXEL48& b) { return a.b == b.b && a.g == b.g && a.r == b.r; }

TEST(QelEISDevelopDemosaicHalfBL, EqualsFullBilinearAtTheSamplePoints) {
    const int32_t W = 203, H = 139;
    for (int32_t f : {2, 4, 6, 16}) {
        for (int32_t phase = 0; phase < 4; ++phase) {
            SCOPED_TRACE("factor " + std::to_string(f) + " phase " + std::to_string(phase));
            BayerMemoryNode src(W, H, phase, 16383);
            Fill(src, uint32_t(f * 10 + phase));
            QelEISDevelopDemosaicBL full;
            ASSERT_EQ(full.SetSrc(&src), 0);
            int16_t st;
            const std::vector<_QELZPIXEL48> ref = ReadAll(full, _QELZRECT{0, 0, W, H}, &st);
            ASSERT_EQ(st, 0);
            QelEISDevelopDemosaicHalfBL half;
            ASSERT_EQ(half.SetPyramid(f), 0);
            ASSERT_EQ(half.SetSrc(&src), 0);
            const _QELZRECT hr = half.GetImageRect();
            ASSERT_EQ(hr.right, W / f);
            ASSERT_EQ(hr.bottom, H / f);
            const std::vector<_QELZPIXEL48> out = ReadAll(half, hr, &st);
            ASSERT_EQ(st, 0);
            int32_t bad = 0;
            for (int32_t Y = 0; Y < hr.bottom; ++Y)
                for (int32_t X = 0; X < hr.right; ++X)
                    if (!Eq(out[size_t(Y) * size_t(hr.right) + size_t(X)], ref[size_t(Y * f) * size_t(W) + size_t(X * f)]))
                        ++bad;
            EXPECT_EQ(bad, 0);
            // An inner request at an odd reduced offset gives the same pixels.
            const _QELZRECT inner{1, 1, hr.right - 1, hr.bottom - 1};
            const std::vector<_QELZPIXEL48> part = ReadAll(half, inner, &st);
            ASSERT_EQ(st, 0);
            bad = 0;
            const int32_t iw = inner.right - inner.left;
            for (int32_t Y = inner.top; Y < inner.bottom; ++Y)
                for (int32_t X = inner.left; X < inner.right; ++X)
                    if (!Eq(part[size_t(Y - inner.top) * size_t(iw) + size_t(X - inner.left)],
                            ref[size_t(Y * f) * size_t(W) + size_t(X * f)]))
                        ++bad;
            EXPECT_EQ(bad, 0);
        }
    }
}

TEST(QelEISDevelopDemosaicHalfBL, ReducedGeometry) {
    BayerMemoryNode big(4001, 3001, 0);
    QelEISDevelopDemosaicHalfBL half;
    EXPECT_EQ(half.GetObjectType(), 4120);
    EXPECT_EQ(half.GetNowPyramidResolutionFact(), 2);
    // Factors outside the list are refused and the factor stays.
    for (int32_t f : {1, 3, 18, 0, -2}) {
        EXPECT_EQ(half.SetPyramid(f), -1) << f;
        EXPECT_EQ(half.GetNowPyramidResolutionFact(), 2);
    }
    ASSERT_EQ(half.SetPyramid(4), 0);
    ASSERT_EQ(half.SetSrc(&big), 0);
    const _QELZRECT r = half.GetImageRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.bottom, 750);
    EXPECT_EQ(half.GetImageValidRect().right, 1000);

    // Factor 2: scale 2, offsets -0.5 from an identity source mapping; points scale by f.
    ASSERT_EQ(half.SetPyramid(2), 0);
    const QelZMapping2 m = half.GetMappingToOrgResolution();
    EXPECT_DOUBLE_EQ(m.GetFact(), 2.0);
    EXPECT_DOUBLE_EQ(m.GetOffset().x, -0.5);
    EXPECT_DOUBLE_EQ(m.GetOffset().y, -0.5);
    EXPECT_EQ(half.SetMappingToOrgResolution(QelZMapping2()), -1);
    ASSERT_EQ(half.SetPyramid(16), 0);
    EXPECT_DOUBLE_EQ(half.GetMappingToOrgResolution().GetOffset().x, -7.5);
    ASSERT_EQ(half.SetPyramid(2), 0);
    _QELZVECTOR2 p{0, 0};
    EXPECT_EQ(half.ConvertDst2Src(&p, _QELZVECTOR2{10, 20}, 0), 0);
    EXPECT_DOUBLE_EQ(p.x, 20);
    EXPECT_DOUBLE_EQ(p.y, 40);
    EXPECT_EQ(half.ConvertSrc2Dst(&p, _QELZVECTOR2{20, 41}, 1), 0);
    EXPECT_DOUBLE_EQ(p.x, 10);
    EXPECT_DOUBLE_EQ(p.y, 20.5);
    EXPECT_EQ(half.ConvertDst2Src(&p, _QELZVECTOR2{3, 4}, 1), 0);
    EXPECT_DOUBLE_EQ(p.x, 6);
}

TEST(QelEISDevelopDemosaicHalfBL, RequestReadsTheFullRectangleAndSkipsOddRows) {
    BayerMemoryNode src(300, 200, 1, 16383);
    Fill(src, 5);
    QelEISDevelopDemosaicBL full;
    ASSERT_EQ(full.SetSrc(&src), 0);
    int16_t st;
    const std::vector<_QELZPIXEL48> ref = ReadAll(full, _QELZRECT{0, 0, 300, 200}, &st);
    ASSERT_EQ(st, 0);
    QelEISDevelopDemosaicHalfBL half;
    ASSERT_EQ(half.SetSrc(&src), 0);
    const _QELZRECT req{10, 20, 110, 70};
    ASSERT_EQ(half.OpenSequentialRead(&req, nullptr), 0);
    const _QELZRECT& fr = half.GetFullRect();
    EXPECT_EQ(fr.left, 20);
    EXPECT_EQ(fr.top, 40);
    EXPECT_EQ(fr.right, 220);
    EXPECT_EQ(fr.bottom, 140);
    std::vector<_QELZPIXEL48> line(100);
    int32_t bad = 0;
    for (int32_t y = 20; y < 70; ++y) {
        ASSERT_EQ(half.GetLine(line.data()), 0);
        for (int32_t x = 10; x < 110; ++x)
            if (!Eq(line[size_t(x - 10)], ref[size_t(2 * y) * 300 + size_t(2 * x)])) ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(half.CloseSequentialRead(), 0);
}

// Records the line information of every row.
class RecordingHalfBL : public QelEISDevelopDemosaicHalfBL {
public:
    int16_t DemosaicLineHalf(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t outWidth, int32_t srcWidth,
                             _COLORADDRESS a, _QELZPIXEL32* m, int32_t ti, int32_t tc, const _LINEINFO& info) override {
        infos.push_back(info);
        widths.push_back(srcWidth);
        return QelEISDevelopDemosaicHalfBL::DemosaicLineHalf(dst, src, outWidth, srcWidth, a, m, ti, tc, info);
    }
    std::vector<_LINEINFO> infos;
    std::vector<int32_t> widths;
};

TEST(QelEISDevelopDemosaicHalfBL, LineInfoAndCacheKey) {
    BayerMemoryNode src(64, 48, 2);
    RecordingHalfBL half;
    ASSERT_EQ(half.SetPyramid(4), 0);
    ASSERT_EQ(half.SetSrc(&src), 0);
    int16_t st;
    ReadAll(half, _QELZRECT{2, 3, 12, 9}, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(half.infos.size(), 6u);
    for (size_t i = 0; i < half.infos.size(); ++i) {
        EXPECT_EQ(half.infos[i].lLeft, 2);
        EXPECT_EQ(half.infos[i].lLine, int32_t(3 + i));
        EXPECT_EQ(half.infos[i].bFirstLine, i == 0 ? 1 : 0);
        EXPECT_EQ(half.widths[i], 40);
    }

    // Without a key at the source there is none here; with one, the factor enters it.
    QelZCacheManKey key;
    EXPECT_NE(half.GetCacheManKey(&key, nullptr, nullptr), 0);
    QelZCacheManKey base;
    base.Append32(77);
    ASSERT_EQ(src.SetCacheManKey(&base), 0);
    QelEISDevelopDemosaicHalfBL two;
    ASSERT_EQ(two.SetSrc(&src), 0);
    QelZCacheManKey k2, k4, rk;
    ASSERT_EQ(two.GetCacheManKey(&k2, nullptr, nullptr), 0);
    ASSERT_EQ(two.SetPyramid(4), 0);
    ASSERT_EQ(two.GetCacheManKey(&k4, nullptr, nullptr), 0);
    EXPECT_FALSE(k2.m_KeyA.m_nValue == k4.m_KeyA.m_nValue && k2.m_KeyB.m_nValue == k4.m_KeyB.m_nValue);
    // The source's tiled-image key leaves its region empty; the region arithmetic is checked on
    // a region key that is not empty.
    ASSERT_EQ(two.SetPyramid(2), 0);
    struct Case {
        QelZRect in, out;
    } cases[] = {{QelZRect(10, 10, 30, 20), QelZRect(4, 4, 15, 10)}, {QelZRect(0, 0, 4, 4), QelZRect(0, 0, 2, 2)}};
    for (const Case& c : cases) {
        QelZCacheManKey k, region;
        region.Append32(1);
        QelZRect r = c.in;
        // The node's own part of the key works on whatever the source leaves in the region.
        class Keyed : public BayerMemoryNode {
        public:
            using BayerMemoryNode::BayerMemoryNode;
            int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey*, QelZRect*) const override {
                key->Append32(5);
                return 0;
            }
        } keyed(64, 48, 0);
        QelEISDevelopDemosaicHalfBL node;
        ASSERT_EQ(node.SetSrc(&keyed), 0);
        ASSERT_EQ(node.GetCacheManKey(&k, &region, &r), 0);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

TEST(QelEISDevelopDemosaicHalfBL, AccessRegionSpansAndUncomputedPixelsAreZero) {
    nodetest::RegionSwitch regions;
    BayerMemoryNode src(80, 40, 0, 16383);
    Fill(src, 9);
    QelEISDevelopDemosaicBL full;
    ASSERT_EQ(full.SetSrc(&src), 0);
    int16_t st;
    const std::vector<_QELZPIXEL48> ref = ReadAll(full, _QELZRECT{0, 0, 80, 40}, &st);
    ASSERT_EQ(st, 0);
    QelEISDevelopDemosaicHalfBL half;
    ASSERT_EQ(half.SetSrc(&src), 0);
    // Two boxes of reduced columns 2..9 and 25..34 joined by a thin bridge below row 15, so
    // rows 2..14 cross the region in two spans.
    const QelERegion region = nodetest::Region({{2, 2},   {10, 2},  {10, 15}, {25, 15}, {25, 2},  {35, 2},
                                                {35, 17}, {2, 17}});
    ASSERT_EQ(half.SetAccessRegion(&region), 0);
    const _QELZRECT r{0, 0, 40, 20};
    const std::vector<_QELZPIXEL48> out = ReadAll(half, r, &st);
    ASSERT_EQ(st, 0);
    int32_t bad = 0;
    for (int32_t Y = 0; Y < 20; ++Y) {
        int32_t spans[32];
        const int32_t n = half.CalcAccessRegionCrossPoint(Y, spans, 32, &r);
        for (int32_t X = 0; X < 40; ++X) {
            bool inside = false;
            for (int32_t i = 0; i + 1 < n; i += 2) inside = inside || (spans[i] <= X && X <= spans[i + 1]);
            const _QELZPIXEL48& p = out[size_t(Y) * 40 + size_t(X)];
            if (inside ? !Eq(p, ref[size_t(2 * Y) * 80 + size_t(2 * X)]) : !Eq(p, _QELZPIXEL48{0, 0, 0})) ++bad;
        }
        if (Y == 5) {
            EXPECT_EQ(n, 4);  // two spans
        }
        if (Y == 0) {
            EXPECT_EQ(n, 0);  // the region misses the row
        }
    }
    EXPECT_EQ(bad, 0);
    // The source was handed the region scaled by 2 and grown by the margins.
    const QelZRect around = src.GetAccessRegion().GetPolygon().GetIncludeRect();
    EXPECT_LE(around.left, 3);
    EXPECT_GE(around.right, 70);

    // No colour code: the row is zero.
    BayerMemoryNode four(16, 8, 5);
    QelEISDevelopDemosaicHalfBL h4;
    ASSERT_EQ(h4.SetSrc(&four), 0);
    const std::vector<_QELZPIXEL48> z = ReadAll(h4, _QELZRECT{0, 0, 8, 4}, &st);
    ASSERT_EQ(st, 0);
    for (const _QELZPIXEL48& p : z) EXPECT_TRUE(Eq(p, _QELZPIXEL48{0, 0, 0}));
}

TEST(QelEISDevelopDemosaicHalfBL, WithoutRegionTheSourceGetsTheScaledImage) {
    nodetest::RegionSwitch regions;
    BayerMemoryNode src(40, 30, 0);
    QelEISDevelopDemosaicHalfBL half;
    ASSERT_EQ(half.SetSrc(&src), 0);
    ASSERT_EQ(half.SetAccessRegionToSrc(1, 1), 0);
    ASSERT_TRUE(src.HasValidAccessRegion());
    const QelZRect around = src.GetAccessRegion().GetPolygon().GetIncludeRect();
    // (0, 0)-(19.99999999, 14.99999999) x 2, grown by 1.
    EXPECT_EQ(around.left, -1);
    EXPECT_EQ(around.top, -1);
    EXPECT_GE(around.right, 40);
    EXPECT_GE(around.bottom, 30);
    QelEISDevelopDemosaicHalfBL none;
    EXPECT_EQ(none.SetAccessRegionToSrc(1, 1), -1);
}

}  // namespace
