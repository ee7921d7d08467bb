#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/runtime/QelZMatrixN.h"

namespace {

using Rows = std::vector<std::vector<double>>;

QelZMatrixN Make(const Rows& rows) {
    QelZMatrixN m;
    EXPECT_EQ(m.SetDimension(int32_t(rows.size()), rows.empty() ? 0 : int32_t(rows[0].size())), 0);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) m.At(int32_t(r), int32_t(c)) = rows[r][c];
    return m;
}

Rows RowsOf(const QelZMatrixN& m) {
    Rows out;
    for (int32_t r = 0; r < m.GetRowCount(); ++r) {
        out.emplace_back();
        for (int32_t c = 0; c < m[r].GetDimension(); ++c) out.back().push_back(m.At(r, c));
    }
    return out;
}

::testing::AssertionResult Near(const Rows& a, const Rows& b, double tol) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "rows " << a.size() << " vs " << b.size();
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) return ::testing::AssertionFailure() << "row " << r << " length";
        for (size_t c = 0; c < a[r].size(); ++c)
            if (!(std::fabs(a[r][c] - b[r][c]) <= tol))
                return ::testing::AssertionFailure() << "(" << r << "," << c << ") " << a[r][c] << " vs " << b[r][c];
    }
    return ::testing::AssertionSuccess();
}

Rows Identity(int n) {
    Rows id(size_t(n), std::vector<double>(size_t(n), 0.0));
    for (int i = 0; i < n; ++i) id[size_t(i)][size_t(i)] = 1.0;
    return id;
}

Rows Mul(const Rows& a, const Rows& b) {
    Rows p(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b[0].size(); ++j)
            for (size_t k = 0; k < b.size(); ++k) p[i][j] += a[i][k] * b[k][j];
    return p;
}

struct InverseCase {
    const char* name;
    Rows in;
    int16_t status;
    Rows expected;  // only for status 0
};

TEST(QelZMatrixNTest, InverseAndPseudoInverseCases) {
    const InverseCase cases[] = {
        {"identity", Identity(3), 0, Identity(3)},
        {"row exchange", {{0, 1}, {1, 0}}, 0, {{0, 1}, {1, 0}}},
        {"general", {{4, 7}, {2, 6}}, 0, {{0.6, -0.7}, {-0.2, 0.4}}},
        {"singular", {{1, 2}, {2, 4}}, -10101, {}},
        {"pivot within the allowance", {{1e-11}}, -10101, {}},
        {"pivot just above it", {{1e-9}}, 0, {{1e9}}},
        {"not square", {{1, 2, 3}, {4, 5, 6}}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QelZMatrixN a = Make(c.in);
        QelZMatrixN out = Make({{42}});
        EXPECT_EQ(a.Rev(&out), c.status);
        EXPECT_TRUE(Near(RowsOf(a), c.in, 0));  // the source is untouched
        if (c.status == 0) {
            EXPECT_TRUE(Near(RowsOf(out), c.expected, 1e-6));
        }
        if (c.status == -1) {
            EXPECT_TRUE(Near(RowsOf(out), {{42}}, 0));  // out unchanged
        }
    }
}

TEST(QelZMatrixNTest, RevIntoItselfAndEmpty) {
    QelZMatrixN a = Make({{4, 7}, {2, 6}});
    ASSERT_EQ(a.Rev(&a), 0);
    EXPECT_TRUE(Near(RowsOf(a), {{0.6, -0.7}, {-0.2, 0.4}}, 1e-12));
    QelZMatrixN empty, out = Make({{1}});
    EXPECT_EQ(empty.Rev(&out), 0);
    EXPECT_EQ(out.GetRowCount(), 0);
    EXPECT_EQ(empty.Rev(nullptr), -1);
}

TEST(QelZMatrixNTest, PseudoInverseOfTallAndWide) {
    const QelZMatrixN tall = Make({{1, 0}, {0, 1}, {0, 0}});
    QelZMatrixN p;
    ASSERT_EQ(tall.CalcPseudoInverse(&p), 0);
    EXPECT_TRUE(Near(RowsOf(p), {{1, 0, 0}, {0, 1, 0}}, 1e-15));
    QelZMatrixN wide = Make({{1, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(wide.CalcPseudoInverse(&wide), 0);  // into itself
    EXPECT_TRUE(Near(RowsOf(wide), {{1, 0}, {0, 1}, {0, 0}}, 1e-15));
    // Rank-deficient: the inner inverse fails and out is left alone.
    const QelZMatrixN flat = Make({{1, 2}, {2, 4}, {3, 6}});
    QelZMatrixN keep = Make({{7}});
    EXPECT_EQ(flat.CalcPseudoInverse(&keep), -10101);
    EXPECT_TRUE(Near(RowsOf(keep), {{7}}, 0));
}

TEST(QelZMatrixNTest, RightPseudoInverseSolvesLeastSquares) {
    // A tall matrix: (MᵀM)⁻¹Mᵀ is its left inverse and equals the general pseudo-inverse.
    const QelZMatrixN tall = Make({{1, 2}, {3, 4}, {5, 7}});
    QelZMatrixN p, q;
    ASSERT_EQ(tall.CalcRightPseudoInverse(&p), 0);
    ASSERT_EQ(tall.CalcPseudoInverse(&q), 0);
    EXPECT_TRUE(Near(RowsOf(p), RowsOf(q), 1e-12));
    EXPECT_TRUE(Near(Mul(RowsOf(p), RowsOf(tall)), Identity(2), 1e-12));
    // Into itself, resizing the rows.
    QelZMatrixN self = tall;
    ASSERT_EQ(self.CalcRightPseudoInverse(&self), 0);
    EXPECT_TRUE(Near(RowsOf(self), RowsOf(q), 1e-12));
    // A wide matrix has a singular MᵀM, as has a rank-deficient one: the inversion's status and
    // the output unchanged.
    for (const Rows& r : {Rows{{1, 0, 0}, {0, 1, 0}}, Rows{{1, 2}, {2, 4}, {3, 6}}}) {
        QelZMatrixN keep = Make({{7}});
        EXPECT_EQ(Make(r).CalcRightPseudoInverse(&keep), -10101);
        EXPECT_TRUE(Near(RowsOf(keep), {{7}}, 0));
    }
    EXPECT_EQ(tall.CalcRightPseudoInverse(nullptr), -1);
}

TEST(QelZMatrixNTest, RandomFullRankPseudoInversesAreOneSidedInverses) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        const int m = 36, n = 3 + trial % 3;
        Rows a(size_t(m), std::vector<double>(size_t(n), 0.0));
        for (auto& row : a)
            for (auto& v : row) v = d(rng);
        QelZMatrixN p;
        ASSERT_EQ(Make(a).CalcPseudoInverse(&p), 0);
        ASSERT_EQ(p.GetRowCount(), n);
        ASSERT_EQ(p.GetColumnCount(), m);
        EXPECT_TRUE(Near(Mul(RowsOf(p), a), Identity(n), 1e-9));  // P · A = I

        Rows w(size_t(n), std::vector<double>(size_t(m), 0.0));  // wide n x 36
        for (auto& row : w)
            for (auto& v : row) v = d(rng);
        QelZMatrixN q;
        ASSERT_EQ(Make(w).CalcPseudoInverse(&q), 0);
        EXPECT_TRUE(Near(Mul(w, RowsOf(q)), Identity(n), 1e-9));  // A · P = I
    }
}

TEST(QelZMatrixNTest, SetDimensionCopyAndRows) {
    struct Case {
        int32_t rows, cols, wantRows, wantCols;
    } const cases[] = {{3, -1, 3, 3}, {0, 5, 0, 0}, {-2, 5, 0, 0}, {2, 4, 2, 4}, {1, 0, 1, 0}};
    for (const auto& c : cases) {
        QelZMatrixN m = Make({{9, 9}});
        EXPECT_EQ(m.SetDimension(c.rows, c.cols), 0);
        EXPECT_EQ(m.GetRowCount(), c.wantRows);
        EXPECT_EQ(m.GetColumnCount(), c.wantCols);
        for (int32_t r = 0; r < m.GetRowCount(); ++r)
            for (int32_t k = 0; k < m[r].GetDimension(); ++k) EXPECT_EQ(m.At(r, k), 0.0);
    }
    const QelZMatrixN a = Make({{1, 2, 3}, {4, 5, 6}});
    QelZMatrixN b(a), c = Make({{0}});
    c = a;
    EXPECT_TRUE(Near(RowsOf(b), RowsOf(a), 0));
    EXPECT_TRUE(Near(RowsOf(c), RowsOf(a), 0));
    b.At(0, 0) = 100;  // deep copies
    EXPECT_EQ(a.At(0, 0), 1);
    c = QelZMatrixN();
    EXPECT_EQ(c.GetRowCount(), 0);
    ASSERT_EQ(c.NewV(2), 0);
    EXPECT_EQ(c.GetRowCount(), 2);
    EXPECT_EQ(c[1].GetDimension(), 0);
    EXPECT_EQ(c.NewV(-1), 0);
    EXPECT_EQ(c.GetRowCount(), 0);
}

}  // namespace
