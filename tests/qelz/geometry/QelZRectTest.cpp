#include <gtest/gtest.h>

#include <climits>

#include "qelz/geometry/QelZRect.h"

namespace {

struct BinCase {
    QelZRect a, b, expected;
};

void ExpectRect(const QelZRect& r, const QelZRect& e) {
    EXPECT_EQ(r.left, e.left);
    EXPECT_EQ(r.top, e.top);
    EXPECT_EQ(r.right, e.right);
    EXPECT_EQ(r.bottom, e.bottom);
}

TEST(QelZRect, UnionTakesEdgesAsTheyAre) {
    const BinCase cases[] = {
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 30, 30}},
        // An empty operand still pulls the box to its corners.
        {{5, 5, 5, 9}, {0, 0, 0, 0}, {0, 0, 5, 9}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // A box that stays empty becomes the all-zero rectangle.
        {{5, 5, 5, 9}, {5, 0, 5, 2}, {0, 0, 0, 0}},
        {{INT_MIN, INT_MIN, 0, 0}, {0, 0, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
    };
    for (const BinCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.left << "," << c.a.top << "," << c.a.right << "," << c.a.bottom);
        ExpectRect(c.a | c.b, c.expected);
    }
}

TEST(QelZRect, IntersectionIsZeroWhenEmpty) {
    const BinCase cases[] = {
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}},  // touching rectangles do not intersect
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {-5, 20, 5, 30}, {0, 0, 0, 0}},
        {{3, 3, 3, 3}, {0, 0, 10, 10}, {0, 0, 0, 0}},
    };
    for (const BinCase& c : cases) {
        ExpectRect(c.a & c.b, c.expected);
        QelZRect t = c.a;
        ExpectRect(t &= c.b, c.expected);
        ExpectRect(t, c.expected);
    }
}

TEST(QelZRect, MaxInsideRectKeepsShapeCentred) {
    const BinCase cases[] = {
        // {this, shape, expected}
        {{0, 0, 100, 50}, {0, 0, 1, 1}, {25, 0, 75, 50}},
        {{0, 0, 50, 100}, {0, 0, 7, 7}, {0, 25, 50, 75}},
        {{10, 10, 110, 60}, {0, 0, 200, 100}, {10, 10, 110, 60}},
        {{0, 0, 100, 50}, {0, 0, 10, 0}, {0, 0, 0, 0}},  // shape of height 0
        {{0, 0, 100, 50}, {0, 0, 0, 10}, {0, 0, 0, 0}},
        {{0, 10, 100, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}},   // an empty rectangle holds nothing
        {{0, 0, 3, 100}, {0, 0, 16, 9}, {0, 49, 3, 50}},
    };
    for (const BinCase& c : cases) ExpectRect(c.a.GetMaxInsideRect(c.b), c.expected);
}

TEST(QelZRect, Points) {
    EXPECT_EQ(QelZRect(0, 0, 5, 5).CenterPoint().x, 2);
    EXPECT_EQ(QelZRect(0, 0, 5, 5).CenterPoint().y, 2);
    EXPECT_EQ(QelZRect(-5, -5, 0, 0).CenterPoint().x, -3);
    EXPECT_EQ(QelZRect(-5, -5, 0, 0).CenterPoint().y, -3);
    // No overflow for the widest rectangle.
    EXPECT_EQ(QelZRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX).CenterPoint().x, -1);
    const QelZRect r(1, 2, 3, 4);
    EXPECT_EQ(r.TopLeft().x, 1);
    EXPECT_EQ(r.TopLeft().y, 2);
    EXPECT_EQ(r.BottomRight().x, 3);
    EXPECT_EQ(r.BottomRight().y, 4);
    EXPECT_TRUE(QelZRect().IsEmpty());
    EXPECT_EQ(QelZRect(INT_MIN, 0, INT_MAX, 1).Area(), int64_t(UINT32_MAX));
}

}  // namespace
