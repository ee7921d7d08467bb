#include "qele/raw/QelEISInputBayerGP.h"

#include <algorithm>
#include <new>

#include "qele/node/QelEImageInfo.h"
#include "qele/raw/QelERawInfo.h"
#include "qele/raw/QelERawPlane.h"
#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifIFD.h"

QelEISInputBayerGP::QelEISInputBayerGP()
    : m_nHeaderBytes(0),
      m_nWidth(0),
      m_nHeight(0),
      m_nLineBytes(0),
      m_nRawPixelFormat(QelERawPlane::kFormat12PackedA),
      m_nColorAddress(0),
      m_nBlackLevel{0, 0, 0, 0},
      m_nMaxLevel(0),
      m_rcValid{0, 0, 0, 0},
      m_dShading{0, 0, 0} {}

QelEISInputBayerGP::~QelEISInputBayerGP() { Close(); }

QelEImageServerInput* QelEISInputBayerGP::NewMySelf() const { return new (std::nothrow) QelEISInputBayerGP(); }

int16_t QelEISInputBayerGP::SetFileData(int32_t headerBytes, int32_t width, int32_t height, _RAWPIXEL_FORMAT format,
                                        _COLORADDRESS colorAddress, const uint16_t* blackLevels, int32_t maxLevel,
                                        const _QELZRECT* validRect, int32_t lineBytes, double sensorSize,
                                        double focalLength, double focalLength35) {
    m_nHeaderBytes = headerBytes;
    m_nWidth = width;
    m_nHeight = height;
    m_nRawPixelFormat = format;
    m_nColorAddress = colorAddress;
    for (int i = 0; i < 4; ++i) m_nBlackLevel[i] = blackLevels ? blackLevels[i] : 0;
    m_nMaxLevel = maxLevel;
    m_rcValid = validRect ? *validRect : _QELZRECT{0, 0, width, height};
    m_nLineBytes = lineBytes > 0 ? lineBytes : QelERawPlane::DefaultRowBytes(format, width);
    return SetShadingFileData(sensorSize, focalLength, focalLength35);
}

int16_t QelEISInputBayerGP::SetShadingFileData(double sensorSize, double focalLength, double focalLength35) {
    m_dShading[0] = sensorSize;
    m_dShading[1] = focalLength;
    m_dShading[2] = focalLength35;
    if (QelEImageInfo* info = GetImageInfoPtr()) info->SetShadingCos4(sensorSize, focalLength, focalLength35);
    return 0;
}

int16_t QelEISInputBayerGP::OpenInternal(QelZStorage*, _PIXEL_FORMAT requested, _PIXEL_FORMAT* format,
                                         _QELZRECT* imageRect, _QELZPIXEL64* min, _QELZPIXEL64* max,
                                         QelEImageInfo* info) {
    if (requested == QelEImageTypeDefine::PF_DEFAULT) requested = QelEImageTypeDefine::PF_BAYER;
    if (requested != QelEImageTypeDefine::PF_GRAY16 && requested != QelEImageTypeDefine::PF_BAYER &&
        requested != QelEImageTypeDefine::PF_BGR48)
        return -1;
    if (format) *format = requested;
    if (min) *min = _QELZPIXEL64{0, 0, 0, 0};
    if (max) *max = _QELZPIXEL64{4095, 4095, 4095, 4095};
    if (!m_pExif && SetTiffExif(nullptr) != 0) return -1;
    if (m_pExif->GetIFDCount() <= 0) m_pExif->InsertIFD(QelZTiffExifIFD(), 0);
    m_pExif->InsertOrReplaceModel("GP Camera", 0);
    if (info) {
        info->SetTiffExif(m_pExif);
        info->SetPixelFormatII(QelEImageTypeDefine::PF_BAYER);
    }
    if (requested == QelEImageTypeDefine::PF_BGR48 || m_nWidth < 1 || m_nHeight < 1) return -1;
    // Every sample is divided by the maximum level.
    if (m_nMaxLevel <= 0) return -1;
    if (imageRect) *imageRect = _QELZRECT{0, 0, m_nWidth, m_nHeight};
    m_rcValid = ClipValidRect(m_rcValid, m_nWidth, m_nHeight);

    const QelERawInfo* current = GetRawInfo(info);
    QelERawInfo raw = current ? *current : QelERawInfo();
    raw.m_bValidOBLevel = true;
    std::copy(m_nBlackLevel, m_nBlackLevel + 4, raw.m_nOBLevel);
    raw.m_bValidBrightnessGain = true;
    raw.m_dBrightnessGain = 1.0;
    raw.m_WBCamera.m_bValid = true;
    raw.m_WBCamera.m_dGainR = 1.0;
    raw.m_WBCamera.m_dGainB = 1.0;
    int16_t st = SetRawInfo(info, raw);
    if (st != 0) return st;
    if (info && (st = info->SetShadingCos4(m_dShading[0], m_dShading[1], m_dShading[2])) != 0) return st;

    if (!QelERawPlane::PrepareBuffers(m_nRawPixelFormat, m_nWidth, m_nLineBytes, m_nMaxLevel, m_LineBuffer,
                                      m_ScaleTable))
        return -1;
    return 0;
}

int16_t QelEISInputBayerGP::GetLineInternal(QelZStorage* storage, void* out, _PIXEL_FORMAT, const QelZRect& imageRect,
                                            const QelZRect& readRect, const _QELZPIXEL64&, const _QELZPIXEL64&,
                                            int32_t y) {
    if (!out) return 0;
    if (!m_LineBuffer.GetData()) return -1;
    const int32_t x0 = readRect.left - imageRect.left;
    const int32_t n = readRect.right - readRect.left;
    if (x0 < 0 || n < 0 || x0 + n > m_nWidth || y < 0 || y >= m_nHeight) return -1;
    return QelERawPlane::ReadScaledRow(storage, m_nHeaderBytes, m_nLineBytes, m_nRawPixelFormat, m_ScaleTable, y, x0, n,
                                       m_LineBuffer, static_cast<uint16_t*>(out));
}

int16_t QelEISInputBayerGP::CloseInternal() {
    m_LineBuffer.DeleteFunc();
    m_ScaleTable.DeleteFunc();
    return 0;
}
