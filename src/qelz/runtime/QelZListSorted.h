// The sorted shared list: a list of elements of class E kept in ascending order of a key of type K,
// and at the same time a shared object that holders (QelZObjContainer) keep alive. The comparison
// of an element with a key is QelZListSortedKey<E, K> (QelZList.h): by default the element's
// GetKey() with <, or the element's own operator< when K is E.
//
// The list does not own its elements: its users delete the elements they remove, and elements
// still linked when the list is destroyed are left alone.
#pragma once

#include "qelz/runtime/QelZList.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZObjContents.h"

// L is the list class (QelZList); E derives publicly from QelZListElement.
template <class L, class E, class K>
class QelZListSorted : private QelZObjContents, public L {
public:
    QelZListSorted() = default;
    // The list's destructor runs first, then the shared object's.
    ~QelZListSorted() override = default;

    QelZListSorted(const QelZListSorted&) = delete;
    QelZListSorted& operator=(const QelZListSorted&) = delete;

    // Links a detached element at its sorted position: before every element whose key equals
    // key, after the last one when the last key is below key. Returns 0; when the position
    // cannot be reached (never in a consistent list) the element is deleted and
    // kQelZErrNoInsertPosition is returned.
    int16_t InsSorted(E* elem, const K& key) {
        const int32_t pos = QelZListBinarySearch<E, K>(*this, L::GetNum(), key);
        const int16_t st = L::Ins(pos, elem);
        if (st != 0) delete elem;
        return st;
    }

    // The element at a position, or null outside 0 to count-1.
    E* Get(int32_t index) const noexcept { return static_cast<E*>(L::Get(index)); }
    // Unlinks the element at a position and returns it detached for the caller to delete, or
    // null outside 0 to count-1.
    E* Del(int32_t index) noexcept { return static_cast<E*>(L::Del(index)); }

private:
    // Holders reach the shared-object base through these two conversions.
    friend QelZObjContents* QelZObjToContents<>(QelZListSorted* t) noexcept;
    friend QelZListSorted* QelZObjFromContents<QelZListSorted>(QelZObjContents* c) noexcept;
};
