// The warning filter: the flag tables on 8- and 16-bit sources, levels from the limits (rounding,
// saturation, NaN), 48-bit sources into warning pixels, refusals, skipped lines and the key.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "qele/colour/QelEISFilterWarning.h"
#include "qele/node/NodeTestSupport.h"

namespace {

using PF = QelEImageTypeDefine;
using nodetest::DataNode;

std::vector<uint8_t> Run32(QelEISFilterWarning& f, const std::vector<_QELZPIXEL32>& px) {
    const _QELZRECT rect{0, 0, int32_t(px.size()), 1};
    std::vector<uint8_t> bytes(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    DataNode node(PF::PF_BGRA32, rect, bytes);
    EXPECT_EQ(f.SetSrc(&node), 0);
    std::vector<uint8_t> out(bytes.size());
    EXPECT_EQ(f.OpenSequentialRead(&rect, nullptr), 0);
    EXPECT_EQ(f.GetLine(out.data()), 0);
    EXPECT_EQ(f.CloseSequentialRead(), 0);
    f.SetSrc(nullptr);
    return out;
}

struct Case {
    _QELZPIXEL32 px;
    uint8_t alpha;
};

void CheckTable(QelEISFilterWarning& f, const std::vector<Case>& cases) {
    std::vector<_QELZPIXEL32> px;
    for (const Case& c : cases) px.push_back(c.px);
    const std::vector<uint8_t> out = Run32(f, px);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[4 * i], cases[i].px.b);
        EXPECT_EQ(out[4 * i + 1], cases[i].px.g);
        EXPECT_EQ(out[4 * i + 2], cases[i].px.r);
        EXPECT_EQ(out[4 * i + 3], cases[i].alpha);
    }
}

TEST(QelEISFilterWarning, FlagTablesOfEightBitSources) {
    QelEISFilterWarning f;  // shadow 0, highlight 1, colour off
    CheckTable(f, {{{0, 0, 0, 255}, 0x81},
                   {{255, 10, 10, 255}, 0x41},
                   {{10, 10, 255, 255}, 0x11},
                   {{255, 255, 255, 255}, 0x71},
                   {{10, 20, 30, 255}, 0x01},
                   {{0, 0, 0, 0}, 0x00},  // alpha 0: not examined
                   {{0, 255, 0, 0}, 0x00}});
    EXPECT_EQ(f.GetHighlightLevel(1), 255);
    EXPECT_EQ(f.GetShadowLevel(2), 0);

    f.SetWarning(-1, -1, 0.33);
    CheckTable(f, {{{0, 85, 10, 255}, 0x09},
                   {{0, 84, 84, 255}, 0x01},
                   {{10, 200, 0, 255}, 0x03},
                   {{0, 0, 85, 255}, 0x0D},  // blue and green at 0, red strong
                   {{0, 0, 0, 255}, 0x01}});
    EXPECT_EQ(f.GetColorLevel(0), 85);

    f.SetWarning(0.02, -1, -1);
    CheckTable(f, {{{6, 6, 6, 255}, 0x81}, {{7, 6, 6, 255}, 0x01}, {{0, 0, 6, 255}, 0x81}});
    EXPECT_EQ(f.GetShadowLevel(0), 6);

    f.SetWarning(-1, -1, -1);
    CheckTable(f, {{{0, 0, 0, 255}, 0x01}, {{255, 255, 255, 9}, 0x01}, {{0, 255, 0, 1}, 0x01}});

    // Limits that are not exactly -1 stay on; NaN gives the lowest level (every channel at or
    // above it), huge limits saturate.
    f.SetWarning(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1e300);
    CheckTable(f, {{{0, 0, 0, 255}, 0x71}, {{5, 0, 0, 255}, 0x71}});
    EXPECT_EQ(f.GetShadowLevel(0), INT32_MIN);
    EXPECT_EQ(f.GetHighlightLevel(0), INT32_MIN);
    EXPECT_EQ(f.GetColorLevel(0), INT32_MAX);
    f.SetWarning(-1e300, -0.5, -1.0000001);
    CheckTable(f, {{{0, 0, 0, 255}, 0x7F}});
    EXPECT_EQ(f.GetShadowLevel(1), INT32_MIN);
    EXPECT_EQ(f.GetHighlightLevel(1), -128);  // floor(-127.5)
    EXPECT_EQ(f.GetColorLevel(1), -255);
}

TEST(QelEISFilterWarning, SixteenBitSourcesGiveWarningPixels) {
    const _QELZRECT rect{0, 0, 4, 2};
    const std::vector<_QELZPIXEL48> px = {{0, 0, 0},       {65535, 1, 2},     {30000, 30000, 30000}, {65535, 65535, 65535},
                                          {1310, 1310, 1310}, {1311, 1310, 1310}, {0, 21627, 0},     {0, 21626, 5}};
    std::vector<uint8_t> bytes(px.size() * 6);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    DataNode node(PF::PF_BGR48, rect, bytes);
    QelEISFilterWarning f;
    f.SetWarning(0.02, 1.0, 0.33);
    ASSERT_EQ(f.SetSrc(&node), 0);
    EXPECT_EQ(f.GetPixelFormat(), PF::PF_WARNING48);
    EXPECT_EQ(f.GetPixelBytes(), 8);
    EXPECT_EQ(f.GetPixelBits(), 64);
    std::vector<_QELEWARNINGPIXEL48> out(px.size());
    for (auto& o : out) o.reserved = 0xA5;
    ASSERT_EQ(f.OpenSequentialRead(&rect, nullptr), 0);
    EXPECT_EQ(f.GetHighlightLevel(0), 65535);
    EXPECT_EQ(f.GetShadowLevel(0), 1311);  // ceil(65535 * 0.02 - 1e-10)
    EXPECT_EQ(f.GetColorLevel(0), 21627);  // ceil(21626.55)
    ASSERT_EQ(f.GetLine(out.data()), 0);
    ASSERT_EQ(f.GetLine(out.data() + 4), 0);
    ASSERT_EQ(f.CloseSequentialRead(), 0);
    const uint8_t flags[] = {0x81, 0x41, 0x01, 0x71, 0x81, 0x81, 0x0B, 0x01};
    for (size_t i = 0; i < px.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].b, px[i].b);
        EXPECT_EQ(out[i].g, px[i].g);
        EXPECT_EQ(out[i].r, px[i].r);
        EXPECT_EQ(out[i].flags, flags[i]);
        EXPECT_EQ(out[i].reserved, 0xA5);  // never written
    }
}

TEST(QelEISFilterWarning, RefusalsSkipsFailuresAndKey) {
    const _QELZRECT rect{0, 0, 3, 3};
    nodetest::PatternNode deep(PF::PF_BGRA64, rect), base(PF::PF_BGRA32, rect);
    QelEISFilterWarning f;
    EXPECT_EQ(f.GetPixelFormat(), 0);
    EXPECT_EQ(f.SetSrc(&deep), -1);
    EXPECT_EQ(f.GetSrc(), nullptr);
    EXPECT_EQ(f.SetSrc(&base), 0);
    EXPECT_EQ(f.SetSrc(nullptr), 0);
    EXPECT_EQ(f.GetSrc(), &base);

    // A skipped line moves the source on; a failing source line is passed on unmarked.
    ASSERT_EQ(f.OpenSequentialRead(&rect, nullptr), 0);
    std::vector<uint8_t> line(12, 0x11);
    EXPECT_EQ(f.GetLine(nullptr), 0);
    EXPECT_EQ(base.m_Y, 1);
    base.m_FailRow = 1;
    base.m_FailStatus = -7;
    EXPECT_EQ(f.GetLine(line.data()), -7);
    EXPECT_EQ(line[3], 0x11);
    EXPECT_EQ(f.CloseSequentialRead(), 0);

    // A 48-bit read of an empty width fails with the lock free.
    nodetest::PatternNode wide(PF::PF_BGR48, rect);
    QelEISFilterWarning g;
    ASSERT_EQ(g.SetSrc(&wide), 0);
    const _QELZRECT empty{1, 0, 1, 3};
    EXPECT_EQ(g.OpenSequentialRead(&empty, nullptr), -1);
    EXPECT_EQ(wide.m_Closes, wide.m_Opens);

    QelZCacheManKey srcKey;
    srcKey.Append32(1);
    base.SetCacheManKey(&srcKey);
    auto keyOf = [&](double s, double h, double c) {
        f.SetWarning(s, h, c);
        QelZCacheManKey k;
        EXPECT_EQ(f.GetCacheManKey(&k, nullptr, nullptr), 0);
        return k;
    };
    const QelZCacheManKey k0 = keyOf(0, 1, -1);
    EXPECT_EQ(k0, keyOf(0, 1, -1));
    EXPECT_NE(k0, keyOf(0.02, 1, -1));
    EXPECT_NE(k0, keyOf(0, 1, 0.33));
    QelZCacheManKey byHand = srcKey, local;
    local.Append32(3640);
    local.SetFLT64(0);
    local.SetFLT64(1);
    local.SetFLT64(-1);
    byHand += local;
    EXPECT_EQ(k0, byHand);
}

}  // namespace
