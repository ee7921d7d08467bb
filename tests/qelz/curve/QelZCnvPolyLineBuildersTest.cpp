// Builders of standard conversion curves.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/curve/CurveTestSupport.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace {

using curve_test::Curve;
using curve_test::Points;

const _QELZVECTOR2& Pt(const QelZCnvPolyLine& c, int i) { return c.GetPoints()[i]; }

double SRGB(double v) { return 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST(QelZCnvPolyLineBuilders, TransferCurves) {
    QelZCnvPolyLine c;
    ASSERT_EQ(c.MakesRGBCurve(17, 1.0), 0);
    ASSERT_EQ(c.GetPointNum(), 17);
    EXPECT_EQ(Pt(c, 8).x, 0.5);
    EXPECT_NEAR(Pt(c, 8).y, 0.735357, 1e-6);
    EXPECT_EQ(Pt(c, 0).y, 0.0);
    EXPECT_NEAR(Pt(c, 16).y, 1.0, 1e-15);
    // The linear part reaches up to 0.0034, past the usual 0.0031308.
    ASSERT_EQ(c.MakesRGBCurve(10001, 1.0), 0);
    EXPECT_DOUBLE_EQ(Pt(c, 33).y, 12.92 * Pt(c, 33).x);
    EXPECT_DOUBLE_EQ(Pt(c, 35).y, SRGB(Pt(c, 35).x));
    // Too few points: -1, curve unchanged; 0 points means 1024; the scale stretches both axes.
    EXPECT_EQ(c.MakesRGBCurve(10, 1.0), -1);
    EXPECT_EQ(c.GetPointNum(), 10001);
    ASSERT_EQ(c.MakesRGBCurve(0, 2.0), 0);
    EXPECT_EQ(c.GetPointNum(), 1024);
    EXPECT_EQ(Pt(c, 1023).x, 2.0);
    EXPECT_NEAR(Pt(c, 1023).y, 2.0, 1e-15);

    ASSERT_EQ(c.MakeITU_R_BT_709(17, 1.0), 0);
    EXPECT_NEAR(Pt(c, 8).y, 0.705515, 1e-6);
    EXPECT_EQ(Pt(c, 0).x, 0.0);
    EXPECT_EQ(Pt(c, 0).y, 0.0);
    EXPECT_EQ(Pt(c, 16).x, 1.0);
    EXPECT_NEAR(Pt(c, 16).y, 1.0, 1e-15);
    EXPECT_EQ(c.MakeITU_R_BT_709(15, 1.0), -1);
}

TEST(QelZCnvPolyLineBuilders, ContrastAndGammaTables) {
    QelZCnvPolyLine c;
    ASSERT_EQ(c.MakeContrastCurve(5, 2.0, 0.5, 1.0), 0);
    const Points contrast = {{0, 0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1, 1}};
    ASSERT_EQ(c.GetPointNum(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Pt(c, i).x, contrast[size_t(i)].x);
        EXPECT_EQ(Pt(c, i).y, contrast[size_t(i)].y);
    }
    EXPECT_EQ(c.MakeContrastCurve(3, 2.0, 0.5, 1.0), -1);
    EXPECT_EQ(c.GetPointNum(), 5);

    struct Case {
        double gamma, slope;
        int index;  // of 17 points: x = index / 16
        double y, tol;
    } const gammas[] = {
        {0.5, 2.0, 1, 0.125, 0.0},        // the slope limit
        {0.5, 2.0, 8, 0.70710678, 1e-4},  // the fast power's tables
        {2.0, 2.0, 1, 0.03125, 0.0},
        {2.0, 2.0, 12, 0.5625, 1e-4},
        {1.0, 0.5, 5, 5.0 / 32.0, 0.0},   // y = x / 2
        {1.0, 0.5, 16, 0.5, 0.0},
        {0.45, 0.0, 16, 1.0, 1e-12},      // no limit
    };
    for (const Case& g : gammas) {
        ASSERT_EQ(c.MakeGammaCurve(17, g.gamma, g.slope, 1.0), 0);
        EXPECT_EQ(Pt(c, g.index).x, g.index / 16.0);
        EXPECT_NEAR(Pt(c, g.index).y, g.y, g.tol) << g.gamma << " " << g.slope << " " << g.index;
    }
}

TEST(QelZCnvPolyLineBuilders, DynamicRangeCompression) {
    QelZCnvPolyLine c;
    double gain = 0, knee = 0;
    ASSERT_EQ(c.MakeDynamicRangeConvertCurve(256, 4.0, &gain, &knee, 1.0), 0);
    EXPECT_NEAR(gain, 1.2703265, 1e-7);
    EXPECT_NEAR(knee, 0.3935996, 1e-7);
    ASSERT_EQ(c.GetPointNum(), 256);
    for (int i = 0; i < 256; ++i) {
        if (Pt(c, i).y <= knee) {
            EXPECT_EQ(Pt(c, i).x, Pt(c, i).y) << i;
        }
        if (i > 0) {
            EXPECT_GT(Pt(c, i).x, Pt(c, i - 1).x) << i;
        }
    }
    EXPECT_NEAR(Pt(c, 255).x, 4.0, 1e-12);
    EXPECT_EQ(Pt(c, 255).y, 1.0);
    // Smooth at the knee: the slope of the compression there is 1.
    int first = 0;
    while (Pt(c, first).y <= knee) ++first;
    const double slope = (Pt(c, first + 1).x - Pt(c, first).x) / (Pt(c, first + 1).y - Pt(c, first).y);
    EXPECT_NEAR(slope, 1.0, 0.05);

    // Range 1: the identity, whatever the scale.
    ASSERT_EQ(c.MakeDynamicRangeConvertCurve(256, 1.0, nullptr, nullptr, 2.0), 0);
    ASSERT_EQ(c.GetPointNum(), 2);
    EXPECT_EQ(Pt(c, 1).x, 1.0);
    EXPECT_EQ(Pt(c, 1).y, 1.0);
    // Unchanged curves: 1 with an output, -1 without.
    const QelZCnvPolyLine before = c;
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(256, 0.5, &gain, nullptr, 1.0), 1);
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(256, 0.5, nullptr, &knee, 1.0), 1);
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(256, 0.5, nullptr, nullptr, 1.0), -1);
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(10, 4.0, &gain, nullptr, 1.0), 1);
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(10, 4.0, nullptr, nullptr, 1.0), -1);
    EXPECT_TRUE(c == before);
    // The knee output carries the scale.
    EXPECT_EQ(c.MakeDynamicRangeConvertCurve(10, 4.0, nullptr, &knee, 3.0), 1);
    EXPECT_NEAR(knee, 3 * 0.3935996, 3e-7);
}

TEST(QelZCnvPolyLineBuilders, SplineCurve) {
    const double xs[] = {0, 0.5, 1}, ys[] = {0, 0.7, 1};
    QelZCnvPolyLine c;
    ASSERT_EQ(c.MakeSplineCurve(5, xs, ys, 3, 1.0), 0);
    ASSERT_EQ(c.GetPointNum(), 5);
    EXPECT_EQ(Pt(c, 2).x, 0.5);
    EXPECT_NEAR(Pt(c, 2).y, 0.7, 1e-12);
    EXPECT_NEAR(Pt(c, 4).y, 1.0, 1e-12);
    EXPECT_GT(Pt(c, 1).y, 0.25 * 0.7 / 0.5);  // bends above the polyline
    const QelZCnvPolyLine before = c;
    EXPECT_EQ(c.MakeSplineCurve(5, xs, ys, 3, 2.0), -1);  // beyond the given x
    EXPECT_EQ(c.MakeSplineCurve(2, xs, ys, 3, 1.0), -1);
    EXPECT_EQ(c.MakeSplineCurve(5, xs, ys, 2, 1.0), -1);  // two values make no spline
    EXPECT_EQ(c.MakeSplineCurve(5, nullptr, ys, 3, 1.0), -1);
    EXPECT_TRUE(c == before);
    ASSERT_EQ(c.MakeSplineCurve(0, xs, ys, 3, 1.0), 0);
    EXPECT_EQ(c.GetPointNum(), 1024);
}

TEST(QelZCnvPolyLineBuilders, StandardToneCurvesAreCompositions) {
    QelZCnvPolyLine contrast, gamma, srgb;
    ASSERT_EQ(contrast.MakeContrastCurve(0, 1.3, 0.4, 1.0), 0);
    ASSERT_EQ(gamma.MakeGammaCurve(0, 1.0 / 1.1, 0.0, 1.0), 0);
    ASSERT_EQ(srgb.MakesRGBCurve(0, 1.0), 0);
    QelZCnvPolyLine tone;
    ASSERT_EQ(tone.MakeMORVELIN3Tone4sRGB(1.1, 1.3, 0.4), 0);
    for (double x = 0; x <= 1.0; x += 0.01)
        EXPECT_NEAR(tone.Convert(x), contrast.Convert(gamma.Convert(srgb.Convert(x))), 1e-12) << x;

    ASSERT_EQ(gamma.MakeGammaCurve(0, 1.0 / (2.2 * 1.1), 0.0, 1.0), 0);
    ASSERT_EQ(tone.MakeMORVELIN3Tone4adobeRGB(1.1, 1.3, 0.4), 0);
    for (double x = 0; x <= 1.0; x += 0.01)
        EXPECT_NEAR(tone.Convert(x), contrast.Convert(gamma.Convert(x)), 1e-12) << x;
}

TEST(QelZCnvPolyLineBuilders, Shading) {
    const QelZCnvPolyLine src = Curve({{0, 1}, {0.5, 0.5}, {1, 0.25}});
    QelZCnvPolyLine c;
    ASSERT_EQ(c.SetForShading(src, 0.5), 0);
    EXPECT_EQ(Pt(c, 0).y, 1.0);
    EXPECT_DOUBLE_EQ(Pt(c, 1).y, 2.0 / 3.0);
    ASSERT_EQ(c.SetForShading(src, 1.0), 0);
    EXPECT_EQ(Pt(c, 1).y, 0.5);
    EXPECT_EQ(Pt(c, 2).y, 0.25);
    ASSERT_EQ(c.SetForShading(src, 0.0), 0);
    EXPECT_EQ(Pt(c, 2).y, 1.0);
    EXPECT_EQ(c.SetForShading(QelZCnvPolyLine(), 1.0), 0);
    EXPECT_EQ(c.GetPointNum(), 0);
}

TEST(QelZCnvPolyLineBuilders, MergeDistortion) {
    const QelZCnvPolyLine p = Curve({{0, 0.02}, {0.5, 0.03}, {1, 0.05}});
    const QelZCnvPolyLine q = Curve({{0, -0.01}, {0.6, -0.02}, {1.2, -0.04}});
    QelZCnvPolyLine r;
    EXPECT_EQ(QelZCnvPolyLine::MergeDistortion(nullptr, p, q), -1);
    EXPECT_EQ(QelZCnvPolyLine::MergeDistortion(&r, QelZCnvPolyLine(), q), 0);
    EXPECT_TRUE(r == q);
    EXPECT_EQ(QelZCnvPolyLine::MergeDistortion(&r, p, QelZCnvPolyLine()), 0);
    EXPECT_TRUE(r == p);
    // Copying an empty operand empties the result.
    EXPECT_EQ(QelZCnvPolyLine::MergeDistortion(&r, QelZCnvPolyLine(), QelZCnvPolyLine()), 0);
    EXPECT_EQ(r.GetPointNum(), 0);

    ASSERT_EQ(QelZCnvPolyLine::MergeDistortion(&r, p, q), 0);
    EXPECT_EQ(Pt(r, 0).x, 0.0);
    EXPECT_EQ(Pt(r, 0).y, 0.0);
    EXPECT_EQ(Pt(r, 1).x, 0.0);  // both start at radius 0: the second point levels to 0 too
    EXPECT_EQ(Pt(r, 1).y, 0.0);
    // The merged displacement moves every radius as q's moved-radius curve followed by p's does
    // (q first, then p), at its knots.
    auto moved = [](const QelZCnvPolyLine& d) {
        Points m;
        for (int i = 0; i < d.GetPointNum(); ++i) m.push_back({Pt(d, i).x, Pt(d, i).x * (1.0 + Pt(d, i).y)});
        return Curve(m);
    };
    const QelZCnvPolyLine mp = moved(p), mq = moved(q);
    ASSERT_EQ(r.GetPointNum(), 6);
    for (int i = 2; i < r.GetPointNum(); ++i) {  // at the knots
        const double rad = Pt(r, i).x;
        const double merged = rad * (1.0 + r.Convert(rad));
        EXPECT_NEAR(merged, mp.Convert(mq.Convert(rad)), 1e-12) << rad;
        EXPECT_GT(std::fabs(merged - mq.Convert(mp.Convert(rad))), 1e-6) << rad;
    }
    // Curves that do not start at radius 0 cannot be merged: -1, the result untouched.
    const QelZCnvPolyLine before = r;
    EXPECT_EQ(QelZCnvPolyLine::MergeDistortion(&r, Curve({{0.1, 0}, {1, 0.1}}), Curve({{0.1, 0}, {1, 0.1}})), -1);
    EXPECT_TRUE(r == before);
}

// The sRGB curve against lcms2's built-in sRGB profile: D50 greys of luminance Y through transicc
// give the encoded value of Y. The curves differ only where the linear part extends from
// 0.0031308 to 0.0034, by at most 12.92 x 0.0034 - (1.055 x 0.0034^(1/2.4) - 0.055).
TEST(QelZCnvPolyLineBuilders, SRGBAgreesWithLcms) {
    MORVELIN_REQUIRE_TOOL("transicc");
    const int count = 10001;
    QelZCnvPolyLine c;
    ASSERT_EQ(c.MakesRGBCurve(count, 1.0), 0);
    std::ostringstream in;
    in.precision(17);
    for (int i = 0; i < count; ++i) {
        const double y = Pt(c, i).x * 100.0;
        in << 0.9642 * y << ' ' << y << ' ' << 0.8249 * y << '\n';
    }
    morvelin_test::TempDir dir;
    const std::string file = dir.file("greys.txt");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(in.str().c_str(), f);
    std::fclose(f);
    std::string out;
    ASSERT_EQ(morvelin_peer::Run("transicc -c0 -n -t1 -i'*XYZ' -o'*sRGB' < " + morvelin_peer::ShellQuote(file), &out), 0);
    std::istringstream lines(out);
    const double bound = 12.92 * 0.0034 - SRGB(0.0034);
    double worstInside = 0, worstOutside = 0;
    int read = 0;
    for (double r, g, b; lines >> r >> g >> b; ++read) {
        ASSERT_LT(read, count);
        const double v = Pt(c, read).x;
        const double diff = std::fabs(Pt(c, read).y - g / 255.0);
        if (v > 0.0031308 && v <= 0.0034)
            worstInside = std::max(worstInside, diff);
        else
            worstOutside = std::max(worstOutside, diff);
    }
    ASSERT_EQ(read, count);
    EXPECT_GT(bound, 1.3e-4);
    EXPECT_LT(bound, 1.45e-4);
    EXPECT_LE(worstInside, bound + 2e-6);
    EXPECT_GT(worstInside, 0.9 * bound);  // the threshold shows
    EXPECT_LE(worstOutside, 2e-6);
    std::printf("sRGB curve vs lcms2: %.3g inside the linear extension, %.3g elsewhere\n", worstInside, worstOutside);
}

}  // namespace
