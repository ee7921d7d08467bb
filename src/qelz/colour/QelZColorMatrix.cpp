#include "qelz/colour/QelZColorMatrix.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/runtime/QelZMath.h"

namespace {

constexpr double kTol = QelZMath::m_allowance;

double Get(const _QELZVECTOR3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
void Put(_QELZVECTOR3* v, int k, double x) { (k == 0 ? v->x : k == 1 ? v->y : v->z) = x; }

_QELZVECTOR3 RowTimes(const _QELZVECTOR3& v, const _QELZMATRIX3& m) {
    _QELZVECTOR3 out;
    for (int c = 0; c < 3; ++c) Put(&out, c, v.x * m.At(0, c) + v.y * m.At(1, c) + v.z * m.At(2, c));
    return out;
}

bool SameMatrix(const _QELZMATRIX3& a, const _QELZMATRIX3& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const double x = a.At(i, j);
            const double y = b.At(i, j);
            if (std::memcmp(&x, &y, sizeof(double)) != 0) return false;
        }
    return true;
}

}  // namespace

QelZColorMatrix::QelZColorMatrix()
    : m_EstimateMethod(RGB),
      m_Weight{1.0 / 3.0, 1.0 - 1.0 / 3.0 - 1.0 / 3.0, 1.0 / 3.0},
      m_CalcMethod(SUM_ONE),
      m_ClippingLevel(255.0),
      m_FactTH(0.004),
      m_IdenCnt(20000),
      m_Alive(7),
      m_Result{},
      m_ResultValid(false) {}

QelZColorMatrix::QelZColorMatrix(const QelZColorMatrix& other) : QelZColorMatrix() { *this = other; }

QelZColorMatrix& QelZColorMatrix::operator=(const QelZColorMatrix& other) {
    if (this == &other) return *this;
    std::scoped_lock both(m_Lock, other.m_Lock);
    m_EstimateMethod = other.m_EstimateMethod;
    for (int i = 0; i < 3; ++i) m_Weight[i] = other.m_Weight[i];
    m_Colors = other.m_Colors;
    m_CalcMethod = other.m_CalcMethod;
    m_ClippingLevel = other.m_ClippingLevel;
    m_FactTH = other.m_FactTH;
    m_IdenCnt = other.m_IdenCnt;
    m_Alive = other.m_Alive;
    m_Result = other.m_Result;
    m_ResultValid = other.m_ResultValid && m_Colors.GetCount() == other.m_Colors.GetCount();
    m_bKeyWhite = other.m_bKeyWhite;
    m_KeyWhite = other.m_KeyWhite;
    m_bKeyToXYZ = other.m_bKeyToXYZ;
    m_KeyToXYZ = other.m_KeyToXYZ;
    m_LastDraws = other.m_LastDraws;
    return *this;
}

QelZColorMatrix* QelZColorMatrix::Dup() const { return new (std::nothrow) QelZColorMatrix(*this); }

QelZColorMatrix::~QelZColorMatrix() = default;

// --- Settings ----------------------------------------------------------------------------------

int16_t QelZColorMatrix::SetColorMatching(const _QELZCOLORMATRIX_COLORS* pairs, int32_t count) {
    std::lock_guard<std::mutex> hold(m_Lock);
    Invalidate();
    m_Colors.DeleteFunc();
    if (count <= 0 || !pairs) return -1;
    _QELZCOLORMATRIX_COLORS* p = m_Colors.NewFunc(count, 1);
    if (!p) return -1;
    for (int32_t i = 0; i < count; ++i) p[i] = pairs[i];
    return 0;
}

int16_t QelZColorMatrix::GetColorMatching(_QELZCOLORMATRIX_COLORS* out) const {
    const int32_t n = m_Colors.GetCount();
    if (n <= 0 || !out) return -1;
    for (int32_t i = 0; i < n; ++i) out[i] = m_Colors[i];
    return 0;
}

int16_t QelZColorMatrix::SetEstimateMethod(_ESTIMATE_METHOD method, const double* weights) {
    if (method != m_EstimateMethod) {
        m_EstimateMethod = method;
        Invalidate();
    }
    static const double kOnes[3] = {1.0, 1.0, 1.0};
    const double* x = weights ? weights : kOnes;
    const double* w = m_Weight;
    const double diff = std::sqrt((w[0] - x[0]) * (w[0] - x[0]) + (w[1] - x[1]) * (w[1] - x[1]) +
                                  (w[2] - x[2]) * (w[2] - x[2]));
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (diff > len * kTol) {
        for (int i = 0; i < 3; ++i) m_Weight[i] = x[i];
        Invalidate();
    }
    return 0;
}

QelZColorMatrix::_ESTIMATE_METHOD QelZColorMatrix::GetEstimateMethod(double* weights) const {
    if (weights)
        for (int i = 0; i < 3; ++i) weights[i] = m_Weight[i];
    return m_EstimateMethod;
}

int16_t QelZColorMatrix::SetCalcMethod(_CALC_METHOD method) {
    if (method != m_CalcMethod) {
        m_CalcMethod = method;
        Invalidate();
    }
    return 0;
}

int16_t QelZColorMatrix::SetClippingLevel(double level) {
    if (!(level > 0.0)) return -1;
    if (level != m_ClippingLevel) {
        m_ClippingLevel = level;
        Invalidate();
    }
    return 0;
}

int16_t QelZColorMatrix::SetIdenCnt(int32_t count) {
    if (count != m_IdenCnt) {
        m_IdenCnt = count;
        Invalidate();
    }
    return 0;
}

int16_t QelZColorMatrix::SetFactTH(double fact) {
    // A NaN never equals itself, so it always counts as a change.
    if (!(fact == m_FactTH)) {
        m_FactTH = fact;
        Invalidate();
    }
    return 0;
}

int16_t QelZColorMatrix::SetAlive(int32_t alive) {
    if (alive != m_Alive) {
        m_Alive = alive;
        Invalidate();
    }
    return 0;
}

// --- Measures ----------------------------------------------------------------------------------

int16_t QelZColorMatrix::NormalizeMatrix(_QELZMATRIX3* out, const _QELZMATRIX3& in, _CALC_METHOD method) {
    if (!out) return -1;
    if (method != EQUAL_SUM && method != MEAN_SUM_ONE && method != SUM_ONE) {
        *out = in;
        return 0;
    }
    double c[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = in.At(0, j) + in.At(1, j) + in.At(2, j);
        if (!(c[j] > 0.0)) return -1;
    }
    const double m = (c[0] + c[1] + c[2]) / 3.0;
    const _QELZMATRIX3 src = in;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = src.At(i, j);
            out->At(i, j) = method == EQUAL_SUM ? m * v / c[j] : method == MEAN_SUM_ONE ? v / m : v / c[j];
        }
    return 0;
}

double QelZColorMatrix::CalcColorDiff(const _QELZVECTOR3& a, const _QELZVECTOR3& b) const {
    const double* w = m_Weight;
    if (m_EstimateMethod == RGB) {
        const double d = (a.x + b.x) * w[0] + (a.y + b.y) * w[1] + (a.z + b.z) * w[2] * 0.5;
        // Two black colours do not differ (the relative difference would divide by zero).
        if (d == 0.0) return 0.0;
        return std::fabs(a.x - b.x) / d * w[0] + std::fabs(a.y - b.y) / d * w[1] + std::fabs(a.z - b.z) / d * w[2];
    }
    if (m_EstimateMethod == HUEDIFF) {
        const double s = std::fabs(a.x - b.x) * w[0] + std::fabs(a.y - b.y) * w[1] + std::fabs(a.z - b.z) * w[2];
        double ha = 0, hb = 0, sat = 0, val = 0;
        QelZColor::BGR2HSV_FLT64(a.x, a.y, a.z, &ha, &sat, &val);
        QelZColor::BGR2HSV_FLT64(b.x, b.y, b.z, &hb, &sat, &val);
        double dh = ha - hb;
        if (dh < -0.5)
            dh += 1.0;
        else if (dh >= 0.5)
            dh -= 1.0;
        return std::fabs(dh) * 255.0 * 3.0 * 10.0 + s;
    }
    return 0.0;
}

double QelZColorMatrix::CalcColorDiff2(const _QELZVECTOR3& a, const _QELZVECTOR3& b, const _QELZVECTOR3* white,
                                       const _QELZMATRIX3* toXYZ) const {
    const double* w = m_Weight;
    switch (m_EstimateMethod) {
        case RGB:
        case HUEDIFF: {
            const double d = CalcColorDiff(a, b);
            return d * d;
        }
        case EQUAL_ENERGY: {
            auto chroma = [](const _QELZVECTOR3& c, double* r, double* g) {
                const double s = (c.y + c.x) + c.z;
                if (s >= -kTol && s <= kTol) {
                    *r = *g = 1.0 / 3.0;
                } else {
                    *r = c.z * (1.0 / s);
                    *g = c.y * (1.0 / s);
                }
            };
            double ra, ga, rb, gb;
            chroma(a, &ra, &ga);
            chroma(b, &rb, &gb);
            const double dr = (ra - rb) * w[0];
            const double dg = (ga - gb) * w[1];
            return dr * dr + dg * dg;
        }
        case CIE_UV: {
            if (!toXYZ) return 0.0;
            _QELZVECTOR3 ua = {0, 0, 0}, ub = {0, 0, 0};
            QelZColorCIE::XYZ2uvY1976(&ua, RowTimes(a, *toXYZ));
            QelZColorCIE::XYZ2uvY1976(&ub, RowTimes(b, *toXYZ));
            const double du = (ua.x - ub.x) * w[0];
            const double dv = (ua.y - ub.y) * w[1];
            return du * du + dv * dv;
        }
        case CIE_LUV:
        case CIE_LUV_LCH: {
            if (!toXYZ || !white) return 0.0;
            _QELZVECTOR3 la = {0, 0, 0}, lb = {0, 0, 0};
            QelZColorCIE::XYZ2LUV(&la, RowTimes(a, *toXYZ), *white);
            QelZColorCIE::XYZ2LUV(&lb, RowTimes(b, *toXYZ), *white);
            const double dL = la.x - lb.x, du = la.y - lb.y, dv = la.z - lb.z;
            if (m_EstimateMethod == CIE_LUV) return dL * dL * w[0] + du * du * w[1] + dv * dv * w[2];
            const double dC = std::sqrt(la.y * la.y + la.z * la.z) - std::sqrt(lb.y * lb.y + lb.z * lb.z);
            const double dH2 = (du * du + dL * dL + dv * dv) - dL * dL - dC * dC;
            return dL * dL * w[0] + dC * dC * w[1] + dH2 * w[2];
        }
        case CIE_LAB:
        case CIE_LAB_LCH: {
            if (!toXYZ || !white) return 0.0;
            _QELZVECTOR3 A = RowTimes(a, *toXYZ);
            _QELZVECTOR3 B = RowTimes(b, *toXYZ);
            if (w[0] < 1.0) {
                // The brighter one is darkened towards the other (never by a zero luminance).
                if (A.y > B.y) {
                    if (A.y != 0.0) {
                        const double k = (1.0 - w[0]) * B.y / A.y + w[0];
                        A = {A.x * k, A.y * k, A.z * k};
                    }
                } else if (B.y != 0.0) {
                    const double k = (1.0 - w[0]) * A.y / B.y + w[0];
                    B = {B.x * k, B.y * k, B.z * k};
                }
            }
            _QELZVECTOR3 la = {0, 0, 0}, lb = {0, 0, 0};
            QelZColorCIE::XYZ2LAB(&la, A, *white);
            QelZColorCIE::XYZ2LAB(&lb, B, *white);
            const double dL = la.x - lb.x, da = la.y - lb.y, db = la.z - lb.z;
            if (m_EstimateMethod == CIE_LAB) return dL * dL * w[0] + da * da * w[1] + db * db * w[2];
            const double dC = std::sqrt(la.y * la.y + la.z * la.z) - std::sqrt(lb.y * lb.y + lb.z * lb.z);
            const double dH2 = (da * da + dL * dL + db * db) - dL * dL - dC * dC;
            double wC = w[1], wH = w[2];
            const double ta = lb.y, tb = lb.z;
            if (ta > 0.0 && tb > 0.0) {
            } else if (ta > 0.0) {
                wC = w[1] * 0.25;
                wH = w[2] * 6.25;
            } else if (tb > 0.0) {
                wC = w[1] * 0.25;
            } else if (ta < 0.0) {
                wC = w[1] * 2.25;
                wH = w[2] / 6.25;
            } else {
                wC = w[1] * 0.25;
                wH = w[2] * 6.25;
            }
            return dL * dL * w[0] + dC * dC * wC + dH2 * wH;
        }
    }
    return 0.0;
}

double QelZColorMatrix::EstimateMatrix(const _QELZMATRIX3& matrix, const _QELZCOLORMATRIX_COLORS* pairs,
                                       int32_t count, const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ) const {
    if (count < 1 || !pairs) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    double wsum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        _QELZVECTOR3 mapped = RowTimes(pairs[i].src, matrix);
        for (int k = 0; k < 3; ++k) {
            const double v = Get(mapped, k);
            Put(&mapped, k, v < 0.0 ? 0.0 : v > m_ClippingLevel ? m_ClippingLevel : v);
        }
        sum += CalcColorDiff2(mapped, pairs[i].dst, white, toXYZ) * pairs[i].weight;
        wsum += pairs[i].weight;
    }
    return sum / wsum;
}

// --- Candidates --------------------------------------------------------------------------------

int16_t QelZColorMatrix::CalcOneMatrix(_QELZMATRIX3* out, const _QELZCOLORMATRIX_COLORS& p,
                                       const _QELZCOLORMATRIX_COLORS& q, const _QELZCOLORMATRIX_COLORS& r) const {
    QelZMatrix3 s;
    QelZMatrix3 d;
    const _QELZCOLORMATRIX_COLORS* rows[3] = {&p, &q, &r};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            s.At(i, j) = Get(rows[i]->src, j);
            d.At(i, j) = Get(rows[i]->dst, j);
        }
    _QELZMATRIX3 inverse;
    const int16_t st = s.Rev(&inverse);
    if (st != 0) return st;
    const QelZMatrix3 m = QelZMatrix3(inverse).Mul(d);
    return NormalizeMatrix(out, m, m_CalcMethod);
}

int16_t QelZColorMatrix::TotsuzenHeniMatrix(_QELZMATRIX3* matrix, QelZColorMatrixRandom* rng) const {
    if (!matrix || !rng) return -1;
    double step[3];
    for (int j = 0; j < 3; ++j)
        step[j] = (matrix->At(0, j) + matrix->At(1, j) + matrix->At(2, j)) * m_FactTH * 2.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix->At(i, j) += step[j] * (double(rng->Next()) / 2147483647.0 - 0.5);
    return NormalizeMatrix(matrix, *matrix, m_CalcMethod);
}

int16_t QelZColorMatrix::CombineMatrix(_QELZMATRIX3* out, const _QELZMATRIX3& a, const _QELZMATRIX3& b) const {
    _QELZMATRIX3 mean;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mean.At(i, j) = (a.At(i, j) + b.At(i, j)) * 0.5;
    return NormalizeMatrix(out, mean, m_CalcMethod);
}

// --- The search --------------------------------------------------------------------------------

int16_t QelZColorMatrix::Search(_QELZCOLORMATRIX_CELL* result, const _QELZVECTOR3* white,
                                const _QELZMATRIX3* toXYZ, uint64_t* draws) const {
    QelZColorMatrixRandom rng(0);
    *draws = 0;
    const int32_t f = m_Colors.GetCount();
    const _QELZCOLORMATRIX_COLORS* pairs = m_Colors.GetData();
    if (f < 3 || !pairs) return -1;
    const int64_t alive = m_Alive;
    if (alive < 1) return -1;
    const int64_t triples = int64_t(f) * (f - 1) * (f - 2) / 6;
    const int64_t bred = alive + alive * (alive - 1) / 2;
    if (triples > kMaxFirstPopulation || bred > kMaxFirstPopulation) return -1;
    std::vector<_QELZCOLORMATRIX_CELL> cells;
    std::vector<_QELZCOLORMATRIX_CELL> parents;
    try {
        cells.resize(size_t(triples > bred ? triples : bred));
        parents.resize(size_t(alive));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int64_t o = 0;
    for (int32_t i = 0; i < f; ++i)
        for (int32_t j = i + 1; j < f; ++j)
            for (int32_t k = j + 1; k < f; ++k)
                if (CalcOneMatrix(&cells[size_t(o)].matrix, pairs[i], pairs[j], pairs[k]) == 0) ++o;
    if (o == 0) return -1;
    if (o == 1) {
        cells[0].value = EstimateMatrix(cells[0].matrix, pairs, f, white, toXYZ);
        *result = cells[0];
        return 0;
    }
    for (int64_t generation = 0;; ++generation) {
        for (int64_t c = 0; c < o; ++c)
            cells[size_t(c)].value = EstimateMatrix(cells[size_t(c)].matrix, pairs, f, white, toXYZ);
        const int64_t n = alive < o ? alive : o;
        for (int64_t m = 0; m < n; ++m)
            for (int64_t h = m + 1; h < o; ++h)
                if (cells[size_t(m)].value > cells[size_t(h)].value) std::swap(cells[size_t(m)], cells[size_t(h)]);
        if (generation >= m_IdenCnt) break;
        for (int64_t m = 0; m < n; ++m) parents[size_t(m)] = cells[size_t(m)];
        for (int64_t m = n / 2; m < n; ++m) TotsuzenHeniMatrix(&parents[size_t(m)].matrix, &rng);
        int64_t t = 0;
        for (int64_t p = 0; p < n; ++p)
            for (int64_t q = p + 1; q < n; ++q, ++t)
                CombineMatrix(&cells[size_t(n + t)].matrix, parents[size_t(p)].matrix, parents[size_t(q)].matrix);
        o = n + n * (n - 1) / 2;
    }
    *result = cells[0];
    *draws = rng.Draws();
    return 0;
}

bool QelZColorMatrix::SameArguments(const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ) const {
    if (bool(white) != m_bKeyWhite || bool(toXYZ) != m_bKeyToXYZ) return false;
    if (white && std::memcmp(white, &m_KeyWhite, sizeof(m_KeyWhite)) != 0) return false;
    if (toXYZ && !SameMatrix(*toXYZ, m_KeyToXYZ)) return false;
    return true;
}

int16_t QelZColorMatrix::CalcMatrix(const _QELZVECTOR3* white, const _QELZMATRIX3* toXYZ) {
    std::lock_guard<std::mutex> hold(m_Lock);
    _QELZCOLORMATRIX_CELL best;
    uint64_t draws = 0;
    const int16_t st = Search(&best, white, toXYZ, &draws);
    m_LastDraws = draws;
    if (st != 0) return st;
    m_Result = best;
    m_bKeyWhite = white != nullptr;
    m_KeyWhite = white ? *white : _QELZVECTOR3{0, 0, 0};
    m_bKeyToXYZ = toXYZ != nullptr;
    m_KeyToXYZ = toXYZ ? *toXYZ : _QELZMATRIX3{};
    m_ResultValid = true;
    return 0;
}

int16_t QelZColorMatrix::GetColorMatrix(_QELZMATRIX3* out, double* residual, const _QELZVECTOR3* white,
                                        const _QELZMATRIX3* toXYZ, const _QELZVECTOR2* primaries) const {
    _QELZCOLORMATRIX_CELL best;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (!m_ResultValid || !SameArguments(white, toXYZ)) {
            uint64_t draws = 0;
            const int16_t st = Search(&best, white, toXYZ, &draws);
            m_LastDraws = draws;
            if (st != 0) return st;
            m_Result = best;
            m_bKeyWhite = white != nullptr;
            m_KeyWhite = white ? *white : _QELZVECTOR3{0, 0, 0};
            m_bKeyToXYZ = toXYZ != nullptr;
            m_KeyToXYZ = toXYZ ? *toXYZ : _QELZMATRIX3{};
            m_ResultValid = true;
        }
        best = m_Result;
    }
    int16_t st = 0;
    if (!toXYZ) {
        if (out) *out = best.matrix;
    } else {
        _QELZVECTOR2 w = QelZColorCIE::m_WPsRGB;
        if (white) QelZColorCIE::XYZ2xy(&w, *white);
        _QELZVECTOR2 p[3];
        if (primaries) {
            for (int i = 0; i < 3; ++i) p[i] = primaries[i];
        } else {
            QelZColorCIE::GetsRGB(p, nullptr);
        }
        const _QELZVECTOR2 unitPrimaries[3] = {{1, 0}, {0, 1}, {0, 0}};
        _QELZMATRIX3 c;
        st = QelZColorCIE::CalcColorMatrix(&c, unitPrimaries, w, p, w);
        if (st == 0 && out) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double s = 0.0;
                    for (int k = 0; k < 3; ++k) s += best.matrix.At(i, k) * c.At(2 - k, 2 - j);
                    out->At(i, j) = s;
                }
        }
    }
    if (residual) *residual = std::sqrt(best.value);
    return st;
}

// --- Fixed point -------------------------------------------------------------------------------

namespace {
int32_t RoundSaturated(double x) {
    const double r = std::floor(x + 0.5);
    if (!(r >= -2147483648.0)) return r != r ? 0 : INT32_MIN;
    if (r > 2147483647.0) return INT32_MAX;
    return int32_t(r);
}
}  // namespace

void MakeUpIntegerMatrix(int32_t* out, const QelZMatrix3& M) {
    if (!out) return;
    for (int j = 0; j < 3; ++j) {
        out[3 * j] = RoundSaturated(1024.0 * M.At(0, j));
        out[3 * j + 2] = RoundSaturated(1024.0 * M.At(2, j));
        out[3 * j + 1] = RoundSaturated(((M.At(0, j) + M.At(1, j)) + M.At(2, j)) * 1024.0 - double(out[3 * j]) -
                                        double(out[3 * j + 2]));
    }
}
