// The sampler against a plain reference: the filters written out step by step in 64-bit
// integers, reading each pixel of the neighbourhood on its own. Every result must be the same
// to the bit, whichever way the sampler reads its pixels: through a pixel source that copies
// them, from a tiled image, or from the blocks a resampling source keeps locked (where windows
// lie inside one block or straddle block edges). Images mix every kind of neighbourhood: opaque
// and uniformly translucent ones, alpha varying in a few levels or at random, smooth ramps
// (the spline's linear path), noise, hard steps between the extremes (spline overshoot) and,
// for 16-bit channels, values above 4095.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZRealZoom.h"
#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbResample.h"
#include "TccbTestSupport.h"

namespace {

using tccbtest::StoreFixture;

// ---- The reference ----

template <class T>
struct Limits;
template <>
struct Limits<uint8_t> {
    static constexpr int64_t kMax = 255, kRough = 32;
};
template <>
struct Limits<uint16_t> {
    static constexpr int64_t kMax = 4095, kRough = 512;
};

int64_t RefLin(int64_t a, int64_t b, int32_t w) { return a == b ? a : (w * b + (1024 - w) * a) / 1024; }

int64_t RefAlphaWeighted(int64_t a, int64_t b, int64_t pa, int64_t pb, int32_t w) {
    if (a == b) return b;
    const int64_t wa = (1024 - w) * pa, wb = w * pb;
    if (wa == 0) return b;
    if (wb == 0) return a;
    return (wa * a + wb * b) / (wa + wb);
}

bool RefRough(const int64_t* c, int64_t t) {
    for (int k = 0; k < 5; ++k)
        if (std::llabs(c[k] - c[k + 1]) > t) return true;
    for (int k = 0; k < 4; ++k)
        if (std::llabs(c[k] - c[k + 2]) > t) return true;
    return false;
}

int64_t RefSpline(const int64_t* c, int32_t w) {
    int32_t s[6];
    for (int k = 0; k < 6; ++k) s[k] = int32_t(c[k]);
    QelZRealZoom z;
    const int32_t v = z.Spline(s, w / 8);
    return v < 1 ? 0 : v;
}

// One step over a window of n samples per channel: alpha first, then the colours, weighted by
// alpha where the alpha samples differ.
template <class T>
void RefStep(const int64_t s[4][6], int n, int32_t w, int64_t out[4]) {
    const int lo = n == 6 ? 2 : 0;
    bool constant = true;
    for (int k = 1; k < n; ++k) constant = constant && s[3][k] == s[3][0];
    for (int ch = 3; ch >= 0; --ch) {
        if (ch != 3 && !constant)
            out[ch] = RefAlphaWeighted(s[ch][lo], s[ch][lo + 1], s[3][lo], s[3][lo + 1], w);
        else if (n == 6 && RefRough(s[ch], Limits<T>::kRough))
            out[ch] = RefSpline(s[ch], w);
        else
            out[ch] = RefLin(s[ch][lo], s[ch][lo + 1], w);
    }
}

// The sample at (x, y); at(px, py) gives the four channels of a pixel.
template <class T, class At>
void RefSample(double x, double y, bool spline, At&& at, T out[4]) {
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const int32_t xi = int32_t(fx0), yi = int32_t(fy0);
    const int32_t fx = std::min(int32_t((x - fx0) * 1024.0), 1023), fy = std::min(int32_t((y - fy0) * 1024.0), 1023);
    const int n = spline ? 6 : 2, back = spline ? 2 : 0;
    int64_t col[6][4];
    for (int c = 0; c < n; ++c) {
        int64_t s[4][6];
        for (int r = 0; r < n; ++r) {
            const T* p = at(xi - back + c, yi - back + r);
            for (int ch = 0; ch < 4; ++ch) s[ch][r] = p[ch];
        }
        RefStep<T>(s, n, fy, col[c]);
    }
    int64_t s[4][6], res[4];
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch) s[ch][c] = col[c][ch];
    RefStep<T>(s, n, fx, res);
    for (int ch = 0; ch < 4; ++ch) out[ch] = T(std::min<int64_t>(std::max<int64_t>(res[ch], 0), Limits<T>::kMax));
}

// ---- Images ----

// Pixels of channel type T over a rectangle; every other pixel reads as the default colour.
template <class T>
class PatchImage : public QelZPixelSource {
public:
    PatchImage(const QelZRect& area, const T* def) : m_Area(area), m_Pixels(size_t(area.Area()) * 4) {
        std::memcpy(m_Default, def, sizeof m_Default);
    }
    int32_t GetPixelSize() const override { return int32_t(4 * sizeof(T)); }
    int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf, const QelZPoint& bufSize) override {
        if (src.Width() != layout.Width() || src.Height() != layout.Height()) return -1;
        T* out = static_cast<T*>(buf);
        for (int32_t y = src.top; y < src.bottom; ++y)
            for (int32_t x = src.left; x < src.right; ++x)
                std::memcpy(out + (size_t(layout.top + y - src.top) * size_t(bufSize.x) + size_t(layout.left + x - src.left)) * 4,
                            At(x, y), 4 * sizeof(T));
        return 0;
    }
    const T* At(int32_t x, int32_t y) const {
        if (x < m_Area.left || x >= m_Area.right || y < m_Area.top || y >= m_Area.bottom) return m_Default;
        return &m_Pixels[(size_t(y - m_Area.top) * size_t(m_Area.Width()) + size_t(x - m_Area.left)) * 4];
    }
    const QelZRect& Area() const { return m_Area; }
    std::vector<T>& Pixels() { return m_Pixels; }

    // Patches of 7 x 5 pixels (so that windows meet several), each of one kind of colour and one
    // kind of alpha.
    void Fill(uint32_t seed) {
        const int64_t top = Limits<T>::kMax;
        // 16-bit channels may hold values beyond 4095; the sampler clamps only its results.
        const int64_t over = sizeof(T) == 2 ? 65535 : top;
        std::mt19937 rng(seed);
        const int32_t pw = 7, ph = 5;
        const int32_t cols = int32_t((m_Area.Width() + pw - 1) / pw), rows = int32_t((m_Area.Height() + ph - 1) / ph);
        std::vector<int> colour(size_t(cols) * size_t(rows)), alpha(colour.size());
        for (size_t i = 0; i < colour.size(); ++i) {
            colour[i] = int(rng() % 6);
            alpha[i] = int(rng() % 7);
        }
        std::uniform_int_distribution<int64_t> any(0, top), anyOver(0, over);
        for (int32_t y = m_Area.top; y < m_Area.bottom; ++y)
            for (int32_t x = m_Area.left; x < m_Area.right; ++x) {
                const int32_t ox = x - m_Area.left, oy = y - m_Area.top;
                const size_t patch = size_t(oy / ph) * size_t(cols) + size_t(ox / pw);
                T* p = const_cast<T*>(At(x, y));
                for (int ch = 0; ch < 3; ++ch) {
                    int64_t v = 0;
                    switch (colour[patch]) {
                        case 0: v = (top / 5 + ox * (ch + 1) + 2 * oy) % (top + 1); break;     // ramp
                        case 1: v = any(rng); break;                                             // noise
                        case 2: v = ((ox / 2 + oy / 2 + ch) % 2) ? top : 0; break;              // steps
                        case 3: v = (top / 2 + int64_t(rng() % 9) - 4); break;                  // nearly flat
                        case 4: v = anyOver(rng); break;                                         // beyond range
                        default: v = ((ox + ch) % 3) * top / 2; break;
                    }
                    p[ch] = T(v);
                }
                int64_t a = top;
                switch (alpha[patch]) {
                    case 0: case 1: a = top; break;                       // opaque
                    case 2: a = top / 2 + 1; break;                       // uniform translucency
                    case 3: a = 0; break;                                  // transparent
                    case 4: a = int64_t(rng() % 4) * top / 3; break;     // a few levels
                    case 5: a = any(rng); break;                           // random
                    default: a = over; break;                              // beyond range (16-bit)
                }
                p[3] = T(a);
            }
    }

private:
    QelZRect m_Area;
    T m_Default[4];
    std::vector<T> m_Pixels;
};

// ---- Positions ----

// Positions over the box (x0, y0)-(x1, y1): uniformly random, whole coordinates, fractions at
// and next to the ends of a 1/1024 step, just below a whole coordinate, and runs of small
// steps like those of a rotated image (which stay in the block a resampling source holds).
std::vector<std::pair<double, double>> Positions(double x0, double y0, double x1, double y1, uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    std::vector<std::pair<double, double>> out;
    const double fractions[] = {0.0, 1.0 / 1024, 0.5, 1023.0 / 1024, 1.0 - 1e-12, 0.999, 0.0009765, 0.25 + 1e-9};
    while (int(out.size()) < count) {
        switch (rng() % 4) {
            case 0: out.emplace_back(ux(rng), uy(rng)); break;
            case 1: {
                const double fx = fractions[rng() % 8], fy = fractions[rng() % 8];
                out.emplace_back(std::floor(ux(rng)) + fx, std::floor(uy(rng)) + fy);
                break;
            }
            case 2: out.emplace_back(std::floor(ux(rng)), std::floor(uy(rng))); break;
            default: {
                double x = ux(rng), y = uy(rng);
                const double dx = 0.9994, dy = 0.0349;
                for (int k = 0; k < 40 && x < x1; ++k, x += dx, y += dy) out.emplace_back(x, y);
                break;
            }
        }
    }
    out.resize(size_t(count));
    return out;
}

class ZoomReference : public StoreFixture {
protected:
    template <class T>
    QelZTccb* MakeTiled(PatchImage<T>& plain, const T* def) {
        QelZTccb* image = NewImage(int32_t(4 * sizeof(T)), def, int32_t(4 * sizeof(T)));
        if (!image) return nullptr;
        const QelZRect& a = plain.Area();
        const int32_t w = int32_t(a.Width()), h = int32_t(a.Height());
        if (image->SetPixel(a, QelZRect(0, 0, w, h), plain.Pixels().data(), QelZPoint(w, h)) != 0) return nullptr;
        return image;
    }

    // Samples every position with both filters (and a filter value that means bilinear) from
    // the three kinds of source and compares each with the reference. Returns the number of
    // samples compared.
    template <class T>
    int Compare(const QelZRect& area, const T* def, uint32_t seed, int count) {
        PatchImage<T> plain(area, def);
        plain.Fill(seed);
        QelZTccb* image = MakeTiled(plain, def);
        EXPECT_NE(image, nullptr);
        if (!image) return 0;
        QelZTccbResample::Source locked(image);
        const auto at = [&plain](int32_t x, int32_t y) { return plain.At(x, y); };
        const auto positions = Positions(area.left - 5.0, area.top - 5.0, area.right + 5.0, area.bottom + 5.0, seed, count);
        const QelZTccbZoom::FILTERTYPE filters[] = {QelZTccbZoom::kFilterBilinear, QelZTccbZoom::kFilterSpline,
                                                    QelZTccbZoom::FILTERTYPE(7)};
        int compared = 0;
        for (const auto f : filters)
            for (const auto& [x, y] : positions) {
                T ref[4];
                RefSample<T>(x, y, f == QelZTccbZoom::kFilterSpline, at, ref);
                T a[4] = {}, b[4] = {}, c[4] = {};
                EXPECT_EQ(QelZTccbZoom::GetPixel(x, y, a, static_cast<QelZPixelSource*>(&plain), f), 0);
                EXPECT_EQ(QelZTccbZoom::GetPixel(x, y, b, image, f), 0);
                EXPECT_EQ(QelZTccbZoom::GetPixel(x, y, c, static_cast<QelZPixelSource*>(&locked), f), 0);
                const bool same = std::memcmp(a, ref, sizeof ref) == 0 && std::memcmp(b, ref, sizeof ref) == 0 &&
                                  std::memcmp(c, ref, sizeof ref) == 0;
                EXPECT_TRUE(same) << "at " << x << "," << y << " filter " << f << ": reference " << +ref[0] << ","
                                  << +ref[1] << "," << +ref[2] << "," << +ref[3] << " copied " << +a[0] << ","
                                  << +a[1] << "," << +a[2] << "," << +a[3] << " tiled " << +b[0] << "," << +b[1]
                                  << "," << +b[2] << "," << +b[3] << " locked " << +c[0] << "," << +c[1] << ","
                                  << +c[2] << "," << +c[3];
                if (!same) return compared;
                ++compared;
            }
        return compared;
    }
};

// The area crosses block edges in both directions (blocks of 128 x 128 pixels for 4-byte
// pixels, 128 x 64 for 8-byte ones) and positions run past it into the default colour.
TEST_F(ZoomReference, FourBytePixelsMatchTheReference) {
    const uint8_t opaque[4] = {9, 120, 240, 255};
    const uint8_t clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(Compare<uint8_t>(QelZRect(-40, -30, 170, 150), opaque, 1, 40000), 120000);
    EXPECT_EQ(Compare<uint8_t>(QelZRect(100, 110, 150, 140), clear, 2, 10000), 30000);
}

TEST_F(ZoomReference, EightBytePixelsMatchTheReference) {
    const uint16_t opaque[4] = {4095, 0, 1000, 4095};
    const uint16_t clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(Compare<uint16_t>(QelZRect(-40, -30, 170, 150), opaque, 3, 40000), 120000);
    EXPECT_EQ(Compare<uint16_t>(QelZRect(100, 50, 150, 80), clear, 4, 10000), 30000);
}

// Whole images of one alpha (the common case of opaque photographs) with every kind of colour.
TEST_F(ZoomReference, UniformAlphaImagesMatchTheReference) {
    for (const uint8_t alpha : {uint8_t(255), uint8_t(77), uint8_t(0)}) {
        const uint8_t def[4] = {1, 2, 3, alpha};
        PatchImage<uint8_t> plain(QelZRect(-20, -20, 140, 90), def);
        plain.Fill(10 + alpha);
        for (size_t i = 3; i < plain.Pixels().size(); i += 4) plain.Pixels()[i] = alpha;
        QelZTccb* image = MakeTiled(plain, def);
        ASSERT_NE(image, nullptr);
        QelZTccbResample::Source locked(image);
        const auto at = [&plain](int32_t x, int32_t y) { return plain.At(x, y); };
        for (const auto& [x, y] : Positions(-25, -25, 145, 95, alpha, 20000))
            for (const auto f : {QelZTccbZoom::kFilterBilinear, QelZTccbZoom::kFilterSpline}) {
                uint8_t ref[4], a[4], c[4];
                RefSample<uint8_t>(x, y, f == QelZTccbZoom::kFilterSpline, at, ref);
                ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, a, static_cast<QelZPixelSource*>(&plain), f), 0);
                ASSERT_EQ(QelZTccbZoom::GetPixel(x, y, c, static_cast<QelZPixelSource*>(&locked), f), 0);
                ASSERT_EQ(std::memcmp(a, ref, 4), 0) << x << "," << y << " filter " << f;
                ASSERT_EQ(std::memcmp(c, ref, 4), 0) << x << "," << y << " filter " << f;
            }
    }
}

// The resampling source hands out a window in place only where it lies inside one block, and
// then the bytes are those a copy gives; a window across a block edge, and any window of a source
// that keeps no pixels in memory, is refused (null) so that the caller copies it.
TEST_F(ZoomReference, PixelsInPlaceOnlyInsideOneBlock) {
    for (const int32_t ps : {4, 8}) {
        QelZTccb* image = NewImage(ps);
        ASSERT_NE(image, nullptr);
        const int32_t bw = image->GetBlockWidth(), bh = image->GetBlockHeight();
        const QelZRect area(-bw, -bh, bw + 10, bh + 10);
        const int32_t w = int32_t(area.Width()), h = int32_t(area.Height());
        const auto pixels = tccbtest::Pattern(area.left, area.top, w, h, 9, ps);
        ASSERT_EQ(image->SetPixel(area, QelZRect(0, 0, w, h), pixels.data(), QelZPoint(w, h)), 0);
        QelZTccbResample::Source locked(image);
        const struct {
            QelZRect r;
            bool inPlace;
        } cases[] = {
            {QelZRect(0, 0, 6, 6), true},
            {QelZRect(bw - 6, bh - 6, bw, bh), true},            // the block's last pixels
            {QelZRect(bw - 5, 3, bw + 1, 9), false},             // across a column edge
            {QelZRect(3, bh - 1, 9, bh + 5), false},             // across a row edge
            {QelZRect(-2, -2, 4, 4), false},                     // across both
            {QelZRect(-6, -6, 0, 0), true},                      // inside the block before
            {QelZRect(bw + 2, 5, bw + 4, 7), true},
        };
        for (const auto& c : cases) {
            size_t rowBytes = 0;
            const auto* p = static_cast<const unsigned char*>(locked.GetPixelsInPlace(c.r, &rowBytes));
            EXPECT_EQ(p != nullptr, c.inPlace) << c.r.left << "," << c.r.top << " pixel size " << ps;
            if (!p) continue;
            EXPECT_EQ(rowBytes, size_t(bw) * size_t(ps));
            const int32_t rw = int32_t(c.r.Width()), rh = int32_t(c.r.Height());
            std::vector<unsigned char> copy(size_t(rw) * size_t(rh) * size_t(ps));
            ASSERT_EQ(image->GetPixel(c.r, QelZRect(0, 0, rw, rh), copy.data(), QelZPoint(rw, rh)), 0);
            for (int32_t y = 0; y < rh; ++y)
                EXPECT_EQ(std::memcmp(p + size_t(y) * rowBytes, copy.data() + size_t(y) * size_t(rw) * size_t(ps),
                                      size_t(rw) * size_t(ps)),
                          0);
        }
        const uint8_t def[4] = {0, 0, 0, 0};
        PatchImage<uint8_t> plain(QelZRect(0, 0, 8, 8), def);
        size_t rowBytes = 0;
        EXPECT_EQ(plain.GetPixelsInPlace(QelZRect(0, 0, 2, 2), &rowBytes), nullptr);
    }
}

}  // namespace
