#include "qelz/curve/QelZCnvPolyLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "qelz/curve/QelZSpline.h"
#include "qelz/runtime/QelZMath.h"

namespace {

// Lists up to this length are sorted by exchanges; longer ones by the library sort.
constexpr int32_t kShortList = 15;
// Parameter step of the spline laid through a curve (the curve lives on the unit square).
constexpr double kSplineStep = 0.01;

bool IsNonDecreasing(const _QELZVECTOR2* p, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (p[i].x < p[i - 1].x) return false;
    return true;
}

// A strict weak order on x even with NaN (NaN after every number), so the sort stays within the
// array whatever the data.
bool XBefore(const _QELZVECTOR2& a, const _QELZVECTOR2& b) {
    if (std::isnan(a.x)) return false;
    if (std::isnan(b.x)) return true;
    return a.x < b.x;
}

void SortByX(_QELZVECTOR2* p, int32_t count) {
    if (count > kShortList) {
        std::stable_sort(p, p + count, XBefore);
        return;
    }
    for (int32_t j = 0; j + 1 < count; ++j)
        for (int32_t k = j + 1; k < count; ++k)
            if (p[j].x > p[k].x) std::swap(p[j], p[k]);
}

// Evens the vertical steps at both ends (count >= 2). Running minima and maxima start at the
// end point's y and are replaced only by a strictly smaller (larger) y, so a NaN y inside a run
// is overwritten by the run's value.
void EvenEndRuns(_QELZVECTOR2* p, int32_t count) {
    // Start run: the points after point 0 whose x is not greater than the first x.
    const double x0 = p[0].x;
    int32_t m = 0;
    while (m + 1 < count && !(p[m + 1].x > x0)) ++m;
    if (m > 0) {
        double low = p[0].y;
        for (int32_t i = 1; i <= m; ++i)
            if (p[i].y < low) low = p[i].y;
        for (int32_t i = 1; i <= m; ++i) p[i].y = low;
    }
    // End run: the points before the last whose x is not less than the last x.
    const int32_t last = count - 1;
    const double xL = p[last].x;
    int32_t k = last;
    while (k > 0 && !(p[k - 1].x < xL)) --k;
    if (k < last) {
        double high = p[last].y;
        for (int32_t i = last - 1; i >= k; --i)
            if (p[i].y > high) high = p[i].y;
        for (int32_t i = k; i < last; ++i) p[i].y = high;
    }
}

double Limit01(double v) {
    if (v < 0.0) return 0.0;
    if (v > 1.0) return 1.0;
    return v;
}

// The straight line through p and q at x (p.y when both share one x).
double LineThrough(const _QELZVECTOR2& p, const _QELZVECTOR2& q, double x) {
    if (q.x == p.x) return p.y;
    return p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x);
}

double Length(const _QELZVECTOR2& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

// |a - b| <= |a| * tolerance.
bool SamePoint(const _QELZVECTOR2& a, const _QELZVECTOR2& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy) <= Length(a) * QelZMath::m_allowance;
}

bool WithinOf(double v, double c) {
    const double tol = std::fabs(c * QelZMath::m_allowance);
    return c - tol <= v && v <= c + tol;
}

}  // namespace

int comp_func(const void* a, const void* b) {
    return static_cast<const _QELZVECTOR2*>(a)->x > static_cast<const _QELZVECTOR2*>(b)->x ? 1 : -1;
}

// --- Life -------------------------------------------------------------------------------------------

QelZCnvPolyLine::QelZCnvPolyLine() noexcept : m_nHint(-1), m_nSplineState(kSplineNone), m_Line{} {}

QelZCnvPolyLine::QelZCnvPolyLine(const QelZCnvPolyLine& other) : QelZCnvPolyLine() {
    SetPoint(other.GetPoints(), other.GetPointNum(), 0);
}

QelZCnvPolyLine::QelZCnvPolyLine(QelZCnvPolyLine&& other) noexcept : QelZCnvPolyLine() {
    m_Points.swap(other.m_Points);
    other.ResetCaches();
}

QelZCnvPolyLine& QelZCnvPolyLine::operator=(const QelZCnvPolyLine& other) {
    if (this != &other) SetPoint(other.GetPoints(), other.GetPointNum(), 0);
    return *this;
}

QelZCnvPolyLine& QelZCnvPolyLine::operator=(QelZCnvPolyLine&& other) noexcept {
    if (this != &other) {
        m_Points.swap(other.m_Points);
        std::vector<_QELZVECTOR2>().swap(other.m_Points);
        ResetCaches();
        other.ResetCaches();
    }
    return *this;
}

QelZCnvPolyLine::~QelZCnvPolyLine() = default;

int16_t QelZCnvPolyLine::Assign(const QelZCnvPolyLine& other) {
    if (this == &other) return 0;
    return SetPoint(other.GetPoints(), other.GetPointNum(), 0);
}

void QelZCnvPolyLine::ResetCaches() noexcept {
    m_nHint.store(-1, std::memory_order_relaxed);
    m_nSplineState.store(kSplineNone, std::memory_order_relaxed);
}

// --- Points -----------------------------------------------------------------------------------------

int16_t QelZCnvPolyLine::SetPoint(const _QELZVECTOR2* points, int32_t count, uint8_t bSort) {
    if (count == 0) {
        std::vector<_QELZVECTOR2>().swap(m_Points);
        m_nSplineState.store(kSplineNone, std::memory_order_relaxed);
        return 0;
    }
    if (count < 2 || !points) return -1;
    if (count == GetPointNum()) {
        // The same count reuses the array; the points may be the curve's own.
        std::memmove(m_Points.data(), points, sizeof(_QELZVECTOR2) * size_t(count));
    } else {
        std::vector<_QELZVECTOR2> copy(points, points + count);
        m_Points.swap(copy);
    }
    _QELZVECTOR2* p = m_Points.data();
    if (bSort && !IsNonDecreasing(p, count)) SortByX(p, count);
    EvenEndRuns(p, count);
    ResetCaches();
    return 0;
}

int16_t QelZCnvPolyLine::AddPoint(const _QELZVECTOR2* points, int32_t count) {
    if (!points || count <= 0) return -1;
    const int32_t have = GetPointNum();
    if (have == 0 || int64_t(have) + count < 2 || int64_t(have) + count > INT32_MAX) return -1;
    std::vector<_QELZVECTOR2> all;
    all.reserve(size_t(have) + size_t(count));
    all.insert(all.end(), m_Points.begin(), m_Points.end());
    all.insert(all.end(), points, points + count);
    return SetPoint(all.data(), int32_t(all.size()), 1);
}

// --- Evaluation -------------------------------------------------------------------------------------

double QelZCnvPolyLine::Convert(const double& x, uint8_t bClip) const {
    const int32_t n = GetPointNum();
    if (n < 2) return x;
    const _QELZVECTOR2* p = m_Points.data();
    if (bClip) {
        if (x < p[0].x) return p[0].y;
        if (x > p[n - 1].x) return p[n - 1].y;
    }
    // Binary search for the largest e in [0, n-2] with x(e) <= x, starting at the hint.
    int32_t lo = 0;
    int32_t hi = n - 2;
    const int32_t hint = m_nHint.load(std::memory_order_relaxed);
    int32_t e = hint < 0 || hint > hi ? (n - 1) / 2 : hint;
    for (;;) {
        if (x >= p[e].x) {
            if (e >= hi || x < p[e + 1].x) break;
            lo = e;
            e = (hi + e + 1) / 2;
        } else {
            if (lo >= e) break;
            if (x >= p[e - 1].x) {
                --e;
                break;
            }
            hi = e - 1;
            e = (lo + e - 1) / 2;
        }
    }
    // Written only when it moves: threads sampling one curve do not contend for its cache line.
    if (e != hint) m_nHint.store(e, std::memory_order_relaxed);
    const double dx = p[e + 1].x - p[e].x;
    double v = dx != 0.0 ? p[e].y + (x - p[e].x) * (p[e + 1].y - p[e].y) / dx : p[e].y;
    if (bClip) v = Limit01(v);
    return v;
}

uint8_t QelZCnvPolyLine::PrepareSpline() const {
    const uint8_t state = m_nSplineState.load(std::memory_order_acquire);
    if (state != kSplineNone) return state;
    std::lock_guard<std::mutex> guard(m_SplineLock);
    uint8_t again = m_nSplineState.load(std::memory_order_relaxed);
    if (again != kSplineNone) return again;

    // The control points without neighbours that coincide within the tolerance.
    const int32_t n = GetPointNum();
    std::vector<double> xs, ys;
    xs.reserve(size_t(n));
    ys.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const _QELZVECTOR2& q = m_Points[size_t(i)];
        if (i > 0) {
            const _QELZVECTOR2& prev = m_Points[size_t(i - 1)];
            const double dx = q.x - prev.x;
            const double dy = q.y - prev.y;
            if (!(std::sqrt(dx * dx + dy * dy) > Length(prev) * QelZMath::m_allowance)) continue;
        }
        xs.push_back(q.x);
        ys.push_back(q.y);
    }
    if (!m_pSpline) m_pSpline.reset(new QelZSpline);
    uint8_t outcome = kSplineFailed;
    if (m_pSpline->Init(int32_t(xs.size()), xs.data(), ys.data(), kSplineStep, 0) > 0) {
        outcome = kSplineReady;
    } else if (xs.size() == 2) {
        m_Line[0] = {xs[0], ys[0]};
        m_Line[1] = {xs[1], ys[1]};
        outcome = kSplineLine;
    }
    m_nSplineState.store(outcome, std::memory_order_release);
    return outcome;
}

int16_t QelZCnvPolyLine::SetSplinePoint() const {
    if (GetPointNum() < 2) return -1;
    return PrepareSpline() == kSplineReady ? 0 : -1;
}

const QelZSpline* QelZCnvPolyLine::GetSpline() const noexcept {
    return m_nSplineState.load(std::memory_order_acquire) == kSplineReady ? m_pSpline.get() : nullptr;
}

double QelZCnvPolyLine::LineValue(double x) const { return LineThrough(m_Line[0], m_Line[1], x); }

double QelZCnvPolyLine::ConvertSpline(const double& x, double /*reserved*/, uint8_t bClip) const {
    const int32_t n = GetPointNum();
    if (n < 2) return x;
    // Two points have no spline: the curve is their straight line.
    const uint8_t state = n == 2 ? uint8_t(kSplineLine) : PrepareSpline();
    if (state == kSplineFailed) return 0.0;
    const _QELZVECTOR2* p = m_Points.data();
    if (bClip) {
        if (x < p[0].x) return Limit01(p[0].y);
        if (x > p[n - 1].x) return Limit01(p[n - 1].y);
    }
    double v;
    if (n == 2) {
        v = LineThrough(p[0], p[1], x);
    } else if (state == kSplineLine) {
        v = LineValue(x);
    } else {
        QelZVector2 a, b;
        double y = 0.0;
        v = m_pSpline->SplineFor(x, &y, nullptr, nullptr, &a, &b) ? y : LineThrough(a, b, x);
    }
    if (bClip) v = Limit01(v);
    return v;
}

// --- Comparisons ------------------------------------------------------------------------------------

bool QelZCnvPolyLine::operator==(const QelZCnvPolyLine& other) const {
    const int32_t n = GetPointNum();
    if (n != other.GetPointNum()) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!SamePoint(m_Points[size_t(i)], other.m_Points[size_t(i)])) return false;
    return true;
}

bool QelZCnvPolyLine::IsEqualConvert(const QelZCnvPolyLine& other, uint8_t bEndCheck) const {
    const int32_t n = GetPointNum();
    const int32_t m = other.GetPointNum();
    if (n < 2 || m < 2) return true;
    for (const _QELZVECTOR2& q : m_Points)
        if (!WithinOf(q.y, other.Convert(q.x, 0))) return false;
    for (const _QELZVECTOR2& q : other.m_Points)
        if (!WithinOf(q.y, Convert(q.x, 0))) return false;
    if (bEndCheck) {
        const double below = std::min(m_Points.front().x, other.m_Points.front().x) - 1.0;
        const double above = std::max(m_Points.back().x, other.m_Points.back().x) + 1.0;
        for (double x : {below, above}) {
            const double mine = Convert(x, 0);
            const double theirs = other.Convert(x, 0);
            if (!(std::fabs(mine - theirs) <= std::fabs(theirs * QelZMath::m_allowance))) return false;
        }
    }
    return true;
}

bool QelZCnvPolyLine::IsLinearPoints() const {
    const int32_t n = GetPointNum();
    if (n < 3) return true;
    const _QELZVECTOR2* p = m_Points.data();
    if (p[1].y > p[0].y) {
        for (int32_t i = 1; i < n; ++i)
            if (!(p[i].y > p[i - 1].y)) return false;
    } else {
        for (int32_t i = 1; i < n; ++i)
            if (p[i].y > p[i - 1].y) return false;
    }
    return true;
}
