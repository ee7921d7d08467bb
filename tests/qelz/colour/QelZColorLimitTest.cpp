#include <climits>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorLimit.h"

namespace {

struct LimitCase {
    int32_t in[3];
    int32_t max, lum, hue;
    int32_t out[3];
};

TEST(QelZColorLimit, KeepsHueAndSum) {
    const LimitCase cases[] = {
        // The third component is compressed to 110: t = 230, T = 30, D = 90.
        {{50, 80, 120}, 100, 0, 128, {53, 76, 100}},
        {{120, 80, 50}, 100, 0, 128, {100, 76, 53}},
        // Hue factor 256: the over-range component is not compressed before the hue is solved.
        {{-5, 80, 120}, 100, 0, 256, {10, 70, 100}},
        {{150, 150, 10}, 100, 0, 128, {100, 100, 10}},
        // The compressed third component is 100, so D = 0 and the colour stays.
        {{100, 100, 101}, 100, 0, 128, {100, 100, 100}},
        // All three above: L, L, L; a grey above L alike.
        {{200, 300, 400}, 100, 0, 128, {100, 100, 100}},
        {{150, 150, 150}, 100, 0, 128, {100, 100, 100}},
        // None above: only negative components change.
        {{-3, 50, 100}, 100, 0, 128, {0, 50, 100}},
        {{0, 0, 0}, 100, 0, 128, {0, 0, 0}},
    };
    for (const LimitCase& c : cases) {
        int32_t v[3] = {c.in[0], c.in[1], c.in[2]};
        QelZColorLimit::LimitForHueSaveEx(&v[0], &v[1], &v[2], c.max, c.lum, c.hue);
        EXPECT_EQ(v[0], c.out[0]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(v[1], c.out[1]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        EXPECT_EQ(v[2], c.out[2]) << c.in[0] << "," << c.in[1] << "," << c.in[2];
        int32_t w[3] = {c.in[0], c.in[1], c.in[2]};
        QelZColorLimit::LimitForHueSaveEx_HS(&w[0], &w[1], &w[2], c.max, c.lum, c.hue);
        EXPECT_EQ(w[0], c.out[0]);
        EXPECT_EQ(w[1], c.out[1]);
        EXPECT_EQ(w[2], c.out[2]);
    }
}

// The luminance factor adds a share of the excess to the kept sum.
TEST(QelZColorLimit, LuminanceFactorRaisesTheOthers) {
    int32_t plain[3] = {50, 80, 140};
    int32_t lum[3] = {50, 80, 140};
    QelZColorLimit::LimitForHueSaveEx(&plain[0], &plain[1], &plain[2], 100, 0, 128);
    QelZColorLimit::LimitForHueSaveEx(&lum[0], &lum[1], &lum[2], 100, 256, 128);
    EXPECT_EQ(plain[2], 100);
    EXPECT_EQ(lum[2], 100);
    EXPECT_GT(lum[0], plain[0]);
    EXPECT_GT(lum[1], plain[1]);
}

// Whatever the values and factors, every result lies in 0 .. max (the callers index tables with
// them), and for factors of 0 or more the HS form gives the same results. Large values take the
// 64-bit and wider paths.
TEST(QelZColorLimit, ResultsStayInRangeForAnyInput) {
    std::mt19937 rng(7);
    const int32_t maxima[] = {0, 1, 100, 4095, 32767, 65535, 65535 * 16};
    const int32_t factors[][2] = {{0, 128}, {0, 256}, {256, 128}, {64, 0}, {-1, 128}, {-300, 1000},
                                  {INT32_MAX, INT32_MIN}, {1000, -5000}};
    for (int32_t L : maxima)
        for (const auto& f : factors)
            for (int i = 0; i < 400; ++i) {
                int32_t v[3];
                for (int32_t& x : v) {
                    switch (rng() % 4) {
                        case 0: x = int32_t(rng() % uint32_t(2 * L + 2)); break;
                        case 1: x = int32_t(rng()); break;
                        case 2: x = (rng() & 1) ? INT32_MAX : INT32_MIN; break;
                        default: x = L + int32_t(rng() % 64) - 32; break;
                    }
                }
                int32_t a[3] = {v[0], v[1], v[2]};
                QelZColorLimit::LimitForHueSaveEx(&a[0], &a[1], &a[2], L, f[0], f[1]);
                for (int32_t x : a) {
                    ASSERT_GE(x, 0);
                    ASSERT_LE(x, L);
                }
                int32_t h[3] = {v[0], v[1], v[2]};
                QelZColorLimit::LimitForHueSaveEx_HS(&h[0], &h[1], &h[2], L, f[0], f[1]);
                for (int32_t x : h) {
                    ASSERT_GE(x, 0);
                    ASSERT_LE(x, L);
                }
                if (f[0] >= 0 && f[1] >= 0 && f[1] <= 256) {
                    for (int k = 0; k < 3; ++k) ASSERT_EQ(a[k], h[k]) << L << " " << v[0] << " " << v[1] << " " << v[2];
                }
            }
}

// A colour whose components lie within 0 .. max passes unchanged.
TEST(QelZColorLimit, InRangeColourUnchanged) {
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; ++i) {
        int32_t v[3] = {int32_t(rng() % 4096), int32_t(rng() % 4096), int32_t(rng() % 4096)};
        const int32_t w[3] = {v[0], v[1], v[2]};
        QelZColorLimit::LimitForHueSaveEx(&v[0], &v[1], &v[2], 4095, 0, 128);
        EXPECT_EQ(v[0], w[0]);
        EXPECT_EQ(v[1], w[1]);
        EXPECT_EQ(v[2], w[2]);
    }
}

}  // namespace
