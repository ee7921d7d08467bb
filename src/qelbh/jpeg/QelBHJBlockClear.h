// Clearing a coefficient block in the decoders' inner loops. A plain memset of the 128 bytes is
// expanded by the compiler into a string store whose start-up costs more than the clearing
// itself, once per block; eight 16-byte stores do it in a few cycles.
#pragma once

#include <cstring>

#include "qelbh/jpeg/QelBHJpegInfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline void QelBHJClearBlock(QELBHJCOEFBLOCK* block) noexcept {
    static_assert(sizeof(QELBHJCOEFBLOCK) == 128, "a block of 64 16-bit coefficients");
#if defined(__SSE2__)
    __m128i* p = reinterpret_cast<__m128i*>(block->coef);
    const __m128i zero = _mm_setzero_si128();
    // Written out: a loop would be recognised as a memset and expanded as such again.
    _mm_storeu_si128(p, zero);
    _mm_storeu_si128(p + 1, zero);
    _mm_storeu_si128(p + 2, zero);
    _mm_storeu_si128(p + 3, zero);
    _mm_storeu_si128(p + 4, zero);
    _mm_storeu_si128(p + 5, zero);
    _mm_storeu_si128(p + 6, zero);
    _mm_storeu_si128(p + 7, zero);
#else
    std::memset(block->coef, 0, sizeof block->coef);
#endif
}

// Clears coefficients 1 to 45 (Last 45) or 1 to 27 (Last 27), those the reduced decoders keep
// besides the DC, with overlapping 16-byte stores; the others are left as they are.
template <int Last>
inline void QelBHJClearAC(QELBHJCOEFBLOCK* block) noexcept {
    static_assert(Last == 45 || Last == 27, "the reduced decoders' ranges");
#if defined(__SSE2__)
    char* p = reinterpret_cast<char*>(block->coef + 1);
    const __m128i zero = _mm_setzero_si128();
    constexpr int kBytes = Last * 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), zero);
    if (kBytes > 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 64), zero);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kBytes - 16), zero);
#else
    std::memset(block->coef + 1, 0, Last * sizeof(int16_t));
#endif
}
