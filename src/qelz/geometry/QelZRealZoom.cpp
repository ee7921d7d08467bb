#include "qelz/geometry/QelZRealZoom.h"

QelZRealZoom::~QelZRealZoom() = default;

int32_t QelZRealZoom::Spline(const int32_t* s, int32_t h) noexcept {
    Terms t;
    const int32_t v = Evaluate(s, h, t);
    for (int k = 1; k <= 5; ++k) m_Diff[k] = t.d[k];
    for (int k = 1; k <= 4; ++k) m_Elim[k] = t.e[k];
    m_nA = int32_t(t.a);
    m_nB = int32_t(t.b);
    m_nC = int32_t(t.c);
    return v;
}
