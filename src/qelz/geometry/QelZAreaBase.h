// Base of the area-based filter kernels: carries the sampler whose CalcPixel interpolates a value
// between six equally spaced samples with an integer cubic spline. One kernel per thread.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRealZoom.h"

class QelZAreaBase {
public:
    QelZAreaBase() noexcept = default;
    virtual ~QelZAreaBase();

    // The spline value between samples[2] and samples[3] at pos, the distance from samples[2] in
    // 1/1024 of the spacing (0 to 1024); 0 when the value is not greater than 0.
    int32_t CalcPixel(const int32_t* samples, const int32_t& pos) noexcept;

    QelZRealZoom& GetRealZoom() noexcept { return m_RealZoom; }

protected:
    QelZRealZoom m_RealZoom;
};
