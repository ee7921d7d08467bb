// Sampling a real tiled image: the same values as through a plain pixel source holding the same
// pixels (also across block edges and outside the written area), and the same values on one
// thread or eight.
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/tccb/QelZTccb.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::StoreFixture;

// A plain image of channel type T over the rectangle area; every other pixel reads as def.
template <class T>
class PlainImage : public QelZPixelSource {
public:
    PlainImage(const QelZRect& area, const T* def) : m_Area(area), m_Pixels(size_t(area.Area()) * 4) {
        std::memcpy(m_Default, def, sizeof(m_Default));
    }
    int32_t GetPixelSize() const override { return int32_t(4 * sizeof(T)); }
    int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf, const QelZPoint& bufSize) override {
        if (src.Width() != layout.Width() || src.Height() != layout.Height()) return -1;
        T* out = static_cast<T*>(buf);
        for (int32_t y = src.top; y < src.bottom; ++y)
            for (int32_t x = src.left; x < src.right; ++x) {
                const int32_t bx = layout.left + (x - src.left), by = layout.top + (y - src.top);
                std::memcpy(out + (size_t(by) * size_t(bufSize.x) + size_t(bx)) * 4, At(x, y), 4 * sizeof(T));
            }
        return 0;
    }
    const T* At(int32_t x, int32_t y) const {
        if (x < m_Area.left || x >= m_Area.right || y < m_Area.top || y >= m_Area.bottom) return m_Default;
        return &m_Pixels[(size_t(y - m_Area.top) * size_t(m_Area.Width()) + size_t(x - m_Area.left)) * 4];
    }
    T* At(int32_t x, int32_t y) { return const_cast<T*>(static_cast<const PlainImage*>(this)->At(x, y)); }
    const QelZRect& Area() const { return m_Area; }
    std::vector<T>& Pixels() { return m_Pixels; }

private:
    QelZRect m_Area;
    T m_Default[4];
    std::vector<T> m_Pixels;
};

// Random pixels; alpha drawn from a few levels so that both the alpha-constant and the
// alpha-weighted paths are taken, and smooth patches so that the spline's linear path is too.
template <class T>
void Fill(PlainImage<T>& img, uint32_t seed, int32_t maxValue) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> v(0, maxValue);
    const QelZRect& a = img.Area();
    for (int32_t y = a.top; y < a.bottom; ++y)
        for (int32_t x = a.left; x < a.right; ++x) {
            T* p = img.At(x, y);
            const bool smooth = ((x >> 3) + (y >> 3)) % 3 == 0;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = T(smooth ? (maxValue / 4 + (x - a.left) + 2 * (y - a.top) + ch) % (maxValue + 1) : v(rng));
            p[3] = smooth ? T(maxValue) : T((v(rng) % 4) * maxValue / 3);
        }
}

class ZoomOnTccb : public StoreFixture {
protected:
    // A tiled image with the plain image's default colour and its pixels.
    template <class T>
    QelZTccb* MakeTiled(PlainImage<T>& plain, const T* def) {
        QelZTccb* image = NewImage(int32_t(4 * sizeof(T)), def, int32_t(4 * sizeof(T)));
        if (!image) return nullptr;
        const QelZRect& a = plain.Area();
        const int32_t w = int32_t(a.Width()), h = int32_t(a.Height());
        if (image->SetPixel(a, QelZRect(0, 0, w, h), plain.Pixels().data(), QelZPoint(w, h)) != 0) return nullptr;
        return image;
    }
};

// The area straddles block edges at 0 in both directions (blocks are 128 x 128 pixels for
// 4-byte pixels and 128 x 64 for 8-byte ones) and positions run past its edges, where both
// images read their default colour.
TEST_F(ZoomOnTccb, SamplesEqualThePlainSource) {
    const QelZRect area(-40, -30, 50, 80);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> px(-46.0, 56.0), py(-36.0, 86.0);
    {
        const uint8_t def[4] = {7, 80, 200, 255};
        PlainImage<uint8_t> plain(area, def);
        Fill(plain, 1, 255);
        QelZTccb* image = MakeTiled(plain, def);
        ASSERT_NE(image, nullptr);
        for (int k = 0; k < 20000; ++k) {
            const double x = k % 10 == 0 ? std::floor(px(rng)) : px(rng), y = py(rng);
            const auto f = k % 2 ? QelZTccbZoom::kFilterSpline : QelZTccbZoom::kFilterBilinear;
            uint8_t a[4] = {}, b[4] = {};
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, a, image, f), 0);
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, b, static_cast<QelZPixelSource*>(&plain), f), 0);
            ASSERT_EQ(std::memcmp(a, b, 4), 0) << x << "," << y << " filter " << f;
        }
    }
    {
        const uint16_t def[4] = {4095, 0, 1000, 4095};
        PlainImage<uint16_t> plain(area, def);
        Fill(plain, 2, 4095);
        QelZTccb* image = MakeTiled(plain, def);
        ASSERT_NE(image, nullptr);
        for (int k = 0; k < 20000; ++k) {
            const double x = px(rng), y = py(rng);
            const auto f = k % 2 ? QelZTccbZoom::kFilterSpline : QelZTccbZoom::kFilterBilinear;
            uint16_t a[4] = {}, b[4] = {}, c[4] = {};
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, a, image, f), 0);
            ASSERT_EQ(QelZTccbZoom::GetPixel16(x, y, c, image, f), 0);
            ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, b, static_cast<QelZPixelSource*>(&plain), f), 0);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << x << "," << y << " filter " << f;
            ASSERT_EQ(std::memcmp(a, c, sizeof a), 0);
        }
    }
}

// Images the sampler cannot read leave the output untouched: pixels of a size other than 4 or 8
// bytes, positions that are not finite or beyond the 32-bit range.
TEST_F(ZoomOnTccb, UnreadableImagesAndPositionsAreRefused) {
    QelZTccb* narrow = NewImage(2);
    ASSERT_NE(narrow, nullptr);
    QelZTccb* image = NewImage(4);
    ASSERT_NE(image, nullptr);
    uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(QelZTccbZoom::GetPixel(1.5, 1.5, out, narrow, QelZTccbZoom::kFilterBilinear), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(1.5, 1.5, out, narrow, QelZTccbZoom::kFilterSpline), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(std::nan(""), 1.5, out, image, QelZTccbZoom::kFilterSpline), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(1.5, 3e9, out, image, QelZTccbZoom::kFilterBilinear), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(-INFINITY, 0, out, image, QelZTccbZoom::kFilterBilinear), 1);
    EXPECT_EQ(QelZTccbZoom::GetPixel(1.5, 1.5, out, static_cast<QelZTccb*>(nullptr), QelZTccbZoom::kFilterBilinear), 1);
    const uint8_t before[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(out, before, 4), 0);
    // Near the ends of the coordinate range the block is still addressable.
    EXPECT_EQ(QelZTccbZoom::GetPixel(2147483000.5, -2147483000.5, out, image, QelZTccbZoom::kFilterSpline), 0);
}

// A million samples, spline and bilinear, taken by one thread and then by eight threads sharing
// the work: every result is the same.
TEST_F(ZoomOnTccb, MillionSamplesSameOnOneOrEightThreads) {
    const QelZRect area(-20, -20, 140, 140);
    const uint8_t def[4] = {0, 0, 0, 0};
    PlainImage<uint8_t> plain(area, def);
    Fill(plain, 3, 255);
    QelZTccb* image = MakeTiled(plain, def);
    ASSERT_NE(image, nullptr);

    constexpr int32_t kCalls = 1000000;
    auto sample = [image](int32_t k, uint8_t* out) {
        const uint32_t h = uint32_t(k) * 2654435761u;
        const double x = -24.0 + double(h % 16800u) / 100.0;
        const double y = -24.0 + double((h >> 12) % 16800u) / 100.0;
        return QelZTccbZoom::GetPixel(x, y, out, image, k % 3 ? QelZTccbZoom::kFilterSpline
                                                               : QelZTccbZoom::kFilterBilinear);
    };
    std::vector<uint8_t> one(size_t(kCalls) * 4), eight(size_t(kCalls) * 4);
    for (int32_t k = 0; k < kCalls; ++k) ASSERT_EQ(sample(k, &one[size_t(k) * 4]), 0);

    std::vector<std::thread> threads;
    std::vector<int32_t> failures(8, 0);
    for (int32_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int32_t k = t; k < kCalls; k += 8)
                if (sample(k, &eight[size_t(k) * 4]) != 0) ++failures[size_t(t)];
        });
    for (auto& th : threads) th.join();
    for (int32_t f : failures) EXPECT_EQ(f, 0);
    EXPECT_TRUE(one == eight);
}

}  // namespace
