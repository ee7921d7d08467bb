// QelZDiv: a divisor kept with its reciprocal scaled by 2^31, so that many divisions by one
// number become a multiplication and a shift in blending loops. The quotient of x is
// (x * reciprocal) >> 31 in 64-bit arithmetic with an arithmetic shift: it can come out one below
// the exact quotient (255 * 255 / 255 gives 254), and callers rely on exactly that rounding.
//
// A plain record: a divisor field of 0 means that no divisor is held yet.
#pragma once

#include <cstdint>

struct QelZDiv {
    int32_t m_nDiv = 0;   // the divisor held
    int32_t m_nMul = 0;   // floor(2^31 / divisor) toward zero; 2147483647 for 1

    // Holds d; returns at once when d is the divisor held already. A divisor of 0 has no
    // reciprocal: every quotient is then 0.
    void SetDiv(int32_t d) noexcept {
        if (d == m_nDiv) return;
        m_nDiv = d;
        if (d == 1)
            m_nMul = INT32_MAX;
        else if (d == 0)
            m_nMul = 0;
        else
            m_nMul = int32_t((int64_t(1) << 31) / d);
    }
    // (x * reciprocal) >> 31.
    int32_t Div(int64_t x) const noexcept { return int32_t((x * m_nMul) >> 31); }
};
