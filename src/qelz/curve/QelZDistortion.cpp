#include "qelz/curve/QelZDistortion.h"

#include <cmath>

#include "qelz/runtime/QelZMath.h"

namespace {

double Distance(const _QELZVECTOR2& p, const _QELZVECTOR2& c) noexcept { return std::hypot(p.x - c.x, p.y - c.y); }

bool NearZero(double v) noexcept { return !(v < -QelZMath::m_allowance || v > QelZMath::m_allowance); }

}  // namespace

QelZDistortion::~QelZDistortion() = default;

double QelZDistortion::DistortionFunc(double squaredRadius) const { return squaredRadius; }

QelZDistortion2::~QelZDistortion2() = default;

double QelZDistortion2::DistortionFunc(double squaredRadius) const { return squaredRadius * m_Slope + m_Offset; }

int16_t QelZDistortion2::SetMapping(const _QELZVECTOR2& centre, const _QELZVECTOR2* pairA,
                                    const _QELZVECTOR2* pairB) noexcept {
    if (!pairA || !pairB) return -1;
    const double rA = Distance(pairA[0], centre);
    const double rB = Distance(pairB[0], centre);
    const double d = rA * rA - rB * rB;
    // NearZero is also true for NaN, so a non-finite point is refused as well.
    if (NearZero(rA) || NearZero(rB) || NearZero(d)) return -1;
    const double kA = Distance(pairA[1], centre) / rA;
    const double kB = Distance(pairB[1], centre) / rB;
    m_Slope = (kA - kB) / d;
    m_Offset = kA - rA * rA * m_Slope;
    m_Center = centre;
    return 0;
}

QelZDistortionPolyLine::~QelZDistortionPolyLine() = default;

double QelZDistortionPolyLine::DistortionFunc(double squaredRadius) const { return m_Curve.Convert(squaredRadius, 0); }
