#include "qele/node/QelERegion.h"

#include <cmath>
#include <new>
#include <vector>

#include "qelz/runtime/QelZMath.h"

namespace {

std::vector<_QELZVECTOR2> Points(const QelZPolygon2& polygon) {
    std::vector<_QELZVECTOR2> v;
    const int32_t n = polygon.GetNum();
    v.reserve(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) v.push_back(polygon.Get(i));
    return v;
}

}  // namespace

QelERegion::QelERegion(const QelZPolygon2& polygon) { Set(&polygon); }

QelERegion::QelERegion(const QelERegion& other) : QelZObjContents(), QelEImageBasicFunctions(), m_Polygon(other.m_Polygon) {}

QelERegion& QelERegion::operator=(const QelERegion& other) {
    if (this != &other) m_Polygon = other.m_Polygon;
    return *this;
}

QelERegion::~QelERegion() = default;

QelERegion* QelERegion::Dup() const {
    try {
        return new QelERegion(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int16_t QelERegion::Set(const QelZPolygon2* polygon) {
    if (!polygon || polygon->GetNum() == 0) {
        m_Polygon.DelAll();
        return 0;
    }
    if (polygon->GetNum() < 3) return -1;
    if (polygon == &m_Polygon) return 0;
    m_Polygon = *polygon;
    return 0;
}

int16_t QelERegion::Get(QelZPolygon2* polygon) const {
    if (!polygon) return -1;
    if (polygon != &m_Polygon) *polygon = m_Polygon;
    return 0;
}

double QelERegion::CalcSumAng() const {
    const std::vector<_QELZVECTOR2> v = Points(m_Polygon);
    const size_t n = v.size();
    if (n < 3) return 0.0;
    double px = v[0].x - v[n - 1].x, py = v[0].y - v[n - 1].y;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const _QELZVECTOR2& a = v[i];
        const _QELZVECTOR2& b = v[(i + 1) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double dot = ex * px + ey * py;
        const double cross = px * ey - py * ex;
        if (std::sqrt(dot * dot + cross * cross) != 0.0) sum += std::atan2(cross, dot);
        px = ex;
        py = ey;
    }
    return sum;
}

int32_t QelERegion::CalcCrossPoint(double y, double* xs, int32_t maxCount) const {
    const std::vector<_QELZVECTOR2> v = Points(m_Polygon);
    const size_t n = v.size();
    if (n < 3) return 0;
    int32_t k = 0;
    // Inserts x in ascending order after any equal values; false when the array is full.
    auto record = [&](double x) -> bool {
        if (k >= maxCount || !xs) return false;
        int32_t at = k;
        while (at > 0 && xs[at - 1] > x) {
            xs[at] = xs[at - 1];
            --at;
        }
        xs[at] = x;
        ++k;
        return true;
    };
    double d = v[0].y - v[n - 1].y;  // vertical direction of the edge arriving at the vertex
    for (size_t i = 1; i <= n; ++i) {
        const _QELZVECTOR2& c = v[i - 1];
        const _QELZVECTOR2& p = v[i % n];
        const double dy = p.y - c.y;
        if (y == c.y) {
            if (dy == 0.0) {
                if (!record(c.x)) return -1;
                d = -d;
                continue;
            }
            if ((dy < 0.0 && d < 0.0) || (dy > 0.0 && d > 0.0))
                if (!record(c.x)) return -1;
        } else if (y != p.y && ((c.y <= y && y <= p.y) || (p.y <= y && y <= c.y))) {
            if (!record(p.x + (y - p.y) * (c.x - p.x) / (c.y - p.y))) return -1;
        }
        d = dy;
    }
    return k;
}

bool QelERegion::PtInRegion(const _QELZVECTOR2& p) const {
    double xs[32];
    const int32_t n = CalcCrossPoint(p.y, xs, 32);
    if (n < 2) return false;
    for (int32_t i = 0; i + 1 < n; i += 2)
        if (xs[i] <= p.x && p.x <= xs[i + 1]) return true;
    return false;
}

int16_t QelERegion::Optimize(QelERegion* out) const {
    if (!out) return -1;
    const std::vector<_QELZVECTOR2> v = Points(m_Polygon);
    const size_t n = v.size();
    QelZPolygon2 kept;
    for (size_t i = 0; i < n; ++i) {
        const _QELZVECTOR2& prev = v[(i + n - 1) % n];
        const _QELZVECTOR2& next = v[(i + 1) % n];
        if (!QelZVector2::IsExistOnLine(prev, v[i], next)) kept.InsBottom(v[i]);
    }
    return out->Set(&kept);
}

int16_t QelERegion::Inflate(QelERegion* out, double dx, double dy) const {
    if (!out) return -1;
    QelERegion work;
    const int16_t st = Optimize(&work);
    if (st != 0) return st;
    const double eps = QelZMath::m_allowance;
    if (work.GetNum() == 0 || (std::fabs(dx) <= eps && std::fabs(dy) <= eps)) {
        if (out != this) out->m_Polygon = m_Polygon;
        return 0;
    }
    const std::vector<_QELZVECTOR2> r = Points(work.m_Polygon);
    const size_t n = r.size();
    struct Line {
        double x, y, dx, dy;
    };
    std::vector<Line> lines(n);
    const bool clockwise = work.CalcSumAng() > 0.0;
    for (size_t i = 0; i < n; ++i) {
        _QELZVECTOR2 c = r[i], p = r[(i + 1) % n];
        // Box offset: a horizontal edge moves by dy, a vertical one by dx, a slanted one by both,
        // always outwards; the rule is mirrored for the other orientation.
        _QELZVECTOR2& a = clockwise ? c : p;
        _QELZVECTOR2& b = clockwise ? p : c;
        const double sy = b.x > a.x ? -dy : dy;
        a.y += sy;
        b.y += sy;
        const double sx = b.y > a.y ? dx : -dx;
        a.x += sx;
        b.x += sx;
        const double ux = b.x - a.x, uy = b.y - a.y;
        const double len = std::sqrt(ux * ux + uy * uy);
        if (!(len > 0.0)) return -1;
        lines[i] = Line{a.x, a.y, ux / len, uy / len};
    }
    QelZPolygon2 corners;
    for (size_t i = 0; i < n; ++i) {
        const Line& l = lines[i];
        const Line& m = lines[(i + n - 1) % n];
        const double k = l.dx * m.dy - l.dy * m.dx;
        const double w = (m.x - l.x) * m.dy - (m.y - l.y) * m.dx;
        _QELZVECTOR2 corner{l.x, l.y};
        if (k != 0.0) {
            corner.x = l.x + (w / k) * l.dx;
            corner.y = l.y + (w / k) * l.dy;
        } else if (w != 0.0) {
            return -1;
        }
        corners.InsBottom(corner);
    }
    // Offsetting a concave outline may make edges cross; splitting such an outline into loops
    // is not done here, so the mitred outline is taken as it is.
    return out->Set(&corners);
}
