// The colour calibration and raw layout that a DNG output needs: filled by the per-image data
// from the development state and the raw information (SetTo, SetToLinearsRGB), turned into DNG
// tags by QelZTiffExif::DupForDNG.
//
// Matrices are used with row vectors: a colour is a row (X, Y, Z) or (R, G, B) multiplied on the
// left of the matrix, out[c] = sum over r of in[r] * M.At(r, c). The DNG writer transposes them
// into the DNG's column-vector form.
#pragma once

#include <cstdint>

#include "qelz/exif/QelZTiffExifTypeDefine.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZVector.h"

struct _QELZRECT;

class QelZTiffExifDNGWriteInfo : public QelZObjContents, public QelZTiffExifTypeDefine {
public:
    // A linear DNG: identity matrices, illuminants A and D65, neutral and balance 1, the sRGB
    // white as the as-shot white, CFA layout 1, black-level repeat 1 x 1 with two zero levels,
    // no crop.
    QelZTiffExifDNGWriteInfo();
    QelZTiffExifDNGWriteInfo(const QelZTiffExifDNGWriteInfo& src);
    QelZTiffExifDNGWriteInfo& operator=(const QelZTiffExifDNGWriteInfo& src);
    ~QelZTiffExifDNGWriteInfo() override;

    // Calibration from the camera: for calibration i (0 and 1) the light source, the camera
    // matrix (white-balanced camera colour to linear sRGB) and the red and blue white-balance
    // gains of that light (x red, y blue; green 1); asShotNeutral holds the as-shot red and blue
    // neutral values (null: none), asShotWhiteXY the as-shot white (null: the sRGB white),
    // baselineGain the exposure gain (BaselineExposure = log2 of it). Black levels and crop are
    // taken for the red-green-blue layouts 0 to 3 only. 0; -1 for another layout, a crop of
    // negative or oversized extent, a gain that is not a positive finite number, or the status
    // of a failing colour conversion. The members set before a failure stay set.
    int16_t SetTo(const _QELZVECTOR2* asShotNeutral, const _QELZVECTOR2* asShotWhiteXY,
                  const double& baselineGain, const _EXIF_LIGHTSOURCE* lightSources,
                  const _QELZMATRIX3* cameraMatrices, const _QELZVECTOR2* illuminantGains,
                  uint16_t blackRed, uint16_t blackGreenOnRedRow, uint16_t blackGreenOnBlueRow,
                  uint16_t blackBlue, const _QELZRECT* cropRect, _TOPLEFTCOLOR topLeftColor,
                  _PHOTOMETRICINTERPRETATION photometric, _DNG_CFALAYOUT cfaLayout);
    // Calibration for data that is already linear sRGB; with whiteXY the analog balance that
    // maps that white onto the sRGB white. 0, or -1 for a white that cannot be balanced (the
    // record is then unchanged beyond the matrices and layout).
    int16_t SetToLinearsRGB(_TOPLEFTCOLOR topLeftColor, const _QELZVECTOR2* whiteXY);
    // The fixed 4 x 3 colour matrix of four-colour mosaics, row by row, as 12 signed rationals
    // over 65536. -1 when out is null or cannot hold 12 values.
    static int16_t GetColorMatrix4x3(QelZBuffer<QelZTiffExifSrational>* out);

    // floor(65536 v + 0.5) / 65536, the numerator clamped to the signed 32-bit range (NaN: 0).
    static QelZTiffExifSrational ToSrational65536(double v);
    // The same unsigned, clamped to 4294967295; false (out untouched) for a value that rounds
    // below 0 or is not a number.
    static bool ToRational65536(double v, QelZTiffExifRational* out);
    // The xy white point that calibrates a light source.
    static int16_t GetLightSourceWhite(_QELZVECTOR2* xy, _EXIF_LIGHTSOURCE lightSource);

    _PHOTOMETRICINTERPRETATION m_Photometric;
    _TOPLEFTCOLOR m_TopLeftColor;
    _DNG_CFALAYOUT m_CFALayout;
    QelZMatrix3 m_ColorMatrix1;
    QelZMatrix3 m_ColorMatrix2;
    _EXIF_LIGHTSOURCE m_CalibrationIlluminant1;
    _EXIF_LIGHTSOURCE m_CalibrationIlluminant2;
    double m_AnalogBalance[3];
    double m_AsShotNeutral[3];
    uint8_t m_bAsShotNeutral;
    _QELZVECTOR2 m_AsShotWhiteXY;
    double m_dBaselineExposure;  // EV
    uint8_t m_bBlackLevelRepeatDim;
    uint16_t m_nBlackLevelRepeatRows;
    uint16_t m_nBlackLevelRepeatCols;
    uint8_t m_bBlackLevel;
    QelZBuffer<uint16_t> m_BlackLevel;  // in CFA order
    uint16_t m_nCropOriginX;
    uint16_t m_nCropOriginY;
    uint16_t m_nCropWidth;  // 0: the image's width
    uint16_t m_nCropHeight;
};
