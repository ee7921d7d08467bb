#include "qelbh/jpeg/QelBHJImageWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJYCbCrSIMD.h"
#include "qelbh/jpeg/QelBHXferTable.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

using namespace qelbhjycc;

// Picks the conversion and tells whether the inline YCbCr path applies. A YCbCr or RGB image
// with fewer than three components is converted as grey, so that no missing plane is read.
bool PrepareConversion(QelBHJCompToRGB& conv, const QELBHJIMAGEINFO* info) {
    if (!info) return false;
    if (info->componentCount < 3) {
        conv.m_Convert = &QelBHJCompToRGB::ConvertGrayscale;
        return false;
    }
    return info->colourSpace == kQelBHColourYCbCr;
}

inline void StoreYCC(int32_t y, int32_t cb, int32_t cr, uint8_t* d) noexcept {
    const auto& t = QelBHJCompToRGB::m_yccrgbtable;
    const int32_t l = t[0][y & 0xFFF];
    d[0] = uint8_t(QelBHJCompToRGB::Clamp16(l + t[4][cb & 0xFFF]));
    d[1] = uint8_t(QelBHJCompToRGB::Clamp16(l + t[1][cb & 0xFFF] + t[2][cr & 0xFFF]));
    d[2] = uint8_t(QelBHJCompToRGB::Clamp16(l + t[3][cr & 0xFFF]));
}

// The offset below zero of each chroma term is the negated offset above (see QelBHJYCbCrSIMD.h).
constexpr int32_t NegOffset(int32_t k) { return (k * -4097) / 2 + 2048 * k; }
static_assert(NegOffset(kCbG) == -(kCbG / 2) && NegOffset(kCrG) == -(kCrG / 2) && NegOffset(kCrR) == -(kCrR / 2) &&
                  NegOffset(kCbB) == -(kCbB / 2),
              "the offset below zero is the negated offset above");

#if defined(__SSE2__)
// 8 samples of a plane as 12-bit two's-complement values in 16-bit lanes.
inline __m128i Load12(const int32_t* p) noexcept {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 20), 20), _mm_srai_epi32(_mm_slli_epi32(b, 20), 20));
}

// Converts 8 pixels; blue, green and red as 8 bytes each.
inline void Convert8(const int32_t* y, const int32_t* cb, const int32_t* cr, __m128i* b, __m128i* g,
                     __m128i* r) noexcept {
    Convert8Lanes(Load12(y), Load12(cb), Load12(cr), b, g, r);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QELBH_AVX2 __attribute__((target("avx2")))

// Convert8 on sixteen pixels of 4 bytes. The packs work within 128-bit halves, which orders the
// 16-bit lanes 0-3, 8-11, 4-7, 12-15; every later step keeps that order, and the final
// interleave of blue, green, red and 255 puts pixels 0-7 and 8-15 back in their places.
QELBH_AVX2 inline __m256i Load12x16(const int32_t* p) noexcept {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 20), 20),
                              _mm256_srai_epi32(_mm256_slli_epi32(b, 20), 20));
}

template <int shift>
QELBH_AVX2 inline __m256i Clamp16x(__m256i lo, __m256i hi) noexcept {
    const __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(lo, shift), _mm256_srai_epi32(hi, shift));
    return _mm256_packus_epi16(w, w);
}

QELBH_AVX2 inline __m256i Pair256(int16_t a, int16_t b) noexcept {
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// The chroma terms of sixteen pixels, from sixteen samples of each chroma plane as 12-bit values
// in 16-bit lanes (in the order Load12x16 gives): what blue, red and (doubled) green add to the
// luminance term, for the pixels of lanes 0-3 and 8-11 ([0]) and 4-7 and 12-15 ([1]).
struct ChromaTerms16x {
    __m256i b[2], r[2], g[2];
};

QELBH_AVX2 inline void ChromaTerms16Lanes(__m256i cb16, __m256i cr16, ChromaTerms16x* t) noexcept {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i kb = Pair256(int16_t(kCbB / 2), 0), kr = Pair256(0, int16_t(kCrR / 2));
    const __m256i kg = Pair256(int16_t(kCbG), int16_t(kCrG)), ks = Pair256(1, 1);
    const __m256i mb = _mm256_srai_epi16(cb16, 15), mr = _mm256_srai_epi16(cr16, 15);
    const __m256i sb = _mm256_add_epi16(_mm256_add_epi16(mb, mb), one);
    const __m256i sr = _mm256_add_epi16(_mm256_add_epi16(mr, mr), one);
    const __m256i wb = _mm256_add_epi16(_mm256_add_epi16(cb16, cb16), sb);
    const __m256i wr = _mm256_add_epi16(_mm256_add_epi16(cr16, cr16), sr);
    const __m256i w0 = _mm256_unpacklo_epi16(wb, wr), w1 = _mm256_unpackhi_epi16(wb, wr);
    const __m256i s0 = _mm256_unpacklo_epi16(sb, sr), s1 = _mm256_unpackhi_epi16(sb, sr);
    t->b[0] = _mm256_madd_epi16(w0, kb);
    t->b[1] = _mm256_madd_epi16(w1, kb);
    t->r[0] = _mm256_madd_epi16(w0, kr);
    t->r[1] = _mm256_madd_epi16(w1, kr);
    t->g[0] = _mm256_add_epi32(_mm256_madd_epi16(w0, kg), _mm256_madd_epi16(s0, ks));
    t->g[1] = _mm256_add_epi32(_mm256_madd_epi16(w1, kg), _mm256_madd_epi16(s1, ks));
}

// Sixteen luminance samples (as the chroma terms' lanes) with their chroma terms to pixels 0-7 at
// d0 and 8-15 at d1.
QELBH_AVX2 inline void Pixels16Lanes(__m256i y16, const ChromaTerms16x& t, uint8_t* d0, uint8_t* d1) noexcept {
    const __m256i base = _mm256_set1_epi32(kLumaPos), step = _mm256_set1_epi32(kLumaPos - kLumaNeg);
    const __m256i my = _mm256_srai_epi16(y16, 15);
    const __m256i y0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(y16, y16), 16);
    const __m256i y1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(y16, y16), 16);
    const __m256i m0 = _mm256_unpacklo_epi16(my, my), m1 = _mm256_unpackhi_epi16(my, my);
    const __m256i l0 = _mm256_add_epi32(_mm256_slli_epi32(y0, 14), _mm256_sub_epi32(base, _mm256_and_si256(m0, step)));
    const __m256i l1 = _mm256_add_epi32(_mm256_slli_epi32(y1, 14), _mm256_sub_epi32(base, _mm256_and_si256(m1, step)));
    const __m256i b = Clamp16x<16>(_mm256_add_epi32(l0, t.b[0]), _mm256_add_epi32(l1, t.b[1]));
    const __m256i r = Clamp16x<16>(_mm256_add_epi32(l0, t.r[0]), _mm256_add_epi32(l1, t.r[1]));
    const __m256i g = Clamp16x<17>(_mm256_add_epi32(_mm256_add_epi32(l0, l0), t.g[0]),
                                   _mm256_add_epi32(_mm256_add_epi32(l1, l1), t.g[1]));
    const __m256i bg = _mm256_unpacklo_epi8(b, g);
    const __m256i ra = _mm256_unpacklo_epi8(r, _mm256_set1_epi8(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d0), _mm256_unpacklo_epi16(bg, ra));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d1), _mm256_unpackhi_epi16(bg, ra));
}

// Sixteen samples of each plane as 12-bit values in 16-bit lanes (in the order Load12x16 gives) to
// pixels 0-7 at d0 and 8-15 at d1.
QELBH_AVX2 inline void Convert16Lanes(__m256i y16, __m256i cb16, __m256i cr16, uint8_t* d0, uint8_t* d1) noexcept {
    ChromaTerms16x t;
    ChromaTerms16Lanes(cb16, cr16, &t);
    Pixels16Lanes(y16, t, d0, d1);
}

// Sixteen consecutive samples of each plane to pixels 0-7 at d0 and 8-15 at d1.
QELBH_AVX2 inline void Convert16Avx2(const int32_t* p0, const int32_t* p1, const int32_t* p2, uint8_t* d0,
                                     uint8_t* d1) noexcept {
    Convert16Lanes(Load12x16(p0), Load12x16(p1), Load12x16(p2), d0, d1);
}

// Eight samples doubled across (each serves two pixels), as Load12x16 gives sixteen.
QELBH_AVX2 inline __m256i Load12x8Doubled(const int32_t* p) noexcept {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i a = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const __m256i b = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 20), 20),
                              _mm256_srai_epi32(_mm256_slli_epi32(b, 20), 20));
}

// Two 8-sample rows side by side, as Load12x16 gives sixteen consecutive ones.
QELBH_AVX2 inline __m256i Load12x8x2(const int32_t* left, const int32_t* right) noexcept {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 20), 20),
                              _mm256_srai_epi32(_mm256_slli_epi32(b, 20), 20));
}

// A 4:2:0 MCU of transformed blocks (0-3 luminance top left, top right, bottom left, bottom
// right; 4 Cb; 5 Cr) to 16 x 16 pixels, rows stride bytes apart: what the planes of replicated
// chroma give.
QELBH_AVX2 void ConvertYCC411Avx2(const QELBHJIMAGEDBLOCK* u, uint8_t* dst, int64_t stride) noexcept {
    // Each chroma row serves two output rows: its terms are found once.
    for (int32_t k = 0; k < 8; ++k) {
        ChromaTerms16x t;
        ChromaTerms16Lanes(Load12x8Doubled(u[4].sample + 8 * k), Load12x8Doubled(u[5].sample + 8 * k), &t);
        for (int32_t r = 2 * k; r < 2 * k + 2; ++r, dst += stride) {
            const int32_t by = (r / 8) * 2, o = (r % 8) * 8;
            Pixels16Lanes(Load12x8x2(u[by].sample + o, u[by + 1].sample + o), t, dst, dst + 32);
        }
    }
}

QELBH_AVX2 void ConvertYCCRow4Avx2(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t count,
                                   uint8_t* dst) noexcept {
    for (int32_t i = 0; i + 16 <= count; i += 16)
        Convert16Avx2(p0 + i, p1 + i, p2 + i, dst + 4 * i, dst + 4 * i + 32);
}

// Pairs of 8-sample rows (planes 8 samples wide, so two rows are sixteen consecutive samples)
// into two lines stride bytes apart.
QELBH_AVX2 void ConvertYCCPairs4Avx2(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t pairs,
                                     uint8_t* dst, int64_t stride) noexcept {
    for (int32_t k = 0; k < pairs; ++k, p0 += 16, p1 += 16, p2 += 16, dst += 2 * stride)
        Convert16Avx2(p0, p1, p2, dst, dst + stride);
}

bool HaveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// A row of YCbCr pixels: blue, green, red and (4-byte pixels) 255.
void ConvertYCCRow(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t count, uint8_t* dst,
                   int32_t pixelBytes) noexcept {
    int32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (pixelBytes == 4 && count >= 16 && HaveAvx2()) {
        ConvertYCCRow4Avx2(p0, p1, p2, count, dst);
        i = count & ~15;
    }
#endif
#if defined(__SSE2__)
    alignas(16) uint8_t bgr[3][16];
    for (; i + 8 <= count; i += 8) {
        __m128i b, g, r;
        Convert8(p0 + i, p1 + i, p2 + i, &b, &g, &r);
        if (pixelBytes == 4) {
            const __m128i bg = _mm_unpacklo_epi8(b, g);
            const __m128i ra = _mm_unpacklo_epi8(r, _mm_set1_epi8(-1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi16(bg, ra));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_unpackhi_epi16(bg, ra));
        } else {
            _mm_store_si128(reinterpret_cast<__m128i*>(bgr[0]), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(bgr[1]), g);
            _mm_store_si128(reinterpret_cast<__m128i*>(bgr[2]), r);
            uint8_t* d = dst + int64_t(pixelBytes) * i;
            for (int32_t k = 0; k < 8; ++k, d += pixelBytes) {
                d[0] = bgr[0][k];
                d[1] = bgr[1][k];
                d[2] = bgr[2][k];
            }
        }
    }
#endif
    for (; i < count; ++i) {
        uint8_t* d = dst + int64_t(pixelBytes) * i;
        StoreYCC(p0[i], p1[i], p2[i], d);
        if (pixelBytes == 4) d[3] = 255;
    }
}

}  // namespace

bool QelBHJDIBWriter::m_bEnMMX = false;

QelBHJImageWriter::~QelBHJImageWriter() { delete[] m_pXferTable; }

void QelBHJImageWriter::SetMCUInfo(int32_t mcusAcross, int32_t mcusDown, int32_t mcuWidthBlocks,
                                   int32_t mcuHeightBlocks) {
    m_McusAcross = mcusAcross;
    m_McusDown = mcusDown;
    m_McuWidth = mcuWidthBlocks * 8;
    m_McuHeight = mcuHeightBlocks * 8;
}

void QelBHJImageWriter::ConvertRow(QelBHJCompToRGB& conv, bool ycc, int32_t components, const int32_t** planes,
                                   int32_t count, int32_t skip, uint8_t* dst, int32_t pixelBytes) noexcept {
    if (ycc) {
        const int32_t* p0 = planes[0];
        const int32_t* p1 = planes[1];
        const int32_t* p2 = planes[2];
        ConvertYCCRow(p0, p1, p2, count, dst, pixelBytes);
    } else {
        const int32_t* cursor[4] = {planes[0], components > 1 ? planes[1] : nullptr,
                                    components > 2 ? planes[2] : nullptr, components > 3 ? planes[3] : nullptr};
        for (int32_t i = 0; i < count; ++i, dst += pixelBytes) {
            conv.Convert(cursor);
            dst[0] = uint8_t(conv.m_Out[1]);
            dst[1] = uint8_t(conv.m_Out[2]);
            dst[2] = uint8_t(conv.m_Out[0]);
        }
    }
    const int32_t n = std::min(components, 4);
    for (int32_t c = 0; c < n; ++c) planes[c] += count + skip;
}

// ---- Bitmap and band writer ----

QelBHJDIBWriter::QelBHJDIBWriter(QELBHJIMAGEINFO* info, QelZDIB* dib)
    : m_pInfo(info),
      m_Width(info ? info->width : 0),
      m_Height(info ? info->height : 0),
      m_BandLineBytes(((std::max(m_Width, 0) + 15) / 16) * 48 + 4),
      m_CompToRGB(info),
      m_LineLength(3 * std::max(m_Width, 0)),
      m_pDIB(dib),
      m_bYCC(PrepareConversion(m_CompToRGB, info)) {
    m_pBand = new (std::nothrow) uint8_t[size_t(m_BandLineBytes) * kBandLines];
    if (m_pBand) std::memset(m_pBand, 0, size_t(m_BandLineBytes) * kBandLines);
}

QelBHJDIBWriter::~QelBHJDIBWriter() { delete[] m_pBand; }

bool QelBHJDIBWriter::CreateDIB() {
    if (!m_pDIB || m_Width <= 0 || m_Height <= 0) return false;
    return m_pDIB->Create(m_Width, -m_Height, 24) != 0;
}

void QelBHJDIBWriter::PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    if (!m_pDIB) {
        PutImageUnit(x, y, w, h, planes);
        return;
    }
    if (!m_pDIB->IsAlive() || !m_pDIB->GetPixelPointer()) return;
    // The bitmap may be smaller than the image information says: never write outside it.
    const int32_t width = std::min(m_Width, m_pDIB->GetWidth());
    const int32_t height = std::min(m_Height, std::abs(m_pDIB->GetHeight()));
    int32_t wc, hc;
    if (!Clip(x, y, w, h, width, height, &wc, &hc)) return;
    const int32_t n = m_pInfo->componentCount;
    const int32_t* p[4] = {planes[0], n > 1 ? planes[1] : nullptr, n > 2 ? planes[2] : nullptr,
                           n > 3 ? planes[3] : nullptr};
    uint8_t* base = m_pDIB->GetPixelPointer();
    const int64_t stride = m_pDIB->GetLineBytes();
    for (int32_t r = 0; r < hc; ++r)
        ConvertRow(m_CompToRGB, m_bYCC, n, p, wc, w - wc, base + (int64_t(y) + r) * stride + 3 * int64_t(x), 3);
}

void QelBHJDIBWriter::PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    int32_t wc, hc;
    if (!m_pBand || !Clip(x, y, w, h, m_Width, m_Height, &wc, &hc)) return;
    hc = std::min(hc, kBandLines);  // the band holds one MCU row
    const int32_t n = m_pInfo->componentCount;
    const int32_t* p[4] = {planes[0], n > 1 ? planes[1] : nullptr, n > 2 ? planes[2] : nullptr,
                           n > 3 ? planes[3] : nullptr};
    for (int32_t r = 0; r < hc; ++r)
        ConvertRow(m_CompToRGB, m_bYCC, n, p, wc, w - wc, m_pBand + int64_t(r) * m_BandLineBytes + 3 * int64_t(x), 3);
    m_pReadLine = m_pBand;
    m_ReadyLines = hc;
}

void QelBHJDIBWriter::PutImageUnit422(int32_t x, int32_t y, const QELBHJIMAGEDBLOCK* blocks) {
    if (!m_pBand || x < 0 || y < 0 || m_Width - x < 0 || m_Height - y < 0) return;
    const int32_t cols = std::min(16, m_Width - x);
    const int32_t rows = std::min(8, m_Height - y);
    if (cols <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* d = m_pBand + int64_t(r) * m_BandLineBytes + 3 * int64_t(x);
        for (int32_t c = 0; c < cols; ++c, d += 3) {
            const int32_t luma = blocks[c >> 3].sample[r * 8 + (c & 7)];
            const int32_t at = r * 8 + (c >> 1);
            StoreYCC(luma, blocks[2].sample[at], blocks[3].sample[at], d);
        }
    }
    m_pReadLine = m_pBand;
    m_ReadyLines = std::max(rows, 0);
}

int32_t QelBHJDIBWriter::LRead(uint8_t* dst) {
    if (m_ReadyLines <= 0 || !m_pReadLine) return 0;
    if (dst) std::memcpy(dst, m_pReadLine, size_t(m_LineLength));
    m_pReadLine += m_BandLineBytes;
    --m_ReadyLines;
    return 1;
}

// ---- Tiled image writer ----

QelBHJTccbWriter::QelBHJTccbWriter(QELBHJIMAGEINFO* info, QelZTccb* tccb, const char* key, const QelZPoint* offset)
    : m_pInfo(info),
      m_pTccb(tccb),
      m_BlockWidth(tccb ? tccb->GetBlockWidth() : 0),
      m_BlockHeight(tccb ? tccb->GetBlockHeight() : 0),
      m_BlockLineBytes(4 * m_BlockWidth),
      m_CompToRGB(info),
      m_pBlock(nullptr),
      m_bYCC(PrepareConversion(m_CompToRGB, info)) {
    if (!info || !tccb) QelBHError::Throw(QelBHJXERR(QelBHError::kBadTableClass));
    if (tccb->GetPixelSize() != 4 || m_BlockWidth <= 0 || m_BlockHeight <= 0)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    if (key) {
        m_bHasKey = true;
        m_Key = QelZString(key);
    }
    if (offset) {
        m_OffsetX = offset->x;
        m_OffsetY = offset->y;
    }
    m_pBlock = new QelZTccbPixelBlock();
}

QelBHJTccbWriter::~QelBHJTccbWriter() {
    if (m_bLocked)
        End();
    else
        FillUncovered();
    delete m_pBlock;
}

void QelBHJTccbWriter::SetMCUInfo(int32_t mcusAcross, int32_t mcusDown, int32_t mcuWidthBlocks,
                                  int32_t mcuHeightBlocks) {
    QelBHJImageWriter::SetMCUInfo(mcusAcross, mcusDown, mcuWidthBlocks, mcuHeightBlocks);
    if (m_McuWidth <= 0 || m_McuHeight <= 0 || m_BlockWidth % m_McuWidth != 0 || m_BlockHeight % m_McuHeight != 0)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    if (m_bHasKey) {
        delete[] m_pXferTable;
        m_pXferTable = nullptr;
        const char* key = m_Key;
        m_pXferTable = QelBHXferPixels::MakeXferTable(reinterpret_cast<const unsigned char*>(key), m_Key.GetLength(),
                                                      mcusAcross, mcusDown);
    }
}

void QelBHJTccbWriter::ReleaseBlock() {
    if (!m_bLocked) return;
    const int16_t status = m_pTccb->UnlockPixelBlock(m_pBlock, 1);
    if (status != 0 && m_bTracking) {
        // The block kept what it held before this lock: the units written meanwhile are lost
        // and must count as unwritten, so that they get their background at the end.
        const int64_t b = int64_t(m_LockedRow) * m_BlocksAcross + m_LockedColumn;
        if (b >= 0 && b < int64_t(m_BlockUnits.size()) && m_BlockUnits[size_t(b)] >= 0) {
            const int32_t across = m_BlockWidth / m_UnitWidth, down = m_BlockHeight / m_UnitHeight;
            for (int32_t v = 0; v < down; ++v)
                for (int32_t u = 0; u < across; ++u)
                    m_UnitWritten[size_t((int64_t(m_LockedRow) * down + v) * m_UnitsAcross +
                                         int64_t(m_LockedColumn) * across + u)] = 0;
            m_BlockUnits[size_t(b)] = 0;
        }
    }
    m_bLocked = false;
    m_LockedColumn = m_LockedRow = -1;
}

QelZRect QelBHJTccbWriter::End() {
    ReleaseBlock();
    FillUncovered();
    if (!m_Written.IsEmpty()) m_pTccb->UpdateValidRect(m_Written);
    return m_Written;
}

inline bool QelBHJTccbWriter::OnUnitGrid(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w == m_UnitWidth && h == m_UnitHeight && ((x & (w - 1)) | (y & (h - 1))) == 0 && !m_bTrackOff) return true;
    return OnUnitGridSlow(x, y, w, h);
}

bool QelBHJTccbWriter::OnUnitGridSlow(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (m_bTrackOff) return false;
    if (m_UnitWidth == 0) {
        // The first unit fixes the grid: units of its size, aligned to it, each inside one block.
        // Sizes are powers of two (as block sizes are), so that positions map by shifts.
        const int32_t width = m_pInfo->width, height = m_pInfo->height;
        auto power = [](int32_t v) { return v > 0 && (v & (v - 1)) == 0; };
        bool ok = power(w) && power(h) && power(m_BlockWidth) && power(m_BlockHeight) && w <= m_BlockWidth &&
                  h <= m_BlockHeight && width > 0 && height > 0;
        if (ok) {
            const int64_t unitsAcross = (int64_t(width) + w - 1) / w, unitsDown = (int64_t(height) + h - 1) / h;
            const int64_t blocksAcross = (int64_t(width) + m_BlockWidth - 1) / m_BlockWidth;
            const int64_t blocksDown = (int64_t(height) + m_BlockHeight - 1) / m_BlockHeight;
            ok = unitsAcross * unitsDown <= (int64_t(1) << 28);
            if (ok) {
                try {
                    m_UnitWritten.assign(size_t(unitsAcross * unitsDown), 0);
                    m_BlockUnits.assign(size_t(blocksAcross * blocksDown), -1);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
            m_UnitsAcross = int32_t(unitsAcross);
            m_BlocksAcross = int32_t(blocksAcross);
        }
        if (!ok) {
            m_bTrackOff = true;
            return false;
        }
        m_UnitWidth = w;
        m_UnitHeight = h;
        m_UnitShiftX = __builtin_ctz(uint32_t(w));
        m_UnitShiftY = __builtin_ctz(uint32_t(h));
        m_BlockShiftX = __builtin_ctz(uint32_t(m_BlockWidth));
        m_BlockShiftY = __builtin_ctz(uint32_t(m_BlockHeight));
    }
    if (w == m_UnitWidth && h == m_UnitHeight && ((x & (w - 1)) | (y & (h - 1))) == 0) return true;
    // Off the grid: the blocks tracked so far get their background now, and every block from
    // here on is copied as usual.
    FillUncovered();
    m_bTrackOff = true;
    return false;
}

bool QelBHJTccbWriter::TakeUncopied(int32_t column, int32_t row) {
    int32_t& state = m_BlockUnits[size_t(int64_t(row) * m_BlocksAcross + column)];
    if (state >= 0) return true;
    if (state == -2) return false;
    // A block of the background wholly inside the image: the decode writes every pixel of it.
    if ((int64_t(column) + 1) * m_BlockWidth <= m_pInfo->width &&
        (int64_t(row) + 1) * m_BlockHeight <= m_pInfo->height && m_pTccb->GetBlock(column, row) < 0) {
        state = 0;
        m_bTracking = true;
        return true;
    }
    state = -2;
    return false;
}

__attribute__((always_inline)) inline void QelBHJTccbWriter::RecordUnit(int32_t x, int32_t y) {
    int32_t& state = m_BlockUnits[size_t(int64_t(y >> m_BlockShiftY) * m_BlocksAcross + (x >> m_BlockShiftX))];
    if (state < 0) return;
    uint8_t& written = m_UnitWritten[size_t(int64_t(y >> m_UnitShiftY) * m_UnitsAcross + (x >> m_UnitShiftX))];
    if (written) return;
    written = 1;
    if (++state == 1 << (m_BlockShiftX - m_UnitShiftX + m_BlockShiftY - m_UnitShiftY)) state = -2;
}

inline uint8_t* QelBHJTccbWriter::LockFor(int32_t column, int32_t row, bool onGrid) {
    // Most units lie in the block held.
    if (__builtin_expect(m_bLocked && column == m_LockedColumn && row == m_LockedRow, 1))
        return static_cast<uint8_t*>(m_pBlock->memory);
    return LockForSlow(column, row, onGrid);
}

uint8_t* QelBHJTccbWriter::LockForSlow(int32_t column, int32_t row, bool onGrid) {
    {
        ReleaseBlock();
        const uint8_t noCopy = onGrid && TakeUncopied(column, row) ? 1 : 0;
        if (m_pTccb->LockPixelBlockForModify(m_pBlock, column, row, noCopy) != 0 || !m_pBlock->memory)
            QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
        m_bLocked = true;
        m_LockedColumn = column;
        m_LockedRow = row;
    }
    return static_cast<uint8_t*>(m_pBlock->memory);
}

__attribute__((always_inline)) inline void QelBHJTccbWriter::JoinWritten(int32_t x, int32_t y, int32_t wc,
                                                                          int32_t hc) {
    // Units follow one another across the rows: most lie inside what is written already, or
    // stretch it to the right or down.
    if (!m_Written.IsEmpty() && x >= m_Written.left && y >= m_Written.top) {
        if (x + wc > m_Written.right) m_Written.right = x + wc;
        if (y + hc > m_Written.bottom) m_Written.bottom = y + hc;
        return;
    }
    const QelZRect unit(x, y, x + wc, y + hc);
    if (m_Written.IsEmpty()) {
        m_Written = unit;
    } else {
        m_Written = QelZRect(std::min(m_Written.left, unit.left), std::min(m_Written.top, unit.top),
                             std::max(m_Written.right, unit.right), std::max(m_Written.bottom, unit.bottom));
    }
}

bool QelBHJTccbWriter::IsEnabledPutImageUnit411() const {
#if defined(__x86_64__) || defined(__i386__)
    return m_bYCC && HaveAvx2();
#else
    return false;
#endif
}

void QelBHJTccbWriter::PutImageUnit411(int32_t x, int32_t y, const QELBHJIMAGEDBLOCK* units) {
#if defined(__x86_64__) || defined(__i386__)
    int32_t wc, hc;
    if (m_bYCC && HaveAvx2() && Clip(x, y, 16, 16, m_pInfo->width, m_pInfo->height, &wc, &hc) && wc == 16 &&
        hc == 16 && m_BlockWidth % 16 == 0 && m_BlockHeight % 16 == 0 && x % 16 == 0 && y % 16 == 0) {
        const bool onGrid = OnUnitGrid(x, y, 16, 16);
        const int32_t column = x / m_BlockWidth, row = y / m_BlockHeight;
        uint8_t* block = LockFor(column, row, onGrid);
        uint8_t* d = block + (int64_t(y - row * m_BlockHeight) * m_BlockWidth + (x - column * m_BlockWidth)) * 4;
        const int32_t inBlock = x - column * m_BlockWidth;
        PrefetchUnitAhead(d, int64_t(m_BlockWidth) * 4, 16, (m_BlockWidth - inBlock) * 4, kPrefetchAhead,
                          inBlock == 0);
        ConvertYCC411Avx2(units, d, int64_t(m_BlockWidth) * 4);
        if (onGrid) RecordUnit(x, y);
        JoinWritten(x, y, 16, 16);
        return;
    }
#endif
    // Elsewhere (edges, other block sizes) through planes of replicated chroma.
    std::unique_ptr<int32_t[]> planes(new (std::nothrow) int32_t[3 * 256]);
    if (!planes) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    int32_t* p[3] = {planes.get(), planes.get() + 256, planes.get() + 512};
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c) {
            p[0][r * 16 + c] = units[(r / 8) * 2 + c / 8].sample[(r % 8) * 8 + c % 8];
            p[1][r * 16 + c] = units[4].sample[(r / 2) * 8 + c / 2];
            p[2][r * 16 + c] = units[5].sample[(r / 2) * 8 + c / 2];
        }
    const int32_t* q[4] = {p[0], p[1], p[2], nullptr};
    PutImageUnit(x, y, 16, 16, q);
}

void QelBHJTccbWriter::FillUncovered() {
    if (!m_bTracking) return;
    ReleaseBlock();
    m_bTracking = false;
    QelZTccbPixelBlock background;
    const bool haveBackground =
        m_pTccb->LockPixelBlockForReference(&background, QelZTccb::kDefaultBlockAddress,
                                            QelZTccb::kDefaultBlockAddress) == 0 &&
        background.memory;
    const int32_t across = m_BlockWidth / m_UnitWidth, down = m_BlockHeight / m_UnitHeight;
    const size_t unitBytes = size_t(m_UnitWidth) * 4;
    for (size_t b = 0; b < m_BlockUnits.size(); ++b) {
        if (m_BlockUnits[b] < 0) continue;
        m_BlockUnits[b] = -2;
        if (!haveBackground) continue;
        const int32_t column = int32_t(b % size_t(m_BlocksAcross)), row = int32_t(b / size_t(m_BlocksAcross));
        QelZTccbPixelBlock lock;
        if (m_pTccb->LockPixelBlockForModify(&lock, column, row, 0) != 0 || !lock.memory) continue;
        uint8_t* dst = static_cast<uint8_t*>(lock.memory);
        const uint8_t* src = static_cast<const uint8_t*>(background.memory);
        for (int32_t v = 0; v < down; ++v)
            for (int32_t u = 0; u < across; ++u) {
                if (m_UnitWritten[size_t((int64_t(row) * down + v) * m_UnitsAcross + int64_t(column) * across + u)])
                    continue;
                for (int32_t r = 0; r < m_UnitHeight; ++r) {
                    const size_t at = (size_t(v * m_UnitHeight + r) * size_t(m_BlockWidth) + size_t(u * m_UnitWidth)) * 4;
                    std::memcpy(dst + at, src + at, unitBytes);
                }
            }
        m_pTccb->UnlockPixelBlock(&lock, 1);
    }
    if (haveBackground) m_pTccb->UnlockPixelBlock(&background, 0);
}

void QelBHJTccbWriter::PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    int32_t wc, hc;
    if (!Clip(x, y, w, h, m_pInfo->width, m_pInfo->height, &wc, &hc)) return;
    const int64_t left = int64_t(x) + m_OffsetX, top = int64_t(y) + m_OffsetY;
    if (left < INT32_MIN || top < INT32_MIN || left + wc > INT32_MAX || top + hc > INT32_MAX)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    const QelZRect dest(int32_t(left), int32_t(top), int32_t(left + wc), int32_t(top + hc));
    // Blocks held for PutImageUnit must not stay locked while the sequential writer runs, and
    // blocks written without their background get it first where units left them open.
    ReleaseBlock();
    FillUncovered();
    QelZTccbSequential* access = m_pTccb->BeginSequentialAccess(dest, 1, 1, 0, 17, nullptr, nullptr);
    if (!access) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    std::vector<uint8_t> line(size_t(wc) * 4, 255);
    const int32_t n = m_pInfo->componentCount;
    const int32_t* p[4] = {planes[0], n > 1 ? planes[1] : nullptr, n > 2 ? planes[2] : nullptr,
                           n > 3 ? planes[3] : nullptr};
    int16_t status = 0;
    for (int32_t r = 0; r < hc && status == 0; ++r) {
        ConvertRow(m_CompToRGB, m_bYCC, n, p, wc, w - wc, line.data(), 4);
        status = access->SetLine(line.data());
    }
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(access, &endStatus);
    if (status != 0 || endStatus != 0) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
    m_pTccb->UpdateValidRect(dest);
    m_Written = dest;
}

void QelBHJTccbWriter::PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    int32_t wc, hc;
    if (!Clip(x, y, w, h, m_pInfo->width, m_pInfo->height, &wc, &hc)) return;
    const int32_t n = m_pInfo->componentCount;
    // A unit on the grid of the first one lies in one block. A new block of the background
    // that such units will cover whole is not given its background first (see FillUncovered).
    const bool onGrid = OnUnitGrid(x, y, w, h);
#if defined(__x86_64__) || defined(__i386__)
    // Whole YCbCr MCUs of 8 or 16 samples across inside one block: in one call.
    if (m_bYCC && onGrid && wc == w && hc == h && (w == 8 || w == 16) && HaveAvx2()) {
        const int32_t col = x >> m_BlockShiftX, row = y >> m_BlockShiftY;
        uint8_t* d = LockFor(col, row, true) +
                     (int64_t(y - (row << m_BlockShiftY)) * m_BlockWidth + (x - (col << m_BlockShiftX))) * 4;
        const int64_t stride = int64_t(m_BlockWidth) * 4;
        const int32_t inBlock = x - (col << m_BlockShiftX);
        PrefetchUnitAhead(d, stride, h, (m_BlockWidth - inBlock) * 4, kPrefetchAhead, inBlock == 0);
        if (w == 8 && (h & 1) == 0) {
            ConvertYCCPairs4Avx2(planes[0], planes[1], planes[2], h / 2, d, stride);
            RecordUnit(x, y);
            JoinWritten(x, y, wc, hc);
            return;
        }
        if (w == 16) {
            const int32_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2];
            for (int32_t r = 0; r < h; ++r, d += stride, p0 += 16, p1 += 16, p2 += 16) Convert16Avx2(p0, p1, p2, d, d + 32);
            RecordUnit(x, y);
            JoinWritten(x, y, wc, hc);
            return;
        }
    }
#endif
    // The unit normally lies in one block (the MCU size divides the block size); a unit that
    // crosses block edges is written block by block.
    for (int32_t y0 = y; y0 < y + hc;) {
        const int32_t row = y0 / m_BlockHeight;
        const int32_t y1 = std::min(y + hc, (row + 1) * m_BlockHeight);
        for (int32_t x0 = x; x0 < x + wc;) {
            const int32_t col = x0 / m_BlockWidth;
            const int32_t x1 = std::min(x + wc, (col + 1) * m_BlockWidth);
            uint8_t* block = LockFor(col, row, onGrid);
            const int32_t* p[4] = {};
            for (int32_t c = 0; c < std::min(n, 4); ++c)
                p[c] = planes[c] + int64_t(y0 - y) * w + (x0 - x);
            int32_t r = y0;
#if defined(__x86_64__) || defined(__i386__)
            // Units eight samples wide (4:4:4 and grey-free 4:4:0 MCUs): two rows at a time.
            if (m_bYCC && w == 8 && x1 - x0 == 8 && y1 - y0 >= 2 && HaveAvx2()) {
                const int32_t pairs = (y1 - y0) / 2;
                ConvertYCCPairs4Avx2(p[0], p[1], p[2], pairs,
                                     block + (int64_t(r - row * m_BlockHeight) * m_BlockWidth + (x0 - col * m_BlockWidth)) * 4,
                                     int64_t(m_BlockWidth) * 4);
                for (int32_t c = 0; c < 3; ++c) p[c] += 16 * pairs;
                r += 2 * pairs;
            } else if (m_bYCC && w == 16 && x1 - x0 == 16 && HaveAvx2()) {
                // Units sixteen samples wide (4:2:0 and 4:2:2 MCUs): row by row in one call.
                uint8_t* d = block + (int64_t(r - row * m_BlockHeight) * m_BlockWidth + (x0 - col * m_BlockWidth)) * 4;
                const int64_t stride = int64_t(m_BlockWidth) * 4;
                for (; r < y1; ++r, d += stride) {
                    Convert16Avx2(p[0], p[1], p[2], d, d + 32);
                    for (int32_t c = 0; c < 3; ++c) p[c] += 16;
                }
            }
#endif
            for (; r < y1; ++r) {
                uint8_t* d = block + (int64_t(r - row * m_BlockHeight) * m_BlockWidth + (x0 - col * m_BlockWidth)) * 4;
                ConvertRow(m_CompToRGB, m_bYCC, n, p, x1 - x0, w - (x1 - x0), d, 4);
                // Every decoded pixel is opaque, whatever the colour kind: a grey or RGB stream
                // decoded into a fresh image must not keep the background's fourth byte (zero,
                // transparent), as PutImage's line buffer of 255 already ensures. (The YCbCr
                // conversion writes the 255 itself.)
                if (!m_bYCC)
                    for (int32_t i = 0; i < x1 - x0; ++i) d[4 * i + 3] = 255;
            }
            x0 = x1;
        }
        y0 = y1;
    }
    if (onGrid) RecordUnit(x, y);
    JoinWritten(x, y, wc, hc);
}

// ---- 16-bit YCbCr writer ----

QelBHJYCbCr16Writer::QelBHJYCbCr16Writer(QELBHJIMAGEINFO* info)
    : m_pInfo(info), m_Width(info ? info->width : 0), m_Height(info ? info->height : 0),
      m_LineBytes(6 * std::max(m_Width, 0)) {
    if (!info) QelBHError::Throw(QelBHJXERR(QelBHError::kBadTableClass));
    if (info->componentCount != 3 || info->colourSpace != kQelBHColourYCbCr)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    m_pBand = new (std::nothrow) uint8_t[size_t(m_LineBytes) * kBandLines + 4];
    if (!m_pBand) QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
}

QelBHJYCbCr16Writer::~QelBHJYCbCr16Writer() { delete[] m_pBand; }

void QelBHJYCbCr16Writer::PutImageUnit(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    int32_t wc, hc;
    if (!Clip(x, y, w, h, m_Width, m_Height, &wc, &hc)) return;
    hc = std::min(hc, kBandLines);
    for (int32_t r = 0; r < hc; ++r) {
        const int64_t at = int64_t(r) * w;
        uint8_t* d = m_pBand + int64_t(r) * m_LineBytes + 6 * int64_t(x);
        for (int32_t c = 0; c < wc; ++c, d += 6) {
            const uint16_t v[3] = {uint16_t(planes[0][at + c] + 512), uint16_t(planes[1][at + c]),
                                   uint16_t(planes[2][at + c])};
            std::memcpy(d, v, 6);
        }
    }
    m_pReadLine = m_pBand;
    m_ReadyLines = hc;
}

int32_t QelBHJYCbCr16Writer::LRead(uint8_t* dst) {
    if (m_ReadyLines <= 0 || !m_pReadLine) return 0;
    if (dst) std::memcpy(dst, m_pReadLine, size_t(m_LineBytes));
    m_pReadLine += m_LineBytes;
    --m_ReadyLines;
    return 1;
}
