// QelZDIB: pixel and row access, sequential rows and run-length decoding.
#include <algorithm>
#include <cstring>

#include "qelz/layer/QelZDIB.h"

namespace {

inline uint32_t Load16(const unsigned char* p) noexcept {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const unsigned char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(unsigned char* p, uint32_t v) noexcept {
    const uint16_t s = uint16_t(v);
    std::memcpy(p, &s, 2);
}
// A 12-bit sample as a byte.
inline uint8_t SampleToByte(uint32_t v) noexcept { return v > 4095 ? 255 : uint8_t(v >> 4); }

// The palette index of pixel x of a 1-, 4- or 8-bit row.
inline uint32_t IndexAt(const unsigned char* row, int32_t x, int32_t bits) noexcept {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    default: return row[x];
    }
}

}  // namespace

uint8_t QelZDIB::Channel(uint32_t pixel, int k) const noexcept {
    const uint32_t mask = k < 3 ? m_pMask[k] : m_ulUncoveredMask;
    const uint32_t v = (pixel & mask) >> m_lMaskShift[k];
    const int32_t n = m_lMaskBitCount[k];
    // Channels wider than 8 bits keep their top 8 bits.
    return uint8_t(n <= 8 ? v << (8 - n) : v >> (n - 8));
}

// ---------------------------------------------------------------------------------------------
// Single pixels

uint8_t QelZDIB::GetPixel(int32_t x, int32_t y, unsigned char* out) const noexcept {
    if (!out || !m_pHeader || x < 0 || x >= m_pHeader->biWidth) return 0;
    const unsigned char* row = GetLineAddress(y);
    if (!row) return 0;
    const int32_t bits = m_pHeader->biBitCount;
    switch (bits) {
    case 1:
    case 4: out[0] = uint8_t(IndexAt(row, x, bits)); return 1;
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: std::memcpy(out, row + int64_t(x) * (bits / 8), size_t(bits / 8)); return 1;
    default: return 0;
    }
}

uint8_t QelZDIB::SetPixel(int32_t x, int32_t y, const unsigned char* in) noexcept {
    if (!in || !m_pHeader || x < 0 || x >= m_pHeader->biWidth) return 0;
    unsigned char* row = GetLineAddress(y);
    if (!row) return 0;
    const int32_t bits = m_pHeader->biBitCount;
    switch (bits) {
    case 4: {
        unsigned char& b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0) | (in[0] & 0x0F)) : uint8_t((b & 0x0F) | (in[0] << 4));
        return 1;
    }
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: std::memcpy(row + int64_t(x) * (bits / 8), in, size_t(bits / 8)); return 1;
    default: return 0;
    }
}

uint8_t QelZDIB::GetPixel(int32_t x, int32_t y, tagQEL_WRGBQUAD* out) const noexcept {
    if (!out || !m_pHeader || x < 0 || x >= m_pHeader->biWidth) return 0;
    const unsigned char* row = GetLineAddress(y);
    if (!row) return 0;
    switch (m_pHeader->biBitCount) {
    case 1:
    case 4:
    case 8: {
        const uint32_t i = IndexAt(row, x, m_pHeader->biBitCount);
        *out = i < uint32_t(m_lPaletteNum) ? m_pPalette[i] : tagQEL_WRGBQUAD{0, 0, 0, 0};
        return 1;
    }
    case 16: {
        if (!m_pMask) return 0;
        const uint32_t v = Load16(row + int64_t(x) * 2);
        *out = {Channel(v, 2), Channel(v, 1), Channel(v, 0), Channel(v, 3)};
        return 1;
    }
    case 24: {
        const unsigned char* p = row + int64_t(x) * 3;
        *out = {p[0], p[1], p[2], 0};
        return 1;
    }
    case 32: std::memcpy(out, row + int64_t(x) * 4, 4); return 1;
    case 48: {
        const unsigned char* p = row + int64_t(x) * 6;
        *out = {SampleToByte(Load16(p)), SampleToByte(Load16(p + 2)), SampleToByte(Load16(p + 4)), 0};
        return 1;
    }
    case 64: {
        const unsigned char* p = row + int64_t(x) * 8;
        *out = {SampleToByte(Load16(p)), SampleToByte(Load16(p + 2)), SampleToByte(Load16(p + 4)),
                SampleToByte(Load16(p + 6))};
        return 1;
    }
    default: return 0;
    }
}

tagQEL_WRGBQUAD QelZDIB::GetPixel(int32_t x, int32_t y) const noexcept {
    tagQEL_WRGBQUAD q{0, 0, 0, 0};
    if (!GetPixel(x, y, &q)) q = {0, 0, 0, 0};
    return q;
}

uint8_t QelZDIB::SetPixel(int32_t x, int32_t y, tagQEL_WRGBQUAD q) noexcept {
    if (!m_pHeader || x < 0 || x >= m_pHeader->biWidth) return 0;
    unsigned char* row = GetLineAddress(y);
    if (!row) return 0;
    switch (m_pHeader->biBitCount) {
    case 16:
        Store16(row + int64_t(x) * 2, uint32_t(q.rgbBlue >> 3) | uint32_t(q.rgbGreen & 0xFC) << 3 |
                                          uint32_t(q.rgbRed & 0xF8) << 8);
        return 1;
    case 24: std::memcpy(row + int64_t(x) * 3, &q, 3); return 1;
    case 32: std::memcpy(row + int64_t(x) * 4, &q, 4); return 1;
    case 48:
    case 64: {
        unsigned char* p = row + int64_t(x) * (m_pHeader->biBitCount / 8);
        Store16(p, uint32_t(q.rgbBlue) << 4);
        Store16(p + 2, uint32_t(q.rgbGreen) << 4);
        Store16(p + 4, uint32_t(q.rgbRed) << 4);
        if (m_pHeader->biBitCount == 64) Store16(p + 6, uint32_t(q.rgbReserved) << 4);
        return 1;
    }
    default: return 0;  // palette depths: no colour matching
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

uint8_t QelZDIB::GetHLine(int32_t row, unsigned char* dst) const noexcept {
    const unsigned char* s = GetLineAddress(row);
    if (!s || !dst) return 0;
    std::memcpy(dst, s, size_t(m_lLineBytes));
    return 1;
}

uint8_t QelZDIB::SetHLine(int32_t row, const unsigned char* src) noexcept {
    unsigned char* d = GetLineAddress(row);
    if (!d || !src) return 0;
    std::memcpy(d, src, size_t(m_lLineBytes));
    return 1;
}

// Quads by depth: palette entries (zero beyond the palette) for 1, 4 and 8 bits; the channels by
// the masks with a fourth byte 0 for 16 bits and for 32 bits with bit fields; the row as it is for
// plain 32 bits; blue, green, red, 0 for 24 bits; the samples as bytes for 48 bits (the fourth
// byte of each quad left as it was) and 64 bits.
uint8_t QelZDIB::GetHLineUpConverting(int32_t row, unsigned char* dst) const noexcept {
    const unsigned char* s = GetLineAddress(row);
    if (!s || !dst) return 0;
    const int32_t width = m_pHeader->biWidth;
    const int32_t bits = m_pHeader->biBitCount;
    unsigned char* d = dst;
    switch (bits) {
    case 1:
    case 4:
    case 8: {
        static constexpr tagQEL_WRGBQUAD zero{0, 0, 0, 0};
        for (int32_t x = 0; x < width; ++x, d += 4) {
            const uint32_t i = IndexAt(s, x, bits);
            std::memcpy(d, i < uint32_t(m_lPaletteNum) ? &m_pPalette[i] : &zero, 4);
        }
        return 1;
    }
    case 16:
        if (!m_pMask) return 0;
        for (int32_t x = 0; x < width; ++x, s += 2, d += 4) {
            const uint32_t v = Load16(s);
            d[0] = Channel(v, 2);
            d[1] = Channel(v, 1);
            d[2] = Channel(v, 0);
            d[3] = 0;
        }
        return 1;
    case 24:
        for (int32_t x = 0; x < width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0;
        }
        return 1;
    case 32:
        if (!m_pMask || m_pHeader->biCompression != kCompressionBitFields) {
            std::memcpy(d, s, size_t(width) * 4);
            return 1;
        }
        if (m_pMask[0] == 0x00FF0000u && m_pMask[1] == 0x0000FF00u && m_pMask[2] == 0x000000FFu &&
            m_lMaskShift[0] == 16 && m_lMaskShift[1] == 8 && m_lMaskShift[2] == 0 && m_lMaskBitCount[0] == 8 &&
            m_lMaskBitCount[1] == 8 && m_lMaskBitCount[2] == 8) {
            // The standard layout: blue, green, red bytes as they are.
            for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
            return 1;
        }
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            const uint32_t v = Load32(s);
            d[0] = Channel(v, 2);
            d[1] = Channel(v, 1);
            d[2] = Channel(v, 0);
            d[3] = 0;
        }
        return 1;
    case 48:
        for (int32_t x = 0; x < width; ++x, s += 6, d += 4) {
            d[0] = SampleToByte(Load16(s));
            d[1] = SampleToByte(Load16(s + 2));
            d[2] = SampleToByte(Load16(s + 4));
        }
        return 1;
    case 64:
        for (int32_t x = 0; x < width; ++x, s += 8, d += 4) {
            d[0] = SampleToByte(Load16(s));
            d[1] = SampleToByte(Load16(s + 2));
            d[2] = SampleToByte(Load16(s + 4));
            d[3] = SampleToByte(Load16(s + 6));
        }
        return 1;
    default: return 0;
    }
}

uint8_t QelZDIB::SeqReadInit(int32_t first, int32_t end) noexcept {
    if (!m_pHeader) return 0;
    const int32_t lines = GetLineCount();
    if (first < 0 || first >= lines || end < 0 || end > lines) return 0;
    m_lSeqLine = first;
    m_lSeqEndLine = end;
    m_pSeqAddress = GetLineAddress(first);
    const int32_t down = m_pHeader->biHeight < 0 ? m_lLineBytes : -m_lLineBytes;  // towards the bottom
    m_lSeqStep = first <= end ? down : -down;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Run-length images

int64_t QelZDIB::CalcDecodeBufferSize(const tagQEL_WBITMAPINFOHEADER* h) noexcept {
    if (!h || h->biHeight < 0 || !IsRLECompression(h)) return 0;
    if (h->biBitCount != 4 && h->biBitCount != 8) return 0;
    const int32_t palette = CheckPaletteNum(h->biBitCount, h->biClrUsed);
    if (palette < 0) return 0;
    return 40 + 4 * int64_t(palette) + int64_t(h->biHeight) * CalcLineBytes(h->biWidth, h->biBitCount);
}

uint8_t QelZDIB::DecodeRLE(const tagQEL_WBITMAPINFOHEADER* src, tagQEL_WBITMAPINFOHEADER* dst, const void* data,
                           int64_t dataBytes, int64_t dstBytes) noexcept {
    if (!src || !dst || dataBytes < 0) return 0;
    if (src->biHeight <= 0 || src->biWidth < 1 || !IsRLECompression(src)) return 0;
    const int32_t bits = src->biBitCount;
    if (bits != 4 && bits != 8) return 0;
    const int32_t palette = CheckPaletteNum(bits, src->biClrUsed);
    if (palette < 0) return 0;
    const int64_t lineBytes = CalcLineBytes(src->biWidth, bits);
    const int64_t height = src->biHeight;
    const int64_t rowsAt = 40 + 4 * int64_t(palette);
    const int64_t need = rowsAt + height * lineBytes;
    if (need > dstBytes || need > kMaxBlockBytes) return 0;
    const auto* in = data ? static_cast<const unsigned char*>(data)
                          : reinterpret_cast<const unsigned char*>(src) + rowsAt;
    auto* block = reinterpret_cast<unsigned char*>(dst);
    // The stream must not lie in the block it is decoded into.
    const auto inAt = reinterpret_cast<uintptr_t>(in), blockAt = reinterpret_cast<uintptr_t>(block);
    if (dataBytes > 0 && inAt < blockAt + uintptr_t(need) && blockAt < inAt + uintptr_t(dataBytes)) return 0;

    std::memmove(block, src, size_t(rowsAt));  // header and palette
    const uint32_t compression = src->biCompression;
    dst->biCompression = kCompressionRGB;
    dst->biSizeImage = uint32_t(height * lineBytes);
    unsigned char* rows = block + rowsAt;
    std::memset(rows, 0, size_t(height * lineBytes));

    const bool rle8 = compression == kCompressionRLE8;
    // Column (bytes for RLE8, pixels for RLE4) and stored row; both only grow.
    int64_t x = 0, y = 0;
    auto put4 = [&](int64_t px, uint32_t v) {
        if (y >= height || px >= 2 * lineBytes) return;
        unsigned char& b = rows[y * lineBytes + (px >> 1)];
        b = (px & 1) ? uint8_t(b | (v & 0x0F)) : uint8_t(v << 4);
    };
    int64_t i = 0;
    while (dataBytes - i >= 2) {
        const uint32_t count = in[i], value = in[i + 1];
        i += 2;
        if (count > 0) {
            if (rle8) {
                int64_t n = 0;
                if (y < height && x < lineBytes) {
                    n = std::min<int64_t>(count, lineBytes - x);
                    std::memset(rows + y * lineBytes + x, int(value), size_t(n));
                }
                x += n;
            } else {
                for (uint32_t k = 0; k < count; ++k) put4(x + k, (k & 1) ? value & 0x0F : value >> 4);
                x += count;
            }
            continue;
        }
        switch (value) {
        case 0:  // end of line
            x = 0;
            if (++y >= height) return 1;
            break;
        case 1: return 1;  // end of bitmap
        case 2:            // delta
            if (dataBytes - i < 2) return 0;
            x += in[i];
            y += in[i + 1];
            i += 2;
            break;
        default: {  // absolute run of `value` pixels
            const int64_t n = value;
            const int64_t bytes = rle8 ? n : (n + 1) / 2;
            if (dataBytes - i < bytes) return 0;
            const unsigned char* p = in + i;
            if (rle8) {
                if (y < height && x < lineBytes)
                    std::memcpy(rows + y * lineBytes + x, p, size_t(std::min(n, lineBytes - x)));
            } else {
                for (int64_t k = 0; k < n; ++k) put4(x + k, (k & 1) ? p[k >> 1] & 0x0F : p[k >> 1] >> 4);
            }
            x += n;
            i += (bytes + 1) & ~int64_t(1);
            break;
        }
        }
    }
    return 0;  // the data ended before the image did
}

uint8_t QelZDIB::EncodeRLE(tagQEL_WBITMAPINFOHEADER*, void*, tagQEL_WBITMAPINFOHEADER*, void*, uint32_t*) noexcept {
    return 0;
}
