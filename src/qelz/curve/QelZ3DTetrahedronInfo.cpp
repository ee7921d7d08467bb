#include "qelz/curve/QelZ3DTetrahedronInfo.h"

#include <cmath>

#include "qelz/curve/QelZ3DVectorOps.h"
#include "qelz/curve/QelZFigTetrahedron.h"
#include "qelz/runtime/QelZMath.h"

using qelz3d::Add;
using qelz3d::Scale;
using qelz3d::Sub;

void QelZ3DTetrahedronInfo::CalcEquation(const QelZVector3& v0, const QelZVector3& v1,
                                         const QelZVector3& v2, const QelZVector3& v3, int32_t i0,
                                         int32_t i1, int32_t i2, int32_t i3) noexcept {
    indices[0] = i0;
    indices[1] = i1;
    indices[2] = i2;
    indices[3] = i3;
    vertices[0] = v0;
    vertices[1] = v1;
    vertices[2] = v2;
    vertices[3] = v3;
    for (int f = 0; f < 4; ++f) {
        faces[f].CalcEquation(vertices[f], vertices[(f + 1) & 3], vertices[(f + 2) & 3], indices[f],
                              indices[(f + 1) & 3], indices[(f + 2) & 3]);
    }
}

double QelZ3DTetrahedronInfo::Volume6() const noexcept {
    return QelZFigTetrahedron::CalTetrahedronVol(vertices[0], vertices[1], vertices[2], vertices[3]);
}

int32_t QelZ3DTetrahedronInfo::IsPointMatch(const QelZ3DTetrahedronInfo& other,
                                            QelZVector3* v) const noexcept {
    int count = 0;
    for (const QelZVector3& a : vertices) {
        for (const QelZVector3& w : other.vertices) {
            if (a.IsSameAllowance(w)) {
                ++count;
                if (v) *v = a;
            }
        }
    }
    return count == 1 ? 1 : 0;
}

int32_t QelZ3DTetrahedronInfo::IsPointMatch(const QelZ3DTetrahedronInfo& other, QelZVector3* from,
                                            QelZVector3* to) const noexcept {
    const QelZVector3* V = vertices;
    const QelZVector3* W = other.vertices;
    for (int i = 0; i < 3; ++i) {
        for (int k = i + 1; k < 4; ++k) {
            for (int j = 0; j < 3; ++j) {
                for (int l = j + 1; l < 4; ++l) {
                    if (QelZFigTetrahedron::IsPointMatch(V[i], V[k], W[j], W[l])) {
                        if (from) *from = V[i];
                        if (to) *to = V[k];
                        return 1;
                    }
                }
            }
        }
    }
    return 0;
}

int32_t QelZ3DTetrahedronInfo::CompareArea(const QelZ3DTetrahedronInfo& other) const noexcept {
    const QelZVector3* V = vertices;
    const QelZVector3* W = other.vertices;
    for (int f = 0; f < 4; ++f) {
        for (int g = 0; g < 4; ++g) {
            if (!QelZFigTetrahedron::IsPointMatch(V[f], V[(f + 1) & 3], V[(f + 2) & 3], W[g],
                                                  W[(g + 1) & 3], W[(g + 2) & 3]))
                continue;
            const int32_t s1 = faces[f].CalcUpDown(V[(f + 3) & 3]);
            const int32_t s2 = faces[f].CalcUpDown(W[(g + 3) & 3]);
            return (s1 == s2 && s1 != 0) ? 1 : -1;
        }
    }
    return 0;
}

int32_t QelZ3DTetrahedronInfo::IsCalcVector(const QelZ3DTetrahedronInfo& other,
                                            const QelZVector3& p) const noexcept {
    // Edge directions at p: at most three for each tetrahedron, zero to begin with.
    QelZVector3 e[3], g[3];
    int ne = 0, ng = 0;
    for (const QelZVector3& v : vertices)
        if (!v.IsSameAllowance(p) && ne < 3) e[ne++] = Sub(v, p);
    for (const QelZVector3& w : other.vertices)
        if (!w.IsSameAllowance(p) && ng < 3) g[ng++] = Sub(w, p);
    (void)ng;
    // Bits of the corner's faces that an edge of the other lies on: 1 for the face of e0 and e1,
    // 2 for e0 and e2, 4 for e1 and e2.
    unsigned marks = 0;
    for (const QelZVector3& dir : g) {
        QelZVector3 x;
        if (qelz3d::SolveRows(e[0], e[1], e[2], dir, &x) != 0) continue;
        if (x.x < 0 || x.y < 0 || x.z < 0) continue;
        const int zeros = (x.x == 0) + (x.y == 0) + (x.z == 0);
        if (zeros == 0) return 1;
        if (zeros != 1) continue;
        if (x.z == 0) marks |= 1;
        else if (x.y == 0) marks |= 2;
        else marks |= 4;
    }
    const int faces_marked = ((marks & 1) != 0) + ((marks & 2) != 0) + ((marks & 4) != 0);
    return faces_marked >= 2 ? 1 : -1;
}

int32_t QelZ3DTetrahedronInfo::IsCalcVector(const QelZ3DTetrahedronInfo& other, const QelZVector3& p,
                                            const QelZVector3& q) const noexcept {
    QelZVector3 rows[3] = {Sub(q, p), QelZVector3(), QelZVector3()};
    int nr = 1;
    for (const QelZVector3& v : vertices)
        if (!v.IsSameAllowance(p) && !v.IsSameAllowance(q) && nr < 3) rows[nr++] = Sub(v, p);
    for (const QelZVector3& w : other.vertices) {
        if (w.IsSameAllowance(p) || w.IsSameAllowance(q)) continue;
        QelZVector3 x;
        if (qelz3d::SolveRows(rows[0], rows[1], rows[2], Sub(w, p), &x) != 0) continue;
        if (x.x >= 0 && x.y >= 0 && x.z >= 0) return 1;
    }
    return 0;
}

int32_t QelZ3DTetrahedronInfo::IsCrossInrernal(const QelZ3DTetrahedronInfo& other) const noexcept {
    for (int f = 0; f < 4; ++f) {
        const QelZ3DPlaneEquation& face = faces[f];
        const QelZVector3 unit = QelZFigTetrahedron::UnitNormal(face.Normal());
        for (const QelZ3DPlaneEquation& of : other.faces) {
            for (const QelZ3DLine& edge : of.edges) {
                double t = 0;
                if (face.IsCrossPoint(edge, &t) != 1 || !(0 < t && t < 1)) continue;
                const QelZVector3 x = Add(edge.start, Scale(edge.direction, t));
                const int32_t r = QelZFigTetrahedron::CalcTriangleInternal3DUnit(
                    vertices[f], vertices[(f + 1) & 3], vertices[(f + 2) & 3], x, unit);
                if (QelZFigTetrahedron::IsTouchCode(r)) return 1;
            }
        }
    }
    return 0;
}

int32_t QelZ3DTetrahedronInfo::CompareTriV(const QelZ3DTetrahedronInfo& other) const noexcept {
    const int32_t c = CompareArea(other);
    if (c == 1) return 1;
    if (c == -1) return 0;
    const QelZVector3* W = other.vertices;
    for (int f = 0; f < 4; ++f) {
        for (int j = 0; j < 4; ++j) {
            if (faces[f].IsCross(W[j], W[(j + 1) & 3], W[(j + 2) & 3], W[(j + 3) & 3]) == 13 &&
                faces[f].CompareEqu(other.faces[j]) == 1)
                return 1;
        }
    }
    if (const int32_t r = IsCrossInrernal(other)) return r;
    if (const int32_t r = other.IsCrossInrernal(*this)) return r;
    int count = 0;
    QelZVector3 s;
    for (const QelZVector3& v : vertices) {
        for (const QelZVector3& w : other.vertices) {
            if (v.IsSameAllowance(w)) {
                ++count;
                s = v;
            }
        }
    }
    if (count != 1) return 0;
    if (IsCalcVector(other, s) == 1) return 1;
    if (other.IsCalcVector(*this, s) == 1) return 1;
    return 0;
}

// --- Scores ------------------------------------------------------------------------------------

namespace {

bool OnGreyAxis(const QelZVector3& p) noexcept {
    const double m = QelZMath::m_allowance;
    return std::fabs(p.x - p.y) <= std::fabs(m * p.y) && std::fabs(p.y - p.z) <= std::fabs(m * p.z);
}

}  // namespace

int32_t QelZ3DPriorityTetrahedron::CalcPriority(const QelZ3DTetrahedronInfo& t) noexcept {
    int32_t p = 0;
    for (const QelZVector3& v : t.vertices)
        if (OnGreyAxis(v)) p += 10;
    return p;
}

int32_t QelZ3DPriorityTetrahedron::CalcPriority(const QelZ3DPlaneEquation& face) noexcept {
    const double L[3] = {face.edges[0].direction.Len(), face.edges[1].direction.Len(),
                         face.edges[2].direction.Len()};
    int32_t score = 0;
    for (int i = 1; i <= 3; ++i) {
        const double A = L[i - 1], B = L[i % 3], C = L[(i + 1) % 3];
        const double v = (A + B - C) / (2 * std::sqrt(A * B));
        if (0 <= v && v <= 0.7) ++score;
        else if (v <= -0.87 || v >= 0.87) --score;
    }
    return score;
}

double QelZ3DPriorityTetrahedron::CalcPrioritySum(
    const std::vector<QelZ3DTetrahedronInfo>& list) noexcept {
    double sum = 0;
    for (const QelZ3DTetrahedronInfo& t : list) sum += t.priority;
    return sum;
}
