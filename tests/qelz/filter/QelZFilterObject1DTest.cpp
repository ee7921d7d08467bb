#include "qelz/filter/QelZFilterObject1D.h"

#include <gtest/gtest.h>

namespace {

TEST(QelZFilterObject1D, SetStoresCoefficientsSumAndCentre) {
    QelZFilterObject1D k;
    EXPECT_EQ(k.GetCount(), 0);
    EXPECT_EQ(k.GetCoefficients(), nullptr);
    EXPECT_EQ(k.GetDiv(), 0);
    EXPECT_EQ(k.GetCenter(), 0);

    const int32_t taps[] = {1, 4, 6, 4, 1};
    ASSERT_EQ(k.Set(taps, 5, -1), 0);
    EXPECT_EQ(k.GetCount(), 5);
    EXPECT_EQ(k.GetDiv(), 16);
    EXPECT_EQ(k.GetCenter(), 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.GetCoefficients()[i], taps[i]);

    ASSERT_EQ(k.Set(taps, 4, 0), 0);
    EXPECT_EQ(k.GetDiv(), 15);
    EXPECT_EQ(k.GetCenter(), 0);

    // A centre at or beyond the count is refused and changes nothing.
    EXPECT_EQ(k.Set(taps, 3, 3), -1);
    EXPECT_EQ(k.GetCount(), 4);
    EXPECT_EQ(k.GetDiv(), 15);

    // Null coefficients give zeros.
    ASSERT_EQ(k.Set(nullptr, 3, -1), 0);
    EXPECT_EQ(k.GetCount(), 3);
    EXPECT_EQ(k.GetDiv(), 0);
    EXPECT_EQ(k.GetCoefficients()[1], 0);

    // A count below 1 empties the kernel (a negative centre is needed for that).
    ASSERT_EQ(k.Set(taps, 0, -1), 0);
    EXPECT_EQ(k.GetCount(), 0);
    EXPECT_EQ(k.GetCoefficients(), nullptr);
    EXPECT_EQ(k.GetCenter(), 0);
    EXPECT_EQ(k.Set(taps, 0, 0), -1);
}

TEST(QelZFilterObject1D, SumWrapsInsteadOfOverflowing) {
    const int32_t taps[] = {INT32_MAX, 1};
    QelZFilterObject1D k;
    ASSERT_EQ(k.Set(taps, 2, -1), 0);
    EXPECT_EQ(k.GetDiv(), INT32_MIN);
}

}  // namespace
