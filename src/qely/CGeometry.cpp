#include "qely/CGeometry.h"

namespace {

// The platform's rectangle calls take 16-bit coordinates.
inline int32_t Cut16(int32_t v) { return int16_t(uint16_t(uint32_t(v) & 0xFFFF)); }

inline tagRECT Cut(const tagRECT& r) {
    return tagRECT{Cut16(r.left), Cut16(r.top), Cut16(r.right), Cut16(r.bottom)};
}

}  // namespace

void CRect::NormalizeRect() noexcept {
    if (right < left) {
        const int32_t t = left;
        left = right;
        right = t;
    }
    if (bottom < top) {
        const int32_t t = top;
        top = bottom;
        bottom = t;
    }
}

bool CRect::Intersect(const tagRECT& a0, const tagRECT& b0) noexcept {
    const tagRECT a = Cut(a0), b = Cut(b0);
    const int32_t l = a.left > b.left ? a.left : b.left;
    const int32_t t = a.top > b.top ? a.top : b.top;
    const int32_t r = a.right < b.right ? a.right : b.right;
    const int32_t btm = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (l < r && t < btm) {
        SetRect(l, t, r, btm);
        return true;
    }
    SetRectEmpty();
    return false;
}

void CRect::Union(const tagRECT& a0, const tagRECT& b0) noexcept {
    const tagRECT a = Cut(a0), b = Cut(b0);
    SetRect(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
            a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom);
}

bool CRect::IntersectRect(const CRect* a, const CRect* b) noexcept {
    if (!a || !b) {
        SetRectEmpty();
        return false;
    }
    return Intersect(*a, *b);
}

bool CRect::UnionRect(const tagRECT* a, const tagRECT* b) noexcept {
    if (!a || !b) return false;
    Union(*a, *b);
    return true;
}
