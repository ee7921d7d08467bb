#include "qelz/runtime/QelZMatrixN.h"

#include <cmath>
#include <new>
#include <utility>

#include "qelz/runtime/QelZMath.h"

QelZMatrixN::QelZMatrixN(const QelZMatrixN& other) noexcept : QelZMatrixN() { *this = other; }

QelZMatrixN& QelZMatrixN::operator=(const QelZMatrixN& other) noexcept {
    if (this == &other) return *this;
    if (m_count != other.m_count) {
        DeleteV();
        if (NewV(other.m_count) != 0) return *this;
    }
    for (int32_t r = 0; r < m_count; ++r) {
        m_v[r] = other.m_v[r];
        // A row that could not be copied leaves the matrix empty rather than ragged.
        if (m_v[r].GetDimension() != other.m_v[r].GetDimension()) {
            DeleteV();
            break;
        }
    }
    return *this;
}

int16_t QelZMatrixN::NewV(int32_t rows) noexcept {
    DeleteV();
    if (rows <= 0) return 0;
    m_v = new (std::nothrow) QelZVectorN[size_t(rows)];
    if (!m_v) return -1;
    m_count = rows;
    return 0;
}

void QelZMatrixN::DeleteV() noexcept {
    delete[] m_v;
    m_v = nullptr;
    m_count = 0;
}

int16_t QelZMatrixN::SetDimension(int32_t rows, int32_t cols) noexcept {
    if (rows < 0) rows = 0;
    DeleteV();
    if (rows == 0) return 0;
    if (NewV(rows) != 0) return -1;
    const int32_t n = cols < 0 ? rows : cols;
    for (int32_t r = 0; r < rows; ++r) {
        if (m_v[r].SetDimension(n) != 0) {
            DeleteV();
            return -1;
        }
    }
    return 0;
}

namespace {

// The transpose of a (rows x cols, cols from row 0).
int16_t Transpose(const QelZMatrixN& a, QelZMatrixN* t) {
    const int32_t m = a.GetRowCount(), n = a.GetColumnCount();
    if (t->SetDimension(n, m) != 0) return -1;
    for (int32_t i = 0; i < m; ++i)
        for (int32_t k = 0; k < n && k < a[i].GetDimension(); ++k) t->At(k, i) = a.At(i, k);
    return 0;
}

// p = a · b: a product row is computed only where a's row length equals b's row count; other
// rows stay zero.
int16_t Product(const QelZMatrixN& a, const QelZMatrixN& b, QelZMatrixN* p) {
    const int32_t m = a.GetRowCount(), n = b.GetColumnCount(), inner = b.GetRowCount();
    if (p->SetDimension(m, n) != 0) return -1;
    for (int32_t i = 0; i < m; ++i) {
        if (a[i].GetDimension() != inner) continue;
        for (int32_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int32_t k = 0; k < inner; ++k)
                if (j < b[k].GetDimension()) sum += a.At(i, k) * b.At(k, j);
            p->At(i, j) = sum;
        }
    }
    return 0;
}

}  // namespace

int16_t QelZMatrixN::Rev(QelZMatrixN* out) const noexcept {
    if (!out) return -1;
    const int32_t n = m_count;
    if (n != GetColumnCount()) return -1;
    // Every row must be as long as the matrix is wide.
    for (int32_t r = 0; r < n; ++r)
        if (m_v[r].GetDimension() != n) return -1;
    QelZMatrixN w(*this);
    if (w.m_count != n) return -1;
    if (out->SetDimension(n, n) != 0) return -1;
    QelZMatrixN& id = *out;
    for (int32_t i = 0; i < n; ++i) id.At(i, i) = 1.0;

    for (int32_t i = 0; i < n; ++i) {
        int32_t best = i;
        double bestAbs = std::fabs(w.At(i, i));
        for (int32_t k = i + 1; k < n; ++k) {
            const double a = std::fabs(w.At(k, i));
            if (a > bestAbs) best = k, bestAbs = a;
        }
        if (best != i) {
            std::swap(w.m_v[i], w.m_v[best]);
            std::swap(id.m_v[i], id.m_v[best]);
        }
        const double p = w.At(i, i);
        if (std::fabs(p) <= QelZMath::m_allowance) return -10101;
        w.At(i, i) = 1.0;
        for (int32_t l = i + 1; l < n; ++l) w.At(i, l) /= p;
        for (int32_t l = 0; l < n; ++l) id.At(i, l) /= p;
        for (int32_t l = i + 1; l < n; ++l) {
            const double f = w.At(l, i);
            w.At(l, i) = 0.0;
            for (int32_t m = i + 1; m < n; ++m) w.At(l, m) -= f * w.At(i, m);
            for (int32_t m = 0; m < n; ++m) id.At(l, m) -= f * id.At(i, m);
        }
    }
    for (int32_t j = n - 1; j >= 1; --j) {
        for (int32_t r = j - 1; r >= 0; --r) {
            const double f = w.At(r, j);
            w.At(r, j) = 0.0;
            for (int32_t l = j + 1; l < n; ++l) w.At(r, l) -= f * w.At(j, l);
            for (int32_t m = 0; m < n; ++m) id.At(r, m) -= f * id.At(j, m);
        }
    }
    return 0;
}

int16_t QelZMatrixN::CalcPseudoInverse(QelZMatrixN* out) const noexcept {
    if (!out) return -1;
    const int32_t m = m_count, n = GetColumnCount();
    if (m == n) return Rev(out);
    QelZMatrixN t, g, h, r;
    if (Transpose(*this, &t) != 0) return -1;
    if (m > n) {
        if (Product(t, *this, &g) != 0) return -1;
        const int16_t st = g.Rev(&h);
        if (st != 0) return st;
        if (Product(h, t, &r) != 0) return -1;
    } else {
        if (Product(*this, t, &g) != 0) return -1;
        const int16_t st = g.Rev(&h);
        if (st != 0) return st;
        if (Product(t, h, &r) != 0) return -1;
    }
    *out = r;
    if (out->m_count != r.m_count) return -1;
    return 0;
}

int16_t QelZMatrixN::CalcRightPseudoInverse(QelZMatrixN* out) const noexcept {
    if (!out) return -1;
    QelZMatrixN t, a, inv, r;
    if (Transpose(*this, &t) != 0) return -1;
    if (Product(t, *this, &a) != 0) return -1;
    const int16_t st = a.Rev(&inv);
    if (st != 0) return st;
    if (Product(inv, t, &r) != 0) return -1;
    *out = r;
    if (out->m_count != r.m_count) return -1;
    return 0;
}
