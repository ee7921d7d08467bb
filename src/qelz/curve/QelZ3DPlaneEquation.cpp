#include "qelz/curve/QelZ3DPlaneEquation.h"

#include "qelz/curve/QelZ3DVectorOps.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace qelz3d {

int16_t SolveRows(const QelZVector3& r0, const QelZVector3& r1, const QelZVector3& r2,
                  const QelZVector3& b, QelZVector3* x) noexcept {
    QelZMatrix3 m;
    m.v[0] = r0;
    m.v[1] = r1;
    m.v[2] = r2;
    _QELZVECTOR3 r;
    const int16_t st = m.Solve(&r, b);
    if (st == 0) *x = r;
    return st;
}

}  // namespace qelz3d

void QelZ3DLine::CalcEquation(const QelZVector3& p0, const QelZVector3& p1, int32_t i0,
                              int32_t i1) noexcept {
    start = p0;
    end = p1;
    direction = qelz3d::Sub(p1, p0);
    startIndex = i0;
    endIndex = i1;
}

int32_t QelZ3DPlaneEquation::CalcEquation(const QelZVector3& p0, const QelZVector3& p1,
                                          const QelZVector3& p2, int32_t i0, int32_t i1,
                                          int32_t i2) noexcept {
    // The cross product (P1 - P0) x (P2 - P0) written out over the points themselves, and the
    // right-hand side as the determinant of the three points.
    a = p1.y * p2.z - p1.z * p2.y + p0.y * p1.z - p0.z * p1.y + p0.z * p2.y - p0.y * p2.z;
    b = p1.z * p2.x - p1.x * p2.z + p0.z * p1.x - p0.x * p1.z + p0.x * p2.z - p0.z * p2.x;
    c = p1.x * p2.y - p1.y * p2.x + p0.x * p1.y - p0.y * p1.x + p0.y * p2.x - p0.x * p2.y;
    d = qelz3d::Det3(p0, p1, p2);
    if (a == 0 && b == 0 && c == 0 && d == 0) return 1;
    edges[0].CalcEquation(p0, p1, i0, i1);
    edges[1].CalcEquation(p1, p2, i1, i2);
    edges[2].CalcEquation(p2, p0, i2, i0);
    indices[0] = i0;
    indices[1] = i1;
    indices[2] = i2;
    return 0;
}

double QelZ3DPlaneEquation::CalcEquValue(const QelZVector3& p) const noexcept {
    return a * p.x + b * p.y + c * p.z - d;
}

int32_t QelZ3DPlaneEquation::CalcUpDown(const QelZVector3& p) const noexcept {
    const double e = CalcEquValue(p);
    return e > 0 ? 1 : e < 0 ? -1 : 0;
}

int32_t QelZ3DPlaneEquation::IsCross(const QelZVector3& p1, const QelZVector3& p2,
                                     const QelZVector3& p3, const QelZVector3& p4) const noexcept {
    const int32_t s1 = CalcUpDown(p1), s2 = CalcUpDown(p2), s3 = CalcUpDown(p3),
                  s4 = CalcUpDown(p4);
    if (s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0) return -1000;
    if ((s1 == 1 && s2 == 1 && s3 == 1 && s4 == 1) || (s1 == -1 && s2 == -1 && s3 == -1 && s4 == -1))
        return -1;
    if (s1 == 0 && s2 == 0 && s3 == 0) return 13;
    if (s1 == 0 && s2 == 0 && s4 == 0) return 12;
    if (s1 == 0 && s3 == 0 && s4 == 0) return 11;
    if (s2 == 0 && s3 == 0 && s4 == 0) return 10;
    return 1;
}

int32_t QelZ3DPlaneEquation::IsCrossPoint(const QelZ3DLine& line, double* t) const noexcept {
    const double q = a * line.direction.x + b * line.direction.y + c * line.direction.z;
    if (q != 0) {
        const double v = (d - (a * line.start.x + b * line.start.y + c * line.start.z)) / q;
        if (t) *t = v;
        return 1;
    }
    return CalcEquValue(line.start) != 0 ? -1 : 0;
}

namespace {

// Coordinate p and q of a vector in coordinate plane k (0 xy, 1 yz, 2 zx).
inline double CoordP(const QelZVector3& v, int k) noexcept { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
inline double CoordQ(const QelZVector3& v, int k) noexcept { return k == 0 ? v.y : k == 1 ? v.z : v.x; }

}  // namespace

int32_t QelZ3DPlaneEquation::CompareEqu(const QelZ3DPlaneEquation& other) const noexcept {
    for (const QelZ3DLine& e1 : edges) {
        for (const QelZ3DLine& e2 : other.edges) {
            const QelZVector3& u = e1.direction;
            const QelZVector3& v = e2.direction;
            const QelZVector3 r = qelz3d::Sub(e2.start, e1.start);
            for (int k = 0; k < 3; ++k) {
                const double up = CoordP(u, k), uq = CoordQ(u, k);
                const double vp = CoordP(v, k), vq = CoordQ(v, k);
                const double rp = CoordP(r, k), rq = CoordQ(r, k);
                const double det = uq * vp - up * vq;
                if (det == 0) continue;
                const double s = (vp * rq - vq * rp) / det;
                const double t = (up * rq - uq * rp) / det;
                if (0 < s && s < 1 && 0 < t && t < 1) return 1;
                break;  // only the first usable coordinate plane is asked
            }
        }
    }
    return 0;
}
