#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorMatrix.h"
#include "support/MatrixRows.h"

namespace {

using Pairs = std::vector<_QELZCOLORMATRIX_COLORS>;

using morvelin_test::Rows;

_QELZVECTOR3 Times(const _QELZVECTOR3& v, const _QELZMATRIX3& m) {
    return {v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0), v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1),
            v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2)};
}

// A colour-checker-like set of sources and their images under m.
Pairs MapPairs(const _QELZMATRIX3& m, int count) {
    Pairs p;
    for (int i = 0; i < count; ++i) {
        const _QELZVECTOR3 s = {double(30 + (i * i * 37 + 11 * i) % 180), double(40 + (i * 53) % 170),
                                double(20 + (i * i * i * 71) % 190)};
        p.push_back({s, Times(s, m), 1.0 + (i % 3)});
    }
    return p;
}

// Columns summing to 1: neutral stays neutral.
const _QELZMATRIX3 kMap = Rows({{0.8, 0.1, 0.05}, {0.15, 0.7, 0.15}, {0.05, 0.2, 0.8}});

double MaxDiff(const _QELZMATRIX3& a, const _QELZMATRIX3& b) {
    double d = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::fmax(d, std::fabs(a.At(i, j) - b.At(i, j)));
    return d;
}

TEST(QelZColorMatrix, ThreePairsGiveTheSingleCandidateWithoutDrawing) {
    QelZColorMatrix cm;
    // Not an exact map: the single candidate is still returned, with its own residual.
    Pairs p = MapPairs(kMap, 3);
    p[1].dst.y += 7;
    ASSERT_EQ(cm.SetColorMatching(p.data(), 3), 0);
    _QELZMATRIX3 m;
    double residual = -1;
    ASSERT_EQ(cm.GetColorMatrix(&m, &residual, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cm.GetLastSearchDraws(), 0u);
    _QELZMATRIX3 one;
    ASSERT_EQ(cm.CalcOneMatrix(&one, p[0], p[1], p[2]), 0);
    EXPECT_EQ(MaxDiff(m, one), 0.0);
    EXPECT_DOUBLE_EQ(residual, std::sqrt(cm.EstimateMatrix(one, p.data(), 3, nullptr, nullptr)));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.At(0, j) + m.At(1, j) + m.At(2, j), 1.0, 1e-12);
}

TEST(QelZColorMatrix, ExactLinearMapIsRecovered) {
    QelZColorMatrix cm;
    const Pairs p = MapPairs(kMap, 8);
    ASSERT_EQ(cm.SetColorMatching(p.data(), int32_t(p.size())), 0);
    cm.SetIdenCnt(200);
    _QELZMATRIX3 m;
    double residual = -1;
    ASSERT_EQ(cm.GetColorMatrix(&m, &residual, nullptr, nullptr, nullptr), 0);
    EXPECT_LT(MaxDiff(m, kMap), 1e-6);
    EXPECT_LT(residual, 1e-6);
    EXPECT_GT(cm.GetLastSearchDraws(), 0u);
}

TEST(QelZColorMatrix, SearchImprovesOnTheFirstPopulation) {
    // Noisy targets: the bred result is never worse than the best exact triple.
    Pairs p = MapPairs(kMap, 10);
    for (size_t i = 0; i < p.size(); ++i) p[i].dst.x += (i % 2 ? 4.0 : -3.0);
    QelZColorMatrix first, bred;
    first.SetIdenCnt(0);
    bred.SetIdenCnt(400);
    for (QelZColorMatrix* c : {&first, &bred}) ASSERT_EQ(c->SetColorMatching(p.data(), int32_t(p.size())), 0);
    double r0 = 0, r1 = 0;
    _QELZMATRIX3 m;
    ASSERT_EQ(first.GetColorMatrix(&m, &r0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(bred.GetColorMatrix(&m, &r1, nullptr, nullptr, nullptr), 0);
    EXPECT_LE(r1, r0);
    // A single survivor breeds nothing: the best of the first population.
    QelZColorMatrix single;
    single.SetAlive(1);
    single.SetIdenCnt(50);
    ASSERT_EQ(single.SetColorMatching(p.data(), int32_t(p.size())), 0);
    double r2 = 0;
    ASSERT_EQ(single.GetColorMatrix(&m, &r2, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(r2, r0);
}

// Targets given as white-normalised XYZ (each component over the white's) in reverse order (Z, Y, X) of linear sRGB sources: with
// a to-XYZ matrix the found matrix is turned into one onto linear sRGB, here the identity.
TEST(QelZColorMatrix, ResultConvertedOntoThePrimaries) {
    const _QELZMATRIX3 rgb2xyz = QelZColorCIE::GetsRGB2XYZ(1);  // rows: the primaries' XYZ
    Pairs p;
    for (int i = 0; i < 6; ++i) {
        const _QELZVECTOR3 s = {0.1 + 0.13 * i, 0.9 - 0.11 * i, 0.2 + 0.05 * i * i};
        const _QELZVECTOR3 xyz = Times(_QELZVECTOR3{s.z, s.y, s.x}, rgb2xyz);
        const _QELZVECTOR3 w = Times(_QELZVECTOR3{1, 1, 1}, rgb2xyz);  // the white, Y = 1
        p.push_back({s, {xyz.z / w.z, xyz.y / w.y, xyz.x / w.x}, 1});
    }
    QelZColorMatrix cm;
    cm.SetCalcMethod(QelZColorMatrix::FREE);
    cm.SetIdenCnt(0);
    ASSERT_EQ(cm.SetColorMatching(p.data(), int32_t(p.size())), 0);
    const _QELZMATRIX3 unit = QelZMatrix3::m_unit;
    _QELZMATRIX3 m;
    ASSERT_EQ(cm.GetColorMatrix(&m, nullptr, nullptr, &unit, nullptr), 0);
    EXPECT_LT(MaxDiff(m, unit), 1e-6);
}

TEST(QelZColorMatrix, FailuresAndInvalidation) {
    QelZColorMatrix cm;
    _QELZMATRIX3 m = Rows({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
    double residual = 42;
    EXPECT_EQ(cm.GetColorMatrix(&m, &residual, nullptr, nullptr, nullptr), -1);  // no pairs
    const Pairs p = MapPairs(kMap, 5);
    ASSERT_EQ(cm.SetColorMatching(p.data(), 2), 0);
    EXPECT_EQ(cm.GetColorMatrix(&m, &residual, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(residual, 42.0);
    EXPECT_EQ(m.At(0, 0), 9.0);
    // All sources on one line: no invertible triple.
    Pairs flat;
    for (int i = 1; i <= 4; ++i) flat.push_back({{double(i), double(2 * i), double(3 * i)}, {1, 1, 1}, 1});
    ASSERT_EQ(cm.SetColorMatching(flat.data(), 4), 0);
    EXPECT_EQ(cm.GetColorMatrix(&m, nullptr, nullptr, nullptr, nullptr), -1);
    // A failed SetColorMatching drops the cached matrix as well as the pairs.
    ASSERT_EQ(cm.SetColorMatching(p.data(), 3), 0);
    ASSERT_EQ(cm.GetColorMatrix(&m, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cm.SetColorMatching(p.data(), 0), -1);
    EXPECT_EQ(cm.GetColorMatchingCount(), 0);
    EXPECT_EQ(cm.GetColorMatrix(&m, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(cm.SetClippingLevel(0), -1);
    EXPECT_EQ(cm.GetClippingLevel(), 255.0);
    cm.SetAlive(0);
    ASSERT_EQ(cm.SetColorMatching(p.data(), 5), 0);
    EXPECT_EQ(cm.GetColorMatrix(&m, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(QelZColorMatrix, CachedResultIsKeyedByWhiteAndToXYZ) {
    Pairs p = MapPairs(kMap, 6);
    for (size_t i = 0; i < p.size(); ++i) p[i].dst.z += (i % 2 ? 6.0 : -5.0);
    const _QELZMATRIX3 toXYZ = Rows({{0.18, 0.07, 0.95}, {0.36, 0.72, 0.12}, {0.41, 0.21, 0.02}});
    const _QELZVECTOR3 d65 = {95.047, 100.0, 108.883};
    const _QELZVECTOR3 a = {96.42, 100.0, 82.51};
    auto search = [&](QelZColorMatrix& cm, const _QELZVECTOR3* white) {
        _QELZMATRIX3 m;
        EXPECT_EQ(cm.GetColorMatrix(&m, nullptr, white, &toXYZ, nullptr), 0);
        return m;
    };
    QelZColorMatrix reused, fresh;
    for (QelZColorMatrix* c : {&reused, &fresh}) {
        c->SetEstimateMethod(QelZColorMatrix::CIE_LAB, nullptr);
        c->SetIdenCnt(100);
        ASSERT_EQ(c->SetColorMatching(p.data(), int32_t(p.size())), 0);
    }
    const _QELZMATRIX3 first = search(reused, &d65);
    const _QELZMATRIX3 second = search(reused, &a);
    EXPECT_GT(MaxDiff(first, second), 0.0);  // the white changes the best matrix here
    EXPECT_EQ(MaxDiff(second, search(fresh, &a)), 0.0);
    // Same arguments again: the cache answers.
    EXPECT_EQ(MaxDiff(search(reused, &a), second), 0.0);
    // The same value set again invalidates nothing; a copy carries the result.
    reused.SetFactTH(reused.GetFactTH());
    const QelZColorMatrix copy(reused);
    EXPECT_EQ(MaxDiff(search(const_cast<QelZColorMatrix&>(copy), &a), second), 0.0);
}

TEST(QelZColorMatrix, TwoThreadsFindTheSameMatrixAsOne) {
    Pairs p = MapPairs(kMap, 12);
    for (size_t i = 0; i < p.size(); ++i) p[i].dst.y += double(int(i % 5) - 2) * 3.0;
    auto run = [&p](_QELZMATRIX3* out) {
        QelZColorMatrix cm;
        cm.SetIdenCnt(300);
        cm.SetColorMatching(p.data(), int32_t(p.size()));
        cm.GetColorMatrix(out, nullptr, nullptr, nullptr, nullptr);
    };
    _QELZMATRIX3 alone, t1, t2;
    run(&alone);
    std::thread a(run, &t1), b(run, &t2);
    a.join();
    b.join();
    EXPECT_EQ(MaxDiff(alone, t1), 0.0);
    EXPECT_EQ(MaxDiff(alone, t2), 0.0);
    // One shared object asked from two threads at once: one search, one answer.
    QelZColorMatrix shared;
    shared.SetIdenCnt(300);
    shared.SetColorMatching(p.data(), int32_t(p.size()));
    _QELZMATRIX3 s1, s2;
    std::thread c([&] { shared.GetColorMatrix(&s1, nullptr, nullptr, nullptr, nullptr); });
    std::thread d([&] { shared.GetColorMatrix(&s2, nullptr, nullptr, nullptr, nullptr); });
    c.join();
    d.join();
    EXPECT_EQ(MaxDiff(alone, s1), 0.0);
    EXPECT_EQ(MaxDiff(alone, s2), 0.0);
}

TEST(QelZColorMatrixMeasures, RgbAndEqualEnergy) {
    QelZColorMatrix cm;
    EXPECT_EQ(cm.CalcColorDiff({0, 0, 0}, {0, 0, 0}), 0.0);  // two blacks
    const double w = 1.0 / 3.0;
    const double d = (10 + 20) * w + (10 + 10) * (1.0 - 2 * w) + (10 + 10) * w * 0.5;
    EXPECT_DOUBLE_EQ(cm.CalcColorDiff({10, 10, 10}, {20, 10, 10}), 10 / d * w);
    EXPECT_DOUBLE_EQ(cm.CalcColorDiff2({10, 10, 10}, {20, 10, 10}, nullptr, nullptr), (10 / d * w) * (10 / d * w));
    cm.SetEstimateMethod(QelZColorMatrix::EQUAL_ENERGY, nullptr);
    double weights[3];
    cm.GetEstimateMethod(weights);
    EXPECT_EQ(weights[0], 1.0);
    EXPECT_EQ(weights[1], 1.0);
    // A black colour counts as the neutral 1/3, 1/3.
    EXPECT_EQ(cm.CalcColorDiff2({0, 0, 0}, {5, 5, 5}, nullptr, nullptr), 0.0);
    EXPECT_NEAR(cm.CalcColorDiff2({0, 0, 0}, {0, 0, 6}, nullptr, nullptr), (1.0 / 3 - 1) * (1.0 / 3 - 1) + 1.0 / 9, 1e-15);
    QelZColorMatrix other;
    other.SetEstimateMethod(static_cast<QelZColorMatrix::_ESTIMATE_METHOD>(42), nullptr);
    EXPECT_EQ(other.CalcColorDiff2({0, 0, 0}, {5, 9, 5}, nullptr, nullptr), 0.0);
}

TEST(QelZColorMatrixMeasures, LabLchHueQuadrantWeights) {
    QelZColorMatrix cm;
    const double weights[3] = {1.0, 1.0, 1.0};
    cm.SetEstimateMethod(QelZColorMatrix::CIE_LAB_LCH, weights);
    const _QELZMATRIX3 unit = QelZMatrix3::m_unit;
    const _QELZVECTOR3 white = {100, 100, 100};
    const _QELZVECTOR3 mapped = {40, 45, 30};
    struct Case {
        _QELZVECTOR3 target;  // an XYZ: X against Y gives a*, Y against Z gives b*
        double wC, wH;
    } cases[] = {
        {{80, 50, 20}, 1.0, 1.0},             // a* > 0, b* > 0
        {{80, 50, 80}, 0.25, 6.25},           // a* > 0, b* < 0
        {{20, 50, 20}, 0.25, 1.0},            // a* < 0, b* > 0
        {{20, 50, 50}, 2.25, 1.0 / 6.25},     // a* < 0, b* = 0
        {{50, 50, 80}, 0.25, 6.25},           // a* = 0, b* < 0
    };
    for (const Case& c : cases) {
        _QELZVECTOR3 la, lb;
        ASSERT_EQ(QelZColorCIE::XYZ2LAB(&la, mapped, white), 0);
        ASSERT_EQ(QelZColorCIE::XYZ2LAB(&lb, c.target, white), 0);
        const double dL = la.x - lb.x, da = la.y - lb.y, db = la.z - lb.z;
        const double dC = std::hypot(la.y, la.z) - std::hypot(lb.y, lb.z);
        const double dH2 = da * da + db * db - dC * dC;
        const double want = dL * dL + dC * dC * c.wC + dH2 * c.wH;
        EXPECT_NEAR(cm.CalcColorDiff2(mapped, c.target, &white, &unit), want, 1e-9 * want)
            << c.target.x << "," << c.target.z;
    }
}

TEST(QelZColorMatrix, NormalizeMatrix) {
    const _QELZMATRIX3 m = Rows({{1, 2, 3}, {1, 2, 3}, {2, 4, 6}});  // column sums 4, 8, 12
    struct Case {
        QelZColorMatrix::_CALC_METHOD method;
        double col0;  // the new sum of column 0
        double col2;
    } cases[] = {{QelZColorMatrix::FREE, 4, 12},
                 {QelZColorMatrix::EQUAL_SUM, 8, 8},
                 {QelZColorMatrix::MEAN_SUM_ONE, 0.5, 1.5},
                 {QelZColorMatrix::SUM_ONE, 1, 1}};
    for (const Case& c : cases) {
        _QELZMATRIX3 out = m;
        ASSERT_EQ(QelZColorMatrix::NormalizeMatrix(&out, out, c.method), 0);
        EXPECT_DOUBLE_EQ(out.At(0, 0) + out.At(1, 0) + out.At(2, 0), c.col0) << c.method;
        EXPECT_DOUBLE_EQ(out.At(0, 2) + out.At(1, 2) + out.At(2, 2), c.col2) << c.method;
        EXPECT_DOUBLE_EQ(out.At(2, 1) / out.At(0, 1), 2.0);
    }
    _QELZMATRIX3 out = m;
    const _QELZMATRIX3 negative = Rows({{1, 2, -3}, {1, 2, 0}, {0, 4, 0}});
    EXPECT_EQ(QelZColorMatrix::NormalizeMatrix(&out, negative, QelZColorMatrix::SUM_ONE), -1);
    EXPECT_EQ(out.At(0, 0), 1.0);
}

TEST(QelZColorMatrix, MakeUpIntegerMatrix) {
    int32_t out[9];
    MakeUpIntegerMatrix(out, QelZMatrix3(QelZMatrix3::m_unit));
    const int32_t unit[9] = {1024, 0, 0, 0, 1024, 0, 0, 0, 1024};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], unit[i]) << i;
    QelZMatrix3 m(QelZMatrix3::m_unit);
    m.At(0, 1) = 0.3333;
    m.At(1, 1) = 0.3333;
    m.At(2, 1) = 0.3334;
    MakeUpIntegerMatrix(out, m);
    EXPECT_EQ(out[3], 341);
    EXPECT_EQ(out[4], 342);
    EXPECT_EQ(out[5], 341);
    m.At(0, 2) = 1e300;
    MakeUpIntegerMatrix(out, m);
    EXPECT_EQ(out[6], INT32_MAX);
}

}  // namespace
