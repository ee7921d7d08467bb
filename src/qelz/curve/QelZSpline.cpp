#include "qelz/curve/QelZSpline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/runtime/QelZMath.h"

namespace {

// Parameter distance used for the extension points when the step length is not positive.
constexpr double kDefaultExtensionStep = 0.01;
// Probes of the bisection for y at a given x.
constexpr int kBisectionProbes = 101;

bool AllFinite(const double* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The interval of u among x[0..last]: lo - 1 for the first x[lo] >= u (0 when lo is 0), so u in
// (x[i], x[i+1]] selects i and the end intervals continue beyond the ends.
int32_t FindInterval(double u, const double* x, int32_t last) {
    int32_t lo = 0;
    int32_t hi = last;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (u > x[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 ? lo - 1 : 0;
}

double CubicValue(double u, const double* x, const double* y, const double* z, int32_t i,
                  double* derivative) {
    const double w = x[i + 1] - x[i];
    const double s = u - x[i];
    const double slope = (y[i + 1] - y[i]) / w;
    const double curv = (z[i + 1] - z[i]) / w;
    if (derivative) *derivative = slope - w * (2.0 * z[i] + z[i + 1]) + s * (6.0 * z[i] + 3.0 * s * curv);
    return y[i] + s * (slope - w * (z[i + 1] + 2.0 * z[i]) + s * (3.0 * z[i] + s * curv));
}

// Natural spline of y over x[0..n-1] into z, with the work tables h and d.
void NaturalSolve(int32_t n, const double* x, const double* y, double* z, double* h, double* d) {
    z[0] = 0.0;
    z[n - 1] = 0.0;
    for (int32_t i = 0; i <= n - 2; ++i) {
        h[i] = x[i + 1] - x[i];
        d[i + 1] = (y[i + 1] - y[i]) / h[i];
    }
    z[1] = d[2] - d[1] - h[0] * z[0];
    d[1] = 2.0 * (x[2] - x[0]);
    for (int32_t i = 1; i <= n - 3; ++i) {
        const double t = h[i] / d[i];
        z[i + 1] = d[i + 2] - d[i + 1] - z[i] * t;
        d[i + 1] = 2.0 * (x[i + 2] - x[i]) - h[i] * t;
    }
    z[n - 2] -= h[n - 2] * z[n - 1];
    for (int32_t i = n - 2; i >= 1; --i) z[i] = (z[i] - h[i] * z[i + 1]) / d[i];
}

// Periodic spline over n intervals, positions x[0..n] and y[n] = y[0], into z[0..n], with the
// work tables h, d and w.
void PeriodicSolve(int32_t n, const double* x, const double* y, double* z, double* h, double* d,
                   double* w) {
    for (int32_t i = 0; i <= n - 1; ++i) {
        h[i] = x[i + 1] - x[i];
        w[i] = (y[i + 1] - y[i]) / h[i];
    }
    w[n] = w[0];
    for (int32_t i = 1; i <= n - 1; ++i) d[i] = 2.0 * (x[i + 1] - x[i - 1]);
    d[n] = 2.0 * (h[n - 1] + h[0]);
    for (int32_t i = 1; i <= n; ++i) z[i] = w[i] - w[i - 1];
    w[1] = h[0];
    w[n - 1] = h[n - 1];
    w[n] = d[n];
    for (int32_t i = 2; i <= n - 2; ++i) w[i] = 0.0;
    for (int32_t i = 1; i <= n - 1; ++i) {
        const double t = h[i] / d[i];
        z[i + 1] -= t * z[i];
        d[i + 1] -= t * h[i];
        w[i + 1] -= t * w[i];
    }
    w[0] = w[n];
    z[0] = z[n];
    for (int32_t i = n - 2; i >= 0; --i) {
        const double t = h[i] / d[i + 1];
        z[i] -= t * z[i + 1];
        w[i] -= t * w[i + 1];
    }
    const double t = z[0] / w[0];
    z[0] = t;
    z[n] = t;
    for (int32_t i = 1; i <= n - 1; ++i) z[i] = (z[i] - t * w[i]) / d[i];
}

// The chord-length parameter T over the points (X[i], Y[i]), i = 0..m, and the tables ZX, ZY
// over it: natural for an open curve (m = n - 1), periodic for a closed one (m = n, X[n] = X[0]).
// Refuses points that are not finite, an interval of zero length (also one that the division by
// the chord length makes vanish), and results that are not finite. *chord receives the length.
bool ChordTables(int32_t n, bool closed, double* T, const double* X, const double* Y, double* ZX,
                 double* ZY, double* h, double* d, double* w, double* chord) {
    const int32_t m = closed ? n : n - 1;
    if (!AllFinite(X, m + 1) || !AllFinite(Y, m + 1)) return false;
    T[0] = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
        const double dx = X[i] - X[i - 1];
        const double dy = Y[i] - Y[i - 1];
        if (dx == 0.0 && dy == 0.0) return false;
        T[i] = T[i - 1] + std::sqrt(dx * dx + dy * dy);
    }
    const double length = T[m];
    if (!(length > 0.0) || !std::isfinite(length)) return false;
    for (int32_t i = 1; i <= m; ++i) {
        T[i] = T[i] / length;
        if (!(T[i] > T[i - 1])) return false;
    }
    if (closed) {
        PeriodicSolve(n, T, X, ZX, h, d, w);
        PeriodicSolve(n, T, Y, ZY, h, d, w);
    } else {
        NaturalSolve(n, T, X, ZX, h, d);
        NaturalSolve(n, T, Y, ZY, h, d);
    }
    if (!AllFinite(ZX, m + 1) || !AllFinite(ZY, m + 1)) return false;
    *chord = length;
    return true;
}

// Copies the polygon's vertices into two arrays.
int32_t PolygonArrays(const QelZPolygon2& points, std::vector<double>* xs, std::vector<double>* ys) {
    const int32_t n = points.GetNum();
    if (n <= 0) return 0;
    xs->resize(size_t(n));
    ys->resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const _QELZVECTOR2 p = points.Get(i);
        (*xs)[size_t(i)] = p.x;
        (*ys)[size_t(i)] = p.y;
    }
    return n;
}

bool Matches(double v, double x) {
    const double tol = std::fabs(v * QelZMath::m_allowance);
    return v - tol <= x && x <= v + tol;
}

}  // namespace

// --- QelZSpline ------------------------------------------------------------------------------------

QelZSpline::~QelZSpline() = default;

uint8_t QelZSpline::Init(int32_t n) {
    if (n < 3) return 0;
    if (n == m_nPoint) return 1;
    Delete();
    m_Tables.assign(size_t(kTableCount) * size_t(n + 1), 0.0);
    m_nPoint = n;
    return 1;
}

int32_t QelZSpline::Init(int32_t n, const double* xs, const double* ys, double step, int32_t count) {
    return InitCurve(n, xs, ys, step, count, false);
}

int32_t QelZSpline::Init(const QelZPolygon2& points, double step, int32_t count) {
    std::vector<double> xs, ys;
    const int32_t n = PolygonArrays(points, &xs, &ys);
    return InitCurve(n, xs.data(), ys.data(), step, count, false);
}

int32_t QelZSpline::Init2(int32_t n, const double* xs, const double* ys, double step, int32_t count) {
    return InitCurve(n, xs, ys, step, count, true);
}

int32_t QelZSpline::Init2(const QelZPolygon2& points, double step, int32_t count) {
    std::vector<double> xs, ys;
    const int32_t n = PolygonArrays(points, &xs, &ys);
    return InitCurve(n, xs.data(), ys.data(), step, count, true);
}

int32_t QelZSpline::InitCurve(int32_t n, const double* xs, const double* ys, double step, int32_t count,
                              bool closed) {
    if ((step == 0.0 && count <= 2) || !(step >= 0.0) || !std::isfinite(step) || count < 0) return 0;
    if (n < 3 || n > INT32_MAX / kTableCount - 1 || !xs || !ys) return 0;

    // The new tables are built in a separate block and take the place of the current ones only
    // when everything succeeded, so a failure changes nothing. The block that is let go is kept
    // for the next initialisation with the same number of points.
    const size_t stride = size_t(n + 1);
    std::vector<double> block;
    block.swap(m_Spare);
    if (block.size() != size_t(kTableCount) * stride) block.assign(size_t(kTableCount) * stride, 0.0);
    double* t = block.data();
    auto table = [t, stride](int index) { return t + size_t(index) * stride; };
    double* X = table(kX);
    double* Y = table(kY);
    std::copy(xs, xs + n, X);
    std::copy(ys, ys + n, Y);
    if (closed) {
        X[n] = X[0];
        Y[n] = Y[0];
    }
    double chord = 0.0;
    if (!ChordTables(n, closed, table(kT), X, Y, table(kZX), table(kZY), table(kH), table(kD),
                     table(kW), &chord)) {
        m_Spare.swap(block);
        return 0;
    }
    const double delta = step != 0.0 ? step / chord : 1.0 / double(count - 1);
    const double steps = std::ceil(1.0 / delta) + (closed ? 0.0 : 1.0);
    if (!(delta > 0.0) || !(steps >= 1.0 && steps <= double(INT32_MAX))) {
        m_Spare.swap(block);
        return 0;
    }

    m_Tables.swap(block);
    m_Spare.swap(block);
    if (m_Spare.size() != m_Tables.size()) m_Spare.clear();
    m_nPoint = n;
    m_dStep = step;
    m_dChord = chord;
    m_dDelta = delta;
    m_dCursor = -delta;
    m_nStepCount = int32_t(steps);
    m_nKind = closed ? kKindClosed : kKindOpen;
    return m_nStepCount;
}

void QelZSpline::maketable(const double* x, const double* y, double* z) {
    if (m_nPoint < 3 || !x || !y || !z) return;
    NaturalSolve(m_nPoint, x, y, z, Table(kH), Table(kD));
}

void QelZSpline::maketable() {
    if (m_nPoint < 3) return;
    maketable(Table(kX), Table(kY), Table(kZ));
}

bool QelZSpline::maketable2(double* T, const double* X, const double* Y, double* ZX, double* ZY) {
    if (m_nPoint < 3 || !T || !X || !Y || !ZX || !ZY) return false;
    double chord = 0.0;
    if (!ChordTables(m_nPoint, false, T, X, Y, ZX, ZY, Table(kH), Table(kD), Table(kW), &chord))
        return false;
    m_dChord = chord;
    return true;
}

bool QelZSpline::maketable2() {
    if (m_nPoint < 3) return false;
    return maketable2(Table(kT), Table(kX), Table(kY), Table(kZX), Table(kZY));
}

void QelZSpline::maketable3(const double* x, const double* y, double* z) {
    if (m_nPoint < 3 || !x || !y || !z) return;
    PeriodicSolve(m_nPoint, x, y, z, Table(kH), Table(kD), Table(kW));
}

bool QelZSpline::maketable4(double* T, const double* X, const double* Y, double* ZX, double* ZY) {
    if (m_nPoint < 3 || !T || !X || !Y || !ZX || !ZY) return false;
    double chord = 0.0;
    if (!ChordTables(m_nPoint, true, T, X, Y, ZX, ZY, Table(kH), Table(kD), Table(kW), &chord))
        return false;
    m_dChord = chord;
    return true;
}

bool QelZSpline::maketable4() {
    if (m_nPoint < 3) return false;
    double* X = Table(kX);
    double* Y = Table(kY);
    X[m_nPoint] = X[0];
    Y[m_nPoint] = Y[0];
    return maketable4(Table(kT), X, Y, Table(kZX), Table(kZY));
}

double QelZSpline::spline(double u, const double* x, const double* y, const double* z,
                          double* derivative) const {
    if (m_nPoint < 2 || !x || !y || !z) {
        if (derivative) *derivative = 0.0;
        return 0.0;
    }
    return CubicValue(u, x, y, z, FindInterval(u, x, m_nPoint - 1), derivative);
}

double QelZSpline::spline(double u) const { return spline(u, Table(kX), Table(kY), Table(kZ)); }

double QelZSpline::spline3(double u, const double* x, const double* y, const double* z,
                           double* derivative) const {
    if (derivative) *derivative = 0.0;
    const int32_t n = m_nPoint;
    if (n < 2 || !x || !y || !z) return 0.0;
    const double period = x[n] - x[0];
    if (!std::isfinite(u) || !(period > 0.0)) return std::nan("");
    if (u > x[n]) {
        // Far outside, one remainder replaces the millions of subtractions.
        if ((u - x[n]) / period > 1e6) u = x[0] + std::fmod(u - x[0], period);
        while (u > x[n]) u -= period;
    }
    if (u < x[0]) {
        if ((x[0] - u) / period > 1e6) u = x[n] - std::fmod(x[n] - u, period);
        while (u < x[0]) u += period;
    }
    return CubicValue(u, x, y, z, FindInterval(u, x, n), nullptr);
}

double QelZSpline::spline3(double u) const { return spline3(u, Table(kX), Table(kY), Table(kZ)); }

void QelZSpline::spline2(double t, double* x, double* y, const double* T, const double* X,
                         const double* Y, const double* ZX, const double* ZY, double* dxdt,
                         double* dydt) const {
    double vx = 0.0;
    double vy = 0.0;
    const bool tables = m_nPoint >= 3 && T && X && Y && ZX && ZY;
    if (tables && m_nKind == kKindOpen) {
        vx = spline(t, T, X, ZX, dxdt);
        vy = spline(t, T, Y, ZY, dydt);
    } else if (tables && m_nKind == kKindClosed) {
        vx = spline3(t, T, X, ZX, dxdt);
        vy = spline3(t, T, Y, ZY, dydt);
    }
    if (x) *x = vx;
    if (y) *y = vy;
}

void QelZSpline::spline2(double t, double* x, double* y, double* dxdt, double* dydt) const {
    spline2(t, x, y, Table(kT), Table(kX), Table(kY), Table(kZX), Table(kZY), dxdt, dydt);
}

bool QelZSpline::GetFirstPoint(QelZVector2& p, double* dxdt, double* dydt) const {
    return GetFirstPoint(&p.x, &p.y, dxdt, dydt);
}

bool QelZSpline::GetFirstPoint(double* x, double* y, double* dxdt, double* dydt) const {
    if (m_nKind == kKindNone) return false;
    PointAt(0.0, x, y, dxdt, dydt);
    m_dCursor = 0.0;
    return true;
}

bool QelZSpline::GetNextPoint(QelZVector2& p, double* dxdt, double* dydt) const {
    return GetNextPoint(&p.x, &p.y, dxdt, dydt);
}

bool QelZSpline::GetNextPoint(double* x, double* y, double* dxdt, double* dydt) const {
    if (m_nKind == kKindNone || m_dCursor >= 1.0) return false;
    const double t = std::min(1.0, m_dCursor + m_dDelta);
    PointAt(t, x, y, dxdt, dydt);
    m_dCursor = t;
    return true;
}

bool QelZSpline::SplineFor(double t, QelZVector2& p, double* dxdt, double* dydt) const {
    return SplineFor(t, &p.x, &p.y, dxdt, dydt);
}

bool QelZSpline::SplineFor(double t, double* x, double* y, double* dxdt, double* dydt) const {
    if (!(t >= 0.0 && t <= 1.0)) return false;
    spline2(t, x, y, dxdt, dydt);
    return true;
}

bool QelZSpline::SplineFor(double x, double* y, double* dxdt, double* dydt, QelZVector2* p1,
                           QelZVector2* p2) const {
    if (m_nKind != kKindOpen || m_nPoint < 3) return false;
    const int32_t n = m_nPoint;
    const double* T = Table(kT);
    const double* X = Table(kX);
    const double* Y = Table(kY);
    const double reach = m_dStep > 0.0 ? m_dStep : kDefaultExtensionStep;
    const bool extend = p1 && p2;
    if (x < X[0]) {
        if (extend) {
            *p1 = QelZVector2(X[0], Y[0]);
            PointAt(reach, &p2->x, &p2->y, nullptr, nullptr);
        }
        return false;
    }
    if (x > X[n - 1]) {
        if (extend) {
            PointAt(T[n - 1] - reach, &p1->x, &p1->y, nullptr, nullptr);
            *p2 = QelZVector2(X[n - 1], Y[n - 1]);
        }
        return false;
    }
    const int32_t i = FindInterval(x, X, n - 1);
    double t;
    if (Matches(X[i], x)) {
        t = T[i];
    } else if (Matches(X[i + 1], x)) {
        t = T[i + 1];
    } else {
        double lo = T[i];
        double hi = T[i + 1];
        bool found = false;
        t = lo;
        for (int probe = 0; probe < kBisectionProbes; ++probe) {
            const double mid = lo + (hi - lo) * 0.5;
            // Inside the interval the cubic is that of interval i: the search is spared. Only
            // a probe at T[i] itself belongs to the interval before.
            const double v = mid > T[i] || i == 0 ? CubicValue(mid, T, X, Table(kZX), i, nullptr)
                                                  : spline(mid, T, X, Table(kZX), nullptr);
            if (Matches(v, x)) {
                t = mid;
                found = true;
                break;
            }
            if (x > v)
                lo = mid;
            else
                hi = mid;
        }
        if (!found) {
            if (extend) {
                *p1 = QelZVector2(X[i], Y[i]);
                *p2 = QelZVector2(X[i + 1], Y[i + 1]);
            }
            return false;
        }
    }
    double px = 0.0;
    double py = 0.0;
    PointAt(t, &px, &py, dxdt, dydt);
    if (y) *y = py;
    return true;
}

QelZRectW QelZSpline::GetValidRectW() const {
    QelZRectW r(2147483647.0, 2147483647.0, -2147483648.0, -2147483648.0);
    const int32_t n = m_nPoint;
    if (n <= 0 || m_Tables.empty()) return r;
    const double* T = Table(kT);
    const double* X = Table(kX);
    const double* Y = Table(kY);
    auto widen = [&r](double x, double y) {
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
    };
    for (int32_t i = 0; i < n; ++i) widen(X[i], Y[i]);
    if (m_nKind == kKindNone) return r;
    const int32_t segments = m_nKind == kKindClosed ? n : n - 1;
    for (int32_t i = 0; i < segments; ++i) {
        const double w = T[i + 1] - T[i];
        for (int axis = 0; axis < 2; ++axis) {
            const double* c = axis == 0 ? X : Y;
            const double* z = Table(axis == 0 ? kZX : kZY);
            const double a = 3.0 * (z[i + 1] - z[i]) / w;
            const double b = 6.0 * z[i];
            const double k = (c[i + 1] - c[i]) / w - (z[i + 1] + 2.0 * z[i]) * w;
            double roots[2];
            int count = 0;
            if (a != 0.0) {
                // The roots of a r^2 + b r + k in the form that does not cancel when a is tiny
                // against b (the textbook form loses every digit there).
                const double D = b * b - 4.0 * a * k;
                if (D > 0.0) {
                    const double q = -0.5 * (b + std::copysign(std::sqrt(D), b));
                    roots[count++] = q / a;
                    if (q != 0.0) roots[count++] = k / q;
                }
            } else if (b != 0.0) {
                // A quadratic coefficient of 0 leaves a linear derivative with one zero; the
                // extremum there lies inside the segment as much as any other.
                roots[count++] = -k / b;
            }
            for (int j = 0; j < count; ++j) {
                const double rt = roots[j];
                if (!(rt > 0.0 && rt < w)) continue;
                const double v = c[i] + rt * (k + rt * (3.0 * z[i] + rt * (z[i + 1] - z[i]) / w));
                if (axis == 0) {
                    r.left = std::min(r.left, v);
                    r.right = std::max(r.right, v);
                } else {
                    r.top = std::min(r.top, v);
                    r.bottom = std::max(r.bottom, v);
                }
            }
        }
    }
    return r;
}

double QelZSpline::GetControlPoint(int32_t index) const {
    if (index < 0 || index >= m_nPoint) return -1.0;
    return Table(kT)[index];
}

void QelZSpline::Delete() noexcept {
    std::vector<double>().swap(m_Tables);
    std::vector<double>().swap(m_Spare);
    m_nPoint = 0;
}

// --- QelZSpline2 -----------------------------------------------------------------------------------

QelZSpline2::~QelZSpline2() = default;

uint8_t QelZSpline2::Init(int32_t n) {
    m_bTwoPoint = false;
    return QelZSpline::Init(n);
}

int32_t QelZSpline2::Init(int32_t n, const double* xs, const double* ys, double step, int32_t count) {
    if (n == 2 && xs && ys) {
        m_bTwoPoint = true;
        m_bEndPending = false;
        m_Start = QelZVector2(xs[0], ys[0]);
        m_End = QelZVector2(xs[1], ys[1]);
        return 2;
    }
    m_bTwoPoint = false;
    return QelZSpline::Init(n, xs, ys, step, count);
}

int32_t QelZSpline2::Init(const QelZPolygon2& points, double step, int32_t count) {
    std::vector<double> xs, ys;
    const int32_t n = PolygonArrays(points, &xs, &ys);
    return Init(n, xs.data(), ys.data(), step, count);
}

int32_t QelZSpline2::Init2(int32_t n, const double* xs, const double* ys, double step, int32_t count) {
    m_bTwoPoint = false;
    return QelZSpline::Init2(n, xs, ys, step, count);
}

int32_t QelZSpline2::Init2(const QelZPolygon2& points, double step, int32_t count) {
    m_bTwoPoint = false;
    return QelZSpline::Init2(points, step, count);
}

double QelZSpline2::calcTotalLength() const { return std::hypot(m_End.x - m_Start.x, m_End.y - m_Start.y); }

void QelZSpline2::getDelta(double* dx, double* dy) const {
    if (dx) *dx = m_End.x - m_Start.x;
    if (dy) *dy = m_End.y - m_Start.y;
}

int32_t QelZSpline2::GetPointCount() const {
    if (m_bTwoPoint) return 2;
    if (!(m_dDelta > 0.0)) return 0;
    const double c = std::ceil(1.0 / m_dDelta);
    return c <= double(INT32_MAX) ? int32_t(c) : INT32_MAX;
}

void QelZSpline2::Tangent(double* dxdt, double* dydt) const { getDelta(dxdt, dydt); }

double QelZSpline2::GetControlPoint(int32_t index) const {
    if (!m_bTwoPoint) return QelZSpline::GetControlPoint(index);
    return index == 0 ? 0.0 : index == 1 ? 1.0 : -1.0;
}

bool QelZSpline2::GetFirstPoint(QelZVector2& p, double* dxdt, double* dydt) const {
    return GetFirstPoint(&p.x, &p.y, dxdt, dydt);
}

bool QelZSpline2::GetFirstPoint(double* x, double* y, double* dxdt, double* dydt) const {
    if (!m_bTwoPoint) return QelZSpline::GetFirstPoint(x, y, dxdt, dydt);
    if (x) *x = m_Start.x;
    if (y) *y = m_Start.y;
    Tangent(dxdt, dydt);
    m_bEndPending = true;
    return true;
}

bool QelZSpline2::GetNextPoint(QelZVector2& p, double* dxdt, double* dydt) const {
    return GetNextPoint(&p.x, &p.y, dxdt, dydt);
}

bool QelZSpline2::GetNextPoint(double* x, double* y, double* dxdt, double* dydt) const {
    if (!m_bTwoPoint) return QelZSpline::GetNextPoint(x, y, dxdt, dydt);
    if (!m_bEndPending) return false;
    m_bEndPending = false;
    if (x) *x = m_End.x;
    if (y) *y = m_End.y;
    Tangent(dxdt, dydt);
    return true;
}

bool QelZSpline2::SplineFor(double t, QelZVector2& p, double* dxdt, double* dydt) const {
    return SplineFor(t, &p.x, &p.y, dxdt, dydt);
}

bool QelZSpline2::SplineFor(double t, double* x, double* y, double* dxdt, double* dydt) const {
    if (!m_bTwoPoint) return QelZSpline::SplineFor(t, x, y, dxdt, dydt);
    if (!(t >= 0.0 && t <= 1.0)) return false;
    if (x) *x = m_Start.x + (m_End.x - m_Start.x) * t;
    if (y) *y = m_Start.y + t * (m_End.y - m_Start.y);
    Tangent(dxdt, dydt);
    return true;
}
