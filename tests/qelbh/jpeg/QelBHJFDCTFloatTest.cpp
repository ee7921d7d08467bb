// The single-precision forward transform with its quantiser against a double-precision DCT:
// noise, ramps and the extremes of 8-bit samples, at steps 1 to 255; the 32-bit form and the
// 16-bit strided form (which rounds its samples to whole levels first) give the same blocks.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DctTestSupport.h"
#include "qelbh/jpeg/QelBHJDCT.h"

namespace {

struct Kind {
    const char* name;
    int32_t (*level)(std::mt19937& rng, int x, int y);  // -128 to 127
};

const Kind kKinds[] = {
    {"noise", [](std::mt19937& rng, int, int) { return int32_t(rng() % 256) - 128; }},
    {"ramp", [](std::mt19937&, int x, int y) { return x * 16 + y * 2 - 128; }},
    {"extremes", [](std::mt19937&, int x, int y) { return (x + y) % 2 ? 127 : -128; }},
    {"flat", [](std::mt19937&, int, int) { return 37; }},
};

}  // namespace

TEST(QelBHJFDCTFloat, QuantisesTheTrueCoefficientDividedByTheStep) {
    const int32_t old = QelBHJFDCT::GetDefaultProcessQuality();
    ASSERT_TRUE(QelBHJFDCT::SetDefaultProcessQuality(2));
    std::mt19937 rng(7);
    for (int32_t step : {1, 2, 3, 7, 16, 99, 255}) {
        QELBHJQUANTIZETABLE table;
        for (int i = 0; i < 64; ++i) table.value[i] = int16_t(step + (i % 5 == 0 ? 1 : 0));
        QelBHJFDCT fdct;
        fdct.Init(table);
        for (const Kind& kind : kKinds)
            for (int rep = 0; rep < 20; ++rep) {
                int32_t samples[64];
                std::vector<int16_t> strip(8 * 21);
                double levels[64], f[64];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const int32_t l = kind.level(rng, x, y);
                        levels[8 * y + x] = l;
                        samples[8 * y + x] = 256 * l;
                        // A fraction below half a level, which the 16-bit form rounds away.
                        strip[size_t(21 * y + x)] = int16_t(256 * l + int32_t(rng() % 128) - (l > -128 ? 64 : 0));
                    }
                dcttest::ForwardDct(levels, f);
                QELBHJCOEFBLOCK a, b;
                fdct.FDCTQuantizeFloat(samples, &a);
                fdct.FDCTQuantizeFloat(strip.data(), 21, &b);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_EQ(a.coef[i], b.coef[i]) << kind.name << " step " << step << " coefficient " << i;
                    const double want = f[i] / table.value[i];
                    EXPECT_LE(std::abs(a.coef[i] - want), 0.5 + 1e-3) << kind.name << " step " << step << " coefficient " << i;
                }
            }
    }
    QelBHJFDCT::SetDefaultProcessQuality(old);
}
