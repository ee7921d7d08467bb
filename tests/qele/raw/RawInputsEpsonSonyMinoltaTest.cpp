// The ERF, SR2 and MRW inputs on synthetic files: valid rectangles by camera, white balance and
// levels in the raw-info record, partial reads across packing groups, the formats' refusals and
// the mended close and buffer failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qele/raw/QelEISInputBayerERF.h"
#include "qele/raw/QelEISInputBayerMRW.h"
#include "qele/raw/QelEISInputBayerSR2.h"
#include "qele/raw/RawInputsTestFiles.h"
#include "qele/raw/RawInputsTestSupport.h"
#include "qelz/runtime/QelZCacheManKey.h"

using namespace rawin_test;

namespace {

bool Same(const _QELZRECT& a, const _QELZRECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

double OpenedLevel(double level) {
    return level > 1.001 ? level * std::max((1.0 / level + 2.0) / 3.0, 0.85) : level;
}

template <class Node>
void ExpectRectsRead(Opened<Node>& o, const std::vector<uint16_t>& want, int32_t w,
                     const std::vector<_QELZRECT>& rects) {
    for (const _QELZRECT& r : rects) {
        int16_t st = -1;
        const std::vector<uint16_t> got = o.Read(&r, &st);
        ASSERT_EQ(st, 0);
        const int32_t rw = r.right - r.left;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                ASSERT_EQ(got[size_t(y - r.top) * size_t(rw) + size_t(x - r.left)], want[size_t(y) * size_t(w) + size_t(x)])
                    << x << "," << y;
    }
}

class KeyedERF : public QelEISInputBayerERF {
public:
    using QelEISInputBayerERF::GetUniqKomaInfo;
};

}  // namespace

TEST(RawInputsEpson, ValidAreaWhiteBalanceAndReads) {
    const int32_t w = 96, h = 40;
    const std::vector<uint16_t> v = Samples(w, h, 12, 8);
    const Bytes strip = PackRows(v, w, h, PackTenIn16);
    struct Case {
        const char* model;
        uint32_t outW, outH;
        bool wb;
        _QELZRECT valid;
        double r, b;
    } cases[] = {
        {"R-D1", 60, 20, true, {23, 15, 83, 35}, 0x8000 * 550.0 / 65536, 0xC000 * 418.0 / 65536},
        {"R-D1s", 80, 30, true, {23, 15, 96, 40}, 0x8000 * 550.0 / 65536, 0xC000 * 418.0 / 65536},  // clipped
        {"R-D2", 60, 20, false, {18, 10, 78, 30}, 1.0, 1.0},  // another model: the output size centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        auto o = Open<QelEISInputBayerERF>(MakeErf(w, h, strip, c.model, c.outW, c.outH, 32769, c.wb));
        ASSERT_EQ(o->status, 0);
        EXPECT_TRUE(Same(o->node->GetImageValidRect(), c.valid));
        EXPECT_EQ(o->node->GetObjectType(), 2080);
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        EXPECT_TRUE(raw->m_WBCamera.m_bValid);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, c.r);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, c.b);
        EXPECT_TRUE(raw->m_bValidBrightnessGain);
        EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, 1.0);
        ASSERT_TRUE(raw->m_bValidOBLevel);
        EXPECT_EQ(raw->m_nOBLevel[0], 64);
        EXPECT_EQ(raw->m_nOBLevel[3], 67);
        // Columns 5 to 14 span two blocks; 2 to 6 lie in one; 0 to 29 are three whole blocks.
        ExpectRectsRead(*o, v, w, {{5, 0, 15, 3}, {2, 4, 7, 6}, {0, 7, 30, 9}, {0, 0, w, h}, {91, 30, 96, 40}});
    }
    EXPECT_EQ(Open<QelEISInputBayerERF>(MakeErf(w, h, strip, "R-D1", 0, 0, 1))->status, -1);
    EXPECT_EQ(Open<QelEISInputBayerERF>(MakeErf(w, h, strip), 48)->status, -1);
    // The shot key tells the camera models apart even with equal white balance.
    auto a = Open<QelEISInputBayerERF>(MakeErf(w, h, strip, "R-D1"));
    auto b = Open<QelEISInputBayerERF>(MakeErf(w, h, strip, "R-D1s"));
    KeyedERF keyed;
    QelZCacheManKey ka, kb;
    uint8_t flag = 0;
    ASSERT_EQ(keyed.GetUniqKomaInfo(&ka, &flag, a->node->GetImageInfoPtr()->GetConstTiffExif(), 0), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(keyed.GetUniqKomaInfo(&kb, &flag, b->node->GetImageInfoPtr()->GetConstTiffExif(), 0), 0);
    EXPECT_FALSE(ka == kb);
}

TEST(RawInputsSony, SR2OpenLevelsAndClose) {
    const int32_t w = 64, h = 32;
    const std::vector<uint16_t> v = Samples(w, h, 14, 4);
    const Bytes strip = PackRows(v, w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, false); });
    auto o = Open<QelEISInputBayerSR2>(MakeSr2(w, h, strip));
    ASSERT_EQ(o->status, 0);
    EXPECT_EQ(o->node->GetObjectType(), 2130);
    EXPECT_EQ(o->node->GetColorAddress(), 1);
    // The fixed area clipped to this small image.
    EXPECT_TRUE(Same(o->node->GetImageValidRect(), _QELZRECT{16, 8, 64, 32}));
    const _QELZPIXEL64 white = o->node->GetPixelMaxValue();
    EXPECT_EQ(white.b, 16383);
    EXPECT_EQ(white.r, 16383);
    const QelERawInfo* raw = o->Raw();
    ASSERT_TRUE(raw);
    EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, OpenedLevel(1.26));
    EXPECT_EQ(raw->m_nOBLevel[2], 512);
    EXPECT_TRUE(raw->m_CM[0].m_bValid);
    ExpectRectsRead(*o, v, w, {{0, 0, w, h}, {3, 5, 17, 9}});
    EXPECT_EQ(o->node->Close(), 0);
    // Two strips are refused; a head with "SONY" but not "DSC-R1" fails the pre-check.
    EXPECT_EQ(Open<QelEISInputBayerSR2>(MakeSr2(w, h, strip, 2))->status, -1);
    EXPECT_EQ(Open<QelEISInputBayerSR2>(MakeSr2(w, h, strip), 48)->status, -1);
    const Bytes head = mnote_test::Head(false, {{100, "SONY"}, {200, "DSC-R2"}});
    EXPECT_FALSE(QelEISInputBayerSR2().ZizuvoroPreCheck(head.data()));
    const Bytes good = mnote_test::Head(false, {{100, "SONY"}, {200, "DSC-R1"}});
    EXPECT_TRUE(QelEISInputBayerSR2().ZizuvoroPreCheck(good.data()));
}

TEST(RawInputsMinolta, ValidAreaColourAddressAndWhiteBalance) {
    const int32_t w = 64, h = 32;
    const std::vector<uint16_t> v = Samples(w, h, 12, 6);
    const Bytes packed = PackRows(v, w, h, PackPairs12);
    const Bytes words = PackRows(v, w, h, [](const uint16_t* p, int32_t n) { return Pack16(p, n, true); });
    // WBG: shifts 2, gains 438, 256, 256, 509 over 256.
    const double c0 = 438 / 256.0, c1 = 1.0, c2 = 1.0, c3 = 509 / 256.0;
    struct Case {
        const char* name;
        Bytes file;
        int32_t address;
        _QELZRECT valid;
        double r, b, level;
    } cases[] = {
        {"settings", MakeMrw(w, h, packed, true), 1, {0, 0, w, h}, 28.0 / 29, 30.0 / 29, 29 / 256.0},
        {"WBG, packed", MakeMrw(w, h, packed, true, "DiMAGE A2", false), 1, {0, 0, w, h}, c0 / c1, c3 / c2, 1.0},
        {"WBG, A200", MakeMrw(w, h, packed, true, "DiMAGE A200", false), 3, {14, 1, w, h}, c2 / c3, c1 / c0,
         (c3 + c0) / 2},
        {"WBG, 16-bit", MakeMrw(w, h, words, false, "DiMAGE 7Hi", false), 0, {0, 0, w, h}, 1.0, 1.0, 1.0},
        {"valid height 1920", MakeMrw(w, 1944, packed, true, "DiMAGE A2", true, 1, 1944), 1, {0, 12, w, 1932},
         28.0 / 29, 30.0 / 29, 29 / 256.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Open<QelEISInputBayerMRW>(c.file);
        ASSERT_EQ(o->status, 0);
        EXPECT_EQ(o->node->GetObjectType(), 2040);
        EXPECT_EQ(o->node->GetColorAddress(), c.address);
        EXPECT_TRUE(Same(o->node->GetImageValidRect(), c.valid));
        const QelERawInfo* raw = o->Raw();
        ASSERT_TRUE(raw);
        EXPECT_TRUE(raw->m_WBCamera.m_bValid);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainR, c.r);
        EXPECT_DOUBLE_EQ(raw->m_WBCamera.m_dGainB, c.b);
        EXPECT_DOUBLE_EQ(raw->m_dBrightnessGain, OpenedLevel(c.level));
        EXPECT_TRUE(raw->m_CM[0].m_bValid);
        if (o->node->GetImageRect().bottom == h)
            ExpectRectsRead(*o, v, w, {{0, 0, w, h}, {1, 3, 8, 6}, {5, 30, 6, 32}, {62, 0, 64, 2}});
    }
    EXPECT_EQ(Open<QelEISInputBayerMRW>(MakeMrw(w, h, packed, true), 48)->status, -1);
}
