#include "qelz/runtime/QelZSpeed.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(QelZSpeed, TablesHoldTheirDefinitions) {
    QelZSpeed::Init();
    ASSERT_EQ(QelZSpeed::m_bTblCreated.load(), 1);
    for (int32_t i = 0; i < QelZSpeed::kSqrtTblSize; ++i)
        ASSERT_EQ(QelZSpeed::m_SqrtTbl[i], int(std::floor(std::sqrt(double(i)) + 1e-10))) << i;
    for (int32_t a = 0; a < 256; ++a)
        for (int32_t b = 0; b < 256; ++b) ASSERT_EQ(QelZSpeed::m_MulTbl[a * 256 + b], a * b);
    for (int32_t n = 0; n < QelZSpeed::kDiv255TblSize; ++n)
        ASSERT_EQ(QelZSpeed::m_Div255Tbl[n], int(std::ceil(n / 255.0))) << n;
    EXPECT_EQ(QelZSpeed::m_Div255Tbl[255], 1);
    EXPECT_EQ(QelZSpeed::m_Div255Tbl[256], 2);
    EXPECT_EQ(QelZSpeed::m_Div255Tbl[65025], 255);  // 255 * 255 is a valid index
    EXPECT_EQ(QelZSpeed::m_SqrtTbl[65025], 255);
    EXPECT_EQ(QelZSpeed::m_SqrtTbl[65024], 254);
}

TEST(QelZSpeed, SqrtBig) {
    const struct {
        int32_t x, root;
    } cases[] = {{0, 0}, {1, 1}, {17, 4}, {65025, 255}, {65026, 255}, {1000000, 1000},
                 {INT32_MAX, 46340}, {-4, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) EXPECT_EQ(QelZSpeed::SqrtBig(c.x), c.root) << c.x;
}

TEST(QelZSpeed, FactorPairs) {
    int32_t pairs[8];
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(12, pairs, 8), 3);
    EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 6), (std::vector<int32_t>{1, 12, 2, 6, 3, 4}));
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(12, pairs, 6), 3);                        // exactly enough
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(12, pairs, 5), kQelZErrBufferTooSmall);  // room for 2 pairs
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(1, pairs, 2), 1);
    EXPECT_EQ(pairs[1], 1);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(13, pairs, 2), 1);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(0, pairs, 8), 0);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(-6, pairs, 8), 0);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(6, nullptr, 8), kQelZErrBufferTooSmall);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(6, pairs, -2), kQelZErrBufferTooSmall);
    // Above the square-root table: 100000 = 2^5 * 5^5 has 36 divisors, 18 pairs.
    std::vector<int32_t> big(64);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(100000, big.data(), 64), 18);
    EXPECT_EQ(big[34], 250);
    EXPECT_EQ(big[35], 400);
    EXPECT_EQ(QelZSpeed::Mul2Bunkai(65536, big.data(), 64), 9);  // 2^16: pairs up to (256, 256)
    EXPECT_EQ(big[16], 256);
    EXPECT_EQ(big[17], 256);
}

TEST(QelZSpeed, DivPlaneChoosesTheLargestSmallSide) {
    const struct {
        int32_t w, h, n, cols, rows;
    } cases[] = {
        {100, 100, 4, 2, 2},
        {200, 100, 2, 2, 1},   // the wide side gets the columns
        {100, 200, 2, 1, 2},
        {100, 100, 1, 1, 1},
        {1000, 10, 8, 8, 1},
        {0, 0, 4, 1, 4},       // nothing better than the start
        {10, 10, 0, 1, 0},
        {100, 100, INT32_MAX, 1, INT32_MAX},  // counts beyond the 32-bit range are not tried
    };
    for (const auto& c : cases) {
        int32_t cols = -1, rows = -1;
        QelZSpeed::DivPlane(c.w, c.h, c.n, &cols, &rows);
        EXPECT_EQ(cols, c.cols) << c.w << "x" << c.h << " n=" << c.n;
        EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h << " n=" << c.n;
    }
    int32_t cols = 0;
    QelZSpeed::DivPlane(10, 10, 4, &cols, nullptr);  // nothing to write to
    EXPECT_EQ(cols, 0);
}

}  // namespace
