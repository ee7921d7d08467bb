// The mesh of the tetrahedral 3-D colour transform: depth-first growth from one hull face with
// candidate ranking, the validity test (volume and face pairing), and the bounded backtracking
// search for the mesh of highest total priority (corners on the grey axis).
#include <cmath>

#include "qelz/curve/QelZColor3DTransForm.h"
#include "qelz/curve/QelZFigTetrahedron.h"

namespace {

// Side of a face at a point: +1, -1 or 0, exact.
inline int32_t SideOf(const QelZ3DPlaneEquation& f, const QelZVector3& p) noexcept {
    return f.CalcUpDown(p);
}

}  // namespace

// One pending growth step: place a tetrahedron of the given rank on a face.
struct QelZColor3DTransForm::SeekFrame {
    QelZ3DPlaneEquation face;
    int32_t side;
    int32_t i0, i1, i2;
    int32_t start;
    int32_t rank;
};

int32_t QelZColor3DTransForm::ScanCandidates(const QelZ3DPlaneEquation& face, int32_t s0,
                                             int32_t i0, int32_t i1, int32_t i2, int32_t start,
                                             std::vector<QelZ3DTetrahedronInfo>* candidates) const {
    const int32_t n = int32_t(m_Src.size());
    const std::vector<QelZVector3>& P = m_Src;
    const QelZVector3& p0 = P[size_t(i0)];
    const QelZVector3& p1 = P[size_t(i1)];
    const QelZVector3& p2 = P[size_t(i2)];
    int32_t j = start < 0 ? 0 : start;
    for (; j < n; ++j) {
        if (j == i0 || j == i1 || j == i2) continue;
        const QelZVector3& pj = P[size_t(j)];
        const int32_t side = SideOf(face, pj);
        if (side == 0 || side == s0) continue;
        if (QelZFigTetrahedron::CalTetrahedronVol(p0, p1, p2, pj) == 0) continue;
        bool occupied = false;
        for (int32_t k = 0; k < n && !occupied; ++k) {
            if (k == i0 || k == i1 || k == i2 || k == j) continue;
            const int32_t r =
                QelZFigTetrahedron::CalcTetrahedronInternal(p0, p1, p2, pj, P[size_t(k)], nullptr);
            occupied = r == 0 || r == 1;
        }
        if (occupied) continue;
        QelZ3DTetrahedronInfo t;
        t.CalcEquation(p0, p1, p2, pj, i0, i1, i2, j);
        bool overlaps = false;
        for (const QelZ3DTetrahedronInfo& e : m_Mesh) {
            if (e.CompareTriV(t) != 0) {
                overlaps = true;
                break;
            }
        }
        if (overlaps) continue;
        t.priority = QelZ3DPriorityTetrahedron::CalcPriority(t);
        candidates->push_back(t);
        if (!m_bAllCandidates) return j;
    }
    return n;
}

int32_t QelZColor3DTransForm::SeekTriV(const QelZ3DPlaneEquation& face, int32_t s0, int32_t i0,
                                       int32_t i1, int32_t i2, int32_t start, int32_t rank) {
    m_bFiltersValid = false;
    // Depth first on an explicit stack: a placed tetrahedron pushes its faces 3, 2, 1 so that
    // face 1 and everything grown from it come first, as a recursion would place them.
    std::vector<SeekFrame> stack;
    stack.push_back(SeekFrame{face, s0, i0, i1, i2, start, rank});
    std::vector<QelZ3DTetrahedronInfo> candidates;
    int32_t result = -1;
    bool first = true;
    while (!stack.empty()) {
        const SeekFrame f = stack.back();
        stack.pop_back();
        candidates.clear();
        const int32_t stop = ScanCandidates(f.face, f.side, f.i0, f.i1, f.i2, f.start, &candidates);
        const bool placed = int64_t(candidates.size()) > int64_t(f.rank) && f.rank >= 0;
        if (first) {
            first = false;
            if (!placed) return -1;
            result = stop;
        }
        if (!placed) continue;
        // Order the first rank + 1 positions by priority, highest first, by swaps.
        const size_t count = candidates.size();
        for (size_t p = 0; p <= size_t(f.rank); ++p) {
            for (size_t q = p + 1; q < count; ++q) {
                if (candidates[p].priority < candidates[q].priority) std::swap(candidates[p], candidates[q]);
            }
        }
        QelZ3DTetrahedronInfo t = candidates[size_t(f.rank)];
        t.seekRank = f.rank;
        m_Mesh.push_back(t);
        for (int m = 3; m >= 1; --m) {
            const QelZ3DPlaneEquation& fm = t.faces[m];
            const int32_t sigma = SideOf(fm, t.vertices[(m + 3) & 3]);
            stack.push_back(SeekFrame{fm, sigma, t.indices[m], t.indices[(m + 1) & 3],
                                      t.indices[(m + 2) & 3], 0, 0});
        }
    }
    return result;
}

int32_t QelZColor3DTransForm::MakeFastTriV(uint8_t mode) {
    m_bFiltersValid = false;
    m_bAllCandidates = mode;
    m_Mesh.clear();
    const int32_t n = int32_t(m_Src.size());
    const std::vector<QelZVector3>& P = m_Src;
    for (int32_t a = 0; a < n - 2; ++a) {
        for (int32_t b = a + 1; b < n - 1; ++b) {
            for (int32_t c = b + 1; c < n; ++c) {
                QelZ3DPlaneEquation f;
                if (f.CalcEquation(P[size_t(a)], P[size_t(b)], P[size_t(c)], a, b, c) != 0) continue;
                const QelZVector3 unit = QelZFigTetrahedron::UnitNormal(f.Normal());
                bool above = false, below = false;
                for (int32_t j = 0; j < n && !(above && below); ++j) {
                    if (j == a || j == b || j == c) continue;
                    const int32_t s = SideOf(f, P[size_t(j)]);
                    if (s > 0) {
                        above = true;
                    } else if (s < 0) {
                        below = true;
                    } else if (QelZFigTetrahedron::IsTouchCode(QelZFigTetrahedron::CalcTriangleInternal3DUnit(
                                   P[size_t(a)], P[size_t(b)], P[size_t(c)], P[size_t(j)], unit))) {
                        above = below = true;
                    }
                }
                if (above && below) continue;
                return SeekTriV(f, above ? -1 : 1, a, b, c, 0, 0);
            }
        }
    }
    return n - 2;
}

int32_t QelZColor3DTransForm::CalcPair() const {
    const size_t m = m_Mesh.size();
    int64_t unshared = 0;
    for (size_t i = 0; i < m; ++i) {
        const QelZVector3* V = m_Mesh[i].vertices;
        int32_t shared = 0;
        for (int f = 0; f < 4; ++f) {
            for (size_t j = 0; j < m; ++j) {
                if (j == i) continue;
                const QelZVector3* W = m_Mesh[j].vertices;
                for (int g = 0; g < 4; ++g) {
                    if (QelZFigTetrahedron::IsPointMatch(V[f], V[(f + 1) & 3], V[(f + 2) & 3], W[g],
                                                         W[(g + 1) & 3], W[(g + 2) & 3]))
                        ++shared;
                }
            }
        }
        unshared += 4 - shared;
    }
    return unshared != int64_t(m_Border.size()) ? 1 : 0;
}

int32_t QelZColor3DTransForm::CalcVol() const {
    if (m_Src.empty()) return 1;
    const QelZVector3& p0 = m_Src[0];
    double sumB = 0;
    for (const QelZ3DPlaneEquation& f : m_Border)
        sumB += QelZFigTetrahedron::CalTetrahedronVol(f.Vertex(0), f.Vertex(1), f.Vertex(2), p0);
    double sumM = 0;
    for (const QelZ3DTetrahedronInfo& t : m_Mesh) sumM += t.Volume6();
    const double tol = std::fabs(sumM * 1e-8);
    if (!(sumM - tol <= sumB && sumB <= sumM + tol)) return 1;
    return CalcPair();
}

double QelZColor3DTransForm::CalcNumScore() const {
    return QelZ3DPriorityTetrahedron::CalcPrioritySum(m_Mesh);
}

int32_t QelZColor3DTransForm::TotalSeekPriority(int32_t* level, int32_t lowest, int32_t rankLimit) {
    m_bAllCandidates = 1;
    const int32_t count = int32_t(m_Mesh.size());
    if (*level > count) *level = count;
    int32_t pos = *level;
    for (;;) {
        --pos;
        if (pos < lowest || pos < 0) {
            *level = 0;
            return -1000;
        }
        if (m_Mesh[size_t(pos)].seekRank <= rankLimit - 1) break;
    }
    *level = pos;
    std::vector<QelZ3DTetrahedronInfo> backup = m_Mesh;
    const QelZ3DTetrahedronInfo t = m_Mesh[size_t(pos)];
    m_Mesh.resize(size_t(pos));
    const int32_t sigma = -SideOf(t.faces[0], t.vertices[3]);
    const int32_t c = SeekTriV(t.faces[0], sigma, t.indices[0], t.indices[1], t.indices[2], 0,
                               t.seekRank + 1);
    if (c == -1) {
        m_Mesh = std::move(backup);
        return -1;
    }
    m_bAllCandidates = 0;
    for (int32_t e = pos - 1; e >= 0; --e) {
        const QelZ3DTetrahedronInfo kept = m_Mesh[size_t(e)];
        for (int m = 1; m <= 3; ++m) {
            const int32_t sm = SideOf(kept.faces[m], kept.vertices[(m + 3) & 3]);
            SeekTriV(kept.faces[m], sm, kept.indices[m], kept.indices[(m + 1) & 3],
                     kept.indices[(m + 2) & 3], 0, 0);
        }
    }
    if (CalcVol() != 0) {
        m_Mesh = std::move(backup);
        return -1;
    }
    return c;
}

int16_t QelZColor3DTransForm::CalcTransForm(uint8_t flag) {
    m_bFiltersValid = false;
    m_bBroken = true;
    MakeFastTriV(1);
    int32_t bad = CalcVol();
    std::vector<QelZ3DTetrahedronInfo> best;
    double bestScore = -150.0;
    if (bad == 0) {
        best = m_Mesh;
        bestScore = CalcNumScore();
    }
    if ((flag != 0 || bad != 0) && m_Mesh.size() >= 2) {
        bool lastValid = bad == 0;
        for (int32_t k = 0; k < int32_t(m_Mesh.size()) - 1; ++k) {
            const int32_t level0 = k + 4;
            for (;;) {
                int32_t level = level0;
                int32_t r;
                do {
                    r = TotalSeekPriority(&level, k, 3);
                } while (r == -1);
                if (r == -1000) break;
                bad = CalcVol();
                lastValid = bad == 0;
                if (bad == 0) {
                    const double score = CalcNumScore();
                    if (score > bestScore) {
                        best = m_Mesh;
                        bestScore = score;
                    }
                }
                if (flag == 0 && bad == 0) break;
            }
            m_Mesh = best;
            if (flag == 0 && lastValid) break;
        }
    }
    m_Mesh = best;
    if (m_Mesh.empty()) return kErrNoMesh;
    // Points set for the steps alone have no destinations to map through.
    if (!IndicesValid()) return kErrWeightNotMapped;
    QelZVector3 out;
    if (MapColor(m_WeightIn, &out, false) != 0) return kErrWeightNotMapped;
    m_WeightOut = out;
    BuildMapFilters();
    m_bBroken = false;
    return 0;
}

// --- Variants not used by CalcTransForm ------------------------------------------------------------

int32_t QelZColor3DTransForm::MakeTriV() {
    m_bFiltersValid = false;
    m_Mesh.clear();
    const int32_t n = int32_t(m_Src.size());
    const std::vector<QelZVector3>& P = m_Src;
    for (int32_t a = 0; a < n - 3; ++a) {
        for (int32_t b = a + 1; b < n - 2; ++b) {
            for (int32_t c = b + 1; c < n - 1; ++c) {
                QelZ3DPlaneEquation f;
                if (f.CalcEquation(P[size_t(a)], P[size_t(b)], P[size_t(c)], a, b, c) != 0) continue;
                bool doneAbove = false, doneBelow = false;
                for (int32_t d = c + 1; d < n && !(doneAbove && doneBelow); ++d) {
                    const int32_t s = SideOf(f, P[size_t(d)]);
                    if (s == 0 || (s > 0 && doneAbove) || (s < 0 && doneBelow)) continue;
                    if (QelZFigTetrahedron::CalTetrahedronVol(P[size_t(a)], P[size_t(b)], P[size_t(c)],
                                                              P[size_t(d)]) == 0)
                        continue;
                    bool occupied = false;
                    for (int32_t k = 0; k < n && !occupied; ++k) {
                        if (k == a || k == b || k == c || k == d) continue;
                        const int32_t r = QelZFigTetrahedron::CalcTetrahedronInternal(
                            P[size_t(a)], P[size_t(b)], P[size_t(c)], P[size_t(d)], P[size_t(k)], nullptr);
                        occupied = r == 0 || r == 1;
                    }
                    if (occupied) continue;
                    QelZ3DTetrahedronInfo t;
                    t.CalcEquation(P[size_t(a)], P[size_t(b)], P[size_t(c)], P[size_t(d)], a, b, c, d);
                    bool overlaps = false;
                    for (const QelZ3DTetrahedronInfo& e : m_Mesh) {
                        if (e.CompareTriV(t) != 0) {
                            overlaps = true;
                            break;
                        }
                    }
                    if (overlaps) continue;
                    m_Mesh.push_back(t);
                    if (s > 0) doneAbove = true;
                    else doneBelow = true;
                }
            }
        }
    }
    return n - 3;
}

int32_t QelZColor3DTransForm::TotalSeek(int32_t* level, uint8_t mode) {
    m_bAllCandidates = mode;
    const int32_t n = int32_t(m_Src.size());
    const int32_t count = int32_t(m_Mesh.size());
    if (*level > count - 1) *level = count - 1;
    int32_t pos = *level;
    for (;;) {
        --pos;
        if (pos < 0) {
            *level = 0;
            return -1000;
        }
        if (m_Mesh[size_t(pos)].indices[3] + 1 < n) break;
    }
    *level = pos;
    std::vector<QelZ3DTetrahedronInfo> backup = m_Mesh;
    const QelZ3DTetrahedronInfo t = m_Mesh[size_t(pos)];
    m_Mesh.resize(size_t(pos));
    const int32_t sigma = -SideOf(t.faces[0], t.vertices[3]);
    const int32_t c = SeekTriV(t.faces[0], sigma, t.indices[0], t.indices[1], t.indices[2],
                               t.indices[3] + 1, 0);
    if (c == -1) {
        m_Mesh = std::move(backup);
        return -1;
    }
    for (int32_t e = pos - 1; e >= 0; --e) {
        const QelZ3DTetrahedronInfo kept = m_Mesh[size_t(e)];
        for (int m = 1; m <= 3; ++m) {
            const int32_t sm = SideOf(kept.faces[m], kept.vertices[(m + 3) & 3]);
            SeekTriV(kept.faces[m], sm, kept.indices[m], kept.indices[(m + 1) & 3],
                     kept.indices[(m + 2) & 3], 0, 0);
        }
    }
    return c;
}
