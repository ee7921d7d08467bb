// The forward transform and quantiser of process quality 2 in single precision: the AAN
// flow graph with exact (float) constants instead of 12-bit ones, fused with the quantiser, so
// that the coefficients are rounded once, at the end. On x86-64 four columns go through the
// flow graph at a time in SSE2 registers, eight in AVX registers where the processor has them;
// elsewhere the same arithmetic runs one column at a time.
#include <cstdint>
#include <cstring>

#include "qelbh/jpeg/QelBHJDCT.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr float kC0707 = 0.707106781f;
constexpr float kC0382 = 0.382683433f;
constexpr float kC0541 = 0.541196100f;
constexpr float kC1306 = 1.306562965f;

#if defined(__SSE2__)

using V = __m128;

// One 8-point pass over four independent lanes: x[k] holds sample k of each lane.
inline void Pass(V* x) noexcept {
    const V t0 = _mm_add_ps(x[0], x[7]), t7 = _mm_sub_ps(x[0], x[7]);
    const V t1 = _mm_add_ps(x[1], x[6]), t6 = _mm_sub_ps(x[1], x[6]);
    const V t2 = _mm_add_ps(x[2], x[5]), t5 = _mm_sub_ps(x[2], x[5]);
    const V t3 = _mm_add_ps(x[3], x[4]), t4 = _mm_sub_ps(x[3], x[4]);

    const V a = _mm_add_ps(t0, t3), b = _mm_sub_ps(t0, t3);
    const V c = _mm_add_ps(t1, t2), d = _mm_sub_ps(t1, t2);
    x[0] = _mm_add_ps(a, c);
    x[4] = _mm_sub_ps(a, c);
    const V z1 = _mm_mul_ps(_mm_add_ps(d, b), _mm_set1_ps(kC0707));
    x[2] = _mm_add_ps(b, z1);
    x[6] = _mm_sub_ps(b, z1);

    const V p = _mm_add_ps(t4, t5), q = _mm_add_ps(t5, t6), r = _mm_add_ps(t6, t7);
    const V z5 = _mm_mul_ps(_mm_sub_ps(p, r), _mm_set1_ps(kC0382));
    const V z2 = _mm_add_ps(_mm_mul_ps(p, _mm_set1_ps(kC0541)), z5);
    const V z4 = _mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(kC1306)), z5);
    const V z3 = _mm_mul_ps(q, _mm_set1_ps(kC0707));
    const V z11 = _mm_add_ps(t7, z3), z13 = _mm_sub_ps(t7, z3);
    x[5] = _mm_add_ps(z13, z2);
    x[3] = _mm_sub_ps(z13, z2);
    x[1] = _mm_add_ps(z11, z4);
    x[7] = _mm_sub_ps(z11, z4);
}

// Transposes the 8x8 matrix held as m[row][half] (each a vector of four columns).
inline void Transpose(V m[8][2]) noexcept {
    for (int br = 0; br < 2; ++br)
        for (int bc = br; bc < 2; ++bc) {
            V a0 = m[4 * br + 0][bc], a1 = m[4 * br + 1][bc], a2 = m[4 * br + 2][bc], a3 = m[4 * br + 3][bc];
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            if (br == bc) {
                m[4 * br + 0][bc] = a0;
                m[4 * br + 1][bc] = a1;
                m[4 * br + 2][bc] = a2;
                m[4 * br + 3][bc] = a3;
                continue;
            }
            V b0 = m[4 * bc + 0][br], b1 = m[4 * bc + 1][br], b2 = m[4 * bc + 2][br], b3 = m[4 * bc + 3][br];
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            m[4 * bc + 0][br] = a0;
            m[4 * bc + 1][br] = a1;
            m[4 * bc + 2][br] = a2;
            m[4 * bc + 3][br] = a3;
            m[4 * br + 0][bc] = b0;
            m[4 * br + 1][bc] = b1;
            m[4 * br + 2][bc] = b2;
            m[4 * br + 3][bc] = b3;
        }
}

#else

inline void Pass1(float* x, int step) noexcept {
    const float t0 = x[0] + x[7 * step], t7 = x[0] - x[7 * step];
    const float t1 = x[step] + x[6 * step], t6 = x[step] - x[6 * step];
    const float t2 = x[2 * step] + x[5 * step], t5 = x[2 * step] - x[5 * step];
    const float t3 = x[3 * step] + x[4 * step], t4 = x[3 * step] - x[4 * step];
    const float a = t0 + t3, b = t0 - t3, c = t1 + t2, d = t1 - t2;
    x[0] = a + c;
    x[4 * step] = a - c;
    const float z1 = (d + b) * kC0707;
    x[2 * step] = b + z1;
    x[6 * step] = b - z1;
    const float p = t4 + t5, q = t5 + t6, r = t6 + t7;
    const float z5 = (p - r) * kC0382;
    const float z2 = p * kC0541 + z5;
    const float z4 = r * kC1306 + z5;
    const float z3 = q * kC0707;
    const float z11 = t7 + z3, z13 = t7 - z3;
    x[5 * step] = z13 + z2;
    x[3 * step] = z13 - z2;
    x[step] = z11 + z4;
    x[7 * step] = z11 - z4;
}

#endif

}  // namespace

void QelBHJFDCT::InitFloat() noexcept {
    for (int i = 0; i < 64; ++i) m_FactorF[i] = float(m_Factor[i]);
}

namespace {

#if defined(__SSE2__)
// Both passes and the quantiser over the samples in m[row][half].
inline void TransformQuantize(V m[8][2], const float* factor, QELBHJCOEFBLOCK* block, bool stream) noexcept {
    // Columns first (each vector four columns of one row), then rows through the transpose.
    for (int pass = 0; pass < 2; ++pass) {
        for (int h = 0; h < 2; ++h) {
            V x[8];
            for (int k = 0; k < 8; ++k) x[k] = m[k][h];
            Pass(x);
            for (int k = 0; k < 8; ++k) m[k][h] = x[k];
        }
        Transpose(m);
    }
    // Quantise: round half upward, floor(v * factor + 0.5), saturated to 16 bits.
    const V half = _mm_set1_ps(0.5f);
    stream = stream && (reinterpret_cast<uintptr_t>(block) & 15) == 0;
    for (int r = 0; r < 8; ++r) {
        __m128i q[2];
        for (int h = 0; h < 2; ++h) {
            const V y = _mm_add_ps(_mm_mul_ps(m[r][h], _mm_loadu_ps(factor + 8 * r + 4 * h)), half);
            const __m128i t = _mm_cvttps_epi32(y);
            // Truncation rounds negative values up; take one off where it did.
            q[h] = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), y)));
        }
        const __m128i packed = _mm_packs_epi32(q[0], q[1]);
        if (stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(block->coef + 8 * r), packed);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block->coef + 8 * r), packed);
    }
}
#else
inline void TransformQuantize(float* d, const float* factor, QELBHJCOEFBLOCK* block, bool) noexcept {
    for (int c = 0; c < 8; ++c) Pass1(d + c, 8);
    for (int r = 0; r < 8; ++r) Pass1(d + 8 * r, 1);
    for (int i = 0; i < 64; ++i) {
        const float y = d[i] * factor[i] + 0.5f;
        int32_t t = int32_t(y);
        if (float(t) > y) --t;
        block->coef[i] = int16_t(t < -32768 ? -32768 : t > 32767 ? 32767 : t);
    }
}
#endif

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define QELBH_FDCT_AVX 1
// The same arithmetic eight lanes wide where the processor has AVX (chosen at run time; the
// results are those of the four-lane form, operation for operation).
#define QELBH_AVX __attribute__((target("avx")))

using W = __m256;

QELBH_AVX inline void PassAvx(W* x) noexcept {
    const W t0 = _mm256_add_ps(x[0], x[7]), t7 = _mm256_sub_ps(x[0], x[7]);
    const W t1 = _mm256_add_ps(x[1], x[6]), t6 = _mm256_sub_ps(x[1], x[6]);
    const W t2 = _mm256_add_ps(x[2], x[5]), t5 = _mm256_sub_ps(x[2], x[5]);
    const W t3 = _mm256_add_ps(x[3], x[4]), t4 = _mm256_sub_ps(x[3], x[4]);

    const W a = _mm256_add_ps(t0, t3), b = _mm256_sub_ps(t0, t3);
    const W c = _mm256_add_ps(t1, t2), d = _mm256_sub_ps(t1, t2);
    x[0] = _mm256_add_ps(a, c);
    x[4] = _mm256_sub_ps(a, c);
    const W z1 = _mm256_mul_ps(_mm256_add_ps(d, b), _mm256_set1_ps(kC0707));
    x[2] = _mm256_add_ps(b, z1);
    x[6] = _mm256_sub_ps(b, z1);

    const W p = _mm256_add_ps(t4, t5), q = _mm256_add_ps(t5, t6), r = _mm256_add_ps(t6, t7);
    const W z5 = _mm256_mul_ps(_mm256_sub_ps(p, r), _mm256_set1_ps(kC0382));
    const W z2 = _mm256_add_ps(_mm256_mul_ps(p, _mm256_set1_ps(kC0541)), z5);
    const W z4 = _mm256_add_ps(_mm256_mul_ps(r, _mm256_set1_ps(kC1306)), z5);
    const W z3 = _mm256_mul_ps(q, _mm256_set1_ps(kC0707));
    const W z11 = _mm256_add_ps(t7, z3), z13 = _mm256_sub_ps(t7, z3);
    x[5] = _mm256_add_ps(z13, z2);
    x[3] = _mm256_sub_ps(z13, z2);
    x[1] = _mm256_add_ps(z11, z4);
    x[7] = _mm256_sub_ps(z11, z4);
}

QELBH_AVX inline void TransposeAvx(W* m) noexcept {
    const W t0 = _mm256_unpacklo_ps(m[0], m[1]), t1 = _mm256_unpackhi_ps(m[0], m[1]);
    const W t2 = _mm256_unpacklo_ps(m[2], m[3]), t3 = _mm256_unpackhi_ps(m[2], m[3]);
    const W t4 = _mm256_unpacklo_ps(m[4], m[5]), t5 = _mm256_unpackhi_ps(m[4], m[5]);
    const W t6 = _mm256_unpacklo_ps(m[6], m[7]), t7 = _mm256_unpackhi_ps(m[6], m[7]);
    const W u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const W u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const W u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const W u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    m[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    m[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    m[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    m[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    m[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    m[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    m[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    m[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// m[row]: the eight samples of a row.
QELBH_AVX void TransformQuantizeAvx(W* m, const float* factor, QELBHJCOEFBLOCK* block, bool stream) noexcept {
    PassAvx(m);
    TransposeAvx(m);
    PassAvx(m);
    TransposeAvx(m);
    const W half = _mm256_set1_ps(0.5f);
    stream = stream && (reinterpret_cast<uintptr_t>(block) & 15) == 0;
    for (int r = 0; r < 8; ++r) {
        const W y = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(m[r], _mm256_loadu_ps(factor + 8 * r)), half));
        const __m256i t = _mm256_cvttps_epi32(y);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extractf128_si256(t, 1));
        if (stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(block->coef + 8 * r), packed);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block->coef + 8 * r), packed);
    }
}

QELBH_AVX void FromInt32Avx(const int32_t* samples, const float* factor, QELBHJCOEFBLOCK* block, bool stream) noexcept {
    W m[8];
    for (int r = 0; r < 8; ++r)
        m[r] = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 8 * r)));
    TransformQuantizeAvx(m, factor, block, stream);
}

QELBH_AVX void FromLevelsAvx(const int16_t* samples, int32_t stride, const float* factor, QELBHJCOEFBLOCK* block,
                             bool stream) noexcept {
    W m[8];
    const W scale = _mm256_set1_ps(256.0f);
    for (int r = 0; r < 8; ++r) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + int64_t(r) * stride));
        const __m128i v = _mm_add_epi16(_mm_srai_epi16(s, 8), _mm_and_si128(_mm_srli_epi16(s, 7), _mm_set1_epi16(1)));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, sign));
        const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, sign));
        m[r] = _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1), scale);
    }
    TransformQuantizeAvx(m, factor, block, stream);
}

bool HaveAvx() noexcept {
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

}  // namespace

void QelBHJFDCT::FDCTQuantizeFloat(const int32_t* samples, QELBHJCOEFBLOCK* block, bool bypassCache) const noexcept {
#if defined(QELBH_FDCT_AVX)
    if (HaveAvx()) {
        FromInt32Avx(samples, m_FactorF, block, bypassCache);
        return;
    }
#endif
#if defined(__SSE2__)
    V m[8][2];
    for (int r = 0; r < 8; ++r)
        for (int h = 0; h < 2; ++h)
            m[r][h] = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * r + 4 * h)));
    TransformQuantize(m, m_FactorF, block, bypassCache);
#else
    float d[64];
    for (int i = 0; i < 64; ++i) d[i] = float(samples[i]);
    TransformQuantize(d, m_FactorF, block, bypassCache);
#endif
}

void QelBHJFDCT::FDCTQuantizeFloat(const int16_t* samples, int32_t stride, QELBHJCOEFBLOCK* block,
                                   bool bypassCache) const noexcept {
#if defined(QELBH_FDCT_AVX)
    if (HaveAvx()) {
        FromLevelsAvx(samples, stride, m_FactorF, block, bypassCache);
        return;
    }
#endif
#if defined(__SSE2__)
    V m[8][2];
    for (int r = 0; r < 8; ++r) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + int64_t(r) * stride));
        // Whole levels, floor(s / 256 + 1/2) (-128 to 128), sign-extended to 32 bits; their
        // scale of 256 is restored in float.
        const __m128i v = _mm_add_epi16(_mm_srai_epi16(s, 8), _mm_and_si128(_mm_srli_epi16(s, 7), _mm_set1_epi16(1)));
        const __m128i sign = _mm_srai_epi16(v, 15);
        const V scale = _mm_set1_ps(256.0f);
        m[r][0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, sign)), scale);
        m[r][1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, sign)), scale);
    }
    TransformQuantize(m, m_FactorF, block, bypassCache);
#else
    float d[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) d[8 * r + c] = float(((samples[int64_t(r) * stride + c] + 128) >> 8) * 256);
    TransformQuantize(d, m_FactorF, block, bypassCache);
#endif
}

void QelBHJFDCT::StoreFence() noexcept {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
