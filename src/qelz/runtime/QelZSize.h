// The integer size of the base runtime: a width (cx) and a height (cy) in pixels, both signed
// 32-bit. A plain record: copied by value, no invariants (a negative member marks an unknown size
// where a caller says so).
#pragma once

#include <cstdint>

struct _QELZSIZE {
    int32_t cx;  // width
    int32_t cy;  // height
};

class QelZSize : public _QELZSIZE {
public:
    constexpr QelZSize() noexcept : _QELZSIZE{0, 0} {}
    constexpr QelZSize(int32_t cx_, int32_t cy_) noexcept : _QELZSIZE{cx_, cy_} {}
    constexpr QelZSize(const _QELZSIZE& s) noexcept : _QELZSIZE(s) {}

    // Width x height in 64 bits, so that no pair of members overflows.
    constexpr int64_t Area() const noexcept { return int64_t(cx) * int64_t(cy); }
    constexpr bool IsEmpty() const noexcept { return cx <= 0 || cy <= 0; }
};

constexpr bool operator==(const _QELZSIZE& a, const _QELZSIZE& b) noexcept {
    return a.cx == b.cx && a.cy == b.cy;
}
constexpr bool operator!=(const _QELZSIZE& a, const _QELZSIZE& b) noexcept { return !(a == b); }
