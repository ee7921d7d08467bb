// The integer rectangle: left, top, right and bottom, each signed 32-bit; right and bottom are
// exclusive. _QELZRECT is the plain record, QelZRect the class adding operations.
#pragma once

#include <cstdint>

struct _QELZRECT {
    int32_t left, top, right, bottom;
};

class QelZRect : public _QELZRECT {
public:
    constexpr QelZRect() noexcept : _QELZRECT{0, 0, 0, 0} {}
    constexpr QelZRect(int32_t l, int32_t t, int32_t r, int32_t b) noexcept : _QELZRECT{l, t, r, b} {}
    constexpr QelZRect(const _QELZRECT& r) noexcept : _QELZRECT(r) {}

    // Empty when right <= left or bottom <= top.
    constexpr bool IsEmpty() const noexcept { return right <= left || bottom <= top; }
};

constexpr bool operator==(const _QELZRECT& a, const _QELZRECT& b) noexcept {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
constexpr bool operator!=(const _QELZRECT& a, const _QELZRECT& b) noexcept { return !(a == b); }
