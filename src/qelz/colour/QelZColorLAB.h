// Integer conversion of 48-bit linear RGB pixels to a 48-bit CIE 1976 L*a*b* form and back.
// A 16.16 matrix takes RGB to XYZ; tables built once per white level replace the cube roots and
// powers. QelZColorLABServer hands out shared converters, keeping the eight most recently used.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZCacheMan.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

// A 3x3 matrix in signed 16.16 fixed point, ordered by output: elements 3k .. 3k+2 are the
// coefficients of output k for inputs 0, 1, 2. A new matrix is all zero.
class QelZMatrix3INT32S {
public:
    QelZMatrix3INT32S() noexcept : m{} {}
    // Element 3k + i from the coefficient of input i in output k (row i, column k of src), times 65536, rounded and
    // saturated to the signed 32-bit range.
    QelZMatrix3INT32S& operator=(const QelZMatrix3& src) noexcept;
    int32_t m[9];
};

class QelZColorLAB : public QelZObjContents {
public:
    QelZColorLAB();
    QelZColorLAB(const QelZColorLAB& src);
    QelZColorLAB& operator=(const QelZColorLAB&) = delete;
    ~QelZColorLAB() override;

    // Sets the working space by its three xy primaries (red, green, blue) and the white level.
    // Tables are rebuilt only when the level changes, matrices only when the primaries do.
    // -1 for a white level below 1 or no memory for the tables; -10101 for collinear primaries.
    int16_t Set(const _QELZVECTOR2* primaries, int32_t whiteLevel);
    // The same, with the space given as the matrix of the linear sRGB coordinates of its
    // primaries.
    int16_t Set(const _QELZMATRIX3& matrix, int32_t whiteLevel);
    int16_t MakeUpLUT();
    int16_t MakeUpRLUT();
    int16_t MakeUpIntegerMatrix();

    // Source and destination may be the same run. Nothing happens for count <= 0.
    int16_t Convert(const _QELZPIXEL48* src, _QELZPIXEL48LAB* dst, int32_t count) const;
    int16_t Rconvert(const _QELZPIXEL48LAB* src, _QELZPIXEL48* dst, int32_t count) const;

    QelZMatrix3 m_RGB2XYZ;
    _QELZVECTOR3 m_WhitexyY;  // x, y of the white point and the white level
    QelZMatrix3 m_XYZ2RGB;
    _QELZVECTOR3 m_WhiteXYZ;
    int32_t m_LUTMax;
    QelZBuffer<uint16_t> m_LUTL;
    QelZBuffer<int32_t> m_LUTfX, m_LUTfY, m_LUTfZ;
    int32_t m_RLUTMax;
    QelZBuffer<uint32_t> m_RLUTfy;
    QelZBuffer<uint16_t> m_RLUTX, m_RLUTY, m_RLUTZ;
    QelZMatrix3INT32S m_RGB2XYZINT;
    QelZMatrix3INT32S m_XYZ2RGBINT;

    // The forward table index of a 16.16 row value (nearest to 4 * X, 4 * Y or 4 * Z).
    int32_t LUTIndex(int64_t row) const noexcept;

    static constexpr int32_t kRLUTCount = 76800;
};

class QelZColorLABServer {
public:
    // Puts into holder a shared converter for the matrix and white level; the status of Set on
    // failure (holder then untouched).
    static int16_t GetLABConv(QelZObjContainer<QelZColorLAB>* holder, const _QELZMATRIX3& matrix,
                              int32_t whiteLevel);
    static QelZCacheMan<QelZColorLAB> m_CacheMan;
};
