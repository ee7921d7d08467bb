#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qelz/geometry/QelZArea.h"
#include "qelz/geometry/QelZAreaBase.h"

namespace {

class CountingArea : public QelZArea {
public:
    void onSetMapping() override { ++calls; }
    int calls = 0;
};

QelZMapping2 Make(double fact, double ox, double oy) {
    QelZMapping2 m;
    EXPECT_EQ(m.SetMapping(fact, QelZVector2(ox, oy)), 0);
    return m;
}

TEST(QelZArea, NewAreaAndCodes) {
    QelZArea a;
    const QelZRectW r = a.GetValidRect();
    EXPECT_EQ(r.left, 0.0);
    EXPECT_EQ(r.bottom, 0.0);
    const QelZMapping2 m = a.GetMapping(nullptr);
    EXPECT_EQ(m.GetFact(), 1.0);
    EXPECT_EQ(m.GetOffset().x, 0.0);
    EXPECT_EQ(a.ClassID(), 0x4152455Au);
    EXPECT_EQ(a.Kind(), 0x41524541u);
    EXPECT_EQ(a.IsNeedCalcCross(), 0);
    EXPECT_EQ(a.GetWriteVersion(), 1);
    EXPECT_EQ(a.GetRecordVersion(), 0);
}

TEST(QelZArea, MappingRelativeToParent) {
    CountingArea a;
    const QelZMapping2 parent = Make(2, 10, 0);
    ASSERT_EQ(a.SetMapping(Make(4, 30, 6), &parent), 0);
    const QelZMapping2 own = a.GetMapping(nullptr);
    EXPECT_EQ(own.GetFact(), 2.0);
    EXPECT_EQ(own.GetOffset().x, 10.0);
    EXPECT_EQ(own.GetOffset().y, 3.0);
    const QelZMapping2 back = a.GetMapping(&parent);
    EXPECT_EQ(back.GetFact(), 4.0);
    EXPECT_EQ(back.GetOffset().x, 30.0);
    EXPECT_EQ(back.GetOffset().y, 6.0);
    EXPECT_EQ(a.calls, 1);
    // The same integer offset and fixed scale: no notification.
    ASSERT_EQ(a.SetMapping(Make(2.0000000001, 10.1, 3.2), nullptr), 0);
    EXPECT_EQ(a.calls, 1);
    ASSERT_EQ(a.SetMapping(Make(2, 11, 3), nullptr), 0);
    EXPECT_EQ(a.calls, 2);
}

TEST(QelZArea, ValidRectThroughMappings) {
    QelZArea a;
    a.SetValidRect(QelZRectW(10, 20, 30, 40));
    QelZMapping2 view = Make(2, 10, 0);
    a.SetMapPtr(&view);
    EXPECT_EQ(a.GetMapPtr(), &view);
    ASSERT_EQ(a.SetMapping(Make(3, 1, 1), nullptr), 0);
    // Back through the view ((x - 10) / 2, y / 2), then forward (3 v + 1).
    const QelZRectW r = a.GetValidRect();
    EXPECT_DOUBLE_EQ(r.left, 1.0);
    EXPECT_DOUBLE_EQ(r.top, 31.0);
    EXPECT_DOUBLE_EQ(r.right, 31.0);
    EXPECT_DOUBLE_EQ(r.bottom, 61.0);
    const std::unique_ptr<QelZArea> d(a.Dup());
    EXPECT_EQ(d->GetMapPtr(), nullptr);
    EXPECT_EQ(a.RemakeOnTCCB(0), 0);
    EXPECT_EQ(a.GetMapPtr(), &view);
    EXPECT_EQ(a.RemakeOnTCCB(1), 0);
    EXPECT_EQ(a.GetMapPtr(), nullptr);
}

TEST(QelZArea, CrossPoints) {
    QelZArea a;
    a.SetValidRect(QelZRectW(1, 2, 8, 9));
    double xs[2] = {-1, -1};
    EXPECT_EQ(a.CalcCrossPoint(5, xs, 2), 2);
    EXPECT_EQ(xs[0], 1.0);
    EXPECT_EQ(xs[1], 8.0);
    EXPECT_EQ(a.CalcCrossPoint(9, xs, 2), 2);
    EXPECT_EQ(a.CalcCrossPoint(2, xs, 2), 2);
    EXPECT_EQ(a.CalcCrossPoint(9.5, xs, 2), 0);
    EXPECT_EQ(a.CalcCrossPoint(std::nan(""), xs, 2), 0);
    EXPECT_EQ(a.CalcCrossPoint(5, xs, 1), -1);
    EXPECT_EQ(a.CalcCrossPoint(5, nullptr, 2), -1);
}

TEST(QelZArea, EqualityAndCopies) {
    QelZArea a, b;
    a.SetValidRect(QelZRectW(0, 0, 5, 5));
    b.SetValidRect(QelZRectW(0, 0, 5, 5));
    ASSERT_EQ(a.SetMapping(Make(1.0, 0.1, 0), nullptr), 0);
    ASSERT_EQ(b.SetMapping(Make(1.0000000001, 0.2, 0), nullptr), 0);
    EXPECT_EQ(a == b, 1);  // below the fixed-point resolution
    EXPECT_EQ(a != b, 0);
    b.SetValidRect(QelZRectW(0, 0, 5, 5.000001));
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a != b, 1);

    a.SetUser(42);
    QelZMapping2 view;
    QelZArea c;
    c.SetMapPtr(&view);
    c.CopyFrom(a);
    EXPECT_EQ(c.GetUser(), 42);
    EXPECT_EQ(c.GetMapPtr(), &view);
    EXPECT_EQ(c == a, 1);
    QelZArea d(a);
    EXPECT_EQ(d.GetUser(), 42);
    EXPECT_EQ(d.GetMapPtr(), nullptr);
}

TEST(QelZAreaBase, CalcPixelFigures) {
    QelZAreaBase k;
    const int32_t step[6] = {0, 0, 0, 100, 100, 100};
    const struct {
        int32_t pos, value;
    } stepCases[] = {{0, 0}, {256, 21}, {512, 49}, {768, 78}, {1024, 100}};
    for (const auto& c : stepCases) EXPECT_EQ(k.CalcPixel(step, c.pos), c.value) << "pos " << c.pos;

    const int32_t ramp[6] = {0, 10, 20, 30, 40, 50};
    EXPECT_EQ(k.CalcPixel(ramp, 0), 20);
    EXPECT_EQ(k.CalcPixel(ramp, 512), 25);
    EXPECT_EQ(k.CalcPixel(ramp, 1024), 30);

    for (int32_t v : {1, 77, 4095, 65535, 1 << 24}) {
        const int32_t flat[6] = {v, v, v, v, v, v};
        for (int32_t pos : {0, 100, 512, 1000}) EXPECT_EQ(k.CalcPixel(flat, pos), v);
    }
    const int32_t negative[6] = {-5, -5, -5, -5, -5, -5};
    EXPECT_EQ(k.CalcPixel(negative, 512), 0);
    // Overshoot below zero is clamped to 0.
    const int32_t dip[6] = {0, 0, 100, 0, 0, 0};
    EXPECT_GE(k.CalcPixel(dip, 900), 0);
    // Extreme samples do not overflow.
    const int32_t wide[6] = {INT32_MAX, 0, INT32_MAX, 0, INT32_MAX, 0};
    (void)k.CalcPixel(wide, 512);
}

}  // namespace
