#include "qelbh/jpeg/QelBHJDIBReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHJColor.h"
#include "qelz/layer/QelZDIB.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

void QelBHJFillYCC420Info(QELBHJIMAGEINFO* info, int32_t width, int32_t height, int32_t xDensity,
                          int32_t yDensity) noexcept {
    std::memset(info, 0, sizeof(*info));
    info->precision = 8;
    info->width = width;
    info->height = height;
    info->outputWidth = width;
    info->outputHeight = height;
    info->xDensity = xDensity;
    info->yDensity = yDensity;
    info->componentCount = 3;
    info->components[0] = {1, 0, 0, 0, 1, 1};
    info->components[1] = {2, 1, 1, 1, 2, 2};
    info->components[2] = {3, 1, 1, 1, 2, 2};
    for (int32_t t = 0; t < 2; ++t)
        std::memcpy(info->quantTables[t], QelBHJImageReader::GetStandardQtable(t)->value, sizeof(info->quantTables[t]));
    info->colourSpace = kQelBHColourYCbCr;
    info->frameMarker = QELBHJPEGINFO::SOF0;
}


QelBHJDIBReader::QelBHJDIBReader(const tagQEL_WBITMAPINFO* info, const void* bits) {
    if (!info || !bits) QelBHError::Throw(QelBHJXERR(QelBHError::kNoImage));
    m_pInfo = info;
    m_pBits = static_cast<const uint8_t*>(bits);
    SetImageInfo();
}

QelBHJDIBReader::~QelBHJDIBReader() = default;

void QelBHJDIBReader::SetImageInfo() {
    const tagQEL_WBITMAPINFOHEADER& hdr = m_pInfo->bmiHeader;
    if (hdr.biCompression != 0) QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    if (hdr.biBitCount != 24 && hdr.biBitCount != 32) QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    if (hdr.biWidth < 0 || hdr.biWidth > (INT32_MAX - 3) / 4 || hdr.biHeight == INT32_MIN)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    m_Width = hdr.biWidth;
    m_Height = std::abs(hdr.biHeight);
    m_BitsPerPixel = hdr.biBitCount;
    m_LineBytes = m_BitsPerPixel == 24 ? ((3 * m_Width + 3) & ~3) : 4 * m_Width;
    if (hdr.biHeight < 0) m_LineBytes = -m_LineBytes;
}

void QelBHJDIBReader::GetImageInfo(QELBHJIMAGEINFO* info) {
    const tagQEL_WBITMAPINFOHEADER& hdr = m_pInfo->bmiHeader;
    const auto dpi = [](int32_t ppm) { return int32_t((1665 * int64_t(ppm) + 32768) / 65536); };
    QelBHJFillYCC420Info(info, m_Width, m_Height, dpi(hdr.biXPelsPerMeter), dpi(hdr.biYPelsPerMeter));
}

void QelBHJDIBReader::GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t component, int32_t* out) {
    if (w <= 0 || h <= 0) return;
    QelBHJRGBtoYCC ycc;
    ycc.SelectComponent(component + 1);
    // A request starting left of or above the bitmap is treated as lying outside it.
    const int32_t wc = x < 0 || y < 0 ? 0 : (w < m_Width - x ? w : m_Width - x);
    const int32_t hc = x < 0 || y < 0 ? 0 : (h < m_Height - y ? h : m_Height - y);
    if (wc <= 0 || hc <= 0) {
        std::memset(out, 0, sizeof(int32_t) * size_t(w) * size_t(h));
        return;
    }
    const int32_t step = m_BitsPerPixel / 8;
    const int64_t stride = m_LineBytes < 0 ? -int64_t(m_LineBytes) : int64_t(m_LineBytes);
    // Bottom-up bitmaps hold image row 0 last; top-down ones first.
    const int64_t rowStep = m_LineBytes < 0 ? stride : -stride;
    const uint8_t* row = m_LineBytes < 0 ? m_pBits + int64_t(y) * stride : m_pBits + int64_t(m_Height - 1 - y) * stride;
    row += int64_t(x) * step;
    int32_t* dst = out;
    for (int32_t r = 0; r < hc; ++r, row += rowStep, dst += w) {
        const uint8_t* p = row;
        for (int32_t c = 0; c < wc; ++c, p += step) dst[c] = ycc.Convert(p[2], p[1], p[0]);
        for (int32_t c = wc; c < w; ++c) dst[c] = dst[wc - 1];
    }
    for (int32_t r = hc; r < h; ++r, dst += w) std::memcpy(dst, dst - w, sizeof(int32_t) * size_t(w));
}


bool QelBHJDIBReader::GetImageYCC(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* const planes[3],
                                  int32_t stride) {
    if (w <= 0 || h <= 0) return true;
    const int32_t wc = x < 0 || y < 0 ? 0 : (w < m_Width - x ? w : m_Width - x);
    const int32_t hc = x < 0 || y < 0 ? 0 : (h < m_Height - y ? h : m_Height - y);
    if (wc <= 0 || hc <= 0) {
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t r = 0; r < h; ++r) std::memset(planes[c] + int64_t(r) * stride, 0, sizeof(int16_t) * size_t(w));
        return true;
    }
    const QelBHJPackedYCC& t = QelBHJPackedYCC::Get();
    const int64_t lineStride = m_LineBytes < 0 ? -int64_t(m_LineBytes) : int64_t(m_LineBytes);
    const int64_t rowStep = m_LineBytes < 0 ? lineStride : -lineStride;
    const uint8_t* row =
        m_LineBytes < 0 ? m_pBits + int64_t(y) * lineStride : m_pBits + int64_t(m_Height - 1 - y) * lineStride;
    row += int64_t(x) * (m_BitsPerPixel / 8);
    for (int32_t r = 0; r < hc; ++r, row += rowStep) {
        int16_t* py = planes[0] + int64_t(r) * stride;
        int16_t* pb = planes[1] + int64_t(r) * stride;
        int16_t* pr = planes[2] + int64_t(r) * stride;
        if (m_BitsPerPixel == 32)
            t.ConvertRow4(row, wc, py, pb, pr);
        else
            t.ConvertRow<3>(row, wc, py, pb, pr);
        for (int32_t c = wc; c < w; ++c) {
            py[c] = py[wc - 1];
            pb[c] = pb[wc - 1];
            pr[c] = pr[wc - 1];
        }
    }
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t r = hc; r < h; ++r)
            std::memcpy(planes[c] + int64_t(r) * stride, planes[c] + int64_t(r - 1) * stride, sizeof(int16_t) * size_t(w));
    return true;
}

QelBHJImageReader* QelBHJDIBReader::Dup4Reference() const {
    auto* r = new QelBHJDIBReader(m_pInfo, m_pBits);
    r->m_DpiX = m_DpiX;
    r->m_DpiY = m_DpiY;
    return r;
}

QelBHJPackedYCC::QelBHJPackedYCC() noexcept {
    QelBHJRGBtoYCC c[3];
    for (int32_t k = 0; k < 3; ++k) {
        c[k].SelectComponent(k + 1);
        offset[k] = c[k].m_Offset - 3 * kBias;
    }
    const auto pack = [](int32_t y, int32_t cb, int32_t cr) {
        return uint64_t(uint32_t(y + kBias)) | uint64_t(uint32_t(cb + kBias)) << kShift |
               uint64_t(uint32_t(cr + kBias)) << (2 * kShift);
    };
    for (int32_t v = 0; v < 256; ++v) {
        r[v] = pack(c[0].m_pR[v], c[1].m_pR[v], c[2].m_pR[v]);
        g[v] = pack(c[0].m_pG[v], c[1].m_pG[v], c[2].m_pG[v]);
        b[v] = pack(c[0].m_pB[v], c[1].m_pB[v], c[2].m_pB[v]);
    }
    // The vector form: the table's factors (Y red, green, blue; Cb; Cr) as single-precision
    // values times 2^27, checked entry by entry against the table itself.
    static const float kFactors[9] = {0.299f,  0.587f,    0.114f,    -0.16874f, -0.33126f,
                                      0.5f,    0.5f,      -0.41869f, -0.08131f};
    bool same = true;
    for (int32_t k = 0; k < 9; ++k) {
        const double n = std::fabs(double(kFactors[k])) * 134217728.0;
        if (n != std::floor(n) || n >= 2147483648.0) {
            same = false;
            break;
        }
        termHi[k] = int32_t(int64_t(n) >> 16);
        termLo[k] = int32_t(int64_t(n) & 0xFFFF);
        termSign[k] = kFactors[k] < 0 ? -1 : 1;
        if (termSign[k] != kTermSigns[k]) same = false;
        const int32_t* entries = k % 3 == 0 ? c[k / 3].m_pR : k % 3 == 1 ? c[k / 3].m_pG : c[k / 3].m_pB;
        for (int32_t v = 0; v < 256 && same; ++v)
            same = termSign[k] * ((v * termHi[k] + ((v * termLo[k]) >> 16) + 4) >> 3) == entries[v];
    }
    for (int32_t k = 0; k < 9; ++k) same = same && termHi[k] < 32768;
    // The halves (Cb's blue, Cr's red) are 128 v exactly.
    for (int32_t k : {5, 6}) same = same && termLo[k] == 0 && termHi[k] == 1024;
    vector = same;
#if defined(__x86_64__) || defined(__i386__)
    vector = vector && __builtin_cpu_supports("avx2");
#else
    vector = false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

#define QELBH_AVX2 __attribute__((target("avx2")))

// Adds (kNegative: subtracts) a term of the sixteen values v (0 to 255) to the sums acc,
// modulo 2^16 (the sums of a pixel's three terms fit 16 bits, so wrapping loses nothing).
// With the factor's high part hi = 8 q + rest: floor((v hi + h + 4) / 8) = q v +
// floor((rest v + h + 4) / 8), h = (v lo) >> 16, whose parts all fit 16 bits.
// kHalf: the factor one half, whose term is 128 v.
template <bool kNegative, bool kHalf>
QELBH_AVX2 inline void AddTerm(__m256i v, __m256i lo16, __m256i rest, __m256i q, __m256i& acc) noexcept {
    __m256i t;
    if (kHalf) {
        t = _mm256_slli_epi16(v, 7);
    } else {
        const __m256i h = _mm256_add_epi16(_mm256_mulhi_epu16(v, lo16), _mm256_set1_epi16(4));
        t = _mm256_add_epi16(_mm256_mullo_epi16(v, q),
                             _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, rest), h), 3));
    }
    acc = kNegative ? _mm256_sub_epi16(acc, t) : _mm256_add_epi16(acc, t);
}

// One colour of sixteen four-byte pixels (x0 the first eight) as 16-bit values in pixel order.
QELBH_AVX2 inline __m256i Colour(__m256i x0, __m256i x1, int shift, __m256i low8) noexcept {
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(x0, shift), low8);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(x1, shift), low8);
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

// Sixteen pixels at a time; returns how many were converted (a multiple of 16). The terms'
// signs are those QelBHJPackedYCC::kTermSigns names, terms 5 and 6 the halves (both checked
// when the table was made).
QELBH_AVX2 int32_t ConvertRow4Avx2(const QelBHJPackedYCC& t, const uint8_t* p, int32_t n, int16_t* py, int16_t* pb,
                                   int16_t* pr) noexcept {
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    __m256i lo16[9], rest[9], q[9];
    for (int32_t k = 0; k < 9; ++k) {
        lo16[k] = _mm256_set1_epi16(int16_t(t.termLo[k]));
        rest[k] = _mm256_set1_epi16(int16_t(t.termHi[k] & 7));
        q[k] = _mm256_set1_epi16(int16_t(t.termHi[k] >> 3));
    }
    const __m256i yOffset = _mm256_set1_epi16(int16_t(-32768));
    int32_t c = 0;
    for (; c + 16 <= n; c += 16, p += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i vb = Colour(x0, x1, 0, low8), vg = Colour(x0, x1, 8, low8), vr = Colour(x0, x1, 16, low8);
        __m256i acc = yOffset;
        AddTerm<false, false>(vr, lo16[0], rest[0], q[0], acc);
        AddTerm<false, false>(vg, lo16[1], rest[1], q[1], acc);
        AddTerm<false, false>(vb, lo16[2], rest[2], q[2], acc);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(py + c), acc);
        acc = _mm256_setzero_si256();
        AddTerm<true, false>(vr, lo16[3], rest[3], q[3], acc);
        AddTerm<true, false>(vg, lo16[4], rest[4], q[4], acc);
        AddTerm<false, true>(vb, lo16[5], rest[5], q[5], acc);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pb + c), acc);
        acc = _mm256_setzero_si256();
        AddTerm<false, true>(vr, lo16[6], rest[6], q[6], acc);
        AddTerm<true, false>(vg, lo16[7], rest[7], q[7], acc);
        AddTerm<true, false>(vb, lo16[8], rest[8], q[8], acc);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pr + c), acc);
    }
    return c;
}

}  // namespace
#endif

void QelBHJPackedYCC::ConvertRow4(const uint8_t* p, int32_t n, int16_t* py, int16_t* pb, int16_t* pr) const noexcept {
    int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (vector) done = ConvertRow4Avx2(*this, p, n, py, pb, pr);
#endif
    ConvertRow<4>(p + 4 * int64_t(done), n - done, py + done, pb + done, pr + done);
}

const QelBHJPackedYCC& QelBHJPackedYCC::Get() {
    static const QelBHJPackedYCC table;
    return table;
}
