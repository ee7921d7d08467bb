#include "qele/raw/QelEISInputBayerDCR.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPacking.h"
#include "qely/QelYProgressCancel.h"
#include "qelz/exif/QelZTiffExifTag.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifKodak.h"

namespace {

using TD = QelEImageTypeDefine;

constexpr int32_t kCompressionNone = 1;
constexpr int32_t kCompressionKodak = 65000;
constexpr int32_t kPhotometricRGB = 2;
constexpr int32_t kPhotometricYCbCr = 6;
constexpr int32_t kPhotometricCFA = 32803;
constexpr uint16_t kLinearizationTag = 2317;

bool Inside(int32_t x, int32_t y, const _QELZRECT& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

const int32_t QelEISInputBayerDCR::nXferMatrix[3][3] = {
    {11447, 8429, -3492},
    {-3917, 23878, -3577},
    {-5271, 11361, 10293},
};

QelEISInputBayerDCR::QelEISInputBayerDCR()
    : m_rcImage{0, 0, 0, 0},
      m_rcValid{0, 0, 0, 0},
      m_nColorAddress(0),
      m_nRowsPerStrip(0),
      m_nBitsPerSample(0),
      m_nCompression(-1),
      m_nPhotometric(-1),
      m_bSwapBytes(false),
      m_nNextLine(0),
      m_nSubImageNo(0) {
    QelZTiffExifKodak kodak;
    SetTiffExif(&kodak);
}

QelEISInputBayerDCR::~QelEISInputBayerDCR() {
    Close();
    ReleaseDecompressor();
}

QelEImageServerInput* QelEISInputBayerDCR::NewMySelf() const { return new (std::nothrow) QelEISInputBayerDCR(); }

int16_t QelEISInputBayerDCR::SetIntermediateSubImageNo(int32_t n) {
    if (uint32_t(n) > 2u) return -1;
    m_nSubImageNo = n;
    return 0;
}

int32_t QelEISInputBayerDCR::GetIntermediateSubImageNo(_SUBIMAGE_KIND kind) const {
    if (kind & 0x10000) return 1;
    if (kind & 0x100000) return 2;
    return -1;
}

uint8_t* QelEISInputBayerDCR::MakeBuffer(int64_t bytes) {
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    return m_LineBuffer.NewFunc(int32_t(bytes), 1);
}

void QelEISInputBayerDCR::ReleaseDecompressor() {
    QelZDecompressorKodak* d = m_Decompressor.Get();
    if (d) d->Close();
    m_Decompressor = QelZObjContainer<QelZDecompressorKodak>();
}

_QELZRECT QelEISInputBayerDCR::ClipValid(const _QELZRECT& v, const _QELZRECT& image) {
    if (Inside(v.left, v.top, image) && Inside(v.right - 1, v.bottom - 1, image)) return v;
    _QELZRECT r{std::max(v.left, image.left), std::max(v.top, image.top), std::min(v.right, image.right),
                std::min(v.bottom, image.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = _QELZRECT{0, 0, 0, 0};
    return r;
}

uint16_t QelEISInputBayerDCR::ClampYCC(double v) {
    if (!(v >= 0)) return 0;
    if (v > 65535) return 65535;
    return uint16_t(v);
}

void QelEISInputBayerDCR::ConvertYCC(uint16_t* out, int16_t y, int16_t c1, int16_t c2, const uint16_t* table) {
    if (!table) {
        out[0] = ClampYCC(y + 1.772 * c1);
        out[1] = ClampYCC(y - 0.34414 * c1 - 0.71414 * c2);
        out[2] = ClampYCC(y + 1.402 * c2);
        return;
    }
    auto lin = [&](int32_t i) { return int32_t(table[std::clamp(i, 0, 4095)]); };
    const int32_t a = lin(int32_t(y) + c1), b = lin(y), c = lin(int32_t(y) + c2);
    for (int i = 0; i < 3; ++i) {
        // The entries are at most 65535 and the coefficients below 2^15: the sum fits 32 bits.
        const int32_t s = a * nXferMatrix[i][0] + b * nXferMatrix[i][1] + c * nXferMatrix[i][2];
        const int32_t v = s >> 14;
        out[i] = s <= 0 ? 0 : v > 65535 ? 65535 : uint16_t(v);
    }
}

// ---------------------------------------------------------------------------------------------
// Open

int16_t QelEISInputBayerDCR::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    ReleaseDecompressor();
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    // Format.
    if (m_nSubImageNo != 0) {
        if (requested != TD::PF_DEFAULT && requested != TD::PF_BGR48) return -1;
    } else if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER &&
               requested != TD::PF_BGR48) {
        return -1;
    }
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 100) return -1;
    const QelZTiffExifKodak* kodak = static_cast<const QelZTiffExifKodak*>(model);
    // Sub-image and size.
    const int32_t n = m_nSubImageNo == 0 ? 1 : m_nSubImageNo == 1 ? 0 : 2;
    const int32_t width = kodak->GetSubImageWidth(n);
    const int32_t height = kodak->GetSubImageLength(n);
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return -1;
    m_rcImage = _QELZRECT{0, 0, width, height};
    if (imageRect) *imageRect = m_rcImage;
    // Valid rectangle.
    const int32_t camera = kodak->GetCameraID();
    const bool listed = camera == 0 || camera == 1 || camera == 2 || camera == 5 || camera == 7 || camera == 8;
    if (m_nSubImageNo != 0) {
        m_rcValid = m_rcImage;
    } else {
        int32_t left = 8, top = 8;
        int64_t w = int64_t(width) - 16, h = int64_t(height) - 16;
        if (listed) {
            if (width <= 4000) return -1;
            auto tag = [&](uint16_t id, int64_t* v) {
                QelZTiffExifTag t;
                int32_t x = 0;
                if (kodak->SearchMakerNoteTag(&t, id) == 0 && t.GetSingleValue(&x, 0) == 0) *v = x;
            };
            int64_t l = left, t = top;
            tag(1003, &l);
            tag(1004, &t);
            tag(1005, &w);
            tag(1006, &h);
            left = int32_t(std::clamp<int64_t>(l, INT32_MIN / 2, INT32_MAX / 2));
            top = int32_t(std::clamp<int64_t>(t, INT32_MIN / 2, INT32_MAX / 2));
            w = std::clamp<int64_t>(w, INT32_MIN / 2, INT32_MAX / 2);
            h = std::clamp<int64_t>(h, INT32_MIN / 2, INT32_MAX / 2);
        }
        m_rcValid = ClipValid(_QELZRECT{left, top, int32_t(left + w), int32_t(top + h)}, m_rcImage);
    }
    // Raw info.
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        raw.m_bValidVirticalTMC = true;
        raw.m_nVirticalTMC1 = 0;
        raw.m_nVirticalTMC2 = 0;
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = (listed && camera != 8) ? 1.93 : 1.0;
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = 1.0;
        raw.m_WBCamera.m_dGainB = 1.0;
        st = SetRawInfo(info, raw);
        if (st != 0) return st;
    }
    // Strips and sample layout.
    m_StripOffsets.DeleteFunc();
    m_StripByteCounts.DeleteFunc();
    st = kodak->GetSubStripOffsets(&m_StripOffsets, n);
    if (st != 0) return st;
    m_nRowsPerStrip = kodak->GetSubRowsPerStrip(n);
    if (m_nRowsPerStrip <= 0) return -1;
    m_nBitsPerSample = kodak->GetSubBitsPerSample(n);
    if (m_nBitsPerSample != 12 && m_nBitsPerSample != 16) return -1;
    if (kodak->GetSubSamplesPerPixel(n) != (m_nSubImageNo == 0 ? 1 : 3)) return -1;
    const int32_t topLeft = kodak->GetSubCFATopLeftColor(n);
    m_nColorAddress = topLeft >= 1 && topLeft <= 3 ? topLeft : 0;
    m_bSwapBytes = kodak->IsIndeanBig() != 0;
    m_nCompression = kodak->GetSubCompression(n);
    m_nPhotometric = kodak->GetSubPhotometricInterpretation(n);
    _PIXEL_FORMAT out = TD::PF_BGR48;
    const bool colour = m_nPhotometric == kPhotometricYCbCr || m_nPhotometric == kPhotometricRGB;
    const bool known = m_nCompression == kCompressionKodak || m_nCompression == kCompressionNone;
    if (m_nSubImageNo == 0 && m_nCompression == kCompressionKodak && m_nPhotometric == kPhotometricCFA) {
        if (requested == TD::PF_BGR48) return -1;
        out = requested == TD::PF_DEFAULT ? TD::PF_BAYER : requested;
        if (kodak->GetSubStripByteCounts(&m_StripByteCounts, n) != 0) return -1;
    } else {
        if (!colour || !known) return -1;
        if (m_nSubImageNo == 0 && requested != TD::PF_DEFAULT && requested != TD::PF_BGR48) return -1;
        if (kodak->GetSubStripByteCounts(&m_StripByteCounts, n) != 0) m_StripByteCounts.DeleteFunc();
    }
    if (format) *format = out;
    // Linearisation table.
    m_LinearizationTable.DeleteFunc();
    {
        QelZTiffExifTag t;
        QelZBuffer<uint16_t> values;
        if (kodak->SearchMakerNoteTag(&t, kLinearizationTag) == 0 && t.m_FieldType == QelZTiffExifTypeDefine::TYPE_SHORT &&
            t.GetSHORT(&values) == 0 && values.GetCount() > 0) {
            if (!m_LinearizationTable.NewFunc(4096, 1)) return -1;
            const int32_t k = std::min<int32_t>(values.GetCount(), 4096);
            uint16_t* d = m_LinearizationTable.GetData();
            std::memcpy(d, values.GetData(), size_t(k) * 2);
            std::fill(d + k, d + 4096, values.GetData()[k - 1]);
        }
    }
    // One raw or decoded line, and room for the packed bytes of a whole 12-bit row.
    const int64_t lineBytes = out == TD::PF_BAYER ? 2 * int64_t(width) : 6 * int64_t(width);
    if (!MakeBuffer(std::max<int64_t>(lineBytes, (12 * int64_t(width) + 7) / 8 + 3))) return -1;
    return 0;
}

int16_t QelEISInputBayerDCR::CloseInternal() {
    ReleaseDecompressor();
    m_LineBuffer.DeleteFunc();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sequential read

int16_t QelEISInputBayerDCR::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    int16_t st = QelEISInputBayerBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    if (m_nCompression != kCompressionKodak) return 0;
    ReleaseDecompressor();
    st = -1;
    if (m_StripOffsets.GetCount() > 0 && m_StripByteCounts.GetCount() > 0 &&
        m_StripOffsets.GetData()[0] <= uint32_t(INT32_MAX) && m_StripByteCounts.GetData()[0] <= uint32_t(INT32_MAX)) {
        st = QelZStorageTools::SeekStorage(m_pStorage, int32_t(m_StripOffsets.GetData()[0]), QelZStorage::FROM_BEGIN);
        if (st == 0) {
            QelZDecompressorKodak* d = new (std::nothrow) QelZDecompressorKodak();
            if (!d) {
                st = -1;
            } else {
                m_Decompressor = QelZObjContainer<QelZDecompressorKodak>(d);
                st = d->Open(m_pStorage, int32_t(m_StripByteCounts.GetData()[0]),
                             QelZTiffExifTypeDefine::_PHOTOMETRICINTERPRETATION(m_nPhotometric),
                             QelZSize(m_rcImage.right - m_rcImage.left, m_rcImage.bottom - m_rcImage.top),
                             m_bSwapBytes ? 1 : 0);
                if (st == 0) {
                    m_nNextLine = 0;
                    if (m_LinearizationTable.GetCount() == 4096)
                        d->SetLinearizationTable(m_LinearizationTable.GetData(), 4096);
                    return 0;
                }
            }
        }
    }
    ReleaseDecompressor();
    QelEISInputBayerBase::CloseSequentialRead();
    return st;
}

int16_t QelEISInputBayerDCR::CloseSequentialRead() {
    ReleaseDecompressor();
    return QelEISInputBayerBase::CloseSequentialRead();
}

// ---------------------------------------------------------------------------------------------
// Lines

int16_t QelEISInputBayerDCR::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT format,
                                             const QelZRect& imageRect, const QelZRect& readRect,
                                             const _QELZPIXEL64&, const _QELZPIXEL64&, int32_t row) {
    if (!out) return 0;
    if (m_nRowsPerStrip <= 0 || row < 0) return -1;
    if (row / m_nRowsPerStrip >= m_StripOffsets.GetCount()) return -1;
    const int32_t width = imageRect.right - imageRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x0 < 0 || x0 + n > width) return -1;
    if (m_nCompression == kCompressionKodak) return ReadCompressed(out, format, width, x0, n, row);
    return ReadUncompressed(storage, out, format, width, x0, n, row);
}

int16_t QelEISInputBayerDCR::ReadCompressed(void* out, _PIXEL_FORMAT format, int32_t width, int32_t x0, int32_t n,
                                            int32_t row) {
    QelZDecompressorKodak* d = m_Decompressor.Get();
    uint16_t* line = reinterpret_cast<uint16_t*>(m_LineBuffer.GetData());
    if (!d || !line) return -1;
    const int32_t perPixel = m_nPhotometric == kPhotometricCFA ? 1 : 3;
    if (int64_t(width) * perPixel * 2 > m_LineBuffer.GetCount()) return -1;
    if (row < m_nNextLine) return -1;
    if (row > m_nNextLine) {
        QelYProgressCancel cancel(m_pProgress);
        cancel.SetInterval(1);
        while (row > m_nNextLine) {
            if (cancel.CheckCancel()) return 1;
            const int16_t st = d->Read(line, width);
            if (st != 0) return st;
            ++m_nNextLine;
        }
    }
    const int16_t st = d->Read(line, width);
    if (st != 0) return st;
    uint16_t* dst = static_cast<uint16_t*>(out);
    if (format == TD::PF_BGR48 && m_nPhotometric == kPhotometricYCbCr) {
        const uint16_t* table = m_LinearizationTable.GetCount() == 4096 ? m_LinearizationTable.GetData() : nullptr;
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t* p = line + 3 * (x0 + i);
            ConvertYCC(dst + 3 * i, int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), table);
        }
    } else if (format == TD::PF_BGR48 && m_nPhotometric == kPhotometricRGB) {
        std::memcpy(dst, line + 3 * x0, size_t(n) * 6);
    } else if (format == TD::PF_BAYER && m_nPhotometric == kPhotometricCFA) {
        std::memcpy(dst, line + x0, size_t(n) * 2);
    }
    ++m_nNextLine;
    return 0;
}

int16_t QelEISInputBayerDCR::ReadUncompressed(QelZStorage* storage, void* out, _PIXEL_FORMAT format, int32_t width,
                                              int32_t x0, int32_t n, int32_t row) {
    const int32_t s = row / m_nRowsPerStrip;
    const int32_t r = row % m_nRowsPerStrip;
    const int64_t strip = m_StripOffsets.GetData()[s];
    uint16_t* dst = static_cast<uint16_t*>(out);
    if (format == TD::PF_BGR48) {
        if (m_nBitsPerSample != 16) return -1;
        const int16_t st = QelERawPacking::ReadSpan(storage, strip + (int64_t(width) * r + x0) * 6, int64_t(n) * 6,
                                                    reinterpret_cast<uint8_t*>(dst));
        if (st != 0) return st;
        for (int32_t i = 0; i < n; ++i) {
            uint16_t* p = dst + 3 * i;
            if (m_bSwapBytes)
                for (int c = 0; c < 3; ++c) p[c] = uint16_t(p[c] >> 8 | p[c] << 8);
            std::swap(p[0], p[2]);
        }
        return 0;
    }
    if (format == TD::PF_BAYER && m_nBitsPerSample == 12) {
        if (!m_LineBuffer.GetData()) return -1;
        const int64_t rowBytes = (12 * int64_t(width) + 7) / 8;
        int64_t first = 0, end = 0;
        QelERawPacking::Pairs12Range(x0, n, &first, &end);
        if (end - first > m_LineBuffer.GetCount()) return -1;
        const int16_t st =
            QelERawPacking::ReadSpan(storage, strip + rowBytes * r + first, end - first, m_LineBuffer.GetData());
        if (st != 0) return st;
        QelERawPacking::Pairs12(dst, m_LineBuffer.GetData(), x0, n);
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Recogniser

QelZFileFormatChecker* QelEISInputBayerDCR::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerDCR();
}

QelZString QelEISInputBayerDCR::ZizuvoroGetFileExtSelf() const { return QelZString("DCR"); }

bool QelEISInputBayerDCR::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifKodak::PreCheckDCR(head) == 0;
}

bool QelEISInputBayerDCR::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifKodak kodak;
    int32_t length = -1;
    if (kodak.IsValidDCR(&storage, &length) != 0) return false;
    value = uint64_t(int64_t(length));
    return true;
}
