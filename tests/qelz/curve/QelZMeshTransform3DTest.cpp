#include "qelz/curve/QelZMeshTransform3D.h"

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using V = QelZVector3;

// A mesh with pairs given as absolute points; stored relative to the origin as its creator does.
void Fill(QelZMeshTransform3D* m, const V& origin, const std::vector<V>& src, const std::vector<V>& dst) {
    m->m_Origin = origin;
    ASSERT_TRUE(m->m_Source.New(int32_t(src.size())));
    ASSERT_TRUE(m->m_Destination.New(int32_t(dst.size())));
    for (size_t i = 0; i < src.size(); ++i) {
        m->m_Source[int32_t(i)] = V(src[i].x - origin.x, src[i].y - origin.y, src[i].z - origin.z);
        m->m_Destination[int32_t(i)] = V(dst[i].x - origin.x, dst[i].y - origin.y, dst[i].z - origin.z);
    }
}

// q -> A q, row by row.
V Apply(const double A[3][3], const V& q) {
    return V(A[0][0] * q.x + A[0][1] * q.y + A[0][2] * q.z, A[1][0] * q.x + A[1][1] * q.y + A[1][2] * q.z,
             A[2][0] * q.x + A[2][1] * q.y + A[2][2] * q.z);
}

void ExpectNear(const V& a, const V& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(QelZMeshTransform3DTest, FewerThanThreePairsIsTheIdentity) {
    QelZMeshTransform3D m;
    V out(9, 9, 9);
    EXPECT_EQ(m.Convert(V(1, 2, 3), &out), 0);
    ExpectNear(out, V(1, 2, 3), 0);
    Fill(&m, V(1, 1, 1), {V(2, 3, 4), V(5, 1, 0)}, {V(7, 7, 7), V(0, 0, 0)});
    EXPECT_EQ(m.Convert(V(4, 5, 6), &out), 0);
    ExpectNear(out, V(4, 5, 6), 0);
    EXPECT_EQ(m.Convert(V(4, 5, 6), nullptr), -1);
}

TEST(QelZMeshTransform3DTest, ThreeIndependentSourcesGiveTheExactLinearMap) {
    const double A[3][3] = {{1.2, -0.3, 0.1}, {0.05, 0.9, 0.2}, {-0.1, 0.25, 1.4}};
    const V origin(10, 20, 30);
    const std::vector<V> rel = {V(50, 5, -3), V(-4, 60, 7), V(2, -8, 45)};
    std::vector<V> src, dst;
    for (const V& r : rel) {
        src.emplace_back(origin.x + r.x, origin.y + r.y, origin.z + r.z);
        const V d = Apply(A, r);
        dst.emplace_back(origin.x + d.x, origin.y + d.y, origin.z + d.z);
    }
    QelZMeshTransform3D m;
    Fill(&m, origin, src, dst);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-100, 100);
    for (int i = 0; i < 200; ++i) {
        const V q(u(rng), u(rng), u(rng));
        V out;
        ASSERT_EQ(m.Convert(V(origin.x + q.x, origin.y + q.y, origin.z + q.z), &out), 0);
        const V e = Apply(A, q);
        ExpectNear(out, V(origin.x + e.x, origin.y + e.y, origin.z + e.z), 1e-9 * (1 + std::fabs(e.x) + std::fabs(e.y) + std::fabs(e.z)));
    }
    // Doubling destinations double every input about the origin.
    std::vector<V> twice;
    for (const V& r : rel) twice.emplace_back(origin.x + 2 * r.x, origin.y + 2 * r.y, origin.z + 2 * r.z);
    QelZMeshTransform3D m2;
    Fill(&m2, origin, src, twice);
    V out;
    ASSERT_EQ(m2.Convert(V(13, 17, 41), &out), 0);
    ExpectNear(out, V(10 + 2 * 3, 20 + 2 * -3, 30 + 2 * 11), 1e-9);
    // The origin maps to itself.
    ASSERT_EQ(m2.Convert(origin, &out), 0);
    ExpectNear(out, origin, 1e-12);
}

TEST(QelZMeshTransform3DTest, PointOnASourceGivesItsDestination) {
    const V origin(1, 2, 3);
    const std::vector<V> src = {V(10, 0, 0), V(0, 10, 0), V(0, 0, 10), V(7, 7, 7), V(3, -2, 5)};
    const std::vector<V> dst = {V(11, 1, 0), V(0, 9, 2), V(1, 1, 12), V(1, 2, 3), V(40, 41, 42)};
    QelZMeshTransform3D m;
    Fill(&m, origin, src, dst);
    for (size_t i = 0; i < src.size(); ++i) {
        V out;
        ASSERT_EQ(m.Convert(V(src[i].x + 3e-6, src[i].y, src[i].z), &out), 0);
        ExpectNear(out, dst[i], 1e-12);
    }
    // Nearer sources dominate: between two pairs the result moves toward the nearer one.
    V a, b;
    ASSERT_EQ(m.Convert(V(3.1, -2, 5), &a), 0);
    ASSERT_EQ(m.Convert(V(3.5, -2, 5), &b), 0);
    EXPECT_LT(std::fabs(a.x - 40), std::fabs(b.x - 40));
}

TEST(QelZMeshTransform3DTest, CoplanarSourcesAreRefused) {
    const V origin(0, 0, 0);
    QelZMeshTransform3D m;
    Fill(&m, origin, {V(1, 0, 0), V(0, 1, 0), V(1, 1, 0), V(2, -1, 0)},
         {V(1, 1, 1), V(2, 2, 2), V(3, 3, 3), V(4, 4, 4)});
    V out(5, 6, 7);
    EXPECT_EQ(m.Convert(V(0.3, 0.4, 0.5), &out), -10101);
    ExpectNear(out, V(5, 6, 7), 0);
}

TEST(QelZMeshTransform3DTest, ConvertsFromManyThreadsAlike) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 255);
    std::vector<V> src, dst;
    for (int i = 0; i < 40; ++i) {
        src.emplace_back(u(rng), u(rng), u(rng));
        dst.emplace_back(u(rng), u(rng), u(rng));
    }
    QelZMeshTransform3D m;
    Fill(&m, V(0, 0, 0), src, dst);
    std::vector<V> in;
    for (int i = 0; i < 500; ++i) in.emplace_back(u(rng), u(rng), u(rng));
    std::vector<V> ref(in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(m.Convert(in[i], &ref[i]), 0);
    std::vector<std::thread> th;
    std::vector<int> mismatch(4, 0);
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&, t] {
            for (size_t i = 0; i < in.size(); ++i) {
                V o;
                m.Convert(in[i], &o);
                if (o.x != ref[i].x || o.y != ref[i].y || o.z != ref[i].z) ++mismatch[size_t(t)];
            }
        });
    for (auto& t : th) t.join();
    for (int c : mismatch) EXPECT_EQ(c, 0);
}

}  // namespace
