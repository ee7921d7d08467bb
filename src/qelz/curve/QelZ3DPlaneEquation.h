// Segments and faces over indexed colour points, the building blocks of the tetrahedral 3-D
// colour transform (QelZColor3DTransForm). Every point carries the index it has in the
// transform's list of source points.
//
// QelZ3DLine: a segment from start to end, with its direction (end - start) and the indices of
// its two points.
//
// QelZ3DPlaneEquation: a triangle P0 P1 P2 with the plane a*x + b*y + c*z = d through it. The
// normal (a, b, c) = (P1 - P0) x (P2 - P0) is not normalised, so the order P0 -> P1 -> P2 fixes
// its sign. Edge l runs from vertex l to the next one (edge 0: P0 -> P1, edge 1: P1 -> P2, edge 2:
// P2 -> P0), so vertex l is the start of edge l.
//
// The side of a point p is the sign of a*p.x + b*p.y + c*p.z - d, taken exactly, with no
// tolerance: +1, -1 or 0.
//
// All records are plain values, copied bit for bit; all operations are reentrant and allocate
// nothing.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZ3DLine {
public:
    QelZVector3 start;
    QelZVector3 end;
    QelZVector3 direction;
    int32_t startIndex = 0;
    int32_t endIndex = 0;

    // start = p0, end = p1, direction = p1 - p0, indices i0 and i1.
    void CalcEquation(const QelZVector3& p0, const QelZVector3& p1, int32_t i0,
                      int32_t i1) noexcept;
};

class QelZ3DPlaneEquation {
public:
    double a = 0, b = 0, c = 0, d = 0;
    QelZ3DLine edges[3];
    // Indices of P0, P1, P2. A plane that was never set holds 0, 0, 0 and zero edges.
    int32_t indices[3] = {0, 0, 0};

    // Sets the plane through P0, P1, P2 with their indices: 0. When the three points give no
    // plane (normal and right-hand side all exactly zero) the coefficients are stored as zeros,
    // edges and indices keep their old values, and the result is 1.
    int32_t CalcEquation(const QelZVector3& p0, const QelZVector3& p1, const QelZVector3& p2,
                         int32_t i0, int32_t i1, int32_t i2) noexcept;

    // a*p.x + b*p.y + c*p.z - d.
    double CalcEquValue(const QelZVector3& p) const noexcept;
    // Side of p: +1, -1 or 0 (exact comparison).
    int32_t CalcUpDown(const QelZVector3& p) const noexcept;

    // Position code of four points against the plane, tested in this order: all four on the
    // plane -1000; all four on one side -1; p1 p2 p3 on the plane 13; p1 p2 p4 12; p1 p3 p4 11;
    // p2 p3 p4 10; anything else 1.
    int32_t IsCross(const QelZVector3& p1, const QelZVector3& p2, const QelZVector3& p3,
                    const QelZVector3& p4) const noexcept;

    // Where the line start + t * direction meets the plane: 1 with *t set; 0 when the line lies
    // in the plane, -1 when it runs parallel off the plane (t not written then).
    int32_t IsCrossPoint(const QelZ3DLine& line, double* t) const noexcept;

    // For faces that lie in one plane: 1 when an edge of this face crosses an edge of the other
    // strictly inside both (0 < s < 1 and 0 < t < 1), solved in the first of the coordinate
    // planes xy, yz, zx whose 2 x 2 determinant is not exactly zero; else 0.
    int32_t CompareEqu(const QelZ3DPlaneEquation& other) const noexcept;

    // Vertex l (the start of edge l).
    const QelZVector3& Vertex(int l) const noexcept { return edges[l].start; }
    QelZVector3 Normal() const noexcept { return QelZVector3(a, b, c); }
};
