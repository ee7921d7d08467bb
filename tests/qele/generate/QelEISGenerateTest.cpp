// The generator base: the read's lock and rectangle, a failing line generated again, the maximum
// value, and the XYZ-to-pixel conversion with its rounding and clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "qele/generate/QelEISGenerate.h"

namespace {

// A chart-like generator: every pixel of row y is the XYZ colour of the row's entry in m_Rows.
class TestChart : public QelEISGenerateXYZ {
public:
    _OBJECT_TYPE GetObjectType() const override { return 6030; }
    _QELZRECT GetImageRect() const override { return {0, 0, 4, int32_t(m_Rows.size())}; }
    int16_t StartGenerate() override {
        ++m_Starts;
        return m_StartStatus;
    }
    int16_t GenerateLine(void* line, int32_t, int32_t y, int32_t count) override {
        ++m_Calls;
        if (y == m_FailRow && m_FailsLeft > 0) {
            --m_FailsLeft;
            return -7;
        }
        auto* px = static_cast<_QELZPIXEL48*>(line);
        for (int32_t i = 0; i < count; ++i) px[i] = XYZ2Pixel(m_Rows[size_t(y)]);
        m_Generated.push_back(y);
        return 0;
    }
    int16_t EndGenerate() override { return 3; }

    std::vector<_QELZVECTOR3> m_Rows{{0.2, 0.3, 0.4}, {-0.1, 0.5, 40.0}, {1, 1, 1}};
    int16_t m_StartStatus = 0;
    int32_t m_Starts = 0, m_Calls = 0, m_FailRow = -1, m_FailsLeft = 0;
    std::vector<int32_t> m_Generated;
};

_QELZMATRIX3 Identity() {
    _QELZMATRIX3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = i == j ? 1.0 : 0.0;
    return m;
}

TEST(QelEISGenerate, ReadProtocol) {
    TestChart chart;
    EXPECT_EQ(chart.GetPixelFormat(), 48);
    EXPECT_EQ(chart.GetPixelBytes(), 6);
    EXPECT_FALSE(chart.IsOverheadPartialGet());
    EXPECT_EQ(chart.GetPixelMaxValue().r, 4095);

    // An empty rectangle: -1, StartGenerate not called, the lock free for another thread.
    const _QELZRECT empty{2, 1, 2, 3};
    EXPECT_EQ(chart.OpenSequentialRead(&empty, nullptr), -1);
    EXPECT_EQ(chart.m_Starts, 0);
    chart.m_StartStatus = -5;
    EXPECT_EQ(chart.OpenSequentialRead(nullptr, nullptr), -5);
    chart.m_StartStatus = 0;

    // A failing line is returned and generated again by the next GetLine.
    chart.m_FailRow = 1;
    chart.m_FailsLeft = 1;
    ASSERT_EQ(chart.OpenSequentialRead(nullptr, nullptr), 0);
    std::vector<_QELZPIXEL48> row(4);
    EXPECT_EQ(chart.GetLine(row.data()), 0);
    EXPECT_EQ(chart.GetLine(row.data()), -7);
    EXPECT_EQ(chart.GetLine(row.data()), 0);
    EXPECT_EQ(chart.GetLine(nullptr), 0);  // skipped: not generated
    EXPECT_EQ(chart.CloseSequentialRead(), 3);
    EXPECT_EQ(chart.m_Generated, (std::vector<int32_t>{0, 1}));

    // The lock was released: another thread can open.
    bool opened = false;
    std::thread other([&] {
        opened = chart.OpenSequentialRead(nullptr, nullptr) == 0;
        if (opened) chart.CloseSequentialRead();
    });
    other.join();
    EXPECT_TRUE(opened);
}

TEST(QelEISGenerate, XYZToPixels) {
    TestChart chart;
    const _QELZMATRIX3 identity = Identity();
    ASSERT_EQ(chart.SetXYZ2TargetMatrix(&identity, nullptr), 0);
    // The white becomes the sRGB white point at Y = 1.
    EXPECT_NEAR(chart.GetWhite().y, 1.0, 1e-12);
    EXPECT_NEAR(chart.GetWhite().x, 0.3127 / 0.329, 1e-9);
    const _QELZPIXEL64 max{2047, 2047, 2047, 4095};
    chart.SetPixelMaxValue(&max);
    const _QELZPIXEL48 a = chart.XYZ2Pixel({0.2, 0.3, 0.4});
    EXPECT_EQ(a.b, 819);
    EXPECT_EQ(a.g, 614);
    EXPECT_EQ(a.r, 409);
    // Negative components give 0, components past 65535 give 65535.
    const _QELZPIXEL48 b = chart.XYZ2Pixel({-0.1, 0.5, 40.0});
    EXPECT_EQ(b.r, 0);
    EXPECT_EQ(b.g, 1024);
    EXPECT_EQ(b.b, 65535);
    chart.SetPixelMaxValue(nullptr);
    EXPECT_EQ(chart.GetPixelMaxValue().b, 4095);
    EXPECT_EQ(chart.GetPixelMaxValue().a, 4095);

    // The default matrix is the sRGB one: the sRGB white (Y = 1) gives equal components.
    TestChart srgb;
    const _QELZVECTOR3 w = srgb.GetWhite();
    const _QELZPIXEL48 white = srgb.XYZ2Pixel(w);
    EXPECT_NEAR(white.r, white.g, 2);
    EXPECT_NEAR(white.b, white.g, 2);
    EXPECT_EQ(QelEISGenerateXYZ::Cast(&srgb), &srgb);
}

}  // namespace
