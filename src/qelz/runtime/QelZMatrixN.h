// A matrix of doubles of any size: a row count and an owned array of rows, each row a
// QelZVectorN with its own count. The column count is row 0's count (0 without rows). Used as a
// two-dimensional table (gain maps) and for the inverse and pseudo-inverse of small matrices.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVectorN.h"

class QelZMatrixN {
public:
    QelZMatrixN() noexcept : m_count(0), m_v(nullptr) {}
    // Copies every row; a copy that cannot get memory is empty.
    QelZMatrixN(const QelZMatrixN& other) noexcept;
    // When the row counts differ the rows are replaced by a new array of the other's count;
    // then every row is assigned. A failed allocation leaves this matrix empty.
    QelZMatrixN& operator=(const QelZMatrixN& other) noexcept;
    ~QelZMatrixN() { DeleteV(); }

    // Discards all contents and makes rows x cols zeros; a negative cols makes it square, a
    // negative rows counts as 0 (an empty matrix). -1 when the rows or the elements of a row
    // cannot be had (the matrix is then empty), else 0.
    int16_t SetDimension(int32_t rows, int32_t cols) noexcept;
    // The inverse of this square matrix into out (which may be this matrix), by Gauss-Jordan
    // elimination with partial pivoting. -1 for a matrix that is not square (out unchanged);
    // -10101 when a pivot lies within +-1e-10 (out then holds a partly reduced identity);
    // -1 when working memory cannot be had; else 0.
    int16_t Rev(QelZMatrixN* out) const noexcept;
    // The Moore-Penrose pseudo-inverse (cols x rows) of this full-rank matrix into out (which
    // may be this matrix): Rev for a square matrix, (AᵀA)⁻¹Aᵀ for a tall one, Aᵀ(AAᵀ)⁻¹ for a
    // wide one. The inner inverse's status when it fails (out unchanged).
    int16_t CalcPseudoInverse(QelZMatrixN* out) const noexcept;
    // (MᵀM)⁻¹Mᵀ of this matrix M (rows x cols) into out (which may be this matrix), cols x rows:
    // the least-squares solver of the convolution matrices of the filter kernels. The status of
    // the inversion of MᵀM when it fails (-1 when it is not square, -10101 when singular) with
    // out unchanged; -1 for a null out or missing memory.
    int16_t CalcRightPseudoInverse(QelZMatrixN* out) const noexcept;

    // A row array of `rows` empty rows (rows <= 0: an empty matrix). -1 when it cannot be had.
    int16_t NewV(int32_t rows) noexcept;
    // Frees every row and the row array; an empty matrix.
    void DeleteV() noexcept;

    int32_t GetRowCount() const noexcept { return m_count; }
    // Row 0's count; 0 without rows.
    int32_t GetColumnCount() const noexcept { return m_count > 0 ? m_v[0].GetDimension() : 0; }
    QelZVectorN& operator[](int32_t r) noexcept { return m_v[r]; }
    const QelZVectorN& operator[](int32_t r) const noexcept { return m_v[r]; }
    double& At(int32_t r, int32_t c) noexcept { return m_v[r][c]; }
    double At(int32_t r, int32_t c) const noexcept { return m_v[r][c]; }

    int32_t m_count;
    QelZVectorN* m_v;
};
