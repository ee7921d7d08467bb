#include "qelz/curve/QelZColor3DTransForm.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZFigTetrahedron.h"

namespace {

using V = QelZVector3;
using Points = std::vector<V>;

double Dist(const V& a, const V& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Points spread over a sphere of radius 100 around (128, 128, 128), some inside it.
Points CloudPoints(uint32_t seed, int n, int interior) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    std::uniform_real_distribution<double> u(-45, 45);
    Points p;
    for (int i = 0; i < n - interior; ++i) {
        const double x = g(rng), y = g(rng), z = g(rng);
        const double l = std::sqrt(x * x + y * y + z * z);
        p.emplace_back(128 + 100 * x / l, 128 + 100 * y / l, 128 + 100 * z / l);
    }
    for (int i = 0; i < interior; ++i) p.emplace_back(128 + u(rng), 128 + u(rng), 128 + u(rng));
    return p;
}

// Destinations on a grid of 1/16, so that a corner's image is reproduced without rounding.
Points GridDestinations(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 255 * 16);
    Points d;
    for (size_t i = 0; i < n; ++i) d.emplace_back(u(rng) / 16.0, u(rng) / 16.0, u(rng) / 16.0);
    return d;
}

// An affine map with a few exactly representable coefficients.
V Affine(const V& p) {
    return V(0.75 * p.x + 0.125 * p.y - 0.25 * p.z + 3, -0.5 * p.x + 1.25 * p.y + 0.0625 * p.z - 7,
             0.25 * p.x - 0.125 * p.y + 0.875 * p.z + 11);
}

// Barycentric weights of p in a tetrahedron by Gaussian elimination with pivoting (independent
// of the transform's Cramer solve).
bool Barycentric(const V* v, const V& p, double w[4]) {
    double m[3][4] = {{v[1].x - v[0].x, v[2].x - v[0].x, v[3].x - v[0].x, p.x - v[0].x},
                      {v[1].y - v[0].y, v[2].y - v[0].y, v[3].y - v[0].y, p.y - v[0].y},
                      {v[1].z - v[0].z, v[2].z - v[0].z, v[3].z - v[0].z, p.z - v[0].z}};
    for (int c = 0; c < 3; ++c) {
        int piv = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
        if (m[piv][c] == 0) return false;
        for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[piv][k]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k) m[r][k] -= f * m[c][k];
        }
    }
    w[1] = m[0][3] / m[0][0];
    w[2] = m[1][3] / m[1][1];
    w[3] = m[2][3] / m[2][2];
    w[0] = 1 - w[1] - w[2] - w[3];
    return true;
}

struct Built {
    QelZColor3DTransForm t;
    int16_t set = -1, calc = -1;
};

void Build(Built* b, const Points& src, const Points& dst, uint8_t flag = 0) {
    b->set = b->t.SetTransForm(src, dst);
    b->calc = b->set == 0 ? b->t.CalcTransForm(flag) : b->set;
}

TEST(QelZColor3DTransFormTest, Quantisation) {
    const V q = QelZColor3DTransForm::CutPt(V(0.3, -0.3, 1.99));
    EXPECT_EQ(q.x, 0.25);
    EXPECT_EQ(q.y, -0.25);
    EXPECT_EQ(q.z, 1.875);
    const V big = QelZColor3DTransForm::CutPt(V(1e300, -1e300, std::nan("")));
    EXPECT_EQ(big.x, 268435455.875);  // saturated to the 32-bit range of c * 8
    EXPECT_EQ(big.y, -268435456.0);
    EXPECT_EQ(big.z, 0);
}

TEST(QelZColor3DTransFormTest, RandomMovesAreHalfStepsFromAFixedSeed) {
    QelZColor3DTransForm a, b;
    int plus[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
        const V p(10, 20, 30);
        const V m = a.IdouPt(p), m2 = b.IdouPt(p);
        EXPECT_EQ(m.x, m2.x);
        EXPECT_EQ(m.y, m2.y);
        EXPECT_EQ(m.z, m2.z);
        const double d[3] = {m.x - p.x, m.y - p.y, m.z - p.z};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(std::fabs(d[k]), 0.5);
            plus[k] += d[k] > 0;
        }
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(plus[k], 50);
        EXPECT_LT(plus[k], 150);
    }
    // A reset starts the same sequence again.
    b.IdouPt(V(0, 0, 0));
    a.ResetRandom();
    b.ResetRandom();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.IdouPt(V(0, 0, 0)).y, b.IdouPt(V(0, 0, 0)).y);
}

TEST(QelZColor3DTransFormTest, RefusedPointSets) {
    const Points four = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)};
    Points plane;
    for (int i = 0; i < 12; ++i) plane.emplace_back(i * 3 % 7, i * 5 % 11, 0.5 * (i * 3 % 7) + 2);
    struct Case {
        Points src, dst;
        int16_t status;
        const char* what;
    } cases[] = {
        {{}, four, QelZColor3DTransForm::kErrNoSource, "no source"},
        {{}, {}, QelZColor3DTransForm::kErrNoSource, "nothing"},
        {CloudPoints(1, 5, 0), CloudPoints(2, 6, 0), QelZColor3DTransForm::kErrCountMismatch, "5 and 6"},
        {{V(0, 0, 0), V(8, 0, 0), V(0, 8, 0)}, {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0)},
         QelZColor3DTransForm::kErrNoBorder, "three points"},
        {plane, plane, QelZColor3DTransForm::kErrNoBorder, "all points in one plane"},
    };
    for (const Case& c : cases) {
        // Start from a working transform, so that a failure must drop it.
        Built b;
        Build(&b, four, four);
        ASSERT_EQ(b.calc, 0);
        EXPECT_EQ(b.t.SetTransForm(c.src, c.dst), c.status) << c.what;
        EXPECT_TRUE(b.t.GetSourcePoints().empty()) << c.what;
        EXPECT_TRUE(b.t.GetDestinationPoints().empty()) << c.what;
        EXPECT_TRUE(b.t.GetMesh().empty()) << c.what;
        EXPECT_TRUE(b.t.GetBorder().empty()) << c.what;
        EXPECT_FALSE(b.t.IsUsable());
        V out(-1, -2, -3);
        EXPECT_EQ(b.t.TransForm(V(1, 1, 1), &out), QelZColor3DTransForm::kErrNotMapped) << c.what;
        EXPECT_EQ(out.x, -1);
        EXPECT_EQ(b.t.CalcTransForm(0), QelZColor3DTransForm::kErrNoMesh) << c.what;
        EXPECT_EQ(b.t.TransForm(V(1, 1, 1), &out), QelZColor3DTransForm::kErrNotMapped) << c.what;
    }
}

TEST(QelZColor3DTransFormTest, FourPointExample) {
    QelZListTemplate<QelZVector3> src;
    for (const V& p : {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)}) src.InsBottom(p);
    QelZColor3DTransForm t;
    ASSERT_EQ(t.SetTransForm(src, src), 0);
    EXPECT_EQ(t.SortPt(0), 0);
    const int32_t faces[4][3] = {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}};
    ASSERT_EQ(t.GetBorder().size(), 4u);
    for (int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.GetBorder()[size_t(f)].indices[k], faces[f][k]);
    EXPECT_FALSE(t.CalcBorderAreaCheck());
    EXPECT_EQ(t.GetWeightPtIn().x, 2);
    EXPECT_EQ(t.GetWeightPtIn().y, 2);
    EXPECT_EQ(t.GetWeightPtIn().z, 2);
    EXPECT_TRUE(t.GetMesh().empty());

    ASSERT_EQ(t.CalcTransForm(0), 0);
    ASSERT_EQ(t.GetMesh().size(), 1u);
    EXPECT_EQ(t.GetWeightPtOut().x, 2);
    EXPECT_EQ(t.GetWeightPtOut().z, 2);
    V out;
    EXPECT_EQ(t.TransForm(V(1, 1, 1), &out), 0);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 1);
    EXPECT_EQ(out.z, 1);
    EXPECT_EQ(t.TransForm(V(8, 8, 8), &out), 1);
    EXPECT_EQ(out.x, 8);
    EXPECT_EQ(out.y, 8);
    EXPECT_EQ(out.z, 8);
    // Through the face (1, 2, 3), at three times each edge from the weight point.
    const QelZ3DPlaneEquation& f = t.GetBorder()[1];
    V x;
    EXPECT_EQ(QelZFigTetrahedron::CalcTetrahedronInternal(t.GetWeightPtIn(), f.Vertex(0), f.Vertex(1),
                                                         f.Vertex(2), V(8, 8, 8), &x),
              2);
    EXPECT_EQ(x.x, 3);
    EXPECT_EQ(x.y, 3);
    EXPECT_EQ(x.z, 3);
    // Every colour of space lies in the tetrahedron or in one of the four pyramids.
    for (const V& c : {V(-100, 3, 4), V(1, -50, 1), V(0.5, 0.5, -1e6), V(2, 2, 2), V(0, 0, 0)})
        EXPECT_GE(t.TransForm(c, &out), 0);
}

TEST(QelZColor3DTransFormTest, FourPointExampleWithOtherDestinations) {
    const Points src = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)};
    const Points dst = {V(1, 1, 1), V(9, 1, 1), V(1, 17, 1), V(1, 1, 5)};
    Built b;
    Build(&b, src, dst);
    ASSERT_EQ(b.calc, 0);
    V out;
    ASSERT_EQ(b.t.TransForm(V(2, 4, 1), &out), 0);
    EXPECT_DOUBLE_EQ(out.x, 3);
    EXPECT_DOUBLE_EQ(out.y, 9);
    EXPECT_DOUBLE_EQ(out.z, 1.5);
    // The outer weight point is the image of (2, 2, 2); extrapolation continues the same map.
    EXPECT_DOUBLE_EQ(b.t.GetWeightPtOut().y, 5);
    ASSERT_EQ(b.t.TransForm(V(16, 0, 0), &out), 1);
    EXPECT_DOUBLE_EQ(out.x, 17);
    EXPECT_DOUBLE_EQ(out.y, 1);
}

class QelZColor3DTransFormRandomTest : public ::testing::TestWithParam<int> {};

TEST_P(QelZColor3DTransFormRandomTest, MapsPairsInterpolatesAndExtrapolates) {
    const int n = GetParam();
    const uint32_t seed = 1000u + uint32_t(n);
    const Points src = CloudPoints(seed, n, n / 5);
    const Points dst = GridDestinations(seed + 7, src.size());
    Built b;
    Build(&b, src, dst);
    ASSERT_EQ(b.set, 0);
    ASSERT_EQ(b.calc, 0);
    const QelZColor3DTransForm& t = b.t;
    EXPECT_EQ(t.CalcVol(), 0);
    const Points& P = t.GetSourcePoints();
    const Points& D = t.GetDestinationPoints();

    // Every prepared source point maps exactly onto its destination.
    for (size_t i = 0; i < P.size(); ++i) {
        V out;
        ASSERT_EQ(t.TransForm(P[i], &out), 0) << i;
        EXPECT_EQ(out.x, D[i].x) << i;
        EXPECT_EQ(out.y, D[i].y) << i;
        EXPECT_EQ(out.z, D[i].z) << i;
    }

    // Colours inside the hull: the barycentric combination in the tetrahedron that holds them.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(60, 196);
    int inside = 0;
    for (int k = 0; k < 400; ++k) {
        const V c(u(rng), u(rng), u(rng));
        V out;
        const int16_t r = t.TransForm(c, &out);
        ASSERT_GE(r, 0);
        if (r != 0) continue;
        ++inside;
        bool found = false;
        for (const QelZ3DTetrahedronInfo& tet : t.GetMesh()) {
            double w[4];
            if (!Barycentric(tet.vertices, c, w)) continue;
            if (w[0] < -1e-9 || w[1] < -1e-9 || w[2] < -1e-9 || w[3] < -1e-9) continue;
            V e(0, 0, 0);
            for (int j = 0; j < 4; ++j) {
                const V& d = D[size_t(tet.indices[j])];
                e = V(e.x + w[j] * d.x, e.y + w[j] * d.y, e.z + w[j] * d.z);
            }
            EXPECT_LT(Dist(out, e), 1e-9 * 255) << k;
            found = true;
            break;
        }
        EXPECT_TRUE(found) << k;
    }
    EXPECT_GT(inside, 100);

    // Beyond the hull the pyramids of neighbouring faces and the mesh meet without a step:
    // points 1e-9 of the way apart across a face differ by the slope of the map only (thin
    // tetrahedra with random destinations are steep), a seam would show a jump of the order
    // of the colours.
    const V W = t.GetWeightPtIn();
    const double eps = 1e-9;
    const auto& border = t.GetBorder();
    for (size_t f = 0; f < border.size(); ++f) {
        const V c((border[f].Vertex(0).x + border[f].Vertex(1).x + border[f].Vertex(2).x) / 3,
                  (border[f].Vertex(0).y + border[f].Vertex(1).y + border[f].Vertex(2).y) / 3,
                  (border[f].Vertex(0).z + border[f].Vertex(1).z + border[f].Vertex(2).z) / 3);
        const V in(W.x + (1 - eps) * (c.x - W.x), W.y + (1 - eps) * (c.y - W.y), W.z + (1 - eps) * (c.z - W.z));
        const V out(W.x + (1 + eps) * (c.x - W.x), W.y + (1 + eps) * (c.y - W.y), W.z + (1 + eps) * (c.z - W.z));
        V a, b2;
        ASSERT_EQ(t.TransForm(in, &a), 0) << f;
        // So close to the face the mesh's 1e-8 tolerance may still take the outer point.
        ASSERT_GE(t.TransForm(out, &b2), 0) << f;
        EXPECT_LT(Dist(a, b2), 1e-3) << f;
        // Across each edge into the neighbouring face's pyramid, far outside.
        for (size_t g = 0; g < border.size(); ++g) {
            if (g == f) continue;
            for (const QelZ3DLine& e : border[f].edges) {
                bool shared = false;
                for (const QelZ3DLine& e2 : border[g].edges)
                    shared = shared || QelZFigTetrahedron::IsPointMatch(e.start, e.end, e2.start, e2.end);
                if (!shared) continue;
                const V c2((border[g].Vertex(0).x + border[g].Vertex(1).x + border[g].Vertex(2).x) / 3,
                           (border[g].Vertex(0).y + border[g].Vertex(1).y + border[g].Vertex(2).y) / 3,
                           (border[g].Vertex(0).z + border[g].Vertex(1).z + border[g].Vertex(2).z) / 3);
                const V m((e.start.x + e.end.x) / 2, (e.start.y + e.end.y) / 2, (e.start.z + e.end.z) / 2);
                // A step of 1e-10 of the way toward each face's centre: a seam would show as
                // a jump of the order of the colours, the slope of the map gives far less.
                auto far = [&](const V& toward) {
                    const double s = 1e-10;
                    const V q(m.x + s * (toward.x - m.x), m.y + s * (toward.y - m.y),
                              m.z + s * (toward.z - m.z));
                    return V(W.x + 2.5 * (q.x - W.x), W.y + 2.5 * (q.y - W.y), W.z + 2.5 * (q.z - W.z));
                };
                V p1, p2;
                ASSERT_EQ(t.TransForm(far(c), &p1), 1);
                ASSERT_EQ(t.TransForm(far(c2), &p2), 1);
                EXPECT_LT(Dist(p1, p2), 1e-5) << f << " " << g;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, QelZColor3DTransFormRandomTest, ::testing::Values(8, 12, 20, 33, 50));

TEST(QelZColor3DTransFormTest, AffinePairsGiveTheAffineMapEverywhere) {
    for (int n : {9, 24}) {
        const Points src = CloudPoints(77u + uint32_t(n), n, n / 3);
        Points dst;
        // The map of the prepared points, so that moved points keep an exact affine image.
        QelZColor3DTransForm probe;
        ASSERT_EQ(probe.SetTransForm(src, src), 0);
        for (const V& p : probe.GetSourcePoints()) dst.push_back(Affine(p));
        Built b;
        Build(&b, probe.GetSourcePoints(), dst);
        ASSERT_EQ(b.calc, 0);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-400, 650);
        int outside = 0;
        for (int k = 0; k < 500; ++k) {
            const V c(u(rng), u(rng), u(rng));
            V out;
            const int16_t r = b.t.TransForm(c, &out);
            ASSERT_GE(r, 0);
            outside += r;
            EXPECT_LT(Dist(out, Affine(c)), 1e-9 * (1 + Dist(c, V(0, 0, 0)))) << k << " " << r;
        }
        EXPECT_GT(outside, 250);
    }
}

TEST(QelZColor3DTransFormTest, SameResultOnEveryBuildAndThread) {
    const Points src = CloudPoints(31, 30, 8), dst = GridDestinations(32, 30);
    Built a, b;
    Build(&a, src, dst);
    Build(&b, src, dst);
    ASSERT_EQ(a.calc, 0);
    ASSERT_EQ(b.calc, 0);
    ASSERT_EQ(a.t.GetMesh().size(), b.t.GetMesh().size());
    for (size_t i = 0; i < a.t.GetMesh().size(); ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a.t.GetMesh()[i].indices[k], b.t.GetMesh()[i].indices[k]);
    for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(a.t.GetSourcePoints()[i].x, b.t.GetSourcePoints()[i].x);

    std::vector<V> colours;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-50, 300);
    for (int i = 0; i < 4000; ++i) colours.emplace_back(u(rng), u(rng), u(rng));
    std::vector<V> one(colours.size()), many(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) ASSERT_GE(a.t.TransForm(colours[i], &one[i]), 0);
    std::vector<std::thread> threads;
    for (int th = 0; th < 4; ++th) {
        threads.emplace_back([&, th] {
            for (size_t i = size_t(th); i < colours.size(); i += 4) a.t.TransForm(colours[i], &many[i]);
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(one[i].x, many[i].x);
        EXPECT_EQ(one[i].z, many[i].z);
    }
}

TEST(QelZColor3DTransFormTest, SearchPrefersGreyCorners) {
    // A cube with its grey diagonal and grey points inside: the search must keep a valid mesh
    // of at least the first mesh's grey score.
    Points src = {V(0, 0, 0),   V(64, 0, 0),  V(0, 64, 0),  V(0, 0, 64), V(64, 64, 0),
                  V(64, 0, 64), V(0, 64, 64), V(64, 64, 64), V(24, 24, 24), V(40, 40, 40)};
    Built first, searched;
    Build(&first, src, src, 0);
    Build(&searched, src, src, 1);
    ASSERT_EQ(first.calc, 0);
    ASSERT_EQ(searched.calc, 0);
    EXPECT_EQ(searched.t.CalcVol(), 0);
    EXPECT_GE(searched.t.CalcNumScore(), first.t.CalcNumScore());
    EXPECT_GT(searched.t.CalcNumScore(), 0);
    for (const QelZ3DTetrahedronInfo& tet : searched.t.GetMesh())
        EXPECT_EQ(tet.priority, QelZ3DPriorityTetrahedron::CalcPriority(tet));
}

TEST(QelZColor3DTransFormTest, NearEdgeRemovalStopsAtThePassLimit) {
    // Points on a lattice of 1/2: segments between them meet edge lines of other triangles,
    // and the moves need several passes to clear them all.
    Points lattice;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z) lattice.emplace_back(x * 0.5, y * 0.5, z * 0.5);
    QelZColor3DTransForm t;
    t.SetSourcePointsForSteps(lattice);
    t.ResetRandom();
    EXPECT_GT(t.SortPt(0), 0);
    t.SetSourcePointsForSteps(lattice);
    t.ResetRandom();
    EXPECT_EQ(t.ElimDangerPt(2), QelZColor3DTransForm::kErrNoBorder);
    t.SetSourcePointsForSteps(lattice);
    t.ResetRandom();
    EXPECT_EQ(t.ElimDangerPt(), 0);
    EXPECT_EQ(t.SortPt(0), 0);
    // Points below the first movable index are counted but stay where they are.
    t.SetSourcePointsForSteps(lattice);
    EXPECT_GT(t.SortPt(int32_t(lattice.size())), 0);
    for (size_t i = 0; i < lattice.size(); ++i) EXPECT_EQ(t.GetSourcePoints()[i].x, lattice[i].x);
    // An exact crossing through a triangle's edge or inside it is not a near-edge crossing.
    const Points exact = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(2, 2, -4), V(2, 2, 4)};
    t.SetSourcePointsForSteps(exact);
    EXPECT_EQ(t.SortPt(0), 0);
    const Points onEdge = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(4, 0, -4), V(4, 0, 4)};
    t.SetSourcePointsForSteps(onEdge);
    EXPECT_EQ(t.SortPt(0), 0);
    EXPECT_EQ(t.GetSourcePoints()[3].x, 4);
}

TEST(QelZColor3DTransFormTest, UnmappedColourLeavesOutputAlone) {
    const Points src = {V(0, 0, 0), V(8, 0, 0), V(0, 8, 0), V(0, 0, 8)};
    QelZColor3DTransForm t;
    ASSERT_EQ(t.SetTransForm(src, src), 0);
    // Prepared but not meshed: only the pyramids answer, and a colour strictly inside one of
    // them (inside the hull) is taken by none.
    V out(5, 5, 5);
    EXPECT_EQ(t.TransForm(V(2, 2, 1), &out), QelZColor3DTransForm::kErrNotMapped);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(t.TransForm(V(20, 20, 20), &out), 1);
}

}  // namespace

namespace {

// The pre-tests of TransForm only pass over tetrahedra and pyramids that cannot take a colour:
// the result must be the one of the plain scan, bit for bit, also on faces, edges and corners
// and just beside them, where the 1e-8 tolerances of the solve decide.
TEST(QelZColor3DTransFormTest, PreTestsChangeNoResult) {
    struct Set {
        Points src;
        Points dst;
    };
    std::vector<Set> sets;
    for (int n : {8, 20, 50}) {
        const Points s = CloudPoints(500u + uint32_t(n), n, n / 4);
        sets.push_back({s, GridDestinations(600u + uint32_t(n), s.size())});
    }
    // Thin tetrahedra: points close to a plane.
    Points flat;
    for (int i = 0; i < 14; ++i) flat.emplace_back(i * 37 % 200, i * 53 % 190, (i % 3) * 0.25 + (i == 5) * 40);
    sets.push_back({flat, GridDestinations(7, flat.size())});

    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(0, 1);
    const double offsets[] = {0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-8, -1e-8, 2e-8, -2e-8, 1e-6};
    for (const Set& s : sets) {
        Built b;
        Build(&b, s.src, s.dst);
        ASSERT_EQ(b.calc, 0);
        const QelZColor3DTransForm& t = b.t;
        std::vector<V> probes;
        for (int k = 0; k < 3000; ++k) probes.emplace_back(-200 + 700 * u(rng), -200 + 700 * u(rng), -200 + 700 * u(rng));
        for (const QelZ3DTetrahedronInfo& tet : t.GetMesh()) {
            const V* v = tet.vertices;
            for (int k = 0; k < 4; ++k) {
                // Corners, edge midpoints and face points, nudged along the edges from V0.
                for (double o : offsets) {
                    const V e(v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z);
                    const V c(v[k].x + o * e.x, v[k].y + o * e.y, v[k].z + o * e.z);
                    probes.push_back(c);
                    const V m((v[k].x + v[(k + 1) & 3].x) / 2 + o * e.z, (v[k].y + v[(k + 1) & 3].y) / 2 - o * e.x,
                              (v[k].z + v[(k + 1) & 3].z) / 2 + o * e.y);
                    probes.push_back(m);
                    const double a = u(rng), bb = u(rng) * (1 - a);
                    const V f(v[k].x + a * (v[(k + 1) & 3].x - v[k].x) + bb * (v[(k + 2) & 3].x - v[k].x) + o * e.y,
                              v[k].y + a * (v[(k + 1) & 3].y - v[k].y) + bb * (v[(k + 2) & 3].y - v[k].y) + o * e.z,
                              v[k].z + a * (v[(k + 1) & 3].z - v[k].z) + bb * (v[(k + 2) & 3].z - v[k].z) + o * e.x);
                    probes.push_back(f);
                }
            }
        }
        const V W = t.GetWeightPtIn();
        for (const QelZ3DPlaneEquation& f : t.GetBorder()) {
            for (int k = 0; k < 3; ++k) {
                const V& p = f.Vertex(k);
                const V& q = f.Vertex((k + 1) % 3);
                for (double sc : {0.5, 1.0, 1.0 + 1e-12, 1.5, 4.0}) {
                    for (double o : offsets) {
                        const V m((p.x + q.x) / 2 + o * (q.y - p.y), (p.y + q.y) / 2 + o * (q.z - p.z),
                                  (p.z + q.z) / 2 + o * (q.x - p.x));
                        probes.emplace_back(W.x + sc * (m.x - W.x), W.y + sc * (m.y - W.y), W.z + sc * (m.z - W.z));
                        probes.emplace_back(W.x + sc * (p.x - W.x) + o, W.y + sc * (p.y - W.y), W.z + sc * (p.z - W.z));
                    }
                }
            }
        }
        for (const V& p : probes) {
            V a(-7, -7, -7), c(-7, -7, -7);
            const int16_t ra = t.TransForm(p, &a);
            const int16_t rc = t.TransFormScan(p, &c);
            ASSERT_EQ(ra, rc) << p.x << "," << p.y << "," << p.z;
            ASSERT_EQ(a.x, c.x);
            ASSERT_EQ(a.y, c.y);
            ASSERT_EQ(a.z, c.z);
        }
    }
}

}  // namespace

namespace {

// Ranking of the candidates on one face: apexes 5, 7 and 9 above the face (0, 1, 2), the other
// points below it. Only apexes on the grey axis add priority; swaps order the first rank + 1
// positions, so equal priorities do not keep their scan order.
TEST(QelZColor3DTransFormTest, CandidateRanking) {
    struct Case {
        V a5, a7, a9;
        int32_t apexByRank[3];
    } cases[] = {
        // priorities 0, 10, 10: apex 7 first, then 9, then 5
        {V(150, 20, 40), V(40, 40, 40), V(80, 80, 80), {7, 9, 5}},
        // priorities 0, 0, 10: apex 9 first, then 7, then 5
        {V(150, 20, 40), V(110, 30, 40), V(80, 80, 80), {9, 7, 5}},
    };
    for (const Case& c : cases) {
        const Points pts = {V(100, 0, 0),     V(200, 0, 0),     V(100, 100, 0),  V(120, 10, -10),
                            V(130, 20, -20),  c.a5,             V(150, 30, -5),  c.a7,
                            V(110, 50, -15),  c.a9};
        for (int32_t rank = 0; rank <= 3; ++rank) {
            QelZColor3DTransForm t;
            t.SetSourcePointsForSteps(pts);
            t.MakeFastTriV(1);  // sets the all-candidates mode
            t.SetSourcePointsForSteps(pts);
            QelZ3DPlaneEquation face;
            ASSERT_EQ(face.CalcEquation(pts[0], pts[1], pts[2], 0, 1, 2), 0);
            const int32_t r = t.SeekTriV(face, -1, 0, 1, 2, 0, rank);
            if (rank == 3) {
                EXPECT_EQ(r, -1);
                EXPECT_TRUE(t.GetMesh().empty());
                continue;
            }
            EXPECT_EQ(r, int32_t(pts.size()));  // a full scan
            ASSERT_FALSE(t.GetMesh().empty());
            EXPECT_EQ(t.GetMesh()[0].indices[3], c.apexByRank[rank]) << rank;
            EXPECT_EQ(t.GetMesh()[0].seekRank, rank);
            EXPECT_EQ(t.GetMesh()[0].indices[0], 0);
        }
    }
}

}  // namespace
