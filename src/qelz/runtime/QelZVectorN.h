// N-dimensional double vector with an owned element array.
#pragma once

#include <cstdint>

class QelZString;

class QelZVectorN {
public:
    QelZVectorN() noexcept : m_nDimension(0), m_pV(nullptr) {}
    // Deep copy; a copy that cannot get memory is empty.
    QelZVectorN(const QelZVectorN& other) noexcept;
    // Copies the other's elements, reallocating only when the dimensions differ. When memory
    // cannot be had this vector is left empty.
    QelZVectorN& operator=(const QelZVectorN& other) noexcept;
    ~QelZVectorN() { DeleteV(); }

    // Releases the old elements and makes n zeros (n below 0 counts as 0). -1 when they cannot
    // be had (the vector is then empty), else 0.
    int16_t SetDimension(int32_t n) noexcept;
    // Releases the elements; dimension 0.
    void DeleteV() noexcept;

    int32_t GetDimension() const noexcept { return m_nDimension; }
    double* GetV() noexcept { return m_pV; }
    const double* GetV() const noexcept { return m_pV; }
    double& operator[](int32_t i) noexcept { return m_pV[i]; }
    double operator[](int32_t i) const noexcept { return m_pV[i]; }

    // "(" + the elements as "%8.3f" separated by ", " + ")" into buffer, which must hold the
    // whole text; returns the number of characters. A null buffer only measures.
    int32_t FormatStr(char* buffer) const;
    // "(" + each element formatted with format (default "%8.3f"), separated by ", ", + ")".
    QelZString FormatString(const char* format = nullptr) const;
    // Each element formatted with format (default "%.10g"), separated by tabs, then "\n".
    QelZString FormatStringTabSeparated(const char* format = nullptr) const;

protected:
    int32_t m_nDimension;
    double* m_pV;
};
