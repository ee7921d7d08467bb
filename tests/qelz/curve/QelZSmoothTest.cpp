// The adaptive moving average of integer pairs.
#include <gtest/gtest.h>

#include "qelz/curve/QelZSmooth.h"

namespace {

std::pair<int32_t, int32_t> Step(QelZSmooth& s, int32_t x, int32_t y, uint32_t t, bool restart = false) {
    s.Smoothing(&x, &y, t, restart ? 1 : 0);
    return {x, y};
}

TEST(QelZSmooth, Examples) {
    QelZSmooth s(4);
    EXPECT_EQ(Step(s, 10, 20, 0, true), std::make_pair(10, 20));  // restart leaves the pair
    EXPECT_EQ(Step(s, 14, 20, 5), std::make_pair(11, 20));        // (40 - 10 + 14) / 4

    QelZSmooth neg(2);
    Step(neg, 0, 0, 0, true);
    EXPECT_EQ(Step(neg, -7, -7, 1), std::make_pair(-3, -3));  // truncation toward zero
}

TEST(QelZSmooth, WindowAdaptsOnlyWithProgress) {
    QelZSmooth s(4);
    Step(s, 0, 0, 0, true);
    for (uint32_t t = 1; t < 200; ++t) Step(s, int32_t(t), 0, t * 100);
    EXPECT_EQ(s.GetWindowLength(), 4);

    // Fast progress (many actions per elapsed time) grows the window by one per step up to 256;
    // at 256 head and tail share a slot and every slot is in the window.
    QelZSmooth g(2);
    Step(g, 5, 5, 0, true);
    int32_t last = 0;
    for (uint32_t t = 1; t <= 400; ++t) {
        for (int i = 0; i < 100; ++i) g.Progress();
        last = Step(g, 5, 5, t).first;
        EXPECT_LE(g.GetWindowLength(), 256);
    }
    EXPECT_EQ(g.GetWindowLength(), 256);
    EXPECT_EQ(last, 5);  // a constant series stays constant while the window grows
}

TEST(QelZSmooth, ShrinksByAThirdOfLargeExcessAndNeverBelowTwo) {
    QelZSmooth s(2);
    Step(s, 100, 100, 0, true);
    // Grow to 20 with fast progress.
    uint32_t t = 0;
    while (s.GetWindowLength() < 20) {
        ++t;
        for (int i = 0; i < 100; ++i) s.Progress();
        Step(s, 100, 100, t);
    }
    // One progress in a long time: target 0 becomes 2; the excess 18 is above 5, so 6 go.
    s.Progress();
    t += 100000;
    const auto r = Step(s, 100, 100, t);
    EXPECT_EQ(s.GetWindowLength(), 14);
    EXPECT_EQ(r.first, 100);  // the remaining samples keep the average
    // Excess 12 loses 4, 8 loses 2, 6 loses 2, then 4 (not above 5) goes at once; 2 stays.
    const int32_t expected[] = {10, 8, 6, 2, 2};
    for (int32_t want : expected) {
        s.Progress();
        t += 100000;
        Step(s, 100, 100, t);
        EXPECT_EQ(s.GetWindowLength(), want);
    }
}

}  // namespace
