#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qelz/exif/QelZTiffExif.h"
#include "qelz/exif/QelZTiffExifExposure.h"
#include "qelz/runtime/QelZString.h"

namespace {

using TD = QelZTiffExifTypeDefine;
constexpr double kNoValue = -10000000000.0;

std::string Str(const QelZString& s) { return std::string(static_cast<const char*>(s)); }

TEST(QelZTiffExifExposure, APEXApertureToFNumber) {
    const struct {
        double av, f;
    } cases[] = {
        {5.0, 5.6},    {5.34, 6.3},  {5.5, 6.7},   {5.66, 7.1},   {5.9995, 8.0},
        {9.0005, 22},  {0.0, 1.0},   {0.0005, 1.0}, {8.9995, 22},  {1.0 / 3, 1.1},
        {7.5, 13.0},   {4.333, 4.5}, {4.5, 4.5},    {4.667, 5.0},  {8.0, 16.0},
        {6.37, 9.0},   {6.48, 9.5},  {6.52, 9.5},   {6.63, 10.0},  {9.001, 22.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2FNumber(c.av), c.f) << c.av;
    // Between the recognised steps, below 0 and above 9.001 the formula applies.
    for (double av : {5.2, 5.4, 5.6, 5.7, 5.9, -1.0, 10.0, 9.0011, 0.2, 0.377, 0.53})
        EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2FNumber(av), std::pow(2.0, av / 2.0)) << av;
    EXPECT_NEAR(QelZTiffExif::Cnv_APEX2FNumber(5.2), 6.0629, 1e-4);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2FNumber(10.0), 32.0);
    EXPECT_EQ(QelZTiffExif::Cnv_APEX2FNumber(kNoValue), kNoValue);
    EXPECT_TRUE(std::isnan(QelZTiffExif::Cnv_APEX2FNumber(std::nan(""))));

    // Every whole, third, half and two-thirds step of Av 0 to 8 lands on the series.
    const double series[9][4] = {{1.0, 1.1, 1.2, 1.2},   {1.4, 1.6, 1.7, 1.8},  {2.0, 2.2, 2.4, 2.5},
                                 {2.8, 3.2, 3.5, 3.5},   {4.0, 4.5, 4.5, 5.0},  {5.6, 6.3, 6.7, 7.1},
                                 {8.0, 9.0, 9.5, 10.0},  {11.0, 13.0, 13.0, 14.0}, {16.0, 18.0, 19.0, 20.0}};
    const double steps[4] = {0.0, 1.0 / 3, 0.5, 2.0 / 3};
    for (int k = 0; k < 9; ++k)
        for (int s = 0; s < 4; ++s)
            EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2FNumber(k + steps[s]), series[k][s]) << k << "+" << s;
}

TEST(QelZTiffExifExposure, TimesGainsAndFNumberTexts) {
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2ExposureTime(8), 1.0 / 256);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_APEX2ExposureTime(-2), 4.0);
    EXPECT_EQ(QelZTiffExif::Cnv_APEX2ExposureTime(kNoValue), kNoValue);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_Gain2Ev(2), 1.0);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_Gain2Ev(0.25), -2.0);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_Ev2Gain(-1), 0.5);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_Ev2Gain(QelZTiffExif::Cnv_Gain2Ev(3.7)), 3.7);
    EXPECT_TRUE(std::isinf(QelZTiffExif::Cnv_Gain2Ev(0)));

    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_StringToFNumber(QelZString("F5.6"), 0), 5.6);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_StringToFNumber(QelZString("F16 "), 7), 16.0);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_StringToFNumber(QelZString("F"), 0), 0.0);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_StringToFNumber(QelZString(""), 0), 0.0);
    EXPECT_DOUBLE_EQ(QelZTiffExif::Cnv_StringToFNumber(QelZString("F/2.8"), 0), 0.0);
}

TEST(QelZTiffExifExposure, SearchNearestSplitsAtTheGeometricMean) {
    QelZBuffer<int32_t> iso;
    ASSERT_EQ(QelZTiffExif::GetISOTable(&iso), 0);
    const int32_t* v = iso.GetData();
    const int32_t n = iso.GetCount();
    auto indexOf = [&](int32_t value) {
        for (int32_t i = 0; i < n; ++i)
            if (v[i] == value) return i;
        return -100;
    };
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 90), indexOf(100));  // sqrt(80*100) ~ 89.44
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 85), indexOf(80));
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 10), 0);
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 20), 0);
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 200000), n - 1);
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 102400), n - 1);
    EXPECT_EQ(QelZTiffExif::SearchNearest(v, n, 100), indexOf(100));
    // Exactly on the geometric mean of 100 and 400 the upper entry wins.
    const int32_t pair[2] = {100, 400};
    EXPECT_EQ(QelZTiffExif::SearchNearest(pair, 2, 200.0), 1);
    EXPECT_EQ(QelZTiffExif::SearchNearest(pair, 2, 199.999), 0);
    EXPECT_EQ(QelZTiffExif::SearchNearest(pair, 0, 150), -1);
    EXPECT_EQ(QelZTiffExif::SearchNearest(pair, -3, 150), 0);
    EXPECT_EQ(QelZTiffExif::SearchNearest(nullptr, -3, 150), 0);
}

TEST(QelZTiffExifExposure, NormarizeShutterSpeedSnapsToTheSeries) {
    const struct {
        double t;
        uint32_t n, d;
    } cases[] = {
        {1.0 / 300, 1, 320},   {1.0 / 270, 1, 250},   {0.5, 5, 10},     {1.0, 1, 1},
        {100.4, 100, 1},       {100.5, 101, 1},       {0.0, 0, 0},      {-1.0, 0, 0},
        {1.0 / 50000, 1, 20000}, {45.0, 47, 1},       {0.275, 3, 10},   {0.2749, 1, 4},
        {61.0, 60, 1},         {61.01, 61, 1},        {1.0 / 8000, 1, 8000}, {2.0, 2, 1},
        {0.75, 8, 10},         {30.0, 30, 1},         {1e300, 2147483647, 1},
    };
    for (const auto& c : cases) {
        const QelZTiffExifRational r = QelZTiffExif::NormarizeShutterSpeed(c.t, nullptr);
        EXPECT_EQ(r.m_nNumerator, c.n) << c.t;
        EXPECT_EQ(r.m_nDenominator, c.d) << c.t;
    }
    const QelZTiffExifRational nan = QelZTiffExif::NormarizeShutterSpeed(std::nan(""), nullptr);
    EXPECT_EQ(nan.m_nNumerator, 0u);
    EXPECT_EQ(nan.m_nDenominator, 0u);

    // A caller's series replaces the built-in one.
    const int32_t den[3] = {100, 200, 400};
    const int32_t tenths[2] = {10, 20};
    const _QELZTIFFEXIFSHUTTERSPEEDTABLE own = {den, 3, tenths, 2};
    EXPECT_EQ(QelZTiffExif::NormarizeShutterSpeed(1.0 / 250, &own).m_nDenominator, 200u);
    EXPECT_EQ(QelZTiffExif::NormarizeShutterSpeed(5.0, &own).m_nNumerator, 2u);
}

TEST(QelZTiffExifExposure, NormarizeShutterSpeedStringForms) {
    const QelZString none;
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(1.3, nullptr, 0, none, nullptr)), "1,3");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(1.3, nullptr, 0, none, ".")), "1.3");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(1.0 / 250, nullptr, 1, none, nullptr)), "250");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(1.0 / 250, nullptr, 1, QelZString("1:"),
                                                            nullptr)),
              "1:250");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(1.0 / 250, nullptr, 0, none, nullptr)), "1/250");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(45, nullptr, 0, none, nullptr)), "47");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(2, nullptr, 0, none, nullptr)), "2");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(0, nullptr, 0, none, nullptr)), "");
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(0.3, nullptr, 0, none, " and ")), "0 and 3");
    // A series whose only denominator is 0 gives 1/0: the bulb setting.
    const int32_t zero[1] = {0};
    const int32_t tenths[1] = {10};
    const _QELZTIFFEXIFSHUTTERSPEEDTABLE bulb = {zero, 1, tenths, 1};
    EXPECT_EQ(Str(QelZTiffExif::NormarizeShutterSpeedString(0.01, &bulb, 0, none, nullptr)), "Bulb");
}

TEST(QelZTiffExifExposure, StandardSeries) {
    QelZBuffer<QelZTiffExifRational> speeds;
    QelZBuffer<QelZString> texts;
    ASSERT_EQ(QelZTiffExif::GetShutterSpeedTable(&speeds, &texts), 0);
    ASSERT_EQ(speeds.GetCount(), 70);
    ASSERT_EQ(texts.GetCount(), 70);
    for (int32_t i = 0; i < 70; ++i) {
        const QelZTiffExifRational r = speeds[i];
        ASSERT_GT(r.m_nDenominator, 0u);
        const double seconds = double(r.m_nNumerator) / r.m_nDenominator;
        if (i > 0) {
            EXPECT_GT(seconds, double(speeds[i - 1].m_nNumerator) / speeds[i - 1].m_nDenominator) << i;
        }
        // Each text names its speed: "1/n" for the fast rows, seconds (within the text's one
        // decimal) for the rest.
        const std::string t = Str(texts[i]);
        if (i < 46) {
            EXPECT_EQ(r.m_nNumerator, 1u);
            EXPECT_EQ(t, "1/" + std::to_string(r.m_nDenominator)) << i;
        } else {
            EXPECT_NEAR(std::strtod(t.c_str(), nullptr), seconds, 0.07) << i << " " << t;
        }
    }
    EXPECT_EQ(Str(texts[0]), "1/16000");
    EXPECT_EQ(Str(texts[59]), "3.2");
    EXPECT_EQ(speeds[59].m_nNumerator, 32u);
    EXPECT_EQ(speeds[59].m_nDenominator, 10u);
    EXPECT_EQ(Str(texts[69]), "30");

    QelZBuffer<int32_t> iso;
    ASSERT_EQ(QelZTiffExif::GetISOTable(&iso), 0);
    ASSERT_EQ(iso.GetCount(), 39);
    EXPECT_EQ(iso[0], 20);
    EXPECT_EQ(iso[7], 100);
    EXPECT_EQ(iso[38], 102400);
    for (int32_t i = 1; i < 39; ++i) EXPECT_GT(iso[i], iso[i - 1]);

    QelZBuffer<double> f;
    ASSERT_EQ(QelZTiffExif::GetF_NumberTable(&f), 0);
    ASSERT_EQ(f.GetCount(), 41);
    EXPECT_EQ(f[0], 1.0);
    EXPECT_EQ(f[22], 5.6);
    EXPECT_EQ(f[40], 32.0);
    for (int32_t i = 1; i < 41; ++i) EXPECT_GT(f[i], f[i - 1]);

    // Null buffers: nothing happens.
    EXPECT_EQ(QelZTiffExif::GetShutterSpeedTable(&speeds, nullptr), -1);
    EXPECT_EQ(QelZTiffExif::GetShutterSpeedTable(nullptr, &texts), -1);
    EXPECT_EQ(speeds.GetCount(), 70);
    EXPECT_EQ(QelZTiffExif::GetISOTable(nullptr), -1);
    EXPECT_EQ(QelZTiffExif::GetF_NumberTable(nullptr), -1);
}

TEST(QelZTiffExifExposure, ShutterSpeedClassTable) {
    const auto* t = QelZTiffExif::m_ShutterSpeed;
    int fractions = 0;
    for (int32_t i = 0; i < QelZTiffExif::kShutterSpeedCount; ++i) {
        const std::string text = t[i].m_Text;
        ASSERT_EQ(text.size(), 7u) << i;
        if (i > 0) {
            EXPECT_GE(t[i].m_dSeconds, t[i - 1].m_dSeconds) << i;
        }
        // The text shows the time: "1/n" padded with blanks, or seconds before "sec".
        if (text.compare(0, 2, "1/") == 0) {
            ++fractions;
            EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1).find(' '), std::string::npos) << i;
            EXPECT_NEAR(1.0 / std::strtod(text.c_str() + 2, nullptr), t[i].m_dSeconds, 1e-12) << i;
        } else {
            EXPECT_EQ(text.substr(3), " sec") << i;
            EXPECT_DOUBLE_EQ(std::strtod(text.c_str(), nullptr), t[i].m_dSeconds) << i;
        }
    }
    EXPECT_EQ(fractions, 56);
    EXPECT_STREQ(t[4].m_Text, "1/8000 ");
    EXPECT_STREQ(t[32].m_Text, "1/60   ");
    EXPECT_STREQ(t[56].m_Text, "1   sec");
    EXPECT_STREQ(t[80].m_Text, "60  sec");
}

TEST(QelZTiffExifExposure, LensNames) {
    const struct {
        double a, b, fa, fb;
        const char* name;
    } cases[] = {
        {18, 55, 3.5, 5.6, "18-55mm F/3.5-5.6"},
        {50, 50, 1.4, 1.4, "50mm F/1.4"},
        {10, 20, 0, 0, "10.0-20mm"},
        {4.5, 4.5, 2.8, 0, "4.5mm"},
        {70, 200, 2.8, 2.8, "70-200mm F/2.8"},
        {12.04, 24, 4, 4, "12-24mm F/4.0"},
        {11.04, 11.04, -1, 2, "11.0mm"},
    };
    for (const auto& c : cases) {
        QelZString name("old");
        EXPECT_EQ(QelZTiffExif::GetLensName(&name, c.a, c.b, c.fa, c.fb), 0);
        EXPECT_EQ(Str(name), c.name);
    }
    QelZString name("unchanged");
    EXPECT_EQ(QelZTiffExif::GetLensName(&name, 0, 50, 1.4, 1.4), -1);
    EXPECT_EQ(QelZTiffExif::GetLensName(&name, 50, 0, 1.4, 1.4), -1);
    EXPECT_EQ(QelZTiffExif::GetLensName(&name, -5, 50, 1.4, 1.4), -1);
    EXPECT_EQ(QelZTiffExif::GetLensName(&name, std::nan(""), 50, 1.4, 1.4), -1);
    EXPECT_EQ(Str(name), "unchanged");
    EXPECT_EQ(QelZTiffExif::GetLensName(nullptr, 50, 50, 1.4, 1.4), -1);

    const struct {
        double x;
        const char* text;
    } focal[] = {{4.5, "4.5"}, {5, "5.0"}, {11.04, "11.0"}, {12.04, "12"}, {24, "24"},
                 {12.1, "12.1"}, {17.996, "18"}, {6.994, "6.9"}, {105, "105"}};
    for (const auto& c : focal) EXPECT_EQ(Str(MakeFloatString4FocalLength(c.x)), c.text) << c.x;
}

TEST(QelZTiffExifExposure, ColourFilterLayouts) {
    const uint8_t expected[12][4] = {
        {0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}, {3, 4, 5, 1}, {4, 3, 1, 5},
        {5, 1, 3, 4}, {1, 5, 4, 3}, {3, 5, 4, 1}, {5, 3, 1, 4}, {4, 1, 3, 5}, {1, 4, 5, 3},
    };
    for (int v = 0; v < 12; ++v) {
        uint8_t out[4] = {9, 9, 9, 9};
        ASSERT_EQ(QelZTiffExif::ConvCFATopLeftColorTo2x2Array(TD::_TOPLEFTCOLOR(v), out), 0);
        EXPECT_EQ(std::memcmp(out, expected[v], 4), 0) << v;
    }
    for (int v : {-1, 12, 100}) {
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(QelZTiffExif::ConvCFATopLeftColorTo2x2Array(TD::_TOPLEFTCOLOR(v), out), -1);
        EXPECT_EQ(out[0], 9);
        EXPECT_EQ(out[3], 9);
    }
}

}  // namespace
