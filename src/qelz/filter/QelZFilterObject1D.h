// QelZFilterObject1D: a one-dimensional integer convolution kernel, a shared object: its signed
// 32-bit coefficients, their sum (the divisor: the real value of tap i is coefficient i / sum)
// and the index of the centre tap.
#pragma once

#include <cstdint>

#include "qelz/filter/QelZFilterObjectBasicFunctions.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZStringEx2.h"

class QelZFilterObject1D : public QelZFilterObjectBasicFunctions, public QelZObjContents {
public:
    // An empty kernel: no coefficients, sum 0, centre 0.
    QelZFilterObject1D() noexcept : m_nDiv(0), m_nCenter(0) {}
    ~QelZFilterObject1D() override;

    uint8_t QelZObjContentsAutomaticFinalize() override;

    // Stores count coefficients unchanged (zeros for null coefficients), the centre (count / 2
    // when negative) and their sum. A centre at or beyond count returns -1 and changes nothing;
    // a count below 1 empties the kernel and returns 0; no memory for the coefficients returns
    // -1 with the kernel empty. The sum is taken modulo 2^32 as a signed 32-bit value.
    int16_t Set(const int32_t* coefficients, int32_t count, int32_t centre);

    // Stores real weights as integers summing to a power of two from 32768 down to 256
    // (Normalize, the centre tap taking the rounding remainder). Null weights or a count below
    // 1 go to Set with null coefficients. A centre at or beyond count, a refusal of the
    // normalisation or missing memory give -1 with the kernel unchanged.
    template <class T>
    int16_t SetWithNormalize(const T* weights, int32_t count, int32_t centre) {
        if (!weights || count <= 0) return Set(nullptr, count, centre);
        if (centre >= count) return -1;
        if (centre < 0) centre = count / 2;
        QelZBuffer<int32_t> work;
        if (!work.New(count)) return -1;
        if (Normalize(work.GetData(), weights, count, centre) != 0) return -1;
        return Set(work.GetData(), count, centre);
    }

    // The sum over every position covered by either kernel, the two aligned at their centres,
    // of the squared difference of their real tap values (a tap outside a kernel, a kernel
    // without coefficients or with a sum of 0 count as 0).
    double Compare(const QelZFilterObject1D& other) const;

    // A text table: the tap indices, the coefficients, the sum and the centre; empty for a
    // kernel without coefficients.
    QelZStringEx2 FormatString() const;

    // The coefficients (null when empty) and their number.
    const int32_t* GetCoefficients() const noexcept { return m_Coef.GetData(); }
    int32_t GetCount() const noexcept { return m_Coef.GetCount(); }
    // The sum of the coefficients as set.
    int32_t GetDiv() const noexcept { return m_nDiv; }
    // The index of the centre tap.
    int32_t GetCenter() const noexcept { return m_nCenter; }

private:
    QelZBuffer<int32_t> m_Coef;
    int32_t m_nDiv;
    int32_t m_nCenter;
};
