// The preparation of the source points (quantisation, near-edge removal, hull, inner weight
// point) and the mapping of colours. The mesh is built in QelZColor3DTransFormMesh.cpp, the
// data file in QelZColor3DTransFormData.cpp.
#include "qelz/curve/QelZColor3DTransForm.h"

#include <cmath>
#include <cstdint>

#include "qelz/curve/QelZ3DVectorOps.h"
#include "qelz/curve/QelZFigTetrahedron.h"
#include "qelz/runtime/QelZMatrix3.h"

using qelz3d::Add;
using qelz3d::Scale;
using qelz3d::Sub;

void QelZColor3DTransForm::ClearAll() {
    m_bFiltersValid = false;
    m_MeshFilter.clear();
    m_BorderFilter.clear();
    m_Src.clear();
    m_Dst.clear();
    m_Mesh.clear();
    m_Border.clear();
}

void QelZColor3DTransForm::SetSourcePointsForSteps(const std::vector<QelZVector3>& source) {
    m_bBroken = true;
    m_bFiltersValid = false;
    m_Src = source;
    m_Dst.clear();
    m_Mesh.clear();
    m_Border.clear();
}

int16_t QelZColor3DTransForm::SetTransForm(const QelZListTemplate<QelZVector3>& source,
                                           const QelZListTemplate<QelZVector3>& destination) {
    std::vector<QelZVector3> src, dst;
    src.reserve(size_t(source.GetNum()));
    dst.reserve(size_t(destination.GetNum()));
    for (int32_t i = 0; i < source.GetNum(); ++i) src.push_back(*source.Get(i));
    for (int32_t i = 0; i < destination.GetNum(); ++i) dst.push_back(*destination.Get(i));
    return SetTransForm(src, dst);
}

int16_t QelZColor3DTransForm::SetTransForm(const std::vector<QelZVector3>& source,
                                           const std::vector<QelZVector3>& destination) {
    // A failure leaves no stale border faces behind either: they would name points that are
    // gone.
    m_bBroken = true;
    ClearAll();
    if (source.empty()) return kErrNoSource;
    if (source.size() != destination.size()) return kErrCountMismatch;
    m_Src = source;
    m_Dst = destination;
    const int16_t st = Prepare();
    if (st != 0) {
        ClearAll();
        return st;
    }
    BuildMapFilters();
    m_bBroken = false;
    return 0;
}

int16_t QelZColor3DTransForm::PreCalc() {
    m_bBroken = true;
    m_Mesh.clear();
    const int16_t st = Prepare();
    if (st == 0 && IndicesValid()) {
        BuildMapFilters();
        m_bBroken = false;
    }
    return st;
}

int16_t QelZColor3DTransForm::Prepare() {
    m_bFiltersValid = false;
    Cut();
    ResetRandom();
    if (ElimDangerPt(kPreparePassLimit) != 0) return kErrNoBorder;
    if (CalcBorderArea()) return kErrNoBorder;
    CalcWeightPtIn();
    return 0;
}

// --- Quantisation and moves ---------------------------------------------------------------------

QelZVector3 QelZColor3DTransForm::CutPt(QelZVector3 p) noexcept {
    auto cut = [](double c) {
        double v = c * 8;
        if (std::isnan(v)) return 0.0;
        if (v >= 2147483647.0) v = 2147483647.0;
        if (v <= -2147483648.0) v = -2147483648.0;
        return double(static_cast<int32_t>(v)) * 0.125;
    };
    return QelZVector3(cut(p.x), cut(p.y), cut(p.z));
}

void QelZColor3DTransForm::Cut() {
    m_bFiltersValid = false;
    for (QelZVector3& p : m_Src) p = CutPt(p);
}

QelZVector3 QelZColor3DTransForm::IdouPt(QelZVector3 p) noexcept {
    // splitmix64: a small generator with well-mixed low bits.
    auto draw = [this]() {
        uint64_t z = (m_nRandom += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    };
    p.x += (draw() & 1) ? 0.5 : -0.5;
    p.y += (draw() & 1) ? 0.5 : -0.5;
    p.z += (draw() & 1) ? 0.5 : -0.5;
    return p;
}

int32_t QelZColor3DTransForm::SortPt(int32_t firstMovable) {
    m_bFiltersValid = false;
    const int32_t n = int32_t(m_Src.size());
    if (n < 5) return 0;
    int32_t count = 0;
    std::vector<QelZVector3>& P = m_Src;
    auto move = [&](int32_t i) {
        if (i >= firstMovable) P[size_t(i)] = IdouPt(P[size_t(i)]);
    };
    for (int32_t a = 0; a < n - 2; ++a) {
        for (int32_t b = a + 1; b < n - 1; ++b) {
            for (int32_t c = b + 1; c < n; ++c) {
                // The plane of the triple as it stands now; moves made while this triple is
                // examined do not change it. Collinear points leave a zero normal, which no
                // segment crosses.
                QelZ3DPlaneEquation e;
                e.CalcEquation(P[size_t(a)], P[size_t(b)], P[size_t(c)], a, b, c);
                const QelZVector3 unit = QelZFigTetrahedron::UnitNormal(e.Normal());
                for (int32_t j = 0; j < n - 1; ++j) {
                    if (j == a || j == b || j == c) continue;
                    for (int32_t k = j + 1; k < n; ++k) {
                        if (k == a || k == b || k == c) continue;
                        QelZ3DLine seg;
                        seg.CalcEquation(P[size_t(k)], P[size_t(j)], k, j);
                        double t = 0;
                        if (e.IsCrossPoint(seg, &t) != 1 || !(0 < t && t < 1)) continue;
                        const QelZVector3 x = Add(seg.start, Scale(seg.direction, t));
                        const int32_t r = QelZFigTetrahedron::CalcTriangleInternal3DUnit(
                            P[size_t(a)], P[size_t(b)], P[size_t(c)], x, unit);
                        if (r != 10 && r != 11 && r != 12) continue;
                        ++count;
                        move(j);
                        move(k);
                        if (r == 10) {
                            move(a);
                            move(b);
                        } else if (r == 11) {
                            move(b);
                            move(c);
                        } else {
                            move(c);
                            move(a);
                        }
                    }
                }
            }
        }
    }
    return count;
}

int16_t QelZColor3DTransForm::ElimDangerPt(int32_t passLimit) {
    for (int32_t pass = 0; pass < passLimit; ++pass)
        if (SortPt(0) == 0) return 0;
    return kErrNoBorder;
}

// --- Hull -----------------------------------------------------------------------------------------

bool QelZColor3DTransForm::IsHullFace(const QelZ3DPlaneEquation& e, int32_t i0, int32_t i1,
                                      int32_t i2) const {
    const int32_t n = int32_t(m_Src.size());
    const QelZVector3& p0 = m_Src[size_t(i0)];
    const QelZVector3& p1 = m_Src[size_t(i1)];
    const QelZVector3& p2 = m_Src[size_t(i2)];
    const QelZVector3 unit = QelZFigTetrahedron::UnitNormal(e.Normal());
    bool above = false, below = false;
    for (int32_t j = 0; j < n; ++j) {
        if (j == i0 || j == i1 || j == i2) continue;
        const double s = e.CalcEquValue(m_Src[size_t(j)]);
        if (s > 0) {
            above = true;
        } else if (s < 0) {
            below = true;
        } else {
            const int32_t r =
                QelZFigTetrahedron::CalcTriangleInternal3DUnit(p0, p1, p2, m_Src[size_t(j)], unit);
            if (QelZFigTetrahedron::IsTouchCode(r)) above = below = true;
        }
        if (above && below) return false;
    }
    return true;
}

bool QelZColor3DTransForm::CalcBorderArea() {
    m_bFiltersValid = false;
    m_Border.clear();
    const int32_t n = int32_t(m_Src.size());
    for (int32_t a = 0; a < n - 2; ++a) {
        for (int32_t b = a + 1; b < n - 1; ++b) {
            for (int32_t c = b + 1; c < n; ++c) {
                QelZ3DPlaneEquation e;
                if (e.CalcEquation(m_Src[size_t(a)], m_Src[size_t(b)], m_Src[size_t(c)], a, b, c) != 0)
                    continue;
                if (!IsHullFace(e, a, b, c)) continue;
                m_Border.push_back(e);
                CalcBorderAreaSeek(b, c);
                CalcBorderAreaSeek(c, a);
                CalcBorderAreaSeek(a, b);
                return CalcBorderAreaCheck();
            }
        }
    }
    return true;
}

void QelZColor3DTransForm::CalcBorderAreaSeek(int32_t p, int32_t q) {
    m_bFiltersValid = false;
    // Each entry is an edge (p, q) whose search is still to run; an accepted face p q i adds
    // (q, i) and (i, p), the first of them searched (with all it leads to) before the second.
    std::vector<int32_t> stack{p, q};
    while (!stack.empty()) {
        const int32_t eq = stack.back();
        stack.pop_back();
        const int32_t ep = stack.back();
        stack.pop_back();
        SeekBorder(ep, eq, &stack);
    }
}

void QelZColor3DTransForm::SeekBorder(int32_t p, int32_t q, std::vector<int32_t>* stack) {
    const int32_t n = int32_t(m_Src.size());
    const QelZVector3& pp = m_Src[size_t(p)];
    const QelZVector3& pq = m_Src[size_t(q)];
    for (int32_t i = 0; i < n; ++i) {
        if (i == p || i == q) continue;
        const QelZVector3& pi = m_Src[size_t(i)];
        QelZ3DPlaneEquation e;
        if (e.CalcEquation(pp, pq, pi, p, q, i) != 0) continue;
        if (!IsHullFace(e, p, q, i)) continue;
        bool rejected = false;
        for (const QelZ3DPlaneEquation& f : m_Border) {
            if (QelZFigTetrahedron::IsPointMatch(pp, pq, pi, f.Vertex(0), f.Vertex(1), f.Vertex(2)) ||
                (f.IsCross(pp, pq, pi, pi) == -1000 && f.CompareEqu(e) == 1)) {
                rejected = true;
                break;
            }
        }
        if (rejected) continue;
        m_Border.push_back(e);
        stack->push_back(i);
        stack->push_back(p);
        stack->push_back(q);
        stack->push_back(i);
        return;
    }
}

bool QelZColor3DTransForm::CalcBorderAreaCheck() const {
    const size_t n = m_Border.size();
    for (size_t f = 0; f < n; ++f) {
        for (const QelZ3DLine& edge : m_Border[f].edges) {
            int32_t count = 0;
            for (size_t g = 0; g < n; ++g) {
                if (g == f) continue;
                for (const QelZ3DLine& other : m_Border[g].edges)
                    if (QelZFigTetrahedron::IsPointMatch(edge.start, edge.end, other.start, other.end))
                        ++count;
            }
            if (count != 1) return true;
        }
    }
    return false;
}

void QelZColor3DTransForm::CalcWeightPtIn() {
    m_bFiltersValid = false;
    double sx = 0, sy = 0, sz = 0;
    int32_t marked = 0;
    for (const QelZVector3& p : m_Src) {
        bool hull = false;
        for (const QelZ3DPlaneEquation& f : m_Border) {
            for (const QelZ3DLine& edge : f.edges) {
                if (p.IsSameAllowance(edge.start) || p.IsSameAllowance(edge.end)) {
                    hull = true;
                    break;
                }
            }
            if (hull) break;
        }
        if (!hull) continue;
        sx += p.x;
        sy += p.y;
        sz += p.z;
        ++marked;
    }
    if (marked == 0) return;  // no hull: nothing to average
    const double inv = 1.0 / marked;
    m_WeightIn = CutPt(QelZVector3(sx * inv, sy * inv, sz * inv));
}

int16_t QelZColor3DTransForm::CalcWeightPtOut() {
    if (!IndicesValid()) return kErrNotMapped;
    QelZVector3 out;
    const int16_t st = MapColor(m_WeightIn, &out, false);
    if (st >= 0) m_WeightOut = out;
    return st;
}

// --- Mapping ----------------------------------------------------------------------------------------

QelZColor3DTransForm::MapFilter QelZColor3DTransForm::MakeFilter(const QelZVector3& origin,
                                                                 const QelZVector3& p1,
                                                                 const QelZVector3& p2,
                                                                 const QelZVector3& p3, bool box) {
    MapFilter f;
    const QelZVector3 e0 = Sub(p1, origin), e1 = Sub(p2, origin), e2 = Sub(p3, origin);
    // The determinant exactly as the solve computes it: zero means it never takes a colour.
    QelZMatrix3 m;
    m.v[0] = e0;
    m.v[1] = e1;
    m.v[2] = e2;
    const double det = m.Det();
    if (det == 0) {
        f.mode = 0;
        return f;
    }
    // Rounding of the solve and of the dual basis: both coordinates are within
    // 6e-15 * K * |x| of the exact ones, K = (|e0| |e1| |e2| / |det|) (3 max|e| / min|e| + 1);
    // the allowance below is 1e-12 * K, well above that.
    const double l0 = e0.Len(), l1 = e1.Len(), l2 = e2.Len();
    const double lmax = std::fmax(l0, std::fmax(l1, l2)), lmin = std::fmin(l0, std::fmin(l1, l2));
    const double k = (l0 * l1 * l2 / std::fabs(det)) * (3 * lmax / lmin + 1);
    const double tol = 1e-12 * k;
    if (!std::isfinite(tol) || !(tol < 1e-3)) return f;  // mode 2: always solve
    f.mode = 1;
    f.tol = tol;
    f.origin = origin;
    const double inv = 1.0 / det;
    f.g[0] = Scale(qelz3d::Cross(e1, e2), inv);
    f.g[1] = Scale(qelz3d::Cross(e2, e0), inv);
    f.g[2] = Scale(qelz3d::Cross(e0, e1), inv);
    if (box) {
        // A colour taken by the tetrahedron has coordinates >= -1e-8 - e and a sum <= 1 + 3e
        // (e the rounding bound for |x| near 1), so it lies within 6 (1e-8 + e) times the
        // tetrahedron's extent of its box.
        const QelZVector3 v[4] = {origin, p1, p2, p3};
        QelZVector3 lo = origin, hi = origin;
        for (const QelZVector3& p : v) {
            lo = QelZVector3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
            hi = QelZVector3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
        }
        const double range = std::fmax(hi.x - lo.x, std::fmax(hi.y - lo.y, hi.z - lo.z));
        const double margin = 8 * (1e-8 + 3 * tol) * range;
        f.lo = QelZVector3(lo.x - margin, lo.y - margin, lo.z - margin);
        f.hi = QelZVector3(hi.x + margin, hi.y + margin, hi.z + margin);
    }
    return f;
}

void QelZColor3DTransForm::BuildMapFilters() {
    m_MeshFilter.clear();
    m_BorderFilter.clear();
    m_MeshFilter.reserve(m_Mesh.size());
    m_BorderFilter.reserve(m_Border.size());
    for (const QelZ3DTetrahedronInfo& t : m_Mesh)
        m_MeshFilter.push_back(MakeFilter(t.vertices[0], t.vertices[1], t.vertices[2], t.vertices[3], true));
    for (const QelZ3DPlaneEquation& f : m_Border)
        m_BorderFilter.push_back(MakeFilter(m_WeightIn, f.Vertex(0), f.Vertex(1), f.Vertex(2), false));
    m_bFiltersValid = true;
}

namespace {

// The colour's approximate coordinates; false when they are certainly out of reach: some
// coordinate below -1e-8 beyond the rounding allowance, or (for a tetrahedron) a sum above 1
// beyond it.
template <class Filter>
inline bool MayTake(const Filter& f, const QelZVector3& p, bool tetra) noexcept {
    const QelZVector3 b = Sub(p, f.origin);
    const double x0 = qelz3d::Dot(f.g[0], b), x1 = qelz3d::Dot(f.g[1], b), x2 = qelz3d::Dot(f.g[2], b);
    const double size = 1 + std::fmax(std::fabs(x0), std::fmax(std::fabs(x1), std::fabs(x2)));
    const double allow = 2 * f.tol * size;
    const double floor = -1e-8 - allow;
    if (x0 < floor || x1 < floor || x2 < floor) return false;
    if (tetra && x0 + x1 + x2 > 1 + 3 * allow) return false;
    return true;
}

}  // namespace

int16_t QelZColor3DTransForm::TransForm(QelZVector3 color, QelZVector3* out) const {
    if (m_bBroken) return kErrNotMapped;
    return MapColor(color, out, true);
}

int16_t QelZColor3DTransForm::TransFormScan(QelZVector3 color, QelZVector3* out) const {
    if (m_bBroken) return kErrNotMapped;
    return MapColor(color, out, false);
}

int16_t QelZColor3DTransForm::MapColor(const QelZVector3& X, QelZVector3* out, bool filtered) const {
    filtered = filtered && m_bFiltersValid && m_MeshFilter.size() == m_Mesh.size() &&
               m_BorderFilter.size() == m_Border.size();
    const std::vector<QelZVector3>& D = m_Dst;
    for (size_t i = 0; i < m_Mesh.size(); ++i) {
        if (filtered) {
            const MapFilter& f = m_MeshFilter[i];
            if (f.mode == 0) continue;
            if (f.mode == 1) {
                if (X.x < f.lo.x || X.x > f.hi.x || X.y < f.lo.y || X.y > f.hi.y || X.z < f.lo.z ||
                    X.z > f.hi.z)
                    continue;
                if (!MayTake(f, X, true)) continue;
            }
        }
        const QelZ3DTetrahedronInfo& t = m_Mesh[i];
        QelZVector3 x;
        const int32_t r = QelZFigTetrahedron::CalcTetrahedronInternal(
            t.vertices[0], t.vertices[1], t.vertices[2], t.vertices[3], X, &x);
        if (r != 0 && r != 1) continue;
        const QelZVector3& d0 = D[size_t(t.indices[0])];
        const QelZVector3 d1 = Sub(D[size_t(t.indices[1])], d0);
        const QelZVector3 d2 = Sub(D[size_t(t.indices[2])], d0);
        const QelZVector3 d3 = Sub(D[size_t(t.indices[3])], d0);
        if (out) *out = Add(Add(Add(d0, Scale(d1, x.x)), Scale(d2, x.y)), Scale(d3, x.z));
        return 0;
    }
    if (m_Border.empty()) return kErrNotMapped;
    const QelZVector3& W = m_WeightIn;
    const QelZVector3& U = m_WeightOut;
    for (size_t i = 0; i < m_Border.size(); ++i) {
        if (filtered) {
            const MapFilter& g = m_BorderFilter[i];
            if (g.mode == 0) continue;
            if (g.mode == 1 && !MayTake(g, X, false)) continue;
        }
        const QelZ3DPlaneEquation& f = m_Border[i];
        QelZVector3 x;
        const int32_t r = QelZFigTetrahedron::CalcTetrahedronInternal(W, f.Vertex(0), f.Vertex(1),
                                                                      f.Vertex(2), X, &x);
        if (r != 2 && r != 0) continue;
        const QelZVector3 d0 = Sub(D[size_t(f.indices[0])], U);
        const QelZVector3 d1 = Sub(D[size_t(f.indices[1])], U);
        const QelZVector3 d2 = Sub(D[size_t(f.indices[2])], U);
        if (out) *out = Add(Add(Add(U, Scale(d0, x.x)), Scale(d1, x.y)), Scale(d2, x.z));
        return 1;
    }
    return kErrNotMapped;
}

bool QelZColor3DTransForm::IndicesValid() const {
    const int64_t limit = int64_t(m_Src.size() < m_Dst.size() ? m_Src.size() : m_Dst.size());
    auto ok = [limit](int32_t i) { return i >= 0 && int64_t(i) < limit; };
    for (const QelZ3DTetrahedronInfo& t : m_Mesh)
        for (int32_t i : t.indices)
            if (!ok(i)) return false;
    for (const QelZ3DPlaneEquation& f : m_Border)
        for (int32_t i : f.indices)
            if (!ok(i)) return false;
    return true;
}
