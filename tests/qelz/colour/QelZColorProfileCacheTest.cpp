#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorLimit.h"
#include "qelz/colour/QelZColorProfile.h"
#include "qelz/colour/QelZColorProfileCache.h"
#include "qelz/runtime/QelZProgress.h"
#include "support/MatrixRows.h"

namespace {

using morvelin_test::Rows;

// A camera-like matrix (rows sum to 1) and its inverse.
const double kCamera[3][3] = {{1.30, -0.20, -0.10}, {-0.25, 1.45, -0.20}, {-0.05, -0.35, 1.40}};

std::vector<_QELZPIXEL48> Ramp(int32_t n, int32_t max) {
    std::vector<_QELZPIXEL48> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t a = uint16_t(int64_t(i) * max / std::max(1, n - 1));
        v[size_t(i)] = {a, a, a};
    }
    return v;
}

std::vector<_QELZPIXEL48> Random(size_t n, int32_t max, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<_QELZPIXEL48> v(n);
    for (auto& p : v) p = {uint16_t(rng() % uint32_t(max + 1)), uint16_t(rng() % uint32_t(max + 1)),
                           uint16_t(rng() % uint32_t(max + 1))};
    return v;
}

// A progress that asks to cancel at its n-th question (1-based), counting the questions.
class CancelAtQuestion : public QelZProgress {
public:
    explicit CancelAtQuestion(int32_t n) : m_nAt(n) {}
    uint8_t IsCancel() override { return ++m_nAsked == m_nAt ? 1 : 0; }
    int32_t m_nAsked = 0;

private:
    int32_t m_nAt;
};

// --- Sizes and identity ------------------------------------------------------------------------

TEST(QelZColorProfileCache, TableSizesAndSteps) {
    struct Case {
        double xMax;
        int32_t N, osStep, osMul;
    };
    const Case cases[] = {{255, 255, 16, 1},          {1000, 1000, 16, 1},       {1500, 1500, 8, 2},
                          {4095, 4095, 4, 4},         {4095.5, 4096, 2, 8},  {4095.00000000001, 4095, 4, 4},
                          {8000, 8000, 2, 8},         {65535, 65535, 1, 16},     {70000, 65535, 1, 16}};
    for (const Case& c : cases) {
        QelZColorProfile p;
        ASSERT_EQ(p.SetPointxMax(c.xMax), 0);
        p.m_lOverSamplingRate = 16;
        ASSERT_EQ(p.MakeUpConvertCacheInternal(nullptr), 0);
        const auto cache = p.GetConvertCache();
        ASSERT_TRUE(cache) << c.xMax;
        EXPECT_EQ(cache->m_N, c.N) << c.xMax;
        EXPECT_EQ(cache->m_FrontTbl.GetCount(), c.N + 1);
        EXPECT_EQ(cache->m_AfterTbl[2].GetCount(), c.N + 1);
        EXPECT_EQ(cache->m_AfterOSTbl[0].GetCount(), 16 * (c.N + 2)) << c.xMax;
        EXPECT_EQ(cache->m_lOSStep, c.osStep) << c.xMax;
        EXPECT_EQ(cache->m_lOSIndexMul, c.osMul) << c.xMax;
        EXPECT_EQ(cache->m_RequantTbl.GetCount(), 0);
    }
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    p.m_lOverSamplingRate = 16;
    EXPECT_EQ(p.GetConvertCache()->m_AfterOSTbl[1].GetCount(), 65552);
    QelZColorProfile q;
    EXPECT_EQ(q.GetConvertCache()->m_lOSStep, 1);  // rate 1
    EXPECT_EQ(q.GetConvertCache()->m_lOSIndexMul, 1);
}

TEST(QelZColorProfileCache, IdentityProfileLeavesPixelsUnchanged) {
    for (int32_t max : {255, 4095}) {
        for (int32_t rate : {1, 16}) {
            QelZColorProfile p;
            ASSERT_EQ(p.SetPointxMax(max), 0);
            p.m_lOverSamplingRate = rate;
            const std::vector<_QELZPIXEL48> in = Ramp(max + 1, max);
            std::vector<_QELZPIXEL48> front = in;
            ASSERT_EQ(p.ConvertFrontInternal(front.data(), int32_t(front.size()), uint16_t(0), 1, 1), 0);
            std::vector<QelZPixel48> after(in.begin(), in.end());
            ASSERT_EQ(p.ConvertAfterInternal(after.data(), int32_t(after.size()), uint16_t(0), 1, 0, 0), 0);
            for (size_t i = 0; i < in.size(); ++i) {
                EXPECT_EQ(front[i].b, in[i].b) << max << " " << i;
                EXPECT_EQ(front[i].r, in[i].r);
                if (rate == 1) {
                    EXPECT_EQ(after[i].g, in[i].g) << max << " " << i;
                } else {
                    // Oversampled: level v reads the table at (16 v + d) N / (16 (N + 2) - 1).
                    const int32_t d = QelZColorProfile::m_DitherTbl44[0][i % 4];
                    const double h = (16.0 * in[i].g + d) * max / (16.0 * (max + 2) - 1);
                    EXPECT_EQ(after[i].g, int32_t(std::floor(h + 0.5))) << max << " " << i;
                }
            }
        }
    }
    QelZColorProfile p;
    _QELZPIXEL48 over[1] = {{300, 255, 0}};
    ASSERT_EQ(p.ConvertFrontInternal(over, 1, uint16_t(0), 0, 0), 0);
    EXPECT_EQ(over[0].b, 255);
    EXPECT_EQ(over[0].g, 255);
    // The fourth channel of a 64-bit pixel is never touched.
    _QELZPIXEL64 quad[2] = {{10, 20, 30, 40000}, {255, 0, 128, 7}};
    ASSERT_EQ(p.ConvertAfterInternal(quad, 2, uint16_t(0), 1, 0, 0), 0);
    ASSERT_EQ(p.ConvertFrontWithoutLimitInternal(quad, 2, uint16_t(0), 1, 1), 0);
    EXPECT_EQ(quad[0].a, 40000);
    EXPECT_EQ(quad[1].a, 7);
    EXPECT_EQ(quad[0].r, 30);
}

// Rate 16, no pixel maximum: the index of level v is 16 v + d and the value written is
// R16((16 v + d) N / (16 (N + 2) - 1)).
TEST(QelZColorProfileCache, OversampledIdentityFollowsTheDither) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(65535), 0);
    p.m_lOverSamplingRate = 16;
    const double N = 65535;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const int32_t d = QelZColorProfile::m_DitherTbl44[0][y * 4 + x];
            for (int32_t v : {0, 1, 100, 32768, 65534, 65535}) {
                _QELZPIXEL48 px[1] = {{uint16_t(v), uint16_t(v), uint16_t(v)}};
                ASSERT_EQ(p.ConvertAfterInternal(px, 1, uint16_t(0), 0, y, x), 0);
                const int32_t want = int32_t(std::floor((16.0 * v + d) * N / (16.0 * (N + 2) - 1) + 0.5));
                EXPECT_EQ(px[0].b, want) << v << " d=" << d;
            }
        }
    // Row 3, column 0 has d = 15.
    _QELZPIXEL48 px[2] = {{0, 0, 0}, {65535, 65535, 65535}};
    ASSERT_EQ(p.ConvertAfterInternal(px, 1, uint16_t(0), 0, 3, 0), 0);
    ASSERT_EQ(p.ConvertAfterInternal(px + 1, 1, uint16_t(0), 0, 7, -4), 0);  // same position, negative x
    EXPECT_EQ(px[0].g, 1);
    EXPECT_EQ(px[1].g, 65534);
}

// 4095 -> 255 with dither: offsets of 0 .. 15 and a flat patch gives a 4 x 4 pattern of at most
// two neighbouring output values whose mean follows the level.
TEST(QelZColorProfileCache, DitheredRequantisationOfAFlatPatch) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    p.m_lOverSamplingRate = 16;
    p.m_lPixelMaxValue = 255;
    p.m_bFinalDitherEnable = true;
    const auto c = p.GetConvertCache();
    ASSERT_TRUE(c);
    ASSERT_GT(c->m_RequantTbl.GetCount(), 0);
    for (int k = 0; k < 3; ++k)
        for (int pos = 0; pos < 16; ++pos) {
            const double b = QelZColorProfile::m_DitherTbl44[k][pos];
            EXPECT_EQ(c->m_lDitherOffset[k][pos], int32_t(std::floor(b * 4095.0 / 4080.0 + 0.5)));
            EXPECT_GE(c->m_lDitherOffset[k][pos], 0);
            EXPECT_LE(c->m_lDitherOffset[k][pos], 15);
        }
    for (int32_t level : {0, 1, 7, 8, 9, 100, 2047, 2048, 3000, 4094, 4095}) {
        std::vector<QelZPixel48> patch(4 * 4);
        int32_t lo = 65535;
        int32_t hi = 0;
        double sum = 0;
        for (int32_t y = 0; y < 4; ++y) {
            std::vector<QelZPixel48> row(4, QelZPixel48(uint16_t(level), uint16_t(level), uint16_t(level)));
            ASSERT_EQ(p.ConvertAfterInternal(row.data(), 4, uint16_t(0), 0, y, 0), 0);
            for (const auto& px : row) {
                lo = std::min<int32_t>(lo, px.b);
                hi = std::max<int32_t>(hi, px.b);
                sum += px.b;
                EXPECT_EQ(px.b, px.g);
                EXPECT_EQ(px.b, px.r);
            }
        }
        EXPECT_LE(hi - lo, 1) << level;
        EXPECT_LE(hi, 255);
        EXPECT_NEAR(sum / 16.0, level * 255.0 / 4095.0, 0.6) << level;
    }
    // Without dither the oversampled tables hold output values directly.
    p.m_bFinalDitherEnable = false;
    const auto plain = p.GetConvertCache();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->m_RequantTbl.GetCount(), 0);
    const uint16_t* o = plain->m_AfterOSTbl[0].GetData();
    EXPECT_EQ(*std::max_element(o, o + plain->m_AfterOSTbl[0].GetCount()), 255);
}

TEST(QelZColorProfileCache, UnsupportedRateFailsAndConvertsNothing) {
    QelZColorProfile p;
    p.m_lOverSamplingRate = 8;
    EXPECT_EQ(p.MakeUpConvertCacheInternal(nullptr), -1);
    EXPECT_FALSE(p.IsConvertCacheBuilt());
    _QELZPIXEL48 px[1] = {{300, 20, 10}};
    EXPECT_EQ(p.ConvertAfterInternal(px, 1, uint16_t(0), 0, 0, 0), -1);
    EXPECT_EQ(p.ConvertFrontInternal(px, 1, uint16_t(0), 0, 0), -1);
    EXPECT_EQ(px[0].b, 300);
    p.m_lOverSamplingRate = 16;
    EXPECT_EQ(p.MakeUpConvertCacheInternal(nullptr), 0);
}

TEST(QelZColorProfileCache, CancelLeavesTheCacheUnbuilt) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    CancelAtQuestion cancel(2);  // asked at levels 0 and 2048
    EXPECT_EQ(p.MakeUpConvertCacheInternal(&cancel), 1);
    EXPECT_EQ(cancel.m_nAsked, 2);
    EXPECT_FALSE(p.IsConvertCacheBuilt());
    CancelAtQuestion never(1000000);
    EXPECT_EQ(p.MakeUpConvertCacheInternal(&never), 0);
    EXPECT_EQ(never.m_nAsked, 2);  // the build ran again from the start: levels 0 and 2048
    EXPECT_TRUE(p.IsConvertCacheBuilt());
    // A cancelled conversion-time build returns its status; setters discard the cache.
    p.SetGamma(2.2);
    EXPECT_FALSE(p.IsConvertCacheBuilt());
}

// --- Limit, matrices -----------------------------------------------------------------------------

TEST(QelZColorProfileCache, ColourLimitKeepsIndicesInRange) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    ASSERT_EQ(p.SetAfterMatrix(&static_cast<const _QELZMATRIX3&>(Rows(kCamera))), 0);
    const std::vector<_QELZPIXEL48> in = Random(20000, 4095, 11);
    for (int32_t rate : {1, 16}) {
        p.m_lOverSamplingRate = rate;
        // Off: the matrix result is clamped per channel. On: hue-saving limit.
        p.m_lLuminanceFact = -1;
        std::vector<_QELZPIXEL48> off = in;
        ASSERT_EQ(p.ConvertAfterInternal(off.data(), int32_t(off.size()), uint16_t(0), 1, 0, 0), 0);
        p.m_lLuminanceFact = 0;
        p.m_lHueFact = 128;
        std::vector<_QELZPIXEL48> on = in;
        ASSERT_EQ(p.ConvertAfterInternal(on.data(), int32_t(on.size()), uint16_t(0), 1, 0, 0), 0);
        int changed = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_LE(on[i].b, 4095);
            EXPECT_LE(on[i].g, 4095);
            EXPECT_LE(on[i].r, 4095);
            // In-range colours pass the limit unchanged.
            const _QELZPIXEL48& s = in[i];
            bool inRange = true;
            for (int c = 0; c < 3; ++c) {
                const double v = s.b * kCamera[0][c] + s.g * kCamera[1][c] + s.r * kCamera[2][c];
                if (v < 2 || v > 4093) inRange = false;
            }
            if (inRange) {
                // At rate 16 the limited row resolves a quarter level (N = 4095: step 4) where
                // the plain row resolves a sixteenth: one output code apart at most.
                const int tol = rate == 1 ? 0 : 1;
                EXPECT_LE(std::abs(on[i].b - off[i].b), tol) << i;
                EXPECT_LE(std::abs(on[i].r - off[i].r), tol) << i;
            } else if (on[i].b != off[i].b || on[i].g != off[i].g || on[i].r != off[i].r) {
                ++changed;
            }
        }
        EXPECT_GT(changed, 100) << rate;
    }
    // The ceiling: values are brought to at most m_lLimitMax.
    p.m_lOverSamplingRate = 1;
    p.m_lLimitMax = 1000;
    _QELZPIXEL48 px[1] = {{4000, 3000, 2000}};
    ASSERT_EQ(p.ConvertAfterInternal(px, 1, uint16_t(0), 0, 0, 0), 0);
    EXPECT_EQ(std::max({px[0].b, px[0].g, px[0].r}), 1000);
}

// 3 x 65535 x a coefficient above 10 passes 2^31: the products are 64-bit, so a bright pixel
// stays bright instead of wrapping to black.
TEST(QelZColorProfileCache, LargeMatrixProductsDoNotWrap) {
    const double k[3][3] = {{12, 12, 12}, {12, 12, 12}, {12, 12, 12}};
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(65535), 0);
    ASSERT_EQ(p.SetAfterMatrix(&static_cast<const _QELZMATRIX3&>(Rows(k))), 0);
    ASSERT_EQ(p.SetFrontMatrix(&static_cast<const _QELZMATRIX3&>(Rows(k))), 0);
    for (int32_t rate : {1, 16}) {
        p.m_lOverSamplingRate = rate;
        _QELZPIXEL48 px[1] = {{65535, 65535, 65535}};
        ASSERT_EQ(p.ConvertAfterInternal(px, 1, uint16_t(0), 1, 0, 0), 0);
        EXPECT_EQ(px[0].b, 65535) << rate;
        _QELZPIXEL48 fr[1] = {{65535, 65535, 65535}};
        ASSERT_EQ(p.ConvertFrontInternal(fr, 1, uint16_t(0), 1, 0), 0);
        EXPECT_EQ(fr[0].r, 65535);
    }
}

// Signed input: a negative value reads as minus the front of its magnitude; results are limited
// to 0 .. N.
TEST(QelZColorProfileCache, SignedFrontConversion) {
    QelZColorProfile p;
    _QELZPIXEL48S px[2] = {{-10, 100, 300}, {-32768, 32767, 0}};
    ASSERT_EQ(p.ConvertFrontSignedInternal(px, 2, int16_t(0), 0, 0), 0);
    EXPECT_EQ(px[0].b, 0);
    EXPECT_EQ(px[0].g, 100);
    EXPECT_EQ(px[0].r, 255);
    EXPECT_EQ(px[1].b, 0);
    EXPECT_EQ(px[1].g, 255);
    // With a matrix, the negative blue reduces red: red = 100 - blue.
    const double m[3][3] = {{1, 0, -1}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(p.SetFrontMatrix(&static_cast<const _QELZMATRIX3&>(Rows(m))), 0);
    _QELZPIXEL48S q[1] = {{-20, 50, 100}};
    ASSERT_EQ(p.ConvertFrontSignedInternal(q, 1, int16_t(0), 1, 0), 0);
    EXPECT_EQ(q[0].b, 0);
    EXPECT_EQ(q[0].r, 120);
}

// The pixel conversions reproduce the single-colour conversions of the profile, within one
// output code, for a profile made of the sRGB curve, a gamma and a camera matrix.
TEST(QelZColorProfileCache, PixelConversionsFollowTheSingleColourConversions) {
    QelZCnvPolyLine srgb;
    ASSERT_EQ(srgb.MakesRGBCurve(1024, 1.0), 0);
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(1.0, 65535, &srgb, 100, 1, 1, 1), 0);
    const _QELZMATRIX3 cam = Rows(kCamera);
    ASSERT_EQ(p.SetFrontAfterMatrix(&cam, nullptr), 0);
    const std::vector<_QELZPIXEL48> in = Random(5000, 65535, 5);
    std::vector<_QELZPIXEL48> front = in;
    ASSERT_EQ(p.ConvertFrontInternal(front.data(), int32_t(front.size()), uint16_t(0), 1, 0), 0);
    std::vector<_QELZPIXEL48> after = in;
    ASSERT_EQ(p.ConvertAfterInternal(after.data(), int32_t(after.size()), uint16_t(0), 1, 0, 0), 0);
    const _QELZMATRIX3 fm = p.GetFrontMatrix();
    const _QELZMATRIX3 am = p.GetAfterMatrix();
    auto times = [](const _QELZVECTOR3& v, const _QELZMATRIX3& m) {
        return _QELZVECTOR3{v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0),
                            v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1),
                            v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2)};
    };
    auto clamp = [](double v) { return std::min(65535.0, std::max(0.0, v)); };
    // 8-bit output codes: the 1/1024 matrices and the 16-bit tables err by far less than one.
    auto code = [](double v) { return v / 257.0; };
    for (size_t i = 0; i < in.size(); ++i) {
        const _QELZVECTOR3 v = {double(in[i].b), double(in[i].g), double(in[i].r)};
        const _QELZVECTOR3 f = times(p.ConvertFrontGammaTone(v), fm);
        EXPECT_NEAR(code(front[i].b), code(clamp(f.x)), 1.0) << i;
        EXPECT_NEAR(code(front[i].r), code(clamp(f.z)), 1.0) << i;
        const _QELZVECTOR3 m = times(v, am);
        const _QELZVECTOR3 a = p.ConvertAfterGammaToneNonLinear1({clamp(m.x), clamp(m.y), clamp(m.z)});
        EXPECT_NEAR(code(after[i].b), code(a.x), 1.0) << i;
        EXPECT_NEAR(code(after[i].g), code(a.y), 1.0) << i;
    }
}

// Front then after with gamma 2.2 at 16-bit working depth returns 8-bit inputs within one code
// of their own scale, and 12-bit ones within one code plus one for the approximate powers of the
// gamma tables (the linear 16-bit intermediate is coarse in the shadows).
TEST(QelZColorProfileCache, FrontThenAfterWithGammaRoundTrips) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(2.2, 65535, nullptr, 100, 1, 1, 1), 0);
    for (int32_t bits : {8, 12}) {
        const int32_t top = (1 << bits) - 1;
        const double scale = 65535.0 / top;
        std::vector<_QELZPIXEL48> px(size_t(top + 1));
        for (int32_t v = 0; v <= top; ++v) {
            const uint16_t w = uint16_t(std::floor(v * scale + 0.5));
            px[size_t(v)] = {w, w, w};
        }
        ASSERT_EQ(p.ConvertFrontInternal(px.data(), int32_t(px.size()), uint16_t(0), 0, 0), 0);
        ASSERT_EQ(p.ConvertAfterInternal(px.data(), int32_t(px.size()), uint16_t(0), 0, 0, 0), 0);
        for (int32_t v = 0; v <= top; ++v)
            EXPECT_NEAR(px[size_t(v)].g / scale, v, bits == 8 ? 1.0 : 2.0) << bits << " " << v;
    }
}

// With a non-monotone after part the largest oversampled entry is not the last one; every
// entry plus its offset still indexes the requantisation table.
TEST(QelZColorProfileCache, RequantisationCoversAFallingAfterPart) {
    QelZCnvPolyLine tone;
    const _QELZVECTOR2 pts[] = {{0, 0}, {0.5, 1.0}, {1.0, 0.1}};
    ASSERT_EQ(tone.SetPoint(pts, 3, 1), 0);
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(1.0, 4095, &tone, 100, 1, 1, 1), 0);
    p.m_lOverSamplingRate = 16;
    p.m_lPixelMaxValue = 255;
    p.m_bFinalDitherEnable = true;
    const auto c = p.GetConvertCache();
    ASSERT_TRUE(c);
    int32_t top = 0;
    int32_t dmax = 0;
    for (int k = 0; k < 3; ++k) {
        const uint16_t* o = c->m_AfterOSTbl[k].GetData();
        top = std::max<int32_t>(top, *std::max_element(o, o + c->m_AfterOSTbl[k].GetCount()));
        for (int pos = 0; pos < 16; ++pos) dmax = std::max(dmax, c->m_lDitherOffset[k][pos]);
        EXPECT_LT(o[c->m_AfterOSTbl[k].GetCount() - 1], top);
    }
    EXPECT_GE(c->m_RequantTbl.GetCount(), top + dmax + 1);
    std::vector<_QELZPIXEL48> row = Ramp(4096, 4095);
    for (int32_t y = 0; y < 4; ++y) {
        std::vector<_QELZPIXEL48> r = row;
        ASSERT_EQ(p.ConvertAfterInternal(r.data(), int32_t(r.size()), uint16_t(0), 0, y, 0), 0);
        EXPECT_GE(r[2048].b, 254);
        for (const auto& px : r) EXPECT_LE(px.b, 255);
    }
}

// The inner loop of the HS switch gives the same pixels as the plain row.
TEST(QelZColorProfileCache, HSInnerLoopGivesTheSamePixels) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetPointxMax(4095), 0);
    ASSERT_EQ(p.SetAfterMatrix(&static_cast<const _QELZMATRIX3&>(Rows(kCamera))), 0);
    p.m_lOverSamplingRate = 16;
    p.m_lLuminanceFact = 0;
    p.m_lHueFact = 128;
    p.m_lPixelMaxValue = 255;
    p.m_bFinalDitherEnable = true;
    const std::vector<_QELZPIXEL48> in = Random(10000, 4095, 2);
    std::vector<_QELZPIXEL48> plain = in;
    ASSERT_EQ(p.ConvertAfterInternal(plain.data(), int32_t(plain.size()), uint16_t(0), 1, 5, 3), 0);
    std::vector<_QELZPIXEL48> sub = in;
    ASSERT_EQ(p.ConvertAfterMT_OS_HS_Sub(sub.data(), int32_t(sub.size()), uint16_t(0), 5, 3), 0);
    QelZHS2009Flag::ms_bHS2009 = true;
    std::vector<_QELZPIXEL48> flagged = in;
    ASSERT_EQ(p.ConvertAfterInternal(flagged.data(), int32_t(flagged.size()), uint16_t(0), 1, 5, 3), 0);
    QelZHS2009Flag::ms_bHS2009 = false;
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(plain[i].b, sub[i].b);
        EXPECT_EQ(plain[i].r, sub[i].r);
        EXPECT_EQ(plain[i].g, flagged[i].g);
    }
}

// --- Key -----------------------------------------------------------------------------------------

TEST(QelZColorProfileCache, KeyFollowsEverySettingThatChangesPixels) {
    QelZColorProfile base;
    ASSERT_EQ(base.SetPointxMax(4095), 0);
    const QelZCacheManKey key = base.GetCacheManKey(0);
    EXPECT_NE(base.GetCacheManKey(1), key);
    QelZCnvPolyLine tone;
    const _QELZVECTOR2 pts[] = {{0, 0}, {0.5, 0.6}, {1, 1}};
    ASSERT_EQ(tone.SetPoint(pts, 3, 1), 0);
    QelZColorNonlinear nl;
    const _QELZVECTOR2 np[] = {{0, 0}, {2000, 2500}, {4095, 4095}};
    ASSERT_EQ(nl.SetPoint(np, 3, np, 3, np, 3), 0);
    const double sat[3][3] = {{1.2, -0.1, -0.1}, {-0.1, 1.2, -0.1}, {-0.1, -0.1, 1.2}};
    struct Case {
        const char* what;
        void (*change)(QelZColorProfile*, const QelZCnvPolyLine&, const QelZColorNonlinear&, const _QELZMATRIX3&);
        bool differs;
    };
    const Case cases[] = {
        {"tone curve", [](QelZColorProfile* p, const QelZCnvPolyLine& t, const QelZColorNonlinear&,
                          const _QELZMATRIX3&) { p->SetTone(&t); }, true},
        {"nonlinear stage", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear& n,
                               const _QELZMATRIX3&) { p->SetNonLinear(&n); }, true},
        {"after stage", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear& n,
                           const _QELZMATRIX3&) { p->SetAfterNonLinear1(&n); }, true},
        {"luminance factor", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                                const _QELZMATRIX3&) { p->m_lLuminanceFact = 0; }, true},
        {"hue factor", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                          const _QELZMATRIX3&) { p->m_lHueFact = 128; }, true},
        {"limit ceiling", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                             const _QELZMATRIX3&) { p->m_lLimitMax = 4000; }, true},
        {"after matrix", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                            const _QELZMATRIX3& m) { p->SetAfterMatrix(&m); }, true},
        {"gamma", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                     const _QELZMATRIX3&) { p->SetGamma(2.2); }, true},
        {"x maximum", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                         const _QELZMATRIX3&) { p->SetPointxMax(65535); }, true},
        {"environment level", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear& n,
                                 const _QELZMATRIX3&) {
             p->SetNonLinear(&n);
             p->SetEnvironment(1.0, 4095, nullptr, 80, 1, 1, 1);
         }, true},
        {"same x maximum", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                              const _QELZMATRIX3&) { p->SetPointxMax(4095); }, false},
        {"output settings only", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                                    const _QELZMATRIX3&) { p->m_bFinalDitherEnable = true; }, false},
        {"inactive stage reset", [](QelZColorProfile* p, const QelZCnvPolyLine&, const QelZColorNonlinear&,
                                    const _QELZMATRIX3&) { p->ResetAfterTone(); }, false},
    };
    const _QELZMATRIX3 m = Rows(sat);
    for (const Case& c : cases) {
        QelZColorProfile p = base;
        c.change(&p, tone, nl, m);
        EXPECT_EQ(p.GetCacheManKey(0) != key, c.differs) << c.what;
    }
    // The full key takes the output settings.
    QelZColorProfile p = base;
    p.m_lOverSamplingRate = 16;
    EXPECT_NE(p.GetCacheManKey(1), base.GetCacheManKey(1));
    EXPECT_EQ(p.GetCacheManKey(0), key);
    // A changed limiter setting written directly rebuilds the cache before it is used.
    QelZColorProfile q = base;
    ASSERT_TRUE(q.GetConvertCache());
    q.m_lLuminanceFact = 0;
    const auto rebuilt = q.GetConvertCache();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->m_lLuminanceFact, 0);
    EXPECT_EQ(rebuilt->m_CacheManKey, q.GetCacheManKey(0));
}

TEST(QelZColorProfileCache, CopiesNeverShareTheCache) {
    QelZColorProfile p;
    ASSERT_TRUE(p.GetConvertCache());
    QelZColorProfile q(p);
    EXPECT_FALSE(q.IsConvertCacheBuilt());
    ASSERT_TRUE(q.GetConvertCache());
    EXPECT_NE(q.GetConvertCache().get(), p.GetConvertCache().get());
    q = p;
    EXPECT_FALSE(q.IsConvertCacheBuilt());
    p.DisposeCache();
    EXPECT_FALSE(p.IsConvertCacheBuilt());
}

// --- Threads -------------------------------------------------------------------------------------

QelZColorProfile GammaMatrixProfile() {
    QelZColorProfile p;
    EXPECT_EQ(p.SetEnvironment(2.2, 4095, nullptr, 100, 1, 1, 1), 0);
    const _QELZMATRIX3 cam = Rows(kCamera);
    EXPECT_EQ(p.SetFrontAfterMatrix(&cam, nullptr), 0);
    p.m_lLuminanceFact = 0;
    p.m_lHueFact = 128;
    p.m_lOverSamplingRate = 16;
    p.m_lPixelMaxValue = 255;
    p.m_bFinalDitherEnable = true;
    return p;
}

TEST(QelZColorProfileCacheThreads, EightThreadsThroughOneUnbuiltProfileAgree) {
    const QelZColorProfile p = GammaMatrixProfile();
    ASSERT_FALSE(p.IsConvertCacheBuilt());
    const std::vector<_QELZPIXEL48> in = Random(4096, 4095, 9);
    constexpr int kThreads = 8;
    std::vector<std::vector<_QELZPIXEL48>> out(kThreads, in);
    std::vector<int16_t> status(kThreads, -99);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            int16_t st = p.ConvertFrontInternal(out[size_t(t)].data(), 2048, uint16_t(0), 1, 0);
            st = st ? st : p.ConvertAfterInternal(out[size_t(t)].data() + 2048, 2048, uint16_t(0), 1, 1, 0);
            status[size_t(t)] = st;
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(status[size_t(t)], 0);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[size_t(t)][i].b, out[0][i].b);
            ASSERT_EQ(out[size_t(t)][i].r, out[0][i].r);
        }
    }
}

// A discard (or rebuild) while another thread converts never frees the tables it reads.
TEST(QelZColorProfileCacheThreads, DisposeWhileConvertingIsSafe) {
    QelZColorProfile p = GammaMatrixProfile();
    std::atomic<bool> stop{false};
    std::thread converter([&] {
        std::vector<_QELZPIXEL48> row = Random(4096, 4095, 4);
        for (int i = 0; i < 200; ++i) {
            std::vector<_QELZPIXEL48> r = row;
            EXPECT_EQ(p.ConvertAfterInternal(r.data(), int32_t(r.size()), uint16_t(0), 1, i, 0), 0);
            for (const auto& px : r) ASSERT_LE(px.g, 255);
        }
        stop = true;
    });
    while (!stop) {
        p.DisposeCache();
        std::this_thread::yield();
    }
    converter.join();
}

}  // namespace
