#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorProfile.h"
#include "qelz/io/QelZStorageMemoryWrite.h"
#include "support/MatrixRows.h"

namespace {

using morvelin_test::Rows;

void ExpectMatrix(const _QELZMATRIX3& m, const double (&r)[3][3], double tol = 1e-12) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.At(i, j), r[i][j], tol) << i << "," << j;
}

void ExpectColour(const _QELZVECTOR3& v, double b, double g, double r, double tol) {
    EXPECT_NEAR(v.x, b, tol);
    EXPECT_NEAR(v.y, g, tol);
    EXPECT_NEAR(v.z, r, tol);
}

// v * convert matrix (row vector).
_QELZVECTOR3 Linear(const QelZColorProfile& p, const _QELZVECTOR3& v) {
    const _QELZMATRIX3& m = p.m_ConvertMatrix;
    return {v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0),
            v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1),
            v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2)};
}

std::string TextOf(const QelZColorProfile& p) {
    QelZStorageMemoryWrite s;
    EXPECT_EQ(p.WriteToTextFile(&s), 0);
    return std::string(reinterpret_cast<const char*>(s.GetPointer()), size_t(s.GetLength()));
}

int16_t ReadText(QelZColorProfile* p, const std::string& text) {
    QelZStorageMemoryWrite s;
    int32_t n = int32_t(text.size());
    EXPECT_EQ(s.Write(text.data(), n), 0);
    s.SetMarker(0, QelZStorage::FROM_BEGIN);
    return p->ReadFromTextFile(&s);
}

TEST(QelZColorProfileStages, NewProfileIsIdentityOnItsRange) {
    const QelZColorProfile p;
    for (double v = 0; v <= 255; v += 1) {
        const _QELZVECTOR3 c = {v, 255 - v, std::fmod(v * 7, 256)};
        ExpectColour(p.ConvertFrontGammaTone(c), c.x, c.y, c.z, 1e-9);
        ExpectColour(p.ConvertAfterGammaToneNonLinear1(c), c.x, c.y, c.z, 1e-9);
    }
    ExpectColour(p.ConvertFrontGammaTone({300, -4, 128}), 255, 0, 128, 1e-12);
}

TEST(QelZColorProfileStages, GammaRoundTripAndSlopeLimit) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(2.2, 4095, nullptr, 100, 1, 1, 1), 0);
    for (double v : {0.0, 1.0, 40.0, 409.5, 1000.0, 2048.0, 4095.0}) {
        const _QELZVECTOR3 front = p.ConvertFrontGammaTone({v, v / 2, v / 3});
        // The power is read from interpolated tables: the round trip holds to their accuracy.
        ExpectColour(p.ConvertAfterGammaToneNonLinear1(front), v, v / 2, v / 3, 1e-3 * 4095);
    }
    // Near black the decoding slope is held at 1/16.
    const double x = 4095 * 0.001;
    EXPECT_NEAR(p.ConvertFrontGammaTone({x, x, x}).y, x / 16, 1e-12);
    EXPECT_NE(p.ConvertFrontGammaTone({x, x, x}).y, 4095 * std::pow(0.001, 2.2));
    EXPECT_NEAR(p.ConvertFrontGammaTone({2048, 2048, 2048}).y, 4095 * std::pow(2048.0 / 4095, 2.2), 0.05);
}

TEST(QelZColorProfileStages, ToneCurveIsUndoneInFrontAndAppliedAfter) {
    QelZColorProfile p;
    QelZCnvPolyLine tone;
    const _QELZVECTOR2 pts[3] = {{0, 0}, {0.25, 0.5}, {1, 1}};
    tone.SetPoint(pts, 3, 0);
    ASSERT_EQ(p.SetEnvironment(1, 1000, &tone, 100, 1, 1, 1), 0);
    ASSERT_NE(p.GetCurve(), nullptr);
    EXPECT_NEAR(p.ConvertFrontGammaTone({500, 500, 500}).x, 250, 1e-9);
    EXPECT_NEAR(p.ConvertAfterGammaToneNonLinear1({250, 100, 900}).x, 500, 1e-9);
    const _QELZVECTOR3 back = p.RconvertAfterGammaToneNonLinear1({500, 200, 950}, -1);
    ExpectColour(back, 250, 100, 925, 1e-3);
    // Beyond the after part's range: xMax above, 0 at or below.
    ExpectColour(p.RconvertAfterGammaToneNonLinear1({2000, 0, -1}, -1), 1000, 0, 0, 0);
}

TEST(QelZColorProfileStages, AfterGamma) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetGamma(2.0), 0);
    EXPECT_EQ(p.SetAfterGamma(1.00000000001), 0);
    EXPECT_FALSE(p.m_bAfterGamma);
    EXPECT_EQ(p.GetAfterGamma(), 1.0);
    EXPECT_DOUBLE_EQ(p.m_dAfterGammaRatio, 0.5);
    EXPECT_EQ(p.SetAfterGamma(3.0), 0);
    EXPECT_TRUE(p.m_bAfterGamma);
    EXPECT_DOUBLE_EQ(p.m_dAfterGammaRatio, 1.5);
    for (double bad : {-0.5, std::nan("")}) {
        EXPECT_EQ(p.SetAfterGamma(bad), -1);
        EXPECT_EQ(p.GetAfterGamma(), 3.0);
    }
    p.ResetAfterGamma();
    EXPECT_EQ(p.GetAfterGamma(), 1.0);
    EXPECT_DOUBLE_EQ(p.m_dAfterGammaRatio, 0.5);
}

TEST(QelZColorProfileStages, ZeroDivisorsAreRefused) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(2.2, 4095, nullptr, 100, 1, 1, 1), 0);
    const double zero = 0.0;
    EXPECT_EQ(p.SetGamma(0.0), -1);
    EXPECT_EQ(p.SetPointxMax(0.0), -1);
    EXPECT_EQ(p.SetPointxMax(INFINITY), -1);
    EXPECT_EQ(p.SetEnvironment(0.0, 4095, nullptr, 100, 1, 1, 1), -1);
    EXPECT_EQ(p.SetEnvironment(1.0, 0.0, nullptr, 100, 1, 1, 1), -1);
    EXPECT_EQ(p.SetLinear(nullptr, nullptr, nullptr, &zero), -1);
    EXPECT_EQ(p.GetGamma(), 2.2);
    EXPECT_EQ(p.GetMaxValue(), 4095.0);
    const _QELZVECTOR3 c = p.ConvertAfterGammaToneNonLinear1(p.ConvertFrontGammaTone({100, 200, 300}));
    ExpectColour(c, 100, 200, 300, 1e-6);
}

TEST(QelZColorProfileLinear, WhiteBalanceAndGreenGain) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetLinearWhiteBalance(2, 0.5), 0);
    EXPECT_EQ(p.m_dBalance[2], 2.0);
    EXPECT_EQ(p.m_dBalance[1], 1.0);
    EXPECT_EQ(p.m_dBalance[0], 0.5);
    double r = 0, b = 0, g = 0;
    p.GetLinear(nullptr, &r, &b, &g);
    EXPECT_EQ(r, 2.0);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(g, 1.0);
    const double two = 2;
    ASSERT_EQ(p.SetLinear(nullptr, nullptr, nullptr, &two), 0);
    EXPECT_EQ(p.m_dBalance[2], 4.0);
    EXPECT_EQ(p.m_dBalance[1], 2.0);
    EXPECT_EQ(p.m_dBalance[0], 1.0);
    EXPECT_TRUE(p.m_bLinear);
    ExpectColour(Linear(p, {1, 1, 1}), 1, 2, 4, 1e-15);
    p.ResetLinear();
    EXPECT_FALSE(p.m_bLinear);
    ASSERT_EQ(p.SetLinearExposureBias(1), 0);
    ExpectColour(Linear(p, {1, 2, 3}), 2, 4, 6, 1e-15);
}

TEST(QelZColorProfileLinear, Presets) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetLinearMono(nullptr), 0);
    const _QELZVECTOR3 m = Linear(p, {10, 20, 30});
    const double grey = 0.1 * 10 + 0.6 * 20 + 0.3 * 30;
    ExpectColour(m, grey, grey, grey, 1e-12);
    const QelZColorProfile monoState = p;
    const _QELZVECTOR3 cancel = {1, -1, 0};
    EXPECT_EQ(p.SetLinearMono(&cancel), -1);
    ExpectMatrix(p.m_LinearMatrix, {{0.1, 0.1, 0.1}, {0.6, 0.6, 0.6}, {0.3, 0.3, 0.3}});

    ASSERT_EQ(p.SetLinearHueRotate(0), 0);
    EXPECT_FALSE(p.m_bLinear);
    // A third of a turn: blue input to the red output, green to blue, red to green.
    ASSERT_EQ(p.SetLinearHueRotate(120), 0);
    ExpectColour(Linear(p, {1, 0, 0}), 0, 0, 1, 1e-12);
    ExpectColour(Linear(p, {0, 1, 0}), 1, 0, 0, 1e-12);
    ExpectColour(Linear(p, {0, 0, 1}), 0, 1, 0, 1e-12);

    ASSERT_EQ(p.SetLinearColorBalance(1, 1, 1, 2, 1), 0);
    EXPECT_DOUBLE_EQ(p.m_dBalance[0], 2.0);
    EXPECT_DOUBLE_EQ(p.m_dBalance[1], 2.0);
    EXPECT_DOUBLE_EQ(p.m_dBalance[2], 2.0);

    // Sepia: the mono sum tinted to the mean-1 tint.
    ASSERT_EQ(p.SetLinearSepia(nullptr, nullptr), 0);
    const _QELZVECTOR3 s = Linear(p, {10, 20, 30});
    const double t = 56 + 146 + 230;
    ExpectColour(s, grey * 3 * 56 / t, grey * 3 * 146 / t, grey * 3 * 230 / t, 1e-12);
    const _QELZVECTOR3 noTint = {1, -1, 0};
    EXPECT_EQ(p.SetLinearSepia(nullptr, &noTint), -1);
    ExpectMatrix(p.m_LinearMatrix, {{0.1, 0.1, 0.1}, {0.6, 0.6, 0.6}, {0.3, 0.3, 0.3}});

    ASSERT_EQ(p.SetLinearSaturation(0), 0);
    const _QELZVECTOR3 sat = Linear(p, {0, 3, 0});
    ExpectColour(sat, 1, 1, 1, 1e-12);
}

TEST(QelZColorProfileMatrices, FrontAfterMatrix) {
    QelZColorProfile p;
    const double m[3][3] = {{2, 0, 0}, {0, 1, 0}, {1, 0, 4}};
    const _QELZMATRIX3 front = Rows(m);
    ASSERT_EQ(p.SetFrontAfterMatrix(&front, nullptr), 0);
    EXPECT_TRUE(p.m_bFrontMatrix);
    EXPECT_TRUE(p.m_bAfterMatrix);
    const QelZMatrix3 product = QelZMatrix3(p.GetFrontMatrix()).Mul(p.GetAfterMatrix());
    ExpectMatrix(product, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1e-12);
    const _QELZMATRIX3 singular = Rows({{1, 2, 3}, {2, 4, 6}, {0, 0, 1}});
    EXPECT_EQ(p.SetFrontAfterMatrix(&singular, nullptr), -10101);
    EXPECT_EQ(p.SetFrontAfterMatrix(nullptr, &singular), -10101);
    ExpectMatrix(p.GetFrontMatrix(), m);
    EXPECT_TRUE(p.m_bFrontMatrix);
    const _QELZMATRIX3 unit = QelZMatrix3::m_unit;
    ASSERT_EQ(p.SetFrontAfterMatrix(nullptr, &unit), 0);
    EXPECT_FALSE(p.m_bFrontMatrix);
    EXPECT_FALSE(p.m_bAfterMatrix);
    ASSERT_EQ(p.SetFrontAfterMatrix(&front, nullptr), 0);
    ASSERT_EQ(p.SetFrontAfterMatrix(nullptr, nullptr), 0);
    EXPECT_FALSE(p.m_bFrontMatrix);
    EXPECT_FALSE(p.m_bAfterMatrix);
}

TEST(QelZColorProfileMatrices, RconvertAfterUndoesTheAfterMatrix) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(1, 255, nullptr, 100, 1, 1, 1), 0);
    const _QELZMATRIX3 after = Rows({{1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}});
    ASSERT_EQ(p.SetAfterMatrix(&after), 0);
    _QELZVECTOR3 out = {-1, -1, -1};
    ASSERT_EQ(p.RconvertAfter({10, 40, 20}, &out), 0);
    ExpectColour(out, 10, 20, 40, 1e-6);
    const _QELZMATRIX3 singular = Rows({{1, 0, 0}, {0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(p.SetAfterMatrix(&singular), 0);
    out = {-1, -1, -1};
    EXPECT_EQ(p.RconvertAfter({10, 40, 20}, &out), -10101);
    ExpectColour(out, -1, -1, -1, 0);
}

TEST(QelZColorProfileStages, NonlinearStagesFollowTheEnvironment) {
    QelZColorProfile p;
    ASSERT_EQ(p.SetEnvironment(1, 4095, nullptr, 50, 2, 1.5, 1), 0);
    QelZColorNonlinear nl;
    const _QELZVECTOR2 pts[3] = {{0, 0}, {0.5, 0.25}, {1, 1}};
    nl.m_CnvG.SetPoint(pts, 3, 0);
    nl.m_dPointxMax = 7;  // not kept
    ASSERT_EQ(p.SetNonLinear(&nl), 0);
    EXPECT_TRUE(p.m_bNonLinear);
    QelZColorNonlinear got;
    p.GetNonLinear(&got);
    EXPECT_EQ(got.m_dLevel, 50.0);
    EXPECT_EQ(got.m_dPointxMax, 4095.0);
    EXPECT_EQ(got.m_dGainR, 2.0);
    EXPECT_EQ(got.m_dGainB, 1.5);
    EXPECT_EQ(got.m_CnvG.GetPointNum(), 3);
    ASSERT_EQ(p.SetAfterTone(&nl), 0);
    p.GetAfterTone(&got);
    EXPECT_EQ(got.m_dPointxMax, 1.0);
    EXPECT_EQ(got.m_dLevel, 100.0);
    ASSERT_EQ(p.SetPointxMax(1023), 0);
    p.GetNonLinear(&got);
    EXPECT_EQ(got.m_dPointxMax, 1023.0);
    p.ResetNonLinear();
    EXPECT_FALSE(p.m_bNonLinear);
    p.GetNonLinear(&got);
    EXPECT_EQ(got.m_CnvG.GetPointNum(), 0);
    EXPECT_EQ(got.m_dLevel, 50.0);  // parameters stay
    // The AfterTone stage works on tone output: 0.5 -> 0.25 before the after gamma.
    EXPECT_NEAR(p.ConvertAfterGammaToneNonLinear1({511.5, 511.5, 511.5}).y, 1023 * 0.25, 1e-9);
}

TEST(QelZColorProfileLinear, CompositionPassesTheRightOperandFirst) {
    QelZColorProfile a, b;
    const double blue = 2;
    ASSERT_EQ(a.SetLinearWhiteBalance(1, blue), 0);
    const _QELZMATRIX3 swap = Rows({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
    ASSERT_EQ(b.SetLinear(&swap, nullptr, nullptr, nullptr), 0);
    const QelZColorProfile c = a + b;
    // (B, G, R) = (1, 2, 3) swapped to (3, 2, 1), then blue doubled.
    ExpectColour(Linear(c, {1, 2, 3}), 6, 2, 1, 1e-15);
    EXPECT_EQ(c.m_dBalance[0], 1.0);
    ExpectColour(Linear(b + a, {1, 2, 3}), 3, 2, 2, 1e-15);
}

TEST(QelZColorProfileText, WriteAndReadBack) {
    QelZColorProfile p;
    const _QELZMATRIX3 m = Rows({{0.9, 0.05, 0.05}, {0.1, 0.8, 0.1}, {0.123456789, 0.2, 0.7}});
    const double r = 1.5, b = 0.75, g = 1.25;
    ASSERT_EQ(p.SetLinear(&m, &r, &b, &g), 0);
    QelZColorNonlinear nl;
    const _QELZVECTOR2 pts[3] = {{0, 0}, {0.5, 0.6}, {1, 1}};
    nl.m_CnvR.SetPoint(pts, 3, 0);
    ASSERT_EQ(p.SetNonLinear(&nl), 0);
    const std::string text = TextOf(p);
    EXPECT_EQ(text.substr(0, text.find("NonLinearR=")),
              "Balance R:G:B=    1.875000,     1.250000,     0.937500\r\n"
              "MatrixR R:G:B=    0.700000,     0.100000,     0.050000\r\n"
              "MatrixG R:G:B=    0.200000,     0.800000,     0.050000\r\n"
              "MatrixB R:G:B=    0.123457,     0.100000,     0.900000\r\n");
    QelZColorProfile q;
    ASSERT_EQ(ReadText(&q, text), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(q.m_dBalance[i], p.m_dBalance[i], 5e-7);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(q.m_LinearMatrix.At(i, j), m.At(i, j), 5e-7);
    }
    EXPECT_TRUE(q.m_NonLinear.m_CnvR == p.m_NonLinear.m_CnvR);
    EXPECT_FALSE(q.m_bNonLinear);  // reading leaves the flag as it was
    EXPECT_TRUE(q.m_bLinear);
}

TEST(QelZColorProfileText, KeyOrderCaseAndMissingKeys) {
    const std::string curves = "NonLinearR=0\r\nNonLinearG=0\r\nNonLinearB=0\r\n";
    const std::string shuffled =
        "matrixb r:g:b=1, 0, 0\r\n"
        "BALANCE R:G:B=2,1 ,\t0.5\r\n"
        "\r\n"
        "MatrixR R:G:B=0 0 1\r\n"
        "matrixg R:G:B=0, 1, 0\r\n";
    QelZColorProfile p;
    ASSERT_EQ(ReadText(&p, shuffled + curves), 0);
    EXPECT_EQ(p.m_dBalance[2], 2.0);
    EXPECT_EQ(p.m_dBalance[0], 0.5);
    // Each matrix line lists the red, green and blue input weights of one output: red and blue swap.
    ExpectMatrix(p.m_LinearMatrix, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});

    const QelZColorProfile before = p;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"no MatrixB", "Balance R:G:B=1,1,1\r\nMatrixR R:G:B=1,0,0\r\nMatrixG R:G:B=0,1,0\r\n" + curves},
        {"two numbers", "Balance R:G:B=1,1\r\nMatrixR R:G:B=1,0,0\r\nMatrixG R:G:B=0,1,0\r\nMatrixB R:G:B=0,0,1\r\n" + curves},
        {"stranger first", "Gamma=1\r\nBalance R:G:B=1,1,1\r\nMatrixR R:G:B=1,0,0\r\nMatrixG R:G:B=0,1,0\r\nMatrixB R:G:B=0,0,1\r\n" + curves},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadText(&p, c.text), -1) << c.name;
        EXPECT_EQ(p.m_dBalance[2], before.m_dBalance[2]) << c.name;
    }
    // All four lines but a broken curve: the curve reader's status, nothing taken.
    EXPECT_NE(ReadText(&p, "Balance R:G:B=9,9,9\r\nMatrixR R:G:B=1,0,0\r\nMatrixG R:G:B=0,1,0\r\nMatrixB R:G:B=0,0,1\r\nNonLinearX=0\r\n"), 0);
    EXPECT_EQ(p.m_dBalance[2], 2.0);
}

TEST(QelZColorProfile, CopyKeepsEveryStage) {
    QelZColorProfile p;
    QelZCnvPolyLine tone;
    const _QELZVECTOR2 pts[3] = {{0, 0}, {0.3, 0.6}, {1, 1}};
    tone.SetPoint(pts, 3, 0);
    ASSERT_EQ(p.SetEnvironment(2.2, 4095, &tone, 100, 1, 1, 1), 0);
    ASSERT_EQ(p.SetLinearHueRotate(30), 0);
    ASSERT_EQ(p.SetAfterGamma(1.2), 0);
    QelZColorProfile q;
    q = p;
    for (const _QELZVECTOR3& c : {_QELZVECTOR3{1, 2, 3}, _QELZVECTOR3{4000, 100, 2000}}) {
        const _QELZVECTOR3 a = p.ConvertAfterGammaToneNonLinear1(Linear(p, p.ConvertFrontGammaTone(c)));
        const _QELZVECTOR3 b = q.ConvertAfterGammaToneNonLinear1(Linear(q, q.ConvertFrontGammaTone(c)));
        ExpectColour(b, a.x, a.y, a.z, 0);
    }
    q.Init();
    EXPECT_EQ(q.GetCurve(), nullptr);
    EXPECT_FALSE(q.m_bLinear);
    EXPECT_EQ(q.GetAfterGamma(), 1.0);
}

}  // namespace
