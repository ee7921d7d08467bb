#include "qelz/exif/QelZTiffExifDNGWriteInfo.h"

#include <cmath>
#include <cstring>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/geometry/QelZRect.h"

namespace {

using CIE = QelZColorCIE;
using TD = QelZTiffExifTypeDefine;

// The black-body chromaticity at 3200 K, the colour temperature of ISO studio tungsten.
constexpr _QELZVECTOR2 kIsoStudioTungsten = {0.42318, 0.39908};

// Row-vector product a . b.
QelZMatrix3 Product(const _QELZMATRIX3& a, const _QELZMATRIX3& b) {
    QelZMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.At(i, j) = a.At(i, 0) * b.At(0, j) + a.At(i, 1) * b.At(1, j) + a.At(i, 2) * b.At(2, j);
    return r;
}

bool IsPositiveFinite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

QelZTiffExifDNGWriteInfo::QelZTiffExifDNGWriteInfo()
    : m_Photometric(PHOTOMETRIC_LINEARRAW),
      m_TopLeftColor(TOPLEFTCOLOR_R),
      m_CFALayout(DNG_CFALAYOUT_RECTANGULAR),
      m_ColorMatrix1(QelZMatrix3::m_unit),
      m_ColorMatrix2(QelZMatrix3::m_unit),
      m_CalibrationIlluminant1(LIGHTSOURCE_STANDARD_A),
      m_CalibrationIlluminant2(LIGHTSOURCE_D65),
      m_AnalogBalance{1, 1, 1},
      m_AsShotNeutral{1, 1, 1},
      m_bAsShotNeutral(0),
      m_AsShotWhiteXY{0, 0},
      m_dBaselineExposure(0),
      m_bBlackLevelRepeatDim(0),
      m_nBlackLevelRepeatRows(1),
      m_nBlackLevelRepeatCols(1),
      m_bBlackLevel(0),
      m_nCropOriginX(0),
      m_nCropOriginY(0),
      m_nCropWidth(0),
      m_nCropHeight(0) {
    CIE::GetsRGB(nullptr, &m_AsShotWhiteXY);
    if (m_BlackLevel.New(2)) m_BlackLevel[0] = m_BlackLevel[1] = 0;
}

QelZTiffExifDNGWriteInfo::QelZTiffExifDNGWriteInfo(const QelZTiffExifDNGWriteInfo& src)
    : QelZObjContents(), QelZTiffExifTypeDefine() {
    *this = src;
}

QelZTiffExifDNGWriteInfo& QelZTiffExifDNGWriteInfo::operator=(const QelZTiffExifDNGWriteInfo& src) {
    if (this == &src) return *this;
    m_Photometric = src.m_Photometric;
    m_TopLeftColor = src.m_TopLeftColor;
    m_CFALayout = src.m_CFALayout;
    m_ColorMatrix1 = src.m_ColorMatrix1;
    m_ColorMatrix2 = src.m_ColorMatrix2;
    m_CalibrationIlluminant1 = src.m_CalibrationIlluminant1;
    m_CalibrationIlluminant2 = src.m_CalibrationIlluminant2;
    std::memcpy(m_AnalogBalance, src.m_AnalogBalance, sizeof m_AnalogBalance);
    std::memcpy(m_AsShotNeutral, src.m_AsShotNeutral, sizeof m_AsShotNeutral);
    m_bAsShotNeutral = src.m_bAsShotNeutral;
    m_AsShotWhiteXY = src.m_AsShotWhiteXY;
    m_dBaselineExposure = src.m_dBaselineExposure;
    m_bBlackLevelRepeatDim = src.m_bBlackLevelRepeatDim;
    m_nBlackLevelRepeatRows = src.m_nBlackLevelRepeatRows;
    m_nBlackLevelRepeatCols = src.m_nBlackLevelRepeatCols;
    m_bBlackLevel = src.m_bBlackLevel;
    m_BlackLevel = src.m_BlackLevel;
    m_nCropOriginX = src.m_nCropOriginX;
    m_nCropOriginY = src.m_nCropOriginY;
    m_nCropWidth = src.m_nCropWidth;
    m_nCropHeight = src.m_nCropHeight;
    return *this;
}

QelZTiffExifDNGWriteInfo::~QelZTiffExifDNGWriteInfo() = default;

int16_t QelZTiffExifDNGWriteInfo::GetLightSourceWhite(_QELZVECTOR2* xy, _EXIF_LIGHTSOURCE lightSource) {
    CIE::_STANDARD_ILLUMINANT which;
    switch (lightSource) {
        case LIGHTSOURCE_TUNGSTEN:
        case LIGHTSOURCE_STANDARD_A:
            which = CIE::STANDARD_ILLUMINANT_A;
            break;
        case LIGHTSOURCE_STANDARD_B:
            which = CIE::STANDARD_ILLUMINANT_B;
            break;
        case LIGHTSOURCE_STANDARD_C:
            which = CIE::STANDARD_ILLUMINANT_C;
            break;
        case LIGHTSOURCE_D50:
            which = CIE::STANDARD_ILLUMINANT_D50;
            break;
        case LIGHTSOURCE_D55:
            which = CIE::STANDARD_ILLUMINANT_D55;
            break;
        case LIGHTSOURCE_D75:
            which = CIE::STANDARD_ILLUMINANT_D75;
            break;
        case LIGHTSOURCE_ISO_STUDIO_TUNGSTEN:
            if (xy) *xy = kIsoStudioTungsten;
            return 0;
        default:  // daylight, fluorescent, D65 and every other code
            which = CIE::STANDARD_ILLUMINANT_D65;
            break;
    }
    return CIE::GetxyStandardIlluminant(xy, which);
}

int16_t QelZTiffExifDNGWriteInfo::SetTo(const _QELZVECTOR2* asShotNeutral,
                                        const _QELZVECTOR2* asShotWhiteXY, const double& baselineGain,
                                        const _EXIF_LIGHTSOURCE* lightSources,
                                        const _QELZMATRIX3* cameraMatrices,
                                        const _QELZVECTOR2* illuminantGains, uint16_t blackRed,
                                        uint16_t blackGreenOnRedRow, uint16_t blackGreenOnBlueRow,
                                        uint16_t blackBlue, const _QELZRECT* cropRect,
                                        _TOPLEFTCOLOR topLeftColor,
                                        _PHOTOMETRICINTERPRETATION photometric,
                                        _DNG_CFALAYOUT cfaLayout) {
    if (!lightSources || !cameraMatrices || !illuminantGains) return -1;
    _QELZVECTOR2 primaries[3], white;
    int16_t st = CIE::GetsRGB(primaries, &white);
    if (st != 0) return st;

    QelZMatrix3 C[2];
    for (int i = 0; i < 2; ++i) {
        _QELZVECTOR2 lightWhite;
        st = GetLightSourceWhite(&lightWhite, lightSources[i]);
        if (st != 0) return st;
        // B: XYZ to linear sRGB under that light's white; A: linear sRGB back to white-balanced
        // camera colour. B . A takes XYZ to white-balanced camera colour.
        QelZMatrix3 B, A;
        st = CIE::CalcXYZ2vRGBMatrix(&B, primaries, lightWhite, 1);
        if (st != 0) return st;
        st = QelZMatrix3(cameraMatrices[i]).RevAllowance(&A);
        if (st != 0) return st;
        // Undoing the white balance divides the red and blue columns by their gains; a gain that
        // is not a positive number cannot be undone.
        const double gR = illuminantGains[i].x, gB = illuminantGains[i].y;
        if (!IsPositiveFinite(gR) || !IsPositiveFinite(gB)) return -1;
        C[i] = Product(B, A);
        for (int r = 0; r < 3; ++r) {
            C[i].At(r, 0) /= gR;
            C[i].At(r, 2) /= gB;
        }
    }

    m_Photometric = photometric;
    m_TopLeftColor = topLeftColor;
    m_CFALayout = cfaLayout;
    m_ColorMatrix1 = C[0];
    m_ColorMatrix2 = C[1];
    m_CalibrationIlluminant1 = lightSources[0];
    m_CalibrationIlluminant2 = lightSources[1];

    if (asShotNeutral) {
        m_AsShotNeutral[0] = asShotNeutral->x;
        m_AsShotNeutral[1] = 1;
        m_AsShotNeutral[2] = asShotNeutral->y;
        m_bAsShotNeutral = 1;
    } else {
        m_AsShotNeutral[0] = m_AsShotNeutral[1] = m_AsShotNeutral[2] = 1;
        m_bAsShotNeutral = 0;
    }
    m_AsShotWhiteXY = asShotWhiteXY ? *asShotWhiteXY : white;

    if (!IsPositiveFinite(baselineGain)) return -1;
    m_dBaselineExposure = std::log(baselineGain) / std::log(2.0);
    m_AnalogBalance[0] = m_AnalogBalance[1] = m_AnalogBalance[2] = 1;

    // Black levels in the order of the 2 x 2 cell read row by row.
    uint16_t cell[4];
    switch (topLeftColor) {
        case TOPLEFTCOLOR_R:
            cell[0] = blackRed, cell[1] = blackGreenOnRedRow, cell[2] = blackGreenOnBlueRow, cell[3] = blackBlue;
            break;
        case TOPLEFTCOLOR_G_R:
            cell[0] = blackGreenOnRedRow, cell[1] = blackRed, cell[2] = blackBlue, cell[3] = blackGreenOnBlueRow;
            break;
        case TOPLEFTCOLOR_G_B:
            cell[0] = blackGreenOnBlueRow, cell[1] = blackBlue, cell[2] = blackRed, cell[3] = blackGreenOnRedRow;
            break;
        case TOPLEFTCOLOR_B:
            cell[0] = blackBlue, cell[1] = blackGreenOnBlueRow, cell[2] = blackGreenOnRedRow, cell[3] = blackRed;
            break;
        default:
            return -1;
    }
    if (!m_BlackLevel.New(4)) return -1;
    std::memcpy(m_BlackLevel.GetData(), cell, sizeof cell);
    m_bBlackLevel = 1;
    m_nBlackLevelRepeatRows = m_nBlackLevelRepeatCols = 2;
    m_bBlackLevelRepeatDim = 1;

    if (!cropRect) return 0;
    // The crop tags hold 16-bit values: a crop beyond them is refused rather than cut.
    if (cropRect->left >= 0 && cropRect->top >= 0 && cropRect->left <= 0xFFFF && cropRect->top <= 0xFFFF) {
        m_nCropOriginX = uint16_t(cropRect->left);
        m_nCropOriginY = uint16_t(cropRect->top);
    }
    const int64_t w = int64_t(cropRect->right) - cropRect->left;
    const int64_t h = int64_t(cropRect->bottom) - cropRect->top;
    if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF) return -1;
    m_nCropWidth = uint16_t(w);
    m_nCropHeight = uint16_t(h);
    return 0;
}

int16_t QelZTiffExifDNGWriteInfo::SetToLinearsRGB(_TOPLEFTCOLOR topLeftColor, const _QELZVECTOR2* whiteXY) {
    _QELZVECTOR2 primaries[3], white;
    int16_t st = CIE::GetsRGB(primaries, &white);
    if (st != 0) return st;
    QelZMatrix3 M;
    st = CIE::CalcXYZ2vRGBMatrix(&M, primaries, white, 1);
    if (st != 0) return st;

    m_Photometric = PHOTOMETRIC_LINEARRAW;
    m_CFALayout = DNG_CFALAYOUT_RECTANGULAR;
    m_TopLeftColor = topLeftColor;
    m_ColorMatrix1 = M;
    m_ColorMatrix2 = M;
    m_CalibrationIlluminant1 = LIGHTSOURCE_STANDARD_A;
    m_CalibrationIlluminant2 = LIGHTSOURCE_D65;
    m_AsShotNeutral[0] = m_AsShotNeutral[1] = m_AsShotNeutral[2] = 1;
    m_bAsShotNeutral = 1;

    if (!whiteXY) {
        m_AsShotWhiteXY = white;
        return 0;
    }
    // The balance that maps the given white onto the sRGB white, channel by channel in sRGB.
    _QELZVECTOR3 srgbXYZ, givenXYZ;
    if (CIE::xyY2XYZ(&srgbXYZ, _QELZVECTOR3{white.x, white.y, 1}) != 0 ||
        CIE::xyY2XYZ(&givenXYZ, _QELZVECTOR3{whiteXY->x, whiteXY->y, 1}) != 0)
        return -1;
    const double s[3] = {srgbXYZ.x, srgbXYZ.y, srgbXYZ.z};
    const double g[3] = {givenXYZ.x, givenXYZ.y, givenXYZ.z};
    double balance[3];
    for (int k = 0; k < 3; ++k) {
        const double num = s[0] * M.At(0, k) + s[1] * M.At(1, k) + s[2] * M.At(2, k);
        const double den = g[0] * M.At(0, k) + g[1] * M.At(1, k) + g[2] * M.At(2, k);
        balance[k] = num / den;
        if (!std::isfinite(balance[k]) || den == 0) return -1;
    }
    m_AsShotWhiteXY = *whiteXY;
    std::memcpy(m_AnalogBalance, balance, sizeof balance);
    return 0;
}

QelZTiffExifSrational QelZTiffExifDNGWriteInfo::ToSrational65536(double v) {
    double n = std::floor(65536.0 * v + 0.5);
    if (std::isnan(n)) n = 0;
    if (n > 2147483647.0) n = 2147483647.0;
    if (n < -2147483648.0) n = -2147483648.0;
    return QelZTiffExifSrational{int32_t(n), 65536};
}

bool QelZTiffExifDNGWriteInfo::ToRational65536(double v, QelZTiffExifRational* out) {
    double n = std::floor(65536.0 * v + 0.5);
    if (std::isnan(n) || n < 0) return false;
    if (n > 4294967295.0) n = 4294967295.0;
    if (out) *out = QelZTiffExifRational{uint32_t(n), 65536};
    return true;
}

int16_t QelZTiffExifDNGWriteInfo::GetColorMatrix4x3(QelZBuffer<QelZTiffExifSrational>* out) {
    if (!out || !out->New(12)) return -1;
    QelZMatrix3 A, B;
    const double a[3][3] = {{-0.522051487617468, -0.641616079520269, 1.96258376912967},
                            {-3.66452241812443, 1.46006719333802, 1.7755406588019},
                            {5.1865739057419, 0.18154888618225, -2.73812442793157}};
    const double b[3][3] = {{1.7877530558323, -1.47416121156415, 0.998020889850945},
                            {-3.45449034431816, 1.24494708459139, 1.51604854832672},
                            {2.66673728848586, 1.22921412697276, -1.51406943817767}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            A.At(r, c) = a[r][c];
            B.At(r, c) = b[r][c];
        }
    _QELZVECTOR2 primaries[3], white;
    CIE::GetsRGB(primaries, &white);
    QelZMatrix3 X;
    CIE::CalcvRGB2XYZMatrix(&X, primaries, white, 1);
    QelZMatrix3 I1, I2;
    Product(A, X).Rev(&I1);
    Product(B, X).Rev(&I2);
    // Rows of the result: columns 1 and 0 of I2, columns 1 and 2 of I1.
    const QelZMatrix3* src[4] = {&I2, &I2, &I1, &I1};
    const int col[4] = {1, 0, 1, 2};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 3; ++k) {
            (*out)[row * 3 + k] = ToSrational65536(src[row]->At(k, col[row]));
        }
    return 0;
}
