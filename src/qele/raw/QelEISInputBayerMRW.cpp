#include "qele/raw/QelEISInputBayerMRW.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPacking.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/io/QelZStorage.h"
#include "qelz/makernote/QelZTiffExifMinolta.h"

namespace {
using TD = QelEImageTypeDefine;
}  // namespace

QelEISInputBayerMRW::QelEISInputBayerMRW()
    : m_rcValid{0, 0, 0, 0}, m_nBitsPerSample(0), m_nDataOffset(0), m_bBigEndian(true), m_nCameraID(-1) {
    QelZTiffExifMinolta minolta;
    SetTiffExif(&minolta);
}

QelEISInputBayerMRW::~QelEISInputBayerMRW() { Close(); }

QelEImageServerInput* QelEISInputBayerMRW::NewMySelf() const { return new (std::nothrow) QelEISInputBayerMRW(); }

QelEISInputBayerMRW::_COLORADDRESS QelEISInputBayerMRW::GetColorAddress() const {
    if (m_nCameraID == 100) return 3;
    return m_nBitsPerSample == 16 ? 0 : 1;
}

int16_t QelEISInputBayerMRW::OpenInternal(QelZStorage* storage, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                          _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                          QelEImageInfo* info) {
    int16_t st = QelEISInputBayerBase::OpenInternal(storage, requested, format, imageRect, min, max, info);
    if (st != 0 || !info) return st;
    if (requested != TD::PF_DEFAULT && requested != TD::PF_GRAY16 && requested != TD::PF_BAYER) return -1;
    const QelZTiffExif* model = info->GetConstTiffExif();
    if (!model || model->GetObjectType() != 60) return -1;
    const QelZTiffExifMinolta* minolta = static_cast<const QelZTiffExifMinolta*>(model);
    _QELZTIFFEXIFMINOLTA_CAMERA_SETTING settings{};
    const bool haveSettings = minolta->GetCameraSetting(&settings) == 0;
    m_nCameraID = minolta->GetCameraID();
    const int32_t W = minolta->GetRawImageWidth();
    const int32_t H = minolta->GetRawImageHeight();
    // Sides beyond 65536 are refused: the line buffers are sized by the width.
    if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, W, H};
    int32_t VW = uint16_t(minolta->GetRawValidImageWidth());
    int32_t VH = uint16_t(minolta->GetRawValidImageHeight());
    if (VW == 0 || VH == 0) return -1;
    if (haveSettings && (settings.value[37] == 0 || settings.value[37] == 1) && VH > 1920) VH = 1920;
    {
        int32_t left = 14, top = 1;
        if (m_nCameraID != 100) {
            left = W - VW;
            top = (H - VH) / 2;
        }
        m_rcValid = ClipValidRect(_QELZRECT{left, top, left + VW, top + VH}, W, H);
    }
    // The sample layout decides the colour address, which the WBG pairing needs.
    m_nBitsPerSample = 0;
    if (minolta->GetRawImageBytes(&m_nBitsPerSample) <= 0) m_nBitsPerSample = 0;
    {
        QelERawInfo raw;
        if (const QelERawInfo* attached = GetRawInfo(info)) raw = *attached;
        if (haveSettings) {
            const double R = settings.value[28] / 256.0, G = settings.value[29] / 256.0, B = settings.value[30] / 256.0;
            raw.m_bValidBrightnessGain = true;
            raw.m_dBrightnessGain = G;
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = G != 0 ? R / G : 1.0;
            raw.m_WBCamera.m_dGainB = G != 0 ? B / G : 1.0;
        } else if (minolta->IsEnableWBG()) {
            double red = 1.0, blue = 1.0, green = 1.0;
            QelZBuffer<int16_t> gains;
            QelZBuffer<uint8_t> shifts;
            if (minolta->GetWBGValueGain(&gains) == 0 && minolta->GetWBGValueShift(&shifts) == 0 &&
                gains.GetCount() >= 4 && shifts.GetCount() >= 4) {
                double c[4];
                for (int i = 0; i < 4; ++i) c[i] = gains.GetData()[i] / double(int64_t(64) << (shifts.GetData()[i] & 31));
                const int32_t address = GetColorAddress();
                if (address == 1 && c[1] != 0 && c[2] != 0) {
                    red = c[0] / c[1], blue = c[3] / c[2], green = (c[1] + c[2]) / 2;
                } else if (address == 3 && c[3] != 0 && c[0] != 0) {
                    red = c[2] / c[3], blue = c[1] / c[0], green = (c[3] + c[0]) / 2;
                }
            }
            raw.m_bValidBrightnessGain = true;
            raw.m_dBrightnessGain = green;
            raw.m_WBCamera.m_bValid = true;
            raw.m_WBCamera.m_dGainR = red;
            raw.m_WBCamera.m_dGainB = blue;
        }
        raw.m_bValidVirticalTMC = true;
        raw.m_nVirticalTMC1 = 0;
        raw.m_nVirticalTMC2 = 0;
        raw.m_CM[0] = QelERawInfoCM();
        raw.m_CM[0].m_bValid = true;
        st = SetRawInfo(info, raw);
        if (st != 0) return st;
    }
    m_bBigEndian = minolta->IsIndeanBig() != 0;
    // The raw data follow the container's blocks, at the position the reader gives.
    m_nDataOffset = minolta->GetRawImageOffset();
    if (m_nDataOffset <= 0) return -1;
    m_LineBuffer.DeleteFunc();
    if (m_nBitsPerSample == 12) {
        // A whole packed row and the bytes of an odd start.
        if (!m_LineBuffer.NewFunc(int32_t((12 * int64_t(W) + 7) / 8 + 3), 1)) return -1;
    } else if (m_nBitsPerSample != 16) {
        return -1;
    }
    if (format) *format = requested == TD::PF_GRAY16 ? TD::PF_GRAY16 : TD::PF_BAYER;
    return 0;
}

int16_t QelEISInputBayerMRW::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                             const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                             int32_t row) {
    if (!out) return 0;
    const int32_t W = imageRect.right - imageRect.left;
    const int32_t x = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (n <= 0 || x < 0 || x + n > W || row < 0) return -1;
    uint16_t* dst = static_cast<uint16_t*>(out);
    if (m_nBitsPerSample != 12) {
        const int16_t st = QelERawPacking::ReadSpan(storage, m_nDataOffset + (int64_t(W) * row + x) * 2, 2 * int64_t(n),
                                                    reinterpret_cast<uint8_t*>(dst));
        if (st != 0) return st;
        if (m_bBigEndian)
            for (int32_t i = 0; i < n; ++i) dst[i] = uint16_t(dst[i] >> 8 | dst[i] << 8);
        return 0;
    }
    if (!m_LineBuffer.GetData()) return -1;
    const int64_t rowBytes = (12 * int64_t(W) + 7) / 8;
    int64_t first = 0, end = 0;
    QelERawPacking::Pairs12Range(x, n, &first, &end);
    if (end - first > m_LineBuffer.GetCount()) return -1;
    const int16_t st =
        QelERawPacking::ReadSpan(storage, m_nDataOffset + rowBytes * row + first, end - first, m_LineBuffer.GetData());
    if (st != 0) return st;
    QelERawPacking::Pairs12(dst, m_LineBuffer.GetData(), x, n);
    return 0;
}

QelZObjContainer<QelEImageServer> QelEISInputBayerMRW::CreateSubImageISInternal(QelZStorage* storage,
                                                                                const QelZTiffExif* model,
                                                                                _SUBIMAGE_KIND kind, int32_t pyramid) {
    QelZObjContainer<QelEImageServer> result =
        QelEISInputBayerBase::CreateSubImageISInternal(storage, model, kind, pyramid);
    if (result.Get() || !model || model->GetObjectType() != 60 || !(kind & 0x00F00700)) return result;
    const int32_t at = static_cast<const QelZTiffExifMinolta*>(model)->GetScreennailJpegOffset();
    if (at < 0) return result;
    QelEImageServer* node =
        CreateSubImageISFromJPEG(storage, QelZTiffExif::ConvOrientation(model->GetOrientation(0), 1), at, pyramid);
    if (node) result = QelZObjContainer<QelEImageServer>(node);
    return result;
}

QelZFileFormatChecker* QelEISInputBayerMRW::ZizuvoroNewInstanceSelf() {
    return new (std::nothrow) QelEISInputBayerMRW();
}

QelZString QelEISInputBayerMRW::ZizuvoroGetFileExtSelf() const { return QelZString("MRW"); }

bool QelEISInputBayerMRW::ZizuvoroPreCheckSelf(const unsigned char* bytes) {
    if (!bytes) return false;
    QelZBuffer<uint8_t> head(256);
    if (!head.GetData()) return false;
    std::memcpy(head.GetData(), bytes, 256);
    return QelZTiffExifMinolta::PreCheckMRW(head) == 0;
}

bool QelEISInputBayerMRW::ZizuvoroCheckSelf(QelZStorage& storage, uint64_t& value) {
    QelZTiffExifMinolta minolta;
    int32_t end = -1;
    if (minolta.IsValidMRW(&storage, &end) != 0) return false;
    value = uint64_t(int64_t(end));
    return true;
}
