// The operations that make one conversion curve from others: scaled copy, inverse, composition,
// solving a composition, simplification and smoothing.
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "qelz/curve/QelZCnvPolyLine.h"

namespace {

// A work array of count points, or false when it cannot be had.
bool Obtain(std::vector<_QELZVECTOR2>* v, size_t count) {
    try {
        v->resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

int16_t QelZCnvPolyLine::Set(const QelZCnvPolyLine& source, double xScale, double yScale) {
    const int32_t n = source.GetPointNum();
    if (n < 2) return SetPoint(nullptr, 0, 0);
    // The source is read completely first: it may be this curve.
    std::vector<_QELZVECTOR2> work;
    if (!Obtain(&work, size_t(n))) return -1;
    const _QELZVECTOR2* p = source.GetPoints();
    for (int32_t i = 0; i < n; ++i) {
        const _QELZVECTOR2& q = xScale > 0.0 ? p[i] : p[n - 1 - i];
        work[size_t(i)] = {xScale * q.x, yScale * q.y};
    }
    return SetPoint(work.data(), n, 0);
}

int16_t QelZCnvPolyLine::SetReverse(const QelZCnvPolyLine& source) {
    const int32_t n = source.GetPointNum();
    if (n < 2) return SetPoint(nullptr, 0, 0);
    std::vector<_QELZVECTOR2> work;
    if (!Obtain(&work, size_t(n))) return -1;
    const _QELZVECTOR2* p = source.GetPoints();
    for (int32_t i = 0; i < n; ++i) work[size_t(i)] = {p[i].y, p[i].x};
    return SetPoint(work.data(), n, 1);
}

QelZCnvPolyLine QelZCnvPolyLine::operator*(const QelZCnvPolyLine& p) const {
    QelZCnvPolyLine r;
    const int32_t n = GetPointNum();
    const int32_t m = p.GetPointNum();
    if (n < 2) {
        if (m >= 2) r.SetPoint(p.GetPoints(), m, 0);
        return r;
    }
    if (m < 2) {
        r.SetPoint(GetPoints(), n, 0);
        return r;
    }
    std::vector<_QELZVECTOR2> work;
    if (!Obtain(&work, size_t(m) + size_t(n))) return r;
    const _QELZVECTOR2* pp = p.GetPoints();
    for (int32_t i = 0; i < m; ++i) work[size_t(i)] = {pp[i].x, Convert(pp[i].y, 0)};
    QelZCnvPolyLine inverse;
    if (inverse.SetReverse(p) != 0) return r;
    const _QELZVECTOR2* tp = GetPoints();
    for (int32_t j = 0; j < n; ++j) work[size_t(m + j)] = {inverse.Convert(tp[j].x, 0), tp[j].y};
    r.SetPoint(work.data(), m + n, 1);
    return r;
}

int16_t QelZCnvPolyLine::Solve(QelZCnvPolyLine* result, const QelZCnvPolyLine& a, const QelZCnvPolyLine& b) {
    if (!result) return -1;
    QelZCnvPolyLine inverse;
    const int16_t st = inverse.SetReverse(b);
    if (st != 0) return st;
    const QelZCnvPolyLine composed = inverse * a;
    return result->SetPoint(composed.GetPoints(), composed.GetPointNum(), 0);
}

int16_t QelZCnvPolyLine::Optimize(double tolerance) {
    const int32_t n = GetPointNum();
    if (n <= 4 || !(tolerance > 0.0)) return 0;
    std::vector<_QELZVECTOR2> kept;
    try {
        kept.reserve(size_t(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const _QELZVECTOR2* p = GetPoints();
    kept.push_back(p[0]);
    kept.push_back(p[1]);
    int32_t anchor = 1;
    int32_t k = anchor + 2;
    for (;;) {
        if (k >= n - 2) {
            kept.push_back(p[k - 1]);
            break;
        }
        const _QELZVECTOR2& a = p[anchor];
        const _QELZVECTOR2& q = p[k];
        bool far = false;
        for (int32_t m = anchor + 1; m < k && !far; ++m) {
            const double deviation =
                q.x != a.x ? std::fabs((p[m].x - a.x) * (q.y - a.y) / (q.x - a.x) + a.y - p[m].y)
                           : std::fabs(a.y - p[m].y);
            far = deviation >= tolerance;
        }
        if (far) {
            kept.push_back(p[k - 1]);
            anchor = k - 1;
            k = anchor + 2;
        } else {
            ++k;
        }
    }
    for (int32_t i = k; i < n; ++i) kept.push_back(p[i]);
    if (int32_t(kept.size()) >= n) return 0;
    return SetPoint(kept.data(), int32_t(kept.size()), 0);
}

int16_t QelZCnvPolyLine::Smoothing(double width, double step, double tolerance) {
    const int32_t n = GetPointNum();
    if (n < 2) return 0;
    const double start = m_Points.front().x - width;
    const double end = m_Points.back().x + width + step / 2.0;
    const double c = std::ceil((end - start) / step - 1e-10);
    if (std::isnan(c) || c < double(INT32_MIN) || c > double(INT32_MAX) || c <= 1.0) return 0;
    const int32_t count = int32_t(c);
    std::vector<_QELZVECTOR2> samples;
    try {
        samples.reserve(size_t(count) + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    for (double x = start; x < end && int32_t(samples.size()) <= count; x += step) {
        double sum = Convert(x - width / 2.0, 0);
        sum += Convert(x - width / 4.0, 0);
        sum += Convert(x, 0);
        sum += Convert(x + width / 2.0, 0);
        sum += Convert(x + width / 4.0, 0);
        samples.push_back({x, sum / 5.0});
    }
    const int16_t st = SetPoint(samples.data(), int32_t(samples.size()), 0);
    if (st != 0) return st;
    return Optimize(tolerance);
}
