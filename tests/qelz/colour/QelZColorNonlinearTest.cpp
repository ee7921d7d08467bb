#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZString.h"

namespace {

using Pts = std::vector<_QELZVECTOR2>;

void ExpectPoints(const QelZCnvPolyLine& c, const Pts& want) {
    ASSERT_EQ(c.GetPointNum(), int32_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(c.GetPoints()[i].x, want[i].x, 1e-12) << i;
        EXPECT_NEAR(c.GetPoints()[i].y, want[i].y, 1e-12) << i;
    }
}

TEST(QelZColorNonlinear, NewCorrectionIsIdentityWithDefaults) {
    const QelZColorNonlinear n;
    EXPECT_EQ(n.m_dLevel, 100.0);
    EXPECT_EQ(n.m_dPointxMax, 65535.0);
    EXPECT_EQ(n.m_dGainR, 1.0);
    EXPECT_EQ(n.m_dGainB, 1.0);
    EXPECT_EQ(n.m_dGain, 1.0);
    for (const _QELZVECTOR3& v : {_QELZVECTOR3{0, 0, 0}, _QELZVECTOR3{1, 2, 3}, _QELZVECTOR3{70000, -5, 12345.5}}) {
        const _QELZVECTOR3 o = n.Convert(v);
        EXPECT_DOUBLE_EQ(o.x, v.x);
        EXPECT_DOUBLE_EQ(o.y, v.y);
        EXPECT_DOUBLE_EQ(o.z, v.z);
    }
}

TEST(QelZColorNonlinear, SetPointStoresOnChannelScaleAndPassesThroughPoints) {
    QelZColorNonlinear n;
    const Pts p = {{0, 0}, {32767.5, 40000}, {65535, 65535}};
    ASSERT_EQ(n.SetPoint(p.data(), 3, p.data(), 3, p.data(), 3), 0);
    for (const QelZCnvPolyLine* c : {&n.m_CnvB, &n.m_CnvG, &n.m_CnvR})
        ExpectPoints(*c, {{0, 0}, {0.5, 40000.0 / 65535.0}, {1, 1}});
    const _QELZVECTOR3 o = n.Convert({32767.5, 32767.5, 32767.5});
    EXPECT_NEAR(o.x, 40000, 1e-9);
    EXPECT_NEAR(o.y, 40000, 1e-9);
    EXPECT_NEAR(o.z, 40000, 1e-9);
}

TEST(QelZColorNonlinear, TopPointMapsOntoItself) {
    QelZColorNonlinear n;
    n.m_dPointxMax = 200;
    const Pts p = {{0, 0}, {100, 50}, {200, 400}};
    ASSERT_EQ(n.SetPoint(p.data(), 3, p.data(), 3, p.data(), 3), 0);
    const _QELZVECTOR3 o = n.Convert({100, 100, 200});
    EXPECT_NEAR(o.x, 25, 1e-9);
    EXPECT_NEAR(o.y, 25, 1e-9);
    EXPECT_NEAR(o.z, 200, 1e-9);
}

TEST(QelZColorNonlinear, CurvesStretchWithTheRedGain) {
    QelZColorNonlinear n;
    const Pts p = {{0, 0}, {20000, 30000}, {65535, 65535}};
    ASSERT_EQ(n.SetPoint(p.data(), 3, p.data(), 3, p.data(), 3), 0);
    const double before = n.Convert({0, 0, 10000}).z;
    EXPECT_NEAR(n.Convert({0, 0, 20000}).z, 30000, 1e-9);
    n.m_dGainR = 2;
    EXPECT_NEAR(n.Convert({0, 0, 20000}).z, 2 * before, 1e-9);
    EXPECT_NEAR(n.Convert({0, 0, 40000}).z, 60000, 1e-9);
    EXPECT_NEAR(n.Convert({0, 20000, 0}).y, 30000, 1e-9);  // green does not follow the red gain
}

TEST(QelZColorNonlinear, SetPointFailures) {
    QelZColorNonlinear n;
    const Pts p = {{0, 0}, {100, 200}, {65535, 65535}};
    const Pts q = {{0, 0}, {65535, 30000}};
    ASSERT_EQ(n.SetPoint(p.data(), 3, p.data(), 3, p.data(), 3), 0);
    // A count of 0 is refused before anything changes.
    EXPECT_EQ(n.SetPoint(q.data(), 2, q.data(), 0, q.data(), 2), -1);
    EXPECT_EQ(n.m_CnvB.GetPointNum(), 3);
    EXPECT_EQ(n.m_CnvR.GetPointNum(), 3);
    // A single green point is refused by the curve after blue was replaced.
    EXPECT_EQ(n.SetPoint(q.data(), 2, q.data(), 1, q.data(), 2), -1);
    EXPECT_EQ(n.m_CnvB.GetPointNum(), 2);
    EXPECT_EQ(n.m_CnvG.GetPointNum(), 3);
    EXPECT_EQ(n.m_CnvR.GetPointNum(), 3);
}

TEST(QelZColorNonlinear, Normalize) {
    _QELZVECTOR2 out[4] = {};
    EXPECT_EQ(QelZColorNonlinear::Normalize(out, out, 10, 0, 1), nullptr);
    // The first of two points sharing the largest x defines the top: y scaled by 5 / 1.
    const _QELZVECTOR2 in[2] = {{5, 1}, {5, 3}};
    EXPECT_EQ(QelZColorNonlinear::Normalize(out, in, 10, 2, 2), out + 2);
    EXPECT_DOUBLE_EQ(out[0].x, 1.0);
    EXPECT_DOUBLE_EQ(out[0].y, 1.0);
    EXPECT_DOUBLE_EQ(out[1].x, 1.0);
    EXPECT_DOUBLE_EQ(out[1].y, 3.0);
}

TEST(QelZColorNonlinear, CompositionAppliesTheOtherFirst) {
    QelZColorNonlinear a, b, id;
    a.m_dPointxMax = b.m_dPointxMax = 100;
    const Pts pa = {{0, 0}, {50, 80}, {100, 100}};
    const Pts pb = {{0, 0}, {20, 50}, {100, 100}};
    ASSERT_EQ(a.SetPoint(pa.data(), 3, pa.data(), 3, pa.data(), 3), 0);
    ASSERT_EQ(b.SetPoint(pb.data(), 3, pb.data(), 3, pb.data(), 3), 0);
    const QelZColorNonlinear ab = a * b;
    for (double x : {0.0, 10.0, 20.0, 35.0, 70.0, 100.0}) {
        const double want = a.Convert(b.Convert({x, x, x})).y;
        EXPECT_NEAR(ab.Convert({x, x, x}).y, want, 1e-9) << x;
    }
    // The identity in either order leaves the other operand's curves.
    const QelZColorNonlinear l = id * a;
    const QelZColorNonlinear r = a * id;
    EXPECT_TRUE(l.m_CnvG == a.m_CnvG);
    EXPECT_TRUE(r.m_CnvR == a.m_CnvR);
    EXPECT_EQ(l.m_dPointxMax, 65535.0);  // the left operand's parameters
    EXPECT_EQ(r.m_dPointxMax, 100.0);
}

TEST(QelZColorNonlinear, TextFormRoundTripAndKeys) {
    QelZColorNonlinear n;
    const Pts b = {{0, 0}, {65535, 30000}};
    const Pts g = {{0, 0}, {30000, 40000}, {65535, 65535}};
    const Pts r = {{0, 1000}, {65535, 60000}};
    ASSERT_EQ(n.SetPoint(b.data(), 2, g.data(), 3, r.data(), 2), 0);
    QelZStorageMemoryWrite s;
    ASSERT_EQ(n.WriteToTextFile(&s), 0);
    const std::string text(reinterpret_cast<const char*>(s.GetPointer()), size_t(s.GetLength()));
    const size_t kr = text.find("NonLinearR=2\r\n");
    const size_t kg = text.find("NonLinearG=3\r\n");
    const size_t kb = text.find("NonLinearB=2\r\n");
    ASSERT_NE(kr, std::string::npos);
    EXPECT_LT(kr, kg);
    EXPECT_LT(kg, kb);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    QelZColorNonlinear back;
    ASSERT_EQ(back.ReadFromTextFile(&s), 0);
    // Six decimals are written.
    const std::pair<const QelZCnvPolyLine*, const QelZCnvPolyLine*> pairs[3] = {
        {&back.m_CnvB, &n.m_CnvB}, {&back.m_CnvG, &n.m_CnvG}, {&back.m_CnvR, &n.m_CnvR}};
    for (const auto& pr : pairs) {
        ASSERT_EQ(pr.first->GetPointNum(), pr.second->GetPointNum());
        for (int32_t i = 0; i < pr.first->GetPointNum(); ++i) {
            EXPECT_NEAR(pr.first->GetPoints()[i].x, pr.second->GetPoints()[i].x, 5e-7);
            EXPECT_NEAR(pr.first->GetPoints()[i].y, pr.second->GetPoints()[i].y, 5e-7);
        }
    }
}

// The cache key mixes the three public curves as they are: a correction built by SetPoint gives
// the same key as the same points set directly on the curves.
TEST(QelZColorNonlinear, CacheKeyMixesTheCurves) {
    QelZColorNonlinear n, direct;
    const Pts p = {{0, 0}, {32767.5, 40000}, {65535, 65535}};
    ASSERT_EQ(n.SetPoint(p.data(), 3, p.data(), 3, p.data(), 3), 0);
    const Pts stored = {{0, 0}, {0.5, 40000.0 / 65535.0}, {1, 1}};
    for (QelZCnvPolyLine* c : {&direct.m_CnvB, &direct.m_CnvG, &direct.m_CnvR}) c->SetPoint(stored.data(), 3, 0);
    QelZCacheManKey k1, k2, k3;
    k1.SetNonLinear(n);
    k2.SetNonLinear(direct);
    k3.SetNonLinear(QelZColorNonlinear());
    EXPECT_EQ(std::string(k1.GetKeyNoString()), std::string(k2.GetKeyNoString()));
    EXPECT_NE(std::string(k1.GetKeyNoString()), std::string(k3.GetKeyNoString()));
}

}  // namespace
