#include "qelbh/jpeg/QelBHJImageWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qelbh/jpeg/QelBHError.h"
#include "qelbh/jpeg/QelBHXferTable.h"
#include "qelz/layer/QelZDIB.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSequential.h"

namespace {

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

// The shared table's entries as arithmetic on the sample's 12-bit two's-complement value v (the
// tables are linear in v with one offset for v >= 0 and another below), so that a row converts
// without table look-ups. Offsets below are those the table build gives (integer division).
constexpr int32_t kLumaPos = 8413184, kLumaNeg = 8404992;
constexpr int32_t kCbG = -5637, kCrG = -11699, kCrR = 22970, kCbB = 29032;
constexpr int32_t NegOffset(int32_t k) { return (k * -4097) / 2 + 2048 * k; }
static_assert(NegOffset(kCbG) == -(kCbG / 2) && NegOffset(kCrG) == -(kCrG / 2) && NegOffset(kCrR) == -(kCrR / 2) &&
                  NegOffset(kCbB) == -(kCbB / 2),
              "the offset below zero is the negated offset above");

#if defined(__SSE2__)
// k v plus the table's offset for the sign of v, for 8 samples held as 16-bit values: lo and hi
// receive the results of samples 0-3 and 4-7. The offset below zero is the negated offset above
// (pos ^ m) - m with m the sign mask.
inline void FactorTerm(__m128i v16, int16_t k, int32_t pos, __m128i* lo, __m128i* hi) noexcept {
    const __m128i kk = _mm_set1_epi16(k);
    const __m128i pl = _mm_mullo_epi16(v16, kk), ph = _mm_mulhi_epi16(v16, kk);
    const __m128i negative = _mm_srai_epi16(v16, 15);
    const __m128i nl = _mm_unpacklo_epi16(negative, negative), nh = _mm_unpackhi_epi16(negative, negative);
    const __m128i vp = _mm_set1_epi32(pos);
    *lo = _mm_add_epi32(_mm_unpacklo_epi16(pl, ph), _mm_sub_epi32(_mm_xor_si128(vp, nl), nl));
    *hi = _mm_add_epi32(_mm_unpackhi_epi16(pl, ph), _mm_sub_epi32(_mm_xor_si128(vp, nh), nh));
}

// 8 samples of a plane as 12-bit two's-complement values in 16-bit lanes.
inline __m128i Load12(const int32_t* p) noexcept {
    const __m128i mask = _mm_set1_epi32(0xFFF), bias = _mm_set1_epi32(0x800);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    a = _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(a, mask), bias), bias);
    b = _mm_sub_epi32(_mm_xor_si128(_mm_and_si128(b, mask), bias), bias);
    return _mm_packs_epi32(a, b);
}

// The luminance term of 8 samples (16384 v plus its offset) from their 16-bit values.
inline void LumaTerm(__m128i v16, __m128i* lo, __m128i* hi) noexcept {
    const __m128i negative = _mm_srai_epi16(v16, 15);
    const __m128i vl = _mm_srai_epi32(_mm_unpacklo_epi16(v16, v16), 16);
    const __m128i vh = _mm_srai_epi32(_mm_unpackhi_epi16(v16, v16), 16);
    const __m128i nl = _mm_unpacklo_epi16(negative, negative), nh = _mm_unpackhi_epi16(negative, negative);
    const __m128i vp = _mm_set1_epi32(kLumaPos), step = _mm_set1_epi32(kLumaPos - kLumaNeg);
    *lo = _mm_add_epi32(_mm_slli_epi32(vl, 14), _mm_sub_epi32(vp, _mm_and_si128(nl, step)));
    *hi = _mm_add_epi32(_mm_slli_epi32(vh, 14), _mm_sub_epi32(vp, _mm_and_si128(nh, step)));
}

// Clamp16 of 8 sums as 8 bytes in the low half.
inline __m128i Clamp8(__m128i lo, __m128i hi) noexcept {
    const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    return _mm_packus_epi16(w, w);
}

// Converts 8 pixels; blue, green and red as 8 bytes each.
inline void Convert8(const int32_t* y, const int32_t* cb, const int32_t* cr, __m128i* b, __m128i* g,
                     __m128i* r) noexcept {
    const __m128i y16 = Load12(y), cb16 = Load12(cb), cr16 = Load12(cr);
    __m128i l0, l1, t0, t1, u0, u1;
    LumaTerm(y16, &l0, &l1);
    FactorTerm(cb16, int16_t(kCbB), kCbB / 2, &t0, &t1);
    *b = Clamp8(_mm_add_epi32(l0, t0), _mm_add_epi32(l1, t1));
    FactorTerm(cr16, int16_t(kCrR), kCrR / 2, &t0, &t1);
    *r = Clamp8(_mm_add_epi32(l0, t0), _mm_add_epi32(l1, t1));
    FactorTerm(cb16, int16_t(kCbG), kCbG / 2, &t0, &t1);
    FactorTerm(cr16, int16_t(kCrG), kCrG / 2, &u0, &u1);
    *g = Clamp8(_mm_add_epi32(l0, _mm_add_epi32(t0, u0)), _mm_add_epi32(l1, _mm_add_epi32(t1, u1)));
}
#endif

// A row of YCbCr pixels: blue, green, red and (4-byte pixels) 255.
void ConvertYCCRow(const int32_t* p0, const int32_t* p1, const int32_t* p2, int32_t count, uint8_t* dst,
                   int32_t pixelBytes) noexcept {
    int32_t i = 0;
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

bool QelBHJImageWriter::Clip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width, int32_t height,
                             int32_t* wc, int32_t* hc) noexcept {
    if (x < 0 || y < 0 || w < 0 || h < 0) return false;
    *wc = std::min(w, width - x);
    *hc = std::min(h, height - y);
    return *wc > 0 && *hc > 0;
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
    if (m_bLocked) End();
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
    m_pTccb->UnlockPixelBlock(m_pBlock, 1);
    m_bLocked = false;
    m_LockedColumn = m_LockedRow = -1;
}

QelZRect QelBHJTccbWriter::End() {
    ReleaseBlock();
    if (!m_Written.IsEmpty()) m_pTccb->UpdateValidRect(m_Written);
    return m_Written;
}

void QelBHJTccbWriter::PutImage(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t* const* planes) {
    int32_t wc, hc;
    if (!Clip(x, y, w, h, m_pInfo->width, m_pInfo->height, &wc, &hc)) return;
    const int64_t left = int64_t(x) + m_OffsetX, top = int64_t(y) + m_OffsetY;
    if (left < INT32_MIN || top < INT32_MIN || left + wc > INT32_MAX || top + hc > INT32_MAX)
        QelBHError::Throw(QelBHJXERR(QelBHError::kUnsupported));
    const QelZRect dest(int32_t(left), int32_t(top), int32_t(left + wc), int32_t(top + hc));
    // Blocks held for PutImageUnit must not stay locked while the sequential writer runs.
    ReleaseBlock();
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
    // The unit normally lies in one block (the MCU size divides the block size); a unit that
    // crosses block edges is written block by block.
    for (int32_t y0 = y; y0 < y + hc;) {
        const int32_t row = y0 / m_BlockHeight;
        const int32_t y1 = std::min(y + hc, (row + 1) * m_BlockHeight);
        for (int32_t x0 = x; x0 < x + wc;) {
            const int32_t col = x0 / m_BlockWidth;
            const int32_t x1 = std::min(x + wc, (col + 1) * m_BlockWidth);
            if (!m_bLocked || col != m_LockedColumn || row != m_LockedRow) {
                ReleaseBlock();
                if (m_pTccb->LockPixelBlockForModify(m_pBlock, col, row, 0) != 0 || !m_pBlock->memory)
                    QelBHError::Throw(QelBHJXERR(QelBHError::kNoMemory));
                m_bLocked = true;
                m_LockedColumn = col;
                m_LockedRow = row;
            }
            uint8_t* block = static_cast<uint8_t*>(m_pBlock->memory);
            const int32_t* p[4] = {};
            for (int32_t c = 0; c < std::min(n, 4); ++c)
                p[c] = planes[c] + int64_t(y0 - y) * w + (x0 - x);
            for (int32_t r = y0; r < y1; ++r) {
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
    const QelZRect unit(x, y, x + wc, y + hc);
    if (m_Written.IsEmpty()) {
        m_Written = unit;
    } else {
        m_Written = QelZRect(std::min(m_Written.left, unit.left), std::min(m_Written.top, unit.top),
                             std::max(m_Written.right, unit.right), std::max(m_Written.bottom, unit.bottom));
    }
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
