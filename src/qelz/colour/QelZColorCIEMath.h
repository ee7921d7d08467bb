// Row-vector arithmetic shared by the colorimetry sources: colours are row vectors converted
// from the left, out[c] = sum over r of in[r] * M.At(r, c).
#pragma once

#include <cmath>

#include "qelz/runtime/QelZMath.h"
#include "qelz/runtime/QelZMatrix3.h"

namespace qelzcie {

inline _QELZVECTOR3 RowMul(const _QELZVECTOR3& v, const _QELZMATRIX3& m) noexcept {
    const double in[3] = {v.x, v.y, v.z};
    double out[3];
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m.At(0, c) + in[1] * m.At(1, c) + in[2] * m.At(2, c);
    return {out[0], out[1], out[2]};
}

// (A B)[r][c] = sum over k of A[r][k] B[k][c].
inline QelZMatrix3 MatMul(const _QELZMATRIX3& a, const _QELZMATRIX3& b) noexcept {
    QelZMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.At(i, j) = a.At(i, 0) * b.At(0, j) + a.At(i, 1) * b.At(1, j) + a.At(i, 2) * b.At(2, j);
    return r;
}

inline QelZMatrix3 Diag(double a, double b, double c) noexcept {
    QelZMatrix3 r;
    r.At(0, 0) = a;
    r.At(1, 1) = b;
    r.At(2, 2) = c;
    return r;
}

inline double Comp(const _QELZVECTOR3& v, int i) noexcept { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

inline bool IsZero(double v) noexcept { return std::fabs(v) <= QelZMath::m_allowance; }

}  // namespace qelzcie
