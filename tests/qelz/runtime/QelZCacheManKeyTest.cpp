#include "qelz/runtime/QelZCacheManKey.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "qelz/colour/QelZColorNonlinear.h"
#include "qelz/filter/QelZFilterObject1D.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZString.h"

namespace {

std::string Text(const QelZCacheManKey& k) {
    return static_cast<const char*>(k.GetKeyNoString());
}

QelZCacheManKey Mixed(std::initializer_list<uint32_t> values) {
    QelZCacheManKey k;
    for (uint32_t v : values) k.Append32(v);
    return k;
}

TEST(QelZCacheManKey, ByteTableIsAPermutation) {
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        EXPECT_FALSE(seen[QelZCacheManKey32::m_LUT[i]]) << i;
        seen[QelZCacheManKey32::m_LUT[i]] = true;
    }
}

TEST(QelZCacheManKey, AWordOfZeroStepsFromTheStartValue) {
    EXPECT_EQ(QelZCacheManKey32::Step(0), QelZCacheManKey32::Step(QelZCacheManKey32::kStartValue));
    EXPECT_EQ(QelZCacheManKey32::Step(0), 0x9CAED570u);
}

// Keys name files of the disk cache: these values must never change. They were computed by a
// separate implementation of the mixing rules.
TEST(QelZCacheManKey, KnownKeysForKnownInputs) {
    struct Case {
        const char* what;
        std::function<void(QelZCacheManKey&)> mix;
        uint32_t a, b;
        const char* text;
    } const cases[] = {
        {"fresh", [](QelZCacheManKey&) {}, 0, 0, "2222222222222"},
        {"Append16(1)", [](QelZCacheManKey& k) { k.Append16(1); }, 0x9caed571, 0x9cae22fb,
         "BTDK4ZGGCXPDK"},
        {"Append16(0)", [](QelZCacheManKey& k) { k.Append16(0); }, 0x9caed570, 0x9cae2287,
         "BTDK4JYGCXPDJ"},
        {"Append16(0xABCD)", [](QelZCacheManKey& k) { k.Append16(0xABCD); }, 0x9cae7ebd,
         0x9cae34fc, "BTDKNZLGCWZPX"},
        {"Set(1..7)", [](QelZCacheManKey& k) { k.Set(1, 2, 3, 4, 5, 6, 7); }, 0x24317f67,
         0x72d17f34, "97NDZ8JL54ZV9"},
        {"Set(a, x, y)", [](QelZCacheManKey& k) { k.Set(0x12345678u, 3.25, -7.0); }, 0xb15b48d3,
         0x778289e1, "9H2NBW8SPQL8M"},
        {"SetFLT64(2.5)", [](QelZCacheManKey& k) { k.SetFLT64(2.5); }, 0x5c6fa31a, 0xa1685cd3,
         "C4U4WUFG8ZASU"},
        {"SetFLT64(-1.5)", [](QelZCacheManKey& k) { k.SetFLT64(-1.5); }, 0xd72e3ba8, 0x67ac5cb4,
         "8HD4WQMDLWGXA"},
        {"SetFLT64(1e300)", [](QelZCacheManKey& k) { k.SetFLT64(1e300); }, 0x99d18659,
         0x7cee5b87, "9TVLVJYEX53LT"},
        {"SetFLT64(0.1)", [](QelZCacheManKey& k) { k.SetFLT64(0.1); }, 0xb469a08c, 0xbc31b7a9,
         "DSEFRP8U8MA6E"},
        {"Set(a, unit, x, b, c)",
         [](QelZCacheManKey& k) { k.Set(7, QelZMatrix3::m_unit, 0.5, 8, 9); }, 0x5d1596fb,
         0x139876eb, "3985QXFGKD7RV"},
        {"+=", [](QelZCacheManKey& k) {
             QelZCacheManKey other;
             other.Append16(1);
             k.Append16(2);
             k += other;
         }, 0xac374c89, 0x5e06e049, "7W3R2B8Q5GM6B"},
    };
    for (const Case& c : cases) {
        QelZCacheManKey k;
        c.mix(k);
        EXPECT_EQ(k.m_KeyA.m_nValue, c.a) << c.what;
        EXPECT_EQ(k.m_KeyB.m_nValue, c.b) << c.what;
        EXPECT_EQ(Text(k), c.text) << c.what;
    }
}

TEST(QelZCacheManKey, EquivalentMixings) {
    struct Case {
        const char* what;
        std::function<void(QelZCacheManKey&)> left, right;
    } const cases[] = {
        {"SetBoolean(1) is Append16(1)", [](QelZCacheManKey& k) { k.SetBoolean(1); },
         [](QelZCacheManKey& k) { k.Append16(1); }},
        {"SetBoolean(9) is Append16(1)", [](QelZCacheManKey& k) { k.SetBoolean(9); },
         [](QelZCacheManKey& k) { k.Append16(1); }},
        {"SetBoolean(0) is Append16(0)", [](QelZCacheManKey& k) { k.SetBoolean(0); },
         [](QelZCacheManKey& k) { k.Append16(0); }},
        {"Append32 is low then high", [](QelZCacheManKey& k) { k.Append32(0x00020001u); },
         [](QelZCacheManKey& k) { k.Append16(1); k.Append16(2); }},
        {"SetFLT64(2.0) is the integer 2", [](QelZCacheManKey& k) { k.SetFLT64(2.0); },
         [](QelZCacheManKey& k) { k.Append32(2); }},
        {"SetFLT64(2.0000000001) is the integer 2",
         [](QelZCacheManKey& k) { k.SetFLT64(2.0000000001); },
         [](QelZCacheManKey& k) { k.Append32(2); }},
        {"SetFLT64(-3.0) is the integer -3", [](QelZCacheManKey& k) { k.SetFLT64(-3.0); },
         [](QelZCacheManKey& k) { k.Append32(uint32_t(-3)); }},
        {"SetFLT64(-0.0) is the integer 0", [](QelZCacheManKey& k) { k.SetFLT64(-0.0); },
         [](QelZCacheManKey& k) { k.Append32(0); }},
        {"SetFLT64(2.5) is mantissa 625000, exponent 2",
         [](QelZCacheManKey& k) { k.SetFLT64(2.5); },
         [](QelZCacheManKey& k) { k.Append32(625000); k.Append32(2); }},
        {"SetFLT64(-0.75) is mantissa -750000, exponent 0",
         [](QelZCacheManKey& k) { k.SetFLT64(-0.75); },
         [](QelZCacheManKey& k) { k.Append32(uint32_t(-750000)); k.Append32(0); }},
        {"six mantissa digits", [](QelZCacheManKey& k) { k.SetFLT64(0.1); },
         [](QelZCacheManKey& k) { k.SetFLT64(0.1 * (1 + 1e-9)); }},
        {"+infinity", [](QelZCacheManKey& k) {
             k.SetFLT64(std::numeric_limits<double>::infinity());
         }, [](QelZCacheManKey& k) { k.Append32(0x7FFFFFFF); k.Append32(0x7FFFFFFF); }},
        {"-infinity", [](QelZCacheManKey& k) {
             k.SetFLT64(-std::numeric_limits<double>::infinity());
         }, [](QelZCacheManKey& k) { k.Append32(0x80000000u); k.Append32(0x7FFFFFFF); }},
        {"NaN", [](QelZCacheManKey& k) { k.SetFLT64(std::nan("")); },
         [](QelZCacheManKey& k) { k.Append32(0); k.Append32(0x7FFFFFFF); }},
        {"negative NaN", [](QelZCacheManKey& k) { k.SetFLT64(-std::nan("7")); },
         [](QelZCacheManKey& k) { k.SetFLT64(std::nan("")); }},
        {"Set(a, x, y)", [](QelZCacheManKey& k) { k.Set(5, 0.25, 3.0); },
         [](QelZCacheManKey& k) { k.Append32(5); k.SetFLT64(0.25); k.SetFLT64(3.0); }},
        {"Set(a, b, x, c..h)", [](QelZCacheManKey& k) { k.Set(1, 2, 0.5, 3, 4, 5, 6, 7, 8); },
         [](QelZCacheManKey& k) {
             k.Append32(1);
             k.Append32(2);
             k.SetFLT64(0.5);
             for (uint32_t v = 3; v <= 8; ++v) k.Append32(v);
         }},
        {"Set(a, b, m, x, c, d) takes columns in order",
         [](QelZCacheManKey& k) {
             _QELZMATRIX3 m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
             k.Set(10, 11, m, 0.5, 12, 13);
         },
         [](QelZCacheManKey& k) {
             k.Append32(10);
             k.Append32(11);
             for (int v = 1; v <= 9; ++v) k.SetFLT64(v);
             k.SetFLT64(0.5);
             k.Append32(12);
             k.Append32(13);
         }},
        {"adding itself", [](QelZCacheManKey& k) { k.Append16(3); k += k; },
         [](QelZCacheManKey& k) {
             k.Append16(3);
             const QelZCacheManKey copy(k);
             k.Append32(copy.m_KeyA.m_nValue);
             k.Append32(copy.m_KeyB.m_nValue);
         }},
    };
    for (const Case& c : cases) {
        QelZCacheManKey l, r;
        c.left(l);
        c.right(r);
        EXPECT_EQ(l, r) << c.what;
    }
}

// The mixing of doubles, restated with the standard library's floor and frexp, over doubles of
// every magnitude and sign (subnormal numbers, halves, values near the 32-bit limits).
TEST(QelZCacheManKey, DoublesMixAsTheLibraryRoundsThem) {
    auto reference = [](QelZCacheManKey& k, double x) {
        auto sat = [](double v) -> uint32_t {
            if (v < -2147483648.0) return 0x80000000u;
            if (v > 2147483647.0) return 0x7FFFFFFFu;
            return uint32_t(int32_t(v));
        };
        const double r = std::floor(x + 0.5);
        const double rs = double(int32_t(sat(r)));
        const double tol = std::fabs(x * 1e-10);
        if (x - tol <= rs && rs <= x + tol) {
            k.Append32(sat(r));
            return;
        }
        int e = 0;
        const double m = std::frexp(x, &e);
        const double scaled = m * 1000000.0;
        k.Append32(sat(std::floor(scaled + 1e-10)));
        k.Append32(uint32_t(e));
    };
    std::mt19937_64 rng(99);
    std::vector<double> xs = {0.5,          -0.5,         1.5,         -1.5,        2147483647.0,
                              2147483647.5, -2147483648.0, -2147483648.5, 4e9,      -4e9,
                              5e-324,       -5e-324,       2.2250738585072014e-308, 1e-300,
                              std::numeric_limits<double>::max(), 0.9999999, 1 - 1e-17};
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        xs.push_back(x);
        xs.push_back(std::ldexp(double(int64_t(rng() % 2000001) - 1000000), int(rng() % 40) - 20));
    }
    for (double x : xs) {
        QelZCacheManKey got, want;
        got.SetFLT64(x);
        reference(want, x);
        ASSERT_EQ(got, want) << x;
    }
}

TEST(QelZCacheManKey, DifferentInputsGiveDifferentKeys) {
    QelZCacheManKey fresh, no, inf, ninf, nan, big;
    no.SetBoolean(0);
    inf.SetFLT64(std::numeric_limits<double>::infinity());
    ninf.SetFLT64(-std::numeric_limits<double>::infinity());
    nan.SetFLT64(std::nan(""));
    big.SetFLT64(std::numeric_limits<double>::max());
    EXPECT_NE(no, fresh);
    EXPECT_NE(inf, ninf);
    EXPECT_NE(inf, nan);
    EXPECT_NE(inf, big);
    EXPECT_NE(ninf, nan);
    QelZCacheManKey two, twoAndAHair;
    two.SetFLT64(2.0);
    twoAndAHair.SetFLT64(2.000001);
    EXPECT_NE(two, twoAndAHair);
    // A transposed matrix is another key.
    _QELZMATRIX3 m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    _QELZMATRIX3 t{{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}};
    QelZCacheManKey km, kt;
    km.Set(1, m, 0.0, 2, 3);
    kt.Set(1, t, 0.0, 2, 3);
    EXPECT_NE(km, kt);
    // The order of the values matters.
    EXPECT_NE(Mixed({1, 2}), Mixed({2, 1}));
}

// --- Text form -------------------------------------------------------------------------------------

TEST(QelZCacheManKey, TextRoundTripOfRandomKeys) {
    std::mt19937 rng(20240611u);
    QelZCacheManKey k, back;
    for (int i = 0; i < 2000; ++i) {
        k.m_KeyA.m_nValue = rng();
        k.m_KeyB.m_nValue = rng();
        if (i == 0) k.m_KeyA.m_nValue = k.m_KeyB.m_nValue = 0xFFFFFFFFu;
        const std::string text = Text(k);
        ASSERT_EQ(text.size(), 13u);
        ASSERT_EQ(back.SetKeyNoString(text.c_str()), 0) << text;
        ASSERT_EQ(back, k) << text;
    }
    EXPECT_EQ(Text(k), Text(back));
}

TEST(QelZCacheManKey, TextOfTheExtremes) {
    QelZCacheManKey k;
    ASSERT_EQ(k.SetKeyNoString("2222222222222"), 0);
    EXPECT_EQ(k.m_KeyA.m_nValue, 0u);
    EXPECT_EQ(k.m_KeyB.m_nValue, 0u);
    k.m_KeyA.m_nValue = k.m_KeyB.m_nValue = 0xFFFFFFFFu;
    EXPECT_EQ(Text(k), "HZZZZZZZZZZZZ");
    k.m_KeyA.m_nValue = 1;
    k.m_KeyB.m_nValue = 0;
    EXPECT_EQ(Text(k), "2222222222223");
    k.m_KeyA.m_nValue = 0;
    k.m_KeyB.m_nValue = 0x80000000u;
    EXPECT_EQ(Text(k), "A222222222222");

    // Characters after the thirteenth are ignored; a first character beyond index 15 loses its
    // top bit.
    ASSERT_EQ(k.SetKeyNoString("2222222222223 and more"), 0);
    EXPECT_EQ(k.m_KeyA.m_nValue, 1u);
    ASSERT_EQ(k.SetKeyNoString("Z222222222222"), 0);
    EXPECT_EQ(Text(k), "H222222222222");
}

TEST(QelZCacheManKey, ForeignTextsAreRejectedAndLeaveTheKey) {
    const char* const bad[] = {
        nullptr,         "",              "222222222222",  "I222222222222", "2222O22222222",
        "222222222222 ", "0222222222222", "2222221222222", "22222a2222222", "222222222222z",
        "22222-2222222",
    };
    QelZCacheManKey k;
    k.Append16(77);
    const QelZCacheManKey before(k);
    for (const char* t : bad) {
        EXPECT_EQ(k.SetKeyNoString(t), -1) << (t ? t : "(null)");
        EXPECT_EQ(k, before) << (t ? t : "(null)");
    }
}

// --- Kernels and colour curves ---------------------------------------------------------------------

TEST(QelZCacheManKey, FilterKernels) {
    struct Case {
        const char* what;
        std::vector<int32_t> coefficients;
        uint8_t mixed;
    } const cases[] = {
        {"empty", {}, 0},          {"one coefficient", {5}, 0}, {"zero sum", {1, -1}, 0},
        {"negative sum", {-1, -2}, 0}, {"1 2 1", {1, 2, 1}, 1},
    };
    for (const Case& c : cases) {
        QelZFilterObject1D kernel;
        ASSERT_EQ(kernel.Set(c.coefficients.data(), int32_t(c.coefficients.size()), -1), 0);
        QelZCacheManKey k;
        EXPECT_EQ(k.SetFilterObject1D(kernel), c.mixed) << c.what;
        if (!c.mixed) {
            EXPECT_EQ(k, QelZCacheManKey()) << c.what;
        }
    }
    QelZFilterObject1D kernel;
    const int32_t taps[] = {1, 2, 1};
    kernel.Set(taps, 3, -1);
    QelZCacheManKey k;
    k.SetFilterObject1D(kernel);
    EXPECT_EQ(k, Mixed({4, 1, 1, 2, 1}));  // sum, centre, coefficients
    EXPECT_EQ(Text(k), "2D9NVCCL6CM79");
}

TEST(QelZCacheManKey, NonlinearTables) {
    QelZColorNonlinear n;
    QelZCacheManKey k;
    k.SetNonLinear(n);
    EXPECT_EQ(k, QelZCacheManKey());

    const _QELZVECTOR2 b[] = {{0, 0}, {0.5, 0.25}, {1, 1}};
    const _QELZVECTOR2 r[] = {{0, 0}, {1, 1}};
    ASSERT_EQ(n.m_CnvB.SetPoint(b, 3, 0), 0);
    ASSERT_EQ(n.m_CnvR.SetPoint(r, 2, 0), 0);
    k.SetNonLinear(n);
    QelZCacheManKey expected;
    for (const _QELZVECTOR2& p : b) {
        expected.SetFLT64(p.x);
        expected.SetFLT64(p.y);
    }
    for (const _QELZVECTOR2& p : r) {
        expected.SetFLT64(p.x);
        expected.SetFLT64(p.y);
    }
    EXPECT_EQ(k, expected);
    EXPECT_EQ(Text(k), "BYU5VZYUXT93F");

    // Steps at the ends are mixed as the curve evens them.
    QelZColorNonlinear stepped;
    const _QELZVECTOR2 g[] = {{0, 0.3}, {0, 0.1}, {0, 0.2}, {1, 0.7}, {1, 0.9}};
    ASSERT_EQ(stepped.m_CnvG.SetPoint(g, 5, 0), 0);
    QelZCacheManKey ks, ke;
    ks.SetNonLinear(stepped);
    for (const _QELZVECTOR2& p :
         {_QELZVECTOR2{0, 0.3}, {0, 0.1}, {0, 0.1}, {1, 0.9}, {1, 0.9}}) {
        ke.SetFLT64(p.x);
        ke.SetFLT64(p.y);
    }
    EXPECT_EQ(ks, ke);
}

}  // namespace
