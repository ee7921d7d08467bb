// Colour equaliser: gamma tables, merging configuration lines, reading configuration files
// (sections, comments, long lines, malformed lines, rows beyond the grids, the "C" locale), and
// converting pixels through the grids bilinearly, with and without a mask, on one and on several
// threads.
#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"
#include "qelz/curve/QelZPGEqualizer.h"
#include "support/TestSupport.h"

namespace {

struct Hsv {
    int h, s, v;
};

Hsv HsvOf(const _QELZPIXEL32& p) {
    uint8_t q[3] = {p.b, p.g, p.r};
    QelZColor::BGR2HSV(q, 1, 3);
    return {q[0], q[1], q[2]};
}

_QELZPIXEL32 FromHsv(int h, int s, int v, uint8_t fourth) {
    uint8_t q[3] = {uint8_t(h), uint8_t(s), uint8_t(v)};
    QelZColor::HSV2BGR(q, 1, 3);
    return {q[0], q[1], q[2], fourth};
}

bool Same(const _QELZPIXEL32& a, const _QELZPIXEL32& b) { return std::memcmp(&a, &b, 4) == 0; }

// A spread of colours: greys, saturated and pale ones.
std::vector<_QELZPIXEL32> Sample() {
    std::vector<_QELZPIXEL32> px;
    for (int b = 0; b < 256; b += 15)
        for (int g = 3; g < 256; g += 21)
            for (int r = 7; r < 256; r += 31) px.push_back({uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(b ^ r)});
    px.push_back({100, 100, 100, 1});
    return px;
}

}  // namespace

TEST(QelZTblConvertTest, GammaTables) {
    QelZTblConvert t;
    EXPECT_TRUE(t.IsIdentity());
    EXPECT_EQ(t.GetLevel(), 127);
    t.SetGammaConvert(1.0, 1.0, 30);
    EXPECT_EQ(t.GetTable(), nullptr);

    t.SetGammaConvert(2.0, 1.0, 0);
    ASSERT_NE(t.GetTable(), nullptr);
    EXPECT_FALSE(t.IsIdentity());
    for (int j = 0; j < 256; ++j) ASSERT_EQ(t.Apply(uint8_t(j)), int(std::pow(j / 255.0, 2.0) * 255.0)) << j;
    EXPECT_EQ(t.Apply(128), 64);

    // Contrast around 128: pulled toward it from both sides.
    t.SetGammaConvert(1.0, 2.0, 128);
    EXPECT_EQ(t.Apply(64), 96);
    EXPECT_EQ(t.Apply(192), 160);
    EXPECT_EQ(t.Apply(128), 128);
    EXPECT_EQ(t.Apply(0), 0);
    EXPECT_EQ(t.Apply(255), 255);

    // Both parts: the contrast value, untruncated, through the outer power.
    t.SetGammaConvert(0.5, 2.0, 128);
    EXPECT_EQ(t.Apply(64), int(std::pow(96.0 / 255.0, 0.5) * 255.0));
    EXPECT_EQ(t.Apply(128), int(std::pow(128.0 / 255.0, 0.5) * 255.0));

    // A table that comes out as the identity after truncation is freed.
    t.SetGammaConvert(1.0, 1.001, 255);
    EXPECT_EQ(t.GetTable(), nullptr);
    EXPECT_TRUE(t.IsIdentity());

    // Exponents no curve can follow give bytes, not undefined conversions.
    t.SetGammaConvert(std::nan(""), -3.0, 0);
    EXPECT_EQ(t.Apply(0), 0);
    EXPECT_EQ(t.Apply(255), 255);
}

TEST(QelZPGEqualizerTest, MergingConfigurationLines) {
    QelZPGEqualizer eq;
    EXPECT_TRUE(eq.IsHueIdentity() && eq.IsSatIdentity() && eq.IsValIdentity());
    // Strength 0 and an empty row span change nothing.
    EXPECT_EQ(eq.SetSconfiguration(3, 3, 0.5, 0.5, 1, 1, 127, 127, 0), 0);
    EXPECT_EQ(eq.SetSconfiguration(3, 2, 0.5, 0.5, 1, 1, 127, 127, 255), 0);
    EXPECT_TRUE(eq.IsSatIdentity());

    // Two corrections in one direction: the stronger stays; across 1 the later wins.
    ASSERT_EQ(eq.SetSconfiguration(3, 3, 0.8, 0.8, 1, 1, 127, 127, 255), 0);
    ASSERT_EQ(eq.SetSconfiguration(3, 3, 0.9, 0.9, 1, 1, 127, 127, 255), 0);
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(eq.Sat(3, i).GetGamma1(), 0.8) << i;
    EXPECT_FALSE(eq.IsSatIdentity());
    EXPECT_TRUE(eq.Sat(4, 0).IsIdentity());
    ASSERT_EQ(eq.SetSconfiguration(3, 3, 1.2, 1.2, 1, 1, 127, 127, 255), 0);
    EXPECT_DOUBLE_EQ(eq.Sat(3, 7).GetGamma1(), 1.2);

    // Bases and levels spread linearly over the columns; the level never rises above 127 and
    // keeps the lowest; the strength is the power of the bases.
    ASSERT_EQ(eq.SetVconfiguration(0, 31, 1.0, 4.0, 1, 1, 300, 40, 255), 0);
    EXPECT_DOUBLE_EQ(eq.Val(9, 0).GetGamma1(), 1.0);
    EXPECT_DOUBLE_EQ(eq.Val(9, 5).GetGamma1(), 2.0);
    EXPECT_DOUBLE_EQ(eq.Val(9, 15).GetGamma1(), 4.0);
    EXPECT_EQ(eq.Val(9, 0).GetLevel(), 44);  // 300 kept as its low 8 bits
    EXPECT_EQ(eq.Val(9, 15).GetLevel(), 40);
    EXPECT_EQ(eq.Val(9, 7).GetLevel(), 127);  // (300 x 8 + 40 x 7) / 15 = 178
    EXPECT_EQ(eq.Val(9, 12).GetLevel(), 92);  // (300 x 3 + 40 x 12) / 15 = 92
    ASSERT_EQ(eq.SetHconfiguration(2, 2, 0.25, 0.25, 1, 1, 127, 127, 128), 0);
    EXPECT_DOUBLE_EQ(eq.Hue(2, 4).GetGamma1(), std::pow(0.25, 128 / 255.0));

    // Rows beyond a grid are refused as a whole.
    QelZPGEqualizer fresh;
    EXPECT_EQ(fresh.SetHconfiguration(15, 16, 0.5, 0.5, 1, 1, 127, 127, 255), -1);
    EXPECT_EQ(fresh.SetSconfiguration(-1, 0, 0.5, 0.5, 1, 1, 127, 127, 255), -1);
    EXPECT_EQ(fresh.SetVconfiguration(32, 40, 0.5, 0.5, 1, 1, 127, 127, 255), -1);
    EXPECT_TRUE(fresh.IsHueIdentity() && fresh.IsSatIdentity() && fresh.IsValIdentity());
    EXPECT_TRUE(fresh.Hue(15, 0).IsIdentity());
    EXPECT_EQ(fresh.SetSconfiguration(31, 31, 0.5, 0.5, 1, 1, 127, 127, 255), 0);
    EXPECT_FALSE(fresh.Sat(31, 15).IsIdentity());
}

class QelZPGEqualizerFile : public ::testing::Test {
protected:
    std::string Put(const std::string& text) {
        const std::string path = dir.file("eq" + std::to_string(++n) + ".txt");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    morvelin_test::TempDir dir;
    int n = 0;
};

TEST_F(QelZPGEqualizerFile, StatusesAndSections) {
    QelZPGEqualizer eq;
    EXPECT_EQ(eq.ReadConfiguration(dir.file("missing.txt").c_str(), 255), -10004);
    EXPECT_EQ(eq.ReadConfiguration(dir.path().c_str(), 255), -10004);  // a folder
    EXPECT_EQ(eq.ReadConfiguration(nullptr, 255), -10004);
    EXPECT_EQ(eq.ReadConfiguration(dir.file("missing.txt").c_str(), 0), 0);  // strength 0 reads nothing

    // One well-formed and one short data line: -10005, the good line merged.
    const std::string bad = Put("[STBL]\n0 0 0.5 0.5 1 1 127 127\n1 2 3\n[END]\n");
    EXPECT_EQ(eq.ReadConfiguration(bad.c_str(), 0), 0);
    EXPECT_TRUE(eq.IsSatIdentity());
    EXPECT_EQ(eq.ReadConfiguration(bad.c_str(), 255), -10005);
    EXPECT_FALSE(eq.IsSatIdentity());
    EXPECT_DOUBLE_EQ(eq.Sat(0, 9).GetGamma1(), 0.5);
    EXPECT_TRUE(eq.Sat(1, 0).IsIdentity());

    struct Case {
        const char* what;
        std::string text;
        int16_t status;
        bool hue, sat, val;  // which grids end up corrected
    };
    const Case cases[] = {
        {"letter case, comments, blank lines, CRLF, text outside sections",
         "junk\r\n[hTbL]\r\n; note\r\n\r\n0 15 0.75 0.75 1 1 127 127\r\n[end]\r\n9 9 0.5 0.5 1 1 1 1\r\n", 0, true,
         false, false},
        {"a section header inside a section is a malformed line", "[VTBL]\n[STBL]\n2 2 2 2 1 1 127 127\n[END]\n",
         -10005, false, false, true},
        {"rows beyond the grid", "[HTBL]\n0 16 0.5 0.5 1 1 127 127\n[END]\n[VTBL]\n31 31 2 2 1 1 127 127\n[END]\n",
         -10005, false, false, true},
        {"an unclosed section still merges", "[STBL]\n0 31 0.5 0.5 1 1 127 127", 0, false, true, false},
        {"eight numbers and more", "[STBL]\n0 1 0.5 0.5 1 1 127 127 trailing words\n[END]\n", 0, false, true, false},
        {"a line of only numbers outside sections", "0 1 0.5 0.5 1 1 127 127\n", 0, false, false, false},
        // A comment of 511 characters ends there; its remainder is read as a line of its own.
        {"long lines split at 511 characters", "[VTBL]\n;" + std::string(510, 'x') + "2 2 0.5 0.5 1 1 127 127\n[END]\n",
         0, false, false, true},
        {"a long data line", "[VTBL]\n" + std::string(600, ' ') + "2 2 0.5 0.5 1 1 127 127\n[END]\n", -10005, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelZPGEqualizer e;
        EXPECT_EQ(e.ReadConfiguration(Put(c.text).c_str(), 255), c.status);
        EXPECT_EQ(!e.IsHueIdentity(), c.hue);
        EXPECT_EQ(!e.IsSatIdentity(), c.sat);
        EXPECT_EQ(!e.IsValIdentity(), c.val);
    }
}

// Numbers are read in the "C" locale whatever the process's locale says.
TEST_F(QelZPGEqualizerFile, NumbersInTheCLocale) {
    const std::string path = Put("[STBL]\n0 0 0.5 0.5 1 1 127 127\n[END]\n");
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.utf8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    QelZPGEqualizer eq;
    const int16_t st = eq.ReadConfiguration(path.c_str(), 255);
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(st, 0);
    EXPECT_DOUBLE_EQ(eq.Sat(0, 3).GetGamma1(), 0.5);
}

TEST(QelZPGEqualizerTest, ConvertThroughUniformGrids) {
    QelZColor::Init();
    const std::vector<_QELZPIXEL32> px = Sample();
    QelZPGEqualizer eq;
    std::vector<_QELZPIXEL32> out = px;
    ASSERT_EQ(eq.Convert(out.data(), int32_t(out.size()), nullptr), 0);
    EXPECT_EQ(std::memcmp(out.data(), px.data(), px.size() * 4), 0);  // the identity touches nothing

    // Saturation only (value grid the identity): per pixel, unchanged pixels left alone.
    ASSERT_EQ(eq.SetSconfiguration(0, 31, 2, 2, 1, 1, 127, 127, 255), 0);
    const QelZTblConvert& ts = eq.Sat(0, 0);
    out = px;
    ASSERT_EQ(eq.Convert(out.data(), int32_t(out.size()), nullptr), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        const Hsv h = HsvOf(px[i]);
        const int s2 = ts.Apply(uint8_t(h.s));
        const _QELZPIXEL32 want = s2 == h.s ? px[i] : FromHsv(h.h, s2, h.v, px[i].a);
        ASSERT_TRUE(Same(out[i], want)) << i;
    }
    EXPECT_TRUE(Same(out.back(), px.back()));  // grey stays grey

    // With the value grid corrected as well the run goes through HSV and back as a whole.
    ASSERT_EQ(eq.SetVconfiguration(0, 31, 1, 1, 1.5, 1.5, 100, 100, 255), 0);
    const QelZTblConvert& tv = eq.Val(5, 5);
    EXPECT_EQ(tv.GetLevel(), 100);
    out = px;
    ASSERT_EQ(eq.Convert(out.data(), int32_t(out.size()), nullptr), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        const Hsv h = HsvOf(px[i]);
        ASSERT_TRUE(Same(out[i], FromHsv(h.h, ts.Apply(uint8_t(h.s)), tv.Apply(uint8_t(h.v)), px[i].a))) << i;
    }
    // A mask whose first byte is 0 keeps its pixel.
    std::vector<_QELZPIXEL32> mask(px.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = {uint8_t(i % 3 ? 255 : 0), 0, 0, 0};
    std::vector<_QELZPIXEL32> masked = px;
    ASSERT_EQ(eq.Convert(masked.data(), int32_t(masked.size()), mask.data()), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        const Hsv h = HsvOf(px[i]);
        const int s2 = ts.Apply(uint8_t(h.s)), v2 = tv.Apply(uint8_t(h.v));
        const bool changes = mask[i].b && (s2 != h.s || v2 != h.v);
        ASSERT_TRUE(Same(masked[i], changes ? FromHsv(h.h, s2, v2, px[i].a) : px[i])) << i;
    }

    // The hue grid: hue through the table.
    QelZPGEqualizer hue;
    ASSERT_EQ(hue.SetHconfiguration(0, 15, 1.5, 1.5, 1, 1, 127, 127, 255), 0);
    const QelZTblConvert& th = hue.Hue(3, 3);
    out = px;
    ASSERT_EQ(hue.Convert(out.data(), int32_t(out.size()), nullptr), 0);
    for (size_t i = 0; i < px.size(); ++i) {
        const Hsv h = HsvOf(px[i]);
        const int h2 = th.Apply(uint8_t(h.h));
        ASSERT_TRUE(Same(out[i], h2 == h.h ? px[i] : FromHsv(h2, h.s, h.v, px[i].a))) << i;
    }
}

// Between grid rows the curves blend bilinearly; the hue circle wraps from sector 31 to 0.
TEST(QelZPGEqualizerTest, BilinearBetweenRowsAndHueWrap) {
    QelZColor::Init();
    QelZPGEqualizer eq;
    ASSERT_EQ(eq.SetSconfiguration(0, 0, 2, 2, 1, 1, 127, 127, 255), 0);
    // Hue 4 (between sectors 0 and 1) and hue 252 (between sectors 31 and 0), both with weight
    // 128 on sector 0; saturation 127 and value 200.
    const _QELZPIXEL32 p4 = {100, 110, 200, 0}, p252 = {108, 100, 200, 0}, p20 = {100, 147, 200, 0};
    ASSERT_EQ(HsvOf(p4).h, 4);
    ASSERT_EQ(HsvOf(p252).h, 252);
    ASSERT_EQ(HsvOf(p4).s, 127);
    ASSERT_EQ(HsvOf(p252).s, 127);
    const int t = eq.Sat(0, 0).Apply(127);
    EXPECT_EQ(t, 63);
    // Sector 0 is the lower neighbour of hue 4 (weight 255 - 128) and the upper one of hue 252
    // (weight 128).
    struct Case {
        _QELZPIXEL32 p;
        int s2;
    };
    for (const Case& c : {Case{p4, (t * 127 + 127 * 128) / 255}, Case{p252, (127 * 127 + t * 128) / 255}}) {
        _QELZPIXEL32 q = c.p;
        ASSERT_EQ(eq.Convert(&q, 1, nullptr), 0);
        const Hsv h = HsvOf(c.p);
        EXPECT_TRUE(Same(q, FromHsv(h.h, c.s2, h.v, 0))) << h.h;
    }
    ASSERT_GE(HsvOf(p20).h / 8, 2);  // a sector away from the corrected one
    _QELZPIXEL32 q = p20;
    ASSERT_EQ(eq.Convert(&q, 1, nullptr), 0);
    EXPECT_TRUE(Same(q, p20));
}

TEST(QelZPGEqualizerTest, SamePixelsOnOneAndEightThreads) {
    QelZPGEqualizer eq;
    ASSERT_EQ(eq.SetHconfiguration(0, 15, 1.25, 0.75, 1, 1, 127, 127, 200), 0);
    ASSERT_EQ(eq.SetSconfiguration(0, 31, 0.5, 2, 1.5, 1, 60, 200, 255), 0);
    ASSERT_EQ(eq.SetVconfiguration(4, 20, 1, 1, 0.5, 2, 127, 0, 255), 0);
    std::vector<_QELZPIXEL32> px;
    for (int i = 0; i < 1 << 16; ++i) px.push_back({uint8_t(i * 7), uint8_t(i >> 3), uint8_t(i * 13 + 5), uint8_t(i)});
    std::vector<_QELZPIXEL32> one = px, eight = px;
    ASSERT_EQ(eq.Convert(one.data(), int32_t(one.size()), nullptr), 0);
    std::vector<std::thread> threads;
    const int32_t chunk = int32_t(px.size() / 8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { eq.Convert(eight.data() + t * chunk, chunk, nullptr); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::memcmp(one.data(), eight.data(), px.size() * 4), 0);
    EXPECT_NE(std::memcmp(one.data(), px.data(), px.size() * 4), 0);
}
