#include "qely/QelYTccb.h"

QelYTccb::~QelYTccb() = default;

CRect QelYTccb::GetValidRect(CRect* out) const noexcept {
    const QelZRect& v = m_ValidRect;
    CRect r(v.left, v.top, v.right, v.bottom);
    if (v.right < v.left || v.bottom < v.top) r.SetRectEmpty();
    if (out) *out = r;
    return r;
}
