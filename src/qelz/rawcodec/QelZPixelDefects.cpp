#include "qelz/rawcodec/QelZPixelDefects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qelz/geometry/QelZRect.h"

namespace {

inline uint32_t Key(const _QELZPIXELDEFECT_POINT& p) { return (uint32_t(p.y) << 16) | p.x; }

}  // namespace

QelZPixelDefects::QelZPixelDefects() : m_nCount(0), m_nCapacity(0), m_nMaxColumn(-1), m_nMaxRow(-1) {}

QelZPixelDefects::QelZPixelDefects(const QelZPixelDefects& other) : QelZPixelDefects() {
    CopyFrom(other);
}

QelZPixelDefects& QelZPixelDefects::operator=(const QelZPixelDefects& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

QelZPixelDefects::~QelZPixelDefects() = default;

void QelZPixelDefects::Clear() {
    m_Points.DeleteFunc();
    m_LineTbl.DeleteFunc();
    m_nCount = 0;
    m_nCapacity = 0;
    m_nMaxColumn = -1;
    m_nMaxRow = -1;
}

// Copies count, capacity, points and extent, then rebuilds the row table from the points. When
// memory runs short the copy keeps the points that fit and no table.
void QelZPixelDefects::CopyFrom(const QelZPixelDefects& other) {
    Clear();
    m_nMaxColumn = other.m_nMaxColumn;
    m_nMaxRow = other.m_nMaxRow;
    if (other.m_nCapacity > 0 && m_Points.New(other.m_nCapacity)) {
        m_nCapacity = other.m_nCapacity;
        m_nCount = other.m_nCount;
        if (m_nCount > 0)
            std::memcpy(m_Points.GetData(), other.m_Points.GetData(),
                        size_t(m_nCount) * sizeof(_QELZPIXELDEFECT_POINT));
    }
    MakeUpLineTbl();
}

int16_t QelZPixelDefects::BeginRegistration(int32_t maxColumn, int32_t maxRow, int32_t capacity) {
    Clear();
    if (maxColumn < 0 || maxRow < 0 || maxColumn >= kLimit || maxRow >= kLimit || capacity < 0)
        return -1;
    if (capacity > 0 && !m_Points.New(capacity)) return -1;
    m_nCapacity = capacity;
    m_nMaxColumn = maxColumn;
    m_nMaxRow = maxRow;
    return 0;
}

int16_t QelZPixelDefects::SetDefectPoint(int32_t column, int32_t row) {
    if (column < 0 || row < 0 || column > m_nMaxColumn || row > m_nMaxRow) return -1;
    if (m_nCount >= m_nCapacity || !m_Points.GetData()) return -1;
    m_Points[m_nCount].x = uint16_t(column);
    m_Points[m_nCount].y = uint16_t(row);
    ++m_nCount;
    return 0;
}

int16_t QelZPixelDefects::SetDefectRect(const _QELZRECT& rect) {
    if (QelZRect::IsEmpty(rect)) return 0;
    for (int64_t y = rect.top; y < rect.bottom; ++y) {
        for (int64_t x = rect.left; x < rect.right; ++x) {
            if (x > INT32_MAX || y > INT32_MAX) return -1;
            if (SetDefectPoint(int32_t(x), int32_t(y)) != 0) return -1;
        }
    }
    return 0;
}

void QelZPixelDefects::SortPoints() {
    _QELZPIXELDEFECT_POINT* p = m_Points.GetData();
    if (!p || m_nCount <= 1) return;
    std::sort(p, p + m_nCount, [](const _QELZPIXELDEFECT_POINT& a, const _QELZPIXELDEFECT_POINT& b) {
        return Key(a) < Key(b);
    });
    _QELZPIXELDEFECT_POINT* end = std::unique(
        p, p + m_nCount,
        [](const _QELZPIXELDEFECT_POINT& a, const _QELZPIXELDEFECT_POINT& b) { return Key(a) == Key(b); });
    m_nCount = int32_t(end - p);
}

int16_t QelZPixelDefects::EndRegistration() {
    if (m_nCount <= 0) return -1;
    SortPoints();
    return MakeUpLineTbl();
}

int16_t QelZPixelDefects::MakeUpLineTbl() {
    m_LineTbl.DeleteFunc();
    if (m_nMaxRow < 0) return 0;  // no extent: nothing to describe
    const _QELZPIXELDEFECT_POINT* p = m_Points.GetData();
    if (p && m_nCount > 1) {
        for (int32_t i = 1; i < m_nCount; ++i) {
            if (Key(p[i - 1]) >= Key(p[i])) {
                SortPoints();
                break;
            }
        }
    }
    if (!m_LineTbl.New(m_nMaxRow + 1)) return -1;
    _QELZPIXELDEFECT_LINE* tbl = m_LineTbl.GetData();
    std::memset(tbl, 0, size_t(m_nMaxRow + 1) * sizeof(*tbl));
    // One pass over the sorted points: each row's first index and count.
    for (int32_t i = 0; i < m_nCount; ++i) {
        const int32_t y = p[i].y;
        if (tbl[y].count == 0) tbl[y].first = i;
        ++tbl[y].count;
    }
    return 0;
}

int32_t QelZPixelDefects::GetLineDefectsNum(int32_t row) const {
    if (!m_LineTbl.GetData() || row < 0 || row > m_nMaxRow) return -1;
    return m_LineTbl[row].count;
}

int32_t QelZPixelDefects::GetLineDefects(int32_t row, int32_t* columns) const {
    const int32_t n = GetLineDefectsNum(row);
    if (n < 0) return -1;
    if (!columns && n > 0) return -1;
    const _QELZPIXELDEFECT_POINT* p = m_Points.GetData() + m_LineTbl[row].first;
    for (int32_t i = 0; i < n; ++i) columns[i] = p[i].x;
    return n;
}

uint8_t QelZPixelDefects::IsDefectPixel(int32_t column, int32_t row) const {
    if (!m_LineTbl.GetData()) return 0;
    if (column < 0 || row < 0 || column > m_nMaxColumn || row > m_nMaxRow) return 1;
    const _QELZPIXELDEFECT_LINE& e = m_LineTbl[row];
    if (e.count == 0) return 0;
    const _QELZPIXELDEFECT_POINT* first = m_Points.GetData() + e.first;
    const _QELZPIXELDEFECT_POINT* last = first + e.count;
    const _QELZPIXELDEFECT_POINT* it = std::lower_bound(
        first, last, column,
        [](const _QELZPIXELDEFECT_POINT& p, int32_t c) { return int32_t(p.x) < c; });
    return it != last && it->x == column ? 1 : 0;
}

bool QelZPixelDefects::IsUsable(const uint16_t* const* lines, int32_t left, int32_t width,
                                int32_t row, int32_t dy, int32_t x) const {
    if (!lines[2 + dy]) return false;
    if (int64_t(x) < left || int64_t(x) >= int64_t(left) + width) return false;
    return IsDefectPixel(x, int32_t(int64_t(row) + dy)) == 0;
}

// The columns of [left, left + width) inside the extent that are not among the row's n sorted defect columns p,
// split by parity. False when memory runs short.
bool QelZPixelDefects::ListUsable(const _QELZPIXELDEFECT_POINT* p, int32_t n, int32_t left,
                                  int32_t width, std::vector<int32_t>* even,
                                  std::vector<int32_t>* odd) const {
    try {
        const int64_t from = std::max<int64_t>(left, 0);
        const int64_t end = std::min<int64_t>(int64_t(left) + width, int64_t(m_nMaxColumn) + 1);
        int32_t i = 0;
        for (int64_t x = from; x < end; ++x) {
            while (i < n && p[i].x < x) ++i;
            if (i < n && p[i].x == x) continue;
            (x & 1 ? odd : even)->push_back(int32_t(x));
        }
    } catch (...) {
        return false;
    }
    return true;
}

int16_t QelZPixelDefects::CorrectDefects(uint16_t* line, const uint16_t* const* lines, int32_t left,
                                         int32_t width, int32_t row) const {
    const int32_t n = GetLineDefectsNum(row);
    if (n <= 0) return 1;
    if (!line || !lines || !lines[2]) return -1;
    const _QELZPIXELDEFECT_POINT* p = m_Points.GetData() + m_LineTbl[row].first;
    const int64_t end = int64_t(left) + width;
    int16_t result = 0;
    bool listed = false;
    std::vector<int32_t> usable[2];  // usable columns of the row, by parity
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = p[i].x;
        if (x < left || x >= end) continue;
        static const int32_t kNear[8][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2},
                                            {-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
        uint32_t sum = 0, used = 0;
        for (const auto& d : kNear) {
            const int32_t sx = x + d[0];
            if (!IsUsable(lines, left, width, row, d[1], sx)) continue;
            sum += lines[2 + d[1]][sx - left];
            ++used;
        }
        if (used == 0) {
            // Along the row: the nearest usable site of the same colour (same column parity).
            // The usable columns of the row are listed once per call, so that a row full of
            // defects costs O(width + defects log width), not O(width x defects).
            if (!listed) {
                if (!ListUsable(p, n, left, width, &usable[0], &usable[1])) return -1;
                listed = true;
            }
            const std::vector<int32_t>& u = usable[x & 1];
            const auto right = std::upper_bound(u.begin(), u.end(), x);
            const int64_t dr = right != u.end() ? int64_t(*right) - x : INT64_MAX;
            const int64_t dl = right != u.begin() ? int64_t(x) - *(right - 1) : INT64_MAX;
            if (dl != INT64_MAX && dl <= dr) {
                sum += lines[2][*(right - 1) - left];
                ++used;
            }
            if (dr != INT64_MAX && dr <= dl) {
                sum += lines[2][*right - left];
                ++used;
            }
        }
        if (used == 0) {
            result = -1;
            continue;
        }
        line[x - left] = uint16_t((sum + used / 2) / used);
    }
    return result;
}
