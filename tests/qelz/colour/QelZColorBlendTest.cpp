#include "qelz/colour/QelZColorBlend.h"

#include <gtest/gtest.h>

TEST(QelZColorBlendTest, FormulasOfTheTables) {
    struct Case {
        uint32_t formula;
        int32_t a, c, o;
    };
    const Case cases[] = {
        {3, 128, 128, 64},  {4, 128, 128, 192}, {5, 200, 100, 157}, {7, 200, 100, 188},
        {6, 0, 128, 64},    {6, 255, 128, 180}, {6, 128, 77, 77},   {8, 128, 100, 200},
        {9, 128, 200, 145}, {17, 128, 64, 127}, {10, 3, 9, 3},      {11, 3, 9, 9},
        {12, 3, 9, 6},      {14, 200, 100, 255}, {15, 200, 100, 0}, {19, 0xF0, 0x0F, 0xFF},
        {1, 42, 7, 42},     {8, 255, 0, 0},     {9, 0, 255, 255},   {17, 0, 3, 255},
        {13, 100, 200, 144}, {13, 200, 10, 194}, {2, 9, 200, 9},    {7, 100, 255, 200},
    };
    for (const Case& c : cases) EXPECT_EQ(QelZColorBlend::Formula(c.formula, c.a, c.c), c.o) << c.formula;
}

TEST(QelZColorBlendTest, MixByWeightAndDestinationRange) {
    QelZColorBlend blend;
    ASSERT_TRUE(blend.Init(0x1003));  // multiply
    _QELZPIXEL32 src[2] = {{128, 128, 128, 255}, {128, 128, 128, 0}};
    _QELZPIXEL32 dst[2] = {{128, 128, 128, 9}, {128, 10, 20, 9}};
    ASSERT_TRUE(blend.Blend(src, dst, 2, 0, 0));
    EXPECT_EQ(dst[0].b, 64);  // full weight: the table's value
    EXPECT_EQ(dst[0].a, 9);   // alpha stays
    EXPECT_TRUE(dst[1].b == 128 && dst[1].g == 10 && dst[1].r == 20);  // no weight: unchanged
    // A destination range of 0 keeps the destination whatever the formula.
    uint8_t none[256] = {};
    QelZLookUpTable table;
    ASSERT_TRUE(table.Init(65536));
    QelZColorBlend::SetTable(table, 0x1003, nullptr, none);
    EXPECT_EQ(table.GetData()[200 * 256 + 17], 200);
    // Kinds outside the ten are refused.
    QelZColorBlend other;
    other.Init(0xA000);
    EXPECT_FALSE(other.Blend(src, dst, 2, 0, 0));
    EXPECT_FALSE(blend.Blend(nullptr, dst, 2, 0, 0));
}

TEST(QelZColorBlendTest, OverCompositing) {
    QelZColorBlend blend;
    ASSERT_TRUE(blend.Init(0x1001));
    EXPECT_TRUE(blend.CanBlendWithAlpha());
    _QELZPIXEL32 src[3] = {{255, 128, 1, 255}, {200, 100, 50, 128}, {9, 9, 9, 0}};
    _QELZPIXEL32 dst[3] = {{7, 7, 7, 7}, {10, 20, 30, 128}, {1, 2, 3, 4}};
    ASSERT_TRUE(blend.BlendWithAlpha(src, dst, 3));
    // The reciprocal truncates: an opaque source comes out one lower.
    EXPECT_TRUE(dst[0].b == 254 && dst[0].g == 127 && dst[0].r == 0 && dst[0].a == 255);
    EXPECT_TRUE(dst[1].b == 136 && dst[1].g == 73 && dst[1].r == 43 && dst[1].a == 192);
    EXPECT_TRUE(dst[2].b == 1 && dst[2].g == 2 && dst[2].r == 3 && dst[2].a == 4);
    // Half opacity through the weight table.
    ASSERT_TRUE(blend.InitAlphaLUT(uint8_t(128)));
    _QELZPIXEL32 s2 = {255, 255, 255, 255}, d2 = {0, 0, 0, 0};
    ASSERT_TRUE(blend.BlendWithAlpha(&s2, &d2, 1));
    EXPECT_EQ(d2.a, 128);
    EXPECT_FALSE(blend.BlendWithAlpha(&s2, nullptr, 1));
}
