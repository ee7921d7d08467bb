// QelZPixelDefects: the map of a sensor's defective pixels.
//
// The map holds its points (16-bit column and row, sorted by row, then column, once registration
// ends), the number registered and the capacity of the point array, the extent (the largest
// column and the largest row it admits) and a per-row table giving, for each row from 0 to the
// largest row, the number of points on the row and the index of the first of them. It owns both
// arrays. Copying a map copies the points, count, capacity and extent and rebuilds the row table.
//
// Filling: BeginRegistration(maxColumn, maxRow, capacity), SetDefectPoint or SetDefectRect for
// each defect, EndRegistration. Queries need the row table, which EndRegistration and
// MakeUpLineTbl build.
#pragma once

#include <cstdint>
#include <vector>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZVector.h"

struct _QELZRECT;

// One defective pixel.
struct _QELZPIXELDEFECT_POINT {
    uint16_t x;  // column
    uint16_t y;  // row
};

// One row of the per-row table.
struct _QELZPIXELDEFECT_LINE {
    int32_t count;  // points on the row
    int32_t first;  // index of the row's first point
};

class QelZPixelDefects {
public:
    // Columns and rows are 16-bit: an extent of this or more is refused.
    static constexpr int32_t kLimit = 65536;

    QelZPixelDefects();
    QelZPixelDefects(const QelZPixelDefects& other);
    QelZPixelDefects& operator=(const QelZPixelDefects& other);
    ~QelZPixelDefects();

    // Starts a registration: the map admits columns 0..maxColumn and rows 0..maxRow and has room
    // for capacity points. -1 (and an empty map) when maxColumn or maxRow is negative or 65536 or
    // more, capacity is negative, or the points cannot be allocated; otherwise the count is 0,
    // the row table is dropped and the result 0.
    int16_t BeginRegistration(int32_t maxColumn, int32_t maxRow, int32_t capacity);
    // Appends one point; -1 when a coordinate is negative or beyond the extent, or the map is
    // full.
    int16_t SetDefectPoint(int32_t column, int32_t row);
    int16_t SetDefectPoint(const _QELZPOINT& point) { return SetDefectPoint(point.x, point.y); }
    // Registers every pixel with left <= x < right and top <= y < bottom, row by row; -1 at the
    // first pixel refused (those before it stay registered). An empty rectangle gives 0.
    int16_t SetDefectRect(const _QELZRECT& rect);
    // Sorts the points by row, then column (a point registered twice is kept once) and builds the
    // row table. -1 without points or when the table cannot be allocated.
    int16_t EndRegistration();
    // Builds the row table (rows 0 to the largest row) from the points, sorting them first when
    // they are not in order. 0, also for a map without points (every row then counts 0; a map
    // without extent gets no table); -1 when the table cannot be allocated.
    int16_t MakeUpLineTbl();

    // The number of points on the row; -1 for a row outside 0..largest row or without a table.
    int32_t GetLineDefectsNum(int32_t row) const;
    // Writes the columns of the row's points, in increasing order, to columns (which holds at
    // least as many entries as the row has points) and returns their number; -1 as above.
    int32_t GetLineDefects(int32_t row, int32_t* columns) const;
    // 0 without a row table. Otherwise 1 for a registered point and for any position with a
    // negative coordinate or beyond the extent; 0 for the rest.
    uint8_t IsDefectPixel(int32_t column, int32_t row) const;

    // Replaces the defects of one Bayer row whose columns lie in [left, left + width).
    // lines[0..4] are the rows row - 2 to row + 2, each pointing at column left and holding width
    // samples (a null line is not used); line receives the corrected samples at the same
    // positions (it may be lines[2]). A defect takes the mean, rounded to nearest, of the usable
    // same-colour sites at (+-2, 0), (0, +-2) and (+-2, +-2); a site is usable when its line is
    // given, its column lies in the range and it is not itself a defect (positions outside the
    // map count as defects). Without any, it takes the nearest usable same-colour site along the
    // row at distance 4, 6, ... (the mean of the two when both sides are usable at the same
    // distance); without any, it is left as it is.
    // 1 when the row has no defects; 0 when every defect in the range was replaced; -1 when one
    // or more could not be (the others are replaced all the same) or the lines are missing.
    int16_t CorrectDefects(uint16_t* line, const uint16_t* const* lines, int32_t left,
                           int32_t width, int32_t row) const;

    // Frees both arrays and empties the map (no extent).
    void Clear();

    int32_t GetCount() const { return m_nCount; }
    int32_t GetCapacity() const { return m_nCapacity; }
    int32_t GetMaxColumn() const { return m_nMaxColumn; }
    int32_t GetMaxRow() const { return m_nMaxRow; }
    const _QELZPIXELDEFECT_POINT* GetPoints() const { return m_Points.GetData(); }
    bool HasLineTbl() const { return m_LineTbl.GetData() != nullptr; }

private:
    void CopyFrom(const QelZPixelDefects& other);
    // Sorts by row, then column, in O(n log n), and drops repeated points.
    void SortPoints();
    bool ListUsable(const _QELZPIXELDEFECT_POINT* p, int32_t n, int32_t left, int32_t width,
                    std::vector<int32_t>* even, std::vector<int32_t>* odd) const;
    bool IsUsable(const uint16_t* const* lines, int32_t left, int32_t width, int32_t row,
                  int32_t dy, int32_t x) const;

    int32_t m_nCount;     // points registered
    int32_t m_nCapacity;  // room in m_Points
    QelZBufferAligned<_QELZPIXELDEFECT_POINT, 16> m_Points;
    int32_t m_nMaxColumn;  // largest column admitted, -1 without extent
    int32_t m_nMaxRow;     // largest row admitted, -1 without extent
    QelZBufferAligned<_QELZPIXELDEFECT_LINE, 16> m_LineTbl;
};
