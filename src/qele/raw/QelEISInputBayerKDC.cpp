#include "qele/raw/QelEISInputBayerKDC.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/makernote/QelZTiffExifKodakKDC.h"

namespace {
using TD = QelEImageTypeDefine;
}  // namespace

QelEISInputBayerKDC::QelEISInputBayerKDC() {
    QelZTiffExifKodakKDC kdc;
    SetTiffExif(&kdc);
}

QelEISInputBayerKDC::~QelEISInputBayerKDC() = default;

QelEImageServerInput* QelEISInputBayerKDC::NewMySelf() const { return new (std::nothrow) QelEISInputBayerKDC(); }

int16_t QelEISInputBayerKDC::SetIntermediateSubImageNo(int32_t n) { return n == 0 ? 0 : -1; }

int16_t QelEISInputBayerKDC::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    ReleaseDecompressor();
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER &&
        requested != TD::PF_BGR48)
        return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 101) return -1;
    const QelZTiffExifKodakKDC* kdc = static_cast<const QelZTiffExifKodakKDC*>(model);
    const int32_t width = kdc->GetExifPixelXDimension();
    const int32_t height = kdc->GetExifPixelYDimension();
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return -1;
    m_rcImage = _QELZRECT{0, 0, width, height};
    if (imageRect) *imageRect = m_rcImage;
    int32_t right = 0, bottom = 0;
    switch (kdc->GetCameraID()) {
        case 3: right = 2600, bottom = 1946; break;
        case 4: right = 3272, bottom = 2450; break;
        default: return -1;
    }
    m_rcValid = ClipValid(_QELZRECT{8, 2, right, bottom}, m_rcImage);
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        raw.m_bValidVirticalTMC = true;
        raw.m_nVirticalTMC1 = 0;
        raw.m_nVirticalTMC2 = 0;
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = 1.1;
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = 1.0;
        raw.m_WBCamera.m_dGainB = 1.0;
        st = SetRawInfo(info, raw);
        if (st != 0) return st;
    }
    m_StripOffsets.DeleteFunc();
    st = kdc->GetSubStripOffsetsKDC(&m_StripOffsets);
    if (st != 0) return st;
    m_nBitsPerSample = 12;
    m_nRowsPerStrip = height;
    m_nColorAddress = 3;
    m_nCompression = 1;
    m_nPhotometric = 32803;
    m_bSwapBytes = kdc->IsIndeanBig() != 0;
    // The one strip: W * H * 3 / 2 bytes, which must lie in the file.
    const int64_t stripBytes = int64_t(width) * height * 3 / 2;
    if (stripBytes > INT32_MAX) return -1;
    if (m_StripOffsets.GetCount() > 0 && int64_t(m_StripOffsets.GetData()[0]) + stripBytes > storage->GetLength())
        return -1;
    if (!m_StripByteCounts.NewFunc(1, 1)) return -1;
    m_StripByteCounts.GetData()[0] = uint32_t(stripBytes);
    const int64_t lineBytes = requested == TD::PF_BAYER ? 2 * int64_t(width) : 6 * int64_t(width);
    if (!MakeBuffer(std::max<int64_t>(lineBytes, (12 * int64_t(width) + 7) / 8 + 3))) return -1;
    return 0;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerKDC::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result;
    if (!model) return result;
    const _ORIENTATION orientation = QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1);
    if (kind & 0xF00700) return CreateSubImageISFromIFD0(storage, model, pyramid, TD::PF_BGRA32);
    if (kind & 0xF00F1) {
        if (model->GetObjectType() != 101) return result;
        const int32_t at = static_cast<const QelZTiffExifKodakKDC*>(model)->GetScreennailJpegOffset();
        if (at < 0 || QelZStorageTools::SeekStorage(storage, at, QelZStorage::FROM_BEGIN) != 0) return result;
        QelZTiffExif plain;
        if (plain.Read(storage) != 0) return result;
        const int32_t thumb = plain.GetJpegInterchangeFormat(1);
        if (thumb == INT32_MIN) return result;
        const int64_t offset = int64_t(thumb) + int64_t(plain.GetTiffHeaderOffset());
        if (offset < 0 || offset > INT32_MAX) return result;
        QelEImageServer* node = CreateSubImageISFromJPEG(storage, orientation, int32_t(offset), pyramid);
        if (node) result = QelZObjContainer<QelEImageServer>(node);
    }
    return result;
}

QelZFileFormatChecker* QelEISInputBayerKDC::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerKDC();
}

QelZString QelEISInputBayerKDC::ZizuvoroGetFileExtSelf() const { return QelZString("KDC"); }

bool QelEISInputBayerKDC::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifKodakKDC::PreCheckKDC(head) == 0;
}

bool QelEISInputBayerKDC::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifKodakKDC kdc;
    int32_t length = -1;
    if (kdc.IsValidKDC(&storage, &length) != 0) return false;
    value = uint64_t(int64_t(length));
    return true;
}
