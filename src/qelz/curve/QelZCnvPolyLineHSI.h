// QelZCnvPolyLineHSI: a conversion curve in fixed point for per-pixel lookups. Record j of
// 0 ... n - 2 holds segment j of the curve it was built from: its starting key (the x rounded to
// an integer), its starting value (y x 65536) and its slope (value change per key unit, again
// with 16 fractional bits); record n - 1 is zero and never read. A curve with fewer than two
// points gives n = 0 and no records.
//
// The lookup starts at the segment the previous lookup found, which for neighbouring pixels is
// usually the right one. The hint is a relaxed atomic: any value is a valid start and the result
// never depends on it, so concurrent lookups are safe, though each thread of a shared line keeps
// its own copy so that the hint stays useful.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"

class QelZCnvPolyLine;

struct QelZCnvPolyLineHSIPoint {
    int32_t key;
    int32_t value;  // 16.16
    int32_t slope;  // 16.16 value per key unit
};

class QelZCnvPolyLineHSI {
public:
    QelZCnvPolyLineHSI() noexcept;
    // Copies the count and the records; the hint starts afresh. A copy that cannot allocate is
    // empty.
    QelZCnvPolyLineHSI(const QelZCnvPolyLineHSI& other);
    QelZCnvPolyLineHSI& operator=(const QelZCnvPolyLineHSI& other);
    ~QelZCnvPolyLineHSI() = default;

    // operator= with its status: 0, or -1 (this curve empty) when the records cannot be
    // allocated.
    int16_t Assign(const QelZCnvPolyLineHSI& other) noexcept;
    // Builds the records from a curve: key_j = round(x_j), value_j = round(65536 y_j),
    // slope_j = round(65536 (y_j+1 - y_j) x 65536 / (x_j+1 - x_j)) (0 for equal x), all saturated
    // to 32 bits. A curve of fewer than two points empties this one. 0, or -1 (empty) when the
    // records cannot be allocated.
    int16_t Set(const QelZCnvPolyLine& curve) noexcept;
    void Clear() noexcept;

    // T(key): value_j + ((key - key_j) x slope_j) >> 16 on the segment j with the largest key_j
    // <= key (segment 0 below the first key), so the end segments extend; the key itself when
    // there are no records. Saturated to 32 bits. Keys up to 2^31 in magnitude are exact.
    int32_t Convert(int64_t key) const noexcept {
        if (m_nNum < 2) return Saturate(key);
        // Usually the segment of the previous lookup.
        const QelZCnvPolyLineHSIPoint* r = m_Points.GetData();
        int32_t j = m_nHint.load(std::memory_order_relaxed);
        if (!(j >= 0 && j <= m_nNum - 2 && r[j].key <= key && (j == m_nNum - 2 || key < r[j + 1].key))) {
            j = FindSegment(key);
            m_nHint.store(j, std::memory_order_relaxed);
        }
        return Saturate(int64_t(r[j].value) + int64_t((__int128(key - r[j].key) * r[j].slope) >> 16));
    }

    int32_t GetNum() const noexcept { return m_nNum; }
    const QelZCnvPolyLineHSIPoint* GetPoints() const noexcept { return m_Points.GetData(); }

private:
    static int32_t Saturate(int64_t v) noexcept {
        return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
    }
    // The largest j in 0 ... n - 2 with key_j <= key, or 0 below the first key.
    int32_t FindSegment(int64_t key) const noexcept;

    int32_t m_nNum;
    QelZBuffer<QelZCnvPolyLineHSIPoint> m_Points;
    mutable std::atomic<int32_t> m_nHint;
};
