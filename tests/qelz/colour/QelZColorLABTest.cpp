#include "qelz/colour/QelZColorLAB.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

TEST(QelZColorLAB, LimitsAtTheEndsOfTheTables) {
    auto h = Make(4095);
    const QelZColorLAB& c = *h;
    // Forward indexes of 16.16 row values.
    struct Row {
        int64_t row;
        int32_t index;
    };
    const Row rows[] = {
        {0, 0},
        {8191, 0},
        {8192, 1},
        {-1, 0},
        {-5000000, 0},                // negative row values (negative coefficients)
        {int64_t(16384) * 100, 100},
        {2147475454, c.m_LUTMax},     // beyond the table: its last entry
        {2147475455, c.m_LUTMax},
        {int64_t(1) << 40, c.m_LUTMax},
        {-(int64_t(1) << 40), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(r.index, c.LUTIndex(r.row)) << r.row;

    // A colour whose X lies beyond the tables converts as the one at their end.
    _QELZPIXEL48 far[2] = {Px(65535, 65535, 65535), Px(65535, 65535, 60000)};
    _QELZPIXEL48LAB o[2];
    c.Convert(far, o, 2);
    EXPECT_EQ(o[0].L, o[1].L);
    EXPECT_EQ(o[0].a, o[1].a);
    EXPECT_EQ(c.m_LUTL[c.m_LUTMax], o[0].L);

    // a and b that push the X or Z index below 0 use index 0. (L, 16 bits, never passes the
    // last reverse entry, 76799.)
    struct Back {
        _QELZPIXEL48LAB in, same;
    };
    const Back backs[] = {
        {{2560, -32768, 0}, {2560, -20000, 0}},
        {{2560, 0, 32767}, {2560, 0, 10000}},
    };
    for (const Back& b : backs) {
        _QELZPIXEL48 x, y;
        c.Rconvert(&b.in, &x, 1);
        c.Rconvert(&b.same, &y, 1);
        EXPECT_EQ(x.r, y.r);
        EXPECT_EQ(x.g, y.g);
        EXPECT_EQ(x.b, y.b);
    }

    // In-place runs, and counts of 0 or less leave the run alone.
    std::vector<_QELZPIXEL48> run = {Px(100, 200, 300), Px(4095, 0, 17)};
    std::vector<_QELZPIXEL48LAB> lab(2);
    c.Convert(run.data(), lab.data(), 2);
    static_assert(sizeof(_QELZPIXEL48) == sizeof(_QELZPIXEL48LAB), "same size");
    std::vector<_QELZPIXEL48> inplace = run;
    c.Convert(inplace.data(), reinterpret_cast<_QELZPIXEL48LAB*>(inplace.data()), 2);
    EXPECT_EQ(0, std::memcmp(inplace.data(), lab.data(), 12));
    const std::vector<_QELZPIXEL48> before = inplace;
    c.Convert(inplace.data(), reinterpret_cast<_QELZPIXEL48LAB*>(inplace.data()), 0);
    c.Rconvert(lab.data(), inplace.data(), -3);
    EXPECT_EQ(0, std::memcmp(inplace.data(), before.data(), 12));
}

TEST(QelZColorLAB, SetRefusesAndKeepsWhatItNeedNotRebuild) {
    _QELZVECTOR2 prim[3], white;
    QelZColorCIE::GetsRGB(prim, &white);
    QelZColorLAB c;
    EXPECT_EQ(-1, c.Set(prim, 0));  // empty tables would be read by Convert
    EXPECT_EQ(-1, c.Set(prim, -5));
    ASSERT_EQ(0, c.Set(prim, 4095));
    const uint16_t* lut = c.m_LUTL.GetData();
    const QelZMatrix3INT32S m = c.m_RGB2XYZINT;
    ASSERT_EQ(0, c.Set(prim, 4095));  // unchanged: neither tables nor matrices are rebuilt
    EXPECT_EQ(lut, c.m_LUTL.GetData());
    EXPECT_EQ(0, std::memcmp(m.m, c.m_RGB2XYZINT.m, sizeof m.m));
    const _QELZVECTOR2 collinear[3] = {{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}};
    EXPECT_EQ(-10101, c.Set(collinear, 4095));
    EXPECT_EQ(0, std::memcmp(m.m, c.m_RGB2XYZINT.m, sizeof m.m));
    ASSERT_EQ(0, c.Set(prim, 255));
    EXPECT_EQ(8 * 255 - 1, c.m_LUTMax);

    // 16.16 entries outside the 32-bit range saturate.
    QelZMatrix3 big;
    big.At(0, 0) = 40000.0;
    big.At(1, 0) = -40000.0;
    big.At(2, 2) = 1.5;
    QelZMatrix3INT32S fixed;
    fixed = big;
    EXPECT_EQ(INT32_MAX, fixed.m[0]);
    EXPECT_EQ(INT32_MIN, fixed.m[1]);
    EXPECT_EQ(98304, fixed.m[8]);
    EXPECT_EQ(0, fixed.m[4]);
}

_QELZMATRIX3 Scaled(double s) {
    QelZMatrix3 m;
    m.SetUnit();
    m.At(0, 0) = s;
    return m;
}

TEST(QelZColorLABServer, SharesConvertersAndKeepsTheEightLatest) {
    QelZObjContainer<QelZColorLAB> a, b, c;
    ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&a, Unit(), 4095));
    ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&b, Unit(), 4095));
    EXPECT_EQ(a.Get(), b.Get());
    ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&c, Unit(), 4096));
    EXPECT_NE(a.Get(), c.Get());
    EXPECT_EQ(8 * 4096 - 1, c->m_LUTMax);

    // Nine further distinct requests push the first converter out; its holder keeps it.
    QelZObjContainer<QelZColorLAB> first;
    ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&first, Scaled(0.9), 1000));
    for (int i = 1; i <= 8; ++i) {
        QelZObjContainer<QelZColorLAB> h;
        ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&h, Scaled(0.9 - i * 0.01), 1000));
    }
    EXPECT_EQ(8, QelZColorLABServer::m_CacheMan.GetCount());
    EXPECT_EQ(1, first.GetRefCount());  // no longer cached
    const _QELZPIXEL48 p = Px(500, 400, 300);
    _QELZPIXEL48LAB o1, o2;
    first->Convert(&p, &o1, 1);
    QelZObjContainer<QelZColorLAB> again;
    ASSERT_EQ(0, QelZColorLABServer::GetLABConv(&again, Scaled(0.9), 1000));
    EXPECT_NE(first.Get(), again.Get());
    again->Convert(&p, &o2, 1);
    EXPECT_EQ(0, std::memcmp(&o1, &o2, sizeof o1));

    // A failing Set leaves the caller's holder and the cache alone.
    QelZMatrix3 singular;
    QelZObjContainer<QelZColorLAB> kept = a;
    EXPECT_NE(0, QelZColorLABServer::GetLABConv(&kept, singular, 4095));
    EXPECT_EQ(a.Get(), kept.Get());
    EXPECT_EQ(-1, QelZColorLABServer::GetLABConv(&kept, Unit(), 0));
    EXPECT_EQ(a.Get(), kept.Get());
    EXPECT_EQ(8, QelZColorLABServer::m_CacheMan.GetCount());
}

TEST(QelZColorLABServer, EightThreadsGetConvertersThatConvertIdentically) {
    const int32_t levels[] = {4095, 4095, 4095, 4095, 1023, 1023, 16383, 255};
    std::vector<_QELZPIXEL48> px;
    for (int i = 0; i < 64; ++i) px.push_back(Px(i * 997 % 16384, i * 613 % 16384, i * 271 % 16384));
    // Expected results, from converters made directly.
    std::vector<std::vector<_QELZPIXEL48LAB>> expect;
    for (int32_t w : levels) {
        auto h = Make(w);
        std::vector<_QELZPIXEL48LAB> o(px.size());
        h->Convert(px.data(), o.data(), int32_t(px.size()));
        expect.push_back(o);
    }
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                const int k = (t + round) % 8;
                QelZObjContainer<QelZColorLAB> h;
                if (QelZColorLABServer::GetLABConv(&h, Unit(), levels[k]) != 0) {
                    ++bad;
                    continue;
                }
                std::vector<_QELZPIXEL48LAB> o(px.size());
                h->Convert(px.data(), o.data(), int32_t(px.size()));
                if (std::memcmp(o.data(), expect[size_t(k)].data(), o.size() * sizeof o[0]) != 0)
                    ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, bad.load());
}

}  // namespace
