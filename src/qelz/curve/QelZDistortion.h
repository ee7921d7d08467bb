// Radial distortion models: a centre and a scale factor s as a function of a squared radius.
// A point p of the corrected image takes its colour from centre + s(|p - centre|^2) x (p - centre)
// of the distorted one, so s is the ratio of the source radius to the destination radius.
//
// QelZDistortion is the base: centre (0, 0), and a factor that returns its argument unchanged.
// QelZDistortion2 is the line s = slope x r^2 + offset (identity: slope 0, offset 1).
// QelZDistortionPolyLine takes s from a conversion curve over r^2, piecewise-linearly.
// Plain values: set them up on one thread, then read them from any number.
#pragma once

#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZVector.h"

class QelZDistortion {
public:
    QelZDistortion() noexcept : m_Center{0.0, 0.0} {}
    virtual ~QelZDistortion();

    // The scale factor for a squared radius; the base model returns the argument itself.
    virtual double DistortionFunc(double squaredRadius) const;

    const _QELZVECTOR2& GetCenter() const noexcept { return m_Center; }
    void SetCenter(const _QELZVECTOR2& center) noexcept { m_Center = center; }

    _QELZVECTOR2 m_Center;
};

class QelZDistortion2 : public QelZDistortion {
public:
    // The identity model: centre (0, 0), slope 0, offset 1.
    QelZDistortion2() noexcept : m_Slope(0.0), m_Offset(1.0) {}
    QelZDistortion2(double slope, double offset) noexcept : m_Slope(slope), m_Offset(offset) {}
    ~QelZDistortion2() override;

    // squaredRadius x slope + offset.
    double DistortionFunc(double squaredRadius) const override;

    // Fits the model through two point pairs, each a point and the point it maps to: with
    // rA = |pairA[0] - centre| and rB = |pairB[0] - centre|, kA = |pairA[1] - centre| / rA and
    // kB = |pairB[1] - centre| / rB, slope = (kA - kB) / (rA^2 - rB^2) and
    // offset = kA - rA^2 x slope, so that s(rA^2) = kA and s(rB^2) = kB; the centre is stored. -1 (nothing changed) when rA,
    // rB or rA^2 - rB^2 lies within the tolerance of 0 or a pointer is null.
    int16_t SetMapping(const _QELZVECTOR2& centre, const _QELZVECTOR2* pairA, const _QELZVECTOR2* pairB) noexcept;

    double GetSlope() const noexcept { return m_Slope; }
    double GetOffset() const noexcept { return m_Offset; }
    void SetCoefficients(double slope, double offset) noexcept {
        m_Slope = slope;
        m_Offset = offset;
    }

    double m_Slope;
    double m_Offset;
};

class QelZDistortionPolyLine : public QelZDistortion {
public:
    QelZDistortionPolyLine() = default;
    ~QelZDistortionPolyLine() override;

    // The curve's piecewise-linear value at squaredRadius, end segments extended (no clamping);
    // the argument itself while the curve holds fewer than two points.
    double DistortionFunc(double squaredRadius) const override;

    // x: the squared radius, y: the factor.
    QelZCnvPolyLine m_Curve;
};
