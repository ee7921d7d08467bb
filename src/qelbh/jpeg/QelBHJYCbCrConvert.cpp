// The converters of the scaled decoder: one MCU of transformed YCbCr blocks (m_Sample, or the
// DC coefficients at 1/8) to blue, green, red pixels of a bitmap (3 bytes) or a tiled image
// (4 bytes, the fourth 255). The forty named converters are instances of two templates over the
// output, the layout and the scale.
#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "qelbh/jpeg/QelBHJColor.h"
#include "qelbh/jpeg/QelBHJYCbCrSIMD.h"
#include "qelbh/jpeg/QelBHJYCbCr422Decoder.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelBlock.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

using namespace qelbhjycc;

inline uint8_t Channel(int32_t c) noexcept {
    if (c < 0) return 0;
    if (c >= (1 << 24)) return 255;
    return uint8_t(c >> 16);
}

inline uint8_t Grey(int32_t q) noexcept {
    const int32_t g = 128 + q;
    return uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
}

template <int Bpp>
inline void Put(uint8_t* d, int32_t yt, int32_t cbB, int32_t cG, int32_t crR) noexcept {
    d[0] = Channel(yt + cbB);
    d[1] = Channel(yt + cG);
    d[2] = Channel(yt + crR);
    if (Bpp == 4) d[3] = 255;
}

template <int Bpp>
inline void PutGrey(uint8_t* d, uint8_t g) noexcept {
    d[0] = d[1] = d[2] = g;
    if (Bpp == 4) d[3] = 255;
}

// Reduction of a luma-like block to the output pixel (ox, oy) of its part.
template <int Scale>
inline int32_t Reduce(const int16_t* s, int ox, int oy) noexcept {
    if (Scale == 1) return s[oy * 8 + ox];
    if (Scale == 2) {
        const int16_t* p = s + 2 * oy * 8 + 2 * ox;
        return (p[0] + p[1] + p[8] + p[9]) >> 2;
    }
    const int16_t* p = s + 4 * oy * 8 + 4 * ox;
    return (p[0] + p[1] + p[2] + p[3] + p[8] + p[9] + p[10] + p[11]) >> 3;
}

// The grey reduction q of one output pixel.
template <int Scale>
inline int32_t GreyQ(const int16_t* s, int ox, int oy) noexcept {
    if (Scale == 1) return s[oy * 8 + ox] / 4;
    if (Scale == 2) {
        const int16_t* p = s + 2 * oy * 8 + 2 * ox;
        return (p[0] + p[1] + p[8] + p[9]) >> 4;
    }
    const int16_t* p = s + 4 * oy * 8 + 4 * ox;
    return (p[0] + p[1] + p[2] + p[3] + p[8] + p[9] + p[10] + p[11]) >> 5;
}

// Chroma sample of a subsampled layout for output pixel (px, py) of the MCU.
template <int Layout, int Scale>
inline int32_t Chroma(const int16_t* s, int px, int py) noexcept {
    if (Layout == 3) return Reduce<Scale>(s, px, py);
    if (Layout == 0) {  // halved across
        if (Scale == 1) return s[py * 8 + px / 2];
        if (Scale == 2) return (s[2 * py * 8 + px] + s[(2 * py + 1) * 8 + px]) >> 1;
        const int16_t* p = s + 4 * py * 8 + 2 * px;
        return (p[0] + p[1] + p[8] + p[9]) >> 2;
    }
    if (Layout == 1) {  // halved down
        if (Scale == 1) return s[(py / 2) * 8 + px];
        if (Scale == 2) return (s[py * 8 + 2 * px] + s[py * 8 + 2 * px + 1]) >> 1;
        const int16_t* p = s + 2 * py * 8 + 4 * px;
        return (p[0] + p[1] + p[2] + p[3]) >> 2;
    }
    // 4:2:0
    if (Scale == 1) return s[(py / 2) * 8 + px / 2];
    if (Scale == 2) return s[py * 8 + px];
    const int16_t* p = s + 2 * py * 8 + 2 * px;
    return (p[0] + p[1] + p[8] + p[9]) >> 2;
}

#if defined(__SSE2__)
inline __m128i Low12(__m128i v) noexcept { return _mm_srai_epi16(_mm_slli_epi16(v, 4), 4); }

// Eight pixels from eight samples of each plane (16-bit lanes); blue, green, red as 8 bytes each.
inline void Convert8(__m128i yv, __m128i cbv, __m128i crv, __m128i* b, __m128i* g, __m128i* r) noexcept {
    Convert8Lanes(Low12(yv), Low12(cbv), Low12(crv), b, g, r);
}

template <int Bpp>
inline void Store8(uint8_t* d, __m128i b, __m128i g, __m128i r) noexcept {
    if (Bpp == 4) {
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(-1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, ra));
    } else {
        alignas(16) uint8_t t[3][16];
        _mm_store_si128(reinterpret_cast<__m128i*>(t[0]), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(t[1]), g);
        _mm_store_si128(reinterpret_cast<__m128i*>(t[2]), r);
        for (int k = 0; k < 8; ++k, d += 3) {
            d[0] = t[0][k];
            d[1] = t[1][k];
            d[2] = t[2][k];
        }
    }
}

inline __m128i Load8(const int16_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The chroma terms of eight chroma samples, 32-bit, lanes 0-3 then 4-7: blue, red, and green
// carried doubled, as Convert8 forms them.
struct ChromaTerms {
    __m128i b[2], r[2], g[2];
};

inline void Chroma8(__m128i cbv, __m128i crv, ChromaTerms* t) noexcept {
    const __m128i cb16 = Low12(cbv), cr16 = Low12(crv);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i mb = _mm_srai_epi16(cb16, 15), mr = _mm_srai_epi16(cr16, 15);
    const __m128i sb = _mm_add_epi16(_mm_add_epi16(mb, mb), one), sr = _mm_add_epi16(_mm_add_epi16(mr, mr), one);
    const __m128i wb = _mm_add_epi16(_mm_add_epi16(cb16, cb16), sb);
    const __m128i wr = _mm_add_epi16(_mm_add_epi16(cr16, cr16), sr);
    const __m128i w[2] = {_mm_unpacklo_epi16(wb, wr), _mm_unpackhi_epi16(wb, wr)};
    const __m128i sg[2] = {_mm_unpacklo_epi16(sb, sr), _mm_unpackhi_epi16(sb, sr)};
    const __m128i kb = Pair(int16_t(kCbB / 2), 0), kr = Pair(0, int16_t(kCrR / 2));
    const __m128i kg = Pair(int16_t(kCbG), int16_t(kCrG)), ks = Pair(1, 1);
    for (int i = 0; i < 2; ++i) {
        t->b[i] = _mm_madd_epi16(w[i], kb);
        t->r[i] = _mm_madd_epi16(w[i], kr);
        t->g[i] = _mm_add_epi32(_mm_madd_epi16(w[i], kg), _mm_madd_epi16(sg[i], ks));
    }
}

// Eight pixels from eight luma samples and the chroma terms of their pixels (lanes 0-3, 4-7).
template <int Bpp>
inline void Luma8(uint8_t* d, __m128i yv, __m128i b0, __m128i b1, __m128i r0, __m128i r1, __m128i g0,
                  __m128i g1) noexcept {
    const __m128i y16 = Low12(yv);
    const __m128i my = _mm_srai_epi16(y16, 15);
    const __m128i y0 = _mm_srai_epi32(_mm_unpacklo_epi16(y16, y16), 16);
    const __m128i y1 = _mm_srai_epi32(_mm_unpackhi_epi16(y16, y16), 16);
    const __m128i m0 = _mm_unpacklo_epi16(my, my), m1 = _mm_unpackhi_epi16(my, my);
    const __m128i base = _mm_set1_epi32(kLumaPos), step = _mm_set1_epi32(kLumaPos - kLumaNeg);
    const __m128i l0 = _mm_add_epi32(_mm_slli_epi32(y0, 14), _mm_sub_epi32(base, _mm_and_si128(m0, step)));
    const __m128i l1 = _mm_add_epi32(_mm_slli_epi32(y1, 14), _mm_sub_epi32(base, _mm_and_si128(m1, step)));
    const __m128i b = Clamp8<16>(_mm_add_epi32(l0, b0), _mm_add_epi32(l1, b1));
    const __m128i r = Clamp8<16>(_mm_add_epi32(l0, r0), _mm_add_epi32(l1, r1));
    const __m128i g = Clamp8<17>(_mm_add_epi32(_mm_add_epi32(l0, l0), g0), _mm_add_epi32(_mm_add_epi32(l1, l1), g1));
    Store8<Bpp>(d, b, g, r);
}

// Sixteen pixels across sharing each chroma term by two: luma blocks left and right.
template <int Bpp>
inline void Pairs16(uint8_t* d, const int16_t* yl, const int16_t* yr, const ChromaTerms& t) noexcept {
    for (int half = 0; half < 2; ++half) {
        const __m128i b = t.b[half], r = t.r[half], g = t.g[half];
        Luma8<Bpp>(d + half * 8 * Bpp, Load8(half ? yr : yl), _mm_unpacklo_epi32(b, b), _mm_unpackhi_epi32(b, b),
                   _mm_unpacklo_epi32(r, r), _mm_unpackhi_epi32(r, r), _mm_unpacklo_epi32(g, g),
                   _mm_unpackhi_epi32(g, g));
    }
}

// Full scale, colour layouts: one output row of the MCU, eight pixels at a time.
template <int Bpp, int Layout>
inline void FullRow(const int16_t (*smp)[64], int py, uint8_t* d) noexcept {
    __m128i b, g, r;
    if (Layout == 3) {
        Convert8(Load8(smp[0] + py * 8), Load8(smp[1] + py * 8), Load8(smp[2] + py * 8), &b, &g, &r);
        Store8<Bpp>(d, b, g, r);
    } else if (Layout == 1) {
        const int16_t* ys = smp[py / 8] + (py % 8) * 8;
        const int c = (py / 2) * 8;
        Convert8(Load8(ys), Load8(smp[2] + c), Load8(smp[3] + c), &b, &g, &r);
        Store8<Bpp>(d, b, g, r);
    } else {
        // Halved across: each chroma sample serves two pixels.
        const int cbIndex = Layout == 2 ? 4 : 2;
        const int by = Layout == 2 ? (py / 8) * 2 : 0;
        const int c = (Layout == 2 ? py / 2 : py) * 8;
        const __m128i cb = Load8(smp[cbIndex] + c), cr = Load8(smp[cbIndex + 1] + c);
        const int o = (py % 8) * 8;
        Convert8(Load8(smp[by] + o), _mm_unpacklo_epi16(cb, cb), _mm_unpacklo_epi16(cr, cr), &b, &g, &r);
        Store8<Bpp>(d, b, g, r);
        Convert8(Load8(smp[by + 1] + o), _mm_unpackhi_epi16(cb, cb), _mm_unpackhi_epi16(cr, cr), &b, &g, &r);
        Store8<Bpp>(d + 8 * Bpp, b, g, r);
    }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define QELBH_AVX2 __attribute__((target("avx2")))

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// The same arithmetic as Luma8 and Chroma8 on sixteen 4-byte pixels at once: the 32-bit terms of
// pixels 0-7 and 8-15 each in one register, in their natural order.
struct ChromaTerms16 {
    __m256i b[2], r[2], g[2];
};

// The chroma terms of eight chroma samples (16-bit lanes). Each sample serves two pixels across
// (dup) or one.
template <bool Dup>
QELBH_AVX2 inline void Chroma16(__m128i cbv, __m128i crv, __m128i cbv2, __m128i crv2, ChromaTerms16* t) noexcept {
    const __m256i kb = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(kCbB / 2)))));
    const __m256i kr = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(kCrR / 2))) << 16));
    const __m256i kg = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(kCbG))) | (uint32_t(uint16_t(int16_t(kCrG))) << 16)));
    const __m256i ks = _mm256_set1_epi32(0x00010001);
    const __m128i one = _mm_set1_epi16(1);
    __m128i w[4], sg[4];
    for (int part = 0; part < (Dup ? 1 : 2); ++part) {
        const __m128i cb16 = Low12(part ? cbv2 : cbv), cr16 = Low12(part ? crv2 : crv);
        const __m128i mb = _mm_srai_epi16(cb16, 15), mr = _mm_srai_epi16(cr16, 15);
        const __m128i sb = _mm_add_epi16(_mm_add_epi16(mb, mb), one), sr = _mm_add_epi16(_mm_add_epi16(mr, mr), one);
        const __m128i wb = _mm_add_epi16(_mm_add_epi16(cb16, cb16), sb);
        const __m128i wr = _mm_add_epi16(_mm_add_epi16(cr16, cr16), sr);
        w[2 * part] = _mm_unpacklo_epi16(wb, wr);
        w[2 * part + 1] = _mm_unpackhi_epi16(wb, wr);
        sg[2 * part] = _mm_unpacklo_epi16(sb, sr);
        sg[2 * part + 1] = _mm_unpackhi_epi16(sb, sr);
    }
    for (int i = 0; i < 2; ++i) {
        __m256i W, S;
        if (Dup) {
            W = _mm256_set_m128i(_mm_unpackhi_epi32(w[i], w[i]), _mm_unpacklo_epi32(w[i], w[i]));
            S = _mm256_set_m128i(_mm_unpackhi_epi32(sg[i], sg[i]), _mm_unpacklo_epi32(sg[i], sg[i]));
        } else {
            W = _mm256_set_m128i(w[2 * i + 1], w[2 * i]);
            S = _mm256_set_m128i(sg[2 * i + 1], sg[2 * i]);
        }
        t->b[i] = _mm256_madd_epi16(W, kb);
        t->r[i] = _mm256_madd_epi16(W, kr);
        t->g[i] = _mm256_add_epi32(_mm256_madd_epi16(W, kg), _mm256_madd_epi16(S, ks));
    }
}

template <int shift>
QELBH_AVX2 inline __m256i Clamp16Avx2(__m256i lo, __m256i hi) noexcept {
    const __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(lo, shift), _mm256_srai_epi32(hi, shift));
    return _mm256_packus_epi16(w, w);
}

// The luminance term of eight 16-bit luma samples.
QELBH_AVX2 inline __m256i Luma8Avx2(__m128i yv) noexcept {
    const __m256i y = _mm256_cvtepi16_epi32(Low12(yv));
    const __m256i base = _mm256_set1_epi32(kLumaPos), step = _mm256_set1_epi32(kLumaPos - kLumaNeg);
    return _mm256_add_epi32(_mm256_slli_epi32(y, 14), _mm256_sub_epi32(base, _mm256_and_si256(_mm256_srai_epi32(y, 31), step)));
}

// Sixteen pixels: pixels 0-7 from luma ya to d0, 8-15 from yb to d1.
QELBH_AVX2 inline void Pixels16Avx2(uint8_t* d0, uint8_t* d1, __m128i ya, __m128i yb, const ChromaTerms16& t) noexcept {
    const __m256i l0 = Luma8Avx2(ya), l1 = Luma8Avx2(yb);
    const __m256i b = Clamp16Avx2<16>(_mm256_add_epi32(l0, t.b[0]), _mm256_add_epi32(l1, t.b[1]));
    const __m256i r = Clamp16Avx2<16>(_mm256_add_epi32(l0, t.r[0]), _mm256_add_epi32(l1, t.r[1]));
    const __m256i g = Clamp16Avx2<17>(_mm256_add_epi32(_mm256_add_epi32(l0, l0), t.g[0]),
                                      _mm256_add_epi32(_mm256_add_epi32(l1, l1), t.g[1]));
    // The packs work within 128-bit halves (pixels 0-3, 8-11 | 4-7, 12-15); the interleave of
    // blue, green, red and 255 puts pixels 0-7 and 8-15 back in their places.
    const __m256i bg = _mm256_unpacklo_epi8(b, g);
    const __m256i ra = _mm256_unpacklo_epi8(r, _mm256_set1_epi8(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d0), _mm256_unpacklo_epi16(bg, ra));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d1), _mm256_unpackhi_epi16(bg, ra));
}

// Full-scale MCUs of 4-byte pixels. 4:2:0: each chroma row serves two output rows of sixteen.
QELBH_AVX2 void Mcu411Avx2(const int16_t (*smp)[64], uint8_t* line, int32_t step) noexcept {
    for (int k = 0; k < 8; ++k) {
        ChromaTerms16 t;
        Chroma16<true>(Load8(smp[4] + k * 8), Load8(smp[5] + k * 8), __m128i(), __m128i(), &t);
        const int by = (k / 4) * 2, o = (2 * k % 8) * 8;
        Pixels16Avx2(line, line + 32, Load8(smp[by] + o), Load8(smp[by + 1] + o), t);
        line += step;
        Pixels16Avx2(line, line + 32, Load8(smp[by] + o + 8), Load8(smp[by + 1] + o + 8), t);
        line += step;
    }
}

// 4:2:2 halved across: one chroma row per output row.
QELBH_AVX2 void Mcu422HAvx2(const int16_t (*smp)[64], uint8_t* line, int32_t step) noexcept {
    for (int py = 0; py < 8; ++py, line += step) {
        ChromaTerms16 t;
        Chroma16<true>(Load8(smp[2] + py * 8), Load8(smp[3] + py * 8), __m128i(), __m128i(), &t);
        Pixels16Avx2(line, line + 32, Load8(smp[0] + py * 8), Load8(smp[1] + py * 8), t);
    }
}

// 4:4:4: two output rows of eight at a time.
QELBH_AVX2 void Mcu444Avx2(const int16_t (*smp)[64], uint8_t* line, int32_t step) noexcept {
    for (int py = 0; py < 8; py += 2, line += 2 * step) {
        ChromaTerms16 t;
        Chroma16<false>(Load8(smp[1] + py * 8), Load8(smp[2] + py * 8), Load8(smp[1] + py * 8 + 8),
                        Load8(smp[2] + py * 8 + 8), &t);
        Pixels16Avx2(line, line + step, Load8(smp[0] + py * 8), Load8(smp[0] + py * 8 + 8), t);
    }
}
#endif

}  // namespace

const void* QelBHJYCbCr422Decoder::GetLineAddress(int32_t line) const {
    QelZDIB* dib = m_pDIB;
    uint8_t* p = dib->GetPixelPointer();
    const int64_t s = dib->GetLineBytes();
    const int32_t h = dib->GetHeight();
    // Lines below the rows lie in the extra bytes sized for the last MCU row's padding rows.
    assert(line >= 0 && (int64_t(line) + 1) * s <= int64_t(h < 0 ? -h : h) * s + dib->m_ulSpareBytes);
    return h < 0 ? p + int64_t(line) * s : p + s * (int64_t(h) - line - 1);
}

bool QelBHJYCbCr422Decoder::LockBlockFor(int32_t x, int32_t y, uint8_t** pixel) {
    // Most MCUs lie in the block held: no division.
    const int32_t lx = m_LockedBlockX * m_BlockWidth, ly = m_LockedBlockY * m_BlockHeight;
    if (m_LockedBlockX >= 0 && x >= lx && x - lx < m_BlockWidth && y >= ly && y - ly < m_BlockHeight) {
        *pixel = static_cast<uint8_t*>(m_pPixelBlock->memory) + (int64_t(y - ly) * m_BlockWidth + (x - lx)) * 4;
        return true;
    }
    const int32_t bx = x / m_BlockWidth, by = y / m_BlockHeight;
    if (bx != m_LockedBlockX || by != m_LockedBlockY) {
        if (m_LockedBlockX >= 0) {
            m_pTccb->UnlockPixelBlock(m_pPixelBlock, 1);
            m_LockedBlockX = m_LockedBlockY = -1;
        }
        if (m_pTccb->LockPixelBlockForModify(m_pPixelBlock, bx, by, 1) != 0 || !m_pPixelBlock->memory) return false;
        m_LockedBlockX = bx;
        m_LockedBlockY = by;
    }
    *pixel = static_cast<uint8_t*>(m_pPixelBlock->memory) +
             (int64_t(y - by * m_BlockHeight) * m_BlockWidth + (x - bx * m_BlockWidth)) * 4;
    return true;
}

void QelBHJYCbCr422Decoder::JoinUpdate(int32_t x, int32_t y) {
    const int32_t r = x + std::min(m_McuWidth, m_OutWidth - x), b = y + std::min(m_McuHeight, m_OutHeight - y);
    QelZRect u(std::min(m_UpdateRect.left, x), std::min(m_UpdateRect.top, y), std::max(m_UpdateRect.right, r),
               std::max(m_UpdateRect.bottom, b));
    if (u.right < u.left || u.bottom < u.top) u = QelZRect(0, 0, 0, 0);
    m_UpdateRect = u;
}

template <bool Tccb, int Layout, int Scale>
void QelBHJYCbCr422Decoder::ConvertMCU(int32_t mcuX, int32_t mcuY) {
    constexpr int Bpp = Tccb ? 4 : 3;
    constexpr int H = (Layout == 0 || Layout == 2) ? 2 : 1;  // luma blocks across
    constexpr int V = (Layout == 1 || Layout == 2) ? 2 : 1;  // luma blocks down
    constexpr int BW = 8 / Scale;                            // output pixels of one block
    constexpr int MW = BW * H, MH = BW * V;
    const int32_t x = mcuX * MW, y = mcuY * MH;
    uint8_t* line;
    if (Tccb) {
        // MCUs wholly outside the output (padding) are not written into the image.
        if (x >= m_OutWidth || y >= m_OutHeight) return;
        if (!LockBlockFor(x, y, &line)) return;
    } else {
        line = static_cast<uint8_t*>(const_cast<void*>(GetLineAddress(y))) + 3 * int64_t(x);
    }
    const int32_t step = m_LineStep;
    if (Layout == 10) {
        const int16_t* s = m_Sample[0];
        for (int py = 0; py < MH; ++py, line += step) {
            uint8_t* d = line;
            for (int px = 0; px < MW; ++px, d += Bpp) PutGrey<Bpp>(d, Grey(GreyQ<Scale>(s, px, py)));
        }
    } else {
#if defined(__x86_64__) || defined(__i386__)
        if (Bpp == 4 && Scale == 1 && (Layout == 2 || Layout == 0 || Layout == 3) && HaveAvx2()) {
            if (Tccb) {
                const int32_t inBlock = x - m_LockedBlockX * m_BlockWidth;
                PrefetchUnitAhead(line, step, MH, (m_BlockWidth - inBlock) * 4, kPrefetchAhead, inBlock == 0);
            }
            if (Layout == 2)
                Mcu411Avx2(m_Sample, line, step);
            else if (Layout == 0)
                Mcu422HAvx2(m_Sample, line, step);
            else
                Mcu444Avx2(m_Sample, line, step);
            JoinUpdate(x, y);
            return;
        }
#endif
#if defined(__SSE2__)
        if (Scale == 1 && Layout == 2) {
            // Each chroma row serves two output rows of sixteen pixels.
            for (int k = 0; k < 8; ++k) {
                ChromaTerms t;
                Chroma8(Load8(m_Sample[4] + k * 8), Load8(m_Sample[5] + k * 8), &t);
                const int by = (k / 4) * 2, o = (2 * k % 8) * 8;
                Pairs16<Bpp>(line, m_Sample[by] + o, m_Sample[by + 1] + o, t);
                line += step;
                Pairs16<Bpp>(line, m_Sample[by] + o + 8, m_Sample[by + 1] + o + 8, t);
                line += step;
            }
            JoinUpdate(x, y);
            return;
        }
        if (Scale == 1 && Layout == 0) {
            for (int py = 0; py < 8; ++py, line += step) {
                ChromaTerms t;
                Chroma8(Load8(m_Sample[2] + py * 8), Load8(m_Sample[3] + py * 8), &t);
                Pairs16<Bpp>(line, m_Sample[0] + py * 8, m_Sample[1] + py * 8, t);
            }
            JoinUpdate(x, y);
            return;
        }
        if (Scale == 1) {
            for (int py = 0; py < MH; ++py, line += step) FullRow<Bpp, Layout>(m_Sample, py, line);
            JoinUpdate(x, y);
            return;
        }
        if (Scale == 2 || Scale == 4) {
            // The reductions of every output pixel of the MCU first (the table index is their
            // low 12 bits, which 16-bit lanes keep), then eight pixels at a time.
            constexpr int CBi = Layout == 2 ? 4 : Layout == 3 ? 1 : 2;
            constexpr int N = MW * MH, NP = (N + 7) & ~7;
            alignas(16) int16_t ys[NP], cbs[NP], crs[NP];
            for (int py = 0; py < MH; ++py)
                for (int px = 0; px < MW; ++px) {
                    const int i = py * MW + px;
                    ys[i] = int16_t(Reduce<Scale>(m_Sample[(py / BW) * H + px / BW], px % BW, py % BW));
                    cbs[i] = int16_t(Chroma<Layout, Scale>(m_Sample[CBi], px, py));
                    crs[i] = int16_t(Chroma<Layout, Scale>(m_Sample[CBi + 1], px, py));
                }
            for (int i = N; i < NP; ++i) ys[i] = cbs[i] = crs[i] = 0;
            alignas(16) uint8_t out[NP * Bpp];
            for (int i = 0; i < NP; i += 8) {
                __m128i b, g, r;
                Convert8(Load8(ys + i), Load8(cbs + i), Load8(crs + i), &b, &g, &r);
                Store8<Bpp>(out + i * Bpp, b, g, r);
            }
            for (int py = 0; py < MH; ++py, line += step) std::memcpy(line, out + py * MW * Bpp, size_t(MW) * Bpp);
            JoinUpdate(x, y);
            return;
        }
#endif
        const int32_t(*T)[4096] = QelBHJCompToRGB::m_yccrgbtable;
        constexpr int CB = Layout == 2 ? 4 : Layout == 3 ? 1 : 2;
        const int16_t* cb = m_Sample[CB];
        const int16_t* cr = m_Sample[CB + 1];
        for (int py = 0; py < MH; ++py, line += step) {
            uint8_t* d = line;
            const int by = py / BW, oy = py % BW;
            for (int px = 0; px < MW; px += (Scale == 1 && (Layout == 0 || Layout == 2)) ? 2 : 1) {
                const int cbv = Chroma<Layout, Scale>(cb, px, py) & 0xFFF;
                const int crv = Chroma<Layout, Scale>(cr, px, py) & 0xFFF;
                const int32_t cB = T[4][cbv], cG = T[1][cbv] + T[2][crv], cR = T[3][crv];
                const int bx = px / BW, ox = px % BW;
                const int16_t* ys = m_Sample[by * H + bx];
                Put<Bpp>(d, T[0][Reduce<Scale>(ys, ox, oy) & 0xFFF], cB, cG, cR);
                d += Bpp;
                if (Scale == 1 && (Layout == 0 || Layout == 2)) {
                    // The chroma sample serves the pair across.
                    Put<Bpp>(d, T[0][ys[oy * 8 + ox + 1] & 0xFFF], cB, cG, cR);
                    d += Bpp;
                }
            }
        }
    }
    JoinUpdate(x, y);
}

template <bool Tccb, int Layout>
void QelBHJYCbCr422Decoder::ConvertDC(int32_t mcuX, int32_t mcuY) {
    constexpr int Blocks = Layout == 2 ? 6 : Layout == 3 ? 3 : Layout == 10 ? 1 : 4;
    for (int b = 0; b < Blocks; ++b) {
        const int comp = Layout == 10 ? 0 : Layout == 3 ? b : (b < Blocks - 2 ? 0 : b - (Blocks - 2) + 1);
        m_DCLine[b][mcuX] = int16_t((int32_t(m_Coef[b].coef[0]) * m_DCQuant[comp]) >> 1);
    }
    const int32_t columns = m_pInfo->mcuInfo.mcusPerRow;
    if (mcuX != columns - 1) return;
    constexpr int Rows = (Layout == 1 || Layout == 2) ? 2 : 1;
    const int32_t(*T)[4096] = QelBHJCompToRGB::m_yccrgbtable;
    for (int r = 0; r < Rows; ++r) {
        const int32_t row = mcuY * Rows + r;
        uint8_t* d;
        if (Tccb)
            d = reinterpret_cast<uint8_t*>(m_PixelLine[r].GetData());
        else
            d = static_cast<uint8_t*>(const_cast<void*>(GetLineAddress(row)));
        constexpr int Bpp = Tccb ? 4 : 3;
        for (int32_t j = 0; j < columns; ++j) {
            if (Layout == 10) {
                PutGrey<Bpp>(d, Grey(m_DCLine[0][j] >> 2));
                d += Bpp;
                continue;
            }
            const int cbv = m_DCLine[Blocks - 2][j] & 0xFFF, crv = m_DCLine[Blocks - 1][j] & 0xFFF;
            const int32_t cB = T[4][cbv], cG = T[1][cbv] + T[2][crv], cR = T[3][crv];
            if (Layout == 3 || Layout == 1) {
                // One pixel per MCU: the block itself (4:4:4) or the top / bottom luma block.
                const int lb = Layout == 1 ? r : 0;
                Put<Bpp>(d, T[0][m_DCLine[lb][j] & 0xFFF], cB, cG, cR);
                d += Bpp;
            } else {
                const int lb = Layout == 2 ? 2 * r : 0;
                Put<Bpp>(d, T[0][m_DCLine[lb][j] & 0xFFF], cB, cG, cR);
                Put<Bpp>(d + Bpp, T[0][m_DCLine[lb + 1][j] & 0xFFF], cB, cG, cR);
                d += 2 * Bpp;
            }
        }
        if (Tccb && m_pSequential && m_pSequential->SetLine(m_PixelLine[r].GetData()) != 0) m_bLineRefused = true;
    }
    m_UpdateRect = QelZRect(0, 0, m_OutWidth, (mcuY + 1) * Rows);
}

#define QELBH_CONVERTER(name, tccb, layout, scale) \
    void QelBHJYCbCr422Decoder::name(int32_t x, int32_t y) { ConvertMCU<tccb, layout, scale>(x, y); }
#define QELBH_CONVERTER_DC(name, tccb, layout) \
    void QelBHJYCbCr422Decoder::name(int32_t x, int32_t y) { ConvertDC<tccb, layout>(x, y); }

QELBH_CONVERTER(YCbCr2BGRTccb422H, true, 0, 1)
QELBH_CONVERTER(YCbCr2BGRTccb422V, true, 1, 1)
QELBH_CONVERTER(YCbCr2BGRTccb444, true, 3, 1)
QELBH_CONVERTER(YCbCr2BGRTccb411, true, 2, 1)
QELBH_CONVERTER(YCbCr2BGRTccbMono, true, 10, 1)
QELBH_CONVERTER(YCbCr2BGRTccb422H_H, true, 0, 2)
QELBH_CONVERTER(YCbCr2BGRTccb422V_H, true, 1, 2)
QELBH_CONVERTER(YCbCr2BGRTccb444_H, true, 3, 2)
QELBH_CONVERTER(YCbCr2BGRTccb411_H, true, 2, 2)
QELBH_CONVERTER(YCbCr2BGRTccbMono_H, true, 10, 2)
QELBH_CONVERTER(YCbCr2BGRTccb422H_Q, true, 0, 4)
QELBH_CONVERTER(YCbCr2BGRTccb422V_Q, true, 1, 4)
QELBH_CONVERTER(YCbCr2BGRTccb444_Q, true, 3, 4)
QELBH_CONVERTER(YCbCr2BGRTccb411_Q, true, 2, 4)
QELBH_CONVERTER(YCbCr2BGRTccbMono_Q, true, 10, 4)
QELBH_CONVERTER_DC(YCbCr2BGRTccb422H_DC, true, 0)
QELBH_CONVERTER_DC(YCbCr2BGRTccb422V_DC, true, 1)
QELBH_CONVERTER_DC(YCbCr2BGRTccb444_DC, true, 3)
QELBH_CONVERTER_DC(YCbCr2BGRTccb411_DC, true, 2)
QELBH_CONVERTER_DC(YCbCr2BGRTccbMono_DC, true, 10)
QELBH_CONVERTER(YCbCr2BGRDib422H, false, 0, 1)
QELBH_CONVERTER(YCbCr2BGRDib422V, false, 1, 1)
QELBH_CONVERTER(YCbCr2BGRDib444, false, 3, 1)
QELBH_CONVERTER(YCbCr2BGRDib411, false, 2, 1)
QELBH_CONVERTER(YCbCr2BGRDibMono, false, 10, 1)
QELBH_CONVERTER(YCbCr2BGRDib422H_H, false, 0, 2)
QELBH_CONVERTER(YCbCr2BGRDib422V_H, false, 1, 2)
QELBH_CONVERTER(YCbCr2BGRDib444_H, false, 3, 2)
QELBH_CONVERTER(YCbCr2BGRDib411_H, false, 2, 2)
QELBH_CONVERTER(YCbCr2BGRDibMono_H, false, 10, 2)
QELBH_CONVERTER(YCbCr2BGRDib422H_Q, false, 0, 4)
QELBH_CONVERTER(YCbCr2BGRDib422V_Q, false, 1, 4)
QELBH_CONVERTER(YCbCr2BGRDib444_Q, false, 3, 4)
QELBH_CONVERTER(YCbCr2BGRDib411_Q, false, 2, 4)
QELBH_CONVERTER(YCbCr2BGRDibMono_Q, false, 10, 4)
QELBH_CONVERTER_DC(YCbCr2BGRDib422H_DC, false, 0)
QELBH_CONVERTER_DC(YCbCr2BGRDib422V_DC, false, 1)
QELBH_CONVERTER_DC(YCbCr2BGRDib444_DC, false, 3)
QELBH_CONVERTER_DC(YCbCr2BGRDib411_DC, false, 2)
QELBH_CONVERTER_DC(YCbCr2BGRDibMono_DC, false, 10)
