#include "qelz/geometry/QelZAffin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelz/geometry/QelZGeomStatus.h"
#include "qelz/runtime/QelZMath.h"

namespace {

// [x y z] x M.
QelZVector3 RowTimes(double x, double y, double z, const _QELZMATRIX3& m) noexcept {
    return QelZVector3(x * m.At(0, 0) + y * m.At(1, 0) + z * m.At(2, 0),
                       x * m.At(0, 1) + y * m.At(1, 1) + z * m.At(2, 1),
                       x * m.At(0, 2) + y * m.At(1, 2) + z * m.At(2, 2));
}

// The matrix whose rows are (p.x, p.y, 1) for the first three points.
QelZMatrix3 RowsOf(const QelZVector2* p) noexcept {
    QelZMatrix3 m;
    for (int i = 0; i < 3; ++i) {
        m.At(i, 0) = p[i].x;
        m.At(i, 1) = p[i].y;
        m.At(i, 2) = 1.0;
    }
    return m;
}

double Cross(const _QELZVECTOR2& a, const _QELZVECTOR2& b) noexcept { return a.x * b.y - a.y * b.x; }
QelZVector2 Sub(const _QELZVECTOR2& a, const _QELZVECTOR2& b) noexcept {
    return QelZVector2(a.x - b.x, a.y - b.y);
}

}  // namespace

QelZAffin::QelZAffin() noexcept
    : m_fZoom(1.0),
      m_fRZoom(1.0),
      m_bActive(0),
      m_nCoef{{0, 0, 0}, {0, 0, 0}},
      m_llCoef20(0),
      m_llCoef21(0),
      m_llCoef22(0) {
    m_Matrix.SetUnit();
    m_RMatrix.SetUnit();
    CalcIntegerConvert();
}

int16_t QelZAffin::CalcMatrix(QelZMatrix3* out, const QelZVector2* src, const QelZVector2* dst) noexcept {
    if (!out || !src || !dst) return kQelZGeomErrNullOutput;
    const QelZMatrix3 a = RowsOf(src), b = RowsOf(dst);
    QelZMatrix3 ai, bi;
    int16_t st = a.Rev(&ai);
    if (st != 0) return st;
    st = b.Rev(&bi);
    if (st != 0) return st;
    const QelZVector3 l = RowTimes(src[3].x, src[3].y, 1.0, ai);
    if (l.x == 0.0 || l.y == 0.0 || l.z == 0.0) return kQelZGeomErrSingular;
    const QelZVector3 m = RowTimes(dst[3].x, dst[3].y, 1.0, bi);
    QelZMatrix3 d;
    d.At(0, 0) = m.x / l.x;
    d.At(1, 1) = m.y / l.y;
    d.At(2, 2) = m.z / l.z;
    *out = ai.Mul(d).Mul(b);
    return 0;
}

int16_t QelZAffin::SetMapping(const QelZVector2* src, const QelZVector2* dst) noexcept {
    m_bActive = 0;
    int16_t st = CalcMatrix(&m_Matrix, src, dst);
    if (st != 0) return st;
    st = CalcMatrix(&m_RMatrix, dst, src);
    if (st != 0) return st;
    bool unit = true;
    for (int i = 0; i < 3 && unit; ++i) {
        double diff = 0.0, len = 0.0;
        for (int j = 0; j < 3; ++j) {
            const double v = m_Matrix.At(i, j);
            const double u = (i == j) ? 1.0 : 0.0;
            diff += (v - u) * (v - u);
            len += v * v;
        }
        unit = std::sqrt(diff) <= QelZMath::m_allowance * std::sqrt(len);
    }
    m_bActive = unit ? 0 : 1;
    CalcIntegerConvert();
    return 0;
}

int16_t QelZAffin::SetMapping(const QelZVector2* quad) noexcept {
    if (!quad) return kQelZGeomErrNullOutput;
    const QelZVector2 c((quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4.0,
                        (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4.0);
    auto unit = [](QelZVector2 v) {
        const double len = v.Len();
        return len != 0.0 ? QelZVector2(v.x / len, v.y / len) : v;
    };
    const QelZVector2 h = unit(QelZVector2(quad[1].x - quad[0].x + quad[2].x - quad[3].x,
                                           quad[1].y - quad[0].y + quad[2].y - quad[3].y));
    const QelZVector2 v = unit(QelZVector2(quad[2].x - quad[1].x + quad[3].x - quad[0].x,
                                           quad[2].y - quad[1].y + quad[3].y - quad[0].y));
    QelZMatrix3 r;
    r.At(0, 0) = h.x;
    r.At(0, 1) = h.y;
    r.At(1, 0) = v.x;
    r.At(1, 1) = v.y;
    r.At(2, 2) = 1.0;
    QelZMatrix3 ri;
    const int16_t st = r.Rev(&ri);
    if (st != 0) return st;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (int i = 0; i < 4; ++i) {
        const QelZVector3 q = RowTimes(quad[i].x - c.x, quad[i].y - c.y, 0.0, ri);
        const double x = c.x + q.x, y = c.y + q.y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const QelZVector2 target[4] = {QelZVector2(minX, minY), QelZVector2(maxX, minY),
                                   QelZVector2(maxX, maxY), QelZVector2(minX, maxY)};
    return SetMapping(quad, target);
}

uint8_t QelZAffin::IsValidBox(const QelZVector2* quad) noexcept {
    if (!quad) return 0;
    // p2 - p0 = a (p1 - p0) + b (p3 - p0)
    const QelZVector2 e1 = Sub(quad[1], quad[0]), e3 = Sub(quad[3], quad[0]), w = Sub(quad[2], quad[0]);
    const double det1 = Cross(e1, e3);
    // p3 - p1 = c (p0 - p1) + d (p2 - p1)
    const QelZVector2 f0 = Sub(quad[0], quad[1]), f2 = Sub(quad[2], quad[1]), w2 = Sub(quad[3], quad[1]);
    const double det2 = Cross(f0, f2);
    if (det1 == 0.0 || det2 == 0.0) return 0;
    const double a = Cross(w, e3) / det1, b = Cross(e1, w) / det1;
    const double c = Cross(w2, f2) / det2, d = Cross(f0, w2) / det2;
    return (a > 0.0 && b > 0.0 && c > 0.0 && d > 0.0) ? 1 : 0;
}

int16_t QelZAffin::SetZoom(double zoom) noexcept {
    if (!(zoom > 0.0) || !std::isfinite(zoom)) return kQelZGeomErrRange;
    m_fZoom = zoom;
    m_fRZoom = 1.0 / zoom;
    CalcIntegerConvert();
    return 0;
}

_QELZVECTOR2 QelZAffin::Convert(const _QELZVECTOR2& p) const noexcept {
    if (!m_bActive) return p;
    const QelZVector3 q = RowTimes(p.x, p.y, 1.0, m_Matrix);
    return _QELZVECTOR2{q.x * m_fZoom / q.z, q.y * m_fZoom / q.z};
}

_QELZVECTOR2 QelZAffin::Rconvert(const _QELZVECTOR2& p) const noexcept {
    if (!m_bActive) return p;
    const QelZVector3 q = RowTimes(p.x * m_fRZoom, p.y * m_fRZoom, 1.0, m_RMatrix);
    return _QELZVECTOR2{q.x / q.z, q.y / q.z};
}

QelZVector3 QelZAffin::GetHosenVector(double k) const noexcept {
    const QelZVector3 u(m_Matrix.At(0, 0), m_Matrix.At(0, 1), m_Matrix.At(0, 2) * k);
    const QelZVector3 v(m_Matrix.At(1, 0), m_Matrix.At(1, 1), m_Matrix.At(1, 2) * k);
    QelZVector3 n(v.y * u.z - v.z * u.y, v.z * u.x - v.x * u.z, v.x * u.y - v.y * u.x);
    const double len = n.Len();
    if (len != 0.0) n = QelZVector3(n.x / len, n.y / len, n.z / len);
    return n;
}

void QelZAffin::CalcIntegerConvert() noexcept {
    double n[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n[i][j] = m_RMatrix.At(i, j) * (i < 2 ? m_fRZoom : 1.0);

    // One scale for all nine entries: the largest that keeps rows 0 and 1 within 32000, row 2
    // within 32000 x 65536 and the homogeneous term within 32000 for coordinates up to 32768.
    const double inf = std::numeric_limits<double>::infinity();
    auto limit = [inf](double num, double den) { return den != 0.0 ? num / den : inf; };
    double max01 = 0.0, max2 = 0.0;
    for (int j = 0; j < 3; ++j) {
        max01 = std::max({max01, std::fabs(n[0][j]), std::fabs(n[1][j])});
        max2 = std::max(max2, std::fabs(n[2][j]));
    }
    double k = std::min({limit(32000.0, max01), limit(32000.0 * 65536.0, max2),
                         limit(32000.0, 32768.0 * (std::fabs(n[0][2]) + std::fabs(n[1][2])) +
                                            std::fabs(n[2][2]))});
    if (!std::isfinite(k)) k = 0.0;  // an all-zero (or non-finite) matrix has no usable scale

    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) m_nCoef[i][j] = QelZMath::CnvINT32S(n[i][j] * k * 65536.0);
    m_llCoef20 = int64_t(QelZMath::CnvINT32S(n[2][0] * k)) * 4294967296LL;
    m_llCoef21 = int64_t(QelZMath::CnvINT32S(n[2][1] * k)) * 4294967296LL;
    m_llCoef22 = int64_t(QelZMath::CnvINT32S(n[2][2] * k)) * 65536LL;
}
