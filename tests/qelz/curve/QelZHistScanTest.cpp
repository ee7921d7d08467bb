// Block statistics: standard deviation, adding records, average colour between percentages,
// percent points and highlight colours.
#include <gtest/gtest.h>

#include <cmath>

#include "qelz/curve/QelZHistScan.h"

namespace {

// A record with bins 1 ... n over luminances 0 ... n - 1 (one luminance a bin) and, for each
// listed luminance, that many grey pixels of value 100 x luminance.
QelZHistScan Grey(int32_t n, std::initializer_list<std::pair<int32_t, int32_t>> counts) {
    QelZHistScan h;
    EXPECT_EQ(h.SetBins(0, n - 1, n), 0);
    for (auto [lum, count] : counts)
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t v = uint32_t(lum >= 0 ? lum * 100 : 0);
            h.AddPixel(v, v + 1, v + 2, lum);
        }
    return h;
}

TEST(QelZHistScan, StandardDeviation) {
    QelZHistScan h;
    for (uint32_t v : {0u, 16u, 32u}) h.AddSample(0, v);
    EXPECT_EQ(h.m_Sum[0], 48);
    EXPECT_EQ(h.m_SquareSum[0], 5);
    h.AddSample(1, 1000);  // one sample: 0
    _QELZPIXEL192F sd{-1, -1, -1};
    EXPECT_EQ(h.GetStDev(&sd), 0);
    EXPECT_NEAR(sd.b, std::sqrt(448.0), 1e-12);
    EXPECT_EQ(sd.g, 0.0);
    EXPECT_EQ(sd.r, 0.0);

    // Samples 1000, 1010, 1020: squares 3906, 3984, 4064 after the division by 256, so
    // ((11954 + 1.5) x 3 x 256 - 3030^2) / 6 = 154 (the half per sample is an average
    // correction; three samples lose only 0.25 + 0.77 + 0.06 together).
    QelZHistScan k;
    for (uint32_t v : {1000u, 1010u, 1020u}) k.AddSample(2, v);
    EXPECT_EQ(k.m_SquareSum[2], 11954);
    EXPECT_EQ(k.GetStDev(&sd), 0);
    EXPECT_NEAR(sd.r, std::sqrt(154.0), 1e-12);
}

TEST(QelZHistScan, WholeWhiteImageDoesNotOverflow) {
    // 6000 x 4000 pixels of 65535 added as 4000 row records, as the scan adds its blocks.
    QelZHistScan row;
    ASSERT_EQ(row.SetBins(0, 65535, 256), 0);
    for (int i = 0; i < 6000; ++i) row.AddPixel(65535, 65535, 65535, 65535);
    QelZHistScan total;
    for (int i = 0; i < 4000; ++i) total += row;
    const int64_t n = 24000000;
    EXPECT_EQ(total.m_Count[1], n);
    EXPECT_EQ(total.m_Sum[1], n * 65535);
    _QELZPIXEL192F sd{-1, -1, -1};
    EXPECT_EQ(total.GetStDev(&sd), 0);
    // ((Q + n/2) n 256 - S^2) / (n (n - 1)) with Q = n x floor(65535^2 / 256) is
    // 127 n^2 / (n (n - 1)): the half restored per sample exceeds what 65535^2 / 256 lost.
    EXPECT_NEAR(sd.g, std::sqrt(127.0 * double(n) / double(n - 1)), 1e-9);
    _QELZPIXEL96 avg{};
    ASSERT_EQ(total.GetHistAvgPixel(&avg, 0, 100), 0);
    EXPECT_EQ(avg.g, 65535u);
    EXPECT_EQ(total.GetHistPoint(100), 255);
    EXPECT_EQ(total.GetHistPoint(50), 255);
}

TEST(QelZHistScan, AddingRecords) {
    QelZHistScan a;
    QelZHistScan b = Grey(4, {{1, 2}, {3, 1}});
    a += b;  // copies bins and limits
    ASSERT_NE(a.GetBins(), nullptr);
    EXPECT_EQ(a.m_nBinNum, 4);
    EXPECT_EQ(a.m_nHigh, 3);
    EXPECT_EQ(a.GetBins()[2].count, 2);
    a += b;  // adds bin by bin
    EXPECT_EQ(a.GetBins()[2].count, 4);
    EXPECT_EQ(a.GetBins()[2].sum[1], 4 * 101);
    EXPECT_EQ(a.m_Count[0], 6);
    QelZHistScan noBins;
    noBins.AddSample(0, 7);
    a += noBins;
    EXPECT_EQ(a.m_Count[0], 7);
    EXPECT_EQ(a.GetBins()[2].count, 4);
    // Luminances outside the limits go to the end bins.
    QelZHistScan c = Grey(4, {{-5, 1}, {9, 2}});
    EXPECT_EQ(c.GetBins()[0].count, 1);
    EXPECT_EQ(c.GetBins()[5].count, 2);
}

TEST(QelZHistScan, AverageBetweenPercentages) {
    // 10 pixels: 2 below the limits (bin 0), 3 at luminance 1, 4 at 2, 1 at 3.
    QelZHistScan h = Grey(5, {{-1, 2}, {1, 3}, {2, 4}, {3, 1}});
    _QELZPIXEL96 out{7, 7, 7};
    ASSERT_EQ(h.GetHistAvgPixel(&out, 0, 100), 0);
    // All in-range pixels: (3 x 100 + 4 x 200 + 300) / 8 = 175.
    EXPECT_EQ(out.b, 175u);
    EXPECT_EQ(out.g, 176u);
    // lo = 5, hi = 9: cumulative 5 after bin 1 (selected), 9 after bin 2 (selected), 10 stops.
    ASSERT_EQ(h.GetHistAvgPixel(&out, 50, 90), 0);
    EXPECT_EQ(out.b, (300u + 800u) / 7u);
    // lo = 0, hi = 3: bin 1 alone overshoots and is taken alone.
    ASSERT_EQ(h.GetHistAvgPixel(&out, 0, 30), 0);
    EXPECT_EQ(out.b, 100u);

    const _QELZPIXEL96 before = out;
    EXPECT_EQ(h.GetHistAvgPixel(&out, 40, 40), -1);
    EXPECT_EQ(Grey(5, {{-1, 4}}).GetHistAvgPixel(&out, 0, 100), -1);  // nothing in range
    EXPECT_EQ(QelZHistScan().GetHistAvgPixel(&out, 0, 100), -1);     // no bins
    QelZHistScan uneven = Grey(5, {{1, 3}});
    uneven.AddSample(2, 5);
    EXPECT_EQ(uneven.GetHistAvgPixel(&out, 0, 100), -1);
    EXPECT_EQ(out.b, before.b);
}

TEST(QelZHistScan, PercentPoints) {
    // Bin 0: 2 pixels, bin 2: 3, bin 3: 4, bin 4: 1 (10 pixels).
    QelZHistScan h = Grey(5, {{-1, 2}, {1, 3}, {2, 4}, {3, 1}});
    const struct {
        int32_t percent, point;
    } cases[] = {{0, 0}, {20, 0}, {30, 1}, {50, 1}, {51, 1}, {60, 2}, {90, 2}, {100, 3}};
    for (const auto& c : cases) EXPECT_EQ(h.GetHistPoint(c.percent), c.point) << c.percent;
    EXPECT_EQ(h.GetHistPoint(-1), -1);
    EXPECT_EQ(h.GetHistPoint(101), -1);
    EXPECT_EQ(QelZHistScan().GetHistPoint(50), -1);
    // Everything above the high limit: never beyond n - 1.
    EXPECT_EQ(Grey(5, {{9, 3}}).GetHistPoint(100), 4);
}

TEST(QelZHistScan, HighlightColours) {
    // Bins 1..6 (luminance 0..5); bin 6 (the topmost) is never used.
    QelZHistScan h = Grey(6, {{0, 10}, {1, 10}, {2, 3}, {3, 2}, {4, 1}, {5, 50}});
    _QELZPIXEL192F a{}, b{};
    // N = 76, K = ceil(3.8) = 4: A = bins 5 and 4 (3 pixels), bin 3 exceeds; B from bin 3:
    // bin 3 (3 pixels), bin 2 makes 13 > 4 and stops.
    ASSERT_EQ(h.GetSpecularAB(5.0, &a, &b), 0);
    EXPECT_DOUBLE_EQ(a.b, (2 * 300.0 + 400.0) / 3.0);
    EXPECT_DOUBLE_EQ(a.r, (2 * 302.0 + 402.0) / 3.0);
    EXPECT_DOUBLE_EQ(b.b, 200.0);
    // K = 1: bin 5 alone makes A (1 pixel), bin 4 exceeds; B = bin 4 alone (2 > 1).
    ASSERT_EQ(h.GetSpecularAB(0.0, &a, nullptr), 0);
    EXPECT_DOUBLE_EQ(a.b, 400.0);
    ASSERT_EQ(h.GetSpecularAB(1.0, nullptr, &b), 0);
    EXPECT_DOUBLE_EQ(b.b, 300.0);

    EXPECT_EQ(Grey(1, {{0, 5}}).GetSpecularAB(5.0, &a, &b), -1);   // n = 1
    EXPECT_EQ(Grey(4, {{3, 5}}).GetSpecularAB(5.0, &a, &b), -1);   // all in bin n
    EXPECT_EQ(Grey(4, {{1, 2}}).GetSpecularAB(100.0, &a, &b), -1); // A reaches bin 1: B empty
}

}  // namespace
