#include "qelz/colour/QelZColorConvert.h"

#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/colour/QelZGammaScaleConvert.h"

namespace {

struct Px {
    int b, g, r, a;
};

void ExpectPixel(const _QELZPIXEL32& p, Px want) {
    EXPECT_EQ(p.b, want.b);
    EXPECT_EQ(p.g, want.g);
    EXPECT_EQ(p.r, want.r);
    EXPECT_EQ(p.a, want.a);
}

_QELZPIXEL64 P64(uint16_t b, uint16_t g, uint16_t r, uint16_t a) { return _QELZPIXEL64{b, g, r, a}; }

TEST(QelZColorConvert, NewConverterOnlyLimitsToBytes) {
    const QelZColorConvert c;
    ExpectPixel(c.ConvertTo32(P64(0, 100, 255, 65535)), {0, 100, 255, 255});
    ExpectPixel(c.ConvertTo32(_QELZPIXEL256F{-3.0, 254.99, 256.0, 12.7}), {0, 254, 255, 12});
}

// The front stage maps the colour channels, the alpha channel only limited unless its own
// stage is on; results are truncated, not rounded.
TEST(QelZColorConvert, FrontAndAlphaStages) {
    struct Case {
        double power, a, b;
        _QELZPIXEL64 in;
        bool alpha;
        Px want;
    };
    const Case cases[] = {
        {1.0, 0, 65535, P64(65535, 32768, 0, 65535), false, {255, 127, 0, 255}},
        {1.0, 0, 65535, P64(65535, 32768, 0, 300), false, {255, 127, 0, 255}},
        {1.0, 0, 65535, P64(65535, 32768, 0, 32768), true, {255, 127, 0, 127}},
        // Black and white levels: 4096 gives 0, 61440 gives 255, linear between.
        {1.0, 4096, 61440, P64(4096, 61440, 32768, 0), false, {0, 255, 127, 0}},
        {1.0, 4096, 61440, P64(100, 65535, 4097, 0), false, {0, 255, 0, 0}},
        // Squared curve through the table: 32768 -> 16384.x of 65535 -> 63.75.
        {2.0, 0, 65535, P64(32768, 65535, 1, 0), false, {63, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        QelZColorConvert conv;
        ASSERT_EQ(conv.SetFrontGammaScale(c.power, c.a, c.b, 0, 255), 0);
        if (c.alpha) {
            ASSERT_EQ(conv.SetScaleA(0, 65535, 0, 255), 0);
        }
        SCOPED_TRACE(c.power * 1e6 + c.a);
        ExpectPixel(conv.ConvertTo32(c.in), c.want);
    }
}

TEST(QelZColorConvert, MatrixActsOnTheRowVector) {
    QelZColorConvert conv;
    conv.m_bMatrix = true;
    // Only the element of row 0 and column 1: output channel 1 is input channel 0.
    conv.m_Matrix = _QELZMATRIX3{{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}};
    ASSERT_EQ(conv.m_Matrix.At(0, 1), 1.0);
    ExpectPixel(conv.ConvertTo32(P64(10, 20, 30, 40)), {0, 10, 0, 40});
}

TEST(QelZColorConvert, RunEqualsSinglePixels) {
    QelZColorConvert conv;
    ASSERT_EQ(conv.SetFrontGammaScale(2.2, 512, 60000, 0, 255), 0);
    ASSERT_EQ(conv.SetScaleA(0, 4095, 0, 255), 0);
    std::vector<_QELZPIXEL64> in;
    for (uint32_t i = 0; i < 500; ++i)
        in.push_back(P64(uint16_t(i * 131), uint16_t(i * 7919), uint16_t(65535 - i * 97), uint16_t(i * 9)));
    std::vector<_QELZPIXEL32> out(in.size());
    ASSERT_EQ(conv.ConvertTo32(out.data(), in.data(), int32_t(in.size())), 0);
    for (size_t i = 0; i < in.size(); ++i) {
        const _QELZPIXEL32 one = conv.ConvertTo32(in[i]);
        ASSERT_TRUE(one == out[i]) << i;
    }
}

TEST(QelZColorConvert, DupKeepsConvertingAfterItsSourceChangesOrGoes) {
    auto src = std::make_unique<QelZColorConvert>();
    ASSERT_EQ(src->SetFrontGammaScale(2.2, 0, 65535, 0, 255), 0);
    ASSERT_EQ(src->SetScaleA(0, 65535, 0, 255), 0);
    const _QELZPIXEL64 in = P64(1000, 20000, 40000, 30000);
    const _QELZPIXEL32 before = src->ConvertTo32(in);
    std::unique_ptr<QelZColorConvert> dup(src->Dup());
    ASSERT_NE(dup, nullptr);
    ASSERT_EQ(src->SetFrontGammaScale(1.0, 0, 255, 0, 255), 0);
    EXPECT_FALSE(src->ConvertTo32(in) == before);
    src.reset();
    EXPECT_TRUE(dup->ConvertTo32(in) == before);
    QelZColorConvert copy(*dup);
    EXPECT_TRUE(copy.ConvertTo32(in) == before);
}

TEST(QelZColorConvert, NotStoredAndNoReverse) {
    QelZColorConvert conv;
    EXPECT_EQ(conv.WriteTo(nullptr), -1);
    EXPECT_EQ(conv.ReadFrom(nullptr), -1);
    const _QELZPIXEL64 z = conv.ConvertTo64(_QELZPIXEL32{1, 2, 3, 4});
    EXPECT_EQ(z.b | z.g | z.r | z.a, 0);
}

TEST(QelZGammaScaleConvert, LimitsTablesAndRanges) {
    QelZGammaScaleConvert g;
    // Equal ranges and a linear curve only limit.
    ASSERT_EQ(g.SetGammaScale(1.0, 10, 200, 10, 200, 16), 0);
    EXPECT_FALSE(g.IsActive());
    EXPECT_EQ(g.Convert(-5), 10.0);
    EXPECT_EQ(g.Convert(300), 200.0);
    EXPECT_EQ(g.Convert(77.5), 77.5);
    EXPECT_EQ(g.GetTableCount(), 0);

    ASSERT_EQ(g.SetGammaScale(2.2, 0, 4087, 0, 65535, 4088), 0);
    ASSERT_EQ(g.GetTableCount(), 4088);
    EXPECT_EQ(g.GetTable()[0], 0);
    EXPECT_EQ(g.GetTable()[4087], 65535);
    // Outside the input range: the ends of the output range; not a number: the minimum.
    EXPECT_EQ(g.Convert(-1), 0.0);
    EXPECT_EQ(g.Convert(5000), 65535.0);
    EXPECT_EQ(g.Convert(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // Back to a linear mapping: the table goes.
    ASSERT_EQ(g.SetGammaScale(1.0, 0, 100, 0, 50, 4088), 0);
    EXPECT_EQ(g.GetTableCount(), 0);
    EXPECT_DOUBLE_EQ(g.Convert(40), 20.0);
}

}  // namespace

namespace {
uint16_t* NoTable(size_t) { return nullptr; }
}  // namespace

TEST(QelZGammaScaleConvert, FailedTableLeavesTheConverterAsItWas) {
    struct Case {
        double power;  // the setting in force before the failing one
        int32_t count;
    };
    const Case cases[] = {{2.2, 256}, {1.0, 0}, {0.45, 4096}};
    for (const Case& cs : cases) {
        QelZGammaScaleConvert g;
        ASSERT_EQ(0, g.SetGammaScale(cs.power, 100, 1000, 0, 65535, cs.count));
        std::vector<double> before;
        for (int x = 0; x <= 1200; x += 7) before.push_back(g.Convert(x));
        const uint16_t* table = g.GetTable();

        QelZGammaScaleConvert::s_TableAlloc = &NoTable;
        // A wider input range with a larger table: had the ranges been taken without the
        // table, the old table would be indexed past its end.
        EXPECT_EQ(-10003, g.SetGammaScale(1.8, 0, 60000, 10, 20000, 65536));
        QelZGammaScaleConvert::s_TableAlloc = &QelZGammaScaleConvert::AllocTable;

        EXPECT_EQ(table, g.GetTable());
        EXPECT_EQ(cs.power, g.GetPower());
        size_t i = 0;
        for (int x = 0; x <= 1200; x += 7) EXPECT_EQ(before[i++], g.Convert(x)) << x;
        // A linear setting needs no table and still succeeds.
        QelZGammaScaleConvert::s_TableAlloc = &NoTable;
        EXPECT_EQ(0, g.SetGammaScale(1.0, 0, 100, 0, 200, 16));
        QelZGammaScaleConvert::s_TableAlloc = &QelZGammaScaleConvert::AllocTable;
        EXPECT_DOUBLE_EQ(100.0, g.Convert(50));
    }
}
