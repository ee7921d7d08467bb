// Bradford chromatic adaptation, white-keeping matrix normalisation, the conversion matrix
// between two camera settings and the crossing point of two colour pairs.
#include <cmath>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorCIEMath.h"
#include "qelz/runtime/QelZSemaphore.h"

using qelzcie::Comp;
using qelzcie::Diag;
using qelzcie::IsZero;
using qelzcie::MatMul;
using qelzcie::RowMul;

namespace {
// The Bradford cone matrix for row vectors.
const QelZMatrix3& Bradford() noexcept {
    static const QelZMatrix3 m = [] {
        QelZMatrix3 b;
        const double rows[3][3] = {{0.8951, -0.7502, 0.0389}, {0.2664, 1.7135, -0.0685}, {-0.1614, 0.0367, 1.0296}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) b.At(r, c) = rows[r][c];
        return b;
    }();
    return m;
}

// R = M D M^-1 with D the ratio of the cone responses, so that ws R = wd. -1 for a zero cone
// response of the source white.
int16_t AdaptationMatrix(QelZMatrix3* R, const _QELZVECTOR3& ws, const _QELZVECTOR3& wd) noexcept {
    const QelZMatrix3& M = Bradford();
    QelZMatrix3 Mi;
    const int16_t st = M.Rev(&Mi);
    if (st != 0) return st;
    const _QELZVECTOR3 rs = RowMul(ws, M), rd = RowMul(wd, M);
    if (rs.x == 0 || rs.y == 0 || rs.z == 0) return -1;
    *R = MatMul(MatMul(M, Diag(rd.x / rs.x, rd.y / rs.y, rd.z / rs.z)), Mi);
    return 0;
}

_QELZVECTOR3 IlluminantXYZ(QelZColorCIE::_STANDARD_ILLUMINANT which) noexcept {
    _QELZVECTOR2 xy{};
    QelZColorCIE::GetxyStandardIlluminant(&xy, which);
    return {xy.x / xy.y, 1.0, (1.0 - xy.x - xy.y) / xy.y};
}

struct SharedMatrix {
    int16_t status;
    QelZMatrix3 m;
};

const SharedMatrix& D65ToD50() noexcept {
    static const SharedMatrix s = [] {
        SharedMatrix r{0, QelZMatrix3()};
        r.status = AdaptationMatrix(&r.m, IlluminantXYZ(QelZColorCIE::STANDARD_ILLUMINANT_D65),
                                    IlluminantXYZ(QelZColorCIE::STANDARD_ILLUMINANT_D50));
        return r;
    }();
    return s;
}

const SharedMatrix& D50ToD65() noexcept {
    static const SharedMatrix s = [] {
        SharedMatrix r{0, QelZMatrix3()};
        QelZMatrix3 forward;
        r.status = AdaptationMatrix(&forward, IlluminantXYZ(QelZColorCIE::STANDARD_ILLUMINANT_D65),
                                    IlluminantXYZ(QelZColorCIE::STANDARD_ILLUMINANT_D50));
        if (r.status == 0) r.status = forward.Rev(&r.m);
        return r;
    }();
    return s;
}

int16_t ApplyToVector(const SharedMatrix& s, _QELZVECTOR3* out, const _QELZVECTOR3& in) noexcept {
    if (s.status != 0) return s.status;
    if (out) *out = RowMul(in, s.m);
    return 0;
}

int16_t ApplyToRows(const SharedMatrix& s, _QELZMATRIX3* out, const _QELZMATRIX3& in) noexcept {
    if (s.status != 0) return s.status;
    QelZMatrix3 r;
    for (int row = 0; row < 3; ++row) {
        const _QELZVECTOR3 v = RowMul(_QELZVECTOR3{in.At(row, 0), in.At(row, 1), in.At(row, 2)}, s.m);
        r.At(row, 0) = v.x;
        r.At(row, 1) = v.y;
        r.At(row, 2) = v.z;
    }
    *out = r;
    return 0;
}

double Norm(const _QELZVECTOR3& v) noexcept { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
bool Differs(const _QELZVECTOR3& a, const _QELZVECTOR3& last) noexcept {
    const _QELZVECTOR3 d{a.x - last.x, a.y - last.y, a.z - last.z};
    return Norm(d) > QelZMath::m_allowance * Norm(last) || Norm(last) == 0.0;
}
}  // namespace

int16_t QelZColorCIE::XYZD65toXYZD50(_QELZVECTOR3* out, const _QELZVECTOR3& in) {
    return ApplyToVector(D65ToD50(), out, in);
}
int16_t QelZColorCIE::XYZD65toXYZD50(_QELZMATRIX3* out, const _QELZMATRIX3& in) {
    return ApplyToRows(D65ToD50(), out, in);
}
int16_t QelZColorCIE::XYZD50toXYZD65(_QELZVECTOR3* out, const _QELZVECTOR3& in) {
    return ApplyToVector(D50ToD65(), out, in);
}
int16_t QelZColorCIE::XYZD50toXYZD65(_QELZMATRIX3* out, const _QELZMATRIX3& in) {
    return ApplyToRows(D50ToD65(), out, in);
}

int16_t QelZColorCIE::CalcColorAdaptation(_QELZVECTOR3* out, const _QELZVECTOR3& in, const _QELZVECTOR3& wd,
                                          const _QELZVECTOR3& ws) {
    // One remembered pair of whites and its matrix, changed and read under the lock.
    static QelZSemaphore lock;
    static _QELZVECTOR3 lastDst{0, 0, 0}, lastSrc{0, 0, 0};
    static QelZMatrix3 matrix;
    static bool valid = false;
    lock.Lock();
    int16_t st = 0;
    if (!valid || Differs(wd, lastDst) || Differs(ws, lastSrc)) {
        if (wd.y == 0.0) {
            st = -1;
        } else {
            const double k = ws.y / wd.y;
            QelZMatrix3 R;
            st = AdaptationMatrix(&R, ws, _QELZVECTOR3{wd.x * k, wd.y * k, wd.z * k});
            if (st == 0) {
                matrix = R;
                lastDst = wd;
                lastSrc = ws;
                valid = true;
            }
        }
    }
    if (st == 0 && out) *out = RowMul(in, matrix);
    lock.Unlock();
    return st;
}

int16_t QelZColorCIE::NormalizeColorMatrix(_QELZMATRIX3* Nout, const _QELZMATRIX3& M, _QELZVECTOR3* gains,
                                           _QELZMATRIX3* residual) noexcept {
    double c[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = M.At(0, j) + M.At(1, j) + M.At(2, j);
        if (IsZero(c[j])) return -1;
    }
    QelZMatrix3 N;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) N.At(i, j) = M.At(i, j) / c[j];
    if (!gains && !residual) {
        *Nout = N;
        return 0;
    }
    QelZMatrix3 Ni;
    const int16_t st = N.Rev(&Ni);
    if (st != 0) return st;
    const QelZMatrix3 MNi = MatMul(M, Ni);
    const double g[3] = {MNi.At(0, 0), MNi.At(1, 1), MNi.At(2, 2)};
    *Nout = N;
    if (gains) *gains = {g[0], g[1], g[2]};
    if (residual) {
        QelZMatrix3 Gi;  // zero when some gain is zero
        if (g[0] != 0 && g[1] != 0 && g[2] != 0) Gi = Diag(1.0 / g[0], 1.0 / g[1], 1.0 / g[2]);
        *residual = MatMul(MatMul(Ni, Gi), M);
    }
    return 0;
}

int16_t QelZColorCIE::CalcConversionMatrix(QelZMatrix3* out, const _QELZMATRIX3& A, double a, double b,
                                           const _QELZMATRIX3& B, double c, double d) {
    if (!out) return -1;
    const _QELZMATRIX3 S = GetsRGB2XYZ(0);
    QelZMatrix3 J;
    J.At(0, 2) = J.At(1, 1) = J.At(2, 0) = 1.0;
    const QelZMatrix3 Q1 = MatMul(MatMul(Diag(a, 1, b), MatMul(MatMul(J, A), J)), S);
    const QelZMatrix3 Q2 = MatMul(MatMul(Diag(c, 1, d), MatMul(MatMul(J, B), J)), S);
    QelZMatrix3 Q2i;
    const int16_t st = Q2.Rev(&Q2i);
    if (st != 0) return st;
    *out = MatMul(Q2i, Q1);
    return 0;
}

int16_t QelZColorCIE::CalcCrossColorMatching(double* weights, double* scale, QelZVector3* point,
                                             const _QELZVECTOR3* P) noexcept {
    QelZMatrix3 K, Ki;
    for (int c = 0; c < 3; ++c) {
        K.At(0, c) = Comp(P[0], c);
        K.At(1, c) = -Comp(P[1], c);
        K.At(2, c) = Comp(P[3], c) - Comp(P[2], c);
    }
    const int16_t st = K.Rev(&Ki);
    if (st != 0) return st;
    const _QELZVECTOR3 s = RowMul(_QELZVECTOR3{P[3].x - P[1].x, P[3].y - P[1].y, P[3].z - P[1].z}, Ki);
    weights[0] = s.y;
    weights[1] = 1.0 - s.y;
    weights[2] = s.z;
    weights[3] = 1.0 - s.z;
    auto positive = [](double v) { return v > 0 && !IsZero(v); };
    auto nonNegative = [](double v) { return v > 0 || IsZero(v); };
    if (!positive(s.x) || !positive(s.y) || !nonNegative(1.0 - s.y) || !nonNegative(s.z) || !nonNegative(1.0 - s.z))
        return -1;
    *scale = s.x / s.y;
    *point = QelZVector3(s.x * P[0].x + (1 - s.y) * P[1].x, s.x * P[0].y + (1 - s.y) * P[1].y,
                         s.x * P[0].z + (1 - s.y) * P[1].z);
    return 0;
}
