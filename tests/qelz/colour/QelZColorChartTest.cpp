#include "qelz/colour/QelZColorChart.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorProfileCache.h"
#include "qelz/geometry/QelZAffin.h"
#include "qelz/io/QelZStorageMemory.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "qelz/tccb/TccbTestSupport.h"

namespace {

int16_t ReadChart(QelZColorChart* chart, const std::string& text) {
    std::string copy = text;
    QelZStorageMemory in(copy.empty() ? nullptr : &copy[0], int32_t(copy.size()));
    return chart->ReadFromTextFile(&in);
}

// A 6 x 4 chart: centres (10, 10) to (60, 40), patches 5 x 5; row 3 grey, the rest coloured.
std::string SixByFour(const char* extraHead = "", bool lower = false) {
    std::string s = std::string(lower ? "chartname=Test chart\r\nchartrect=0,0,,70,\t50\n"
                                      : "ChartName=Test chart\nChartRect=0 0 70 50\n") +
                    extraHead +
                    (lower ? "patchcount=6,4\npatchcentertopleft=10,10\npatchcenterbottomright=60 , 40\n"
                             "patchwidthheight=5,5\n"
                           : "PatchCount=6 4\nPatchCenterTopLeft=10 10\nPatchCenterBottomRight=60 40\n"
                             "PatchWidthHeight=5 5\n");
    const char* key = lower ? "targetcolor=" : "TargetColor=";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            char line[160];
            if (r == 3)
                std::snprintf(line, sizeof line, "%s%s %d %d %d\n", key, lower ? "gray" : "GRAY", c, r, 40 + 30 * c);
            else
                std::snprintf(line, sizeof line, "%s 1.0, %d, %d, %d, %d, %d\n", key, c, r, 60 + 20 * c, 50 + 35 * r,
                              180 - 15 * c - 20 * r);
            s += line;
        }
    return s;
}

void ExpectSameChart(const QelZColorChart& a, const QelZColorChart& b) {
    EXPECT_STREQ(static_cast<const char*>(a.m_ChartName), static_cast<const char*>(b.m_ChartName));
    EXPECT_EQ(a.m_ChartRect.left, b.m_ChartRect.left);
    EXPECT_EQ(a.m_ChartRect.bottom, b.m_ChartRect.bottom);
    ASSERT_EQ(a.GetColorPatchCount(), b.GetColorPatchCount());
    for (int32_t i = 0; i < a.GetColorPatchCount(); ++i) {
        const QelZColorPatch &p = a.m_Patch[i], &q = b.m_Patch[i];
        EXPECT_EQ(std::memcmp(&p.color, &q.color, sizeof p.color), 0) << i;
        EXPECT_EQ(p.weight, q.weight) << i;
        EXPECT_EQ(p.gray, q.gray) << i;
        EXPECT_TRUE(p.rect.left == q.rect.left && p.rect.top == q.rect.top && p.rect.right == q.rect.right &&
                    p.rect.bottom == q.rect.bottom)
            << i;
    }
    EXPECT_EQ(a.m_bCIExyY, b.m_bCIExyY);
}

TEST(QelZColorChartTest, ReadsTheChartFile) {
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, SixByFour() + "TargetColor=GRAY 3 1 128\nTargetColor=0.5, 2, 0, 200, 100, 50\n"
                                              "TargetColor=gray 4 1 10 20 30\n"),
              0);
    EXPECT_STREQ(static_cast<const char*>(chart.m_ChartName), "Test chart");
    EXPECT_EQ(chart.m_ChartRect.right, 70);
    ASSERT_EQ(chart.GetColorPatchCount(), 24);
    QelZColorPatch p;
    ASSERT_EQ(chart.GetColorPatch(&p, 5 + 6 * 3), 0);
    EXPECT_EQ(p.rect.left + 2, 60);
    EXPECT_EQ(p.rect.top + 2, 40);
    ASSERT_EQ(chart.GetColorPatch(&p, 1 + 6 * 1), 0);
    EXPECT_TRUE(p.rect.left == 18 && p.rect.top == 18 && p.rect.right == 23 && p.rect.bottom == 23);
    ASSERT_EQ(chart.GetColorPatch(&p, 3 + 6), 0);  // GRAY 3 1 128
    EXPECT_TRUE(p.gray);
    EXPECT_EQ(p.weight, 1.0);
    EXPECT_TRUE(p.color.x == 128 && p.color.y == 128 && p.color.z == 128);
    ASSERT_EQ(chart.GetColorPatch(&p, 2), 0);  // weighted form, values red first
    EXPECT_FALSE(p.gray);
    EXPECT_EQ(p.weight, 0.5);
    EXPECT_TRUE(p.color.x == 50 && p.color.y == 100 && p.color.z == 200);
    ASSERT_EQ(chart.GetColorPatch(&p, 4 + 6), 0);  // the five-number grey form
    EXPECT_TRUE(p.gray && p.color.x == 30 && p.color.y == 20 && p.color.z == 10);
    EXPECT_EQ(chart.GetColorPatch(&p, 24), -1);
    EXPECT_EQ(chart.GetColorPatch(&p, -1), -1);
    EXPECT_FALSE(chart.m_bCIExyY);

    // Lower-case keys and comma separators read alike.
    QelZColorChart lower;
    ASSERT_EQ(ReadChart(&lower, SixByFour("", true) + "TargetColor=GRAY 3 1 128\nTargetColor=0.5, 2, 0, 200, 100, 50\n"
                                                      "TargetColor=gray 4 1 10 20 30\n"),
              0);
    ExpectSameChart(chart, lower);
}

TEST(QelZColorChartTest, RefusedFilesLeaveTheChart) {
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, SixByFour()), 0);
    const QelZColorChart before(chart);
    std::string full = SixByFour();
    std::string noLast = full.substr(0, full.rfind("TargetColor="));
    std::string cutLine = noLast + "TargetColor=1.0 5 3 1 2\nTargetColor=GRAY 5 3 9\n";  // ends the reading early
    const std::string head = "ChartRect=0 0 70 50\nPatchCenterTopLeft=10 10\nPatchCenterBottomRight=60 40\n"
                             "PatchWidthHeight=5 5\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no target lines", "ChartRect=0 0 70 50\nPatchCount=6 4\n"},
        {"target before the count", head + "TargetColor=GRAY 0 0 5\nPatchCount=2 2\n"},
        {"a patch never given", noLast},
        {"a malformed target line ends the reading", cutLine},
        {"column out of range", noLast + "TargetColor=GRAY 6 3 9\n"},
        {"malformed rectangle", "ChartRect=0 0 x 50\n" + full},
        {"rectangle of three numbers", "ChartRect=0 0 70\n" + full},
        {"numbers without separator", "PatchCount=6;4\n" + full},
        {"zero-width chart", "ChartRect=5 0 5 50\nPatchCount=2 2\nPatchCenterTopLeft=1 1\nPatchCenterBottomRight=2 2\n"
                             "PatchWidthHeight=1 1\nTargetColor=GRAY 0 0 1\nTargetColor=GRAY 1 0 1\n"
                             "TargetColor=GRAY 0 1 1\nTargetColor=GRAY 1 1 1\n"},
        {"a grid larger than the text", head + "PatchCount=60000 60000\nTargetColor=GRAY 0 0 1\n"},
        {"centres beyond 32 bits", "ChartRect=0 0 70 50\nPatchCount=2 2\nPatchCenterTopLeft=0 0\n"
                                   "PatchCenterBottomRight=2147483647 5\nPatchWidthHeight=9 9\n"
                                   "TargetColor=GRAY 0 0 1\nTargetColor=GRAY 1 0 1\nTargetColor=GRAY 0 1 1\n"
                                   "TargetColor=GRAY 1 1 1\n"},
        {"CIE without a grey patch",
         "ColorSpace=CIExyY\nChartRect=0 0 70 50\nPatchCount=2 2\nPatchCenterTopLeft=1 1\n"
         "PatchCenterBottomRight=2 2\nPatchWidthHeight=1 1\nTargetColor=1 0 0 0.3 0.3 10\n"
         "TargetColor=1 1 0 0.3 0.3 10\nTargetColor=1 0 1 0.3 0.3 10\nTargetColor=1 1 1 0.3 0.3 10\n"},
        {"CIE white with a zero X", "ColorSpace=cieXYY\nChartRect=0 0 70 50\nPatchCount=2 2\nPatchCenterTopLeft=1 1\n"
                                    "PatchCenterBottomRight=2 2\nPatchWidthHeight=1 1\nTargetColor=GRAY 0 0 0 0.3 100\n"
                                    "TargetColor=1 1 0 0.3 0.3 10\nTargetColor=1 0 1 0.3 0.3 10\n"
                                    "TargetColor=1 1 1 0.3 0.3 10\n"},
        {"hexadecimal and infinite numbers", noLast + "TargetColor=GRAY 5 3 inf\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadChart(&chart, c.text), -1) << c.name;
        ExpectSameChart(chart, before);
    }
    EXPECT_EQ(chart.ReadFromTextFile(nullptr), -1);
}

TEST(QelZColorChartTest, CieTargets) {
    const std::string head =
        "ColorSpace=CIExyY\nChartRect=0 0 30 20\nPatchCount=3 2\nPatchCenterTopLeft=5 5\n"
        "PatchCenterBottomRight=25 15\nPatchWidthHeight=4 4\n";
    // Two grey patches of Y 90 and 60 (plus a dark one): the white is the one of Y 60.
    const std::string text = head +
                             "TargetColor=GRAY 0 0 0.3127 0.3290 90\nTargetColor=GRAY 1 0 0.3457 0.3585 60\n"
                             "TargetColor=GRAY 2 0 0.3127 0.3290 5\nTargetColor=1 0 1 0.64 0.33 21\n"
                             "TargetColor=1 1 1 0.30 0.60 71\nTargetColor=1 2 1 0.15 0.06 7\n";
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, text), 0);
    EXPECT_TRUE(chart.m_bCIExyY);
    const _QELZVECTOR3 w = chart.m_Patch[1].color;
    EXPECT_NEAR(w.x, 153, 1e-9);
    EXPECT_NEAR(w.y, 153, 1e-9);
    EXPECT_NEAR(w.z, 153, 1e-9);
    EXPECT_NEAR(chart.m_WhiteXYZ.y, 100, 1e-12);
    EXPECT_NEAR(chart.m_WhiteXYZ.x, 0.3457 / 0.3585 * 100, 1e-9);
    // The matrix back to XYZ undoes the conversion: the red primary's XYZ (0..100 scale).
    const _QELZVECTOR3 c = chart.m_Patch[3].color;
    const _QELZMATRIX3& M = chart.m_ToXYZ;
    const double X = c.x * M.At(0, 0) + c.y * M.At(1, 0) + c.z * M.At(2, 0);
    const double Y = c.x * M.At(0, 1) + c.y * M.At(1, 1) + c.z * M.At(2, 1);
    EXPECT_NEAR(X, 0.64 / 0.33 * 21, 1e-9);
    EXPECT_NEAR(Y, 21, 1e-9);
    // A single grey patch is its own white: 255 in all three components.
    QelZColorChart one;
    ASSERT_EQ(ReadChart(&one, head +
                                  "TargetColor=GRAY 0 0 0.3127 0.3290 100\nTargetColor=1 1 0 0.3 0.3 10\n"
                                  "TargetColor=1 2 0 0.3 0.3 10\nTargetColor=1 0 1 0.64 0.33 21\n"
                                  "TargetColor=1 1 1 0.30 0.60 71\nTargetColor=1 2 1 0.15 0.06 7\n"),
              0);
    EXPECT_NEAR(one.m_Patch[0].color.x, 255, 1e-9);
    EXPECT_NEAR(one.m_Patch[0].color.z, 255, 1e-9);
}

// Scanning through the tiled image store.
class QelZColorChartScanTest : public tccbtest::StoreFixture {};

// Writes 64-bit pixels to an image: every pixel of rect takes the value of the chart patch whose
// centre lies nearest to its chart position (the inverse of the projective map).
void Render(QelZTccb* image, const QelZColorChart& chart, const QelZVector2* corners, const QelZRect& rect,
            const std::vector<_QELZPIXEL64>& values, _QELZPIXEL64 background) {
    const QelZVector2 c[4] = {QelZVector2(chart.m_ChartRect.left, chart.m_ChartRect.top),
                              QelZVector2(chart.m_ChartRect.right, chart.m_ChartRect.top),
                              QelZVector2(chart.m_ChartRect.right, chart.m_ChartRect.bottom),
                              QelZVector2(chart.m_ChartRect.left, chart.m_ChartRect.bottom)};
    QelZAffin map;
    ASSERT_EQ(map.SetMapping(c, corners), 0);
    const int32_t w = int32_t(rect.Width()), h = int32_t(rect.Height());
    std::vector<_QELZPIXEL64> buf(size_t(w) * size_t(h), background);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const _QELZVECTOR2 p = map.Rconvert(QelZVector2(rect.left + x + 0.0, rect.top + y + 0.0));
            if (p.x < 0 || p.y < 0 || p.x > chart.m_ChartRect.right || p.y > chart.m_ChartRect.bottom) continue;
            double best = 1e300;
            for (int32_t i = 0; i < chart.GetColorPatchCount(); ++i) {
                const QelZRect& r = chart.m_Patch[i].rect;
                const double dx = p.x - (r.left + r.right) / 2.0, dy = p.y - (r.top + r.bottom) / 2.0;
                if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, buf[size_t(y) * w + x] = values[size_t(i)];
            }
        }
    ASSERT_EQ(image->SetPixel(rect, QelZRect(0, 0, w, h), buf.data(), QelZPoint(w, h)), 0);
}

TEST_F(QelZColorChartScanTest, ScansAWarpedChart) {
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, SixByFour()), 0);
    QelZTccb* image = NewImage(8);
    ASSERT_NE(image, nullptr);
    const QelZVector2 corners[4] = {QelZVector2(40, 30), QelZVector2(650, 70), QelZVector2(610, 470),
                                    QelZVector2(25, 430)};
    std::vector<_QELZPIXEL64> values;
    for (int32_t i = 0; i < 24; ++i)
        values.push_back({uint16_t(1000 + 100 * i), uint16_t(30000 - 50 * i), uint16_t(500 * i), 0});
    values[7].b = 65535;  // a saturated patch fails
    Render(image, chart, corners, QelZRect(0, 0, 700, 500), values, {9, 9, 9, 0});
    QelZColorProfile profile;
    ASSERT_EQ(profile.SetPointxMax(65535), 0);
    ASSERT_EQ(chart.ScanFromTccb(image, corners, &profile), 0);
    ASSERT_EQ(chart.GetColorPatchScanCount(), 24);
    for (int32_t i = 0; i < 24; ++i) {
        QelZColorPatchScan s;
        ASSERT_EQ(chart.GetColorPatchScan(&s, i), 0);
        EXPECT_EQ(s.color.x, chart.m_Patch[i].color.x);
        if (i == 7) {
            EXPECT_EQ(s.count, 0);
            EXPECT_GT(s.rejected, 0);
            continue;
        }
        ASSERT_GT(s.count, 300) << i;  // a patch of 5 chart units is about 50 pixels wide
        EXPECT_EQ(s.rejected, 0) << i;
        EXPECT_EQ(s.sum.x, double(values[size_t(i)].b) * s.count) << i;
        EXPECT_EQ(s.sum.y, double(values[size_t(i)].g) * s.count) << i;
        EXPECT_EQ(s.sum.z, double(values[size_t(i)].r) * s.count) << i;
    }
    EXPECT_EQ(chart.ScanFromTccb(nullptr, corners, &profile), -1);
    image->DisposeMySelf();
}

TEST_F(QelZColorChartScanTest, ThirtyTwoBitPixels) {
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, SixByFour()), 0);
    // One pixel per chart unit: a 5-unit patch, then a chart so small that patches scan 3 x 3.
    const QelZVector2 same[4] = {QelZVector2(0, 0), QelZVector2(70, 0), QelZVector2(70, 50), QelZVector2(0, 50)};
    const QelZVector2 tiny[4] = {QelZVector2(0, 0), QelZVector2(7, 0), QelZVector2(7, 5), QelZVector2(0, 5)};
    ASSERT_EQ(chart.BeginLineScan(QelZRect(0, 0, 70, 50), tiny, 32, nullptr), 0);
    EXPECT_EQ(chart.m_PatchScan[0].rect.Width(), 3);
    EXPECT_EQ(chart.m_PatchScan[0].rect.Height(), 3);
    ASSERT_EQ(chart.BeginLineScan(QelZRect(0, 0, 70, 50), same, 32, nullptr), 0);
    EXPECT_EQ(chart.m_PatchScan[8].rect.Width(), 5);
    EXPECT_EQ(chart.BeginLineScan(QelZRect(0, 0, 70, 50), same, 24, nullptr), -1);

    // Lines: patch 0 gets 255 in its first row (rejected at the threshold 255), patch 1 a value.
    ASSERT_EQ(chart.BeginLineScan(QelZRect(0, 0, 70, 50), same, 32, nullptr), 0);
    std::vector<_QELZPIXEL32> line(70);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 70; ++x) line[size_t(x)] = {uint8_t(x), uint8_t(y), 200, 0};
        if (y == 8)
            for (int32_t x = 8; x < 13; ++x) line[size_t(x)].b = 255;
        ASSERT_EQ(chart.ScanLine(line.data()), 0);
    }
    ASSERT_EQ(chart.EndLineScan(), 0);
    const QelZColorPatchScan& s0 = chart.m_PatchScan[0];
    EXPECT_EQ(s0.rejected, 5);
    EXPECT_EQ(s0.count, 0);  // 20 of 25 is below 90 %
    const QelZColorPatchScan& s1 = chart.m_PatchScan[1];
    EXPECT_EQ(s1.count, 25);
    EXPECT_EQ(s1.sum.z, 200.0 * 25);
    EXPECT_EQ(s1.sum.x, double(18 + 19 + 20 + 21 + 22) * 5);

    // A front stage that lifts 8-bit values past 255 clamps them to 255.
    QelZColorProfile lift;
    ASSERT_EQ(lift.SetPointxMax(65535), 0);
    ASSERT_EQ(lift.SetGamma(0.2), 0);
    const auto cache = lift.GetConvertCache();
    ASSERT_NE(cache, nullptr);
    const int32_t f200 = cache->m_FrontTbl[200];
    ASSERT_GT(f200, 255);
    ASSERT_EQ(chart.BeginLineScan(QelZRect(0, 0, 70, 50), same, 32, &lift), 0);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 70; ++x) line[size_t(x)] = {200, 200, 200, 0};
        ASSERT_EQ(chart.ScanLine(line.data()), 0);
    }
    EXPECT_EQ(chart.m_PatchScan[3].sum.y, 255.0 * 25);
}

TEST(QelZColorChartTest, ScanResultRoundTrips) {
    QelZColorChart chart;
    ASSERT_EQ(ReadChart(&chart, SixByFour()), 0);
    std::vector<QelZColorPatchScan> scans(24);
    for (int32_t i = 0; i < 24; ++i) {
        scans[size_t(i)].count = 100 + i;
        scans[size_t(i)].rejected = i % 3;
        scans[size_t(i)].sum = QelZVector3((100 + i) * 10.25, (100 + i) * (20.5 + i), 1e-7 * i);
    }
    ASSERT_EQ(chart.SetColorPatchsScan(scans.data(), 24), 0);
    for (int i = 0; i < 4; ++i) chart.m_ScanArea[i] = QelZVector2(10.125 * i, 0.1 * i + 3);
    QelZStorageMemoryWrite out;
    ASSERT_EQ(chart.WriteScanResult(&out), 0);
    std::string text(reinterpret_cast<const char*>(out.GetPointer()), size_t(out.GetLength()));
    EXPECT_NE(text.find("[SCANRESULT]"), std::string::npos);
    EXPECT_NE(text.find("SCANCNT=24"), std::string::npos);
    EXPECT_NE(text.find("PATCHSSCAN023=123,2,1260.75,"), std::string::npos) << text;

    QelZColorChart back;
    ASSERT_EQ(ReadChart(&back, SixByFour()), 0);
    QelZStorageMemory in(&text[0], int32_t(text.size()));
    ASSERT_EQ(back.ReadScanResult(&in, 0), 0);
    ASSERT_EQ(back.GetColorPatchScanCount(), 24);
    for (int32_t i = 0; i < 24; ++i) {
        const QelZColorPatchScan& s = back.m_PatchScan[i];
        EXPECT_EQ(s.count, scans[size_t(i)].count);
        EXPECT_EQ(s.rejected, scans[size_t(i)].rejected);
        EXPECT_DOUBLE_EQ(s.sum.x, scans[size_t(i)].sum.x);
        EXPECT_DOUBLE_EQ(s.sum.y, scans[size_t(i)].sum.y);
        EXPECT_DOUBLE_EQ(s.sum.z, scans[size_t(i)].sum.z);
        EXPECT_EQ(s.color.y, chart.m_Patch[i].color.y);  // patch fields from the chart
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.m_ScanArea[i].x, chart.m_ScanArea[i].x);

    // As targets: the means become the patches' colours.
    QelZStorageMemory in2(&text[0], int32_t(text.size()));
    ASSERT_EQ(back.ReadScanResult(&in2, 1), 0);
    EXPECT_DOUBLE_EQ(back.m_Patch[5].color.x, 10.25);
    EXPECT_DOUBLE_EQ(back.m_Patch[5].color.y, 25.5);
    EXPECT_EQ(back.m_PatchScan[5].count, 0);
    EXPECT_FALSE(back.m_bCIExyY);

    // Refused results leave the chart as it was.
    const QelZColorChart before(back);
    struct Case {
        const char* name;
        std::string text;
    } bad[] = {
        {"no section", "[OTHER]\nSCANCNT=1\n"},
        {"count beyond the items", "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=100000000\nPATCHSSCAN000=1,0,1,2,3\n"},
        {"zero count", "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=0\n"},
        {"no area", "[SCANRESULT]\nSCANCNT=1\nPATCHSSCAN000=1,0,1,2,3\n"},
        {"short item", "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=2\nPATCHSSCAN000=1,0,1,2,3\nPATCHSSCAN001=1,0,1\n"},
        {"missing item", "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=2\nPATCHSSCAN000=1,0,1,2,3\nX=1\n"},
    };
    for (Case& c : bad) {
        QelZStorageMemory s(&c.text[0], int32_t(c.text.size()));
        EXPECT_NE(back.ReadScanResult(&s, 0), 0) << c.name;
        ExpectSameChart(back, before);
        EXPECT_EQ(back.GetColorPatchScanCount(), 24) << c.name;
        EXPECT_EQ(back.m_ScanArea[1].x, before.m_ScanArea[1].x) << c.name;
    }
    // A non-positive count as target is refused.
    std::string zero = "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=1\nPATCHSSCAN000=0,0,1,2,3\n";
    QelZStorageMemory z(&zero[0], int32_t(zero.size()));
    EXPECT_EQ(back.ReadScanResult(&z, 1), -1);
    // More scans than patches keep the extra scans with zero patch fields.
    std::string more = "[SCANRESULT]\nSCANAREA=0,0,1,0,1,1,0,1\nSCANCNT=2\nPATCHSSCAN000=4,0,1,2,3\nPATCHSSCAN001=4,1,5,6,7\n";
    QelZColorChart small;
    ASSERT_EQ(ReadChart(&small, "ChartRect=0 0 4 4\nPatchCount=2 2\nPatchCenterTopLeft=1 1\n"
                                "PatchCenterBottomRight=3 3\nPatchWidthHeight=1 1\nTargetColor=GRAY 0 0 1\n"
                                "TargetColor=GRAY 1 0 1\nTargetColor=GRAY 0 1 1\nTargetColor=GRAY 1 1 1\n"),
              0);
    small.m_Patch.New(1);
    QelZStorageMemory m(&more[0], int32_t(more.size()));
    ASSERT_EQ(small.ReadScanResult(&m, 0), 0);
    EXPECT_EQ(small.m_PatchScan[1].weight, 0.0);
    EXPECT_EQ(small.m_PatchScan[1].count, 4);
}

}  // namespace
