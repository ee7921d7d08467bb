// Static figure tests on points, segments, triangles and tetrahedra, used by the tetrahedral
// 3-D colour transform. Points coincide when QelZVector3::IsSameAllowance holds, which is
// relative to the first point of the pair: a point at the origin coincides only with itself.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZFigTetrahedron {
public:
    // Segment {a, b} is segment {c, d} (either direction): 1, else 0.
    static uint8_t IsPointMatch(const QelZVector3& a, const QelZVector3& b, const QelZVector3& c,
                                const QelZVector3& d) noexcept;
    // Triangle {a, b, c} is triangle {d, e, f} (any order): 1, else 0.
    static uint8_t IsPointMatch(const QelZVector3& a, const QelZVector3& b, const QelZVector3& c,
                                const QelZVector3& d, const QelZVector3& e,
                                const QelZVector3& f) noexcept;

    // Solves p - v0 = x0 (v1 - v0) + x1 (v2 - v0) + x2 (v3 - v0) into *x and returns where p lies:
    //   -1000 singular tetrahedron (*x untouched),
    //   -1    some x below -1e-8 (beyond a face through v0),
    //   2     x0 + x1 + x2 > 1, exactly (beyond the face v1 v2 v3),
    //   0     some x within [-1e-8, 1e-8] (on a face through v0),
    //   1     inside (a point on the face v1 v2 v3 with all x above 1e-8 counts as inside).
    static int32_t CalcTetrahedronInternal(const QelZVector3& v0, const QelZVector3& v1,
                                           const QelZVector3& v2, const QelZVector3& v3,
                                           const QelZVector3& p, QelZVector3* x) noexcept;

    // Six times the volume, |det(v1 - v0; v2 - v0; v3 - v0)|; 0 when that is at most 1e-8.
    static double CalTetrahedronVol(const QelZVector3& v0, const QelZVector3& v1,
                                    const QelZVector3& v2, const QelZVector3& v3) noexcept;

    // Where p lies against the triangle a b c seen along the normal n (normalised here; a zero
    // normal stays zero). With d1, d2, d3 the signed doubled areas of ABP, BCP, CAP:
    //   0   two or more of them exactly zero (a corner, or a degenerate triangle), or exactly one
    //       zero with p inside the axis-aligned box of that edge (on the edge);
    //   -1  exactly one zero with p outside that box;
    //   10, 11, 12  |d1|, |d2|, |d3| at most 1e-8, tested in that order (p near the line through
    //       edge AB, BC or CA, whether or not between its end points);
    //   1   all three of one sign (inside);  -1 otherwise (outside).
    static int32_t CalcTriangleInternal3D(const QelZVector3& a, const QelZVector3& b,
                                          const QelZVector3& c, const QelZVector3& p,
                                          const QelZVector3& n) noexcept;
    // The same with a normal that is already normalised (or zero): a normal normalised once by
    // the caller gives exactly the result of the form above.
    static int32_t CalcTriangleInternal3DUnit(const QelZVector3& a, const QelZVector3& b,
                                              const QelZVector3& c, const QelZVector3& p,
                                              const QelZVector3& unit) noexcept;
    // n divided by its length, as CalcTriangleInternal3D does it (zero stays zero).
    static QelZVector3 UnitNormal(const QelZVector3& n) noexcept;

    // The codes of CalcTriangleInternal3D that count as touching the triangle or one of its
    // edge lines: 0, 1, 10, 11, 12.
    static bool IsTouchCode(int32_t code) noexcept {
        return code == 0 || code == 1 || code == 10 || code == 11 || code == 12;
    }
};
