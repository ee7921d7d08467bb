// The integer rectangle of the whole image side: left, top, right, bottom as signed 32-bit
// values, half-open (right and bottom are exclusive). A rectangle is empty when right <= left or
// bottom <= top, and every operation that produces an empty rectangle produces the all-zero one.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVector.h"

struct _QELZRECT {
    int32_t left;    // first column inside
    int32_t top;     // first row inside
    int32_t right;   // first column to the right (exclusive)
    int32_t bottom;  // first row below (exclusive)
};

class QelZRect : public _QELZRECT {
public:
    constexpr QelZRect() noexcept : _QELZRECT{0, 0, 0, 0} {}
    constexpr QelZRect(const _QELZRECT& r) noexcept : _QELZRECT(r) {}
    constexpr QelZRect(int32_t l, int32_t t, int32_t r, int32_t b) noexcept : _QELZRECT{l, t, r, b} {}

    // Width and height as 64-bit values, so that no pair of edges overflows.
    constexpr int64_t Width() const noexcept { return int64_t(right) - left; }
    constexpr int64_t Height() const noexcept { return int64_t(bottom) - top; }
    constexpr bool IsEmpty() const noexcept { return right <= left || bottom <= top; }
    // Width x height for a non-empty rectangle, 0 for an empty one.
    constexpr int64_t Area() const noexcept { return IsEmpty() ? 0 : Width() * Height(); }
    static constexpr bool IsEmpty(const _QELZRECT& r) noexcept {
        return r.right <= r.left || r.bottom <= r.top;
    }

    // The box from the smaller left and top to the larger right and bottom of both operands,
    // taken as they are (an empty operand still pulls the box out to its corners); the all-zero
    // rectangle when the box is empty.
    QelZRect operator|(const _QELZRECT& r) const noexcept;
    // This becomes the intersection (the all-zero rectangle when empty); returns the new value.
    QelZRect operator&=(const _QELZRECT& r) noexcept;
    QelZRect operator&(const _QELZRECT& r) const noexcept {
        QelZRect t(*this);
        return t &= r;
    }

    // The largest rectangle of shape's aspect ratio centred in this one; the all-zero rectangle
    // when shape or this rectangle is empty.
    QelZRect GetMaxInsideRect(const QelZRect& shape) const noexcept;

    // (left + width / 2, top + height / 2), the halves truncated toward zero.
    QelZPoint CenterPoint() const noexcept;
    constexpr QelZPoint TopLeft() const noexcept { return QelZPoint(left, top); }
    // The exclusive corner.
    constexpr QelZPoint BottomRight() const noexcept { return QelZPoint(right, bottom); }
};

constexpr bool operator==(const _QELZRECT& a, const _QELZRECT& b) noexcept {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
constexpr bool operator!=(const _QELZRECT& a, const _QELZRECT& b) noexcept { return !(a == b); }
