// Small helpers shared by the conversion-curve tests: a curve made from a point list, and the
// points a curve holds.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "qelz/curve/QelZCnvPolyLine.h"

namespace curve_test {

using Points = std::vector<_QELZVECTOR2>;

inline QelZCnvPolyLine Curve(const Points& p) {
    QelZCnvPolyLine c;
    EXPECT_EQ(c.SetPoint(p.data(), int32_t(p.size()), 0), 0);
    return c;
}

inline Points Of(const QelZCnvPolyLine& c) {
    const _QELZVECTOR2* p = c.GetPoints();
    return p ? Points(p, p + c.GetPointNum()) : Points();
}

}  // namespace curve_test
