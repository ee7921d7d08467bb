// The filter-kernel arithmetic: Gaussian lengths, sigmas and taps, normalisation to a power-of-two
// divisor, products, sums, comparisons, text tables and least-squares inverse kernels.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/filter/QelZFilterCalc.h"
#include "qelz/filter/QelZFilterObject1D.h"
#include "qelz/filter/QelZFilterObject2D.h"

namespace {

constexpr double kE = 2.718281828459045;
using Taps = std::vector<int32_t>;

Taps TapsOf(const QelZFilterObject1D& k) { return Taps(k.GetCoefficients(), k.GetCoefficients() + k.GetCount()); }
Taps TapsOf(const QelZFilterObject2D& k) {
    return Taps(k.GetCoefficients(), k.GetCoefficients() + int64_t(k.GetWidth()) * k.GetHeight());
}

QelZFilterObject1D Kernel(const Taps& t, int32_t centre = -1) {
    QelZFilterObject1D k;
    EXPECT_EQ(k.Set(t.data(), int32_t(t.size()), centre), 0);
    return k;
}

TEST(QelZFilterCalc, GaussianLengths) {
    struct Case {
        double sigma;
        uint8_t half;
        int32_t size;
    } cases[] = {{1, 0, 5}, {1, 1, 7}, {2, 0, 11}, {0.7, 0, 5}, {1e-3, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(QelZFilterCalc::CalcGaussianFilterSize(c.sigma, 0.005, kE, c.half), c.size) << c.sigma;
}

TEST(QelZFilterCalc, SearchGuards) {
    // A threshold not above 0, a base not above 1 or a sigma that is not finite: every
    // operation that would search answers -1, and the output kernel stays as it was.
    struct Case {
        double sigma, threshold, base;
    } cases[] = {{1, 0, kE}, {1, -0.1, kE}, {1, 0.005, 1}, {1, 0.005, 0.5}, {NAN, 0.005, kE}, {INFINITY, 0.005, kE},
                 {1, NAN, kE}, {1, 0.005, NAN}};
    const QelZFilterObject1D before = Kernel({1, 2, 1});
    for (const Case& c : cases) {
        EXPECT_EQ(QelZFilterCalc::CalcGaussianFilterSize(c.sigma, c.threshold, c.base, 0), -1);
        if (std::isfinite(c.sigma)) {
            EXPECT_EQ(QelZFilterCalc::CalcGaussianSigma(5, c.threshold, c.base, 0), -1.0);
        }
        QelZFilterObject1D k = Kernel({1, 2, 1});
        EXPECT_EQ(QelZFilterCalc::CalcGaussian(&k, c.sigma, 0, c.threshold, c.base, 0), -1);
        const bool searchable = std::isfinite(c.threshold) && c.threshold > 0 && c.base > 1;
        EXPECT_EQ(QelZFilterCalc::CalcGaussian(&k, -1, 5, c.threshold, c.base, 0), searchable ? 0 : -1);
        QelZFilterObject2D k2;
        EXPECT_EQ(QelZFilterCalc::CalcGaussian(&k2, c.sigma, 0, c.threshold, c.base, 0), -1);
    }
    QelZFilterObject1D k = Kernel({1, 2, 1});
    EXPECT_EQ(QelZFilterCalc::CalcGaussian(&k, 1, 0, 0, kE, 0), -1);
    EXPECT_EQ(TapsOf(k), TapsOf(before));
    EXPECT_EQ(k.GetDiv(), 4);
    // A threshold so small that the length would grow without end is refused too.
    EXPECT_EQ(QelZFilterCalc::CalcGaussianFilterSize(1e6, 1e-300, kE, 0), -1);
}

TEST(QelZFilterCalc, GaussianTaps) {
    struct Case {
        double sigma;
        int32_t size;
        uint8_t half;
        Taps taps;
    } cases[] = {{1, 0, 0, {1785, 8002, 13194, 8002, 1785}},
                 {1, -3, 0, {1785, 8002, 13194, 8002, 1785}},
                 {1, 0, 1, {411, 3038, 8257, 9356, 8257, 3038, 411}},
                 {0.7, 0, 0, {315, 6731, 18676, 6731, 315}}};
    for (const Case& c : cases) {
        QelZFilterObject1D k;
        ASSERT_EQ(QelZFilterCalc::CalcGaussian(&k, c.sigma, c.size, 0.005, kE, c.half), 0);
        EXPECT_EQ(TapsOf(k), c.taps) << c.sigma;
        EXPECT_EQ(k.GetDiv(), 32768);
        EXPECT_EQ(k.GetCenter(), int32_t(c.taps.size() / 2));
    }
    EXPECT_EQ(QelZFilterCalc::CalcGaussian(static_cast<QelZFilterObject1D*>(nullptr), 1, 0, 0.005, kE, 0), -1);
}

TEST(QelZFilterCalc, SigmaFromSize) {
    const double sigma = QelZFilterCalc::CalcGaussianSigma(15, 0.005, kE, 0);
    EXPECT_NEAR(sigma, 3.1365, 5e-4);
    // The largest sigma of that length: a little more gives 17 taps.
    EXPECT_EQ(QelZFilterCalc::CalcGaussianFilterSize(sigma, 0.005, kE, 0), 15);
    EXPECT_EQ(QelZFilterCalc::CalcGaussianFilterSize(sigma * (1 + 1e-6), 0.005, kE, 0), 17);

    QelZFilterObject1D k;
    ASSERT_EQ(QelZFilterCalc::CalcGaussian(&k, -1, 15, 0.005, kE, 0), 0);
    ASSERT_EQ(k.GetCount(), 15);
    int64_t sum = 0;
    for (int32_t v : TapsOf(k)) sum += v;
    EXPECT_EQ(sum, 32768);
    EXPECT_EQ(k.GetDiv(), 32768);
    for (int32_t i = 0; i < 15; ++i) EXPECT_LE(k.GetCoefficients()[i], k.GetCoefficients()[7]) << i;

    // Refusals: even sizes, 1, and sizes beyond the length of sigma 100.
    const int32_t longest = QelZFilterCalc::CalcGaussianFilterSize(100, 0.005, kE, 0);
    for (int32_t size : {0, 1, 2, 4, 16, -3, longest + 2})
        EXPECT_EQ(QelZFilterCalc::CalcGaussianSigma(size, 0.005, kE, 0), -1.0) << size;
    EXPECT_GT(QelZFilterCalc::CalcGaussianSigma(longest, 0.005, kE, 0), 0.0);
    QelZFilterObject1D keep = Kernel({1, 2, 1});
    EXPECT_EQ(QelZFilterCalc::CalcGaussian(&keep, 0, 4, 0.005, kE, 0), -1);
    EXPECT_EQ(keep.GetCount(), 3);
}

TEST(QelZFilterCalc, SetWithNormalizePicksThePowerOfTwo) {
    struct Case {
        std::vector<double> w;
        Taps taps;
        int32_t div;
    } cases[] = {{{-1, -1, 5, -1, -1}, {-2048, -2048, 10240, -2048, -2048}, 2048},
                 {{-1, 3, -1}, {-4096, 12288, -4096}, 4096},
                 {{1, 2, 1}, {8192, 16384, 8192}, 32768},
                 {{1, 1, 1}, {10923, 10922, 10923}, 32768}};
    for (const Case& c : cases) {
        QelZFilterObject1D k;
        ASSERT_EQ(k.SetWithNormalize(c.w.data(), int32_t(c.w.size()), -1), 0);
        EXPECT_EQ(TapsOf(k), c.taps);
        EXPECT_EQ(k.GetDiv(), c.div);
    }
    // Refusals keep the kernel: a centre beyond the end, weights whose absolute sum needs a
    // divisor below 256, weights summing to 0, weights that are not finite.
    QelZFilterObject1D k = Kernel({1, 2, 1});
    const double far[] = {-100, 201, -100};
    const double zero[] = {1, -2, 1};
    const double nan[] = {1, NAN, 1};
    EXPECT_EQ(k.SetWithNormalize(far, 3, 3), -1);
    EXPECT_EQ(k.SetWithNormalize(far, 3, -1), -1);
    EXPECT_EQ(k.SetWithNormalize(zero, 3, -1), -1);
    EXPECT_EQ(k.SetWithNormalize(nan, 3, -1), -1);
    EXPECT_EQ(TapsOf(k), (Taps{1, 2, 1}));
    // Null weights: a zero kernel of that length; a count of 0: an empty one.
    ASSERT_EQ(k.SetWithNormalize(static_cast<const double*>(nullptr), 3, -1), 0);
    EXPECT_EQ(TapsOf(k), (Taps{0, 0, 0}));
    ASSERT_EQ(k.SetWithNormalize(far, 0, -1), 0);
    EXPECT_EQ(k.GetCount(), 0);
}

TEST(QelZFilterCalc, ProductSumAndConvolution) {
    const QelZFilterObject1D k121 = Kernel({1, 2, 1});
    QelZFilterObject2D p;
    ASSERT_EQ(QelZFilterCalc::CalcMul(&p, k121, k121), 0);
    EXPECT_EQ(TapsOf(p), (Taps{2048, 4096, 2048, 4096, 8192, 4096, 2048, 4096, 2048}));
    EXPECT_EQ(p.GetDiv(), 32768);
    EXPECT_EQ(p.GetWidth(), 3);
    EXPECT_EQ(p.GetCenterX(), 1);
    EXPECT_EQ(p.GetCenterY(), 1);

    // 2 x impulse minus the blur: an unsharp mask with divisor 8192, built into the input itself.
    QelZFilterObject2D u = p;
    ASSERT_EQ(QelZFilterCalc::CalcAdd(&u, 2, u, -1), 0);
    EXPECT_EQ(TapsOf(u), (Taps{-512, -1024, -512, -1024, 14336, -1024, -512, -1024, -512}));
    EXPECT_EQ(u.GetDiv(), 8192);

    // The same through the weighted sum of an impulse kernel and the blur.
    QelZFilterObject2D one, s;
    const int32_t impulse[] = {1};
    ASSERT_EQ(one.Set(impulse, 1, 1, 0, 0), 0);
    ASSERT_EQ(QelZFilterCalc::CalcAdd(&s, one, p, 2, -1), 0);
    EXPECT_EQ(TapsOf(s), TapsOf(u));
    EXPECT_EQ(s.GetCenterX(), 1);
    // Off-centre kernels: the union of the rectangles, the centre on a's centre.
    QelZFilterObject2D a, b;
    const int32_t ta[] = {1, 1};
    ASSERT_EQ(a.Set(ta, 2, 1, 0, 0), 0);
    ASSERT_EQ(b.Set(ta, 2, 1, 1, 0), 0);
    ASSERT_EQ(QelZFilterCalc::CalcAdd(&s, a, b, 1, 1), 0);
    EXPECT_EQ(TapsOf(s), (Taps{8192, 16384, 8192}));
    EXPECT_EQ(s.GetCenterX(), 1);

    // Full convolution of (1, 2, 1)² with the impulse is itself; with itself it is the 5 x 5
    // product of (1, 4, 6, 4, 1).
    QelZFilterObject2D c;
    ASSERT_EQ(QelZFilterCalc::CalcMul(&c, p, one), 0);
    EXPECT_EQ(TapsOf(c), TapsOf(p));
    ASSERT_EQ(QelZFilterCalc::CalcMul(&c, p, p), 0);
    QelZFilterObject2D e;
    const QelZFilterObject1D k14641 = Kernel({1, 4, 6, 4, 1});
    ASSERT_EQ(QelZFilterCalc::CalcMul(&e, k14641, k14641), 0);
    EXPECT_EQ(TapsOf(c), TapsOf(e));
    EXPECT_EQ(c.GetCenterX(), 2);
    EXPECT_EQ(c.GetCenterY(), 2);

    // Refusals leave the output alone.
    QelZFilterObject1D empty;
    QelZFilterObject2D empty2, zeroSum;
    ASSERT_EQ(zeroSum.Set(nullptr, 3, 3, -1, -1), 0);
    EXPECT_EQ(QelZFilterCalc::CalcMul(&c, k121, empty), -1);
    EXPECT_EQ(QelZFilterCalc::CalcMul(&c, p, empty2), -1);
    EXPECT_EQ(QelZFilterCalc::CalcAdd(&c, p, zeroSum, 1, 1), -1);
    EXPECT_EQ(QelZFilterCalc::CalcAdd(&c, zeroSum, p, 1, 1), -1);
    EXPECT_EQ(QelZFilterCalc::CalcAdd(&c, 1, empty2, 1), -1);
    EXPECT_EQ(TapsOf(c), TapsOf(e));
}

TEST(QelZFilterCalc, CompareAndText) {
    const QelZFilterObject1D a = Kernel({1, 2, 1});
    const QelZFilterObject1D one = Kernel({1});
    EXPECT_EQ(a.Compare(a), 0.0);
    EXPECT_DOUBLE_EQ(a.Compare(one), 0.375);
    EXPECT_DOUBLE_EQ(one.Compare(a), 0.375);
    EXPECT_DOUBLE_EQ(a.Compare(QelZFilterObject1D()), 0.375);  // an empty kernel counts as zeros
    // Centres line up: (1, 1) centred at 0 against (1, 1) centred at 1 differ everywhere.
    EXPECT_DOUBLE_EQ(Kernel({1, 1}, 0).Compare(Kernel({1, 1}, 1)), 0.25 + 0 + 0.25);

    EXPECT_EQ(std::string(static_cast<const char*>(a.FormatString())),
              "   0 |   1 |   2 |\n    1|    2|    1|\nnDiv=4 nCenter=1\n");
    EXPECT_EQ(std::string(static_cast<const char*>(QelZFilterObject1D().FormatString())), "");
    QelZFilterObject2D p;
    const int32_t t[] = {1, 2, 3, 4};
    ASSERT_EQ(p.Set(t, 2, 2, 1, 0), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(p.FormatString(0, 0))),
              "Size\t2\t2\nnDiv\t10\nCenter\t1\t0\n   |   0 |   1 |\n 0 |    1|    2|\n 1 |    3|    4|\n");
    EXPECT_EQ(std::string(static_cast<const char*>(p.FormatString(1, 1))),
              "Size\t2\t2\nnDiv\t10\nCenter\t1\t0\n   \t   0 \t   1 \t\n 0 \t0.100000\t0.200000\t\n"
              " 1 \t0.300000\t0.400000\t\n");
}

// The convolution of two kernels at their centres, in real values, as offsets from the centre.
std::vector<double> Convolve(const QelZFilterObject1D& a, const QelZFilterObject1D& b, int32_t* centre) {
    std::vector<double> r(size_t(a.GetCount() + b.GetCount() - 1), 0.0);
    for (int32_t i = 0; i < a.GetCount(); ++i)
        for (int32_t j = 0; j < b.GetCount(); ++j)
            r[size_t(i + j)] += double(a.GetCoefficients()[i]) / a.GetDiv() * double(b.GetCoefficients()[j]) / b.GetDiv();
    *centre = a.GetCenter() + b.GetCenter();
    return r;
}

TEST(QelZFilterCalc, InverseOfTheGaussian) {
    QelZFilterObject1D g;
    ASSERT_EQ(QelZFilterCalc::CalcGaussian(&g, 0.7, 0, 0.005, kE, 0), 0);

    // With fixed extra taps the inverse convolved with the Gaussian is close to an impulse,
    // and closer with more taps.
    double lastErr = 1e9;
    for (int32_t extra : {0, 2, 4}) {
        QelZFilterObject1D inv;
        ASSERT_EQ(QelZFilterCalc::CalcInverse(&inv, g, extra, 0.01), 0);
        EXPECT_EQ(inv.GetCount(), 5 + 2 * extra);
        EXPECT_EQ(inv.GetCenter(), (5 + 2 * extra) / 2);
        EXPECT_LT(inv.GetDiv(), 32768);  // negative taps: a smaller divisor
        int32_t c = 0;
        const std::vector<double> r = Convolve(inv, g, &c);
        double err = 0;
        for (size_t i = 0; i < r.size(); ++i) err += std::pow(r[i] - (int32_t(i) == c ? 1.0 : 0.0), 2);
        EXPECT_LT(err, lastErr) << extra;
        lastErr = err;
    }

    // Automatic: the candidate whose own inverse is closest to the Gaussian, or the first within
    // the tolerance, as every candidate's error recomputed here confirms.
    QelZFilterObject1D automatic;
    ASSERT_EQ(QelZFilterCalc::CalcInverse(&automatic, g, -1, 0.01), 0);
    double best = 1e10;
    Taps chosen;
    for (int32_t extra = 0; extra <= 10; ++extra) {
        QelZFilterObject1D cand, twice;
        ASSERT_EQ(QelZFilterCalc::CalcInverse(&cand, g, extra, 0), 0);
        ASSERT_EQ(QelZFilterCalc::CalcInverse(&twice, cand, 0, 0), 0);
        const double err = std::sqrt(g.Compare(twice));
        if (err < best) {
            best = err;
            chosen = TapsOf(cand);
            if (err <= 0.01) break;
        }
    }
    EXPECT_EQ(TapsOf(automatic), chosen);
    // A zero tolerance runs every candidate and keeps the best.
    QelZFilterObject1D exhaustive;
    ASSERT_EQ(QelZFilterCalc::CalcInverse(&exhaustive, g, -1, 0), 0);
    double bestAll = 1e10;
    for (int32_t extra = 0; extra <= 10; ++extra) {
        QelZFilterObject1D cand, twice;
        ASSERT_EQ(QelZFilterCalc::CalcInverse(&cand, g, extra, 0), 0);
        ASSERT_EQ(QelZFilterCalc::CalcInverse(&twice, cand, 0, 0), 0);
        const double err = std::sqrt(g.Compare(twice));
        if (err < bestAll) bestAll = err, chosen = TapsOf(cand);
    }
    EXPECT_EQ(TapsOf(exhaustive), chosen);

    // Refusals: even lengths, lengths of 2 or less, a null output.
    QelZFilterObject1D keep = Kernel({1, 2, 1});
    for (const Taps& t : {Taps{1, 2, 2, 1}, Taps{1, 1}, Taps{1}, Taps{}}) {
        QelZFilterObject1D in;
        in.Set(t.data(), int32_t(t.size()), -1);
        EXPECT_EQ(QelZFilterCalc::CalcInverse(&keep, in, -1, 0.01), -1);
        EXPECT_EQ(QelZFilterCalc::CalcInverse(&keep, in, 1, 0.01), -1);
    }
    EXPECT_EQ(TapsOf(keep), (Taps{1, 2, 1}));
    EXPECT_EQ(QelZFilterCalc::CalcInverse(static_cast<QelZFilterObject1D*>(nullptr), g, -1, 0.01), -1);
}

TEST(QelZFilterCalc, TwoDimensionalGaussianAndInverse) {
    QelZFilterObject2D g2;
    ASSERT_EQ(QelZFilterCalc::CalcGaussian(&g2, 1, 0, 0.005, kE, 0), 0);
    EXPECT_EQ(g2.GetWidth(), 5);
    EXPECT_EQ(g2.GetHeight(), 5);
    EXPECT_EQ(g2.GetDiv(), 32768);
    EXPECT_EQ(g2.GetCenterX(), 2);
    // Symmetric, largest in the middle.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(g2.At(x, y), g2.At(y, x));
            EXPECT_EQ(g2.At(x, y), g2.At(4 - x, y));
            EXPECT_LE(g2.At(x, y), g2.At(2, 2));
        }

    // The inverse of the sigma 0.7 square Gaussian (sigma 1 needs a divisor below 256).
    QelZFilterObject2D g07, inv;
    ASSERT_EQ(QelZFilterCalc::CalcGaussian(&g07, 0.7, 0, 0.005, kE, 0), 0);
    EXPECT_EQ(QelZFilterCalc::CalcInverse(&inv, g2, 0, 0), -1);
    ASSERT_EQ(QelZFilterCalc::CalcInverse(&inv, g07, 0, 0), 0);
    EXPECT_EQ(inv.GetWidth(), 5);
    EXPECT_EQ(inv.GetCenterY(), 2);
    EXPECT_GT(inv.At(2, 2), 0);
    EXPECT_LT(inv.At(2, 1), 0);

    // Refused: a 5 x 7 kernel centred at (2, 3), an even width, an off-centre kernel.
    QelZFilterObject2D k57, k44, off;
    ASSERT_EQ(k57.Set(nullptr, 5, 7, 2, 3), 0);
    ASSERT_EQ(k44.Set(nullptr, 4, 4, -1, -1), 0);
    const std::vector<int32_t> ones(9, 1);
    ASSERT_EQ(off.Set(ones.data(), 3, 3, 0, 1), 0);
    for (const QelZFilterObject2D* k : {&k57, &k44, &off}) EXPECT_EQ(QelZFilterCalc::CalcInverse(&inv, *k, 0, 0), -1);
    EXPECT_EQ(inv.GetWidth(), 5);
}

TEST(QelZFilterObject2D, SetAndEmpty) {
    QelZFilterObject2D k;
    EXPECT_EQ(k.GetWidth(), 0);
    EXPECT_EQ(k.GetCoefficients(), nullptr);
    const int32_t t[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(k.Set(t, 3, 2, -1, -1), 0);
    EXPECT_EQ(k.GetDiv(), 21);
    EXPECT_EQ(k.GetCenterX(), 1);
    EXPECT_EQ(k.GetCenterY(), 1);
    EXPECT_EQ(k.At(2, 1), 6);
    EXPECT_EQ(k.Set(t, 3, 2, 3, 0), -1);
    EXPECT_EQ(k.Set(t, 3, 2, 0, 2), -1);
    EXPECT_EQ(k.GetDiv(), 21);
    ASSERT_EQ(k.Set(t, 0, 2, -1, -1), 0);
    EXPECT_EQ(k.GetWidth(), 0);
    EXPECT_EQ(k.GetHeight(), 0);
    EXPECT_EQ(k.GetCoefficients(), nullptr);
    EXPECT_EQ(k.Set(t, 0, 0, 0, -1), -1);
    // Weights: the centre defaults and takes the remainder.
    const double w[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(k.SetWithNormalize(w, 3, 3, -1, -1), 0);
    EXPECT_EQ(k.At(1, 1), 32768 - 8 * 3641);
    EXPECT_EQ(k.GetDiv(), 32768);
    EXPECT_EQ(k.SetWithNormalize(w, 3, 3, 3, 0), -1);
}

}  // namespace
