#include "qelz/geometry/QelZRealZoom.h"

QelZRealZoom::~QelZRealZoom() = default;

int32_t QelZRealZoom::Spline(const int32_t* s, int32_t h) noexcept {
    int64_t* d = m_Diff;
    int64_t* e = m_Elim;
    for (int k = 1; k <= 5; ++k) d[k] = (int64_t(s[k]) - s[k - 1]) * 128;
    // The tridiagonal system of a cubic spline through equally spaced points, with the pivots
    // 4/15 and 15/56 approximated by 17/64 and 64/239.
    e[1] = d[2] - d[1];
    e[2] = (d[3] - d[2]) - e[1] / 4;
    e[3] = (d[4] - d[3]) - (e[2] * 17) / 64;
    e[4] = (d[5] - d[4]) - (e[3] * 17) / 64;
    e[4] = (e[4] * 64) / 239;
    e[3] = ((e[3] - e[4]) * 64) / 239;
    e[2] = ((e[2] - e[3]) * 4) / 15;
    const int64_t a = e[3] - e[2];
    const int64_t b = e[2] * 384;
    const int64_t c = (d[3] - e[3] - 2 * e[2]) * 128;
    m_nA = int32_t(a);
    m_nB = int32_t(b);
    m_nC = int32_t(c);
    const int64_t t = h;
    return int32_t(s[2] + (t * (c + (t * (t * a + b)) / 128)) / 2097152);
}
