#include "qelz/colour/QelZColorUCS.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorCIE.h"

namespace {

_QELZMATRIX3 Unit() {
    QelZMatrix3 m;
    m.SetUnit();
    return m;
}

QelZObjContainer<QelZColorUCS> Make(int32_t white) {
    QelZObjContainer<QelZColorUCS> h(new QelZColorUCS);
    EXPECT_EQ(0, h->Set(Unit(), white));
    return h;
}

_QELZPIXEL48 Px(int r, int g, int b) { return _QELZPIXEL48{uint16_t(b), uint16_t(g), uint16_t(r)}; }

using Forward = int16_t (QelZColorUCS::*)(const _QELZPIXEL48*, _QELZPIXEL48UCS*, int32_t) const;
using Reverse = int16_t (QelZColorUCS::*)(const _QELZPIXEL48UCS*, _QELZPIXEL48*, int32_t) const;

TEST(QelZColorUCS, BlackGreysAndTheGridAgainstDoubles) {
    for (int32_t white : {4095, 16383}) {
        auto h = Make(white);
        const QelZColorUCS& c = *h;
        _QELZVECTOR2 prim[3], wp;
        QelZColorCIE::GetsRGB(prim, &wp);
        _QELZMATRIX3 m;
        QelZColorCIE::CalcvRGB2XYZMatrix(&m, prim, wp, 0);
        const double uw = 4 * wp.x / (-2 * wp.x + 12 * wp.y + 3);
        const double vw = 9 * wp.y / (-2 * wp.x + 12 * wp.y + 3);
        for (int f = 0; f < 2; ++f) {
            // The direct form first, then the plain one.
            const Forward forward = f == 0 ? &QelZColorUCS::ConvertHS : &QelZColorUCS::Convert;
            const Reverse reverse = f == 0 ? &QelZColorUCS::RconvertHS : &QelZColorUCS::Rconvert;
            const _QELZPIXEL48 black = Px(0, 0, 0);
            _QELZPIXEL48UCS o;
            (c.*forward)(&black, &o, 1);
            EXPECT_EQ(0, o.L);
            EXPECT_EQ(0, o.du);
            EXPECT_EQ(0, o.dv);
            const _QELZPIXEL48UCS zero{0, 0, 0};
            _QELZPIXEL48 back = Px(5, 5, 5);
            (c.*reverse)(&zero, &back, 1);
            EXPECT_EQ(0, back.r + back.g + back.b);
            // Greys keep the white's chromaticity: within 2 for the direct form; the plain one
            // truncates x and y to 1/65536 first and may be one unit further off.
            // The plain form also limits X, Y and Z to 8192 pixel units, past which greys
            // lose their balance.
            const int limit = f == 0 ? 2 : 3;
            const int top = f == 0 ? 2 * white : std::min(2 * white, 7600);
            for (int v = 1; v <= top; v += 3) {
                const _QELZPIXEL48 grey = Px(v, v, v);
                (c.*forward)(&grey, &o, 1);
                ASSERT_LE(std::abs(o.du), limit) << f << " " << v;
                ASSERT_LE(std::abs(o.dv), limit) << f << " " << v;
            }
        }
        int worstBack = 0;
        for (int ir = 0; ir < 17; ++ir)
            for (int ig = 0; ig < 17; ++ig)
                for (int ib = 0; ib < 17; ++ib) {
                    const int r = ir * white * 2 / 16, g = ig * white * 2 / 16, b = ib * white * 2 / 16;
                    const _QELZPIXEL48 p = Px(r, g, b);
                    _QELZPIXEL48UCS hs, asmv, plain;
                    c.ConvertHS(&p, &hs, 1);
                    c.ConvertHS_ASM(&p, &asmv, 1);
                    ASSERT_EQ(0, std::memcmp(&hs, &asmv, sizeof hs));
                    c.Convert(&p, &plain, 1);
                    const double X = m.At(0, 0) * r + m.At(1, 0) * g + m.At(2, 0) * b;
                    const double Y = m.At(0, 1) * r + m.At(1, 1) * g + m.At(2, 1) * b;
                    const double Z = m.At(0, 2) * r + m.At(1, 2) * g + m.At(2, 2) * b;
                    if (Y > 2.0 * white - 0.25 || r + g + b == 0) continue;
                    const double t = Y / white;
                    auto lstar = [](double t) {
                        return t > 0.008856 ? 116 * std::cbrt(t) - 16 : t * 903.296295513077;
                    };
                    const double dL = std::max(std::fabs(lstar(t + 0.25 / white) - lstar(t)),
                                               std::fabs(lstar(std::max(0.0, t - 0.25 / white)) - lstar(t)));
                    const double D = X + 15 * Y + 3 * Z;
                    const double du = (4 * X / D - uw) * 65536, dv = (9 * Y / D - vw) * 65536;
                    const bool plainInRange = std::max({X, Y, Z}) < 8191;
                    for (const _QELZPIXEL48UCS* o : {&hs, &plain}) {
                        if (o == &plain && !plainInRange) continue;
                        ASSERT_LE(std::fabs(o->L / 256.0 - lstar(t)), 1.0 / 256 + dL) << r << " " << g << " " << b;
                        ASSERT_LE(std::fabs(o->du - std::max(-32768.0, std::min(32767.0, du))), 3) << r << " " << g << " " << b;
                        ASSERT_LE(std::fabs(o->dv - std::max(-32768.0, std::min(32767.0, dv))), 3) << r << " " << g << " " << b;
                    }
                    if (Y < 1.72 * white) {
                        _QELZPIXEL48 back;
                        c.RconvertHS(&hs, &back, 1);
                        worstBack = std::max({worstBack, std::abs(back.r - r), std::abs(back.g - g),
                                              std::abs(back.b - b)});
                    }
                }
        EXPECT_LE(worstBack, 2 + white / 500) << white;
    }
}

TEST(QelZColorUCS, LimitsOfTheReverseForms) {
    auto h = Make(4095);
    const QelZColorUCS& c = *h;
    // u' and v' are held to 128 .. 65535 and 1024 .. 65535 before use.
    struct Case {
        _QELZPIXEL48UCS in, same;
    };
    const int32_t wu = c.m_WhiteuINT, wv = c.m_WhitevINT;
    const Case cases[] = {
        {{12800, int16_t(-32768), 0}, {12800, int16_t(128 - wu), 0}},
        {{12800, 0, int16_t(-32768)}, {12800, 0, int16_t(1024 - wv)}},
        {{12800, int16_t(-wu), int16_t(-wv)}, {12800, int16_t(128 - wu), int16_t(1024 - wv)}},
    };
    for (const Reverse rev : {Reverse(&QelZColorUCS::RconvertHS), Reverse(&QelZColorUCS::Rconvert)}) {
        for (const Case& cs : cases) {
            _QELZPIXEL48 a, b;
            (c.*rev)(&cs.in, &a, 1);
            (c.*rev)(&cs.same, &b, 1);
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        }
    }
    // A 4X row not below the X + 15Y + 3Z row gives u' 65535, so du is limited to 32767.
    QelZColorUCS odd(c);
    for (int i = 0; i < 3; ++i) odd.m_HSMatrixINT.m[3 + i] = odd.m_HSMatrixINT.m[i] + 1;
    const _QELZPIXEL48 p = Px(1000, 1000, 1000);
    _QELZPIXEL48UCS o;
    odd.ConvertHS(&p, &o, 1);
    EXPECT_EQ(32767, o.du);
    // Refusals and an unchanged second Set.
    QelZColorUCS fresh;
    EXPECT_EQ(-1, fresh.Set(Unit(), 0));
    ASSERT_EQ(0, fresh.Set(Unit(), 4095));
    const uint16_t* lut = fresh.m_LUTL.GetData();
    ASSERT_EQ(0, fresh.Set(Unit(), 4095));
    EXPECT_EQ(lut, fresh.m_LUTL.GetData());
    EXPECT_EQ(0, std::memcmp(c.m_LUTL.GetData(), fresh.m_LUTL.GetData(), 8 * 4095 * 2));
}

TEST(QelZColorUCSServer, SharesAndDropsAfterEightOthers) {
    QelZObjContainer<QelZColorUCS> a, b;
    ASSERT_EQ(0, QelZColorUCSServer::GetUCSConv(&a, Unit(), 2000));
    ASSERT_EQ(0, QelZColorUCSServer::GetUCSConv(&b, Unit(), 2000));
    EXPECT_EQ(a.Get(), b.Get());
    for (int i = 1; i <= 8; ++i) {
        QelZObjContainer<QelZColorUCS> h;
        ASSERT_EQ(0, QelZColorUCSServer::GetUCSConv(&h, Unit(), 2000 + i));
    }
    EXPECT_EQ(2, a.GetRefCount());  // a and b only: no longer cached
    QelZObjContainer<QelZColorUCS> again;
    ASSERT_EQ(0, QelZColorUCSServer::GetUCSConv(&again, Unit(), 2000));
    EXPECT_NE(a.Get(), again.Get());
    const _QELZPIXEL48 p = Px(700, 300, 900);
    _QELZPIXEL48UCS o1, o2;
    a->ConvertHS(&p, &o1, 1);
    again->ConvertHS(&p, &o2, 1);
    EXPECT_EQ(0, std::memcmp(&o1, &o2, sizeof o1));
}

}  // namespace
