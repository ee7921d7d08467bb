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

    // The working terms of one evaluation: differences, elimination terms and coefficients.
    struct Terms {
        int64_t d[6];
        int64_t e[6];
        int64_t a, b, c;
    };
    // The computation of Spline with its terms in the caller's hands, for callers that keep no
    // tables (the sampler, once per column and channel); inline so that the terms stay in
    // registers.
    static int32_t Evaluate(const int32_t* s, int32_t h, Terms& t) noexcept {
        int64_t* d = t.d;
        int64_t* e = t.e;
        d[0] = e[0] = e[5] = 0;
        for (int k = 1; k <= 5; ++k) d[k] = (int64_t(s[k]) - s[k - 1]) * 128;
        // The tridiagonal system of a cubic spline through equally spaced points, with the
        // pivots 4/15 and 15/56 approximated by 17/64 and 64/239.
        e[1] = d[2] - d[1];
        e[2] = (d[3] - d[2]) - e[1] / 4;
        e[3] = (d[4] - d[3]) - (e[2] * 17) / 64;
        e[4] = (d[5] - d[4]) - (e[3] * 17) / 64;
        e[4] = (e[4] * 64) / 239;
        e[3] = ((e[3] - e[4]) * 64) / 239;
        e[2] = ((e[2] - e[3]) * 4) / 15;
        t.a = e[3] - e[2];
        t.b = e[2] * 384;
        t.c = (d[3] - e[3] - 2 * e[2]) * 128;
        const int64_t x = h;
        return int32_t(s[2] + (x * (t.c + (x * (x * t.a + t.b)) / 128)) / 2097152);
    }

    int32_t GetA() const noexcept { return m_nA; }
    int32_t GetB() const noexcept { return m_nB; }
    int32_t GetC() const noexcept { return m_nC; }

private:
    int64_t m_Diff[6] = {};  // (s[k] - s[k-1]) x 128 for k = 1 to 5
    int64_t m_Elim[6] = {};  // forward elimination and back substitution terms
    int32_t m_nA = 0, m_nB = 0, m_nC = 0;
};
