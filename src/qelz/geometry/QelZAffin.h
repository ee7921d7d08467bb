// A 2-D projective transform (affine as a special case) between a source and a destination
// plane: a forward and an inverse 3x3 matrix in row-vector form ([x y 1] x M = (X, Y, W)) and a
// zoom applied on the destination side. While inactive the transform is the identity and points
// pass unchanged. Integer coefficients of the destination-to-source mapping serve pixel loops.
// A plain value: set it up on one thread, then read it from any number.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZVector.h"

class QelZAffin {
public:
    // The identity: unit matrices, zoom 1, inactive.
    QelZAffin() noexcept;

    // The matrix that maps the four src points onto the four dst points (quad order: top left,
    // top right, bottom right, bottom left). 0, or -10101 when three of the first three points
    // of either set are collinear or the fourth point has a zero coefficient; -10001 for null
    // arguments.
    static int16_t CalcMatrix(QelZMatrix3* out, const QelZVector2* src, const QelZVector2* dst) noexcept;
    // Sets both matrices from four point pairs; the transform becomes active unless the forward
    // matrix is the unit matrix within the tolerance. A failure leaves it inactive.
    int16_t SetMapping(const QelZVector2* src, const QelZVector2* dst) noexcept;
    // Sets the transform that straightens the quadrilateral into an upright rectangle: the
    // enclosing box of the corners expressed along the quad's two mean directions.
    int16_t SetMapping(const QelZVector2* quad) noexcept;
    // 1 when the four points form a strictly convex quadrilateral in order, else 0.
    static uint8_t IsValidBox(const QelZVector2* quad) noexcept;
    // Stores the zoom and its inverse and recomputes the integer coefficients; 0, or -10002 (the
    // transform unchanged) for a zoom that is not a finite value greater than 0.
    int16_t SetZoom(double zoom) noexcept;

    // Source to destination and back.
    _QELZVECTOR2 Convert(const _QELZVECTOR2& p) const noexcept;
    _QELZVECTOR2 Rconvert(const _QELZVECTOR2& p) const noexcept;
    // The unit normal V x U of the plane through U = (M00, M01, M02 k) and V = (M10, M11, M12 k)
    // of the forward matrix; a zero vector is returned as it is.
    QelZVector3 GetHosenVector(double k) const noexcept;
    // Recomputes the integer coefficients from the inverse matrix and the inverse zoom.
    void CalcIntegerConvert() noexcept;

    uint8_t IsActive() const noexcept { return m_bActive; }
    double GetZoom() const noexcept { return m_fZoom; }
    double GetRZoom() const noexcept { return m_fRZoom; }
    const QelZMatrix3& GetMatrix() const noexcept { return m_Matrix; }
    const QelZMatrix3& GetRMatrix() const noexcept { return m_RMatrix; }
    // Fixed-point destination-to-source coefficients: C(row, col) for rows 0 and 1 in 16.16
    // (row 0 col 0 is C00); C20 and C21 in 32.32; C22 with 16 fraction bits. All nine share one
    // scale, which cancels in the perspective divide.
    int32_t GetIntCoef(int row, int col) const noexcept { return m_nCoef[row][col]; }
    int64_t GetIntCoef20() const noexcept { return m_llCoef20; }
    int64_t GetIntCoef21() const noexcept { return m_llCoef21; }
    int64_t GetIntCoef22() const noexcept { return m_llCoef22; }

private:
    QelZMatrix3 m_Matrix;   // source to destination
    QelZMatrix3 m_RMatrix;  // destination to source
    double m_fZoom;
    double m_fRZoom;
    uint8_t m_bActive;
    int32_t m_nCoef[2][3];
    int64_t m_llCoef20;
    int64_t m_llCoef21;
    int64_t m_llCoef22;
};
