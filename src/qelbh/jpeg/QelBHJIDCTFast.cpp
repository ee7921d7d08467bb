#include "qelbh/jpeg/QelBHJIDCTFast.h"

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

// Mult on eight lanes without 64-bit products: with the magnitude a = 4096 h + l (l < 4096),
// (a k + 2048) >> 12 = h k + ((l k + 2048) >> 12), each part inside 32 bits, the whole modulo
// 2^32 as the SSE2 form gives it.
QELBH_AVX2 inline __m256i Mult8(__m256i x, int32_t k) noexcept {
    const __m256i s = _mm256_srai_epi32(x, 31);
    const __m256i a = _mm256_sub_epi32(_mm256_xor_si256(x, s), s);
    const __m256i kk = _mm256_set1_epi32(k);
    const __m256i h = _mm256_mullo_epi32(_mm256_srli_epi32(a, 12), kk);
    const __m256i l = _mm256_madd_epi16(_mm256_and_si256(a, _mm256_set1_epi32(0xFFF)), kk);
    const __m256i r = _mm256_add_epi32(h, _mm256_srli_epi32(_mm256_add_epi32(l, _mm256_set1_epi32(2048)), 12));
    return _mm256_sub_epi32(_mm256_xor_si256(r, s), s);
}

QELBH_AVX2 inline void InversePass8(const __m256i* x, __m256i* y) noexcept {
    const __m256i a = _mm256_add_epi32(x[0], x[4]), b = _mm256_sub_epi32(x[0], x[4]);
    const __m256i s = _mm256_add_epi32(x[2], x[6]);
    const __m256i d = _mm256_sub_epi32(Mult8(_mm256_sub_epi32(x[2], x[6]), 5792), s);
    const __m256i e0 = _mm256_add_epi32(a, s), e3 = _mm256_sub_epi32(a, s);
    const __m256i e1 = _mm256_add_epi32(b, d), e2 = _mm256_sub_epi32(b, d);
    const __m256i z13 = _mm256_add_epi32(x[5], x[3]), z10 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi32(x[1], x[7]), z12 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i o7 = _mm256_add_epi32(z11, z13);
    const __m256i o11 = Mult8(_mm256_sub_epi32(z11, z13), 5792);
    const __m256i z5 = Mult8(_mm256_add_epi32(z10, z12), 7568);
    const __m256i o10 = _mm256_sub_epi32(Mult8(z12, 4433), z5);
    const __m256i o12 = _mm256_sub_epi32(z5, Mult8(z10, 10703));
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

// The transform with a row of eight samples per register; 0 (nothing written) when a multiplier
// does not fit 16 bits (the SSE2 form takes those), -1 when a dequantised coefficient lies
// outside [-2^19, 2^19), 1 when done.
QELBH_AVX2 int Idct8Avx2(const int16_t* coef, const int32_t* multiplier, int32_t* out, int32_t stride) noexcept {
    __m256i x[8];
    __m256i outside = _mm256_setzero_si256();
    __m256i wide = _mm256_setzero_si256();
    __m128i ac = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef)), 2);
    const __m256i bias = _mm256_set1_epi32(1 << 19);
    for (int r = 0; r < 8; ++r) {
        const __m128i c16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r));
        if (r) ac = _mm_or_si128(ac, c16);
        // 16-bit coefficients by multipliers that fit 16 bits: the products fit 32 bits.
        const __m256i c = _mm256_cvtepi16_epi32(c16);
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(multiplier + 8 * r));
        wide = _mm256_or_si256(wide, _mm256_srli_epi32(_mm256_add_epi32(m, _mm256_set1_epi32(0x8000)), 16));
        x[r] = _mm256_mullo_epi32(c, m);
        outside = _mm256_or_si256(outside, _mm256_srli_epi32(_mm256_add_epi32(x[r], bias), 20));
    }
    if (!_mm256_testz_si256(wide, wide)) return 0;
    if (!_mm256_testz_si256(outside, outside)) return -1;
    if (_mm_testz_si128(ac, ac)) {
        const int32_t v = _mm256_cvtsi256_si32(x[0]);
        const __m256i flat = _mm256_set1_epi32((v + 128 + (v >> 31)) >> 8);
        for (int r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(r) * stride), flat);
        return 1;
    }
    __m256i y[8];
    InversePass8(x, y);
    QelBHJTranspose8x8(y);
    InversePass8(y, x);
    QelBHJTranspose8x8(x);
    const __m256i round = _mm256_set1_epi32(128);
    for (int r = 0; r < 8; ++r) {
        const __m256i v = x[r];
        const __m256i d = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(v, round), _mm256_srai_epi32(v, 31)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(r) * stride), d);
    }
    return 1;
}

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

}  // namespace
#endif

bool QelBHJIDCTFast(const int16_t* coef, const int32_t* multiplier, int32_t* out, int32_t stride) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (HaveAvx2()) {
        const int done = Idct8Avx2(coef, multiplier, out, stride);
        if (done) return done > 0;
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

#endif
