// The colour conversions: RGB to the encoder's YCbCr samples, and the decoder's samples of
// YCbCr, RGB and grey images to 8-bit red, green and blue, with the colour space chosen from the
// image's components.
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelbh/jpeg/QelBHJColor.h"

namespace {

TEST(QelBHJRGBtoYCC, ComponentsAreTheJfifFormulaScaledBy256) {
    QelBHJRGBtoYCC y, cb, cr;
    y.SelectComponent(1);
    cb.SelectComponent(2);
    cr.SelectComponent(3);
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const double ey = 0.299 * r + 0.587 * g + 0.114 * b;
                const double ecb = -0.16874 * r - 0.33126 * g + 0.5 * b;
                const double ecr = 0.5 * r - 0.41869 * g - 0.08131 * b;
                // Three rounded table entries: within 1.5 of the scaled value.
                ASSERT_NEAR(y.Convert(uint8_t(r), uint8_t(g), uint8_t(b)), 256 * ey - 32768, 1.5) << r << " " << g << " " << b;
                ASSERT_NEAR(cb.Convert(uint8_t(r), uint8_t(g), uint8_t(b)), 256 * ecb, 1.5) << r << " " << g << " " << b;
                ASSERT_NEAR(cr.Convert(uint8_t(r), uint8_t(g), uint8_t(b)), 256 * ecr, 1.5) << r << " " << g << " " << b;
            }
    // Black, white and grey: luminance at the ends of its range, no chroma.
    EXPECT_EQ(y.Convert(0, 0, 0), -32768);
    EXPECT_NEAR(y.Convert(255, 255, 255), 32512, 1);
    EXPECT_NEAR(cb.Convert(77, 77, 77), 0, 1);
    EXPECT_NEAR(cr.Convert(200, 200, 200), 0, 1);
    // Any component number but 2 and 3 is luminance.
    QelBHJRGBtoYCC other;
    other.SelectComponent(7);
    EXPECT_EQ(other.Convert(10, 20, 30), y.Convert(10, 20, 30));
}

// One YCbCr sample set (decoder scale: 4 x (value - 128) for Y, 4 x value for chroma).
struct Ycc {
    int32_t y, cb, cr;
};

QelBHJCompToRGB YccConverter() {
    QELBHJIMAGEINFO info{};
    info.componentCount = 3;
    info.colourSpace = kQelBHColourYCbCr;
    return QelBHJCompToRGB(&info);
}

void Convert(QelBHJCompToRGB& c, const Ycc& s) {
    const int32_t planes[3][1] = {{s.y}, {s.cb}, {s.cr}};
    const int32_t* p[3] = {planes[0], planes[1], planes[2]};
    c.Convert(p);
    EXPECT_EQ(p[0], planes[0] + 1);
    EXPECT_EQ(p[1], planes[1] + 1);
    EXPECT_EQ(p[2], planes[2] + 1);
}

TEST(QelBHJCompToRGB, YccBlackWhiteAndTheJfifFormula) {
    QelBHJCompToRGB c = YccConverter();
    Convert(c, {-512, 0, 0});
    EXPECT_EQ(c.m_Out[0], 0);
    EXPECT_EQ(c.m_Out[1], 0);
    EXPECT_EQ(c.m_Out[2], 0);
    Convert(c, {508, 0, 0});
    EXPECT_EQ(c.m_Out[0], 255);
    EXPECT_EQ(c.m_Out[1], 255);
    EXPECT_EQ(c.m_Out[2], 255);
    // Out-of-range samples (ringing) are clamped, within the 12-bit range of the table.
    Convert(c, {-2048, 2047, -2048});
    EXPECT_EQ(c.m_Out[0], 0);
    Convert(c, {2047, 0, 0});
    EXPECT_EQ(c.m_Out[0], 255);

    for (int y = -600; y <= 600; y += 7)
        for (int cb = -560; cb <= 560; cb += 40)
            for (int cr = -560; cr <= 560; cr += 40) {
                Convert(c, {y, cb, cr});
                const double ly = y / 4.0 + 128, lcb = cb / 4.0, lcr = cr / 4.0;
                const double rgb[3] = {ly + 1.402 * lcr, ly - 0.34414 * lcb - 0.71414 * lcr, ly + 1.772 * lcb};
                const int out[3] = {c.m_Out[0], c.m_Out[2], c.m_Out[1]};  // red, green, blue
                for (int ch = 0; ch < 3; ++ch) {
                    const double expected = std::min(255.0, std::max(0.0, rgb[ch]));
                    ASSERT_NEAR(out[ch], expected, 1.0) << "y " << y << " cb " << cb << " cr " << cr << " channel " << ch;
                }
            }
}

TEST(QelBHJCompToRGB, GreyAndRgbLevelsRoundAndClamp) {
    struct Case {
        int32_t sample;
        int32_t level;
    } const cases[] = {
        {-512, 0}, {-513, 0}, {-4000, 0}, {-6, 127}, {-3, 127}, {-2, 128}, {0, 128},
        {1, 128}, {2, 129}, {5, 129}, {6, 130}, {508, 255}, {509, 255}, {9999, 255},
        {INT32_MIN, 0}, {INT32_MAX, 255},
    };
    QELBHJIMAGEINFO grey{};
    grey.componentCount = 1;
    QelBHJCompToRGB g(&grey);
    QELBHJIMAGEINFO rgb{};
    rgb.componentCount = 3;
    rgb.colourSpace = kQelBHColourRGB;
    QelBHJCompToRGB c(&rgb);
    for (const Case& k : cases) {
        const int32_t plane[1] = {k.sample};
        const int32_t* p[1] = {plane};
        g.Convert(p);
        EXPECT_EQ(p[0], plane + 1);
        EXPECT_EQ(g.m_Out[0], k.level) << k.sample;
        EXPECT_EQ(g.m_Out[1], k.level) << k.sample;
        EXPECT_EQ(g.m_Out[2], k.level) << k.sample;
    }
    // RGB: planes 0, 1, 2 are red, green, blue; m_Out holds red, blue, green.
    const int32_t planes[3][1] = {{-512}, {0}, {508}};
    const int32_t* p[3] = {planes[0], planes[1], planes[2]};
    c.Convert(p);
    EXPECT_EQ(c.m_Out[0], 0);
    EXPECT_EQ(c.m_Out[1], 255);
    EXPECT_EQ(c.m_Out[2], 128);
}

TEST(QelBHJCompToRGB, ColourSpaceFromTheComponents) {
    using Fn = QelBHJCompToRGB::ConvertFunc;
    const Fn ycc = &QelBHJCompToRGB::ConvertYCC, rgb = &QelBHJCompToRGB::ConvertRGB,
             grey = &QelBHJCompToRGB::ConvertGrayscale;
    struct Case {
        const char* what;
        int32_t count;
        int32_t ids[4];
        int32_t spaceIn;
        Fn chosen;
        int32_t spaceOut;
    } const cases[] = {
        {"one component is grey", 1, {1}, 0, grey, kQelBHColourGrey},
        {"identifiers 1 2 3 are YCbCr", 3, {1, 2, 3}, 0, ycc, kQelBHColourYCbCr},
        {"identifiers R G B are RGB", 3, {82, 71, 66}, 0, rgb, kQelBHColourRGB},
        {"identifiers 2 3 4 are YCbCr", 3, {2, 3, 4}, 0, ycc, kQelBHColourYCbCr},
        {"R G B in another order is YCbCr", 3, {66, 71, 82}, 0, ycc, kQelBHColourYCbCr},
        {"four components stay undetermined", 4, {1, 2, 3, 4}, 0, grey, kQelBHColourUnknown},
        {"two components stay undetermined", 2, {1, 2}, 0, grey, kQelBHColourUnknown},
        {"a given RGB is kept", 3, {1, 2, 3}, kQelBHColourRGB, rgb, kQelBHColourRGB},
        {"a given YCbCr is kept", 3, {82, 71, 66}, kQelBHColourYCbCr, ycc, kQelBHColourYCbCr},
        {"CMYK converts as grey", 4, {1, 2, 3, 4}, kQelBHColourCMYK, grey, kQelBHColourCMYK},
    };
    for (const Case& c : cases) {
        QELBHJIMAGEINFO info{};
        info.componentCount = c.count;
        info.colourSpace = c.spaceIn;
        for (int i = 0; i < 4; ++i) info.components[i].id = c.ids[i];
        QelBHJCompToRGB conv(&info);
        EXPECT_TRUE(conv.m_Convert == c.chosen) << c.what;
        EXPECT_EQ(info.colourSpace, c.spaceOut) << c.what;
    }
    QelBHJCompToRGB none(nullptr);
    EXPECT_TRUE(none.m_Convert == grey);
}

TEST(QelBHJColor, ConvertersMadeOnSeveralThreadsShareOneTable) {
    // Run as a process of its own (as the test runner does), the tables are first built here,
    // by whichever thread comes first; every thread must see them complete.
    std::vector<int32_t> results(8, -1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] {
            QELBHJIMAGEINFO info{};
            info.componentCount = 3;
            info.components[0].id = 1;
            QelBHJCompToRGB toRgb(&info);
            QelBHJRGBtoYCC toYcc;
            toYcc.SelectComponent(3);
            int32_t sum = 0;
            for (int32_t v = -512; v <= 508; v += 4) {
                const int32_t planes[3][1] = {{v}, {v / 2}, {-v / 3}};
                const int32_t* p[3] = {planes[0], planes[1], planes[2]};
                toRgb.Convert(p);
                sum += toRgb.m_Out[0] + 3 * toRgb.m_Out[1] + 7 * toRgb.m_Out[2];
                sum += toYcc.Convert(uint8_t(v & 255), uint8_t((v >> 1) & 255), 9);
            }
            results[t] = sum;
        });
    for (std::thread& t : threads) t.join();
    for (int32_t r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
