#include "qelz/rawcodec/QelZDecompressorLZWTiff.h"

#include <cstring>

#include "qelz/exif/QelZTiffExifIFD.h"

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxWidth = 12;

inline uint64_t LoadBE64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline uint64_t LoadLE64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Most significant bit first (TIFF 6.0) or least significant first (old style); the reservoir
// keeps its valid bits at the top (MSB) or bottom (LSB) of 64 bits.
template <bool kLsb>
struct BitReader {
    const unsigned char* ip;
    const unsigned char* end;
    uint64_t bits = 0;
    int nbits = 0;

    // Makes at least width bits available; false when the data end first.
    inline bool Fill(int width) {
        if (nbits >= width) return true;
        if (end - ip >= 8) {
            if (kLsb)
                bits |= LoadLE64(ip) << nbits;
            else
                bits |= LoadBE64(ip) >> nbits;
            ip += (63 - nbits) >> 3;
            nbits |= 56;
            return true;
        }
        while (nbits <= 56 && ip < end) {
            if (kLsb)
                bits |= uint64_t(*ip++) << nbits;
            else
                bits |= uint64_t(*ip++) << (56 - nbits);
            nbits += 8;
        }
        return nbits >= width;
    }
    inline int32_t Take(int width) {
        int32_t code;
        if (kLsb) {
            code = int32_t(bits & ((uint64_t(1) << width) - 1));
            bits >>= width;
        } else {
            code = int32_t(bits >> (64 - width));
            bits <<= width;
        }
        nbits -= width;
        return code;
    }
};

// Copies a string of len bytes from src to dst (src before dst; the ranges overlap when the
// string repeats itself, by dst - src bytes), in 8-byte steps where the distance and the room
// left after dst (room bytes) allow.
inline void CopyString(const unsigned char* src, unsigned char* dst, int32_t len, int32_t room) {
    const uintptr_t dist = uintptr_t(dst) - uintptr_t(src);
    if (dist >= 8 && room >= len + 8) {
        for (int32_t i = 0; i < len; i += 8) {
            uint64_t v;
            std::memcpy(&v, src + i, 8);
            std::memcpy(dst + i, &v, 8);
        }
        return;
    }
    for (int32_t i = 0; i < len; ++i) dst[i] = src[i];
}

}  // namespace

QelZDecompressorLZWTiff::QelZDecompressorLZWTiff()
    : m_pInput(nullptr),
      m_nInputBytes(-1),
      m_nStripNo(-1),
      m_bOldStyle(false),
      m_nRowsPerStrip(-1),
      m_nWidth(-1),
      m_nLength(-1),
      m_nBitsPerSample(-1),
      m_nSamplesPerPixel(-1),
      m_nPlanar(-1),
      m_nPredictor(1),
      m_bTiled(false),
      m_nTileLength(0),
      m_nTileWidth(0),
      m_bBigEndian(false) {}

QelZDecompressorLZWTiff::~QelZDecompressorLZWTiff() { LZWCleanup(); }

void QelZDecompressorLZWTiff::LZWCleanup() {
    m_Table.DeleteFunc();
    m_DecodeBuffer.DeleteFunc();
    m_bOldStyle = false;
    m_pInput = nullptr;
    m_nInputBytes = -1;
    m_nStripNo = -1;
    m_nRowsPerStrip = m_nWidth = m_nLength = m_nBitsPerSample = m_nSamplesPerPixel = m_nPlanar = -1;
    m_bTiled = false;
    m_nTileLength = m_nTileWidth = 0;
}

int16_t QelZDecompressorLZWTiff::InitData(const QelZTiffExifIFD& ifd, bool bigEndian) {
    m_nRowsPerStrip = ifd.GetRowsPerStrip();
    m_nWidth = ifd.GetImageWidth();
    m_nLength = ifd.GetImageLength();
    m_nBitsPerSample = ifd.GetBitsPerSample();
    m_nSamplesPerPixel = ifd.GetSamplesPerPixel();
    int32_t v;
    m_nPlanar = ifd.SearchSingleValue(&v, 284) == 0 ? v : 1;
    m_nPredictor = ifd.SearchSingleValue(&v, 317) == 0 ? v : 1;
    m_bTiled = false;
    const int32_t tl = ifd.GetTileLength(), tw = ifd.GetTileWidth();
    if (tl > 0) m_nTileLength = tl, m_bTiled = true;
    if (tw > 0) m_nTileWidth = tw, m_bTiled = true;
    m_bBigEndian = bigEndian;
    m_nStripNo = -1;
    return 0;
}

int64_t QelZDecompressorLZWTiff::TIFFScanlineSize() const {
    // Depths above 32 bits are no sample format; they would also overflow the product.
    if (m_nBitsPerSample <= 0 || m_nBitsPerSample > 32 || m_nWidth <= 0 || m_nSamplesPerPixel <= 0) return 0;
    const int64_t spp = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
    return (int64_t(m_nBitsPerSample) * m_nWidth * spp + 7) / 8;
}

int64_t QelZDecompressorLZWTiff::TIFFTileRowSize() const {
    if (m_nTileLength <= 0 || m_nTileWidth <= 0 || m_nBitsPerSample <= 0 || m_nBitsPerSample > 32 ||
        m_nSamplesPerPixel <= 0)
        return 0;
    const int64_t spp = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
    return (int64_t(m_nTileWidth) * m_nBitsPerSample * spp + 7) / 8;
}

int32_t QelZDecompressorLZWTiff::StripRows(int32_t stripIndex) const {
    if (m_nLength <= 0 || stripIndex < 0) return 0;
    // An absent RowsPerStrip makes one strip of the whole image; 0 or a negative count is refused.
    if (m_nRowsPerStrip == INT32_MIN) return stripIndex == 0 ? m_nLength : 0;
    if (m_nRowsPerStrip <= 0) return 0;
    const int64_t first = int64_t(stripIndex) * m_nRowsPerStrip;
    if (first >= m_nLength) return 0;
    const int64_t rows = m_nLength - first;
    return int32_t(rows < m_nRowsPerStrip ? rows : m_nRowsPerStrip);
}

bool QelZDecompressorLZWTiff::LZWSetupDecode() {
    if (m_Table.GetData()) return true;
    if (!m_Table.New(kTableSize)) return false;
    // Roots are read from a byte table of their own; entries 256 and 257 are never looked up.
    std::memset(m_Table.GetData(), 0, sizeof(Entry) * kTableSize);
    for (int32_t i = 0; i < 256; ++i) {
        m_Roots[i] = static_cast<unsigned char>(i);
        m_Table[i] = Entry{m_Roots + i, 1};
    }
    return true;
}

template <bool kOldStyle>
bool QelZDecompressorLZWTiff::Expand(unsigned char* out, int32_t count) {
    Entry* const tab = m_Table.GetData();
    BitReader<kOldStyle> in{m_pInput, m_pInput + m_nInputBytes};
    int width = 9;
    int32_t freeEnt = kFirstFree;
    int32_t limit = kOldStyle ? 511 : 510;
    int32_t pos = 0;
    int32_t prevLen = 0;  // length of the previous code's string; 0 right after a clear

    // The strip starts with a clear code.
    if (!in.Fill(width) || in.Take(width) != kClear) return false;
    while (pos < count) {
        if (!in.Fill(width)) return false;
        const int32_t code = in.Take(width);
        if (__builtin_expect(prevLen == 0 || uint32_t(code - kClear) < 2, 0)) {
            if (code == kEnd) return false;
            if (code == kClear) {
                freeEnt = kFirstFree;
                width = 9;
                limit = kOldStyle ? 511 : 510;
                prevLen = 0;
                continue;
            }
            if (prevLen == 0) {
                // The first code after a clear is a root, written as it stands.
                if (code >= kClear) return false;
                out[pos++] = static_cast<unsigned char>(code);
                prevLen = 1;
                continue;
            }
        }
        // A root or a string in the table, or the one entry about to be made.
        if (__builtin_expect(code > freeEnt || freeEnt >= kTableSize, 0)) return false;
        tab[freeEnt] = Entry{out + pos - prevLen, prevLen + 1};
        if (__builtin_expect(++freeEnt > limit, 0) && width < kMaxWidth) {
            ++width;
            limit = (1 << width) - (kOldStyle ? 1 : 2);
        }
        const Entry e = tab[code];
        const int32_t room = count - pos;
        if (__builtin_expect(e.length > room, 0)) {
            // Only the part that fits is kept; the buffer is then full.
            CopyString(e.src, out + pos, room, room);
            return true;
        }
        CopyString(e.src, out + pos, e.length, room);
        pos += e.length;
        prevLen = e.length;
    }
    return true;
}

int16_t QelZDecompressorLZWTiff::DecodeLzwBuffer(const unsigned char* data, int32_t byteCount, int32_t stripIndex) {
    m_nStripNo = -1;
    m_pInput = data;
    m_nInputBytes = byteCount;
    if (!data || byteCount <= 0) return -1;
    if (!LZWSetupDecode()) return -1;
    m_bOldStyle = byteCount >= 2 && data[0] == 0 && (data[1] & 1) != 0;

    const int32_t rows = StripRows(stripIndex);
    const int64_t rowBytes = TIFFScanlineSize();
    const int64_t size = int64_t(rows) * rowBytes;
    if (size <= 0 || size > INT32_MAX) return -1;
    // Every code takes at least 9 bits and yields at most one table string (shorter than the
    // table): a strip too short to fill the buffer is refused before the buffer is sized.
    if (size > (int64_t(byteCount) * 8 / 9 + 1) * kTableSize) return -1;
    if (m_DecodeBuffer.GetCount() != size && !m_DecodeBuffer.New(int32_t(size))) return -1;

    unsigned char* out = m_DecodeBuffer.GetData();
    const bool full = m_bOldStyle ? Expand<true>(out, int32_t(size)) : Expand<false>(out, int32_t(size));
    if (!full) return -1;
    m_nStripNo = stripIndex;

    if (m_nPredictor == 2) {
        const int64_t rowSize = m_bTiled ? TIFFTileRowSize() : rowBytes;
        const int32_t stride = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
        if (rowSize > 0 && stride > 0) {
            for (int64_t at = 0; at < size; at += rowSize) {
                const int64_t n = size - at < rowSize ? size - at : rowSize;
                if (m_nBitsPerSample == 8)
                    horAcc8(out + at, n, stride);
                else if (m_nBitsPerSample == 16)
                    horAcc16(out + at, n, stride, m_bBigEndian);
            }
        }
    }
    return 0;
}

void QelZDecompressorLZWTiff::horAcc8(unsigned char* row, int64_t bytes, int32_t stride) {
    if (bytes <= stride) return;
    if (stride == 3) {
        unsigned char r = row[0], g = row[1], b = row[2];
        for (int64_t i = 3; i + 2 < bytes; i += 3) {
            r = static_cast<unsigned char>(r + row[i]);
            g = static_cast<unsigned char>(g + row[i + 1]);
            b = static_cast<unsigned char>(b + row[i + 2]);
            row[i] = r, row[i + 1] = g, row[i + 2] = b;
        }
        for (int64_t i = bytes - bytes % 3; i < bytes; ++i)
            if (i >= 3) row[i] = static_cast<unsigned char>(row[i] + row[i - 3]);
        return;
    }
    for (int64_t i = stride; i < bytes; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - stride]);
}

void QelZDecompressorLZWTiff::horAcc16(unsigned char* row, int64_t bytes, int32_t stride, bool bigEndian) {
    const int64_t words = bytes / 2;
    if (words <= stride) return;
    if (bigEndian) {
        for (int64_t i = stride; i < words; ++i) {
            unsigned char* w = row + 2 * i;
            const unsigned char* p = w - 2 * int64_t(stride);
            const uint16_t v = static_cast<uint16_t>(((w[0] << 8) | w[1]) + ((p[0] << 8) | p[1]));
            w[0] = static_cast<unsigned char>(v >> 8), w[1] = static_cast<unsigned char>(v);
        }
    } else {
        for (int64_t i = stride; i < words; ++i) {
            unsigned char* w = row + 2 * i;
            const unsigned char* p = w - 2 * int64_t(stride);
            const uint16_t v = static_cast<uint16_t>((w[0] | (w[1] << 8)) + (p[0] | (p[1] << 8)));
            w[0] = static_cast<unsigned char>(v), w[1] = static_cast<unsigned char>(v >> 8);
        }
    }
}
