// QelZFilterObject1D: a one-dimensional integer convolution kernel, a shared object: its signed
// 32-bit coefficients, their sum (the divisor: the real value of tap i is coefficient i / sum)
// and the index of the centre tap.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContents.h"

class QelZFilterObject1D : public QelZObjContents {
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
