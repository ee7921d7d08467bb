// Integer conversion of 48-bit linear RGB pixels to L* with the CIE 1976 u'v' chromaticity as
// offsets from the white's, and back. The HS forms work on u' and v' directly and are the ones
// to use; the plain forms go through xy and may differ in the last units.
// QelZColorUCSServer hands out shared converters, keeping the eight most recently used.
#pragma once

#include <cstdint>

#include "qelz/colour/QelZColorLAB.h"

class QelZColorUCS : public QelZObjContents {
public:
    QelZColorUCS();
    QelZColorUCS(const QelZColorUCS& src);
    QelZColorUCS& operator=(const QelZColorUCS&) = delete;
    ~QelZColorUCS() override;

    // As QelZColorLAB::Set: -1 for a white level below 1 or no memory; -10101 for collinear
    // primaries.
    int16_t Set(const _QELZVECTOR2* primaries, int32_t whiteLevel);
    int16_t Set(const _QELZMATRIX3& matrix, int32_t whiteLevel);
    int16_t MakeUpLUT();
    int16_t MakeUpRLUT();
    int16_t MakeUpIntegerMatrix();

    // All do nothing for count <= 0; source and destination may be the same run.
    int16_t ConvertHS(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst, int32_t count) const;
    int16_t ConvertHS_ASM(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst, int32_t count) const;
    int16_t RconvertHS(const _QELZPIXEL48UCS* src, _QELZPIXEL48* dst, int32_t count) const;
    int16_t Convert(const _QELZPIXEL48* src, _QELZPIXEL48UCS* dst, int32_t count) const;
    int16_t Rconvert(const _QELZPIXEL48UCS* src, _QELZPIXEL48* dst, int32_t count) const;

    QelZMatrix3 m_RGB2XYZ;
    _QELZVECTOR3 m_WhitexyY;
    QelZMatrix3 m_XYZ2RGB;
    _QELZVECTOR3 m_WhiteXYZ;
    _QELZVECTOR3 m_WhiteuvY;
    int32_t m_WhiteuINT;
    int32_t m_WhitevINT;
    int32_t m_LUTMax;
    QelZBuffer<uint16_t> m_LUTL;
    int32_t m_RLUTMax;
    QelZBuffer<uint16_t> m_RLUTY;
    QelZMatrix3INT32S m_RGB2XYZINT;
    QelZMatrix3INT32S m_HSMatrixINT;  // outputs X + 15Y + 3Z, 4X, 9Y
    QelZMatrix3INT32S m_XYZ2RGBINT;

private:
    void MakeUpWhite();
    void ToRGB(int64_t X, int64_t Y, int64_t Z, _QELZPIXEL48* dst) const;
};

class QelZColorUCSServer {
public:
    static int16_t GetUCSConv(QelZObjContainer<QelZColorUCS>* holder, const _QELZMATRIX3& matrix,
                              int32_t whiteLevel);
    static QelZCacheMan<QelZColorUCS> m_CacheMan;
};
