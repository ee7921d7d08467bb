// QelZCnvPolyLine: the conversion curve, a function given by control points (x, y). This is the
// value type with its points; the evaluations and the curve operations are built on it.
//
// A curve holds 0 points (empty) or at least 2, never 1. Its points change only through SetPoint,
// which evens out the vertical steps at either end: after SetPoint, the points that share the
// first x carry the lowest y of that run (the first point keeps its own), and the points that
// share the last x carry the highest y of that run (the last point keeps its own). SetPoint given
// a curve's own points therefore changes nothing, which the cache key relies on when it mixes a
// curve's points as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/runtime/QelZVector.h"

class QelZCnvPolyLine {
public:
    QelZCnvPolyLine() = default;

    // Replaces the points by a copy of `count` points. Count 0 empties the curve and returns 0;
    // a count of 1, a negative count, or null points with a count of 2 or more return -1 and
    // change nothing. With bSort set, points whose x is not non-decreasing are sorted by x
    // (ties in an unspecified but fixed order; a NaN x sorts last). The end runs are then
    // evened (see above) and 0 is returned. The points may be the curve's own. Exhausted memory
    // throws std::bad_alloc.
    int16_t SetPoint(const _QELZVECTOR2* points, int32_t count, uint8_t bSort);

    // The number of points: 0 or at least 2.
    int32_t GetPointNum() const noexcept { return int32_t(m_Points.size()); }
    // The points in order; null when the curve is empty.
    const _QELZVECTOR2* GetPoints() const noexcept {
        return m_Points.empty() ? nullptr : m_Points.data();
    }

private:
    std::vector<_QELZVECTOR2> m_Points;
};
