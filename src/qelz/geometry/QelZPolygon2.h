// An ordered list of double points; consecutive points are joined by edges and the last point
// joins the first, so a polygon need not repeat its first point. The polygon takes only the
// list's own lock around each indexed fetch: it is built and read by one thread at a time.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/geometry/QelZRectW.h"
#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZVector.h"

class QelZFileFormat;

class QelZPolygon2Element : public QelZListElement {
public:
    explicit QelZPolygon2Element(const _QELZVECTOR2& p) noexcept : m_Point(p) {}
    ~QelZPolygon2Element() override = default;

    _QELZVECTOR2 m_Point;
};

class QelZPolygon2 : private QelZList {
public:
    QelZPolygon2() noexcept = default;
    QelZPolygon2(const QelZPolygon2& other);
    QelZPolygon2& operator=(const QelZPolygon2& other);
    ~QelZPolygon2() override;

    int32_t GetNum() const noexcept { return QelZList::GetNum(); }
    // The point at index; (0, 0) outside 0 to count-1.
    _QELZVECTOR2 Get(int32_t index) const noexcept;
    // Appends a point; returns the new number of points.
    int32_t InsBottom(const _QELZVECTOR2& p);
    // Removes every point.
    void DelAll() noexcept { QelZList::DelAll(); }
    // Moves every point by (dx, dy).
    void OffsetPolygon(int32_t dx, int32_t dy) noexcept;

    // The enclosing and the vertex-free inscribed rectangle of the points (QelZRectW's
    // CalcIncludeRect and CalcInsideRect); all-zero when there are too few points or the
    // rectangle is degenerate.
    QelZRectW GetIncludeRectW() const;
    QelZRectW GetInsideRectW() const;
    QelZRect GetIncludeRect() const { return QelZRectW::CalcQelZRectInclude(GetIncludeRectW()); }
    QelZRect GetInsideRect() const { return QelZRectW::CalcQelZRectInside(GetInsideRectW()); }

    // The polygon record: the number of points (signed 32-bit), then each point's x and y as
    // doubles, in the writer's byte order. The file's status.
    int16_t WriteTo(QelZFileFormat* file) const;
    // Removes every point, then reads a polygon record, appending each point read whole. A count
    // of points beyond what the file still holds gives kQelZFileErrEndOfFile before any point is
    // read; a failing read returns its status with the points read so far kept.
    int16_t ReadFrom(QelZFileFormat* file);

private:
    // The points in order, in a new array of GetNum() entries (null when there are none).
    _QELZVECTOR2* CopyPoints(int32_t* count) const;
};
