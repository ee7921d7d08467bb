#include "qele/raw/QelEISInputBayerSR2.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPacking.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/makernote/QelZTiffExifSony.h"

namespace {
using TD = QelEImageTypeDefine;
}  // namespace

QelEISInputBayerSR2::QelEISInputBayerSR2() : m_rcValid{0, 0, 0, 0}, m_nDataOffset(0), m_nRowsPerStrip(0), m_nColorAddress(1), m_bBigEndian(false) {
    QelZTiffExifSony sony;
    SetTiffExif(&sony);
}

QelEISInputBayerSR2::~QelEISInputBayerSR2() { Close(); }

QelEImageServerInput* QelEISInputBayerSR2::NewMySelf() const { return new (std::nothrow) QelEISInputBayerSR2(); }

int16_t QelEISInputBayerSR2::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 120) return -1;
    const QelZTiffExifSony* sony = static_cast<const QelZTiffExifSony*>(model);
    const int32_t W = sony->GetRawImageWidth();
    const int32_t H = sony->GetRawImageHeight();
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, W, H};
    // The fixed valid area, clipped to the image like every other input's.
    {
        _QELZRECT v{std::min(16, W), std::min(8, H), std::min(3904, W), std::min(2600, H)};
        if (v.right <= v.left || v.bottom <= v.top) v = _QELZRECT{0, 0, 0, 0};
        m_rcValid = v;
    }
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = 1.26;
        double r = 1.0, b = 1.0;
        if (sony->GetWhiteBalance(&r, &b) != 0) r = b = 1.0;
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = r;
        raw.m_WBCamera.m_dGainB = b;
        raw.m_bValidOBLevel = true;
        for (uint16_t& v : raw.m_nOBLevel) v = 512;
        raw.m_CM[0] = QelERawInfoCM();
        raw.m_CM[0].m_bValid = true;
        if (SetRawInfo(info, raw) != 0) return -1;
    }
    QelZTiffExifIFD ifd;
    if (sony->GetSubIFD(&ifd, 0) == 0) {
        QelZBuffer<uint32_t> offsets;
        if (ifd.GetStripOffsets(&offsets) != 0 || offsets.GetCount() != 1 || offsets.GetData()[0] > uint32_t(INT32_MAX))
            return -1;
        m_nDataOffset = int32_t(offsets.GetData()[0]);
    }
    m_nRowsPerStrip = sony->GetRowsPerStrip(0);
    if (m_nRowsPerStrip <= 0) return -1;
    m_nColorAddress = 1;
    m_bBigEndian = sony->IsIndeanBig() != 0;
    if (format) *format = requested == TD::PF_GRAY16 ? TD::PF_GRAY16 : TD::PF_BAYER;
    return 0;
}

int16_t QelEISInputBayerSR2::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t row) {
    if (!out) return 0;
    const int32_t W = imageRect.right - imageRect.left;
    const int32_t x = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x < 0 || x + n > W || row < 0 || m_nRowsPerStrip <= 0) return -1;
    const int64_t at = m_nDataOffset + (int64_t(row % m_nRowsPerStrip) * W + x) * 2;
    uint16_t* dst = static_cast<uint16_t*>(out);
    const int16_t st = QelERawPacking::ReadSpan(storage, at, 2 * int64_t(n), reinterpret_cast<uint8_t*>(dst));
    if (st != 0) return st;
    // The samples are 16-bit words in the file's byte order (little-endian: the pre-check admits
    // only "II" files), as the camera writes them.
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(dst + i);
        dst[i] = m_bBigEndian ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
    }
    return 0;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerSR2::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || model->GetObjectType() != 120) return result;
    const QelZTiffExifSony* sony = static_cast<const QelZTiffExifSony*>(model);
    int32_t at = -1;
    if (kind & 0x000F00F1) at = sony->GetThumbnailJpegOffset();
    else if (kind & 0x00F00700) at = sony->GetScreennailJpegOffset();
    else return result;
    if (at < 0) return result;
    QelEImageServer* node =
        CreateSubImageISFromJPEG(storage, QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1), at, pyramid);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

QelZFileFormatChecker* QelEISInputBayerSR2::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerSR2();
}

QelZString QelEISInputBayerSR2::ZizuvoroGetFileExtSelf() const { return QelZString("SR2"); }

bool QelEISInputBayerSR2::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifSony::PreCheckSR2(head) == 0;
}

bool QelEISInputBayerSR2::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifSony sony;
    int32_t length = -1;
    if (sony.IsValidSR2(&storage, &length) != 0) return false;
    value = uint64_t(int64_t(length));
    return true;
}
