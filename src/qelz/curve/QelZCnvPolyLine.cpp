#include "qelz/curve/QelZCnvPolyLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Lists up to this length are sorted by exchanges; longer ones by the library sort.
constexpr int32_t kShortList = 15;

bool IsNonDecreasing(const _QELZVECTOR2* p, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (p[i].x < p[i - 1].x) return false;
    return true;
}

// A strict weak order on x even with NaN (NaN after every number), so the sort stays within the
// array whatever the data.
bool XBefore(const _QELZVECTOR2& a, const _QELZVECTOR2& b) {
    if (std::isnan(a.x)) return false;
    if (std::isnan(b.x)) return true;
    return a.x < b.x;
}

void SortByX(_QELZVECTOR2* p, int32_t count) {
    if (count > kShortList) {
        std::stable_sort(p, p + count, XBefore);
        return;
    }
    for (int32_t j = 0; j + 1 < count; ++j)
        for (int32_t k = j + 1; k < count; ++k)
            if (p[j].x > p[k].x) std::swap(p[j], p[k]);
}

// Evens the vertical steps at both ends (count >= 2). Running minima and maxima start at the
// end point's y and are replaced only by a strictly smaller (larger) y, so a NaN y inside a run
// is overwritten by the run's value.
void EvenEndRuns(_QELZVECTOR2* p, int32_t count) {
    // Start run: the points after point 0 whose x is not greater than the first x.
    const double x0 = p[0].x;
    int32_t m = 0;
    while (m + 1 < count && !(p[m + 1].x > x0)) ++m;
    if (m > 0) {
        double low = p[0].y;
        for (int32_t i = 1; i <= m; ++i)
            if (p[i].y < low) low = p[i].y;
        for (int32_t i = 1; i <= m; ++i) p[i].y = low;
    }
    // End run: the points before the last whose x is not less than the last x.
    const int32_t last = count - 1;
    const double xL = p[last].x;
    int32_t k = last;
    while (k > 0 && !(p[k - 1].x < xL)) --k;
    if (k < last) {
        double high = p[last].y;
        for (int32_t i = last - 1; i >= k; --i)
            if (p[i].y > high) high = p[i].y;
        for (int32_t i = k; i < last; ++i) p[i].y = high;
    }
}

}  // namespace

int16_t QelZCnvPolyLine::SetPoint(const _QELZVECTOR2* points, int32_t count, uint8_t bSort) {
    if (count == 0) {
        m_Points.clear();
        return 0;
    }
    if (count < 2 || !points) return -1;
    if (count == GetPointNum()) {
        // The same count reuses the array; the points may be the curve's own.
        std::memmove(m_Points.data(), points, sizeof(_QELZVECTOR2) * size_t(count));
    } else {
        std::vector<_QELZVECTOR2> copy(points, points + count);
        m_Points.swap(copy);
    }
    _QELZVECTOR2* p = m_Points.data();
    if (bSort && !IsNonDecreasing(p, count)) SortByX(p, count);
    EvenEndRuns(p, count);
    return 0;
}
