// The vector inverse transform against the transform's integer arithmetic written out in 64 bits
// (12-bit constants, products rounded half away from zero at 12 bits, the result at 8 bits):
// identical samples for random blocks of every density and magnitude it takes, refusal of blocks
// beyond its limit (which the scalar path then transforms), and QelBHJIDCT's result either way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHJDCT.h"
#include "qelbh/jpeg/QelBHJIDCTFast.h"

namespace {

int64_t Mult(int64_t x, int64_t k) {
    const int64_t p = x * k;
    return (p + 2048 + (p >> 63)) >> 12;
}

void Pass(const int64_t* x, int64_t* y) {
    const int64_t a = x[0] + x[4], b = x[0] - x[4], s = x[2] + x[6];
    const int64_t d = Mult(x[2] - x[6], 5792) - s;
    const int64_t e0 = a + s, e3 = a - s, e1 = b + d, e2 = b - d;
    const int64_t z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
    const int64_t o7 = z11 + z13, o11 = Mult(z11 - z13, 5792), z5 = Mult(z10 + z12, 7568);
    const int64_t o10 = Mult(z12, 4433) - z5, o12 = Mult(z10, -10703) + z5;
    const int64_t o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
    const int64_t r[8] = {e0 + o7, e1 + o6, e2 + o5, e3 - o4, e3 + o4, e2 - o5, e1 - o6, e0 - o7};
    for (int i = 0; i < 8; ++i) y[i] = r[i];
}

void Reference(const int16_t* coef, const int32_t* mult, int32_t* out) {
    int64_t ws[64];
    for (int c = 0; c < 8; ++c) {
        int64_t x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = int64_t(coef[8 * k + c]) * mult[8 * k + c];
        Pass(x, y);
        for (int r = 0; r < 8; ++r) ws[8 * r + c] = y[r];
    }
    for (int r = 0; r < 8; ++r) {
        int64_t y[8];
        Pass(ws + 8 * r, y);
        for (int c = 0; c < 8; ++c) out[8 * r + c] = int32_t((y[c] + 128 + (y[c] >> 63)) >> 8);
    }
}

TEST(QelBHJIDCTFast, EqualsTheIntegerTransform) {
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int taken = 0, refused = 0;
    for (int round = 0; round < 30000; ++round) {
        QELBHJCOEFBLOCK block{};
        QELBHJQUANTIZETABLE table{};
        const int density = 1 + int(next() % 64);
        const int32_t range = round % 4 == 0 ? 32767 : round % 4 == 1 ? 2047 : round % 4 == 2 ? 255 : 15;
        for (int i = 0; i < 64; ++i) {
            table.value[i] = int16_t(1 + next() % (round % 3 == 0 ? 255u : round % 3 == 1 ? 100u : 16u));
            if (int(next() % 64) < density)
                block.coef[i] = int16_t(int32_t(next() % uint32_t(2 * range + 1)) - range);
        }
        if (round % 7 == 0) block.coef[0] = int16_t(round % 2 ? -32768 : 32767);
        if (round % 5 == 0)  // the DC coefficient alone
            for (int i = 1; i < 64; ++i) block.coef[i] = 0;
        QelBHJIDCT idct;
        idct.Init(table);
        int32_t slow[64], fast[64], through[64];
        Reference(block.coef, idct.m_Multiplier, slow);
        idct.IDCT(block, through, 8);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(through[i], slow[i]) << "round " << round << " sample " << i;
        int64_t largest = 0;
        for (int i = 0; i < 64; ++i)
            largest = std::max<int64_t>(largest, std::llabs(int64_t(block.coef[i]) * idct.m_Multiplier[i]));
        // The form for multipliers of 0 to 32767 (the table's limit found once) takes the same
        // blocks and gives the same samples.
        const int32_t limit = QelBHJIDCTNarrowLimit(idct.m_Multiplier);
        if (limit >= 0) {
            int32_t narrow[64];
            const bool took = QelBHJIDCTFastNarrow(block.coef, idct.m_Multiplier, limit, narrow, 8);
            if (took) {
                ASSERT_LE(largest, int64_t(1) << 19) << "round " << round;
            } else {
                ASSERT_GE(largest, int64_t(1) << 19) << "refused a block within the limit, round " << round;
            }
            for (int i = 0; took && i < 64; ++i) ASSERT_EQ(narrow[i], slow[i]) << "round " << round << " sample " << i;
        }
        if (!QelBHJIDCTFast(block.coef, idct.m_Multiplier, fast, 8)) {
            EXPECT_GE(largest, int64_t(1) << 19) << "refused a block within the limit, round " << round;
            ++refused;
            continue;
        }
        EXPECT_LE(largest, int64_t(1) << 19);
        ++taken;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(fast[i], slow[i]) << "round " << round << " sample " << i;
    }
    EXPECT_GT(taken, 5000);
    EXPECT_GT(refused, 1000);
}

}  // namespace
