#include "qelbh/jpeg/QelBHJIDCTFast.h"

#include <algorithm>

#include "qelbh/jpeg/QelBHJTranspose.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// x k / 4096 rounded half away from zero, k > 0 in units of 2^-12, for four 32-bit lanes: the
// magnitude's product in 64 bits, rounded and shifted, then the sign put back.
inline __m128i Mult(__m128i x, int32_t k) noexcept {
    const __m128i s = _mm_srai_epi32(x, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(x, s), s);
    const __m128i kk = _mm_set1_epi32(k);
    const __m128i round = _mm_set1_epi64x(2048);
    const __m128i p02 = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(a, kk), round), 12);
    const __m128i p13 = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), kk), round), 12);
    const __m128i r = _mm_or_si128(_mm_and_si128(p02, _mm_set1_epi64x(0xFFFFFFFF)), _mm_slli_epi64(p13, 32));
    return _mm_sub_epi32(_mm_xor_si128(r, s), s);
}

inline void InversePass(const __m128i* x, __m128i* y) noexcept {
    const __m128i a = _mm_add_epi32(x[0], x[4]), b = _mm_sub_epi32(x[0], x[4]);
    const __m128i s = _mm_add_epi32(x[2], x[6]);
    const __m128i d = _mm_sub_epi32(Mult(_mm_sub_epi32(x[2], x[6]), 5792), s);
    const __m128i e0 = _mm_add_epi32(a, s), e3 = _mm_sub_epi32(a, s);
    const __m128i e1 = _mm_add_epi32(b, d), e2 = _mm_sub_epi32(b, d);
    const __m128i z13 = _mm_add_epi32(x[5], x[3]), z10 = _mm_sub_epi32(x[5], x[3]);
    const __m128i z11 = _mm_add_epi32(x[1], x[7]), z12 = _mm_sub_epi32(x[1], x[7]);
    const __m128i o7 = _mm_add_epi32(z11, z13);
    const __m128i o11 = Mult(_mm_sub_epi32(z11, z13), 5792);
    const __m128i z5 = Mult(_mm_add_epi32(z10, z12), 7568);
    const __m128i o10 = _mm_sub_epi32(Mult(z12, 4433), z5);
    const __m128i o12 = _mm_sub_epi32(z5, Mult(z10, 10703));  // the constant -2.613125930
    const __m128i o6 = _mm_sub_epi32(o12, o7);
    const __m128i o5 = _mm_sub_epi32(o11, o6);
    const __m128i o4 = _mm_add_epi32(o10, o5);
    y[0] = _mm_add_epi32(e0, o7);
    y[1] = _mm_add_epi32(e1, o6);
    y[2] = _mm_add_epi32(e2, o5);
    y[3] = _mm_sub_epi32(e3, o4);
    y[4] = _mm_add_epi32(e3, o4);
    y[5] = _mm_sub_epi32(e2, o5);
    y[6] = _mm_sub_epi32(e1, o6);
    y[7] = _mm_sub_epi32(e0, o7);
}

// m[half][row]: an 8 x 8 matrix as two 4-column halves; transposed in place.
inline void Transpose8(__m128i m[2][8]) noexcept {
    QelBHJTranspose4x4(m[0][0], m[0][1], m[0][2], m[0][3]);
    QelBHJTranspose4x4(m[1][4], m[1][5], m[1][6], m[1][7]);
    QelBHJTranspose4x4(m[1][0], m[1][1], m[1][2], m[1][3]);
    QelBHJTranspose4x4(m[0][4], m[0][5], m[0][6], m[0][7]);
    for (int i = 0; i < 4; ++i) {
        const __m128i t = m[1][i];
        m[1][i] = m[0][4 + i];
        m[0][4 + i] = t;
    }
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

#define QELBH_AVX2 __attribute__((target("avx2")))

// Mult on eight lanes with 16 x 16-bit products only, for |x| < 2^27: with x = 4096 h + l
// (h = x >> 12, 0 <= l < 4096) and s = -1 for negative x (else 0), the rounded product
// (x k + 2048 + s) >> 12 is h k + ((l k + 2048 + s) >> 12), since 4096 h k leaves the rounding
// alone; h and l both fit 16 bits, and l k + 2048 + s stays positive and inside 31 bits. The
// same values as the SSE2 form, one multiply-add each for h k and l k. kk: k in every lane.
QELBH_AVX2 inline __m256i Mult8Narrow(__m256i x, __m256i kk) noexcept {
    const __m256i h = _mm256_srai_epi32(x, 12);
    const __m256i l = _mm256_and_si256(x, _mm256_set1_epi32(0xFFF));
    const __m256i round = _mm256_add_epi32(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(2048));
    const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(l, kk), round), 12);
    // The high half of each lane of kk is zero, so that of h does not count.
    return _mm256_add_epi32(_mm256_madd_epi16(h, kk), low);
}

// InversePass on eight lanes with Mult8Narrow: every value of a pass over dequantised coefficients within
// [-2^19, 2^19) stays below 2^25 in magnitude (the pass multiplies by at most about 11.1, and
// each product's operand sums at most four outputs of the first pass).
QELBH_AVX2 inline void InversePass8Narrow(const __m256i* x, __m256i* y) noexcept {
    const __m256i k1414 = _mm256_set1_epi32(5792), k1847 = _mm256_set1_epi32(7568);
    const __m256i k1082 = _mm256_set1_epi32(4433), k2613 = _mm256_set1_epi32(10703);
    const __m256i a = _mm256_add_epi32(x[0], x[4]), b = _mm256_sub_epi32(x[0], x[4]);
    const __m256i s = _mm256_add_epi32(x[2], x[6]);
    const __m256i d = _mm256_sub_epi32(Mult8Narrow(_mm256_sub_epi32(x[2], x[6]), k1414), s);
    const __m256i e0 = _mm256_add_epi32(a, s), e3 = _mm256_sub_epi32(a, s);
    const __m256i e1 = _mm256_add_epi32(b, d), e2 = _mm256_sub_epi32(b, d);
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]), z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]), z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i o7 = _mm256_add_epi32(z11, z13);
    const __m256i o11 = Mult8Narrow(_mm256_sub_epi32(z11, z13), k1414);
    const __m256i z5 = Mult8Narrow(_mm256_add_epi32(z10, z12), k1847);
    const __m256i o10 = _mm256_sub_epi32(Mult8Narrow(z12, k1082), z5);
    // The constant -2.613125930: rounding half away from zero is odd in the product.
    const __m256i o12 = _mm256_sub_epi32(z5, Mult8Narrow(z10, k2613));
    const __m256i o6 = _mm256_sub_epi32(o12, o7);
    const __m256i o5 = _mm256_sub_epi32(o11, o6);
    const __m256i o4 = _mm256_add_epi32(o10, o5);
    y[0] = _mm256_add_epi32(e0, o7);
    y[1] = _mm256_add_epi32(e1, o6);
    y[2] = _mm256_add_epi32(e2, o5);
    y[3] = _mm256_sub_epi32(e3, o4);
    y[4] = _mm256_add_epi32(e3, o4);
    y[5] = _mm256_sub_epi32(e2, o5);
    y[6] = _mm256_sub_epi32(e1, o6);
    y[7] = _mm256_sub_epi32(e0, o7);
}

// The transform with a row of eight samples per register, for multipliers from 0 to 32767;
// false (nothing written) when a dequantised coefficient lies outside [-2^19, 2^19). limit: a
// coefficient magnitude whose products with every multiplier stay inside that range, so that
// most blocks are judged on their 16-bit coefficients alone; the others product by product.
QELBH_AVX2 bool Idct8Avx2Narrow(const int16_t* coef, const int32_t* multiplier, int32_t limit, int32_t* out,
                                int32_t stride) noexcept {
    const __m256i* c256 = reinterpret_cast<const __m256i*>(coef);
    const __m256i r01 = _mm256_loadu_si256(c256), r23 = _mm256_loadu_si256(c256 + 1);
    const __m256i r45 = _mm256_loadu_si256(c256 + 2), r67 = _mm256_loadu_si256(c256 + 3);
    const __m256i big = _mm256_max_epu16(_mm256_max_epu16(_mm256_abs_epi16(r01), _mm256_abs_epi16(r23)),
                                         _mm256_max_epu16(_mm256_abs_epi16(r45), _mm256_abs_epi16(r67)));
    const __m256i over = _mm256_subs_epu16(big, _mm256_set1_epi16(int16_t(limit)));
    __m256i x[8];
    if (!_mm256_testz_si256(over, over)) {
        const __m256i bias = _mm256_set1_epi32(1 << 19);
        __m256i outside = _mm256_setzero_si256();
        for (int r = 0; r < 8; ++r) {
            const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r)));
            x[r] = _mm256_madd_epi16(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(multiplier + 8 * r)));
            outside = _mm256_or_si256(outside, _mm256_srli_epi32(_mm256_add_epi32(x[r], bias), 20));
        }
        if (!_mm256_testz_si256(outside, outside)) return false;
    } else {
        // 16-bit coefficients by multipliers of 15 bits: one multiply-add each (the high half of
        // each multiplier lane is zero).
        for (int r = 0; r < 8; ++r) {
            const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r)));
            x[r] = _mm256_madd_epi16(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(multiplier + 8 * r)));
        }
    }
    // Every coefficient but the DC zero (flat areas): both passes carry the DC product through.
    const __m256i acMask = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i ac = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(r01, acMask), r23), _mm256_or_si256(r45, r67));
    if (_mm256_testz_si256(ac, ac)) {
        const int32_t v = _mm256_cvtsi256_si32(x[0]);
        const __m256i flat = _mm256_set1_epi32((v + 128 + (v >> 31)) >> 8);
        for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(r) * stride), flat);
        return true;
    }
    __m256i y[8];
    InversePass8Narrow(x, y);
    QelBHJTranspose8x8(y);
    InversePass8Narrow(y, x);
    QelBHJTranspose8x8(x);
    const __m256i round = _mm256_set1_epi32(128);
    for (int r = 0; r < 8; ++r) {
        const __m256i v = x[r];
        const __m256i d = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(v, round), _mm256_srai_epi32(v, 31)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(r) * stride), d);
    }
    return true;
}

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace
#endif

int32_t QelBHJIDCTNarrowLimit(const int32_t* multiplier) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (!HaveAvx2()) return -1;
#else
    return -1;
#endif
    int32_t largest = 0;
    for (int i = 0; i < 64; ++i) {
        if (multiplier[i] < 0 || multiplier[i] > 32767) return -1;
        largest = multiplier[i] > largest ? multiplier[i] : largest;
    }
    return largest == 0 ? 32767 : std::min<int32_t>(32767, ((1 << 19) - 1) / largest);
}

QELBH_AVX2 bool QelBHJIDCTFastNarrow(const int16_t* coef, const int32_t* multiplier, int32_t limit, int32_t* out,
                                     int32_t stride) noexcept {
    return Idct8Avx2Narrow(coef, multiplier, limit, out, stride);
}

bool QelBHJIDCTFast(const int16_t* coef, const int32_t* multiplier, int32_t* out, int32_t stride) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) {
        const int32_t limit = QelBHJIDCTNarrowLimit(multiplier);
        if (limit >= 0) return Idct8Avx2Narrow(coef, multiplier, limit, out, stride);
    }
#endif
    // Dequantised coefficients x[half][row] (columns 4 half .. 4 half + 3); a product outside
    // [-2^19, 2^19) sends the block to the scalar path. Multipliers that fit 16 bits (every
    // table of quality 20 and above) multiply 8 at a time; others through 64-bit products.
    __m128i x[2][8];
    __m128i ac = _mm_setzero_si128();
    __m128i wide = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 4) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + i));
        wide = _mm_or_si128(wide, _mm_srli_epi32(_mm_add_epi32(m, _mm_set1_epi32(0x8000)), 16));
    }
    bool inRange;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(wide, _mm_setzero_si128())) == 0xFFFF) {
        const __m128i bias = _mm_set1_epi32(1 << 19);
        __m128i outside = _mm_setzero_si128();
        for (int r = 0; r < 8; ++r) {
            const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r));
            ac = _mm_or_si128(ac, r == 0 ? _mm_srli_si128(c16, 2) : c16);
            const __m128i m16 = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + 8 * r)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + 8 * r + 4)));
            const __m128i lo = _mm_mullo_epi16(c16, m16), hi = _mm_mulhi_epi16(c16, m16);
            x[0][r] = _mm_unpacklo_epi16(lo, hi);
            x[1][r] = _mm_unpackhi_epi16(lo, hi);
            outside = _mm_or_si128(outside, _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(x[0][r], bias), 20),
                                                         _mm_srli_epi32(_mm_add_epi32(x[1][r], bias), 20)));
        }
        inRange = _mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF;
    } else {
        // 64-bit magnitudes: any bit at 2^19 or above fails.
        __m128i any = _mm_setzero_si128();
        for (int r = 0; r < 8; ++r) {
            const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r));
            ac = _mm_or_si128(ac, r == 0 ? _mm_srli_si128(c16, 2) : c16);
            const __m128i halves[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(c16, c16), 16),
                                       _mm_srai_epi32(_mm_unpackhi_epi16(c16, c16), 16)};
            for (int h = 0; h < 2; ++h) {
                const __m128i c = halves[h];
                const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + 8 * r + 4 * h));
                const __m128i s = _mm_srai_epi32(c, 31);
                const __m128i a = _mm_sub_epi32(_mm_xor_si128(c, s), s);
                // A negative multiplier reads as a large unsigned one and fails the check.
                const __m128i p02 = _mm_mul_epu32(a, m);
                const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(m, 32));
                any = _mm_or_si128(any, _mm_or_si128(p02, p13));
                const __m128i p =
                    _mm_or_si128(_mm_and_si128(p02, _mm_set1_epi64x(0xFFFFFFFF)), _mm_slli_epi64(p13, 32));
                x[h][r] = _mm_sub_epi32(_mm_xor_si128(p, s), s);
            }
        }
        const __m128i tooLarge = _mm_set1_epi64x(int64_t(0xFFFFFFFFFFF80000ull));
        inRange = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, tooLarge), _mm_setzero_si128())) == 0xFFFF;
    }
    if (!inRange) return false;

    const __m128i round = _mm_set1_epi32(128);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF) {
        // The DC coefficient alone (flat areas): both passes carry it through unchanged.
        const int32_t v = _mm_cvtsi128_si32(x[0][0]);
        const __m128i flat = _mm_set1_epi32((v + 128 + (v >> 31)) >> 8);
        for (int r = 0; r < 8; ++r) {
            int32_t* o = out + int64_t(r) * stride;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), flat);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4), flat);
        }
        return true;
    }
    __m128i ws[2][8];
    InversePass(x[0], ws[0]);
    InversePass(x[1], ws[1]);
    // Rows become columns: ws[half][c] then holds column c of rows 4 half .. 4 half + 3.
    Transpose8(ws);
    __m128i y[2][8];
    InversePass(ws[0], y[0]);
    InversePass(ws[1], y[1]);
    // y[half][c]: column c of rows 4 half .. ; back to rows, then (v + 128 + sign) >> 8.
    Transpose8(y);
    for (int r = 0; r < 8; ++r) {
        int32_t* o = out + int64_t(r) * stride;
        for (int h = 0; h < 2; ++h) {
            const __m128i v = y[h][r];
            const __m128i d = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(v, round), _mm_srai_epi32(v, 31)), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * h), d);
        }
    }
    return true;
}

#else

bool QelBHJIDCTFast(const int16_t*, const int32_t*, int32_t*, int32_t) noexcept { return false; }

int32_t QelBHJIDCTNarrowLimit(const int32_t*) noexcept { return -1; }

bool QelBHJIDCTFastNarrow(const int16_t*, const int32_t*, int32_t, int32_t*, int32_t) noexcept { return false; }

#endif
