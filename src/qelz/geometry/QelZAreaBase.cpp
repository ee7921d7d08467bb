#include "qelz/geometry/QelZAreaBase.h"

QelZAreaBase::~QelZAreaBase() = default;

int32_t QelZAreaBase::CalcPixel(const int32_t* samples, const int32_t& pos) noexcept {
    const int32_t v = m_RealZoom.Spline(samples, pos / 8);
    return v > 0 ? v : 0;
}
