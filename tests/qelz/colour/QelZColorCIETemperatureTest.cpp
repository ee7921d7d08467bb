// Colour temperature and deviation on the black-body locus, daylight and the underwater model.
#include <cmath>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"

namespace {

class QelZColorCIETemperature : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QelZColorCIE::Init(), 0); }
};

TEST_F(QelZColorCIETemperature, IlluminantTemperatures) {
    const struct {
        _QELZVECTOR2 xy;
        double K, dev, kTol, devTol;
    } cases[] = {
        {{0.3127, 0.329}, 6505.58, 0.0032104, 0.01, 1e-7},
        {{0.4476, 0.4074}, 2854.86, -0.0000188, 0.01, 1e-7},
    };
    for (const auto& c : cases) {
        double K = 0, dev = 9;
        ASSERT_EQ(QelZColorCIE::xy2Kelvin(&K, c.xy, &dev), 0);
        EXPECT_NEAR(K, c.K, c.kTol);
        EXPECT_NEAR(dev, c.dev, c.devTol);
        double mired = 0;
        ASSERT_EQ(QelZColorCIE::xy2Mired(&mired, c.xy, nullptr), 0);
        EXPECT_NEAR(mired, 1e6 / K, 1e-9);
    }
    _QELZVECTOR2 xy;
    ASSERT_EQ(QelZColorCIE::Kelvin2xy(&xy, 6500, 0), 0);
    EXPECT_NEAR(xy.x, 0.3135456, 1e-7);
    EXPECT_NEAR(xy.y, 0.3236411, 1e-7);
    double K, dev;
    ASSERT_EQ(QelZColorCIE::xy2Kelvin(&K, xy, &dev), 0);
    EXPECT_NEAR(K, 6500, 1e-8);
    EXPECT_NEAR(dev, 0, 1e-12);
}

// Mired2uv and uv2Mired invert each other on the locus side of the crossings, between the table
// rows as well as on them.
TEST_F(QelZColorCIETemperature, LocusRoundTrips) {
    for (double mired : {0.0, 3.7, 10.0, 155.5, 333.3, 500.0, 639.0, 640.0})
        for (double dev : {-0.05, -0.01, 0.0, 0.02, 0.05}) {
            _QELZVECTOR2 uv;
            ASSERT_EQ(QelZColorCIE::Mired2uv(&uv, mired, dev), 0) << mired;
            double m = -1, d = -1;
            ASSERT_EQ(QelZColorCIE::uv2Mired(&m, uv, &d), 0) << mired << " " << dev;
            EXPECT_NEAR(m, mired, 1e-8) << dev;
            EXPECT_NEAR(d, dev, 1e-10) << mired;
        }
    // Positive deviations lie toward green (larger v).
    _QELZVECTOR2 on, above;
    QelZColorCIE::Mired2uv(&on, 200, 0);
    QelZColorCIE::Mired2uv(&above, 200, 0.01);
    EXPECT_GT(above.y, on.y);
}

TEST_F(QelZColorCIETemperature, OutOfRangeFails) {
    _QELZVECTOR2 xy{7, 7};
    EXPECT_EQ(QelZColorCIE::Kelvin2xy(&xy, 1500, 0), -1);  // 666.7 mired
    EXPECT_EQ(QelZColorCIE::Kelvin2xy(&xy, 0, 0), -1);
    EXPECT_EQ(QelZColorCIE::Kelvin2xy(&xy, -100, 0), -1);
    EXPECT_EQ(QelZColorCIE::Mired2xy(&xy, NAN, 0), -1);
    EXPECT_EQ(QelZColorCIE::Mired2xy(&xy, -0.5, 0), -1);
    EXPECT_EQ(xy.x, 7.0);
    double v = 3;
    EXPECT_EQ(QelZColorCIE::Kelvin2Mired(&v, 0), -1);
    EXPECT_EQ(QelZColorCIE::Mired2Kelvin(&v, -1), -1);
    EXPECT_EQ(v, 3.0);
    ASSERT_EQ(QelZColorCIE::Mired2Kelvin(&v, 250), 0);
    EXPECT_EQ(v, 4000.0);
    // Colder than the table and hotter than infinity have no temperature.
    double K = 5;
    EXPECT_EQ(QelZColorCIE::xy2Kelvin(&K, {0.6, 0.38}, nullptr), -1);
    EXPECT_EQ(QelZColorCIE::uv2Mired(&K, {0.17, 0.25}, nullptr), -1);
    EXPECT_EQ(K, 5.0);
}

TEST_F(QelZColorCIETemperature, RgbWeights) {
    _QELZVECTOR2 p[3], w;
    QelZColorCIE::GetsRGB(p, &w);
    _QELZVECTOR3 rgb;
    ASSERT_EQ(QelZColorCIE::Kelvin2rgb(&rgb, p, w, 3200, 0.004), 0);
    EXPECT_GT(rgb.x, rgb.z);  // warm light: more red than blue
    double K, dev;
    ASSERT_EQ(QelZColorCIE::rgb2Kelvin(&K, rgb, p, w, &dev), 0);
    EXPECT_NEAR(K, 3200, 1e-7);
    EXPECT_NEAR(dev, 0.004, 1e-11);
}

TEST_F(QelZColorCIETemperature, Daylight) {
    _QELZVECTOR2 xy{5, 5};
    const struct {
        double T;
        int status;
    } limits[] = {{2999, -1}, {25001, -1}, {3000, 0}, {7000, 0}, {25000, 0}, {3000 * (1 - 5e-11), 0}};
    for (const auto& c : limits) EXPECT_EQ(QelZColorCIE::CalcxyDaylight(&xy, c.T), c.status) << c.T;
    ASSERT_EQ(QelZColorCIE::CalcxyDaylight(&xy, 7000), 0);  // second formula from 7000 K
    const double a = 1000.0 / 7000;
    EXPECT_DOUBLE_EQ(xy.x, -2.0064 * a * a * a + 1.9018 * a * a + 0.24748 * a + 0.23704);

    double dev = 9;
    ASSERT_EQ(QelZColorCIE::CalcDeltaBlackBodyDaylight(&dev, 6500), 0);
    EXPECT_NEAR(dev, 0.0032649, 1e-7);
    ASSERT_EQ(QelZColorCIE::CalcDeltaBlackBodyDaylight(&dev, 5000), 0);
    EXPECT_NEAR(dev, 0.0032505, 1e-7);
    dev = 9;
    EXPECT_EQ(QelZColorCIE::CalcDeltaBlackBodyDaylight(&dev, 2500), -1);
    EXPECT_EQ(dev, 0.0);
    dev = 9;
    EXPECT_EQ(QelZColorCIE::CalcDeltaBlackBodyDaylight(&dev, 30000), -1);
    EXPECT_EQ(dev, 9.0);
}

TEST_F(QelZColorCIETemperature, UnderwaterShift) {
    _QELZVECTOR2 d;
    for (double G : {-2.0, 0.0, 1.0, 3.0}) {
        ASSERT_EQ(QelZColorCIE::CalcWDGF2uvDelta(&d, 0, G), 0);
        EXPECT_NEAR(d.x, 0, 1e-15);
        EXPECT_EQ(d.y, 0.0);
    }
    for (double D : {10.0, 500.0, 2500.0}) {
        ASSERT_EQ(QelZColorCIE::CalcWDGF2uvDelta(&d, D, 1), 0);
        EXPECT_EQ(d.y, 0.0);
        ASSERT_EQ(QelZColorCIE::CalcWDGF2uvDelta(&d, D, 0.3), 0);
        EXPECT_LT(d.x, 0);
        double D2, G2;
        ASSERT_EQ(QelZColorCIE::CalcuvDelta2WDGF(&D2, &G2, d), 0);
        EXPECT_NEAR(D2, D, 1e-7);
        EXPECT_NEAR(G2, 0.3, 1e-9);
    }
    EXPECT_EQ(QelZColorCIE::CalcWDGF2uvDelta(nullptr, 1, 1), -1);
    double D = 7, G = 7;
    EXPECT_EQ(QelZColorCIE::CalcuvDelta2WDGF(&D, &G, {0.01, 0}), -1);
    EXPECT_EQ(QelZColorCIE::CalcuvDelta2WDGF(&D, &G, {-0.2, 0}), -1);  // beyond any depth
    EXPECT_EQ(QelZColorCIE::CalcuvDelta2WDGF(&D, nullptr, {-0.01, 0}), -1);
    EXPECT_EQ(D, 7.0);
    ASSERT_EQ(QelZColorCIE::CalcuvDelta2WDGF(&D, &G, {0, 0.01}), 0);
    EXPECT_EQ(D, 0.0);
    EXPECT_EQ(G, 0.0);

    _QELZVECTOR2 xy;
    ASSERT_EQ(QelZColorCIE::CalcWDGF2xy(&xy, {0.3127, 0.329}, 0, 0.5), 0);
    EXPECT_NEAR(xy.x, 0.3127, 1e-15);
    ASSERT_EQ(QelZColorCIE::CalcWDGF2xy(&xy, {0.3127, 0.329}, 400, 0.5), 0);
    EXPECT_LT(xy.x, 0.3127);  // water takes away red
}

TEST_F(QelZColorCIETemperature, ExplainUnderwaterWhite) {
    const struct {
        _QELZVECTOR2 xy;
        double D, G, T, dev;
    } cases[] = {
        {{0.28, 0.33}, 204.825166, 0.0905080, 6500, 0.00326492},
        {{0.25, 0.33}, 478.642269, 0.226612, 6500, 0.00326492},
        {{0.3127, 0.329}, 0, 0, 6505.5839, 0.00321035},  // no water needed
    };
    for (const auto& c : cases) {
        double D = -1, G = -1, T = -1, dev = -1;
        ASSERT_EQ(QelZColorCIE::Calcxy2DaylightWDGF(&D, &G, &T, &dev, c.xy, 30), 0) << c.xy.x;
        EXPECT_NEAR(D, c.D, 1e-6);
        EXPECT_NEAR(G, c.G, 1e-6);
        EXPECT_NEAR(T, c.T, 1e-4);
        EXPECT_NEAR(dev, c.dev, 1e-8);
        // The model gives back the observed white.
        _QELZVECTOR2 light, seen;
        ASSERT_EQ(QelZColorCIE::Kelvin2xy(&light, T, dev), 0);
        ASSERT_EQ(QelZColorCIE::CalcWDGF2xy(&seen, light, D, G), 0);
        if (D > 0) {
            EXPECT_NEAR(seen.x, c.xy.x, 1e-9);
            EXPECT_NEAR(seen.y, c.xy.y, 1e-9);
        }
    }
    // Whites that need the search: the deviation offset raised (green) or lowered (magenta), or
    // the temperature moved. Whatever the path, the answer explains the observed white within the
    // model's bounds.
    const struct {
        _QELZVECTOR2 xy;
        int iterations;
        int16_t status;
    } searched[] = {
        {{0.26, 0.38}, 30, 0}, {{0.27, 0.30}, 30, 0}, {{0.25, 0.28}, 30, 0},
        {{0.30, 0.40}, 30, 0}, {{0.30, 0.40}, 7, -1},
    };
    for (const auto& c : searched) {
        double D = -1, G = -1, T = -1, dev = -1;
        ASSERT_EQ(QelZColorCIE::Calcxy2DaylightWDGF(&D, &G, &T, &dev, c.xy, c.iterations), c.status) << c.xy.x;
        if (c.status != 0) continue;
        EXPECT_GT(D, 0);
        EXPECT_LE(D, 3000);
        EXPECT_LE(std::fabs(G), 2);
        _QELZVECTOR2 light, seen;
        ASSERT_EQ(QelZColorCIE::Kelvin2xy(&light, T, dev), 0);
        ASSERT_EQ(QelZColorCIE::CalcWDGF2xy(&seen, light, D, G), 0);
        EXPECT_NEAR(seen.x, c.xy.x, 1e-9);
        EXPECT_NEAR(seen.y, c.xy.y, 1e-9);
    }
    // With no iterations only the first candidate can explain it; the outputs are optional.
    EXPECT_EQ(QelZColorCIE::Calcxy2DaylightWDGF(nullptr, nullptr, nullptr, nullptr, {0.28, 0.33}, 0), 0);
    // A magenta white below 10000 K is taken directly, however far below the locus.
    double D = 5, G = 5;
    ASSERT_EQ(QelZColorCIE::Calcxy2DaylightWDGF(&D, &G, nullptr, nullptr, {0.40, 0.20}, 0), 0);
    EXPECT_EQ(D, 0.0);
    EXPECT_EQ(G, 0.0);
    D = 5;
    EXPECT_EQ(QelZColorCIE::Calcxy2DaylightWDGF(&D, nullptr, nullptr, nullptr, {1.5, 0}, 7), -1);
    EXPECT_EQ(D, 5.0);
}

}  // namespace
