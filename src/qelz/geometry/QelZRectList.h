// The thread-safe, ordered list of integer rectangles that carries update and redraw areas. The
// rectangles may overlap and may be empty unless an operation promises otherwise. Every list
// operation takes the list's structure lock only around single list steps (reading the count,
// fetching one element, popping the top, appending at the bottom); walks read the count once at
// their start, so rectangles another thread appends meanwhile are not seen by the walk. Removed
// elements are deleted after the lock is released.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZListMT.h"

class QelZRectListElement : public QelZListElement {
public:
    explicit QelZRectListElement(const _QELZRECT& r) noexcept : m_Rect(r) {}
    ~QelZRectListElement() override = default;

    _QELZRECT m_Rect;
};

class QelZRectList : private QelZListMT {
public:
    QelZRectList() noexcept = default;
    // A list holding rect, or an empty list when rect is empty.
    explicit QelZRectList(const _QELZRECT& rect);
    // A list holding copies of other's rectangles in order.
    QelZRectList(const QelZRectList& other);
    ~QelZRectList() override;

    // Replaces the content by copies of other's rectangles, in order (its count read once);
    // assigning a list to itself leaves it unchanged.
    QelZRectList& operator=(const QelZRectList& other);

    // The number of rectangles.
    int32_t GetNum() const noexcept;
    // A copy of the rectangle at index; the all-zero rectangle outside 0 to count-1.
    QelZRect Get(int32_t index) const noexcept;
    // Appends a copy of r at the bottom; empty rectangles are stored too.
    void InsBottom(const _QELZRECT& r);
    // Removes the top rectangle and returns it; the all-zero rectangle when the list is empty.
    QelZRect DelTop() noexcept;
    // Deletes the rectangles that the list holds when the call begins, from the top.
    void DelAll() noexcept;

    // Removes the area ex: every rectangle is replaced in place by the pieces of it outside ex
    // (top band, left band, right band, bottom band); covered rectangles vanish. Empty stored
    // rectangles and an empty ex are left alone.
    void ExcludeRect(const _QELZRECT& ex);
    // Excludes each rectangle of other in order (other's count read once).
    void ExcludeRect(const QelZRectList& other);
    // Moves every rectangle of other (as many as it holds when the call begins) to the bottom of
    // this list, in order.
    void JoinFrom(QelZRectList* other);
    // Replaces every rectangle by its intersection with rect; empty results are dropped.
    void operator&=(const _QELZRECT& rect);
    // Appends the pieces of rect that the list does not cover yet; a list built only with AddRect
    // never holds overlapping rectangles.
    void AddRect(const _QELZRECT& rect);

    // The enclosing box of all rectangles, combined in order by the union rule of QelZRect's
    // operator| (empty rectangles are not skipped).
    static QelZRect CalcIncludeRect(const QelZRectList& list) noexcept;
    // Replaces dst's content by the union of src's rectangles as non-overlapping rectangles.
    // 0, or -1 when dst is null.
    static int16_t Unite(QelZRectList* dst, const QelZRectList& src);
    // The largest single rectangle (by area, the first on ties) of the united area; the all-zero
    // rectangle when the area is empty.
    static QelZRect CalcInsideRect(const QelZRectList& list);
    // 1 when r lies wholly inside the union of list's rectangles, or r is empty; else 0.
    static uint8_t IsInsideRect(const QelZRectList& list, const _QELZRECT& r);

private:
    QelZRectListElement* PopTop() noexcept;
    void Append(QelZRectListElement* e) noexcept { QelZListMT::InsBottom(e); }
};
