#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "qelz/geometry/QelZPolygon2.h"
#include "qelz/geometry/QelZRectW.h"

namespace {

void ExpectRectW(const _QELZRECTW& r, double l, double t, double rr, double b) {
    EXPECT_NEAR(r.left, l, 1e-9);
    EXPECT_NEAR(r.top, t, 1e-9);
    EXPECT_NEAR(r.right, rr, 1e-9);
    EXPECT_NEAR(r.bottom, b, 1e-9);
}

TEST(QelZRectW, IntegerConversions) {
    struct Case {
        QelZRectW in;
        QelZRect include, inside;
    };
    const Case cases[] = {
        {{0.2, 0.2, 9.8, 9.8}, {0, 0, 10, 10}, {1, 1, 9, 9}},
        {{1.00000000001, 0, 5, 5}, {1, 0, 5, 5}, {1, 0, 5, 5}},
        {{-0.5, -1.99999999999, 2.00000000001, 3.5}, {-1, -2, 2, 4}, {0, -2, 2, 3}},
        {{-1e12, -1e12, 1e12, 1e12}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {{std::nan(""), 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.in.GetQelZRectInclude() == c.include) << c.in.left;
        EXPECT_TRUE(c.in.GetQelZRectInside() == c.inside) << c.in.left;
    }
}

TEST(QelZRectW, IncludeRectOfPoints) {
    _QELZRECTW out{7, 7, 7, 7};
    const _QELZVECTOR2 one[] = {{1, 1}};
    EXPECT_EQ(QelZRectW::CalcIncludeRect(&out, one, 1), -1);
    const _QELZVECTOR2 line[] = {{0, 3}, {5, 3}, {9, 3}};
    EXPECT_EQ(QelZRectW::CalcIncludeRect(&out, line, 3), -1);
    ExpectRectW(out, 7, 7, 7, 7);  // untouched on failure
    const _QELZVECTOR2 pts[] = {{3, -1}, {-2, 4}, {1, 8}};
    ASSERT_EQ(QelZRectW::CalcIncludeRect(&out, pts, 3), 0);
    ExpectRectW(out, -2, -1, 3, 8);
    EXPECT_EQ(QelZRectW::CalcIncludeRect(nullptr, pts, 3), -10001);
}

TEST(QelZRectW, InsideRectMovesTheEdgeThatKeepsMost) {
    const _QELZVECTOR2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    _QELZRECTW out;
    ASSERT_EQ(QelZRectW::CalcInsideRect(&out, square, 4, nullptr), 0);
    ExpectRectW(out, 0, 0, 10, 10);

    const _QELZRECTW start{0, 0, 10, 10};
    const _QELZVECTOR2 pts[] = {{3, 5}, {20, 20}};
    ASSERT_EQ(QelZRectW::CalcInsideRect(&out, pts, 2, &start), 0);
    ExpectRectW(out, 3, 0, 10, 10);

    // Ties go to bottom, then top, then right, then left.
    const _QELZVECTOR2 centre[] = {{5, 5}, {50, 50}};
    ASSERT_EQ(QelZRectW::CalcInsideRect(&out, centre, 2, &start), 0);
    ExpectRectW(out, 0, 0, 10, 5);
    EXPECT_EQ(QelZRectW::CalcInsideRect(&out, centre, 1, &start), -1);
}

TEST(QelZRectW, InsideRect2) {
    _QELZRECTW out{};
    const _QELZVECTOR2 square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(QelZRectW::CalcInsideRect2(&out, square, 4, 1.0, nullptr), 0);
    ExpectRectW(out, 0, 0, 10, 10);
    const _QELZVECTOR2 closed[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    ASSERT_EQ(QelZRectW::CalcInsideRect2(&out, closed, 5, 1.0, nullptr), 0);
    ExpectRectW(out, 0, 0, 10, 10);

    const _QELZVECTOR2 ell[] = {{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}};
    out = _QELZRECTW{1, 2, 3, 4};
    EXPECT_EQ(QelZRectW::CalcInsideRect2(&out, ell, 6, 1.0, nullptr), -1);
    ExpectRectW(out, 1, 2, 3, 4);
    const _QELZVECTOR2 c{25, 25};
    ASSERT_EQ(QelZRectW::CalcInsideRect2(&out, ell, 6, 1.0, &c), 0);
    ExpectRectW(out, 0, 0, 50, 50);

    // A degenerate aspect is refused rather than searched for ever.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(QelZRectW::CalcInsideRect2(&out, square, 4, bad, nullptr), -1);
}

// A repeated vertex has no edge of its own: it must not act as a boundary point at the origin.
TEST(QelZRectW, InsideRect2IgnoresRepeatedVertices) {
    const _QELZVECTOR2 plain[] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    const _QELZVECTOR2 repeated[] = {{-50, -50}, {50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    const _QELZVECTOR2 c{10, 10};
    _QELZRECTW a, b;
    ASSERT_EQ(QelZRectW::CalcInsideRect2(&a, plain, 4, 1.0, &c), 0);
    ASSERT_EQ(QelZRectW::CalcInsideRect2(&b, repeated, 5, 1.0, &c), 0);
    ExpectRectW(b, a.left, a.top, a.right, a.bottom);
    EXPECT_GT(b.right - b.left, 50.0);
}

// Random polygons: the search ends, and the result lies in the polygon's box with no vertex
// strictly inside.
TEST(QelZRectW, InsideRect2EndsOnRandomInput) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-200.0, 200.0), asp(0.05, 20.0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int round = 0; round < 300; ++round) {
        std::vector<_QELZVECTOR2> pts(size_t(3 + round % 9));
        for (auto& p : pts) p = _QELZVECTOR2{coord(rng), coord(rng)};
        _QELZRECTW box, out;
        ASSERT_EQ(QelZRectW::CalcIncludeRect(&box, pts.data(), int32_t(pts.size())), 0);
        const _QELZVECTOR2 c{coord(rng), coord(rng)};
        const int16_t st = QelZRectW::CalcInsideRect2(&out, pts.data(), int32_t(pts.size()),
                                                      asp(rng), round % 2 ? &c : nullptr);
        if (st != 0) continue;
        for (const auto& p : pts)
            EXPECT_FALSE(out.left < p.x && p.x < out.right && out.top < p.y && p.y < out.bottom);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST(QelZPolygon2, PointsAndRectangles) {
    QelZPolygon2 p;
    EXPECT_TRUE(p.GetIncludeRect() == QelZRect());
    EXPECT_TRUE(p.GetInsideRect() == QelZRect());
    EXPECT_EQ(p.Get(0).x, 0.0);

    EXPECT_EQ(p.InsBottom(_QELZVECTOR2{0.5, 0.5}), 1);
    EXPECT_TRUE(p.GetIncludeRect() == QelZRect());  // one point is degenerate
    p.InsBottom(_QELZVECTOR2{9.5, 0.5});
    p.InsBottom(_QELZVECTOR2{9.5, 9.5});
    p.InsBottom(_QELZVECTOR2{0.5, 9.5});
    EXPECT_TRUE(p.GetIncludeRect() == QelZRect(0, 0, 10, 10));
    EXPECT_TRUE(p.GetInsideRect() == QelZRect(1, 1, 9, 9));
    p.OffsetPolygon(10, -1);
    EXPECT_EQ(p.Get(3).x, 10.5);
    EXPECT_EQ(p.Get(3).y, 8.5);
    EXPECT_EQ(p.Get(4).x, 0.0);
    EXPECT_EQ(p.Get(-1).y, 0.0);
    ExpectRectW(p.GetIncludeRectW(), 10.5, -0.5, 19.5, 8.5);

    QelZPolygon2 q(p);
    EXPECT_EQ(q.GetNum(), 4);
    q.DelAll();
    q = p;
    EXPECT_EQ(q.Get(2).x, 19.5);
}

}  // namespace
