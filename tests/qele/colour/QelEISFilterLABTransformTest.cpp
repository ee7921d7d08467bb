// The Lab transform stage and its table: identity pairs, a turned and stretched hue against the
// curves in double, the lightness gain, the axis ends, MakeLUT's refusals and left-out pairs,
// keys and formats.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "qele/colour/QelEISFilterLABTransform.h"
#include "qele/node/NodeTestSupport.h"
#include "qelz/curve/QelZCnvPolarPolyLine.h"

namespace {

using PF = QelEImageTypeDefine;
using nodetest::DataNode;
using Holder = QelZObjContainer<QelEISFilterLABTransformLUT>;

constexpr double kPi = 3.14159265358979323846;

template <class T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Runs pixels through a stage holding the table (or none), as one line.
std::vector<_QELZPIXEL48UCS> RunLine(const Holder& lut, const std::vector<_QELZPIXEL48UCS>& px,
                                 PF::_PIXEL_FORMAT format = PF::PF_UCS48) {
    const _QELZRECT rect{0, 0, int32_t(px.size()), 1};
    DataNode node(format, rect, AsBytes(px));
    QelEISFilterLABTransform s;
    EXPECT_EQ(s.SetSrc(&node), 0);
    EXPECT_EQ(s.SetLUT(lut), 0);
    std::vector<_QELZPIXEL48UCS> out(px.size());
    EXPECT_EQ(s.OpenSequentialRead(&rect, nullptr), 0);
    EXPECT_EQ(s.GetLine(out.data()), 0);
    EXPECT_EQ(s.CloseSequentialRead(), 0);
    return out;
}

// Pairs in the fine colour control's units at pixel-unit angles (degrees) and radius.
_QELZVECTOR3 PairAt(double degrees, double radius, double lightness) {
    const double a = degrees * kPi / 180.0;
    return _QELZVECTOR3{radius * std::cos(a) / 256.0, radius * std::sin(a) / 128.0, lightness / 128.0};
}

TEST(QelEISFilterLABTransform, IdentityPairsLeavePixelsInPlace) {
    std::vector<_QELZVECTOR3> pairs;
    for (int k = 0; k < 7; ++k) pairs.push_back(PairAt(k * 51.0 + 5, 5000 + 1000 * k, 20000));
    Holder lut;
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(pairs.data(), pairs.data(), int32_t(pairs.size()), &lut), 0);
    ASSERT_FALSE(lut.IsEmpty());
    EXPECT_EQ(lut->m_Min1, -32000);
    EXPECT_EQ(lut->m_Max2, 32000);
    EXPECT_EQ(lut->m_Range1, 64000);
    // The nodes hold their own positions with unit gain, the one beyond the maximum included.
    for (int32_t i = 0; i <= 128; ++i)
        for (int32_t j = 0; j <= 128; ++j) {
            const auto& n = lut->At(i, j);
            const double x = j * 64000.0 / 127 - 32000, y = i * 64000.0 / 127 - 32000;
            ASSERT_NEAR(n.c1, std::max(-32000.0, std::min(32000.0, x)), 1.0) << i << " " << j;
            ASSERT_NEAR(n.c2, std::max(-32000.0, std::min(32000.0, y)), 1.0) << i << " " << j;
            ASSERT_EQ(n.gain, 16384);
        }
    std::vector<_QELZPIXEL48UCS> px;
    for (int32_t c1 = -32000; c1 <= 32000; c1 += 331)
        for (int32_t c2 = -32000; c2 <= 32000; c2 += 997)
            px.push_back(_QELZPIXEL48UCS{uint16_t((c1 * 7 + c2) & 0xFFFF), int16_t(c1), int16_t(c2)});
    const std::vector<_QELZPIXEL48UCS> out = RunLine(lut, px);
    for (size_t i = 0; i < px.size(); ++i) {
        ASSERT_EQ(out[i].L, px[i].L);
        ASSERT_LE(std::abs(out[i].du - px[i].du), 3) << px[i].du << " " << px[i].dv;
        ASSERT_LE(std::abs(out[i].dv - px[i].dv), 3) << px[i].du << " " << px[i].dv;
    }
}

TEST(QelEISFilterLABTransform, OneHueTurnedAndStretched) {
    // Six hues, the one at 120 degrees turned by 10 degrees with its chroma times 1.2.
    std::vector<_QELZVECTOR3> src, dst;
    for (int k = 0; k < 6; ++k) {
        src.push_back(PairAt(60.0 * k, 10000, 20000));
        dst.push_back(k == 2 ? PairAt(130.0, 12000, 20000) : src.back());
    }
    Holder lut;
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(src.data(), dst.data(), 6, &lut), 0);

    // The same curves in double.
    std::vector<QelZVector3> S, D;
    for (int k = 0; k < 6; ++k) {
        S.emplace_back(src[size_t(k)].x * 256, src[size_t(k)].y * 128, src[size_t(k)].z * 128);
        D.emplace_back(dst[size_t(k)].x * 256, dst[size_t(k)].y * 128, dst[size_t(k)].z * 128);
    }
    QelZCnvPolarPolyLine25D curves;
    ASSERT_EQ(curves.Set(QelZVector2(0, 0), S.data(), D.data(), 6), 0);

    std::vector<_QELZPIXEL48UCS> px;
    for (double r : {8000.0, 12000.0, 16000.0, 20000.0, 24000.0})
        px.push_back(_QELZPIXEL48UCS{30000, int16_t(std::lround(r * std::cos(2 * kPi / 3))),
                                     int16_t(std::lround(r * std::sin(2 * kPi / 3)))});
    px.push_back(_QELZPIXEL48UCS{30000, 0, 0});
    const std::vector<_QELZPIXEL48UCS> out = RunLine(lut, px);
    for (size_t i = 0; i + 1 < px.size(); ++i) {
        const double x = px[i].du, y = px[i].dv;
        const double theta = std::atan2(y, x), r = std::hypot(x, y);
        const double tTheta = theta + curves.GetAngleCurve().Convert(theta, 0);
        const double tR = r * curves.GetRadiusCurve().Convert(theta, 0);
        const double gTheta = std::atan2(double(out[i].dv), double(out[i].du));
        const double gR = std::hypot(double(out[i].du), double(out[i].dv));
        EXPECT_NEAR(tTheta * 180 / kPi, 130.0, 0.1);
        EXPECT_NEAR(gTheta * 180 / kPi, tTheta * 180 / kPi, 0.5) << r;
        EXPECT_NEAR(gR, tR, tR * 0.01) << r;
        EXPECT_NEAR(out[i].L, 30000, 1);
    }
    // The centre: the curves leave it in place, the table's four nodes around it nearly so.
    const _QELZPIXEL48UCS c = out.back();
    EXPECT_EQ(c.L, 30000);
    EXPECT_LE(std::abs(c.du), 32);
    EXPECT_LE(std::abs(c.dv), 32);
}

TEST(QelEISFilterLABTransform, GainAxisEndsAndBlend) {
    // A hand-made table: node (row i, column j) holds (j, i) and the gain.
    auto make = [](int16_t gain) {
        Holder h(new QelEISFilterLABTransformLUT);
        for (int32_t i = 0; i <= 128; ++i)
            for (int32_t j = 0; j <= 128; ++j) h->At(i, j) = {int16_t(j * 100), int16_t(i * 100), gain};
        h->m_Min1 = h->m_Min2 = -32000;
        h->m_Max1 = h->m_Max2 = 32000;
        h->m_Range1 = h->m_Range2 = 64000;
        return h;
    };
    const Holder up = make(32767);
    std::vector<_QELZPIXEL48UCS> out = RunLine(up, {{20000, 0, 0}, {40000, 0, 0}, {65535, 5, 5}, {0, 100, 100}});
    EXPECT_EQ(out[0].L, 39998);
    EXPECT_EQ(out[1].L, 65535);
    EXPECT_EQ(out[2].L, 65535);
    EXPECT_EQ(out[3].L, 0);
    out = RunLine(make(-1), {{20000, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(out[0].L, 0);
    EXPECT_EQ(out[1].L, 0);

    // Axis ends: -32768 and the minimum take node 0, 32767 and the maximum node 127, unblended.
    out = RunLine(up, {{100, -32768, -32768}, {100, 32767, 32767}, {100, -32000, 32000}, {100, 31999, -31999}});
    EXPECT_EQ(out[0].du, 0);
    EXPECT_EQ(out[0].dv, 0);
    EXPECT_EQ(out[1].du, 12700);
    EXPECT_EQ(out[1].dv, 12700);
    EXPECT_EQ(out[2].du, 0);
    EXPECT_EQ(out[2].dv, 12700);
    // 31999: t = 63999 * 127, column 126, fraction 255: (12600 * 1 + 12700 * 255) / 256.
    EXPECT_EQ(out[3].du, (12600 * 1 + 12700 * 255) / 256);
    // -31999: column 0, fraction 0 (t = 127 < 250): no blend.
    EXPECT_EQ(out[3].dv, 0);
    // The centre: column 63, fraction 128 on both axes.
    out = RunLine(up, {{100, 0, 0}});
    EXPECT_EQ(out[0].du, (6300 * 128 + 6400 * 128) / 256);
    EXPECT_EQ(out[0].dv, 6350);

    // Lab pixels go through the same table.
    out = RunLine(up, {{20000, 32767, -32768}}, PF::PF_LAB48);
    EXPECT_EQ(out[0].L, 39998);
    EXPECT_EQ(out[0].du, 12700);
}

TEST(QelEISFilterLABTransform, MakeLUTRefusalsAndLeftOutPairs) {
    const _QELZVECTOR3 src[3] = {PairAt(0, 9000, 100), PairAt(120, 9000, 100), PairAt(240, 9000, 100)};
    const _QELZVECTOR3 dst[3] = {PairAt(10, 9000, 100), PairAt(120, 9000, 100), PairAt(240, 9000, 100)};
    Holder lut;
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(src, dst, 3, &lut), 0);
    const QelEISFilterLABTransformLUT* made = lut.Get();
    EXPECT_EQ(QelEISFilterLABTransform::MakeLUT(src, dst, -1, &lut), -1);
    EXPECT_EQ(QelEISFilterLABTransform::MakeLUT(src, nullptr, 3, &lut), -1);
    EXPECT_EQ(QelEISFilterLABTransform::MakeLUT(nullptr, dst, 3, &lut), -1);
    EXPECT_EQ(QelEISFilterLABTransform::MakeLUT(src, dst, 3, nullptr), -1);
    EXPECT_EQ(lut.Get(), made);
    EXPECT_EQ(QelEISFilterLABTransform::MakeLUT(nullptr, nullptr, 0, &lut), 0);
    EXPECT_TRUE(lut.IsEmpty());
    // A stage with the emptied holder passes lines unchanged.
    const std::vector<_QELZPIXEL48UCS> px = {{1000, -5000, 7000}, {65535, 32767, -32768}};
    EXPECT_EQ(AsBytes(RunLine(lut, px)), AsBytes(px));

    // Pairs the curves cannot take are left out: sources at the centre, of zero lightness or
    // not finite. With none left the table is the identity.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const _QELZVECTOR3 bad[4] = {{0, 0, 50}, {10, 10, 0}, {inf, 1, 1}, {nan, 1, 1}};
    const _QELZVECTOR3 far[4] = {{90, 90, 50}, {-20, 10, 80}, {1, 1, 1}, {1, 1, 1}};
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(bad, far, 4, &lut), 0);
    for (int32_t i = 0; i <= 128; ++i)
        for (int32_t j = 0; j <= 128; ++j) ASSERT_EQ(lut->At(i, j).gain, 16384);
    const std::vector<_QELZPIXEL48UCS> back = RunLine(lut, px);
    EXPECT_EQ(back[0].L, 1000);
    EXPECT_LE(std::abs(back[0].du + 5000), 3);
    // Targets far outside or not finite are limited, never converted unbounded.
    const _QELZVECTOR3 one[2] = {{10, 10, 100}, {-10, 5, 100}};
    const _QELZVECTOR3 wild[2] = {{1e300, -1e300, 1e300}, {nan, nan, nan}};
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(one, wild, 2, &lut), 0);
    for (int32_t i = 0; i <= 128; ++i)
        for (int32_t j = 0; j <= 128; ++j) {
            const auto& n = lut->At(i, j);
            ASSERT_GE(n.c1, -32000);
            ASSERT_LE(n.c1, 32000);
            ASSERT_GE(n.gain, -32767);
        }

    // Set leaves the stage's table when MakeLUT fails.
    QelEISFilterLABTransform s;
    ASSERT_EQ(s.Set(src, dst, 3), 0);
    const QelEISFilterLABTransformLUT* held = s.GetLUT().Get();
    EXPECT_EQ(s.Set(src, nullptr, 3), -1);
    EXPECT_EQ(s.GetLUT().Get(), held);
    EXPECT_EQ(s.Set(nullptr, nullptr, 0), 0);
    EXPECT_TRUE(s.GetLUT().IsEmpty());
}

TEST(QelEISFilterLABTransform, KeysFormatsAndOpens) {
    const _QELZVECTOR3 src[3] = {PairAt(0, 9000, 100), PairAt(120, 9000, 100), PairAt(240, 9000, 100)};
    _QELZVECTOR3 dst[3] = {PairAt(10, 9000, 100), PairAt(120, 9000, 100), PairAt(240, 9000, 100)};
    Holder a, b, c;
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(src, dst, 3, &a), 0);
    ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(src, dst, 3, &b), 0);
    EXPECT_EQ(a->m_Key, b->m_Key);
    EXPECT_NE(a->m_Key, QelZCacheManKey());
    for (int k = 0; k < 3; ++k) {
        _QELZVECTOR3 changed[3] = {dst[0], dst[1], dst[2]};
        changed[k].z += 0.01;
        ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(src, changed, 3, &c), 0);
        EXPECT_NE(a->m_Key, c->m_Key) << k;
        _QELZVECTOR3 moved[3] = {src[0], src[1], src[2]};
        moved[k].x += 0.5;
        ASSERT_EQ(QelEISFilterLABTransform::MakeLUT(moved, dst, 3, &c), 0);
        EXPECT_NE(a->m_Key, c->m_Key) << k;
    }
    QelZCacheManKey byHand;
    for (const _QELZVECTOR3* list : {src, static_cast<const _QELZVECTOR3*>(dst)})
        for (int k = 0; k < 3; ++k) {
            byHand.SetFLT64(list[k].x * 256);
            byHand.SetFLT64(list[k].y * 128);
            byHand.SetFLT64(list[k].z * 128);
        }
    EXPECT_EQ(a->m_Key, byHand);

    const _QELZRECT rect{0, 0, 4, 4};
    nodetest::PatternNode ucs(PF::PF_UCS48, rect), rgb(PF::PF_BGR48, rect);
    QelZCacheManKey srcKey;
    srcKey.Append32(12);
    ucs.SetCacheManKey(&srcKey);
    auto keyOf = [&](const Holder& h) {
        QelEISFilterLABTransform s;
        EXPECT_EQ(s.SetSrc(&ucs), 0);
        s.SetLUT(h);
        QelZCacheManKey k;
        EXPECT_EQ(s.GetCacheManKey(&k, nullptr, nullptr), 0);
        return k;
    };
    EXPECT_EQ(keyOf(a), keyOf(b));
    EXPECT_NE(keyOf(a), keyOf(Holder()));
    QelZCacheManKey none = srcKey, local;
    local.Append32(3190);
    none += local;
    EXPECT_EQ(keyOf(Holder()), none);

    QelEISFilterLABTransform s;
    EXPECT_EQ(s.OpenSequentialRead(&rect, nullptr), -1);  // no source
    EXPECT_EQ(s.SetSrc(&rgb), -1);
    EXPECT_EQ(s.SetSrc(&ucs), 0);
    EXPECT_EQ(s.GetPixelFormat(), PF::PF_UCS48);
    EXPECT_EQ(s.SetSrc(nullptr), 0);  // clears the source
    EXPECT_EQ(s.GetSrc(), nullptr);
    // A failing source line is passed on untransformed.
    EXPECT_EQ(s.SetSrc(&ucs), 0);
    s.SetLUT(a);
    ucs.m_FailRow = 0;
    ucs.m_FailStatus = -3;
    std::vector<_QELZPIXEL48UCS> line(4, _QELZPIXEL48UCS{9, 9, 9});
    ASSERT_EQ(s.OpenSequentialRead(&rect, nullptr), 0);
    EXPECT_EQ(s.GetLine(line.data()), -3);
    EXPECT_EQ(line[0].du, 9);
    EXPECT_EQ(s.CloseSequentialRead(), 0);
}

}  // namespace
