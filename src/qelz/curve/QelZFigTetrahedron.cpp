#include "qelz/curve/QelZFigTetrahedron.h"

#include <cmath>

#include "qelz/curve/QelZ3DVectorOps.h"

using qelz3d::Cross;
using qelz3d::Dot;
using qelz3d::Sub;

uint8_t QelZFigTetrahedron::IsPointMatch(const QelZVector3& a, const QelZVector3& b,
                                         const QelZVector3& c, const QelZVector3& d) noexcept {
    if (a.IsSameAllowance(c)) return b.IsSameAllowance(d) ? 1 : 0;
    if (a.IsSameAllowance(d)) return b.IsSameAllowance(c) ? 1 : 0;
    return 0;
}

uint8_t QelZFigTetrahedron::IsPointMatch(const QelZVector3& a, const QelZVector3& b,
                                         const QelZVector3& c, const QelZVector3& d,
                                         const QelZVector3& e, const QelZVector3& f) noexcept {
    if (a.IsSameAllowance(d)) return IsPointMatch(b, c, e, f);
    if (a.IsSameAllowance(e)) return IsPointMatch(b, c, d, f);
    if (a.IsSameAllowance(f)) return IsPointMatch(b, c, d, e);
    return 0;
}

int32_t QelZFigTetrahedron::CalcTetrahedronInternal(const QelZVector3& v0, const QelZVector3& v1,
                                                    const QelZVector3& v2, const QelZVector3& v3,
                                                    const QelZVector3& p, QelZVector3* x) noexcept {
    QelZVector3 r;
    if (qelz3d::SolveRows(Sub(v1, v0), Sub(v2, v0), Sub(v3, v0), Sub(p, v0), &r) != 0) return -1000;
    if (x) *x = r;
    constexpr double kNear = 1e-8;
    if (r.x < -kNear || r.y < -kNear || r.z < -kNear) return -1;
    if (r.x + r.y + r.z > 1) return 2;
    if (std::fabs(r.x) <= kNear || std::fabs(r.y) <= kNear || std::fabs(r.z) <= kNear) return 0;
    return 1;
}

double QelZFigTetrahedron::CalTetrahedronVol(const QelZVector3& v0, const QelZVector3& v1,
                                             const QelZVector3& v2, const QelZVector3& v3) noexcept {
    const double v = std::fabs(qelz3d::Det3(Sub(v1, v0), Sub(v2, v0), Sub(v3, v0)));
    return v <= 1e-8 ? 0.0 : v;
}

QelZVector3 QelZFigTetrahedron::UnitNormal(const QelZVector3& n) noexcept {
    const double len = n.Len();
    if (len == 0) return n;
    return QelZVector3(n.x / len, n.y / len, n.z / len);
}

int32_t QelZFigTetrahedron::CalcTriangleInternal3D(const QelZVector3& a, const QelZVector3& b,
                                                   const QelZVector3& c, const QelZVector3& p,
                                                   const QelZVector3& n) noexcept {
    return CalcTriangleInternal3DUnit(a, b, c, p, UnitNormal(n));
}

namespace {

// p within the axis-aligned box of s and e, bounds included.
bool InBox(const QelZVector3& s, const QelZVector3& e, const QelZVector3& p) noexcept {
    auto within = [](double v, double u, double w) {
        return u <= w ? (u <= v && v <= w) : (w <= v && v <= u);
    };
    return within(p.x, s.x, e.x) && within(p.y, s.y, e.y) && within(p.z, s.z, e.z);
}

}  // namespace

int32_t QelZFigTetrahedron::CalcTriangleInternal3DUnit(const QelZVector3& a, const QelZVector3& b,
                                                       const QelZVector3& c, const QelZVector3& p,
                                                       const QelZVector3& unit) noexcept {
    const double d1 = Dot(unit, Cross(Sub(b, a), Sub(p, a)));
    const double d2 = Dot(unit, Cross(Sub(c, b), Sub(p, b)));
    const double d3 = Dot(unit, Cross(Sub(a, c), Sub(p, c)));
    const int zeros = (d1 == 0) + (d2 == 0) + (d3 == 0);
    if (zeros >= 2) return 0;
    if (zeros == 1) {
        if (d1 == 0) return InBox(a, b, p) ? 0 : -1;
        if (d2 == 0) return InBox(b, c, p) ? 0 : -1;
        return InBox(c, a, p) ? 0 : -1;
    }
    constexpr double kNear = 1e-8;
    if (std::fabs(d1) <= kNear) return 10;
    if (std::fabs(d2) <= kNear) return 11;
    if (std::fabs(d3) <= kNear) return 12;
    if ((d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0)) return 1;
    return -1;
}
