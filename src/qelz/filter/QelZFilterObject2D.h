// QelZFilterObject2D: a two-dimensional integer convolution kernel, a shared object: width x
// height signed 32-bit coefficients row after row, their sum (the divisor) and the column and
// row of the centre tap.
#pragma once

#include <cstdint>

#include "qelz/filter/QelZFilterObjectBasicFunctions.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZStringEx2.h"

class QelZFilterObject2D : public QelZFilterObjectBasicFunctions, public QelZObjContents {
public:
    // An empty kernel: no coefficients, size 0 x 0, sum 0, centre (0, 0).
    QelZFilterObject2D() noexcept : m_nDiv(0), m_nCenterX(0), m_nCenterY(0), m_nWidth(0), m_nHeight(0) {}
    ~QelZFilterObject2D() override;

    uint8_t QelZObjContentsAutomaticFinalize() override;

    // Stores width x height coefficients unchanged (zeros for null coefficients), the centre
    // (width / 2 and height / 2 where negative) and their sum (modulo 2^32). Unless centreX <
    // width and centreY < height: -1 and nothing changes. A width or height below 1 empties the
    // kernel and returns 0; a size beyond 2^31 - 1 taps or missing memory returns -1 with the
    // kernel empty.
    int16_t Set(const int32_t* coefficients, int32_t width, int32_t height, int32_t centreX, int32_t centreY);

    // Stores real weights (row after row) as integers summing to a power of two from 32768 down
    // to 256, the centre tap taking the rounding remainder. Null weights or an empty size go to
    // Set with null coefficients. A centre outside the kernel, a refusal of the normalisation or
    // missing memory give -1 with the kernel unchanged.
    template <class T>
    int16_t SetWithNormalize(const T* weights, int32_t width, int32_t height, int32_t centreX, int32_t centreY) {
        if (!weights || width <= 0 || height <= 0) return Set(nullptr, width, height, centreX, centreY);
        if (centreX >= width || centreY >= height) return -1;
        if (centreX < 0) centreX = width / 2;
        if (centreY < 0) centreY = height / 2;
        const int64_t count = int64_t(width) * height;
        if (count > INT32_MAX) return -1;
        QelZBuffer<int32_t> work;
        if (!work.New(int32_t(count))) return -1;
        if (Normalize(work.GetData(), weights, int32_t(count), centreY * width + centreX) != 0) return -1;
        return Set(work.GetData(), width, height, centreX, centreY);
    }

    // A text table: the size, the sum, the centre, then a header of column indices and one line
    // per row (row index, then each tap as coefficient / sum with asFractions, else the
    // coefficient), the cells separated by tabs with tabSeparated, else by '|'. Empty without
    // coefficients.
    QelZStringEx2 FormatString(uint8_t asFractions, uint8_t tabSeparated) const;

    const int32_t* GetCoefficients() const noexcept { return m_Coef.GetData(); }
    int32_t GetWidth() const noexcept { return m_nWidth; }
    int32_t GetHeight() const noexcept { return m_nHeight; }
    int32_t GetDiv() const noexcept { return m_nDiv; }
    int32_t GetCenterX() const noexcept { return m_nCenterX; }
    int32_t GetCenterY() const noexcept { return m_nCenterY; }
    // The coefficient of column x, row y (no range check).
    int32_t At(int32_t x, int32_t y) const noexcept { return m_Coef.GetData()[int64_t(y) * m_nWidth + x]; }

private:
    QelZBuffer<int32_t> m_Coef;
    int32_t m_nDiv;
    int32_t m_nCenterX;
    int32_t m_nCenterY;
    int32_t m_nWidth;
    int32_t m_nHeight;
};
