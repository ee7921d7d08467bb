#include "qelz/rawcodec/QelZEncoderLZWTiff.h"

#include <cstring>

#include "qelz/exif/QelZTiffExifIFD.h"

namespace {

constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;
constexpr uint16_t kFirstFree = 258;
constexpr uint16_t kFull = 4094;  // the largest 12-bit code - 1: the table is reset here
constexpr uint16_t kNone = 0xFFFF;
constexpr int32_t kCheckGap = 10000;
constexpr int32_t kHeadroom = 8192;

}  // namespace

QelZEncoderLZWTiff::QelZEncoderLZWTiff()
    : m_pOut(nullptr),
      m_pOutLimit(nullptr),
      m_nEncodedBytes(0),
      m_nWidth(0),
      m_nMaxCode(0),
      m_nFreeCode(0),
      m_nPending(0),
      m_nReservoir(0),
      m_nReservoirBits(0),
      m_nCheckpoint(0),
      m_nRatio(0),
      m_nInCount(0),
      m_nOutCount(0),
      m_nPredictor(1),
      m_nBitsPerSample(-1),
      m_nSamplesPerPixel(-1),
      m_nPlanar(-1),
      m_bTiled(false),
      m_nTileLength(-1),
      m_nTileWidth(-1),
      m_nImageWidth(-1),
      m_bBigEndian(false) {}

QelZEncoderLZWTiff::~QelZEncoderLZWTiff() {
    LZWCleanup();
    m_EncodeBuffer.DeleteFunc();
}

void QelZEncoderLZWTiff::LZWCleanup() {
    m_Hash.DeleteFunc();
    m_pOut = m_pOutLimit = nullptr;
    m_nEncodedBytes = 0;
    m_nPredictor = 1;
    m_nBitsPerSample = m_nSamplesPerPixel = m_nPlanar = m_nTileLength = m_nTileWidth = m_nImageWidth = -1;
    m_bTiled = false;
}

int16_t QelZEncoderLZWTiff::InitData(const QelZTiffExifIFD& ifd, bool bigEndian) {
    LZWCleanup();
    int32_t v;
    m_nPredictor = ifd.SearchSingleValue(&v, 317) == 0 ? v : 1;
    m_nBitsPerSample = ifd.GetBitsPerSample();
    m_nSamplesPerPixel = ifd.GetSamplesPerPixel();
    m_nPlanar = ifd.SearchSingleValue(&v, 284) == 0 ? v : 1;
    const int32_t tl = ifd.GetTileLength(), tw = ifd.GetTileWidth();
    m_bTiled = tl > 0 || tw > 0;
    if (tl > 0) m_nTileLength = tl;
    if (tw > 0) m_nTileWidth = tw;
    m_nImageWidth = ifd.GetImageWidth();
    m_bBigEndian = bigEndian;
    return m_Hash.New(kHashSize) ? 0 : -1;
}

int64_t QelZEncoderLZWTiff::TIFFScanlineSize() const {
    // Depths above 32 bits are no sample format; they would also overflow the product.
    if (m_nBitsPerSample <= 0 || m_nBitsPerSample > 32 || m_nImageWidth <= 0 || m_nSamplesPerPixel <= 0) return 0;
    const int64_t spp = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
    return (int64_t(m_nBitsPerSample) * m_nImageWidth * spp + 7) / 8;
}

int64_t QelZEncoderLZWTiff::TIFFTileRowSize() const {
    if (m_nTileLength <= 0 || m_nTileWidth <= 0 || m_nBitsPerSample <= 0 || m_nBitsPerSample > 32 ||
        m_nSamplesPerPixel <= 0)
        return 0;
    const int64_t spp = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
    return (int64_t(m_nTileWidth) * m_nBitsPerSample * spp + 7) / 8;
}

void QelZEncoderLZWTiff::horDiff8(unsigned char* row, int64_t bytes, int32_t stride) {
    if (bytes <= stride) return;
    for (int64_t i = bytes - 1; i >= stride; --i) row[i] = static_cast<unsigned char>(row[i] - row[i - stride]);
}

void QelZEncoderLZWTiff::horDiff16(unsigned char* row, int64_t bytes, int32_t stride, bool bigEndian) {
    const int64_t words = bytes / 2;
    if (words <= stride) return;
    for (int64_t i = words - 1; i >= stride; --i) {
        unsigned char* w = row + 2 * i;
        const unsigned char* p = w - 2 * int64_t(stride);
        if (bigEndian) {
            const uint16_t v = static_cast<uint16_t>(((w[0] << 8) | w[1]) - ((p[0] << 8) | p[1]));
            w[0] = static_cast<unsigned char>(v >> 8), w[1] = static_cast<unsigned char>(v);
        } else {
            const uint16_t v = static_cast<uint16_t>((w[0] | (w[1] << 8)) - (p[0] | (p[1] << 8)));
            w[0] = static_cast<unsigned char>(v), w[1] = static_cast<unsigned char>(v >> 8);
        }
    }
}

bool QelZEncoderLZWTiff::TIFFWriteBufferSetup(int32_t size) {
    if (m_EncodeBuffer.GetCount() < size && !m_EncodeBuffer.New(size)) return false;
    m_pOut = m_EncodeBuffer.GetData();
    m_nEncodedBytes = 0;
    return true;
}

void QelZEncoderLZWTiff::cl_hash() {
    HashEntry* h = m_Hash.GetData();
    for (int32_t i = 0; i < kHashSize; ++i) h[i].key = -1;
}

void QelZEncoderLZWTiff::LZWPreEncode() {
    m_nWidth = 9;
    m_nMaxCode = 511;
    m_nFreeCode = kFirstFree;
    m_nReservoir = 0;
    m_nReservoirBits = 0;
    m_nCheckpoint = kCheckGap;
    m_nRatio = 0;
    m_nInCount = 0;
    m_nOutCount = 0;
    m_pOutLimit = m_EncodeBuffer.GetData() + m_EncodeBuffer.GetCount() - 5;
    cl_hash();
    m_nPending = kNone;
}

inline void QelZEncoderLZWTiff::PutCode(uint32_t code) {
    m_nReservoir = (m_nReservoir << m_nWidth) | code;
    m_nReservoirBits += m_nWidth;
    *m_pOut++ = static_cast<unsigned char>(m_nReservoir >> (m_nReservoirBits - 8));
    m_nReservoirBits -= 8;
    if (m_nReservoirBits >= 8) {
        *m_pOut++ = static_cast<unsigned char>(m_nReservoir >> (m_nReservoirBits - 8));
        m_nReservoirBits -= 8;
    }
    m_nOutCount += m_nWidth;
}

bool QelZEncoderLZWTiff::TIFFFlushData1() {
    unsigned char* start = m_EncodeBuffer.GetData();
    const int32_t written = int32_t(m_pOut - start);
    m_nEncodedBytes = written;
    const int32_t capacity = m_EncodeBuffer.GetCount();
    if (written <= 0 || capacity > INT32_MAX / 2) return false;
    QelZBuffer<unsigned char> aside(written);
    if (!aside.GetData()) return false;
    std::memcpy(aside.GetData(), start, size_t(written));
    if (!m_EncodeBuffer.New(capacity * 2)) return false;
    std::memcpy(m_EncodeBuffer.GetData(), aside.GetData(), size_t(written));
    m_pOut = m_EncodeBuffer.GetData() + written;
    m_pOutLimit = m_EncodeBuffer.GetData() + m_EncodeBuffer.GetCount() - 5;
    return true;
}

bool QelZEncoderLZWTiff::LZWEncode(const unsigned char* data, int32_t count) {
    const unsigned char* const end = data + count;
    HashEntry* const hash = m_Hash.GetData();
    if (m_nPending == kNone && data < end) {
        PutCode(kClear);
        m_nPending = *data++;
        ++m_nInCount;
    }
    uint32_t ent = m_nPending;
    while (data < end) {
        const uint32_t c = *data++;
        ++m_nInCount;
        const int32_t key = int32_t((c << 12) + ent);
        int32_t h = int32_t((c << 5) ^ ent);
        HashEntry* hp = &hash[h];
        if (hp->key == key) {
            ent = hp->code;
            continue;
        }
        if (hp->key >= 0) {
            const int32_t disp = h == 0 ? 1 : kHashSize - h;
            bool hit = false;
            do {
                if ((h -= disp) < 0) h += kHashSize;
                hp = &hash[h];
                if (hp->key == key) {
                    hit = true;
                    break;
                }
            } while (hp->key >= 0);
            if (hit) {
                ent = hp->code;
                continue;
            }
        }
        // A new string: emit the matched one and remember the extension.
        if (m_pOut > m_pOutLimit) {
            // hp points into the hash table, which the growth leaves alone.
            if (!TIFFFlushData1()) return false;
        }
        PutCode(ent);
        ent = c;
        hp->code = m_nFreeCode++;
        hp->key = key;
        if (m_nFreeCode == kFull) {
            cl_hash();
            m_nRatio = 0;
            m_nInCount = 0;
            m_nOutCount = 0;
            m_nFreeCode = kFirstFree;
            PutCode(kClear);
            m_nWidth = 9;
            m_nMaxCode = 511;
        } else if (m_nFreeCode > m_nMaxCode) {
            ++m_nWidth;
            m_nMaxCode = static_cast<uint16_t>((1 << m_nWidth) - 1);
        } else if (m_nInCount >= m_nCheckpoint) {
            m_nCheckpoint = m_nInCount + kCheckGap;
            int32_t ratio;
            if (m_nInCount > 0x007FFFFF) {
                const int32_t d = m_nOutCount >> 8;
                ratio = d == 0 ? 0x7FFFFFFF : m_nInCount / d;
            } else {
                ratio = m_nOutCount == 0 ? 0x7FFFFFFF : (m_nInCount << 8) / m_nOutCount;
            }
            if (ratio <= m_nRatio) {
                cl_hash();
                m_nRatio = 0;
                m_nInCount = 0;
                m_nOutCount = 0;
                m_nFreeCode = kFirstFree;
                PutCode(kClear);
                m_nWidth = 9;
                m_nMaxCode = 511;
            } else {
                m_nRatio = ratio;
            }
        }
    }
    m_nPending = static_cast<uint16_t>(ent);
    return true;
}

bool QelZEncoderLZWTiff::LZWPostEncode() {
    if (m_pOut > m_pOutLimit && !TIFFFlushData1()) return false;
    if (m_nPending != kNone) PutCode(m_nPending);
    PutCode(kEnd);
    if (m_nReservoirBits > 0) *m_pOut++ = static_cast<unsigned char>(m_nReservoir << (8 - m_nReservoirBits));
    m_nEncodedBytes = int32_t(m_pOut - m_EncodeBuffer.GetData());
    return true;
}

int16_t QelZEncoderLZWTiff::EncodeLzwBuffer(unsigned char* data, int32_t byteCount) {
    if (!m_Hash.GetData() || byteCount < 0 || (byteCount > 0 && !data)) return -1;
    if (byteCount > INT32_MAX - kHeadroom) return -1;
    if (!TIFFWriteBufferSetup(byteCount + kHeadroom)) return -1;

    if (m_nPredictor == 2) {
        const int64_t rowSize = m_bTiled ? TIFFTileRowSize() : TIFFScanlineSize();
        const int32_t stride = m_nPlanar == 1 ? m_nSamplesPerPixel : 1;
        // A row size of 0 (a tiled description missing one tile tag) leaves the data alone.
        if (rowSize > 0 && stride > 0) {
            for (int64_t at = 0; at < byteCount; at += rowSize) {
                const int64_t n = byteCount - at < rowSize ? byteCount - at : rowSize;
                if (m_nBitsPerSample == 8)
                    horDiff8(data + at, n, stride);
                else if (m_nBitsPerSample == 16)
                    horDiff16(data + at, n, stride, m_bBigEndian);
            }
        }
    }

    LZWPreEncode();
    if (!LZWEncode(data, byteCount)) return -1;
    return LZWPostEncode() ? 0 : -1;
}
