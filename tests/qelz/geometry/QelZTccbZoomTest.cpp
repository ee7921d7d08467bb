#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZTccbZoom.h"

namespace {

// A memory image of 4-byte or 8-byte pixels; pixels outside it read as zeros, and reads that
// reach into the forbidden column fail.
template <class T>
class MemoryImage : public QelZPixelSource {
public:
    MemoryImage(int w, int h) : m_W(w), m_H(h), m_Pixels(size_t(w) * h * 4, 0) {}
    int32_t GetPixelSize() const override { return int32_t(sizeof(T) * 4); }
    int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf, const QelZPoint& bufSize) override {
        if (src.Width() != layout.Width() || src.Height() != layout.Height()) return -10406;
        if (m_Forbidden >= src.left && m_Forbidden < src.right) return -1;
        T* out = static_cast<T*>(buf);
        for (int32_t y = 0; y < src.Height(); ++y)
            for (int32_t x = 0; x < src.Width(); ++x) {
                T* o = out + (size_t(layout.top + y) * bufSize.x + (layout.left + x)) * 4;
                const int sx = src.left + x, sy = src.top + y;
                if (sx < 0 || sy < 0 || sx >= m_W || sy >= m_H)
                    std::memset(o, 0, 4 * sizeof(T));
                else
                    std::memcpy(o, Px(sx, sy), 4 * sizeof(T));
            }
        return 0;
    }
    T* Px(int x, int y) { return &m_Pixels[(size_t(y) * m_W + x) * 4]; }
    void Set(int x, int y, T c0, T c1, T c2, T a) {
        T* p = Px(x, y);
        p[0] = c0;
        p[1] = c1;
        p[2] = c2;
        p[3] = a;
    }
    void Fill(T c0, T c1, T c2, T a) {
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; ++x) Set(x, y, c0, c1, c2, a);
    }
    int m_Forbidden = -1000000;

private:
    int m_W, m_H;
    std::vector<T> m_Pixels;
};

using Image8 = MemoryImage<uint8_t>;
using Image16 = MemoryImage<uint16_t>;
constexpr auto kBilinear = QelZTccbZoom::kFilterBilinear;
constexpr auto kSpline = QelZTccbZoom::kFilterSpline;

void Random(Image8& img, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, 255);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            img.Set(x, y, uint8_t(v(rng)), uint8_t(v(rng)), uint8_t(v(rng)), opaque ? 255 : uint8_t(v(rng)));
}

TEST(QelZTccbZoom, WholePositionsGiveThePixel) {
    Image8 img(16, 16);
    Random(img, 5, true);
    for (auto f : {kBilinear, kSpline})
        for (int y = 2; y < 12; y += 3)
            for (int x = 3; x < 12; x += 2) {
                uint8_t out[4];
                ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, out, &img, f), 0);
                EXPECT_EQ(std::memcmp(out, img.Px(x, y), 4), 0) << x << "," << y;
            }
}

TEST(QelZTccbZoom, BilinearWeightsByAlpha) {
    Image8 img(4, 4);
    img.Set(1, 1, 0, 0, 0, 255);
    img.Set(2, 1, 255, 255, 255, 255);
    uint8_t out[4];
    ASSERT_EQ(QelZTccbZoom::GetPixel(1.5, 1, out, &img, kBilinear), 0);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 127);
    EXPECT_EQ(out[3], 255);
    img.Set(2, 1, 255, 255, 255, 0);
    ASSERT_EQ(QelZTccbZoom::GetPixel(1.5, 1, out, &img, kBilinear), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 127);
}

// Where the samples are smooth the spline takes the linear path, which is the bilinear value.
TEST(QelZTccbZoom, SmoothOpaqueSplineEqualsBilinear) {
    Image8 img(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) img.Set(x, y, uint8_t(100 + 5 * x), uint8_t(50 + 3 * y), uint8_t(x * y % 7), 255);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(3.0, 11.0);
    for (int k = 0; k < 200; ++k) {
        const double x = pos(rng), y = pos(rng);
        uint8_t a[4], b[4];
        ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, a, &img, kSpline), 0);
        ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, b, &img, kBilinear), 0);
        EXPECT_EQ(std::memcmp(a, b, 4), 0) << x << "," << y;
    }
}

TEST(QelZTccbZoom, SplineStaysInRange) {
    Image8 img(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t v = ((x / 2 + y / 2) % 2) ? 255 : 0;
            img.Set(x, y, v, uint8_t(255 - v), v, 255);
        }
    Image16 wide(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint16_t v = ((x / 2 + y / 2) % 2) ? 4095 : 0;
            wide.Set(x, y, v, uint16_t(4095 - v), v, 4095);
        }
    for (double y = 3; y < 12; y += 0.37)
        for (double x = 3; x < 12; x += 0.29) {
            uint8_t o[4];
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, o, &img, kSpline), 0);
            uint16_t o16[4];
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, o16, &wide, kSpline), 0);
            for (int ch = 0; ch < 4; ++ch) EXPECT_LE(o16[ch], 4095);
        }

    // Beside a step from 0 to 255 the curve overshoots both ways; the output is clamped, never
    // wrapped.
    Image8 step(16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) step.Set(x, y, x < 8 ? 0 : 255, 0, 0, 255);
    for (double x = 6.05; x < 7; x += 0.1) {
        uint8_t o[4];
        ASSERT_EQ(QelZTccbZoom::GetPixel(x, 1, o, &step, kSpline), 0);
        EXPECT_EQ(o[0], 0) << x;
    }
    for (double x = 8.05; x < 9; x += 0.1) {
        uint8_t o[4];
        ASSERT_EQ(QelZTccbZoom::GetPixel(x, 1, o, &step, kSpline), 0);
        EXPECT_EQ(o[0], 255) << x;
    }

    Image16 full(8, 8);
    full.Fill(4095, 4095, 4095, 4095);
    for (auto f : {kBilinear, kSpline}) {
        uint16_t o[4];
        ASSERT_EQ(QelZTccbZoom::GetPixel16(3.7, 4.2, o, &full, f), 0);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(o[ch], 4095);
    }
}

TEST(QelZTccbZoom, UnreadableBlockLeavesOutput) {
    Image8 img(8, 8);
    img.m_Forbidden = 5;
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(QelZTccbZoom::GetPixel(4.5, 2, out, &img, kBilinear), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(2.5, 2, out, &img, kSpline), 1);  // reaches column 5
    EXPECT_EQ(QelZTccbZoom::GetPixel(std::nan(""), 2, out, &img, kSpline), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(1e300, 2, out, &img, kBilinear), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(QelZTccbZoom::GetPixel(1.5, 2, out, &img, kBilinear), 0);
}

// No shared working state: threads sampling at once get the same values as one thread alone.
TEST(QelZTccbZoom, ThreadsSampleIndependently) {
    Image8 img(16, 16);
    Random(img, 11, false);
    std::vector<uint8_t> expected;
    for (int k = 0; k < 500; ++k) {
        uint8_t o[4];
        QelZTccbZoom::GetPixel(3 + (k % 97) * 0.09, 3 + (k % 89) * 0.1, o, &img, k % 2 ? kSpline : kBilinear);
        expected.insert(expected.end(), o, o + 4);
    }
    std::vector<std::thread> ts;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int k = 0; k < 500; ++k) {
                uint8_t o[4];
                QelZTccbZoom::GetPixel(3 + (k % 97) * 0.09, 3 + (k % 89) * 0.1, o, &img, k % 2 ? kSpline : kBilinear);
                if (std::memcmp(o, &expected[size_t(k) * 4], 4) != 0) ++mismatches[size_t(t)];
            }
        });
    for (auto& t : ts) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(QelZTccbZoom, EdgeAndPattern) {
    const struct {
        int32_t t[3];
        int32_t code;
    } cases[] = {
        {{0, 20, 40}, 8}, {{0, 50, 51}, 2}, {{0, 0, 0}, 0}, {{40, 20, 0}, 4},
        {{0, 5, 60}, 6},  {{60, 5, 5}, 1},  {{0, 13, 13}, 2}, {{0, -13, -26}, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(QelZTccbZoom::CheckPattern(c.t), c.code) << c.t[0] << "," << c.t[1] << "," << c.t[2];
    const int32_t edge[6] = {0, 0, 100, 113, 0, 0};
    const int32_t flat[6] = {0, 0, 100, 112, 0, 0};
    EXPECT_EQ(QelZTccbZoom::IsEdge(edge), 1);
    EXPECT_EQ(QelZTccbZoom::IsEdge(flat), 0);
}

}  // namespace
