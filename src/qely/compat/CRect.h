// The 32-bit rectangle of the compatibility layer, with the member names and layout of the
// Windows toolkit's rectangle: left, top, right, bottom, signed 32-bit. No invariant is enforced.
// Only the value operations the platform image needs are here so far.
#pragma once

#include <cstdint>

struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class CRect : public tagRECT {
public:
    CRect() noexcept : tagRECT{0, 0, 0, 0} {}
    CRect(int32_t l, int32_t t, int32_t r, int32_t b) noexcept : tagRECT{l, t, r, b} {}
    CRect(const tagRECT& r) noexcept : tagRECT(r) {}

    void SetRect(int32_t l, int32_t t, int32_t r, int32_t b) noexcept {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
    // Computed in 32 bits, wrapping as the toolkit does.
    int32_t Width() const noexcept { return int32_t(uint32_t(right) - uint32_t(left)); }
    int32_t Height() const noexcept { return int32_t(uint32_t(bottom) - uint32_t(top)); }
};
