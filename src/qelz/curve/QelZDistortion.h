// Radial distortion models: a centre and a scale factor s as a function of a squared radius.
// A point p of the corrected image takes its colour from centre + s(|p - centre|^2) x (p - centre)
// of the distorted one, so s is the ratio of the source radius to the destination radius.
//
// QelZDistortion is the base: centre (0, 0), and a factor that returns its argument unchanged.
// QelZDistortion2 is the two-coefficient model s = a x r^2 + b (identity: a = 0, b = 1).
// Plain values: set them up on one thread, then read them from any number.
#pragma once

#include <cstdint>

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
    // The identity model: centre (0, 0), a = 0, b = 1.
    QelZDistortion2() noexcept : m_a(0.0), m_b(1.0) {}
    QelZDistortion2(double a, double b) noexcept : m_a(a), m_b(b) {}
    ~QelZDistortion2() override;

    // squaredRadius x a + b.
    double DistortionFunc(double squaredRadius) const override;

    // Fits the model through two point pairs, each a point and the point it maps to: with
    // rA = |pairA[0] - centre| and rB = |pairB[0] - centre|, kA = |pairA[1] - centre| / rA and
    // kB = |pairB[1] - centre| / rB, a = (kA - kB) / (rA^2 - rB^2) and b = kA - rA^2 x a, so
    // that s(rA^2) = kA and s(rB^2) = kB; the centre is stored. -1 (nothing changed) when rA,
    // rB or rA^2 - rB^2 lies within the tolerance of 0 or a pointer is null.
    int16_t SetMapping(const _QELZVECTOR2& centre, const _QELZVECTOR2* pairA, const _QELZVECTOR2* pairB) noexcept;

    double GetA() const noexcept { return m_a; }
    double GetB() const noexcept { return m_b; }
    void SetCoefficients(double a, double b) noexcept {
        m_a = a;
        m_b = b;
    }

    double m_a;
    double m_b;
};
