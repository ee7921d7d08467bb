#include "qelz/curve/QelZCnvPolyLineHSI.h"

#include <cstring>

#include "qelz/curve/QelZCnvPolyLine.h"
#include "qelz/runtime/QelZMath.h"

QelZCnvPolyLineHSI::QelZCnvPolyLineHSI() noexcept : m_nNum(0), m_nHint(-1) {}

QelZCnvPolyLineHSI::QelZCnvPolyLineHSI(const QelZCnvPolyLineHSI& other) : QelZCnvPolyLineHSI() {
    Assign(other);
}

QelZCnvPolyLineHSI& QelZCnvPolyLineHSI::operator=(const QelZCnvPolyLineHSI& other) {
    if (this != &other) Assign(other);
    return *this;
}

int16_t QelZCnvPolyLineHSI::Assign(const QelZCnvPolyLineHSI& other) noexcept {
    if (this == &other) return 0;
    m_nHint.store(-1, std::memory_order_relaxed);
    if (other.m_nNum <= 0) {
        Clear();
        return 0;
    }
    if (!m_Points.New(other.m_nNum)) {
        m_nNum = 0;
        return -1;
    }
    std::memcpy(m_Points.GetData(), other.m_Points.GetData(), sizeof(QelZCnvPolyLineHSIPoint) * size_t(other.m_nNum));
    m_nNum = other.m_nNum;
    return 0;
}

void QelZCnvPolyLineHSI::Clear() noexcept {
    m_Points.DeleteFunc();
    m_nNum = 0;
    m_nHint.store(-1, std::memory_order_relaxed);
}

int16_t QelZCnvPolyLineHSI::Set(const QelZCnvPolyLine& curve) noexcept {
    const int32_t n = curve.GetPointNum();
    Clear();
    if (n < 2) return 0;
    QelZCnvPolyLineHSIPoint* r = m_Points.New(n);
    if (!r) return -1;
    std::memset(r, 0, sizeof(QelZCnvPolyLineHSIPoint) * size_t(n));
    const _QELZVECTOR2* p = curve.GetPoints();
    for (int32_t j = 0; j + 1 < n; ++j) {
        r[j].key = QelZMath::CnvINT32S(p[j].x);
        r[j].value = QelZMath::CnvINT32S(65536.0 * p[j].y);
        const double dx = p[j + 1].x - p[j].x;
        r[j].slope = dx == 0.0 ? 0 : QelZMath::CnvINT32S((65536.0 * p[j + 1].y - 65536.0 * p[j].y) * 65536.0 / dx);
    }
    m_nNum = n;
    return 0;
}

int32_t QelZCnvPolyLineHSI::FindSegment(int64_t key) const noexcept {
    const QelZCnvPolyLineHSIPoint* r = m_Points.GetData();
    const int32_t last = m_nNum - 2;
    // The neighbours of the previous segment first: the next pixel usually lies there.
    const int32_t h = m_nHint.load(std::memory_order_relaxed);
    if (h >= 0 && h < last && r[h + 1].key <= key && (h + 1 == last || key < r[h + 2].key)) return h + 1;
    if (h >= 1 && h <= last && r[h - 1].key <= key && key < r[h].key) return h - 1;
    if (key < r[0].key) return 0;
    int32_t lo = 0, hi = last;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (r[mid].key <= key) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}
