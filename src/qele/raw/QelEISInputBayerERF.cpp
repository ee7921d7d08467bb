#include "qele/raw/QelEISInputBayerERF.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPacking.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/makernote/QelZTiffExifEpson.h"

namespace {
using TD = QelEImageTypeDefine;
}  // namespace

QelEISInputBayerERF::QelEISInputBayerERF()
    : m_rcValid{0, 0, 0, 0}, m_nColorAddress(0), m_nRowsPerStrip(0), m_nBitsPerSample(0) {
    QelZTiffExifEpson epson;
    SetTiffExif(&epson);
}

QelEISInputBayerERF::~QelEISInputBayerERF() { Close(); }

QelEImageServerInput* QelEISInputBayerERF::NewMySelf() const { return new (std::nothrow) QelEISInputBayerERF(); }

int16_t QelEISInputBayerERF::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 90) return -1;
    const QelZTiffExifEpson* epson = static_cast<const QelZTiffExifEpson*>(model);
    const int32_t W = epson->GetSubImageWidth(0);
    const int32_t H = epson->GetSubImageLength(0);
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, W, H};
    // Valid area: the output size centred, or at (23, 15) on the R-D1 bodies.
    {
        const int64_t OW = epson->GetOutputImageWidth(), OH = epson->GetOutputImageHeight();
        int64_t left = (W - OW) / 2, top = (H - OH) / 2;
        if (uint32_t(epson->GetCameraID()) <= 2u) left = 23, top = 15;
        auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        m_rcValid = ClipValidRect(_QELZRECT{c(left), c(top), c(left + OW), c(top + OH)}, W, H);
    }
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        raw.m_bValidVirticalTMC = true;
        raw.m_nVirticalTMC1 = 0;
        raw.m_nVirticalTMC2 = 0;
        double r = 1.0, b = 1.0, g = 1.0;
        epson->GetWhiteBalance(&r, &b, &g);
        raw.m_bValidBrightnessGain = true;
        raw.m_dBrightnessGain = g;
        raw.m_WBCamera.m_bValid = true;
        raw.m_WBCamera.m_dGainR = r;
        raw.m_WBCamera.m_dGainB = b;
        uint16_t ob[4] = {0, 0, 0, 0};
        if (epson->GetOBCorrect(ob) == 0) {
            raw.m_bValidOBLevel = true;
            for (int i = 0; i < 4; ++i) raw.m_nOBLevel[i] = ob[i];
        }
        const int32_t cs = epson->GetColorSpace4Develop();
        if (cs == 1 || cs == 2) {
            raw.m_CS[0].m_bValid = true;
            raw.m_CS[0].m_nColorSpace = cs == 1 ? 0 : 1;
            raw.m_CS[0].m_strName = QelZString("");
        }
        st = SetRawInfo(info, raw);
        if (st != 0) return st;
    }
    m_StripOffsets.DeleteFunc();
    st = epson->GetSubStripOffsets(&m_StripOffsets, 0);
    if (st != 0) return st;
    m_nRowsPerStrip = epson->GetSubRowsPerStrip(0);
    if (m_nRowsPerStrip <= 0) return -1;
    m_nBitsPerSample = epson->GetSubBitsPerSample(0);
    if (m_nBitsPerSample != 12 || epson->GetSubSamplesPerPixel(0) != 1) return -1;
    const int32_t topLeft = epson->GetSubCFATopLeftColor(0);
    m_nColorAddress = topLeft >= 1 && topLeft <= 3 ? topLeft : 0;
    const int32_t compression = epson->GetSubCompression(0);
    if (compression != -1 && compression != INT32_MIN && compression != 32769) return -1;
    // Room for the blocks of a whole row.
    const int64_t bytes = std::max<int64_t>(2 * int64_t(W), QelERawPacking::TenIn16RowBytes(W));
    if (bytes > INT32_MAX || !m_LineBuffer.NewFunc(int32_t(bytes), 1)) return -1;
    if (format) *format = requested == TD::PF_GRAY16 ? TD::PF_GRAY16 : TD::PF_BAYER;
    return 0;
}

int16_t QelEISInputBayerERF::CloseInternal() {
    m_LineBuffer.DeleteFunc();
    return 0;
}

int16_t QelEISInputBayerERF::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t row) {
    if (!out) return 0;
    const int32_t W = imageRect.right - imageRect.left;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x0 < 0 || x0 + n > W || row < 0 || m_nRowsPerStrip <= 0) return -1;
    const int32_t s = row / m_nRowsPerStrip, r = row % m_nRowsPerStrip;
    if (s >= m_StripOffsets.GetCount() || !m_LineBuffer.GetData()) return -1;
    int64_t first = 0, end = 0;
    QelERawPacking::TenIn16Range(x0, n, &first, &end);
    if (end - first > m_LineBuffer.GetCount()) return -1;
    const int64_t at = int64_t(m_StripOffsets.GetData()[s]) + int64_t(r) * QelERawPacking::TenIn16RowBytes(W) + first;
    const int16_t st = QelERawPacking::ReadSpan(storage, at, end - first, m_LineBuffer.GetData());
    if (st != 0) return st;
    QelERawPacking::TenIn16(static_cast<uint16_t*>(out), m_LineBuffer.GetData(), x0, n);
    return 0;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerERF::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || !(kind & 0x000F00F1)) return result;
    return CreateSubImageISFromIFD0(storage, model, pyramid, TD::PF_DEFAULT);
}

int16_t QelEISInputBayerERF::GetUniqKomaInfo(QelZCacheManKey* key, uint8_t* flag, const QelZTiffExif* exif, int32_t) {
    if (!key || !flag || !exif || exif->GetObjectType() != 90) return -1;
    const QelZTiffExifEpson* epson = static_cast<const QelZTiffExifEpson*>(exif);
    for (const char* p = "EPSON"; *p; ++p) key->Append16(uint16_t(int16_t(*p)));
    const int32_t id = epson->GetCameraID();
    if (id != -1 && id != -2) key->Append32(uint32_t(id));
    double r = 1.0, b = 1.0;
    if (epson->GetWhiteBalance(&r, &b, nullptr) == 0) {
        key->SetFLT64(r);
        key->SetFLT64(b);
    }
    *flag = 1;
    return 0;
}

QelZFileFormatChecker* QelEISInputBayerERF::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerERF();
}

QelZString QelEISInputBayerERF::ZizuvoroGetFileExtSelf() const { return QelZString("ERF"); }

bool QelEISInputBayerERF::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(512);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 512);
    return QelZTiffExifEpson::PreCheckERF(head) == 0;
}

bool QelEISInputBayerERF::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifEpson epson;
    int32_t length = -1;
    if (epson.IsValidERF(&storage, &length) != 0) return false;
    value = uint64_t(int64_t(length));
    return true;
}
