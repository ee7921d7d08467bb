// The working state of the six-sample cubic spline: the scaled sample differences, the terms of
// the elimination and the three cubic coefficients of the last evaluation. A sampler belongs to
// one thread at a time.
#pragma once

#include <cstdint>

class QelZRealZoom {
public:
    QelZRealZoom() noexcept = default;
    QelZRealZoom(const QelZRealZoom&) noexcept = default;
    QelZRealZoom& operator=(const QelZRealZoom&) noexcept = default;
    virtual ~QelZRealZoom();

    // The spline through six equally spaced samples s[0] to s[5], evaluated between s[2] and
    // s[3] at h (0 to 128, in 1/128 of the spacing): s[2] + h (h (h A + B) / 128 + C) / 2^21,
    // all in integers with divisions truncating toward zero. The products are formed in 64 bits,
    // so samples of any 32-bit range are safe; where 32-bit arithmetic does not overflow the
    // result is the same.
    int32_t Spline(const int32_t* s, int32_t h) noexcept;

    int32_t GetA() const noexcept { return m_nA; }
    int32_t GetB() const noexcept { return m_nB; }
    int32_t GetC() const noexcept { return m_nC; }

private:
    int64_t m_Diff[6] = {};  // (s[k] - s[k-1]) x 128 for k = 1 to 5
    int64_t m_Elim[6] = {};  // forward elimination and back substitution terms
    int32_t m_nA = 0, m_nB = 0, m_nC = 0;
};
