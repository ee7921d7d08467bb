#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "qelz/curve/QelZ3DPlaneEquation.h"
#include "qelz/curve/QelZ3DTetrahedronInfo.h"
#include "qelz/curve/QelZ3DVectorOps.h"
#include "qelz/curve/QelZFigTetrahedron.h"

namespace {

using V = QelZVector3;

const V kO(0, 0, 0), kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

QelZ3DPlaneEquation Plane(const V& a, const V& b, const V& c, int32_t i0 = 0, int32_t i1 = 1,
                          int32_t i2 = 2) {
    QelZ3DPlaneEquation p;
    EXPECT_EQ(p.CalcEquation(a, b, c, i0, i1, i2), 0);
    return p;
}

QelZ3DTetrahedronInfo Tetra(const V& a, const V& b, const V& c, const V& d) {
    QelZ3DTetrahedronInfo t;
    t.CalcEquation(a, b, c, d, 0, 1, 2, 3);
    return t;
}

TEST(QelZ3DPlaneEquationTest, PlaneSidesAndEdges) {
    const QelZ3DPlaneEquation p = Plane(kO, kX, kY, 4, 5, 6);
    EXPECT_EQ(p.a, 0);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.c, 1);
    EXPECT_EQ(p.d, 0);
    EXPECT_EQ(p.CalcUpDown(V(0, 0, 5)), 1);
    EXPECT_EQ(p.CalcUpDown(V(3, -7, -1e-300)), -1);
    EXPECT_EQ(p.CalcUpDown(V(3, -7, 0)), 0);
    EXPECT_EQ(p.CalcEquValue(V(1, 2, 3)), 3);
    // Edge l runs from vertex l to the next, with their indices.
    EXPECT_EQ(p.edges[1].startIndex, 5);
    EXPECT_EQ(p.edges[1].endIndex, 6);
    EXPECT_EQ(p.edges[2].direction.y, -1);
    EXPECT_EQ(p.indices[2], 6);
    // Reversing the order flips the normal; an offset plane has d = normal . P0.
    EXPECT_EQ(Plane(kO, kY, kX).c, -1);
    const QelZ3DPlaneEquation q = Plane(V(1, 2, 3), V(2, 2, 3), V(1, 3, 3));
    EXPECT_EQ(q.c, 1);
    EXPECT_EQ(q.d, 3);
}

TEST(QelZ3DPlaneEquationTest, CollinearPointsGiveNoPlaneAndKeepEdges) {
    QelZ3DPlaneEquation p = Plane(kO, kX, kY, 7, 8, 9);
    EXPECT_EQ(p.CalcEquation(kO, V(1, 1, 1), V(2, 2, 2), 1, 2, 3), 1);
    EXPECT_EQ(p.a, 0);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.c, 0);
    EXPECT_EQ(p.d, 0);
    EXPECT_EQ(p.indices[0], 7);
    EXPECT_EQ(p.edges[0].end.x, 1);

    // A tetrahedron on three collinear points has that face with zero coefficients.
    const QelZ3DTetrahedronInfo t = Tetra(kO, V(1, 1, 1), V(2, 2, 2), kZ);
    EXPECT_EQ(t.faces[0].a, 0);
    EXPECT_EQ(t.faces[0].c, 0);
    EXPECT_NE(t.faces[1].a * t.faces[1].a + t.faces[1].b * t.faces[1].b + t.faces[1].c * t.faces[1].c, 0);
}

TEST(QelZ3DPlaneEquationTest, FourPointCodes) {
    const QelZ3DPlaneEquation p = Plane(kO, kX, kY);
    const V on1(2, 0, 0), on2(0, 3, 0), on3(5, 5, 0), up(0, 0, 1), up2(1, 1, 2), down(0, 0, -1);
    struct Case {
        V p1, p2, p3, p4;
        int32_t code;
    } cases[] = {
        {on1, on2, on3, kO, -1000},  {up, up2, up, up2, -1},     {down, down, down, down, -1},
        {on1, on2, on3, up, 13},     {on1, on2, up, on3, 12},    {on1, up, on2, on3, 11},
        {up, on1, on2, on3, 10},     {up, down, on1, on2, 1},    {up, up, up, on1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(p.IsCross(c.p1, c.p2, c.p3, c.p4), c.code) << c.code;
}

TEST(QelZ3DPlaneEquationTest, LineCrossing) {
    const QelZ3DPlaneEquation p = Plane(kO, kX, kY);
    QelZ3DLine l;
    l.CalcEquation(V(1, 1, -1), V(1, 1, 3), 0, 1);
    double t = -9;
    EXPECT_EQ(p.IsCrossPoint(l, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.25);
    l.CalcEquation(V(1, 1, 0), V(4, 2, 0), 0, 1);  // in the plane
    t = -9;
    EXPECT_EQ(p.IsCrossPoint(l, &t), 0);
    EXPECT_EQ(t, -9);
    l.CalcEquation(V(1, 1, 2), V(4, 2, 2), 0, 1);  // parallel above it
    EXPECT_EQ(p.IsCrossPoint(l, &t), -1);
    EXPECT_EQ(t, -9);
}

TEST(QelZ3DPlaneEquationTest, CoplanarEdgeCrossing) {
    const QelZ3DPlaneEquation base = Plane(kO, V(4, 0, 0), V(0, 4, 0));
    struct Case {
        V a, b, c;
        int32_t code;
    } cases[] = {
        {V(1, -1, 0), V(1, 5, 0), V(5, 5, 0), 1},    // edges cross inside both
        {V(5, 5, 0), V(6, 5, 0), V(5, 6, 0), 0},     // apart
        {V(4, 0, 0), V(0, 4, 0), V(4, 4, 0), 0},     // share an edge only: no strict crossing
        {V(0.5, 0.5, 0), V(1, 0.5, 0), V(0.5, 1, 0), 0},  // inside, no edge crossing
        // Vertical planes: the xy projection is degenerate and the next plane decides.
        {V(1, -1, 0), V(1, 5, 0), V(9, 9, 0), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(base.CompareEqu(Plane(c.a, c.b, c.c)), c.code);
    const QelZ3DPlaneEquation wall = Plane(kO, V(0, 4, 0), V(0, 0, 4));
    EXPECT_EQ(wall.CompareEqu(Plane(V(0, 1, -1), V(0, 1, 5), V(0, 5, 5))), 1);
    EXPECT_EQ(wall.CompareEqu(Plane(V(0, 5, 5), V(0, 6, 5), V(0, 5, 6))), 0);
}

TEST(QelZFigTetrahedronTest, PointInTetrahedron) {
    struct Case {
        V p;
        int32_t code;
        V x;
    } cases[] = {
        {V(0.25, 0.25, 0.25), 1, V(0.25, 0.25, 0.25)},
        {kO, 0, V(0, 0, 0)},
        {V(0.5, 0.5, 0), 0, V(0.5, 0.5, 0)},
        {V(0.5, 0.25, 0.25), 1, V(0.5, 0.25, 0.25)},  // on the far face, sum exactly 1
        {V(0.6, 0.6, 0), 2, V(0.6, 0.6, 0)},
        {V(-0.1, 0.2, 0.2), -1, V(-0.1, 0.2, 0.2)},
        {V(0.3, 0.3, -5e-9), 0, V(0.3, 0.3, -5e-9)},  // within 1e-8 of a face through V0
    };
    for (const Case& c : cases) {
        V x(9, 9, 9);
        EXPECT_EQ(QelZFigTetrahedron::CalcTetrahedronInternal(kO, kX, kY, kZ, c.p, &x), c.code)
            << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_NEAR(x.x, c.x.x, 1e-15);
        EXPECT_NEAR(x.y, c.x.y, 1e-15);
        EXPECT_NEAR(x.z, c.x.z, 1e-15);
    }
    // Coordinates are along the edges from V0 of any tetrahedron.
    V x;
    EXPECT_EQ(QelZFigTetrahedron::CalcTetrahedronInternal(V(1, 1, 1), V(3, 1, 1), V(1, 5, 1),
                                                         V(1, 1, 9), V(2, 2, 3), &x),
              1);
    EXPECT_DOUBLE_EQ(x.x, 0.5);
    EXPECT_DOUBLE_EQ(x.y, 0.25);
    EXPECT_DOUBLE_EQ(x.z, 0.25);
    // A flat tetrahedron is singular and leaves x alone.
    x = V(7, 7, 7);
    EXPECT_EQ(QelZFigTetrahedron::CalcTetrahedronInternal(kO, kX, kY, V(1, 1, 0), V(0.1, 0.1, 0), &x),
              -1000);
    EXPECT_EQ(x.x, 7);
}

TEST(QelZFigTetrahedronTest, VolumeAndSolve) {
    EXPECT_EQ(QelZFigTetrahedron::CalTetrahedronVol(kO, kX, kY, kZ), 1);
    EXPECT_EQ(QelZFigTetrahedron::CalTetrahedronVol(kO, kZ, kY, kX), 1);  // no sign
    EXPECT_EQ(QelZFigTetrahedron::CalTetrahedronVol(kO, kX, kY, V(3, 4, 0)), 0);
    EXPECT_EQ(QelZFigTetrahedron::CalTetrahedronVol(kO, V(1e-3, 0, 0), V(0, 1e-3, 0), V(0, 0, 1e-3)), 0);

    // The rows combine: x0 R0 + x1 R1 + x2 R2 = b (not R x = b).
    V x;
    ASSERT_EQ(qelz3d::SolveRows(V(1, 2, 0), V(0, 1, 0), V(0, 0, 1), V(1, 5, 7), &x), 0);
    EXPECT_DOUBLE_EQ(x.x, 1);
    EXPECT_DOUBLE_EQ(x.y, 3);
    EXPECT_DOUBLE_EQ(x.z, 7);
    x = V(4, 4, 4);
    EXPECT_EQ(qelz3d::SolveRows(V(1, 2, 3), V(1, 2, 3), V(4, 5, 6), V(1, 1, 1), &x), -10101);
    EXPECT_EQ(x.x, 4);
}

TEST(QelZFigTetrahedronTest, PointAgainstTriangle) {
    const V a = kO, b = kX, c = kY, n(0, 0, 7);  // the normal need not be a unit vector
    struct Case {
        V p;
        int32_t code;
    } cases[] = {
        {V(0.2, 0.2, 0), 1},  {b, 0},          {V(0.5, 0, 0), 0},     {V(2, 0, 0), -1},
        {V(0.5, 1e-9, 0), 10}, {V(1, 1, 0), -1}, {V(0.5, 0.5, 0), 0},  // on BC: d2 = 0, in box
        {V(0, 0.5, 0), 0},    {V(0, 3, 0), -1}, {V(-3, 4, 0), -1},
        {V(5, 1e-9, 0), 10},  // near the line of AB, far beyond its end
        {V(0.5, 0.5 + 1e-9, 0), 11}, {V(-1e-9, 0.5, 0), 12},
    };
    for (const Case& k : cases)
        EXPECT_EQ(QelZFigTetrahedron::CalcTriangleInternal3D(a, b, c, k.p, n), k.code)
            << k.p.x << "," << k.p.y;
    // Seen from the other side the inside test still holds; a degenerate triangle gives 0.
    EXPECT_EQ(QelZFigTetrahedron::CalcTriangleInternal3D(a, b, c, V(0.2, 0.2, 0), V(0, 0, -1)), 1);
    EXPECT_EQ(QelZFigTetrahedron::CalcTriangleInternal3D(a, b, V(2, 0, 0), V(0.5, 0.5, 0), V(0, 0, 0)), 0);
}

TEST(QelZFigTetrahedronTest, CoincidenceIsRelativeToTheFirstPoint) {
    EXPECT_TRUE(kO.IsSameAllowance(kO));
    EXPECT_FALSE(kO.IsSameAllowance(V(1e-9, 0, 0)));
    EXPECT_TRUE(V(1e12, 0, 0).IsSameAllowance(V(1e12 + 50, 0, 0)));
    EXPECT_FALSE(V(1e12, 0, 0).IsSameAllowance(V(1e12 + 500, 0, 0)));

    const V p(1, 2, 3), q(4, 5, 6), r(7, 8, 10);
    EXPECT_EQ(QelZFigTetrahedron::IsPointMatch(p, q, q, p), 1);
    EXPECT_EQ(QelZFigTetrahedron::IsPointMatch(p, q, p, q), 1);
    EXPECT_EQ(QelZFigTetrahedron::IsPointMatch(p, q, p, r), 0);
    const V perms[6][3] = {{p, q, r}, {p, r, q}, {q, p, r}, {q, r, p}, {r, p, q}, {r, q, p}};
    for (const auto& m : perms) EXPECT_EQ(QelZFigTetrahedron::IsPointMatch(p, q, r, m[0], m[1], m[2]), 1);
    EXPECT_EQ(QelZFigTetrahedron::IsPointMatch(p, q, r, p, q, kO), 0);
}

TEST(QelZ3DPriorityTetrahedronTest, GreyCornersAndFaceShapes) {
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPriority(Tetra(kO, V(1, 1, 1), kX, V(2, 2, 2))), 30);
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPriority(Tetra(kX, kY, kZ, V(1, 2, 3))), 0);
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPriority(
                  Tetra(V(5, 5, 5), V(6, 6, 6), V(7, 7, 7), V(8, 8, 8.0000001))),
              30);

    const double h = std::sqrt(3.0) / 2;
    struct Case {
        V a, b, c;
        int32_t score;
    } cases[] = {
        {kO, kX, V(0.5, h, 0), 3},               // equilateral
        {kO, V(3, 0, 0), V(3, 4, 0), 3},         // 3-4-5
    };
    for (const Case& c : cases)
        EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPriority(Plane(c.a, c.b, c.c)), c.score);

    QelZ3DTetrahedronInfo g = Tetra(kO, kX, kY, kZ);
    g.priority = 10;
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPrioritySum({}), 0);
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPrioritySum({g, g, Tetra(kO, kX, kY, kZ)}), 20);
}

TEST(QelZ3DPriorityTetrahedronTest, SidesOneOneHundredth) {
    // Sides 1, 1 and 0.01 exactly: the sharp corner scores -1, the two others +1.
    const double half = 0.005, y = std::sqrt(1 - half * half);
    const QelZ3DPlaneEquation p = Plane(V(0, 0, 0), V(half, y, 0), V(2 * half, 0, 0));
    EXPECT_EQ(QelZ3DPriorityTetrahedron::CalcPriority(p), 1);
}

TEST(QelZ3DTetrahedronInfoTest, SharedVertexEdgeAndFace) {
    const QelZ3DTetrahedronInfo t = Tetra(kO, kX, kY, kZ);
    V v, from, to;
    // One shared vertex.
    EXPECT_EQ(t.IsPointMatch(Tetra(kX, V(2, 0, 0), V(1, 1, 0), V(1, 0, 1)), &v), 1);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(t.IsPointMatch(Tetra(kX, kY, V(5, 5, 5), V(6, 5, 5)), &v), 0);  // two
    // Shared edge, in this tetrahedron's vertex order.
    EXPECT_EQ(t.IsPointMatch(Tetra(V(5, 5, 5), kZ, V(6, 5, 5), kX), &from, &to), 1);
    EXPECT_EQ(from.x, 1);
    EXPECT_EQ(to.z, 1);
    EXPECT_EQ(t.IsPointMatch(Tetra(V(5, 5, 5), kZ, V(6, 5, 5), V(7, 5, 5)), &from, &to), 0);
    // Shared face: opposite sides -1, same side 1, none 0.
    EXPECT_EQ(t.CompareArea(Tetra(kX, kY, kZ, V(1, 1, 1))), -1);
    EXPECT_EQ(t.CompareArea(Tetra(kX, kY, kZ, V(0.1, 0.1, 0.1))), 1);
    EXPECT_EQ(t.CompareArea(Tetra(kX, kY, V(5, 5, 5), V(1, 1, 1))), 0);
}

TEST(QelZ3DTetrahedronInfoTest, CornerAndWedge) {
    const QelZ3DTetrahedronInfo t = Tetra(kO, kX, kY, kZ);
    // The other's edges at the shared corner point into this one's corner.
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, V(0.1, 0.2, 0.3), V(0.3, 0.1, 0.2), V(0.2, 0.3, 0.1)), kO), 1);
    // Pointing away from the corner.
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, V(-1, 0, 0), V(0, -1, 0), V(-1, -1, -1)), kO), -1);
    // Edges lying on two different faces of the corner (xy and xz planes).
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, V(1, 1, 0), V(1, 0, 1), V(-1, -1, -1)), kO), 1);
    // On one face only.
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, V(1, 1, 0), V(2, 1, 0), V(-1, -1, -1)), kO), -1);
    // Wedge at the edge O-X: a vertex of the other inside the wedge, or outside it.
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, kX, V(0.5, 0.2, 0.2), V(0.5, -1, -1)), kO, kX), 1);
    EXPECT_EQ(t.IsCalcVector(Tetra(kO, kX, V(0.5, -1, 0.2), V(0.5, -1, -1)), kO, kX), 0);
}

TEST(QelZ3DTetrahedronInfoTest, Overlap) {
    const QelZ3DTetrahedronInfo t = Tetra(kO, kX, kY, kZ);
    struct Case {
        QelZ3DTetrahedronInfo other;
        int32_t overlap;
        const char* what;
    } cases[] = {
        {Tetra(kX, kY, kZ, V(1, 1, 1)), 0, "neighbour across a face"},
        {t, 1, "copy of itself"},
        {Tetra(kX, kY, kZ, V(0.1, 0.1, 0.1)), 1, "shared face, same side"},
        {Tetra(V(5, 5, 5), V(6, 5, 5), V(5, 6, 5), V(5, 5, 6)), 0, "far apart"},
        {Tetra(V(0.2, 0.2, -1), V(0.2, 0.2, 1), V(3, 3, 0), V(3, -3, 0)), 1, "edge through a face"},
        {Tetra(kO, V(-1, 0, 0), V(0, -1, 0), V(0, 0, -1)), 0, "one shared corner, pointing away"},
        {Tetra(kO, V(0.1, 0.2, 0.3), V(0.3, 0.1, 0.2), V(0.2, 0.3, 0.1)), 1, "inside the corner"},
        {Tetra(kO, kX, kY, V(0, 0, -1)), 0, "neighbour below the face O X Y"},
        {Tetra(kO, kX, V(0.2, 0.3, 0), V(0, 0, -1)), 1, "coplanar face inside the face O X Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.CompareTriV(c.other), c.overlap) << c.what;
    EXPECT_EQ(Tetra(V(0.2, 0.2, -1), V(0.2, 0.2, 1), V(3, 3, 0), V(3, -3, 0)).CompareTriV(t), 1);
}

}  // namespace
