// The front-end and back-end filters: format and range conversion, the profile's front and after
// conversions through its cache, settings, cache keys and the columns outside the source.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qele/node/NodeTestSupport.h"
#include "qele/node/QelEImageInfo.h"
#include "qele/node/QelEImageServerFilterBackEnd.h"
#include "qele/node/QelEImageServerFilterFrontEnd.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/colour/QelZColorProfileCache.h"
#include "support/MatrixRows.h"

namespace {

using nodetest::PatternNode;
using TD = QelEImageTypeDefine;

const double kCamera[3][3] = {{1.30, -0.20, -0.10}, {-0.25, 1.45, -0.20}, {-0.05, -0.35, 1.40}};

using morvelin_test::Rows;

// Reads every row of rect from a node.
template <class P>
std::vector<P> ReadAll(QelEImageServer* node, const _QELZRECT& rect, int16_t* status = nullptr) {
    const int32_t w = rect.right - rect.left;
    std::vector<P> out(size_t(w) * size_t(rect.bottom - rect.top));
    int16_t st = node->OpenSequentialRead(&rect, nullptr);
    for (int32_t y = 0; st == 0 && y < rect.bottom - rect.top; ++y) st = node->GetLine(&out[size_t(y) * size_t(w)]);
    const int16_t cl = node->CloseSequentialRead();
    if (status) *status = st ? st : cl;
    EXPECT_EQ(st, 0);
    return out;
}

// --- Front end -----------------------------------------------------------------------------------

TEST(QelEImageServerFilterFrontEnd, Scales32BitTo64Bit) {
    PatternNode src(TD::PF_BGRA32, {0, 0, 37, 5});
    QelEImageServerFilterFrontEnd fe;
    fe.SetAutoProfileBySrc(0);
    ASSERT_EQ(fe.SetSrc(&src), 0);
    EXPECT_EQ(fe.GetObjectType(), 3010);
    ASSERT_EQ(fe.SetPixelFormat(TD::PF_BGRA64), 0);
    EXPECT_EQ(fe.GetPixelBytes(), 8);
    const _QELZRECT r{0, 0, 37, 5};
    const std::vector<_QELZPIXEL64> out = ReadAll<_QELZPIXEL64>(&fe, r);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            const _QELZPIXEL64& p = out[size_t(y) * 37 + size_t(x)];
            EXPECT_EQ(p.b, nodetest::ByteAt(x, y, 0) * 257);
            EXPECT_EQ(p.g, nodetest::ByteAt(x, y, 1) * 257);
            EXPECT_EQ(p.r, nodetest::ByteAt(x, y, 2) * 257);
        }
}

TEST(QelEImageServerFilterFrontEnd, SettingsAndRefusals) {
    QelEImageServerFilterFrontEnd fe;
    EXPECT_EQ(fe.GetPixelFormat(), 48);
    EXPECT_EQ(fe.SetPixelFormat(32), -1);
    EXPECT_EQ(fe.GetPixelFormat(), 48);
    EXPECT_EQ(fe.SetPixelMaxValue({4095, 4095, 4096, 4095}), -1);
    EXPECT_EQ(fe.GetPixelMaxValue().r, 65535);
    EXPECT_EQ(fe.OpenSequentialRead(nullptr, nullptr), -1);  // no source
    EXPECT_EQ(fe.GetLine(nullptr), -1);
    // The limit factors reach the profile only when it is set.
    ASSERT_EQ(fe.SetHueSaveColorLimit(1), 0);
    QelZColorProfile p;
    ASSERT_EQ(fe.SetProfile(&p), 0);
    EXPECT_EQ(fe.GetProfile()->m_lLuminanceFact, 0);
    EXPECT_EQ(fe.GetProfile()->m_lHueFact, 128);
    ASSERT_EQ(fe.SetColorLimit(-1, 64), 0);
    EXPECT_EQ(fe.GetProfile()->m_lLuminanceFact, 0);
    EXPECT_FALSE(fe.GetAutoProfileBySrc());
    // A 48-bit source opens, but its rows cannot be converted.
    PatternNode src(TD::PF_BGR48, {0, 0, 8, 2});
    ASSERT_EQ(fe.SetSrc(&src), 0);
    std::vector<_QELZPIXEL48> row(8);
    ASSERT_EQ(fe.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(fe.GetLine(row.data()), -1);
    EXPECT_EQ(fe.GetLine(nullptr), 0);  // consumes a row without converting
    EXPECT_EQ(src.m_Lines, 2);
    EXPECT_EQ(fe.CloseSequentialRead(), 0);
    EXPECT_EQ(fe.GetLine(row.data()), -1);  // closed
}

class FrontEndAuto : public nodetest::NodeFixture {};

TEST_F(FrontEndAuto, TakesTheSourcesProfileUnlessSwitchedOff) {
    PatternNode src(TD::PF_BGRA32, {0, 0, 4, 4});
    ASSERT_NE(src.GetImageInfoPtr(), nullptr);
    QelEImageServerFilterFrontEnd automatic;
    ASSERT_EQ(automatic.SetSrc(&src), 0);
    EXPECT_NE(automatic.GetProfile(), nullptr);
    EXPECT_TRUE(automatic.GetAutoProfileBySrc());
    QelEImageServerFilterFrontEnd manual;
    manual.SetAutoProfileBySrc(0);
    ASSERT_EQ(manual.SetSrc(&src), 0);
    EXPECT_EQ(manual.GetProfile(), nullptr);
}

// Keys name every setting that changes the pixels: two front ends differing only in output
// format differ, and so do back ends differing in rate or dither.
TEST(QelEImageServerFilterFrontEnd, CacheKeysFollowTheOutputSettings) {
    PatternNode src(TD::PF_BGR48, {0, 0, 8, 8});
    QelZCacheManKey srcKey;
    srcKey.Append32(77);
    ASSERT_EQ(src.SetCacheManKey(&srcKey), 0);
    auto keyOf = [](const QelEImageServer& n) {
        QelZCacheManKey k;
        EXPECT_EQ(n.GetCacheManKey(&k, nullptr, nullptr), 0);
        return k;
    };
    QelEImageServerFilterFrontEnd a, b;
    a.SetSrc(&src);
    b.SetSrc(&src);
    EXPECT_EQ(keyOf(a), keyOf(b));
    b.SetPixelFormat(TD::PF_BGRA64);
    EXPECT_NE(keyOf(a), keyOf(b));
    QelEImageServerFilterBackEnd c, d;
    QelZColorProfile p;
    c.SetSrc(&src);
    d.SetSrc(&src);
    c.SetProfile(&p);
    d.SetProfile(&p);
    EXPECT_EQ(keyOf(c), keyOf(d));
    d.SetOverSamplingRate(16);
    EXPECT_NE(keyOf(c), keyOf(d));
    c.SetOverSamplingRate(16);
    EXPECT_EQ(keyOf(c), keyOf(d));
    d.SetFinalDitherEnable(1);
    EXPECT_NE(keyOf(c), keyOf(d));
    // The hue factor reaches the key through the profile.
    QelEImageServerFilterBackEnd e;
    e.SetSrc(&src);
    e.SetColorLimit(0, 64);
    e.SetProfile(&p);
    QelEImageServerFilterBackEnd f;
    f.SetSrc(&src);
    f.SetColorLimit(0, 128);
    f.SetProfile(&p);
    EXPECT_NE(keyOf(e), keyOf(f));
    QelEImageServerFilterFrontEnd none;
    QelZCacheManKey k;
    EXPECT_EQ(none.GetCacheManKey(&k, nullptr, nullptr), -1);
}

// --- Back end ------------------------------------------------------------------------------------

// An identity profile at rate 1 changes nothing beyond the plain format and range conversion.
TEST(QelEImageServerFilterBackEnd, IdentityProfileEqualsPlainConversion) {
    const _QELZRECT r{0, 0, 300, 6};
    for (TD::_PIXEL_FORMAT format : {TD::PF_BGRA32, TD::PF_BGR48, TD::PF_BGRA64}) {
        // Two sources of the same pixels, read side by side.
        PatternNode src(TD::PF_BGR48, r), src2(TD::PF_BGR48, r);
        QelEImageServerFilterBackEnd plain;
        plain.SetAutoProfileBySrc(0);
        plain.SetSrc(&src2);
        ASSERT_EQ(plain.SetPixelFormat(format), 0);
        QelEImageServerFilterBackEnd profiled;
        profiled.SetAutoProfileBySrc(0);
        profiled.SetSrc(&src);
        profiled.SetPixelFormat(format);
        QelZColorProfile identity;
        ASSERT_EQ(profiled.SetProfile(&identity), 0);
        if (format != TD::PF_BGRA32) {
            const _QELZPIXEL64 max{4095, 4095, 4095, 4095};
            plain.SetPixelMaxValue(max);
            profiled.SetPixelMaxValue(max);
        }
        const int32_t bytes = QelEImageBasicFunctions::PixelFormat2PixelBytes(format);
        std::vector<uint8_t> x(size_t(300 * 6 * bytes)), y(x.size());
        ASSERT_EQ(plain.OpenSequentialRead(&r, nullptr), 0);
        ASSERT_EQ(profiled.OpenSequentialRead(&r, nullptr), 0);
        for (int32_t row = 0; row < 6; ++row) {
            ASSERT_EQ(plain.GetLine(&x[size_t(row * 300 * bytes)]), 0);
            ASSERT_EQ(profiled.GetLine(&y[size_t(row * 300 * bytes)]), 0);
        }
        plain.CloseSequentialRead();
        profiled.CloseSequentialRead();
        EXPECT_EQ(x, y) << format;
        // The plain conversion itself: 48 to 32 scales v * 255 / 65535.
        if (format == TD::PF_BGRA32) {
            const std::vector<uint8_t> row0 = nodetest::RowAt(0, 300, 0, 6);
            for (int32_t i = 0; i < 300; ++i) {
                const uint16_t v = uint16_t(row0[size_t(i * 6)] | (row0[size_t(i * 6 + 1)] << 8));
                EXPECT_NEAR(x[size_t(i * 4)], v * 255.0 / 65535.0, 1.0) << i;
            }
        }
    }
}

// Front end then back end through a real profile (the sRGB curve, a camera matrix) equals the
// profile's single-colour conversions, within one 8-bit code.
TEST(QelEImageServerFilterBackEnd, FrontThenBackFollowsTheSingleColourConversions) {
    QelZCnvPolyLine srgb;
    ASSERT_EQ(srgb.MakesRGBCurve(1024, 1.0), 0);
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(1.0, 255, &srgb, 100, 1, 1, 1), 0);
    const _QELZMATRIX3 cam = Rows(kCamera);
    ASSERT_EQ(p.SetFrontAfterMatrix(&cam, nullptr), 0);

    const _QELZRECT r{0, 0, 256, 8};
    PatternNode src(TD::PF_BGRA32, r);
    QelEImageServerFilterFrontEnd fe;
    fe.SetAutoProfileBySrc(0);
    fe.SetSrc(&src);
    ASSERT_EQ(fe.SetProfile(&p), 0);
    QelEImageServerFilterBackEnd be;
    be.SetAutoProfileBySrc(0);
    be.SetSrc(&fe);
    ASSERT_EQ(be.SetProfile(&p), 0);
    const std::vector<_QELZPIXEL32> out = ReadAll<_QELZPIXEL32>(&be, r);

    // The same profile at the front end's range, single colour at a time.
    QelZColorProfile q = p;
    ASSERT_EQ(q.SetPointxMax(65535), 0);
    const _QELZMATRIX3 fm = q.GetFrontMatrix();
    const _QELZMATRIX3 am = q.GetAfterMatrix();
    auto times = [](const _QELZVECTOR3& v, const _QELZMATRIX3& m) {
        auto c = [&](int k) {
            return std::min(65535.0, std::max(0.0, v.x * m.At(0, k) + v.y * m.At(1, k) + v.z * m.At(2, k)));
        };
        return _QELZVECTOR3{c(0), c(1), c(2)};
    };
    int worst = 0;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 256; ++x) {
            const _QELZVECTOR3 v = {nodetest::ByteAt(x, y, 0) * 257.0, nodetest::ByteAt(x, y, 1) * 257.0,
                                    nodetest::ByteAt(x, y, 2) * 257.0};
            const _QELZVECTOR3 lin = times(q.ConvertFrontGammaTone(v), fm);
            const _QELZVECTOR3 o = q.ConvertAfterGammaToneNonLinear1(times(lin, am));
            const _QELZPIXEL32& px = out[size_t(y) * 256 + size_t(x)];
            const double want[3] = {o.x / 257.0, o.y / 257.0, o.z / 257.0};
            const int got[3] = {px.b, px.g, px.r};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got[k], want[k], 1.0) << x << "," << y << " channel " << k;
                worst = std::max(worst, int(std::fabs(got[k] - want[k]) + 0.5));
            }
        }
    EXPECT_LE(worst, 1);
}

// The fast path (profile, rate 16, 48-bit in and out) converts only the source's columns; the
// others get the out-of-area value, whatever the caller's buffer held.
TEST(QelEImageServerFilterBackEnd, FastPathFillsColumnsOutsideTheSource) {
    PatternNode src(TD::PF_BGR48, {0, 0, 16, 4});
    QelEImageServerFilterBackEnd be;
    be.SetAutoProfileBySrc(0);
    be.SetSrc(&src);
    ASSERT_EQ(be.SetPixelFormat(TD::PF_BGR48), 0);
    ASSERT_EQ(be.SetPixelMaxValue({65535, 65535, 65535, 65535}), 0);
    ASSERT_EQ(be.SetOverSamplingRate(16), 0);
    QelZColorProfile p;
    ASSERT_EQ(be.SetProfile(&p), 0);
    const _QELZRECT r{-4, -1, 20, 3};  // 4 columns left, 4 right and one row above the source
    ASSERT_EQ(be.OpenSequentialRead(&r, nullptr), 0);
    for (int32_t row = -1; row < 3; ++row) {
        std::vector<_QELZPIXEL48> line(24, _QELZPIXEL48{0xABAB, 0xABAB, 0xABAB});
        ASSERT_EQ(be.GetLine(line.data()), 0);
        for (int32_t i = 0; i < 24; ++i) {
            const bool inside = row >= 0 && i >= 4 && i < 20;
            if (!inside) {
                EXPECT_EQ(line[size_t(i)].b, 0) << row << " " << i;
                continue;
            }
            // Identity profile at rate 16: level v with the dither value d of its image position
            // reads (16 v + d) N / (16 (N + 2) - 1).
            const std::vector<uint8_t> s = nodetest::RowAt(i - 4, i - 3, row, 6);
            const int v = s[0] | (s[1] << 8);
            const int d = QelZColorProfile::m_DitherTbl44[0][(row & 3) * 4 + ((i - 4) & 3)];
            const double h = (16.0 * v + d) * 65535.0 / (16.0 * 65537.0 - 1.0);
            EXPECT_EQ(line[size_t(i)].b, int(std::floor(h + 0.5))) << row << " " << i;
        }
    }
    EXPECT_EQ(be.CloseSequentialRead(), 0);
}

TEST(QelEImageServerFilterBackEnd, OpenHandsOutputSettingsToTheProfile) {
    PatternNode src(TD::PF_BGR48, {0, 0, 64, 4});
    src.m_Max = _QELZPIXEL64{4095, 4095, 4095, 4095};
    QelEImageServerFilterBackEnd be;
    EXPECT_EQ(be.GetObjectType(), 3020);
    EXPECT_EQ(be.GetPixelFormat(), 32);
    EXPECT_EQ(be.GetPixelMaxValue().g, 255);
    EXPECT_EQ(be.SetOverSamplingRate(8), -1);
    EXPECT_EQ(be.GetOverSamplingRate(), 1);
    be.SetAutoProfileBySrc(0);
    be.SetSrc(&src);
    QelZColorProfile p;
    ASSERT_EQ(be.SetProfile(&p), 0);
    ASSERT_EQ(be.SetOverSamplingRate(16), 0);
    const _QELZRECT r{0, 0, 64, 1};
    std::vector<_QELZPIXEL32> row(64);
    ASSERT_EQ(be.OpenSequentialRead(&r, nullptr), 0);
    ASSERT_EQ(be.GetLine(row.data()), 0);
    ASSERT_EQ(be.CloseSequentialRead(), 0);
    EXPECT_EQ(be.GetProfile()->GetMaxValue(), 4095);
    EXPECT_EQ(be.GetProfile()->m_lPixelMaxValue, 255);
    EXPECT_EQ(be.GetProfile()->GetConvertCache()->m_RequantTbl.GetCount(), 0);
    // Switching the final dither on rebuilds the tables with requantisation.
    be.SetFinalDitherEnable(1);
    ASSERT_EQ(be.OpenSequentialRead(&r, nullptr), 0);
    EXPECT_FALSE(be.GetProfile()->IsConvertCacheBuilt());
    ASSERT_EQ(be.GetLine(row.data()), 0);
    ASSERT_EQ(be.CloseSequentialRead(), 0);
    EXPECT_GT(be.GetProfile()->GetConvertCache()->m_RequantTbl.GetCount(), 0);
    for (const auto& px : row) EXPECT_LE(px.r, 255);
    // A 64-bit source cannot go to 48-bit output.
    PatternNode src64(TD::PF_BGRA64, {0, 0, 8, 2});
    QelEImageServerFilterBackEnd be64;
    be64.SetAutoProfileBySrc(0);
    be64.SetSrc(&src64);
    be64.SetPixelFormat(TD::PF_BGR48);
    std::vector<_QELZPIXEL48> l48(8);
    ASSERT_EQ(be64.OpenSequentialRead(nullptr, nullptr), 0);
    EXPECT_EQ(be64.GetLine(l48.data()), -1);
    EXPECT_EQ(be64.CloseSequentialRead(), 0);
    // A 32-bit source is refused.
    PatternNode src32(TD::PF_BGRA32, {0, 0, 8, 2});
    QelEImageServerFilterBackEnd be32;
    be32.SetSrc(&src32);
    EXPECT_EQ(be32.OpenSequentialRead(nullptr, nullptr), -1);
}

TEST(QelEImageServerFilterBackEnd, SourceMaximumConvertedAndAdditionalConvert) {
    PatternNode src(TD::PF_BGR48, {0, 0, 8, 2});
    src.m_Max = _QELZPIXEL64{4095, 4095, 4095, 4095};
    QelEImageServerFilterBackEnd be;
    be.SetAutoProfileBySrc(0);
    be.SetSrc(&src);
    EXPECT_EQ(be.GetPixelMaxValueSrcConverted().g, 65535);  // no profile
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    ASSERT_EQ(be.SetProfile(&p), 0);
    const _QELZPIXEL64 m = be.GetPixelMaxValueSrcConverted();
    EXPECT_EQ(m.b, 255);
    EXPECT_EQ(m.r, 255);
    // Additional conversion: the gamma multiplies; the curves compose, the first applied first.
    QelEImageServerFilterBackEnd add;
    ASSERT_EQ(add.SetAdditionalConvert(2.0, nullptr, 0), 0);
    ASSERT_NE(add.GetProfile(), nullptr);
    EXPECT_DOUBLE_EQ(add.GetProfile()->GetGamma(), 2.0);
    ASSERT_EQ(add.SetAdditionalConvert(1.5, nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(add.GetProfile()->GetGamma(), 3.0);
    QelZColorNonlinear half, plus;
    half.m_dPointxMax = plus.m_dPointxMax = 255;
    const _QELZVECTOR2 h[] = {{0, 0}, {128, 64}, {255, 255}};
    const _QELZVECTOR2 s[] = {{0, 10}, {245, 255}, {255, 255}};
    ASSERT_EQ(half.SetPoint(h, 3, h, 3, h, 3), 0);
    ASSERT_EQ(plus.SetPoint(s, 3, s, 3, s, 3), 0);
    const QelZColorNonlinear* list[2] = {&half, &plus};
    ASSERT_EQ(add.SetAdditionalConvert(1.0, list, 2), 0);
    QelZColorNonlinear got;
    add.GetProfile()->GetAfterNonLinear1(&got);
    const _QELZVECTOR3 v = got.Convert({100, 100, 100});
    const _QELZVECTOR3 want = plus.Convert(half.Convert({100, 100, 100}));
    EXPECT_NEAR(v.y, want.y, 1.0);
    // The other order would give a different colour.
    EXPECT_GT(std::fabs(want.y - half.Convert(plus.Convert({100, 100, 100})).y), 2.0);
}

}  // namespace
