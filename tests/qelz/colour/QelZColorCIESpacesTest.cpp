// Chromaticity coordinates, lightness, the sRGB transfer, RGB spaces, shared matrices and sRGB
// relative to a white, with a cross-check against lcms2's transicc.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"
#include "qelz/exif/PeerTools.h"
#include "support/TestSupport.h"

namespace {

using M33 = double[3][3];

void ExpectMatrix(const _QELZMATRIX3& m, const M33& e, double tol, const char* what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.At(r, c), e[r][c], tol) << what << " row " << r << " col " << c;
}

TEST(QelZColorCIESpaces, NormalisedSpaceMatrices) {
    const M33 srgb = {{0.412391, 0.212639, 0.019331}, {0.357584, 0.715169, 0.119195}, {0.180481, 0.072192, 0.950532}};
    const M33 adobe = {{0.576669, 0.297345, 0.027031}, {0.185558, 0.627364, 0.070689}, {0.188229, 0.075291, 0.991338}};
    const M33 qel = {{0.749289, 0.295494, 0.010553}, {0.051708, 0.679596, 0.007387}, {0.149458, 0.024910, 1.071117}};
    ExpectMatrix(QelZColorCIE::GetsRGB2XYZ(1), srgb, 1e-6, "sRGB");
    ExpectMatrix(QelZColorCIE::GetadobeRGB2XYZ(1), adobe, 1e-6, "Adobe RGB");
    ExpectMatrix(QelZColorCIE::GetQELRGB2XYZ(1), qel, 1e-6, "QELRGB");
    // The plain variant is the normalised one times 3 y of the white.
    const _QELZMATRIX3 plain = QelZColorCIE::GetsRGB2XYZ(0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(plain.At(r, c), srgb[r][c] * 0.987, 1e-6);
    // The inverse getters invert their forward matrices.
    const QelZMatrix3 pairs[3][2] = {
        {QelZColorCIE::GetsRGB2XYZ(1), QelZColorCIE::GetXYZ2sRGB(1)},
        {QelZColorCIE::GetadobeRGB2XYZ(0), QelZColorCIE::GetXYZ2adobeRGB(0)},
        {QelZColorCIE::GetQELRGB2XYZ(1), QelZColorCIE::GetXYZ2QELRGB(1)},
    };
    for (const auto& p : pairs) EXPECT_TRUE(p[0].Mul(p[1]).IsSameAllowance(QelZMatrix3::m_unit));
}

TEST(QelZColorCIESpaces, SpaceToSpaceMatrices) {
    const struct {
        const char* name;
        _QELZMATRIX3 m;
        M33 e;
    } cases[] = {
        {"sRGB->QELRGB", QelZColorCIE::GetsRGB2QELRGB(),
         {{0.542669, 0.076487, 0.012173}, {0.396552, 0.876205, 0.101331}, {0.060778, 0.047308, 0.886496}}},
        {"QELRGB->sRGB", QelZColorCIE::GetQELRGB2sRGB(),
         {{1.968874, -0.171467, -0.007436}, {-0.880897, 1.225089, -0.127938}, {-0.087977, -0.053621, 1.135374}}},
        {"Adobe->QELRGB", QelZColorCIE::GetadobeRGB2QELRGB(),
         {{0.758845, 0.106956, 0.017022}, {0.177768, 0.843706, 0.058425}, {0.063387, 0.049339, 0.924552}}},
        {"QELRGB->Adobe", QelZColorCIE::GetQELRGB2adobeRGB(),
         {{1.359145, -0.171467, -0.014188}, {-0.280956, 1.225089, -0.072244}, {-0.078190, -0.053621, 1.086433}}},
    };
    for (const auto& c : cases) {
        ExpectMatrix(c.m, c.e, 1e-6, c.name);
        for (int col = 0; col < 3; ++col)  // shared D65 white: white stays white
            EXPECT_NEAR(c.m.At(0, col) + c.m.At(1, col) + c.m.At(2, col), 1.0, 1e-12) << c.name;
    }
}

TEST(QelZColorCIESpaces, ChromaticityCoordinates) {
    _QELZVECTOR2 xy{9, 9}, uv{9, 9};
    EXPECT_EQ(QelZColorCIE::XYZ2xy(&xy, {0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(xy.x, 1.0 / 3);
    _QELZVECTOR3 uvY{9, 9, 9};
    EXPECT_EQ(QelZColorCIE::XYZ2uvY1976(&uvY, {0, 0, 0}), 0);
    EXPECT_NEAR(uvY.x, 4.0 / 19, 1e-12);
    EXPECT_NEAR(uvY.y, 9.0 / 19, 1e-12);
    EXPECT_EQ(uvY.z, 0.0);

    // Round trips through each pair of inverse conversions.
    const _QELZVECTOR2 points[] = {{0.3127, 0.329}, {0.64, 0.33}, {0.15, 0.06}, {0.4476, 0.4074}};
    for (const auto& p : points) {
        ASSERT_EQ(QelZColorCIE::xy2uv(&uv, p), 0);
        ASSERT_EQ(QelZColorCIE::uv2xy(&xy, uv), 0);
        EXPECT_NEAR(xy.x, p.x, 1e-14);
        EXPECT_NEAR(xy.y, p.y, 1e-14);
        ASSERT_EQ(QelZColorCIE::xy2uv1976(&uv, p), 0);
        EXPECT_NEAR(uv.y, 1.5 * (6 * p.y / (-2 * p.x + 12 * p.y + 3)), 1e-14);  // v' = 1.5 v
        ASSERT_EQ(QelZColorCIE::uv2xy1976(&xy, uv), 0);
        EXPECT_NEAR(xy.x, p.x, 1e-14);
        const _QELZVECTOR3 XYZ{p.x / p.y * 0.4, 0.4, (1 - p.x - p.y) / p.y * 0.4};
        _QELZVECTOR3 back;
        ASSERT_EQ(QelZColorCIE::XYZ2uvY(&uvY, XYZ), 0);
        ASSERT_EQ(QelZColorCIE::uvY2XYZ(&back, uvY), 0);
        EXPECT_NEAR(back.x, XYZ.x, 1e-12);
        EXPECT_NEAR(back.z, XYZ.z, 1e-12);
        ASSERT_EQ(QelZColorCIE::XYZ2uvY1976(&uvY, XYZ), 0);
        ASSERT_EQ(QelZColorCIE::uvY2XYZ1976(&back, uvY), 0);
        EXPECT_NEAR(back.x, XYZ.x, 1e-12);
    }
    // Degenerate denominators fail and leave the output alone.
    xy = {5, 5};
    EXPECT_EQ(QelZColorCIE::xy2uv(&uv, {1.5, 0}), -1);
    EXPECT_EQ(QelZColorCIE::uv2xy(&xy, {2, 1}), -1);
    EXPECT_EQ(QelZColorCIE::uv2xy1976(&xy, {2, 1.5}), -1);
    EXPECT_EQ(xy.x, 5.0);
}

TEST(QelZColorCIESpaces, LabAndLuv) {
    const _QELZVECTOR3 white{0.9642, 1, 0.8249};
    _QELZVECTOR3 lab, luv, back;
    ASSERT_EQ(QelZColorCIE::XYZ2LAB(&lab, white, white), 0);
    EXPECT_NEAR(lab.x, 100, 1e-12);
    EXPECT_NEAR(lab.y, 0, 1e-12);
    EXPECT_NEAR(lab.z, 0, 1e-12);
    ASSERT_EQ(QelZColorCIE::XYZ2LAB(&lab, {0.9642 * 0.008, 0.008, 0.8249 * 0.008}, white), 0);
    EXPECT_EQ(lab.x, 903.296295513077 * 0.008);
    EXPECT_EQ(QelZColorCIE::CalcL(0.5), 116 * std::cbrt(0.5) - 16);
    EXPECT_NEAR(QelZColorCIE::CalcY_Yn(QelZColorCIE::CalcL(0.3)), 0.3, 1e-14);
    EXPECT_NEAR(QelZColorCIE::CalcY_Yn(QelZColorCIE::CalcL(0.005)), 0.005, 1e-16);

    const _QELZVECTOR3 colours[] = {{0.2, 0.3, 0.1}, {0.05, 0.02, 0.3}, {0.001, 0.002, 0.001}, {0.9, 0.8, 0.1}};
    for (const auto& c : colours) {
        ASSERT_EQ(QelZColorCIE::XYZ2LAB(&lab, c, white), 0);
        ASSERT_EQ(QelZColorCIE::LAB2XYZ(&back, lab, white), 0);
        EXPECT_NEAR(back.x, c.x, 1e-9);
        EXPECT_NEAR(back.y, c.y, 1e-9);
        EXPECT_NEAR(back.z, c.z, 1e-9);
        ASSERT_EQ(QelZColorCIE::XYZ2LUV(&luv, c, white), 0);
        ASSERT_EQ(QelZColorCIE::LUV2XYZ(&back, luv, white), 0);
        EXPECT_NEAR(back.x, c.x, 1e-9);
        EXPECT_NEAR(back.z, c.z, 1e-9);
    }
    ASSERT_EQ(QelZColorCIE::LUV2XYZ(&back, {-1, 5, 5}, white), 0);
    EXPECT_EQ(back.x + back.y + back.z, 0.0);
    // A white with a zero component is refused, not divided by.
    lab = {7, 7, 7};
    EXPECT_EQ(QelZColorCIE::XYZ2LAB(&lab, {0.2, 0.3, 0.1}, {0.9, 0, 0.8}), -1);
    EXPECT_EQ(QelZColorCIE::XYZ2LUV(&lab, {0.2, 0.3, 0.1}, {0, 0, 0}), -1);
    EXPECT_EQ(lab.x, 7.0);
}

TEST(QelZColorCIESpaces, sRGBTransferThreshold) {
    EXPECT_EQ(QelZColorCIE::ConvsRGBGamma(0.0034), 12.92 * 0.0034);
    EXPECT_EQ(QelZColorCIE::ConvsRGBGamma(0.0034), 0.043927999999999995);
    EXPECT_EQ(QelZColorCIE::RconvsRGBGamma(0.043927999999999995), 0.043927999999999995 / 12.92);
    EXPECT_NEAR(QelZColorCIE::RconvsRGBGamma(0.043927999999999995), 0.0034, 1e-17);
    EXPECT_EQ(QelZColorCIE::ConvsRGBGamma(0.0035), 1.055 * std::pow(0.0035, 1 / 2.4) - 0.055);
    EXPECT_EQ(QelZColorCIE::RconvsRGBGamma(0.043928), std::pow((0.043928 + 0.055) / 1.055, 2.4));
    for (double v = 0; v <= 1.0; v += 0.0625) EXPECT_NEAR(QelZColorCIE::RconvsRGBGamma(QelZColorCIE::ConvsRGBGamma(v)), v, 1e-14);
    EXPECT_TRUE(std::isnan(QelZColorCIE::ConvsRGBGamma(NAN)));
}

TEST(QelZColorCIESpaces, PolarAboutCentre) {
    const _QELZVECTOR2 centre{0.2, 0.3};
    _QELZVECTOR2 ch, uv;
    QelZColorCIE::uv2ch(&ch, {0.25, 0.3}, centre);  // +u: hue 0
    EXPECT_NEAR(ch.x, 0.05, 1e-15);
    EXPECT_EQ(ch.y, 0.0);
    QelZColorCIE::uv2ch(&ch, {0.2, 0.25}, centre);  // -v: 3/2 pi, never negative
    EXPECT_NEAR(ch.y, 1.5 * M_PI, 1e-15);
    QelZColorCIE::uv2ch(&ch, centre, centre);
    EXPECT_EQ(ch.x, 0.0);
    EXPECT_EQ(ch.y, 0.0);
    QelZColorCIE::ch2uv(&uv, {0.05, 0}, centre);  // hue 0 moves along +v
    EXPECT_NEAR(uv.x, 0.2, 1e-15);
    EXPECT_NEAR(uv.y, 0.35, 1e-15);
}

TEST(QelZColorCIESpaces, ChannelWeightsAndVirtualPrimaries) {
    _QELZVECTOR3 rgb;
    _QELZVECTOR2 xy;
    ASSERT_EQ(QelZColorCIE::xy2sRGB(&rgb, {0.3127, 0.329}), 0);
    EXPECT_NEAR(rgb.x, 1.0 / 3, 1e-14);
    EXPECT_NEAR(rgb.z, 1.0 / 3, 1e-14);
    ASSERT_EQ(QelZColorCIE::xy2adobeRGB(&rgb, {0.35, 0.36}), 0);
    _QELZVECTOR2 p[3], w;
    QelZColorCIE::GetadobeRGB(p, &w);
    ASSERT_EQ(QelZColorCIE::rgb2xy(&xy, {rgb.x * 7, rgb.y * 7, rgb.z * 7}, p, w), 0);  // scale does not matter
    EXPECT_NEAR(xy.x, 0.35, 1e-14);
    EXPECT_NEAR(xy.y, 0.36, 1e-14);
    EXPECT_EQ(QelZColorCIE::sRGB2xy(&xy, {0, 0, 0}), -1);  // a zero sum is refused

    // A camera-to-sRGB matrix whose rows are pure sRGB channels has the sRGB primaries.
    _QELZVECTOR2 v3[3];
    ASSERT_EQ(QelZColorCIE::sRGB2vRGB(v3, QelZMatrix3::m_unit), 0);
    QelZColorCIE::GetsRGB(p, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(v3[i].x, p[i].x, 1e-12);
        EXPECT_NEAR(v3[i].y, p[i].y, 1e-12);
    }
    EXPECT_EQ(QelZColorCIE::GetsRGBLuminanceFactor().x, 0.2126);
    EXPECT_EQ(QelZColorCIE::GetsBGRLuminanceFactor().x, 0.0722);
}

TEST(QelZColorCIESpaces, sRGBRelativeToWhite) {
    const _QELZVECTOR3 d50{0.9642, 1, 0.8249};
    const _QELZPIXEL32 px = QelZColorCIE::XYZ2sRGBPixel({0.2, 0.3, 0.1}, d50);
    EXPECT_EQ(px.b, 78);
    EXPECT_EQ(px.g, 166);
    EXPECT_EQ(px.r, 96);
    EXPECT_EQ(px.a, 255);
    for (uint8_t flag : {0, 1}) {
        const _QELZVECTOR3 w = QelZColorCIE::sRGB2XYZ({1, 1, 1}, d50, flag);
        EXPECT_NEAR(w.x, d50.x, 1e-14);
        EXPECT_NEAR(w.z, d50.z, 1e-14);
        const _QELZVECTOR3 one = QelZColorCIE::XYZ2sRGB(d50, d50, flag);
        EXPECT_NEAR(one.x, 1, 1e-14);
        EXPECT_NEAR(one.y, 1, 1e-14);
        EXPECT_NEAR(one.z, 1, 1e-14);
    }
    // The two scale differently (XYZ by the white, RGB by the white's image), so they invert each
    // other only at the space's own white.
    const _QELZMATRIX3 S = QelZColorCIE::GetsRGB2XYZ(0);
    const _QELZVECTOR3 own{S.At(0, 0) + S.At(1, 0) + S.At(2, 0), S.At(0, 1) + S.At(1, 1) + S.At(2, 1),
                           S.At(0, 2) + S.At(1, 2) + S.At(2, 2)};
    const _QELZPIXEL32 pixels[] = {{78, 166, 96, 255}, {0, 0, 0, 255}, {255, 1, 128, 255}, {3, 200, 40, 255}};
    for (const auto& p : pixels) {
        const _QELZPIXEL32 again = QelZColorCIE::XYZ2sRGBPixel(QelZColorCIE::sRGB2XYZPixel(p, own), own);
        EXPECT_EQ(again.b, p.b);
        EXPECT_EQ(again.g, p.g);
        EXPECT_EQ(again.r, p.r);
    }
    // Out-of-range channels are limited, not wrapped.
    const _QELZPIXEL32 bright = QelZColorCIE::XYZ2sRGBPixel({5, 5, 5}, d50);
    EXPECT_EQ(bright.g, 255);
    EXPECT_TRUE(QelZColorCIE::IsInsidesRGB({0.2, 0.3, 0.1}));
    EXPECT_FALSE(QelZColorCIE::IsInsidesRGB({0.2, 0.3, 0.6}));
}

// sRGB -> XYZ (D65) -> Bradford -> XYZ (D50) and L*a*b* against lcms2 on a 9 x 9 x 9 grid. The
// differences come from the white points (ours from rounded xy) and this system's transfer
// threshold.
TEST(QelZColorCIESpaces, AgreesWithTransicc) {
    MORVELIN_REQUIRE_TOOL("transicc");
    ASSERT_EQ(QelZColorCIE::Init(), 0);
    std::ostringstream in;
    for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
            for (int b = 0; b < 9; ++b) in << r * 255 / 8.0 << ' ' << g * 255 / 8.0 << ' ' << b * 255 / 8.0 << '\n';
    morvelin_test::TempDir dir;
    const std::string file = dir.file("grid.txt");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(in.str().c_str(), f);
    std::fclose(f);
    std::string xyzOut, labOut;
    ASSERT_EQ(morvelin_peer::Run("transicc -c0 -n -t1 -i'*sRGB' -o'*XYZ' < " + morvelin_peer::ShellQuote(file), &xyzOut), 0);
    ASSERT_EQ(morvelin_peer::Run("transicc -c0 -n -t1 -i'*sRGB' -o'*Lab' < " + morvelin_peer::ShellQuote(file), &labOut), 0);
    _QELZVECTOR2 xy65, xy50;
    QelZColorCIE::GetxyStandardIlluminant(&xy65, QelZColorCIE::STANDARD_ILLUMINANT_D65);
    QelZColorCIE::GetxyStandardIlluminant(&xy50, QelZColorCIE::STANDARD_ILLUMINANT_D50);
    const _QELZVECTOR3 d65{xy65.x / xy65.y, 1, (1 - xy65.x - xy65.y) / xy65.y};
    const _QELZVECTOR3 d50{xy50.x / xy50.y, 1, (1 - xy50.x - xy50.y) / xy50.y};
    std::istringstream xs(xyzOut), ls(labOut);
    double worstXYZ = 0, worstLab = 0;
    int n = 0;
    for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
            for (int b = 0; b < 9; ++b, ++n) {
                double X, Y, Z, L, A, B;
                ASSERT_TRUE(xs >> X >> Y >> Z) << n;
                ASSERT_TRUE(ls >> L >> A >> B) << n;
                const _QELZVECTOR3 ours65 = QelZColorCIE::sRGB2XYZ({r / 8.0, g / 8.0, b / 8.0}, d65, 1);
                _QELZVECTOR3 ours50, lab;
                ASSERT_EQ(QelZColorCIE::XYZD65toXYZD50(&ours50, ours65), 0);
                ASSERT_EQ(QelZColorCIE::XYZ2LAB(&lab, ours50, d50), 0);
                worstXYZ = std::max({worstXYZ, std::fabs(ours50.x - X / 100), std::fabs(ours50.y - Y / 100),
                                     std::fabs(ours50.z - Z / 100)});
                worstLab = std::max({worstLab, std::fabs(lab.x - L), std::fabs(lab.y - A), std::fabs(lab.z - B)});
            }
    EXPECT_EQ(n, 729);
    EXPECT_LE(worstXYZ, 2e-3);
    EXPECT_LE(worstLab, 0.5);
    std::printf("sRGB grid vs lcms2: XYZ D50 within %.3g, Lab within %.3g\n", worstXYZ, worstLab);
}

}  // namespace
