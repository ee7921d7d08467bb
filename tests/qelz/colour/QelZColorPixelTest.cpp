// 8-bit, 16-bit and double pixel conversions of QelZColor and the skin tables.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColor.h"

namespace {

class QelZColorPixel : public ::testing::Test {
protected:
    void SetUp() override {
        QelZSpeed::Init();
        QelZColor::Init();
    }
};

struct Px {
    uint8_t a, b, c;
};

Px Hsv(uint8_t b, uint8_t g, uint8_t r) {
    uint8_t p[3] = {b, g, r};
    QelZColor::BGR2HSV(p, 1, 3);
    return {p[0], p[1], p[2]};
}

Px Bgr(uint8_t h, uint8_t s, uint8_t v) {
    uint8_t p[3] = {h, s, v};
    QelZColor::HSV2BGR(p, 1, 3);
    return {p[0], p[1], p[2]};
}

TEST_F(QelZColorPixel, Examples8Bit) {
    const struct {
        Px bgr, hsv;
    } hsv[] = {
        {{0, 0, 255}, {0, 255, 255}},     // red
        {{0, 255, 0}, {85, 255, 255}},    // green
        {{255, 0, 0}, {170, 255, 255}},   // blue
        {{0, 255, 255}, {43, 255, 255}},  // yellow
        {{90, 90, 90}, {0, 0, 90}},       // grey
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : hsv) {
        const Px h = Hsv(c.bgr.a, c.bgr.b, c.bgr.c);
        EXPECT_EQ(h.a, c.hsv.a) << int(c.bgr.a) << "," << int(c.bgr.b) << "," << int(c.bgr.c);
        EXPECT_EQ(h.b, c.hsv.b);
        EXPECT_EQ(h.c, c.hsv.c);
    }
    const Px grey = Bgr(0, 0, 200);
    EXPECT_TRUE(grey.a == 200 && grey.b == 200 && grey.c == 200);
    for (int h : {0, 100, 255})
        for (int s : {0, 128, 255}) {
            const Px black = Bgr(uint8_t(h), uint8_t(s), 0);
            EXPECT_TRUE(black.a == 0 && black.b == 0 && black.c == 0) << h << " " << s;
        }
    // HSV2RGB stores red first.
    uint8_t rgb[3] = {170, 255, 255};
    QelZColor::HSV2RGB(rgb, 1, 3);
    EXPECT_TRUE(rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 255);

    uint8_t white[3] = {255, 255, 255};
    QelZColor::BGR2YCC(white);
    EXPECT_TRUE(white[0] == 253 && white[1] == 129 && white[2] == 129);
    uint8_t ycc[3] = {253, 128, 128};
    QelZColor::YCC2BGR(ycc);
    EXPECT_TRUE(ycc[0] == 253 && ycc[1] == 253 && ycc[2] == 253);
    // Results are limited to the channel range, not wrapped.
    uint8_t strong[3] = {250, 255, 255};
    QelZColor::YCC2BGR(strong);
    EXPECT_TRUE(strong[0] == 255 && strong[2] == 255 && strong[1] < 250);
    uint8_t dark[3] = {5, 0, 0};
    QelZColor::YCC2BGR(dark);
    EXPECT_TRUE(dark[0] == 0 && dark[2] == 0 && dark[1] == 139);  // 5 + 43 + 91

    uint16_t mono16[3] = {1, 0, 0};
    QelZColor::BGR2MONO16(mono16, 1, 6);
    EXPECT_EQ(mono16[0], 0);
    const struct {
        Px in;
        uint8_t weighted, avg, max;
    } mono[] = {{{1, 0, 0}, 1, 0, 1}, {{10, 20, 30}, 22, 20, 30}, {{255, 255, 255}, 255, 255, 255}};
    for (const auto& c : mono) {
        uint8_t p[3] = {c.in.a, c.in.b, c.in.c}, q[3] = {c.in.a, c.in.b, c.in.c}, r[3] = {c.in.a, c.in.b, c.in.c};
        QelZColor::BGR2MONO(p, 1, 3);
        QelZColor::BGR2MONO_AVG(q, 1, 3);
        QelZColor::BGR2MONO_MAX(r, 1, 3);
        EXPECT_TRUE(p[0] == c.weighted && p[1] == c.weighted && p[2] == c.weighted) << int(p[0]);
        EXPECT_EQ(q[1], c.avg);
        EXPECT_EQ(r[2], c.max);
    }
    uint16_t m16[2][3] = {{100, 200, 65535}, {7, 8, 9}};
    QelZColor::BGR2MONO_AVG16(m16[0], 2, 6);
    EXPECT_EQ(m16[0][2], (100 + 200 + 65535) / 3);
    EXPECT_EQ(m16[1][0], 8);
    QelZColor::BGR2MONO_MAX16(m16[0], 1, 6);
}

TEST_F(QelZColorPixel, Examples16BitAndHsl) {
    uint16_t h, s, v;
    QelZColor::BGR2HSV16(0, 0, 65535, &h, &s, &v);
    EXPECT_TRUE(h == 0 && s == 65535 && v == 65535);
    QelZColor::BGR2HSV16(65535, 0, 0, &h, &s, &v);
    EXPECT_EQ(h, 43690);
    QelZColor::BGR2HSV16(0, 65535, 0, &h, &s, &v);
    EXPECT_EQ(h, 21845);
    uint16_t b, g, r;
    QelZColor::HSV2BGR16(43690, 65535, 65535, &b, &g, &r);
    EXPECT_TRUE(b == 65535 && g == 0 && r == 0);
    QelZColor::HSV2BGR16(1234, 0, 4321, &b, &g, &r);
    EXPECT_TRUE(b == 4321 && g == 4321 && r == 4321);

    double dh, ds, dl;
    QelZColor::BGRtoHSL(0.4, 0.4, 0.4, &dh, &ds, &dl);
    EXPECT_EQ(dh, 1.0);
    EXPECT_EQ(ds, 0.0);
    EXPECT_EQ(dl, 0.4);
    uint8_t h8, s8, l8;
    QelZColor::BGRtoHSL8U(100, 100, 100, &h8, &s8, &l8);
    EXPECT_TRUE(h8 == 0 && s8 == 0 && l8 == 100);
    QelZColor::BGRtoHSL8U(0, 0, 0, &h8, &s8, &l8);
    EXPECT_TRUE(h8 == 0 && s8 == 0 && l8 == 0);
    QelZColor::BGRtoHSL8U(255, 255, 255, &h8, &s8, &l8);
    EXPECT_TRUE(h8 == 0 && s8 == 0 && l8 == 255);
    QelZColor::BGRtoHSL(0, 0, 1, &dh, &ds, &dl);  // pure red sits at the end of the circle
    EXPECT_EQ(dh, 1.0);
    EXPECT_NEAR(ds, 1, 1e-15);
    EXPECT_NEAR(dl, 0.5, 1e-15);
}

// Every 8-bit colour (on a 5-step lattice) survives the integer round trips within a few
// levels, and the double forms round-trip exactly.
TEST_F(QelZColorPixel, RoundTrips) {
    int worstHsv = 0, worstHsl = 0, worstYcc = 0, worst16 = 0;
    for (int b = 0; b < 256; b += 5)
        for (int g = 0; g < 256; g += 5)
            for (int r = 0; r < 256; r += 5) {
                const Px h = Hsv(uint8_t(b), uint8_t(g), uint8_t(r));
                const Px back = Bgr(h.a, h.b, h.c);
                worstHsv = std::max({worstHsv, std::abs(back.a - b), std::abs(back.b - g), std::abs(back.c - r)});
                uint8_t hh, ss, ll, bb, gg, rr;
                QelZColor::BGRtoHSL8U(uint8_t(b), uint8_t(g), uint8_t(r), &hh, &ss, &ll);
                QelZColor::HSLtoBGR8U(hh, ss, ll, &bb, &gg, &rr);
                worstHsl = std::max({worstHsl, std::abs(bb - b), std::abs(gg - g), std::abs(rr - r)});
                uint8_t y[3] = {uint8_t(b), uint8_t(g), uint8_t(r)};
                QelZColor::BGR2YCC(y);
                QelZColor::YCC2BGR(y);
                worstYcc = std::max({worstYcc, std::abs(y[0] - b), std::abs(y[1] - g), std::abs(y[2] - r)});
                uint16_t H, S, V, B, G, R;
                QelZColor::BGR2HSV16(uint16_t(b * 257), uint16_t(g * 257), uint16_t(r * 257), &H, &S, &V);
                QelZColor::HSV2BGR16(H, S, V, &B, &G, &R);
                worst16 = std::max({worst16, std::abs(B - b * 257), std::abs(G - g * 257), std::abs(R - r * 257)});
                double dh, ds, dv, db, dg, dr;
                QelZColor::BGR2HSV_FLT64(b / 255.0, g / 255.0, r / 255.0, &dh, &ds, &dv);
                ASSERT_GE(dh, 0.0);
                ASSERT_LT(dh, 1.0);
                QelZColor::HSV2BGR_FLT64(dh, ds, dv, &db, &dg, &dr);
                ASSERT_NEAR(db, b / 255.0, 1e-12);
                ASSERT_NEAR(dg, g / 255.0, 1e-12);
                ASSERT_NEAR(dr, r / 255.0, 1e-12);
                QelZColor::BGRtoHSL(b / 255.0, g / 255.0, r / 255.0, &dh, &ds, &dv);
                QelZColor::HSLtoBGR(dh, ds, dv, &db, &dg, &dr);
                ASSERT_NEAR(db, b / 255.0, 1e-12) << b << " " << g << " " << r;
                ASSERT_NEAR(dr, r / 255.0, 1e-12);
            }
    // The integer forms quantise hue and chroma; these bounds are what they reach.
    EXPECT_LE(worstHsv, 5);
    EXPECT_LE(worstHsl, 8);
    EXPECT_LE(worstYcc, 6);
    EXPECT_LE(worst16, 5);
    std::printf("worst round trip: HSV %d, HSL %d, YCC %d (8-bit), HSV %d (16-bit)\n", worstHsv, worstHsl, worstYcc,
                worst16);
}

// The run forms: steps, 3- and 4-byte pixels, the fourth byte, in-place against copying forms.
TEST_F(QelZColorPixel, RunForms) {
    std::vector<uint8_t> src(4 * 300);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + (i >> 3) * 11);
    std::vector<uint8_t> out(src.size(), 0), inPlace = src;
    ASSERT_EQ(QelZColor::BGR2HSV(src.data(), out.data(), 300, 4), 0);
    QelZColor::BGR2HSV(inPlace.data(), 300, 4);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(out[4 * i + 3], src[4 * i + 3]);  // fourth byte copied
        EXPECT_EQ(std::memcmp(&out[4 * i], &inPlace[4 * i], 3), 0);
    }
    std::vector<uint8_t> back(src.size()), backInPlace = out;
    ASSERT_EQ(QelZColor::HSV2BGR(out.data(), back.data(), 300, 4), 0);
    QelZColor::HSV2BGR(backInPlace.data(), 300, 4);
    EXPECT_EQ(back, backInPlace);

    std::vector<uint8_t> cmy(src.size()), twice(src.size());
    ASSERT_EQ(QelZColor::BGR2CMY(src.data(), cmy.data(), 300, 4), 0);
    EXPECT_EQ(cmy[0], 255 - src[2]);
    ASSERT_EQ(QelZColor::CMY2BGR(cmy.data(), twice.data(), 300, 4), 0);
    EXPECT_EQ(twice, src);
    ASSERT_EQ(QelZColor::BGR2CMY(src.data(), cmy.data(), 400, 3), 0);
    ASSERT_EQ(QelZColor::BGR2CMY(cmy.data(), twice.data(), 400, 3), 0);
    EXPECT_EQ(twice, src);

    for (int bpp : {0, 2, 5, -3}) {
        std::vector<uint8_t> untouched(src.size(), 7);
        EXPECT_EQ(QelZColor::BGR2HSV(src.data(), untouched.data(), 10, bpp), QelZColor::kErrPixelSize);
        EXPECT_EQ(QelZColor::HSV2BGR(src.data(), untouched.data(), 10, bpp), QelZColor::kErrPixelSize);
        EXPECT_EQ(QelZColor::BGR2CMY(src.data(), untouched.data(), 10, bpp), QelZColor::kErrPixelSize);
        EXPECT_EQ(untouched, std::vector<uint8_t>(src.size(), 7));
    }

    // YCbCr with separate steps, and a count of 0 or less doing nothing.
    std::vector<uint8_t> y3(3 * 300);
    QelZColor::BGR2YCC(src.data(), y3.data(), 300, 4, 3);
    std::vector<uint8_t> y4 = src;
    QelZColor::BGR2YCC(y4.data(), 300, 4);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(std::memcmp(&y3[3 * i], &y4[4 * i], 3), 0);
    std::vector<uint8_t> same = src;
    QelZColor::BGR2YCC(same.data(), 0, 4);
    QelZColor::YCC2BGR(same.data(), -5, 4);
    QelZColor::BGR2MONO(same.data(), -1, 4);
    EXPECT_EQ(same, src);

    // Tables in the BGR and the HSV domain: identity tables change nothing beyond the round trip.
    uint8_t ident[256], invert[256];
    for (int i = 0; i < 256; ++i) ident[i] = uint8_t(i), invert[i] = uint8_t(255 - i);
    std::vector<uint8_t> t = src;
    QelZColor::BGR2BGRwithTbl(t.data(), invert, ident, ident, 300, 4);
    EXPECT_EQ(t[4], 255 - src[4]);
    EXPECT_EQ(t[5], src[5]);
    std::vector<uint8_t> viaTables = src, viaSteps = src;
    QelZColor::BGR2BGRwithHSVTbl(viaTables.data(), ident, ident, invert, 300, 4);
    QelZColor::BGR2HSVwithHSVTbl(viaSteps.data(), ident, ident, invert, 300, 4);
    QelZColor::HSV2BGRwithHSVTbl(viaSteps.data(), ident, ident, ident, 300, 4);
    EXPECT_EQ(viaTables, viaSteps);
}

uint32_t Fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

TEST_F(QelZColorPixel, SkinTables) {
    const uint8_t row0[32] = {255, 255, 251, 156, 70, 21, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0,   0,   0,   0,   0,  0,  1, 3, 5, 6, 7, 11, 24, 58, 124, 213};
    const uint8_t row1[32] = {255, 255, 255, 232, 83, 18, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0,   0,   0,   0,   0,  0,  0, 0, 0, 0, 0, 0, 0, 2, 21, 97};
    EXPECT_EQ(std::memcmp(&QelZColor::m_SkinJudgeTbl0[4 * 32 + 8 * 512], row0, 32), 0);
    EXPECT_EQ(std::memcmp(&QelZColor::m_SkinJudgeTbl1[8 * 32 + 12 * 512], row1, 32), 0);
    const auto* t0 = QelZColor::m_SkinJudgeTbl0;
    const auto* t1 = QelZColor::m_SkinJudgeTbl1;
    EXPECT_EQ(std::count(t0, t0 + 8192, 0), 6067);
    EXPECT_EQ(std::count(t1, t1 + 8192, 0), 4437);
    EXPECT_EQ(Fnv1a(t0, 8192), 0x21585d8cu);
    EXPECT_EQ(Fnv1a(t1, 8192), 0x5740ff5fu);
    // Black and grey are not skin.
    EXPECT_EQ(t0[0], 0);
    EXPECT_EQ(t1[0], 0);

    // On grid points the likelihood is the entry itself.
    uint8_t l0 = 0, l1 = 0;
    QelZColor::JudgeSkinBL_HSV(3 * 8, 4 * 16, 8 * 16, &l0, &l1);
    EXPECT_EQ(l0, 156);
    EXPECT_EQ(l1, t1[3 + 4 * 32 + 8 * 512]);
    // Halfway between hue cells 3 and 4 of the first row: (156 + 70) / 2.
    QelZColor::JudgeSkinBL_HSV(3 * 8 + 4, 4 * 16, 8 * 16, &l0, nullptr);
    EXPECT_EQ(l0, 113);
    // H = 255 stays in cell 31 (213), never wrapping to cell 0 (255).
    QelZColor::JudgeSkinBL_HSV(255, 4 * 16, 8 * 16, &l0, nullptr);
    EXPECT_EQ(l0, 213);
    QelZColor::JudgeSkinBL_HSV(255, 8 * 16, 12 * 16, nullptr, &l1);
    EXPECT_EQ(l1, 97);
    // The top cells of saturation and value have no upper neighbour either.
    QelZColor::JudgeSkinBL_HSV(0, 255, 255, &l0, &l1);
    EXPECT_EQ(l0, t0[0 + 15 * 32 + 15 * 512]);
    EXPECT_EQ(l1, t1[0 + 15 * 32 + 15 * 512]);
}

}  // namespace
