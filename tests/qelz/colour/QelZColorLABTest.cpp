#include "qelz/colour/QelZColorLAB.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"

namespace {

_QELZMATRIX3 Unit() {
    QelZMatrix3 m;
    m.SetUnit();
    return m;
}

QelZObjContainer<QelZColorLAB> Make(int32_t white) {
    QelZObjContainer<QelZColorLAB> h(new QelZColorLAB);
    EXPECT_EQ(0, h->Set(Unit(), white));
    return h;
}

_QELZPIXEL48 Px(int r, int g, int b) { return _QELZPIXEL48{uint16_t(b), uint16_t(g), uint16_t(r)}; }

// L*, a*, b* of linear sRGB values by the converter's formulas in double precision: the
// threshold 0.008856 with the slope and kappa derived from it, the white of level W having
// Y = W, and greys mapping to XYZ = 3 v (x, y, 1 - x - y) of the white.
struct Reference {
    explicit Reference(double w) {
        _QELZVECTOR2 prim[3], white;
        QelZColorCIE::GetsRGB(prim, &white);
        QelZColorCIE::CalcvRGB2XYZMatrix(&m, prim, white, 0);
        const double x = white.x, y = white.y;
        wx = x * w / y;
        wy = w;
        wz = (1 - x - y) * w / y;
    }
    static double F(double t) {
        const double kappa = (116.0 * std::cbrt(0.008856) - 16.0) / 0.008856;
        return t > 0.008856 ? std::cbrt(t) : kappa / 116.0 * t + 16.0 / 116.0;
    }
    void XYZ(double r, double g, double b, double* X, double* Y, double* Z) const {
        *X = m.At(0, 0) * r + m.At(1, 0) * g + m.At(2, 0) * b;
        *Y = m.At(0, 1) * r + m.At(1, 1) * g + m.At(2, 1) * b;
        *Z = m.At(0, 2) * r + m.At(1, 2) * g + m.At(2, 2) * b;
    }
    void Lab(double X, double Y, double Z, double* L, double* a, double* b) const {
        const double fx = F(X / wx), fy = F(Y / wy), fz = F(Z / wz);
        *L = 116.0 * fy - 16.0;
        *a = 500.0 * (fx - fy);
        *b = 200.0 * (fy - fz);
    }
    // How far L*, a* and b* move when X, Y and Z each move by up to one forward table step
    // (a quarter pixel unit), the sum of the separate moves.
    void StepBound(double X, double Y, double Z, double* dL, double* dA, double* dB) const {
        double L, A, B;
        Lab(X, Y, Z, &L, &A, &B);
        *dL = *dA = *dB = 0;
        for (int c = 0; c < 3; ++c) {
            double mL = 0, mA = 0, mB = 0;
            for (double s : {-0.25, 0.25}) {
                double v[3] = {X, Y, Z};
                v[c] = std::max(0.0, v[c] + s);
                double L2, A2, B2;
                Lab(v[0], v[1], v[2], &L2, &A2, &B2);
                mL = std::max(mL, std::fabs(L2 - L));
                mA = std::max(mA, std::fabs(A2 - A));
                mB = std::max(mB, std::fabs(B2 - B));
            }
            *dL += mL;
            *dA += mA;
            *dB += mB;
        }
    }
    _QELZMATRIX3 m;
    double wx, wy, wz;
};

TEST(QelZColorLAB, GreysBlackAndWhiteLevel) {
    auto h = Make(4095);
    const _QELZPIXEL48 in[] = {Px(0, 0, 0), Px(4095, 4095, 4095)};
    _QELZPIXEL48LAB out[2];
    h->Convert(in, out, 2);
    EXPECT_EQ(0, out[0].L);
    EXPECT_EQ(0, out[0].a);
    EXPECT_EQ(0, out[0].b);
    EXPECT_EQ(25471, out[1].L);
    const _QELZPIXEL48LAB black{0, 0, 0};
    _QELZPIXEL48 back = Px(9, 9, 9);
    h->Rconvert(&black, &back, 1);
    EXPECT_EQ(0, back.r);
    EXPECT_EQ(0, back.g);
    EXPECT_EQ(0, back.b);
    // Greys up to the white level: a and b within 2 of 0, beyond the spread that one table step
    // of X, Y and Z gives (which dominates in the darkest tones: the tables step by a quarter
    // pixel unit, so dark greys of low levels show several units of a and b).
    for (int32_t white : {255, 4095, 16383, 30000}) {
        auto c = Make(white);
        const Reference ref(white);
        int prevL = -1;
        int exact = 0;
        for (int v = 0; v <= white; ++v) {
            const _QELZPIXEL48 p = Px(v, v, v);
            _QELZPIXEL48LAB o;
            c->Convert(&p, &o, 1);
            double X, Y, Z, dL, dA, dB;
            ref.XYZ(v, v, v, &X, &Y, &Z);
            ref.StepBound(X, Y, Z, &dL, &dA, &dB);
            ASSERT_LE(std::abs(o.a), 2 + dA * 128) << white << " " << v;
            ASSERT_LE(std::abs(o.b), 2 + dB * 128) << white << " " << v;
            if (std::abs(o.a) <= 2 && std::abs(o.b) <= 2) ++exact;
            ASSERT_GE(int(o.L), prevL) << white << " " << v;  // lightness never drops
            prevL = o.L;
        }
        // From a tenth of the level up, nearly every grey is within 2 outright.
        if (white >= 4095) {
            EXPECT_GE(exact, white * 6 / 10) << white;
        }
    }
}

TEST(QelZColorLAB, GridAgreesWithDoubleReferenceAndRoundTrips) {
    for (int32_t white : {4095, 16383}) {
        auto h = Make(white);
        const Reference ref(white);
        double worstL = 0, worstAB = 0;
        int worstBack = 0;
        int inside = 0;
        for (int ir = 0; ir < 17; ++ir)
            for (int ig = 0; ig < 17; ++ig)
                for (int ib = 0; ib < 17; ++ib) {
                    const int r = std::min(65535, ir * white * 2 / 16);
                    const int g = std::min(65535, ig * white * 2 / 16);
                    const int b = std::min(65535, ib * white * 2 / 16);
                    const _QELZPIXEL48 p = Px(r, g, b);
                    _QELZPIXEL48LAB o;
                    h->Convert(&p, &o, 1);
                    double X, Y, Z, L, A, B;
                    ref.XYZ(r, g, b, &X, &Y, &Z);
                    // The tables reach X, Y and Z of twice the white level: beyond, the last
                    // entry limits them (checked separately).
                    if (std::max({X, Y, Z}) > 2.0 * white - 0.25) continue;
                    ++inside;
                    ref.Lab(X, Y, Z, &L, &A, &B);
                    double dL, dA, dB;
                    ref.StepBound(X, Y, Z, &dL, &dA, &dB);
                    const double eL = std::fabs(o.L / 256.0 - std::max(0.0, L));
                    const double eA = std::fabs(o.a / 128.0 - A);
                    const double eB = std::fabs(o.b / 128.0 - B);
                    ASSERT_LE(eL, 1.0 / 256 + dL) << r << " " << g << " " << b;
                    ASSERT_LE(eA, 2.0 / 128 + dA) << r << " " << g << " " << b;
                    ASSERT_LE(eB, 2.0 / 128 + dB) << r << " " << g << " " << b;
                    worstL = std::max(worstL, eL - dL);
                    worstAB = std::max(worstAB, std::max(eA - dA, eB - dB));

                    // Back to RGB: within the round trip's quantisation (one step of the
                    // reverse tables, carried through the inverse matrix).
                    _QELZPIXEL48 back;
                    h->Rconvert(&o, &back, 1);
                    const int e = std::max({std::abs(back.r - r), std::abs(back.g - g),
                                            std::abs(back.b - b)});
                    // The reverse X table reaches fx 1.2, X of 1.728 times the white's.
                    if (X < 1.72 * ref.wx) worstBack = std::max(worstBack, e);
                }
        EXPECT_GT(inside, 2000) << white;
        (void)worstL;
        (void)worstAB;
        // The forward tables step by a quarter pixel unit and the reverse ones by 1/256 of L*
        // and 1/64000 of fx; carried through the inverse matrix that is a few pixel units,
        // growing with the level.
        EXPECT_LE(worstBack, 2 + white / 2000) << white;
    }
}
}  // namespace
