#include "qele/input/QelEImageServerInputTiffBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/rawcodec/QelZDecompressorKodak.h"
#include "qelz/rawcodec/QelZDecompressorLZWTiff.h"
#include "qelz/runtime/QelZCacheManKey.h"

namespace {

constexpr int32_t kJpegPyramid[] = {1, 2, 4, 8, 0};
constexpr int32_t kReducedPyramid[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
constexpr int32_t kFullPyramid[] = {1, 0};

constexpr uint8_t kBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Tags the directory reader has no getter for.
constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagPlanarConfiguration = 284;

// The top byte of a 16-bit sample stored in the file's order.
inline uint8_t HighByte(const uint8_t* sample, bool big) { return big ? sample[0] : sample[1]; }
inline uint16_t Sample16(const uint8_t* sample, bool big) {
    return big ? uint16_t(sample[0] << 8 | sample[1]) : uint16_t(sample[1] << 8 | sample[0]);
}
// Packed RGB samples to blue, green, red, alpha: the common full-size case, kept free of
// aliasing so that the compiler can vectorise it.
void RgbToBgra(const uint8_t* __restrict src, uint8_t* __restrict out, int32_t n, uint8_t alpha) {
    for (int32_t i = 0; i < n; ++i) {
        out[4 * i] = src[3 * i + 2];
        out[4 * i + 1] = src[3 * i + 1];
        out[4 * i + 2] = src[3 * i];
        out[4 * i + 3] = alpha;
    }
}

inline uint16_t Clamp16(uint32_t v) { return uint16_t(v > 65535 ? 65535 : v); }
inline uint8_t Clamp8(uint32_t v) { return uint8_t(v > 255 ? 255 : v); }

}  // namespace

QelEImageServerInputTiffBase::QelEImageServerInputTiffBase()
    : m_TiffRect{0, 0, 0, 0},
      m_OutputRect{0, 0, 0, 0},
      m_TiffPixelFormat(-1),
      m_PixelFormatII(-1),
      m_TiffMinPixel{0, 0, 0, 0},
      m_TiffMaxPixel{0, 0, 0, 0},
      m_nRowsPerStrip(0),
      m_nCompression(-1),
      m_nPhotometric(-1),
      m_bBigEndian(0),
      m_nJpegOffset(-1),
      m_nKodakLines(0),
      m_bTiffOpen(0) {}

QelEImageServerInputTiffBase::~QelEImageServerInputTiffBase() {
    // The hooks are this class's: the node is closed here, before the bases go.
    Close();
    ReleaseDecoders();
}

QelEImageServerInput* QelEImageServerInputTiffBase::NewMySelf() const {
    return new (std::nothrow) QelEImageServerInputTiffBase();
}

void QelEImageServerInputTiffBase::ReleaseDecoders() {
    if (m_KodakDecoder) m_KodakDecoder->Close();
    m_KodakDecoder.reset();
    if (m_LZWDecoder) m_LZWDecoder->LZWCleanup();
    m_LZWDecoder.reset();
}

bool QelEImageServerInputTiffBase::IsReducible() const {
    return m_TiffPixelFormat == QelEImageTypeDefine::PF_BGRA32 && (m_PixelFormatII == 25 || m_PixelFormatII == 49);
}

const int32_t* QelEImageServerInputTiffBase::GetPyramidAbility() const {
    if (m_nJpegOffset >= 0) return kJpegPyramid;
    if (IsReducible() || (m_TiffPixelFormat == -1 && m_PixelFormatII == -1)) return kReducedPyramid;
    return kFullPyramid;
}

// ---- Description ----

int16_t QelEImageServerInputTiffBase::SetJpegInfo(int32_t offset) {
    if (offset < 0) return -1;
    m_nJpegOffset = offset;
    return 0;
}

int16_t QelEImageServerInputTiffBase::SetTiffInfo(_PIXEL_FORMAT format, _PIXEL_FORMAT_II formII,
                                                  const _QELZRECT& rect, const _QELZPIXEL64& min,
                                                  const _QELZPIXEL64& max, int32_t rowsPerStrip,
                                                  const QelZBuffer<uint32_t>& stripOffsets,
                                                  _COMPRESSION compression, _PHOTOMETRICINTERPRETATION photometric,
                                                  uint8_t bigEndian, const QelZBuffer<uint32_t>* stripByteCounts) {
    if (!stripByteCounts) {
        m_StripByteCounts.DeleteFunc();
        if (compression == 65000) return -1;
    }
    // A row's strip is row / RowsPerStrip: a count below 1 has no strips.
    if (rowsPerStrip < 1) return -1;
    if (stripByteCounts) {
        m_StripByteCounts = *stripByteCounts;
        if (m_StripByteCounts.GetCount() != stripByteCounts->GetCount()) return -1;
    }
    m_StripOffsets = stripOffsets;
    if (m_StripOffsets.GetCount() != stripOffsets.GetCount()) return -1;
    m_nJpegOffset = -1;
    m_TiffPixelFormat = format;
    m_PixelFormatII = formII;
    m_TiffRect = rect;
    m_TiffMinPixel = min;
    m_TiffMaxPixel = max;
    m_nRowsPerStrip = rowsPerStrip;
    m_nCompression = compression;
    m_nPhotometric = photometric;
    m_bBigEndian = bigEndian;
    return 0;
}

int16_t QelEImageServerInputTiffBase::SetTiffInfo(const QelZTiffExifIFD* ifd, int32_t headerOffset, uint8_t bigEndian) {
    if (!ifd || headerOffset < 0) return -1;

    // A JPEG stream named by JPEGInterchangeFormat replaces the strips, whatever else is said.
    const int32_t jpeg = ifd->GetJpegInterchangeFormat();
    if (jpeg != INT32_MIN) {
        if (jpeg < 0) return -1;
        const int64_t at = int64_t(headerOffset) + jpeg;
        if (at > INT32_MAX) return -1;
        return SetJpegInfo(int32_t(at));
    }

    int32_t compression = ifd->GetCompression();
    if (compression == -1) compression = 1;
    int32_t photometric = ifd->GetPhotometricInterpretation();
    const int32_t bits = ifd->GetBitsPerSample();
    const int32_t samples = ifd->GetSamplesPerPixel();

    // Layouts the line reader does not follow are refused rather than misread: tiles, separate
    // planes, bit-reversed bytes.
    int32_t v;
    if (ifd->GetTileWidth() != INT32_MIN || ifd->GetTileLength() != INT32_MIN) return -1;
    if (ifd->SearchSingleValue(&v, kTagPlanarConfiguration) == 0 && v != 1) return -1;
    if (ifd->SearchSingleValue(&v, kTagFillOrder) == 0 && v != 1) return -1;

    QelZBuffer<uint32_t> offsets;
    if (compression == 6 || (compression == 7 && bits == 8 && photometric == 6)) {
        if (compression == 7 && GetObjectType() == 1110) return -1;
        if (ifd->GetStripOffsets(&offsets) != 0 || offsets.GetCount() < 1) return -1;
        const int64_t at = int64_t(headerOffset) + offsets.GetData()[0];
        if (at > INT32_MAX) return -1;
        return SetJpegInfo(int32_t(at));
    }

    const int32_t width = ifd->GetImageWidth(), length = ifd->GetImageLength();
    if (width < 1 || length < 1) return -1;

    _QELZPIXEL64 max{0, 0, 0, 0};
    _PIXEL_FORMAT format = -1;
    _PIXEL_FORMAT_II formII = -1;
    bool lzw = false;
    const bool rgb = photometric == 2 || photometric == -1;
    auto set = [&](_PIXEL_FORMAT f, _PIXEL_FORMAT_II f2, uint16_t top) {
        format = f, formII = f2;
        max = _QELZPIXEL64{top, top, top, top};
    };
    if (bits == 8 && samples == 3 && rgb && compression == 1) {
        set(32, 25, 255), photometric = 2;
    } else if (bits == 16 && samples == 3 && rgb && compression == 1) {
        set(64, 49, 65535), photometric = 2;
    } else if (bits == 12 && samples == 3 && compression == 65000 && photometric == 6) {
        set(32, 54, 255);
    } else if (bits == 1 && samples == 1 && compression == 1 && (photometric >= -1 && photometric <= 1)) {
        set(32, 1, 255);
        if (photometric == -1) photometric = 0;
    } else if (bits == 8 && samples == 1 && compression == 1 && (photometric >= -1 && photometric <= 1)) {
        set(32, 8, 255);
        if (photometric == -1) photometric = 0;
    } else if (IsEnableFormat(bits, samples, compression, max, format, formII, photometric) == 0) {
        // The subclass's values stand.
    } else if (bits == 8 && samples == 3 && rgb && compression == 5) {
        set(32, 25, 255), photometric = 2, lzw = true;
    } else if (bits == 8 && samples == 4 && rgb && (compression == 1 || compression == 5)) {
        set(32, 32, 255), photometric = 2, lzw = compression == 5;
    } else if (bits == 16 && samples == 3 && rgb && compression == 5) {
        set(64, 49, 65535), photometric = 2, lzw = true;
    } else {
        return -1;
    }

    _QELZPIXEL64 min{0, 0, 0, 0};
    // The value range the file states.
    QelZBuffer<uint32_t> reference;
    QelZBuffer<uint16_t> lo, hi;
    if (ifd->GetReferenceBlackWhite(&reference) == 0 && samples > 0 && reference.GetCount() == 2 * samples) {
        const uint32_t* r = reference.GetData();
        if (samples == 3) {
            min.b = Clamp16(r[4]), min.g = Clamp16(r[2]), min.r = Clamp16(r[0]);
            max.b = Clamp16(r[5]), max.g = Clamp16(r[3]), max.r = Clamp16(r[1]);
        } else {
            min.b = min.g = min.r = Clamp16(r[0]);
            max.b = max.g = max.r = Clamp16(r[1]);
        }
    } else {
        if (ifd->GetMinSampleValue(&lo) == 0 && samples > 0 && lo.GetCount() == samples) {
            const uint16_t* m = lo.GetData();
            if (samples == 3)
                min.b = m[2], min.g = m[1], min.r = m[0];
            else
                min.b = min.g = min.r = m[0];
        }
        if (ifd->GetMaxSampleValue(&hi) == 0 && samples > 0 && hi.GetCount() == samples) {
            const uint16_t* m = hi.GetData();
            if (samples == 3)
                max.b = m[2], max.g = m[1], max.r = m[0];
            else
                max.b = max.g = max.r = m[0];
        }
    }
    // A range that is empty or upside down would scale by zero or invert the picture.
    if (max.b == 0 || max.g == 0 || max.r == 0 || min.b > max.b || min.g > max.g || min.r > max.r) return -1;

    if (ifd->GetStripOffsets(&offsets) != 0 || offsets.GetCount() < 1) return -1;
    uint32_t* o = offsets.GetData();
    for (int32_t i = 0; i < offsets.GetCount(); ++i) {
        const int64_t at = int64_t(o[i]) + headerOffset;
        if (at > INT32_MAX) return -1;
        o[i] = uint32_t(at);
    }
    const int32_t strips = offsets.GetCount();
    int32_t rowsPerStrip = ifd->GetRowsPerStrip();
    if (rowsPerStrip == 0) return -1;
    // Missing, or a count beyond the image (2^32 - 1 reads as negative): one strip's share.
    if (rowsPerStrip < 1 || rowsPerStrip == INT32_MIN) rowsPerStrip = int32_t((int64_t(length) + strips - 1) / strips);

    QelZBuffer<uint32_t> counts;
    const bool haveCounts = ifd->GetStripByteCounts(&counts) == 0 && counts.GetCount() == strips;
    // Compressed strips are read by their byte counts.
    if (lzw && !haveCounts) return -1;

    if (lzw) {
        // The decoder takes its geometry from the directory; it gets the rows per strip this
        // node uses.
        std::unique_ptr<QelZDecompressorLZWTiff> decoder(new (std::nothrow) QelZDecompressorLZWTiff());
        if (!decoder) return -1;
        QelZTiffExifIFD geometry(*ifd);
        QelZTiffExifTag tag;
        tag.SetLONG(278, uint32_t(rowsPerStrip));
        if (geometry.InsertOrReplaceTag(tag) != 0) return -1;
        const int16_t st = decoder->InitData(geometry, bigEndian != 0);
        if (st != 0) return st;
        ReleaseDecoders();
        m_LZWDecoder = std::move(decoder);
    } else {
        ReleaseDecoders();
    }

    const _QELZRECT rect{0, 0, width, length};
    return SetTiffInfo(format, formII, rect, min, max, rowsPerStrip, offsets, compression, photometric, bigEndian,
                       haveCounts ? &counts : nullptr);
}

int16_t QelEImageServerInputTiffBase::IsEnableFormat(const int32_t&, const int32_t&, const _COMPRESSION&, _QELZPIXEL64&,
                                                     _PIXEL_FORMAT&, _PIXEL_FORMAT_II&, _PHOTOMETRICINTERPRETATION&) {
    return -1;
}

int16_t QelEImageServerInputTiffBase::GetLineInternalSub(const _PIXEL_FORMAT_II&, const QelZBuffer<unsigned char>&,
                                                         QelZStorage*, const QelZBuffer<uint32_t>&, const int32_t&,
                                                         const QelZRect&, const int32_t&, const QelZRect&,
                                                         const QelZRect&, const int32_t&, const int32_t&,
                                                         _QELZPIXEL32*, const _QELZPIXEL64&) {
    return -1;
}

// ---- Open and close ----

int16_t QelEImageServerInputTiffBase::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested,
                                                   _PIXEL_FORMAT* format, _QELZRECT* imageRect, _QELZPIXEL64* min,
                                                   _QELZPIXEL64* max, QelEImageInfo* info) {
    if (!storage) return -1;
    if (m_nJpegOffset >= 0) {
        const int16_t st = storage->SetMarker(m_nJpegOffset, QelZStorage::FROM_BEGIN);
        if (st != 0) return st;
        return QelEImageServerInputJpegBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    }
    if (m_TiffPixelFormat == -1 || m_StripOffsets.GetCount() < 1) return -1;

    if (requested != QelEImageTypeDefine::PF_DEFAULT) {
        if (requested == QelEImageTypeDefine::PF_BGRA32 && m_PixelFormatII == 49) {
            if (m_TiffPixelFormat != QelEImageTypeDefine::PF_BGRA32) {
                m_TiffPixelFormat = QelEImageTypeDefine::PF_BGRA32;
                for (uint16_t* c : {&m_TiffMinPixel.b, &m_TiffMinPixel.g, &m_TiffMinPixel.r, &m_TiffMinPixel.a,
                                    &m_TiffMaxPixel.b, &m_TiffMaxPixel.g, &m_TiffMaxPixel.r, &m_TiffMaxPixel.a})
                    *c = uint16_t(*c / 256);
            }
        } else if (requested != m_TiffPixelFormat) {
            return -1;
        }
    }

    if (GetPyramidAutomatic() >= 0) {
        const int32_t side = std::max(m_TiffRect.right - m_TiffRect.left, m_TiffRect.bottom - m_TiffRect.top);
        SetPyramid(CalcPyramidAutomaticResolutionFact(side));
    }
    const int32_t f = std::max(1, GetNowPyramidResolutionFact());
    m_OutputRect = _QELZRECT{m_TiffRect.left / f, m_TiffRect.top / f, m_TiffRect.right / f, m_TiffRect.bottom / f};

    const int32_t width = m_TiffRect.right - m_TiffRect.left;
    int16_t status = 0;
    if (m_nCompression == 65000) {
        if (m_StripOffsets.GetCount() != 1 || m_StripByteCounts.GetCount() != 1) return -1;
        const uint32_t count = m_StripByteCounts.GetData()[0];
        if (count > uint32_t(INT32_MAX)) return -1;
        ReleaseDecoders();
        m_KodakDecoder.reset(new (std::nothrow) QelZDecompressorKodak());
        if (!m_KodakDecoder) return -1;
        status = storage->SetMarker(int32_t(m_StripOffsets.GetData()[0]), QelZStorage::FROM_BEGIN);
        if (status != 0) return status;
        status = m_KodakDecoder->Open(storage, int32_t(count),
                                      QelZDecompressorKodak::_PHOTOMETRICINTERPRETATION(m_nPhotometric),
                                      QelZSize(width, m_TiffRect.bottom - m_TiffRect.top), m_bBigEndian);
        if (status != 0) {
            m_KodakDecoder.reset();
            return status;
        }
        m_nKodakLines = 0;
    }
    // The line buffer: a decoded Kodak line (three 16-bit values a pixel), or the stored bytes
    // of one row of uncompressed data, which the stream must be able to hold (a size from the
    // file never makes an allocation larger than the file). LZW lines come from the decoded
    // strip, whose buffer is sized by the decoder.
    int64_t lineBytes = 0;
    if (m_nCompression == 65000) {
        lineBytes = int64_t(width) * 6;
    } else if (m_nCompression == 1) {
        const int32_t bpp = m_PixelFormatII == 1 ? 0 : m_PixelFormatII == 8 ? 1 : m_PixelFormatII == 25 ? 3
                          : m_PixelFormatII == 32 ? 4 : 6;
        lineBytes = bpp == 0 ? (int64_t(width) + 7) / 8 : int64_t(width) * bpp;
        if (lineBytes > storage->GetLength()) return -1;
    }
    if (lineBytes > INT32_MAX) return -1;
    if (lineBytes > 0 && !m_ReadBuffer.New(int32_t(lineBytes))) return -1;
    m_bTiffOpen = 1;

    if (format) *format = m_TiffPixelFormat;
    if (imageRect) *imageRect = m_OutputRect;
    if (min) *min = m_TiffMinPixel;
    if (max) *max = m_TiffMaxPixel;
    if (info) info->SetPixelFormatII(m_PixelFormatII);

    QelZCacheManKey key;
    if (storage->GetCacheManKey(&key) == 0) m_ExtraKey = key;
    return status;
}

int16_t QelEImageServerInputTiffBase::CloseInternal() {
    if (m_nJpegOffset >= 0) return QelEImageServerInputJpegBase::CloseInternal();
    if (m_KodakDecoder) m_KodakDecoder->Close();
    m_KodakDecoder.reset();
    if (m_LZWDecoder) m_LZWDecoder->LZWCleanup();
    m_ReadBuffer.DeleteFunc();
    m_bTiffOpen = 0;
    return 0;
}

int16_t QelEImageServerInputTiffBase::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    if (m_nJpegOffset >= 0) return QelEImageServerInputJpegBase::OpenSequentialRead(rect, progress);
    if (GetNowPyramidResolutionFact() != 1 && !IsReducible()) return -1;
    return QelEImageServerInputStorage::OpenSequentialRead(rect, progress);
}

int16_t QelEImageServerInputTiffBase::CloseSequentialRead() {
    if (m_nJpegOffset >= 0) return QelEImageServerInputJpegBase::CloseSequentialRead();
    return QelEImageServerInputStorage::CloseSequentialRead();
}

// ---- Lines ----

int16_t QelEImageServerInputTiffBase::DecodeLZWBuffer(QelZStorage* storage, int32_t strip) {
    if (!m_LZWDecoder || !storage) return -1;
    if (m_LZWDecoder->GetStripeNo() == strip && strip >= 0) return 0;
    if (strip < 0 || strip >= m_StripOffsets.GetCount() || strip >= m_StripByteCounts.GetCount()) return -1;
    const uint32_t count = m_StripByteCounts.GetData()[strip];
    if (count < 1 || count > uint32_t(INT32_MAX)) return -1;
    // The strip's bytes cannot be more than the stream holds.
    const int64_t length = storage->GetLength();
    const int64_t start = m_StripOffsets.GetData()[strip];
    if (start + int64_t(count) > length) return QelZStorage::kErrEndOfData;
    int16_t st = storage->SetMarker(int32_t(start), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    if (!m_ReadBuffer.New(int32_t(count))) return -1;
    int32_t got = int32_t(count);
    st = storage->Read(m_ReadBuffer.GetData(), got);
    if (st != 0) return st;
    if (got != int32_t(count)) return QelZStorage::kErrEndOfData;
    return m_LZWDecoder->DecodeLzwBuffer(m_ReadBuffer.GetData(), int32_t(count), strip);
}

int16_t QelEImageServerInputTiffBase::FetchBytes(QelZStorage* storage, int32_t strip, int64_t offset, int64_t count,
                                                 const uint8_t** data) {
    if (count <= 0 || offset < 0) return -1;
    if (m_nCompression == 5) {
        const int16_t st = DecodeLZWBuffer(storage, strip);
        if (st != 0) return st;
        if (offset + count > m_LZWDecoder->GetDecodeBufferSize()) return -1;
        *data = m_LZWDecoder->GetDecodeBuffer() + offset;
        return 0;
    }
    const int64_t at = int64_t(m_StripOffsets.GetData()[strip]) + offset;
    if (at > INT32_MAX || count > m_ReadBuffer.GetCount()) return -1;
    int16_t st = storage->SetMarker(int32_t(at), QelZStorage::FROM_BEGIN);
    if (st != 0) return st;
    int32_t got = int32_t(count);
    st = storage->Read(m_ReadBuffer.GetData(), got);
    if (st != 0) return st;
    if (got != int32_t(count)) return QelZStorage::kErrEndOfData;
    *data = m_ReadBuffer.GetData();
    return 0;
}

int16_t QelEImageServerInputTiffBase::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                                      const QelZRect& imageRect, const QelZRect& readRect,
                                                      const _QELZPIXEL64& min, const _QELZPIXEL64& max, int32_t y) {
    if (m_nJpegOffset >= 0)
        return QelEImageServerInputJpegBase::GetLineInternal(storage, out, format, imageRect, readRect, min, max, y);
    if (!storage || !out || !m_bTiffOpen) return -1;
    if (readRect.right <= readRect.left) return 0;
    if (format == QelEImageTypeDefine::PF_BGRA32)
        return Line32(storage, static_cast<uint8_t*>(out), imageRect, readRect, max, y);
    if (format == QelEImageTypeDefine::PF_BGR48 || format == QelEImageTypeDefine::PF_BGRA64)
        return Line48or64(storage, static_cast<uint8_t*>(out), format, imageRect, readRect, max, y);
    return -1;
}

int16_t QelEImageServerInputTiffBase::Line32(QelZStorage* storage, uint8_t* out, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64& max, int32_t y) {
    const int32_t f = std::max(1, GetNowPyramidResolutionFact());
    if (f != 1 && !IsReducible()) return -1;
    const int32_t W = m_TiffRect.right - m_TiffRect.left;
    const int32_t H = m_TiffRect.bottom - m_TiffRect.top;
    const int32_t n = readRect.right - readRect.left;
    const int32_t dx = readRect.left - imageRect.left;
    const uint8_t alpha = Clamp8(max.a);

    if (m_PixelFormatII == 54) {
        // The Kodak strip is decoded in one pass: each call hands out its next line.
        if (m_nCompression != 65000 || m_StripOffsets.GetCount() != 1 || !m_KodakDecoder) return -1;
        if (m_nKodakLines >= H || m_ReadBuffer.GetCount() < int64_t(W) * 6) return -1;
        if (dx < 0 || int64_t(dx) + n > W) return -1;
        const int16_t st = m_KodakDecoder->Read(reinterpret_cast<uint16_t*>(m_ReadBuffer.GetData()));
        if (st != 0) return st;
        ++m_nKodakLines;
        const int16_t* line = reinterpret_cast<const int16_t*>(m_ReadBuffer.GetData());
        for (int32_t i = 0; i < n; ++i, out += 4) {
            const uint8_t v = uint8_t(line[3 * (dx + i)] / 8);
            out[0] = out[1] = out[2] = v;
            out[3] = alpha;
        }
        return 0;
    }

    // The source row and its strip; every index is checked against the directory.
    const int64_t row = int64_t(y) * f;
    if (y < 0 || row >= H || dx < 0 || n < 1) return -1;
    const int64_t lastX = int64_t(dx) * f + int64_t(n - 1) * f;
    if (lastX >= W) return -1;
    const int64_t strip = row / m_nRowsPerStrip;
    if (strip >= m_StripOffsets.GetCount()) return -1;
    const int64_t t = row % m_nRowsPerStrip;
    const int32_t s = int32_t(strip);
    const uint8_t* src = nullptr;
    int16_t st;

    switch (m_PixelFormatII) {
        case 1: {
            if (m_nPhotometric != 0 && m_nPhotometric != 1) return -1;
            const int64_t first = dx / 8, last = (int64_t(dx) + n - 1) / 8;
            st = FetchBytes(storage, s, (int64_t(W) + 7) / 8 * t + first, last - first + 1, &src);
            if (st != 0) return st;
            const _QELZPIXEL32 lo{Clamp8(m_TiffMinPixel.b), Clamp8(m_TiffMinPixel.g), Clamp8(m_TiffMinPixel.r), alpha};
            const _QELZPIXEL32 hi{Clamp8(m_TiffMaxPixel.b), Clamp8(m_TiffMaxPixel.g), Clamp8(m_TiffMaxPixel.r), alpha};
            // WhiteIsZero: a set bit is the dark end; BlackIsZero the reverse.
            const _QELZPIXEL32& set = m_nPhotometric == 0 ? lo : hi;
            const _QELZPIXEL32& clear = m_nPhotometric == 0 ? hi : lo;
            for (int32_t i = 0; i < n; ++i, out += 4) {
                const int32_t bit = (dx & 7) + i;
                const _QELZPIXEL32& c = (src[bit >> 3] & kBitMask[bit & 7]) ? set : clear;
                std::memcpy(out, &c, 4);
            }
            return 0;
        }
        case 8: {
            if (m_nPhotometric != 0 && m_nPhotometric != 1) return -1;
            st = FetchBytes(storage, s, int64_t(W) * t + dx, n, &src);
            if (st != 0) return st;
            const bool invert = m_nPhotometric == 0;
            for (int32_t i = 0; i < n; ++i, out += 4) {
                const uint8_t v = invert ? uint8_t(255 - src[i]) : src[i];
                out[0] = out[1] = out[2] = v;
                out[3] = alpha;
            }
            return 0;
        }
        case 25:
        case 32:
        case 49: {
            const int32_t bpp = m_PixelFormatII == 25 ? 3 : m_PixelFormatII == 32 ? 4 : 6;
            const int64_t span = (int64_t(n - 1) * f + 1) * bpp;
            st = FetchBytes(storage, s, (int64_t(W) * t + int64_t(dx) * f) * bpp, span, &src);
            if (st != 0) return st;
            const int64_t step = int64_t(f) * bpp;
            if (m_PixelFormatII == 25 && f == 1) {
                RgbToBgra(src, out, n, alpha);
            } else if (m_PixelFormatII == 25) {
                for (int32_t i = 0; i < n; ++i, out += 4, src += step) {
                    out[0] = src[2], out[1] = src[1], out[2] = src[0], out[3] = alpha;
                }
            } else if (m_PixelFormatII == 32) {
                for (int32_t i = 0; i < n; ++i, out += 4, src += step) {
                    out[0] = src[2], out[1] = src[1], out[2] = src[0], out[3] = src[3];
                }
            } else {
                const bool big = m_bBigEndian != 0;
                for (int32_t i = 0; i < n; ++i, out += 4, src += step) {
                    out[0] = HighByte(src + 4, big), out[1] = HighByte(src + 2, big), out[2] = HighByte(src, big);
                    out[3] = alpha;
                }
            }
            return 0;
        }
        default: {
            if (int64_t(n) * 4 > INT32_MAX) return -1;
            const int32_t tt = int32_t(t), count = n;
            const QelZRect tiff(m_TiffRect);
            return GetLineInternalSub(m_PixelFormatII, m_ReadBuffer, storage, m_StripOffsets, s, tiff, tt, readRect,
                                      imageRect, f, count, reinterpret_cast<_QELZPIXEL32*>(out), max);
        }
    }
}

int16_t QelEImageServerInputTiffBase::Line48or64(QelZStorage* storage, uint8_t* out, _PIXEL_FORMAT format,
                                                 const QelZRect& imageRect, const QelZRect& readRect,
                                                 const _QELZPIXEL64& max, int32_t y) {
    if (std::max(1, GetNowPyramidResolutionFact()) != 1) return -1;
    const int32_t W = m_TiffRect.right - m_TiffRect.left;
    const int32_t H = m_TiffRect.bottom - m_TiffRect.top;
    const int32_t n = readRect.right - readRect.left;
    const int32_t dx = readRect.left - imageRect.left;
    if (y < 0 || y >= H || dx < 0 || n < 1 || int64_t(dx) + n > W) return -1;
    const int64_t strip = y / m_nRowsPerStrip;
    if (strip >= m_StripOffsets.GetCount()) return -1;
    const int64_t t = y % m_nRowsPerStrip;
    const int32_t s = int32_t(strip);
    const uint8_t* src = nullptr;
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    const bool big = m_bBigEndian != 0;

    if (format == QelEImageTypeDefine::PF_BGRA64) {
        if (m_PixelFormatII != 49) return -1;
        const int16_t st = FetchBytes(storage, s, (int64_t(W) * t + dx) * 6, int64_t(n) * 6, &src);
        if (st != 0) return st;
        for (int32_t i = 0; i < n; ++i, o += 4, src += 6) {
            o[0] = Sample16(src + 4, big), o[1] = Sample16(src + 2, big), o[2] = Sample16(src, big);
            o[3] = max.a;
        }
        return 0;
    }

    switch (m_PixelFormatII) {
        case 49: {
            const int16_t st = FetchBytes(storage, s, (int64_t(W) * t + dx) * 6, int64_t(n) * 6, &src);
            if (st != 0) return st;
            for (int32_t i = 0; i < n; ++i, o += 3, src += 6) {
                o[0] = uint16_t(uint32_t(Sample16(src + 4, big)) * max.b / 65535);
                o[1] = uint16_t(uint32_t(Sample16(src + 2, big)) * max.g / 65535);
                o[2] = uint16_t(uint32_t(Sample16(src, big)) * max.r / 65535);
            }
            return 0;
        }
        case 25:
        case 32: {
            if (m_PixelFormatII == 32 && m_nCompression != 1 && m_nCompression != 5) return -1;
            const int32_t bpp = m_PixelFormatII == 25 ? 3 : 4;
            const int16_t st = FetchBytes(storage, s, (int64_t(W) * t + dx) * bpp, int64_t(n) * bpp, &src);
            if (st != 0) return st;
            for (int32_t i = 0; i < n; ++i, o += 3, src += bpp) {
                o[0] = uint16_t(uint32_t(src[2]) * max.b / 255);
                o[1] = uint16_t(uint32_t(src[1]) * max.g / 255);
                o[2] = uint16_t(uint32_t(src[0]) * max.r / 255);
            }
            return 0;
        }
        default:
            return -1;
    }
}

// ---- The file input ----

QelEImageServerInputTiff::QelEImageServerInputTiff() = default;
QelEImageServerInputTiff::~QelEImageServerInputTiff() { Close(); }

QelEImageServerInput* QelEImageServerInputTiff::NewMySelf() const {
    return new (std::nothrow) QelEImageServerInputTiff();
}

int16_t QelEImageServerInputTiff::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                               _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                               QelEImageInfo* info) {
    if (!storage) return -1;
    if (!m_pExif) QelEImageServer::SetTiffExif(nullptr);
    if (!m_pExif) return -1;
    m_pExif->SetCustomize(1);
    int16_t st = m_pExif->Read(storage);
    if (st != 0) return st;
    // BigTIFF (version 43) lays its directories out in 64-bit words: not read here.
    if (!m_pExif->IsTIFF() || m_pExif->GetMagicNumber() != 42) return -1;
    const uint32_t header = m_pExif->GetTiffHeaderOffset();
    if (header > uint32_t(INT32_MAX)) return -1;
    st = SetTiffInfo(m_pExif->GetConstIFDPtr(nullptr, 0), int32_t(header), m_pExif->IsIndeanBig());
    if (st != 0) return st;
    st = QelEImageServerInputTiffBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0) return st;
    if (info) info->SetTiffExif(m_pExif);
    return 0;
}
