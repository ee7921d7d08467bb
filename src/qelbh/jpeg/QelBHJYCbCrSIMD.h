// YCbCr to blue, green, red without table look-ups, shared by the tiled writer and the scaled
// decoder's converters. The shared table's entries are arithmetic on the sample's 12-bit two's-
// complement value v (linear in v, with one offset for v >= 0 and another below; the offsets
// those the table build gives by integer division), so the results are exactly the table's bytes.
// With s = +1 for v >= 0 and -1 below, each chroma term is k v + s (k / 2) (truncating): for even
// k that is (k / 2)(2 v + s), for odd k half of k (2 v + s) + s. So each term is a 16 x 16-bit
// product of w = 2 v + s (|w| <= 4097) by a constant, summed in pairs by pmaddwd: blue and red
// take their halved factors, green (both factors odd) is carried doubled.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelbhjycc {

// Luminance: 16384 v plus kLumaPos, or kLumaNeg below zero.
constexpr int32_t kLumaPos = 8413184, kLumaNeg = 8404992;
constexpr int32_t kCbG = -5637, kCrG = -11699, kCrR = 22970, kCbB = 29032;
static_assert(kCbB % 2 == 0 && kCrR % 2 == 0 && kCbG % 2 != 0 && kCrG % 2 != 0, "factor parities");

#if defined(__SSE2__)
// The 16-bit pair (a, b) in each 32-bit lane.
inline __m128i Pair(int16_t a, int16_t b) noexcept {
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// Clamp16 of 8 sums (shifted right by shift) as 8 bytes in the low half.
template <int shift>
inline __m128i Clamp8(__m128i lo, __m128i hi) noexcept {
    const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, shift), _mm_srai_epi32(hi, shift));
    return _mm_packus_epi16(w, w);
}

// Eight pixels from eight samples of each plane as 12-bit two's-complement values in 16-bit
// lanes; blue, green and red as 8 bytes each.
inline void Convert8Lanes(__m128i y16, __m128i cb16, __m128i cr16, __m128i* b, __m128i* g, __m128i* r) noexcept {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i mb = _mm_srai_epi16(cb16, 15), mr = _mm_srai_epi16(cr16, 15);
    const __m128i sb = _mm_add_epi16(_mm_add_epi16(mb, mb), one), sr = _mm_add_epi16(_mm_add_epi16(mr, mr), one);
    const __m128i wb = _mm_add_epi16(_mm_add_epi16(cb16, cb16), sb);
    const __m128i wr = _mm_add_epi16(_mm_add_epi16(cr16, cr16), sr);
    const __m128i w0 = _mm_unpacklo_epi16(wb, wr), w1 = _mm_unpackhi_epi16(wb, wr);
    const __m128i s0 = _mm_unpacklo_epi16(sb, sr), s1 = _mm_unpackhi_epi16(sb, sr);
    const __m128i my = _mm_srai_epi16(y16, 15);
    const __m128i y0 = _mm_srai_epi32(_mm_unpacklo_epi16(y16, y16), 16);
    const __m128i y1 = _mm_srai_epi32(_mm_unpackhi_epi16(y16, y16), 16);
    const __m128i m0 = _mm_unpacklo_epi16(my, my), m1 = _mm_unpackhi_epi16(my, my);
    const __m128i base = _mm_set1_epi32(kLumaPos), step = _mm_set1_epi32(kLumaPos - kLumaNeg);
    const __m128i l0 = _mm_add_epi32(_mm_slli_epi32(y0, 14), _mm_sub_epi32(base, _mm_and_si128(m0, step)));
    const __m128i l1 = _mm_add_epi32(_mm_slli_epi32(y1, 14), _mm_sub_epi32(base, _mm_and_si128(m1, step)));
    const __m128i kb = Pair(int16_t(kCbB / 2), 0), kr = Pair(0, int16_t(kCrR / 2));
    const __m128i kg = Pair(int16_t(kCbG), int16_t(kCrG));
    const __m128i ks = Pair(1, 1);
    *b = Clamp8<16>(_mm_add_epi32(l0, _mm_madd_epi16(w0, kb)), _mm_add_epi32(l1, _mm_madd_epi16(w1, kb)));
    *r = Clamp8<16>(_mm_add_epi32(l0, _mm_madd_epi16(w0, kr)), _mm_add_epi32(l1, _mm_madd_epi16(w1, kr)));
    const __m128i g0 = _mm_add_epi32(_mm_madd_epi16(w0, kg), _mm_madd_epi16(s0, ks));
    const __m128i g1 = _mm_add_epi32(_mm_madd_epi16(w1, kg), _mm_madd_epi16(s1, ks));
    *g = Clamp8<17>(_mm_add_epi32(_mm_add_epi32(l0, l0), g0), _mm_add_epi32(_mm_add_epi32(l1, l1), g1));
}
#endif

// How far ahead of the unit being written the tiled writers ask for its pixels' cache lines.
constexpr int32_t kPrefetchAhead = 256;

// PREFETCHW on x86 (the line in a state that takes stores; a no-op on processors without it).
inline void PrefetchForStore(const uint8_t* p) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" : : "m"(*p));
#else
    __builtin_prefetch(p, 1, 3);
#endif
}

// Asks for the cache lines that a unit ahead bytes to the right of the unit at `unit` will
// write, on each of its rows (rows stride bytes apart), where that still lies inside the row
// (left bytes from the unit on); a unit at the row's start (start) also asks for the lines
// between. The tiled image's blocks are written a unit at a time, a few bytes of many rows
// each: without the request, the first store to each line waits for memory, which the
// processor's own prefetching does not foresee in this pattern, and holds up the stores after it.
inline void PrefetchUnitAhead(uint8_t* unit, int64_t stride, int32_t rows, int32_t left, int32_t ahead,
                              bool start) noexcept {
    const int32_t first = start ? 64 : ahead;
    for (int32_t at = first; at <= ahead && at < left; at += 64) {
        uint8_t* p = unit + at;
        for (int32_t r = 0; r < rows; ++r, p += stride) PrefetchForStore(p);
    }
}

}  // namespace qelbhjycc
