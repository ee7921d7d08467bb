// The 3x3 double matrix. The record holds three columns; the element in row i and column j is
// component i of column j (x is row 0). Products act on column vectors: Mul(v) = M * v.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZString;

struct _QELZMATRIX3 {
    _QELZVECTOR3 v[3];  // the columns

    // Element (row, col); row and col are 0 to 2.
    double& At(int row, int col) noexcept { return row == 0 ? v[col].x : row == 1 ? v[col].y : v[col].z; }
    double At(int row, int col) const noexcept { return row == 0 ? v[col].x : row == 1 ? v[col].y : v[col].z; }
};

class QelZMatrix3 : public _QELZMATRIX3 {
public:
    // All zeros.
    constexpr QelZMatrix3() noexcept : _QELZMATRIX3{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}} {}
    constexpr QelZMatrix3(const _QELZMATRIX3& m) noexcept : _QELZMATRIX3(m) {}

    void SetUnit() noexcept;
    double Det() const noexcept;

    // out := the inverse (adjugate over determinant); -10101 when the determinant is exactly 0
    // (out is then not written), else 0.
    int16_t Rev(_QELZMATRIX3* out) const noexcept;
    // As Rev, but fails when |determinant| <= m_allowance.
    int16_t RevAllowance(_QELZMATRIX3* out) const noexcept;
    // *x := the solution of M * x = b (Cramer's rule); -10101 when the determinant is exactly 0.
    int16_t Solve(_QELZVECTOR3* x, const _QELZVECTOR3& b) const noexcept;

    // M * v.
    QelZVector3 Mul(const _QELZVECTOR3& v) const noexcept;
    // M * other.
    QelZMatrix3 Mul(const _QELZMATRIX3& other) const noexcept;

    // Each column passes QelZVector3::IsSameAllowance against the same column of other.
    bool IsSameAllowance(const _QELZMATRIX3& other) const noexcept;

    // Rows summing to 1: 1 - 2a on the diagonal and a elsewhere, a = (1 - s) / 3 (1/3 for s < 0).
    // s = 1 is the unit matrix, s = 0 maps every colour to its grey mean. Returns 0.
    int16_t MakeUpSaturation(double s) noexcept;
    // out := Rz(angleZ) * Ry(angleY) * Rx(angleX), right-handed, radians; a factor whose angle
    // lies within m_allowance of 0 is left out exactly.
    static void MakeUpRotationMatrix(_QELZMATRIX3* out, double angleX, double angleY, double angleZ) noexcept;
    // Inverse squared-distance interpolation of count matrices given at points; a point that
    // coincides with target gives its matrix exactly. -1 for a count below 1, null arrays or no
    // memory (the matrix is then unchanged), else 0.
    int16_t MakeUpColorMatchingMatrix(const _QELZVECTOR2& target, const _QELZMATRIX3* matrices,
                                      const _QELZVECTOR2* points, int32_t count) noexcept;

    // Writes the nine elements row by row, by default as three lines "| %8.3f %8.3f %8.3f |\n",
    // into buffer, which must hold the whole text; returns the number of characters. A null
    // buffer only measures.
    int32_t FormatStr(char* buffer, const char* format = nullptr) const;
    QelZString FormatString(const char* format = nullptr) const;

    static const QelZMatrix3 m_zero;
    static const QelZMatrix3 m_unit;
};
