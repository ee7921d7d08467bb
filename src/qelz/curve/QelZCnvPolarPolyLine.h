// Polar polylines: a smooth warp of the plane around a centre, given by point correspondences.
// Seen from the centre each source point has an angle; the warp is held as curves over the
// source angle (radians): the ratio of target to source radius, and the turn from the source
// angle to the target angle in (-pi, pi]. Between the source angles the curves interpolate
// linearly, and they wrap around the full circle. At a source point the warp reproduces its
// target exactly.
//
// QelZCnvPolarPolyLine25D adds a third value per point that is scaled along with the radius (a
// 2.5-D warp): its curve holds 1 + (target third / source third - 1) / source radius.
//
// Shared objects (held through QelZObjContainer). Set changes the curves and must not run while
// another thread converts; Convert only reads and may run on several threads at once.
#pragma once

#include <cstdint>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZVector.h"

class QelZCnvPolarPolyLine : public QelZObjContents {
public:
    QelZCnvPolarPolyLine() noexcept = default;
    ~QelZCnvPolarPolyLine() override;

    // Sets the warp that moves source[i] to target[i] around centre. n = 0 empties the curves
    // (the centre stays) and returns 0. -1, with nothing changed, for n < 0, a missing array, or
    // a source point at the centre (its radius ratio would divide by zero). Else 0 and the
    // centre is stored.
    int16_t Set(const QelZVector2& centre, const QelZVector2* source, const QelZVector2* target, int32_t n);

    // The warped point; the input itself while the curves are empty. A point at the centre
    // stays there. Always 0.
    int16_t Convert(const QelZVector2& in, QelZVector2* out) const;

    const QelZVector2& GetCenter() const noexcept { return m_Center; }
    const QelZCnvPolyLine& GetRadiusCurve() const noexcept { return m_Radius; }
    const QelZCnvPolyLine& GetAngleCurve() const noexcept { return m_Angle; }

protected:
    // The warp of (x, y) relative to the centre; *r receives the source radius, *theta the source
    // angle. False while the curves are empty.
    bool Warp(double x, double y, double* outX, double* outY, double* r, double* theta) const;

    QelZVector2 m_Center;
    QelZCnvPolyLine m_Radius;  // over the source angle: target radius / source radius
    QelZCnvPolyLine m_Angle;   // over the source angle: target angle - source angle
};

class QelZCnvPolarPolyLine25D : public QelZCnvPolarPolyLine {
public:
    QelZCnvPolarPolyLine25D() noexcept = default;
    ~QelZCnvPolarPolyLine25D() override;

    // As the plane form, with the third values: -1 also for a source third value of 0 (its
    // ratio would divide by zero).
    int16_t Set(const QelZVector2& centre, const QelZVector3* source, const QelZVector3* target, int32_t n);

    // The warped point; the third value becomes ((m - 1) * r + 1) * z with m the third-value
    // curve at the point's angle and r its radius. Always 0.
    int16_t Convert(const QelZVector3& in, QelZVector3* out) const;

    const QelZCnvPolyLine& GetThirdCurve() const noexcept { return m_Third; }

private:
    QelZCnvPolyLine m_Third;  // over the source angle: change of the third value per unit radius
};
