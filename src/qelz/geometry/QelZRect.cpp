#include "qelz/geometry/QelZRect.h"

#include <algorithm>

namespace {

QelZRect Normalised(int32_t l, int32_t t, int32_t r, int32_t b) noexcept {
    if (r <= l || b <= t) return QelZRect();
    return QelZRect(l, t, r, b);
}

}  // namespace

QelZRect QelZRect::operator|(const _QELZRECT& r) const noexcept {
    return Normalised(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                      std::max(bottom, r.bottom));
}

QelZRect QelZRect::operator&=(const _QELZRECT& r) noexcept {
    *this = Normalised(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                       std::min(bottom, r.bottom));
    return *this;
}

QelZRect QelZRect::GetMaxInsideRect(const QelZRect& shape) const noexcept {
    if (shape.Width() <= 0 || shape.Height() <= 0 || IsEmpty()) return QelZRect();
    const double ratio = double(shape.Width()) / double(shape.Height());
    int64_t w = Width(), h = Height();
    const double own = double(w) / double(h);
    int64_t l = left, t = top;
    if (ratio > own) {
        // Too tall for the shape: keep the width, centre a lower band vertically.
        const int64_t nh = int64_t(double(w) / ratio);
        t += (h - nh) / 2;
        h = nh;
    } else if (ratio < own) {
        const int64_t nw = int64_t(ratio * double(h));
        l += (w - nw) / 2;
        w = nw;
    }
    // Both new extents lie within the old ones, so the edges stay in range.
    return Normalised(int32_t(l), int32_t(t), int32_t(l + w), int32_t(t + h));
}

QelZPoint QelZRect::CenterPoint() const noexcept {
    return QelZPoint(int32_t(left + Width() / 2), int32_t(top + Height() / 2));
}
