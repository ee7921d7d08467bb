// QelZ3DTetrahedronInfo: one tetrahedron of the mesh of the tetrahedral 3-D colour transform:
// its four point indices and vertices, its four faces, and the two scores the mesh builder keeps
// with it (priority and the rank of the candidate chosen when it was placed). Face f is the
// plane through V[f], V[f+1], V[f+2] (indices modulo 4) and leaves out V[(f+3) mod 4].
//
// The tests between two tetrahedra decide whether both may stand in one mesh: CompareTriV is 1
// when they overlap. They use coincidence of vertices (relative allowance), exact sides of
// planes, and the 3 x 3 solve.
//
// QelZ3DPriorityTetrahedron: the scores that rank tetrahedra (10 per vertex on the grey axis)
// and faces (shape of the triangle).
//
// Plain values, copied bit for bit; all operations are reentrant and allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/curve/QelZ3DPlaneEquation.h"
#include "qelz/runtime/QelZVector.h"

class QelZ3DTetrahedronInfo {
public:
    int32_t priority = 0;
    int32_t seekRank = 0;
    int32_t indices[4] = {0, 0, 0, 0};
    QelZVector3 vertices[4];
    QelZ3DPlaneEquation faces[4];

    // Stores indices and vertices and computes the four faces; priority and seek rank are kept.
    // A degenerate face keeps zero coefficients.
    void CalcEquation(const QelZVector3& v0, const QelZVector3& v1, const QelZVector3& v2,
                      const QelZVector3& v3, int32_t i0, int32_t i1, int32_t i2,
                      int32_t i3) noexcept;

    // 1 when exactly one pair (V[i], W[k]) coincides; *v receives the last matching V[i].
    int32_t IsPointMatch(const QelZ3DTetrahedronInfo& other, QelZVector3* v) const noexcept;
    // 1 when an edge of this one is an edge of the other; its end points go to *from and *to.
    int32_t IsPointMatch(const QelZ3DTetrahedronInfo& other, QelZVector3* from,
                         QelZVector3* to) const noexcept;
    // The first shared face decides: 1 when both tetrahedra lie on the same side of it, -1 when
    // on opposite sides (or a vertex lies on its plane); 0 with no shared face.
    int32_t CompareArea(const QelZ3DTetrahedronInfo& other) const noexcept;
    // At a vertex p of both: 1 when an edge of the other at p points into this one's corner, or
    // edges of the other lie on two different faces of the corner; -1 otherwise.
    int32_t IsCalcVector(const QelZ3DTetrahedronInfo& other, const QelZVector3& p) const noexcept;
    // At an edge p q of both: 1 when a vertex of the other lies in this one's wedge at the edge
    // (all three coordinates >= 0); 0 otherwise.
    int32_t IsCalcVector(const QelZ3DTetrahedronInfo& other, const QelZVector3& p,
                         const QelZVector3& q) const noexcept;
    // 1 when an edge of the other crosses a face of this one strictly between its ends at a
    // point inside, on or near the edge lines of that face; else 0.
    int32_t IsCrossInrernal(const QelZ3DTetrahedronInfo& other) const noexcept;
    // 1 when the two overlap, 0 when both may stand in one mesh.
    int32_t CompareTriV(const QelZ3DTetrahedronInfo& other) const noexcept;

    // 6 x volume of V0..V3 as QelZFigTetrahedron::CalTetrahedronVol.
    double Volume6() const noexcept;
};

class QelZ3DPriorityTetrahedron {
public:
    // 10 x the number of vertices on the grey axis (|x - y| <= |m y| and |y - z| <= |m z|,
    // m = QelZMath::m_allowance): 0 to 40.
    static int32_t CalcPriority(const QelZ3DTetrahedronInfo& t) noexcept;
    // Shape score of the face's triangle, -3 to 3: per corner +1 when 0 <= v <= 0.7, -1 when
    // v <= -0.87 or v >= 0.87, with v = (A + B - C) / (2 sqrt(A B)) over the edge lengths.
    static int32_t CalcPriority(const QelZ3DPlaneEquation& face) noexcept;
    // Sum of the tetrahedra's priorities (0 for none).
    static double CalcPrioritySum(const std::vector<QelZ3DTetrahedronInfo>& list) noexcept;
};
