#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "qelz/geometry/QelZMapping2.h"
#include "qelz/runtime/QelZBuffer.h"

namespace {

QelZMapping2 Make(double fact, double ox, double oy) {
    QelZMapping2 m;
    EXPECT_EQ(m.SetMapping(fact, QelZVector2(ox, oy)), 0);
    return m;
}

struct ConvCase {
    double fact, ox, oy;
    QelZRect in, convert;
};

TEST(QelZMapping2, ConvertTable) {
    const ConvCase cases[] = {
        {1.0, 0, 0, {-3, 4, 17, 9}, {-3, 4, 17, 9}},
        {0.5, 0, 0, {0, 0, 3, 3}, {0, 0, 2, 2}},
        {0.5, 0, 0, {1, 1, 2, 2}, {0, 0, 1, 1}},  // a one-pixel rectangle never vanishes
        {2.0, 10, 0, {0, 0, 3, 3}, {10, 0, 16, 6}},
        {0.5, 0, 0, {-1, -1, 0, 0}, {-1, -1, 0, 0}},  // toward minus infinity
        {0.25, 3.4, -2.6, {0, 0, 8, 8}, {3, -3, 5, -1}},
    };
    for (const ConvCase& c : cases) {
        const QelZMapping2 m = Make(c.fact, c.ox, c.oy);
        SCOPED_TRACE(testing::Message() << "fact " << c.fact);
        EXPECT_TRUE(m.Convert(c.in) == c.convert);
    }
    const QelZMapping2 id;
    EXPECT_TRUE(id.Rconvert(QelZRect(-3, 4, 17, 9)) == QelZRect(-3, 4, 17, 9));
    EXPECT_TRUE(Make(2.0, 10, 0).Rconvert(QelZRect(10, 0, 16, 6)) == QelZRect(0, 0, 3, 3));
    EXPECT_TRUE(Make(0.5, 0, 0).Rconvert(QelZRect(0, 0, 2, 2)) == QelZRect(0, 0, 4, 4));
    EXPECT_EQ(Make(0.5, 0, 0).Convert(QelZPoint(-1, 0)).x, -1);
    EXPECT_EQ(Make(2.0, 10, 0).Rconvert(QelZPoint(13, -1)).x, 1);
    EXPECT_EQ(Make(2.0, 10, 0).Rconvert(QelZPoint(13, -1)).y, -1);
}

TEST(QelZMapping2, DerivedFieldsAndRejectedScales) {
    QelZMapping2 m = Make(1.5, 2.5, -2.5);
    EXPECT_EQ(m.GetFact0x10000(), 98304);
    EXPECT_EQ(m.GetRFact0x10000(), 43691);
    EXPECT_EQ(m.GetOffsetINT().x, 3);
    EXPECT_EQ(m.GetOffsetINT().y, -2);
    for (double bad : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(m.SetMapping(bad, QelZVector2(7, 7)), -10002);
        EXPECT_EQ(m.SetFact(bad), -10002);
        EXPECT_EQ(m.GetFact(), 1.5);
        EXPECT_EQ(m.GetOffset().x, 2.5);
    }
    // Extreme scales saturate the fixed-point forms instead of overflowing.
    ASSERT_EQ(m.SetMapping(1e12, 0, 0), 0);
    EXPECT_EQ(m.GetFact0x10000(), INT32_MAX);
    EXPECT_EQ(m.GetRFact0x10000(), 0);
    ASSERT_EQ(m.SetMapping(1e-12, QelZPoint(INT_MAX, INT_MIN)), 0);
    EXPECT_EQ(m.GetFact0x10000(), 0);
    EXPECT_EQ(m.GetRFact0x10000(), INT32_MAX);
    (void)m.Convert(QelZRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    (void)m.Rconvert(QelZRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
}

TEST(QelZMapping2, SetFactZoomsAboutAPoint) {
    QelZMapping2 m = Make(1.0, 10, 20);
    const QelZPoint anchor(50, 60);
    ASSERT_EQ(m.SetFact(4.0, &anchor), 0);
    // The source point (40, 40) stays under the anchor.
    EXPECT_DOUBLE_EQ(m.GetOffset().x + 4.0 * 40, 50.0);
    EXPECT_DOUBLE_EQ(m.GetOffset().y + 4.0 * 40, 60.0);
    const QelZPoint target(0, 0);
    ASSERT_EQ(m.SetFact(2.0, &anchor, &target), 0);
    EXPECT_DOUBLE_EQ(m.GetOffset().x + 2.0 * 40, 0.0);
    EXPECT_DOUBLE_EQ(m.GetOffset().y + 2.0 * 40, 0.0);
}

TEST(QelZMapping2, Fitting) {
    QelZMapping2 m;
    ASSERT_EQ(m.Fitting(QelZRect(0, 0, 100, 50), QelZRect(0, 0, 200, 200), 0.1, 10), 0);
    EXPECT_EQ(m.GetFact(), 2.0);
    EXPECT_EQ(m.GetOffset().x, 0.0);
    EXPECT_EQ(m.GetOffset().y, 50.0);
    ASSERT_EQ(m.Fitting(QelZRect(0, 0, 100, 50), QelZRect(0, 0, 200, 200), 0.1, 1), 0);
    EXPECT_EQ(m.GetFact(), 1.0);
    EXPECT_EQ(m.GetOffset().x, 50.0);
    EXPECT_EQ(m.GetOffset().y, 75.0);
    ASSERT_EQ(m.Fitting(QelZRect(0, 0, 100, 50), QelZRect(0, 0, 2, 2), 0.5, 1), 0);
    EXPECT_EQ(m.GetFact(), 0.5);

    EXPECT_EQ(m.Fitting(QelZRect(0, 0, 0, 50), QelZRect(0, 0, 2, 2), 0.5, 1), -10101);
    EXPECT_EQ(m.Fitting(QelZRect(0, 0, 10, 50), QelZRect(0, 0, 2, 0), 0.5, 1), -10101);
    EXPECT_EQ(m.Fitting(QelZRect(0, 0, 10, 50), QelZRect(0, 0, 2, 2), 0.0, 0.0), -10002);
    EXPECT_EQ(m.GetFact(), 0.5);

    // The inside fit covers whole destination pixels: 3 source pixels at 3.333 convert to 9
    // whole pixels, so the scale becomes 3.
    ASSERT_EQ(m.FittingInSide(QelZRect(0, 0, 3, 3), QelZRect(0, 0, 10, 10), 0.01, 100), 0);
    EXPECT_DOUBLE_EQ(m.GetFact(), 3.0);
    EXPECT_TRUE(m.Convert(QelZRect(0, 0, 3, 3)) == QelZRect(0, 0, 9, 9));
    // Reducing: 100 pixels into 30 convert to 30 whole pixels.
    ASSERT_EQ(m.FittingInSide(QelZRect(0, 0, 100, 100), QelZRect(0, 0, 30, 30), 0.01, 100), 0);
    EXPECT_DOUBLE_EQ(m.GetFact(), 0.3);
    EXPECT_TRUE(m.Convert(QelZRect(0, 0, 100, 100)) == QelZRect(0, 0, 30, 30));
    EXPECT_EQ(m.FittingInSide(QelZRect(0, 0, 3, 3), QelZRect(0, 0, 0, 10), 0.01, 100), -10101);
}

TEST(QelZMapping2, Composition) {
    const QelZMapping2 c = Make(2, 1, 1) * Make(3, 5, 0);
    EXPECT_EQ(c.GetFact(), 6.0);
    EXPECT_EQ(c.GetOffset().x, 8.0);
    EXPECT_EQ(c.GetOffset().y, 3.0);
    // A product that underflows to 0 gives the identity.
    const QelZMapping2 z = Make(1e-200, 4, 4) * Make(1e-200, 4, 4);
    EXPECT_EQ(z.GetFact(), 1.0);
    EXPECT_EQ(z.GetOffset().x, 0.0);
}

TEST(QelZMapping2, LookupTables) {
    const QelZMapping2 m = Make(0.5, 3, -7);
    QelZBuffer<int32_t> lut;
    ASSERT_EQ(m.MakeLUTConvertX(&lut, -3, 4), 0);
    ASSERT_EQ(lut.GetCount(), 8);
    for (int32_t v = -3; v <= 4; ++v) EXPECT_EQ(lut[v + 3], m.Convert(QelZPoint(v, 0)).x);
    ASSERT_EQ(m.MakeLUTConvertY(&lut, 0, 0), 0);
    EXPECT_EQ(lut[0], -7);
    ASSERT_EQ(m.MakeLUTRconvertX(&lut, 0, 5), 0);
    for (int32_t v = 0; v <= 5; ++v) EXPECT_EQ(lut[v], m.Rconvert(QelZPoint(v, 0)).x);
    ASSERT_EQ(m.MakeLUTRconvertY(&lut, -10, -8), 0);
    for (int32_t v = -10; v <= -8; ++v) EXPECT_EQ(lut[v + 10], m.Rconvert(QelZPoint(0, v)).y);

    QelZBuffer<int32_t> untouched;
    EXPECT_EQ(m.MakeLUTConvertX(&untouched, 5, 4), -1);
    EXPECT_EQ(untouched.GetData(), nullptr);
    EXPECT_EQ(m.MakeLUTConvertX(nullptr, 0, 4), -10001);
}

}  // namespace
