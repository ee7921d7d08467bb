#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/curve/QelZColor3DMapping.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZGlobalFlags.h"

namespace {

constexpr int32_t kT = QelZColor3DLut::kEntries;

// Sets the process switch for the life of the object.
class SwitchGuard {
public:
    explicit SwitchGuard(bool on) : m_old(QelZGlobalFlags::m_b3DMappingNormalDistribution.load()) {
        QelZGlobalFlags::m_b3DMappingNormalDistribution = on;
    }
    ~SwitchGuard() { QelZGlobalFlags::m_b3DMappingNormalDistribution = m_old; }

private:
    bool m_old;
};

QelZColor3DLut* Lut(QelZColor3DMapping& m) { return m.GetLutForModify(); }

void FillLinear(QelZColor3DMapping& m) {
    QelZColor3DLut* l = Lut(m);
    for (int32_t a = 0; a < 52; ++a)
        for (int32_t b = 0; b < 52; ++b)
            for (int32_t c = 0; c < 52; ++c)
                l->SetLutPt(a, b, c, {uint16_t(400 * c), uint16_t(400 * b), uint16_t(400 * a)});
}

void FillRandom(QelZColor3DMapping& m, uint32_t seed, int maxValue = 32767) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, maxValue);
    _QELZPIXEL48* p = Lut(m)->GetData();
    for (int32_t i = 0; i < kT; ++i) p[i] = {uint16_t(u(rng)), uint16_t(u(rng)), uint16_t(u(rng))};
}

// A smooth nonlinear table (each channel a curve of its own mixed with the others).
void FillSmooth(QelZColor3DMapping& m, double k) {
    QelZColor3DLut* l = Lut(m);
    for (int32_t a = 0; a < 52; ++a)
        for (int32_t b = 0; b < 52; ++b)
            for (int32_t c = 0; c < 52; ++c) {
                const double x = c / 50.0, y = b / 50.0, z = a / 50.0;
                auto v = [](double t) { return uint16_t(std::min(32767.0, std::max(0.0, t * 20000))); };
                l->SetLutPt(
                    a, b, c,
                    {v(std::pow(x, k) * 0.8 + 0.2 * y), v(0.9 * y + 0.1 * z * x), v(std::sqrt(z) * 0.7 + 0.3 * x)});
            }
}

std::vector<_QELZPIXEL48> RandomPixels(uint32_t seed, size_t n, int maxValue) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, maxValue);
    std::vector<_QELZPIXEL48> v(n);
    for (auto& p : v) p = {uint16_t(u(rng)), uint16_t(u(rng)), uint16_t(u(rng))};
    return v;
}

bool Same(const std::vector<_QELZPIXEL48>& a, const std::vector<_QELZPIXEL48>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(_QELZPIXEL48)) == 0;
}

bool SameTable(const QelZColor3DMapping& a, const QelZColor3DMapping& b) {
    return std::memcmp(a.GetLut()->GetData(), b.GetLut()->GetData(), sizeof(_QELZPIXEL48) * size_t(kT)) == 0;
}

// The normal-distribution transform written straight from its definition: the 4 x 4 x 4 block
// with at most one outer offset, 64-bit sums, the black image subtracted.
_QELZPIXEL48 ReferenceNormal(const QelZColor3DLut& lut, _QELZPIXEL48 px, int32_t s, double sigma,
                             const int32_t* black) {
    const double g = 1.0 / ((sigma + sigma) * sigma);
    auto weight = [&](int32_t i) { return int64_t(std::floor(1024.0 * std::exp(-(i / 256.0) * g) + 0.5)); };
    const uint16_t in[3] = {px.b, px.g, px.r};
    int32_t cell[3], f[3];
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = std::min<uint32_t>(in[c], uint32_t(s));
        const uint32_t p = v * 50u * 256u / uint32_t(s);
        cell[c] = int32_t(p >> 8);
        f[c] = int32_t(p & 255);
    }
    const int32_t dist[4] = {256, 0, -256, -512};  // node offset * 256 relative to the fraction
    int64_t W = 0, S[3] = {0, 0, 0};
    for (int o0 = -1; o0 <= 2; ++o0)
        for (int o1 = -1; o1 <= 2; ++o1)
            for (int o2 = -1; o2 <= 2; ++o2) {
                const int o[3] = {o0, o1, o2};
                int outer = 0;
                for (int c = 0; c < 3; ++c) outer += (o[c] == -1 || o[c] == 2);
                if (outer > 1) continue;
                int32_t node[3];
                int64_t d2 = 0;
                for (int c = 0; c < 3; ++c) {
                    int32_t n = cell[c] + o[c];
                    if (o[c] == -1 && cell[c] == 0) n = 0;
                    if (o[c] == 2 && cell[c] >= 49) n = cell[c] + 1;
                    node[c] = n;
                    const int64_t d = f[c] + dist[o[c] + 1];
                    d2 += d * d;
                }
                if ((d2 >> 8) > 1535) continue;
                const int64_t w = weight(int32_t(d2 >> 8));
                const _QELZPIXEL48* e = lut.GetpLutPt(node[2], node[1], node[0]);
                W += w;
                S[0] += w * e->b;
                S[1] += w * e->g;
                S[2] += w * e->r;
            }
    int32_t o[3];
    for (int c = 0; c < 3; ++c) {
        const int64_t v = ((S[c] + (W + 1) / 2) / W * s + 10000) / 20000 - black[c];
        o[c] = int32_t(std::min<int64_t>(65535, std::max<int64_t>(0, v)));
    }
    return {uint16_t(o[0]), uint16_t(o[1]), uint16_t(o[2])};
}

TEST(QelZColor3DMappingTest, GridPositionIsTheExactQuotient) {
    for (uint32_t s : {1u, 2u, 3u, 255u, 4095u, 16383u, 20000u, 32768u, 65521u, 65535u}) {
        const QelZColor3DMapping::GridScale g(s);
        for (uint32_t v = 0; v <= 65535; ++v)
            ASSERT_EQ(g.Position(v), std::min(v, s) * 12800u / s) << s << " " << v;
    }
}

TEST(QelZColor3DMappingTest, GaussianWeightTable) {
    const auto* t = QelZColor3DMapping::GetNormalDistributionTable(0.5055);
    ASSERT_NE(t, nullptr);
    const int32_t head[] = {1024, 1016, 1008, 1001, 993};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t->weight[i], head[i]) << i;
    EXPECT_EQ(t->weight[256], 145);
    EXPECT_EQ(t->weight[512], 20);
    EXPECT_EQ(t->weight[768], 3);
    EXPECT_GT(t->weight[997], 0);
    for (int i = 998; i < 1536; ++i) ASSERT_EQ(t->weight[i], 0) << i;
    EXPECT_EQ(t->distance[0][0], 65536);
    EXPECT_EQ(t->distance[255][3], 257 * 257);
    // The same sigma gives the same table object; other sigmas their own.
    EXPECT_EQ(QelZColor3DMapping::GetNormalDistributionTable(0.5055 * (1 + 1e-12)), t);
    const auto* t2 = QelZColor3DMapping::GetNormalDistributionTable(0.8);
    ASSERT_NE(t2, nullptr);
    EXPECT_NE(t2, t);
    EXPECT_EQ(t->weight[256], 145);
}

TEST(QelZColor3DMappingTest, RefusedSigmas) {
    QelZColor3DMapping m(4095);
    FillRandom(m, 1);
    std::vector<_QELZPIXEL48> px = RandomPixels(2, 16, 4095), out(16, {7, 7, 7});
    for (double sigma : {0.0, -0.5, 0.05, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(m.TransFormByNormalDistribution(px.data(), out.data(), 16, sigma), -1) << sigma;
        for (const auto& o : out) ASSERT_TRUE(o.b == 7 && o.g == 7 && o.r == 7);
    }
    // The smallest sigma accepted still gives a weight at a cell's centre.
    EXPECT_EQ(m.TransFormByNormalDistribution(px.data(), out.data(), 16, 0.2), -1);
    EXPECT_EQ(m.TransFormByNormalDistribution(px.data(), out.data(), 16, 0.23), 0);
}

TEST(QelZColor3DMappingTest, NormalDistributionMatchesItsDefinition) {
    QelZColor3DMapping m(4095);
    FillRandom(m, 3, 65535);  // loaded tables may hold any 16-bit value
    const int32_t zero[3] = {0, 0, 0};
    const _QELZPIXEL48 b0 = ReferenceNormal(*m.GetLut(), {0, 0, 0}, 4095, 0.5055, zero);
    const int32_t black[3] = {b0.b, b0.g, b0.r};
    std::vector<_QELZPIXEL48> px = RandomPixels(4, 3000, 4200);
    // Edge cells: 0, 49 and 50, and values at and beyond the maximum.
    for (uint16_t v : {0, 1, 40, 81, 82, 4000, 4014, 4015, 4094, 4095, 4096, 65535}) {
        px.push_back({v, uint16_t(4095 - std::min<int>(v, 4095)), v});
        px.push_back({v, v, v});
    }
    std::vector<_QELZPIXEL48> out(px.size());
    ASSERT_EQ(m.TransFormByNormalDistribution(px.data(), out.data(), int32_t(px.size()), 0.5055), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        const _QELZPIXEL48 r = ReferenceNormal(*m.GetLut(), px[i], 4095, 0.5055, black);
        ASSERT_TRUE(r.b == out[i].b && r.g == out[i].g && r.r == out[i].r)
            << i << " " << px[i].b << "," << px[i].g << "," << px[i].r;
    }
    // At or above the maximum reads as the maximum.
    _QELZPIXEL48 hi[2] = {{4095, 4095, 4095}, {65535, 5000, 4096}};
    ASSERT_EQ(m.TransFormByNormalDistribution(hi, hi, 2, 0.5055), 0);
    EXPECT_TRUE(hi[0].b == hi[1].b && hi[0].g == hi[1].g && hi[0].r == hi[1].r);
}

TEST(QelZColor3DMappingTest, BlackStaysBlackThroughTheSwitchedPath) {
    SwitchGuard on(true);
    for (uint32_t seed : {5u, 6u}) {
        QelZColor3DMapping m(4095);
        FillRandom(m, seed);
        _QELZPIXEL48 p{0, 0, 0};
        ASSERT_EQ(m.TransForm(&p, &p, 1, 0), 0);
        EXPECT_TRUE(p.b == 0 && p.g == 0 && p.r == 0) << seed;
        // Refilling the table recomputes the black image.
        FillRandom(m, seed + 100);
        _QELZPIXEL48 q{0, 0, 0};
        ASSERT_EQ(m.TransForm(&q, &q, 1, 0), 0);
        EXPECT_TRUE(q.b == 0 && q.g == 0 && q.r == 0) << seed;
    }
}

TEST(QelZColor3DMappingTest, TrilinearOfTheLinearTable) {
    SwitchGuard off(false);
    QelZColor3DMapping m(4095);
    FillLinear(m);
    std::vector<_QELZPIXEL48> px;
    for (int v = 0; v <= 4095; ++v) px.push_back({uint16_t(v), uint16_t(4095 - v), uint16_t((v * 7) % 4096)});
    std::vector<_QELZPIXEL48> out(px);
    ASSERT_EQ(m.TransForm(out.data(), out.data(), int32_t(out.size()), 0), 0);  // in place
    for (size_t i = 0; i < px.size(); ++i) {
        const uint16_t in[3] = {px[i].b, px[i].g, px[i].r}, o[3] = {out[i].b, out[i].g, out[i].r};
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(o[c] == in[c] || o[c] + 1 == in[c]) << in[c] << " -> " << o[c];
    }
    // Beyond the maximum behaves as the maximum.
    _QELZPIXEL48 a[2] = {{4095, 4095, 4095}, {65535, 4096, 50000}};
    ASSERT_EQ(m.TransForm(a, a, 2, 0), 0);
    EXPECT_TRUE(a[0].b == a[1].b && a[0].g == a[1].g && a[0].r == a[1].r);
    // In table units the identity table gives values back within the 1/256-cell position step.
    _QELZPIXEL48 t{12345, 20000, 777};
    ASSERT_EQ(m.TransForm(&t, &t, 1, 1), 0);
    EXPECT_NEAR(t.b, 12345, 2);
    EXPECT_EQ(t.g, 20000);
    EXPECT_NEAR(t.r, 777, 2);
}

TEST(QelZColor3DMappingTest, TableUnitsIgnoreTheSwitch) {
    QelZColor3DMapping m(4095);
    FillRandom(m, 7);
    std::vector<_QELZPIXEL48> px = RandomPixels(8, 500, 25000), a(500), b(500);
    {
        SwitchGuard off(false);
        ASSERT_EQ(m.TransForm(px.data(), a.data(), 500, 1), 0);
    }
    {
        SwitchGuard on(true);
        ASSERT_EQ(m.TransForm(px.data(), b.data(), 500, 1), 0);
    }
    EXPECT_TRUE(Same(a, b));
    // Without table units the switch selects the other transform.
    SwitchGuard on(true);
    ASSERT_EQ(m.TransForm(px.data(), b.data(), 500, 0), 0);
    std::vector<_QELZPIXEL48> c(500);
    ASSERT_EQ(m.TransFormByNormalDistribution(px.data(), c.data(), 500, 0.5055), 0);
    EXPECT_TRUE(Same(b, c));
}

TEST(QelZColor3DMappingTest, CompositionAndItsKey) {
    SwitchGuard off(false);
    QelZColor3DMapping a(4095), b(4095);
    FillSmooth(a, 0.6);
    FillSmooth(b, 1.7);
    Lut(a)->SetID(10);
    Lut(b)->SetID(20);
    QelZColor3DMapping ab(4095), ba(4095);
    ASSERT_EQ(ab.Mul(a, b), 0);
    ASSERT_EQ(ba.Mul(b, a), 0);
    EXPECT_FALSE(SameTable(ab, ba));
    EXPECT_NE(ab.GetCacheManKey(), ba.GetCacheManKey());
    EXPECT_NE(ab.GetCacheManKey(), QelZCacheManKey());
    // The key of loaded tables comes from their identifiers.
    QelZCacheManKey k1, k2;
    k1.Append16(10);
    k1.Append16(0);
    k2.Append16(20);
    k2.Append16(0);
    k1 += k2;
    EXPECT_EQ(ab.GetCacheManKey(), k1);
    // A composed mapping's own key is used when it is composed again.
    QelZColor3DMapping abb(4095);
    ASSERT_EQ(abb.Mul(ab, b), 0);
    QelZCacheManKey k3 = ab.GetCacheManKey();
    k3 += k2;
    EXPECT_EQ(abb.GetCacheManKey(), k3);

    // Every node of the composition is b's interpolation of a's node.
    for (int32_t i : {0, 1, 777, 70000, kT - 1}) {
        _QELZPIXEL48 v = a.GetLut()->GetData()[i];
        ASSERT_EQ(b.TransForm(&v, &v, 1, 1), 0);
        const _QELZPIXEL48 e = ab.GetLut()->GetData()[i];
        EXPECT_TRUE(v.b == e.b && v.g == e.g && v.r == e.r) << i;
    }
    // operator* gives the same table and key.
    QelZColor3DMapping prod = a * b;
    EXPECT_TRUE(SameTable(prod, ab));
    EXPECT_EQ(prod.GetCacheManKey(), ab.GetCacheManKey());
    EXPECT_EQ(prod.GetPixelMax(), 4095);
}

TEST(QelZColor3DMappingTest, CopiesShareUntilOneChanges) {
    SwitchGuard off(false);
    QelZColor3DMapping a(4095), b(4095);
    FillSmooth(a, 0.5);
    FillSmooth(b, 2.0);
    QelZColor3DMapping copy(a);
    EXPECT_EQ(copy.GetLut(), a.GetLut());
    EXPECT_EQ(copy.GetPixelMax(), 4095);
    std::vector<_QELZPIXEL48> px = RandomPixels(10, 1000, 4095), x(1000), y(1000);
    ASSERT_EQ(a.TransForm(px.data(), x.data(), 1000, 0), 0);
    ASSERT_EQ(copy.TransForm(px.data(), y.data(), 1000, 0), 0);
    EXPECT_TRUE(Same(x, y));

    std::vector<_QELZPIXEL48> original(a.GetLut()->GetData(), a.GetLut()->GetData() + kT);
    ASSERT_EQ(copy.Mul(copy, b), 0);  // itself as first operand
    EXPECT_NE(copy.GetLut(), a.GetLut());
    EXPECT_TRUE(std::memcmp(original.data(), a.GetLut()->GetData(), sizeof(_QELZPIXEL48) * kT) == 0);
    QelZColor3DMapping ref(4095);
    ASSERT_EQ(ref.Mul(a, b), 0);
    EXPECT_TRUE(SameTable(copy, ref));

    // Itself as second operand reads a snapshot.
    QelZColor3DMapping s1(a), s2(4095);
    ASSERT_EQ(s2.Mul(b, a), 0);
    ASSERT_EQ(s1.Mul(b, s1), 0);
    EXPECT_TRUE(SameTable(s1, s2));
    EXPECT_TRUE(std::memcmp(original.data(), a.GetLut()->GetData(), sizeof(_QELZPIXEL48) * kT) == 0);

    // Reading a table file into a copy leaves the original.
    QelZStorageMemoryWrite file;
    ASSERT_EQ(b.SaveMappingData(&file), 0);
    ASSERT_EQ(file.SetMarker(0, QelZStorage::FROM_BEGIN), 0);
    QelZColor3DMapping c2(a);
    ASSERT_EQ(c2.ReadMappingData(&file), 0);
    EXPECT_TRUE(SameTable(c2, b));
    EXPECT_TRUE(std::memcmp(original.data(), a.GetLut()->GetData(), sizeof(_QELZPIXEL48) * kT) == 0);
    // A failed read leaves the table.
    std::vector<uint8_t> junk(100, 0x55);
    QelZStorageMemory in(junk.data(), int32_t(junk.size()));
    EXPECT_NE(c2.ReadMappingData(&in), 0);
    EXPECT_TRUE(SameTable(c2, b));
}

TEST(QelZColor3DMappingTest, FillingFromTheTetrahedralTransform) {
    // Sources on grid nodes whose working values are multiples of 1/8 (node indices multiple
    // of 5), with scattered destinations: four points (which the preparation never moves) and
    // a larger unpatterned set.
    for (int set = 0; set < 2; ++set) {
        std::vector<QelZVector3> src = {QelZVector3(25.5, 25.5, 25.5), QelZVector3(229.5, 51, 76.5),
                                        QelZVector3(51, 204, 102), QelZVector3(102, 76.5, 229.5)};
        std::mt19937 pick(31);
        std::uniform_int_distribution<int> node(0, 10);
        while (set == 1 && src.size() < 14) src.emplace_back(node(pick) * 25.5, node(pick) * 25.5, node(pick) * 25.5);
        std::mt19937 rng(12);
        std::uniform_int_distribution<int> u(0, 255 * 4);
        QelZListTemplate<QelZVector3> ls, ld;
        std::vector<QelZVector3> dst;
        for (const auto& p : src) {
            const QelZVector3 d(u(rng) / 4.0, u(rng) / 4.0, u(rng) / 4.0);
            dst.push_back(d);
            ls.InsBottom(p);
            ld.InsBottom(d);
        }
        QelZColor3DMapping m(4095);
        ASSERT_EQ(m.SetMapping(ls, ld, 0, 1), 0);
        // The preparation may move a source off its node to break a near-edge crossing; every
        // source still on its node is reproduced there.
        const std::vector<QelZVector3>& kept = m.GetTransForm().GetSourcePoints();
        ASSERT_EQ(kept.size(), src.size());
        size_t checked = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            if (kept[i].x != src[i].x || kept[i].y != src[i].y || kept[i].z != src[i].z) continue;
            ++checked;
            const int32_t a = int32_t(std::lround(src[i].x / 5.1)), b = int32_t(std::lround(src[i].y / 5.1)),
                          c = int32_t(std::lround(src[i].z / 5.1));
            const _QELZPIXEL48* e = m.GetLut()->GetpLutPt(a, b, c);
            ASSERT_NE(e, nullptr);
            EXPECT_NEAR(e->b, QelZColor3DMapping::ConvTable(dst[i].z), 1) << i;
            EXPECT_NEAR(e->g, QelZColor3DMapping::ConvTable(dst[i].y), 1) << i;
            EXPECT_NEAR(e->r, QelZColor3DMapping::ConvTable(dst[i].x), 1) << i;
        }
        EXPECT_GE(checked, set == 0 ? size_t(4) : size_t(3));
    }
    EXPECT_EQ(QelZColor3DMapping::ConvTable(-3), 0);
    EXPECT_EQ(QelZColor3DMapping::ConvTable(1000), 32767);
    EXPECT_EQ(QelZColor3DMapping::ConvTable(255), 20000);
}

TEST(QelZColor3DMappingTest, FillingFromAMesh) {
    // Pairs related by a linear map through the origin give that map at every node.
    const QelZMatrix3 unit = QelZMatrix3::m_unit;
    const QelZVector3 white(1, 1, 1);  // L = 255
    QelZListTemplate<QelZVector3> ls, ld;
    const double A[3][3] = {{0.9, 0.05, 0.0}, {0.1, 0.8, 0.1}, {0.0, 0.1, 0.95}};
    const QelZVector3 pts[] = {QelZVector3(0.5, 0.1, 0.1), QelZVector3(0.1, 0.6, 0.2), QelZVector3(0.2, 0.1, 0.7),
                               QelZVector3(0.3, 0.3, 0.3), QelZVector3(0.8, 0.7, 0.1)};
    for (const auto& p : pts) {
        ls.InsBottom(p);
        ld.InsBottom(QelZVector3(A[0][0] * p.x + A[0][1] * p.y + A[0][2] * p.z,
                                 A[1][0] * p.x + A[1][1] * p.y + A[1][2] * p.z,
                                 A[2][0] * p.x + A[2][1] * p.y + A[2][2] * p.z));
    }
    QelZColor3DMapping m(4095);
    QelZObjContainer<QelZMeshTransform3D> mesh;
    ASSERT_EQ(m.SetMapping2(QelZVector3(), ls, ld, unit, white, 0, &mesh, 0), 0);
    ASSERT_NE(mesh.Get(), nullptr);
    EXPECT_EQ(mesh->m_Source.GetCount(), 5);
    for (int32_t i : {0, 10, 25, 51})
        for (int32_t j : {0, 7, 50})
            for (int32_t k : {3, 30}) {
                const double x = i * 5.1, y = j * 5.1, z = k * 5.1;
                const _QELZPIXEL48* e = m.GetLut()->GetpLutPt(i, j, k);
                EXPECT_NEAR(e->r, QelZColor3DMapping::ConvTable(A[0][0] * x + A[0][1] * y + A[0][2] * z), 1);
                EXPECT_NEAR(e->g, QelZColor3DMapping::ConvTable(A[1][0] * x + A[1][1] * y + A[1][2] * z), 1);
                EXPECT_NEAR(e->b, QelZColor3DMapping::ConvTable(A[2][0] * x + A[2][1] * y + A[2][2] * z), 1);
            }
    // Lists of 5 and 3 use 3 pairs; fewer than 2, or a singular matrix, are refused.
    QelZListTemplate<QelZVector3> l3;
    for (int i = 0; i < 3; ++i) l3.InsBottom(pts[i]);
    ASSERT_EQ(m.SetMapping2(QelZVector3(), ls, l3, unit, white, 0, &mesh, 0), 0);
    EXPECT_EQ(mesh->m_Source.GetCount(), 3);
    QelZListTemplate<QelZVector3> l1;
    l1.InsBottom(pts[0]);
    EXPECT_EQ(m.SetMapping2(QelZVector3(), ls, l1, unit, white, 0, &mesh, 0), -1);
    EXPECT_EQ(m.SetMapping2(QelZVector3(), ls, ld, QelZMatrix3::m_zero, white, 0, &mesh, 0), -1);
    // With L*a*b* and augmentation three chromatic sources give 12 pairs.
    QelZListTemplate<QelZVector3> x3, y3;
    const QelZVector3 d65(95.047, 100, 108.883);
    const QelZVector3 xyz[] = {QelZVector3(41, 21, 2), QelZVector3(36, 72, 12), QelZVector3(18, 7, 95)};
    for (const auto& p : xyz) {
        x3.InsBottom(p);
        y3.InsBottom(QelZVector3(p.x * 1.02, p.y, p.z * 0.97));
    }
    ASSERT_EQ(m.SetMapping2(QelZVector3(), x3, y3, unit, d65, 1, &mesh, 1), 0);
    EXPECT_EQ(mesh->m_Source.GetCount(), 12);
}

TEST(QelZColor3DMappingTest, EightThreadsMapLinesAlike) {
    QelZColor3DMapping m(4095);
    FillSmooth(m, 0.8);
    const int32_t w = 2048, lines = 64;
    std::vector<_QELZPIXEL48> img = RandomPixels(13, size_t(w) * lines, 4095);
    for (int pass = 0; pass < 2; ++pass) {
        SwitchGuard sw(pass == 1);
        std::vector<_QELZPIXEL48> ref(img.size());
        QelZColor3DMapping fresh(m);  // black offsets computed by whichever thread comes first
        for (int32_t y = 0; y < lines; ++y) ASSERT_EQ(m.TransForm(&img[size_t(y) * w], &ref[size_t(y) * w], w, 0), 0);
        std::vector<std::vector<_QELZPIXEL48>> out(8, std::vector<_QELZPIXEL48>(img.size()));
        std::vector<std::thread> th;
        for (int t = 0; t < 8; ++t)
            th.emplace_back([&, t] {
                for (int32_t y = 0; y < lines; ++y) {
                    std::vector<_QELZPIXEL48> line(img.begin() + y * w, img.begin() + (y + 1) * w);
                    fresh.TransForm(line.data(), line.data(), w, 0);
                    std::memcpy(&out[size_t(t)][size_t(y) * w], line.data(), sizeof(_QELZPIXEL48) * w);
                }
            });
        for (auto& t : th) t.join();
        for (int t = 0; t < 8; ++t) EXPECT_TRUE(Same(out[size_t(t)], ref)) << pass << " " << t;
    }
}

}  // namespace
