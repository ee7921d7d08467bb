// Spot-retouching elements. A QelZPixelCopyElm names one destination pixel of the full-size image
// and the source pixels (absolute positions) whose weighted values replace or blend into it; a
// weight is in units of 1/4096. QelZPixelCopyElmList is the shared, editable list of elements;
// before a fast-access table is built from it, it is put in block order (SortElm): blocks of 48
// columns by 85 rows in row-major order, and within a block rows, then columns, ascending.
//
// Reading an entry of a source list or an element list takes the container's spin lock for that
// one read (the lists keep a cursor). Adding, removing and sorting take no lock: a list is
// changed only by the thread that builds it, before it is shared.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZObjContents.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"

class QelZPixelCopyElm {
public:
    struct _QELZPIXELCOPY_SOURCE {
        int32_t x;       // source column, absolute
        int32_t y;       // source row, absolute
        int16_t weight;  // 1/4096 units
    };

    // The ordered sources of an element; owns its entries.
    class QelZPixelCopySource : public QelZListTemplate<_QELZPIXELCOPY_SOURCE> {
    public:
        QelZPixelCopySource() = default;
        QelZPixelCopySource(const QelZPixelCopySource& other) : QelZListTemplate<_QELZPIXELCOPY_SOURCE>(other) {}
        QelZPixelCopySource& operator=(const QelZPixelCopySource& other) {
            QelZListTemplate<_QELZPIXELCOPY_SOURCE>::operator=(other);
            return *this;
        }
        // A copy of the entry at index, read under the lock; false outside the list.
        bool GetAt(int32_t index, _QELZPIXELCOPY_SOURCE* out) const noexcept;

        mutable QelZSemaphore m_Lock;
    };

    QelZPixelCopyElm() noexcept : x(0), y(0) {}
    explicit QelZPixelCopyElm(const QelZPoint& point) noexcept : x(point.x), y(point.y) {}
    QelZPixelCopyElm(const QelZPixelCopyElm& other) : x(0), y(0) { CopyInternal(other); }
    QelZPixelCopyElm& operator=(const QelZPixelCopyElm& other) {
        if (this != &other) CopyInternal(other);
        return *this;
    }
    virtual ~QelZPixelCopyElm();

    // Copies x and y and replaces the sources by copies of the other's, in their order.
    void CopyInternal(const QelZPixelCopyElm& other);
    // Appends a copy of source; returns the new number of sources.
    int32_t AddSrcElm(const _QELZPIXELCOPY_SOURCE& source);
    // Removes the source at index: -1 outside the list, -10203 when no entry is there, else 0.
    int16_t DelSrcElm(int32_t index);
    // Sorts the sources by x, then y (ascending, signed). 0.
    int16_t ValidateSrcElm();

    int32_t GetSrcCount() const noexcept { return sources.GetNum(); }

    int32_t x;
    int32_t y;
    QelZPixelCopySource sources;
};

class QelZPixelCopyElmList : public QelZListTemplate<QelZPixelCopyElm>, public QelZObjContents {
public:
    QelZPixelCopyElmList() = default;
    ~QelZPixelCopyElmList() override;

    // The element at index under the list's lock; null outside 0 to count - 1. The pointer stays
    // valid until the entry is removed.
    const QelZPixelCopyElm* Get(int32_t index) const noexcept;
    QelZPixelCopyElm* Get(int32_t index) noexcept;

    // Puts the list in block order and every element's sources in order. 0.
    int16_t SortElm();
    // Turns a full-size list into one for a development at 1/factor size: coordinates divided,
    // block order, one element per destination (the first in order), equal consecutive sources
    // merged (weights add, saturating at the 16-bit limits). -2 for a factor below 2, -1 when an
    // entry cannot be read, -10203 when a merged source disappears, else 0.
    int16_t Prepare4FastDevelop(int32_t factor);

    mutable QelZSemaphore m_Lock;
};
