// The rotate-and-mirror filter: every Exif orientation over a computed source (odd sizes, a
// frame away from the origin, parts of the output), the settings' edge cases, the automatic
// orientation from the source, points and the cache key.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qele/geometry/QelEImageServerFilterRotateMirror.h"
#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"

namespace {

using nodetest::PatternNode;

class QelEImageServerFilterRotateMirrorTest : public nodetest::NodeFixture {};

// The source pixel shown at output pixel (x, y) (relative to the frame's corner) of a w x h
// source under an Exif orientation: the displayed picture of the stored one.
void SourceOf(int32_t o, int32_t x, int32_t y, int32_t w, int32_t h, int32_t* sx, int32_t* sy) {
    switch (o) {
        case 2: *sx = w - 1 - x, *sy = y; break;
        case 3: *sx = w - 1 - x, *sy = h - 1 - y; break;
        case 4: *sx = x, *sy = h - 1 - y; break;
        case 5: *sx = y, *sy = x; break;
        case 6: *sx = y, *sy = h - 1 - x; break;
        case 7: *sx = w - 1 - y, *sy = h - 1 - x; break;
        case 8: *sx = w - 1 - y, *sy = x; break;
        default: *sx = x, *sy = y; break;
    }
}

std::vector<uint8_t> ReadAll(QelEImageServer& node, const _QELZRECT& r) {
    std::vector<uint8_t> out, row(size_t(r.right - r.left) * 4);
    EXPECT_EQ(node.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        EXPECT_EQ(node.GetLine(row.data()), 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    EXPECT_EQ(node.CloseSequentialRead(), 0);
    return out;
}

TEST_F(QelEImageServerFilterRotateMirrorTest, EveryOrientationTurnsTheSourceAsExifSays) {
    for (const _QELZRECT frame : {_QELZRECT{0, 0, 7, 5}, _QELZRECT{8, 3, 19, 16}}) {
        const int32_t w = frame.right - frame.left, h = frame.bottom - frame.top;
        for (int32_t o = 1; o <= 8; ++o) {
            SCOPED_TRACE(o);
            QelZObjContainer<QelEImageServer> src(new PatternNode(32, frame));
            QelEImageServerFilterRotateMirror filter;
            ASSERT_EQ(filter.SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(o)), 0);
            EXPECT_EQ(filter.GetAutoRotateMirrorBySrc(), 0);
            ASSERT_EQ(filter.SetSrcISContainer(src), 0);
            EXPECT_EQ(filter.GetObjectType(), 3520);
            EXPECT_EQ(filter.GetOrientation(), o);
            const bool swap = o >= 5;
            const QelZRect out(frame.left, frame.top, frame.left + (swap ? h : w), frame.top + (swap ? w : h));
            ASSERT_EQ(QelZRect(filter.GetImageRect()), out);
            // The whole output, and a part of it.
            const _QELZRECT part{out.left + 1, out.top + 2, out.right - 1, out.bottom - 1};
            for (const _QELZRECT r : {_QELZRECT(out), part}) {
                const std::vector<uint8_t> got = ReadAll(filter, r);
                std::vector<uint8_t> want;
                for (int32_t y = r.top; y < r.bottom; ++y)
                    for (int32_t x = r.left; x < r.right; ++x) {
                        int32_t sx = 0, sy = 0;
                        SourceOf(o, x - frame.left, y - frame.top, w, h, &sx, &sy);
                        for (int32_t k = 0; k < 4; ++k)
                            want.push_back(nodetest::ByteAt(sx + frame.left, sy + frame.top, k));
                    }
                EXPECT_EQ(got, want);
            }
            // Points follow the pixels both ways.
            int32_t sx = 0, sy = 0;
            SourceOf(o, 2, 1, w, h, &sx, &sy);
            const _QELZVECTOR2 d = filter.CnvSrc2Dst(_QELZVECTOR2{double(sx + frame.left), double(sy + frame.top)});
            EXPECT_EQ(d.x, frame.left + 2);
            EXPECT_EQ(d.y, frame.top + 1);
            const _QELZVECTOR2 s = filter.CnvDst2Src(d);
            EXPECT_EQ(s.x, sx + frame.left);
            EXPECT_EQ(s.y, sy + frame.top);
        }
    }
}

TEST_F(QelEImageServerFilterRotateMirrorTest, SettingsAndTheirEdgeCases) {
    QelEImageServerFilterRotateMirror f;
    EXPECT_EQ(f.GetAutoRotateMirrorBySrc(), 1);
    EXPECT_EQ(f.SetRotateAng(-90), 0);
    EXPECT_EQ(f.GetRotateAng(), -90);
    EXPECT_EQ(f.GetEffectiveAngle(), 270);
    EXPECT_EQ(f.GetOrientation(), 8);
    EXPECT_EQ(f.GetAutoRotateMirrorBySrc(), 0);
    EXPECT_EQ(f.SetRotateAng(450), 0);
    EXPECT_EQ(f.GetEffectiveAngle(), 90);
    EXPECT_EQ(f.GetOrientation(), -1);
    EXPECT_EQ(f.SetRotateAng(45), -1);
    EXPECT_EQ(f.GetRotateAng(), 450);
    EXPECT_EQ(f.SetRotateAng(0), 0);
    EXPECT_EQ(f.SetMirrorUD(1), 0);
    EXPECT_EQ(f.GetEffectiveAngle(), 180);
    EXPECT_EQ(f.GetEffectiveMirror(), 1);
    EXPECT_EQ(f.GetOrientation(), -1);
    EXPECT_EQ(f.SetMirrorLR(1), 0);
    EXPECT_EQ(f.GetEffectiveAngle(), 180);
    EXPECT_EQ(f.GetEffectiveMirror(), 0);
    EXPECT_EQ(f.SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(9)), -1);
    EXPECT_EQ(f.SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(0)), -1);

    // A 4000 x 3000 source turned by 90: (0, 0) lands at (2999, 0).
    QelZObjContainer<QelEImageServer> src(new PatternNode(32, {0, 0, 4000, 3000}));
    QelEImageServerFilterRotateMirror g;
    g.SetRotateAng(90);
    g.SetSrcISContainer(src);
    EXPECT_EQ(QelZRect(g.GetImageRect()), QelZRect(0, 0, 3000, 4000));
    const _QELZVECTOR2 p = g.CnvSrc2Dst(_QELZVECTOR2{0, 0});
    EXPECT_EQ(p.x, 2999);
    EXPECT_EQ(p.y, 0);
}

TEST_F(QelEImageServerFilterRotateMirrorTest, AutomaticOrientationFromTheSourceAndTheKey) {
    auto* node = new PatternNode(32, {0, 0, 6, 4});
    QelZObjContainer<QelEImageServer> src(node);
    ASSERT_NE(node->GetImageInfoPtr(), nullptr);
    node->GetImageInfoPtr()->SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(6));
    QelEImageServerFilterRotateMirror fresh;
    ASSERT_EQ(fresh.SetSrcISContainer(src), 0);
    EXPECT_EQ(fresh.GetEffectiveAngle(), 90);
    EXPECT_EQ(fresh.GetEffectiveMirror(), 0);
    EXPECT_EQ(fresh.GetAutoRotateMirrorBySrc(), 1);
    ASSERT_NE(fresh.GetImageInfoPtr(), nullptr);
    EXPECT_EQ(fresh.GetImageInfoPtr()->GetFilteredRotate(), 6);

    // The source's 2 first, then the node's 6 set before: 7.
    node->GetImageInfoPtr()->SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(2));
    QelEImageServerFilterRotateMirror set;
    set.SetOrientation(QelZTiffExifTypeDefine::_ORIENTATION(6));
    set.SetAutoRotateMirrorBySrc(1);
    ASSERT_EQ(set.SetSrcISContainer(src), 0);
    EXPECT_EQ(set.GetOrientation(), 7);

    // The key: the source's with the settings mixed in; other settings give another key.
    QelZCacheManKey seed;
    seed.Append16(9);
    node->SetCacheManKey(&seed);
    QelZCacheManKey k6, k7;
    ASSERT_EQ(fresh.GetCacheManKey(&k6, nullptr, nullptr), 0);
    ASSERT_EQ(set.GetCacheManKey(&k7, nullptr, nullptr), 0);
    EXPECT_NE(k6, seed);
    EXPECT_NE(k6, k7);
}

}  // namespace
