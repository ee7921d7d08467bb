#include "qelz/runtime/QelZMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(QelZMath, RoundingSaturatesAndRoundsHalvesUp) {
    struct Case {
        double in;
        int32_t cnv, ceil;
    };
    const Case cases[] = {
        {2.5, 3, 3},           {-2.5, -2, -2},        {2.4999, 2, 3},
        {3e9, INT32_MAX, INT32_MAX}, {-3e9, INT32_MIN, INT32_MIN},
        {2.00000000001, 2, 2}, {2.001, 2, 3},         {-0.2, 0, 0},
        {2147483647.4, INT32_MAX, INT32_MAX},         {-2147483648.4, INT32_MIN, INT32_MIN},
        {NAN, 0, 0},           {INFINITY, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QelZMath::CnvINT32S(c.in), c.cnv) << c.in;
        EXPECT_EQ(QelZMath::CeilINT32S(c.in), c.ceil) << c.in;
    }
}

TEST(QelZMath, IntersectOval) {
    double w = -1;
    EXPECT_TRUE(QelZMath::IntersectOval(&w, 2, 1, 0.5));
    EXPECT_DOUBLE_EQ(w, 2 * std::sqrt(0.75));
    EXPECT_TRUE(QelZMath::IntersectOval(&w, 2, 1, -1));  // the line touches the bottom
    EXPECT_DOUBLE_EQ(w, 0);
    EXPECT_FALSE(QelZMath::IntersectOval(&w, 2, 1, 1.5));
    EXPECT_FALSE(QelZMath::IntersectOval(&w, -1, 1, 0));
    EXPECT_FALSE(QelZMath::IntersectOval(&w, 1, -1, 0));
    // A flat ellipse is met by the line through its centre over its whole width (not 0/0).
    EXPECT_TRUE(QelZMath::IntersectOval(&w, 3, 0, 0));
    EXPECT_EQ(w, 3);
}

namespace {

// The chord of x^p between the two table points around base: what the table must give.
struct Chord {
    double value, y0, y1;
};
Chord ChordOf(double base, double p) {
    int k = int(base * 511);
    if (k > 510) k = 510;
    while (k > 0 && base < k / 511.0) --k;
    while (k < 510 && base >= (k + 1) / 511.0) ++k;
    const double x0 = k / 511.0, x1 = (k + 1) / 511.0;
    const double y0 = std::pow(x0, p), y1 = std::pow(x1, p);
    return {y0 + (base - x0) * ((y1 - y0) / (x1 - x0)), y0, y1};
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(QelZMath, PowHSInterpolatesWithinTheDocumentedAccuracy) {
    const double powers[] = {2.2, 1 / 2.4, 0.45, 3.0, 1.8, 0.0};
    for (double p : powers) {
        double worst = 0;
        for (int i = 0; i <= 4000; ++i) {
            const double x = i / 4000.0;
            const double got = QelZMath::PowHS(x, p);
            const Chord c = ChordOf(x, p);
            EXPECT_NEAR(got, c.value, 1e-15) << x << "^" << p;
            // A monotonic power never leaves the band of its two neighbouring table points.
            EXPECT_LE(std::fabs(got - std::pow(x, p)), std::fabs(c.y1 - c.y0) + 1e-15) << x << "^" << p;
            worst = std::max(worst, std::fabs(got - std::pow(x, p)));
        }
        // For p >= 2 the second derivative is largest at 1: linear interpolation with step
        // 1/511 errs by at most p (p - 1) / (8 * 511^2).
        if (p >= 2) {
            EXPECT_LE(worst, p * (p - 1) / (8.0 * 511 * 511) * 1.0001) << p;
        }
    }
    const double half = 0.5, g = 2.2;
    EXPECT_NE(QelZMath::PowHS(half, g), std::pow(0.5, 2.2));  // from the table, not the library
    EXPECT_NEAR(QelZMath::PowHS(half, g), std::pow(0.5, 2.2), 2e-6);
}

TEST(QelZMath, PowHSOutsideTheTableRangeIsTheLibraryPower) {
    for (double x : {1.5, -0.25, 7.0, 1.0000001})
        EXPECT_TRUE(SameBits(QelZMath::PowHS(x, 2.2), std::pow(x, 2.2))) << x;
    for (double x : {0.3, 1.7, -4.0}) {
        EXPECT_EQ(QelZMath::PowHS(x, 1.0), x);
        EXPECT_EQ(QelZMath::PowHS(x, 1.0 + 5e-11), x);
    }
    EXPECT_TRUE(std::isnan(QelZMath::PowHS(0.5, NAN)));
    EXPECT_EQ(QelZMath::PowHS(1.0, NAN), 1.0);  // as pow: 1 to any power
    EXPECT_EQ(QelZMath::PowHS(0.0, 2.2), 0.0);
    EXPECT_NEAR(QelZMath::PowHS(1.0, 2.2), 1.0, 1e-15);
}

TEST(QelZMath, PowHSNinthExponentReplacesTheSlotBeforeTheOneUsedLast) {
    // Runs in a fresh thread so that the slots start empty.
    std::thread([] {
        for (int s = 0; s < QelZMath::kPowSlots; ++s) EXPECT_FALSE(QelZMath::PowHSTableExponent(s, nullptr));
        const double x = 0.37;
        for (int i = 0; i < 8; ++i) QelZMath::PowHS(x, 2.0 + i);  // slots 7, 6, ..., 0
        double e = 0;
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(QelZMath::PowHSTableExponent(7 - i, &e));
            EXPECT_EQ(e, 2.0 + i);
        }
        QelZMath::PowHS(x, 20.0);  // last used slot 0: slot 7 (exponent 2) goes
        ASSERT_TRUE(QelZMath::PowHSTableExponent(7, &e));
        EXPECT_EQ(e, 20.0);
        QelZMath::PowHS(x, 4.0);  // found in slot 5, which becomes the last used
        QelZMath::PowHS(x, 21.0);  // replaces slot 4 (exponent 5)
        ASSERT_TRUE(QelZMath::PowHSTableExponent(4, &e));
        EXPECT_EQ(e, 21.0);
        ASSERT_TRUE(QelZMath::PowHSTableExponent(5, &e));
        EXPECT_EQ(e, 4.0);
    }).join();
}

TEST(QelZMath, PowHSGivesIdenticalResultsWhateverTheThreads) {
    // More exponents than slots, including two that differ by less than the tolerance, so that
    // tables are evicted and rebuilt in a different order in every thread.
    std::vector<double> powers;
    for (int i = 0; i < 13; ++i) powers.push_back(0.3 + 0.29 * i);
    powers.push_back(2.2);
    powers.push_back(2.2 * (1 + 3e-11));
    constexpr int kBases = 1500;
    const auto run = [&](int seed, std::vector<double>* out) {
        out->assign(powers.size() * kBases, 0.0);
        for (int step = 0; step < int(out->size()); ++step) {
            const int idx = int((int64_t(step) * 7919 + seed * 104729) % int64_t(out->size()));
            const int pi = idx / kBases, bi = idx % kBases;
            const double b = bi / double(kBases - 1);
            (*out)[idx] = QelZMath::PowHS(b, powers[pi]);
        }
    };
    std::vector<double> reference;
    std::thread([&] { run(0, &reference); }).join();

    constexpr int kThreads = 8;
    std::vector<std::vector<double>> results(kThreads);
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) ts.emplace_back(run, t + 1, &results[t]);
    for (auto& t : ts) t.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), reference.size());
        int mismatches = 0;
        for (size_t i = 0; i < reference.size(); ++i)
            if (!SameBits(results[t][i], reference[i])) ++mismatches;
        EXPECT_EQ(mismatches, 0) << "thread " << t;
    }
}
