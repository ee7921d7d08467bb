// Inline vector arithmetic shared by the 3-D geometry and the tetrahedral colour transform.
// Every operation is written out component by component so that results do not depend on how
// a compiler might regroup a generic expression.
#pragma once

#include "qelz/runtime/QelZVector.h"

namespace qelz3d {

inline QelZVector3 Sub(const QelZVector3& p, const QelZVector3& q) noexcept {
    return QelZVector3(p.x - q.x, p.y - q.y, p.z - q.z);
}
inline QelZVector3 Add(const QelZVector3& p, const QelZVector3& q) noexcept {
    return QelZVector3(p.x + q.x, p.y + q.y, p.z + q.z);
}
inline QelZVector3 Scale(const QelZVector3& p, double s) noexcept {
    return QelZVector3(p.x * s, p.y * s, p.z * s);
}
inline double Dot(const QelZVector3& p, const QelZVector3& q) noexcept {
    return p.x * q.x + p.y * q.y + p.z * q.z;
}
inline QelZVector3 Cross(const QelZVector3& p, const QelZVector3& q) noexcept {
    return QelZVector3(p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x);
}
// det of the matrix whose rows are r, s, t, as the six-term expansion.
inline double Det3(const QelZVector3& r, const QelZVector3& s, const QelZVector3& t) noexcept {
    return r.x * s.y * t.z + r.z * s.x * t.y + r.y * s.z * t.x - r.z * s.y * t.x -
           r.y * s.x * t.z - r.x * s.z * t.y;
}
// The three rows' solve: x0 * r0 + x1 * r1 + x2 * r2 = b (QelZMatrix3::Solve with the rows as
// its stored vectors). 0 and *x set, or -10101 for a singular matrix (x untouched).
int16_t SolveRows(const QelZVector3& r0, const QelZVector3& r1, const QelZVector3& r2,
                  const QelZVector3& b, QelZVector3* x) noexcept;

}  // namespace qelz3d
