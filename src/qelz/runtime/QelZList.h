// The base runtime's list: a circular, doubly linked list of virtual element objects with an
// embedded sentinel, a count and a remembered position (the cursor). Callers walk lists by index;
// the cursor turns a walk over 0, 1, 2 ... into one link step per call, and a random position is
// reached from the nearest of the top, the bottom and the cursor.
//
// QelZList is intrusive and untyped: it links objects derived from QelZListElement and never
// deletes them on its own except through DelAll or, with the auto-delete flag set, its destructor.
// The typed lists (QelZListTemplate.h) own copies of values; the thread-safe list is in
// QelZListMT.h and the sorted shared list in QelZListSorted.h.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZSemaphore.h"

// Statuses of the list operations.
constexpr int16_t kQelZErrNoInsertPosition = -10202;  // no element before the insertion position
constexpr int16_t kQelZErrNoElement = -10203;         // no element to delete at that position

class QelZList;

// Base of every list element: two links and a virtual destructor. A detached element links to
// itself. Every constructor (the copy constructor too) starts the element detached, and assigning
// one element to another keeps the target's own links.
class QelZListElement {
public:
    QelZListElement() noexcept : m_pNext(this), m_pPrev(this) {}
    QelZListElement(const QelZListElement&) noexcept : m_pNext(this), m_pPrev(this) {}
    QelZListElement& operator=(const QelZListElement&) noexcept { return *this; }
    // Does not unlink: an element is removed from its list before it is deleted.
    virtual ~QelZListElement() = default;

    // The neighbours; the owning list's sentinel before the first and after the last element.
    QelZListElement* GetNext() const noexcept { return m_pNext; }
    QelZListElement* GetPrev() const noexcept { return m_pPrev; }
    bool IsDetached() const noexcept { return m_pNext == this; }

private:
    friend class QelZList;
    void Detach() noexcept { m_pNext = m_pPrev = this; }

    QelZListElement* m_pNext;
    QelZListElement* m_pPrev;
};

// The walk that indexed access takes to reach a position (see QelZList::ChooseWalk).
struct QelZListWalk {
    enum Origin : uint8_t {
        kSentinelForward,   // no cursor: from the sentinel along next, index+1 steps
        kSentinelBackward,  // no cursor: from the sentinel along prev, count-index steps
        kAtCursor,          // the cursor element itself
        kTopForward,        // from the first element along next, index steps
        kBottomBackward,    // from the last element along prev, count-1-index steps
        kCursorForward,     // from the cursor element along next (wrapping through the sentinel)
        kCursorBackward,    // from the cursor element along prev (wrapping through the sentinel)
    };
    Origin origin;
    int32_t steps;
};

class QelZList {
public:
    QelZList() noexcept
        : m_nNum(0), m_nCursor(-1), m_pCursor(nullptr), m_bAutoDelete(0) {}
    // Deletes the linked elements, top first, only while the auto-delete flag is set.
    virtual ~QelZList();

    // An intrusive list cannot be copied: its elements belong to one list at a time.
    QelZList(const QelZList&) = delete;
    QelZList& operator=(const QelZList&) = delete;

    // The number of linked elements (read without the lock).
    int32_t GetNum() const noexcept { return m_nNum; }

    // The element at a position, or null outside 0 to count-1. The next position after the
    // cursor and the cursor's own position are answered at once; others go to GetInternal.
    QelZListElement* Get(int32_t index) const noexcept;
    // The full walk: from the nearest of the top, the bottom and the cursor, in either direction.
    // A position reached from the top or bottom with no step leaves the cursor where it was;
    // every other walk leaves the cursor on the element returned.
    QelZListElement* GetInternal(int32_t index) const noexcept;

    // Links a detached element after the last one; the cursor is unchanged. Returns the count.
    int32_t InsBottom(QelZListElement* elem) noexcept;
    // Links a detached element before the first one; the cursor follows its element. Returns
    // the count.
    int32_t InsTop(QelZListElement* elem) noexcept;
    // Links a detached element so that it takes the position index (0 to count). Returns 0, or
    // kQelZErrNoInsertPosition when no element exists at index-1; then nothing is linked and
    // the caller still owns the element.
    int16_t Ins(int32_t index, QelZListElement* elem) noexcept;
    // Unlinks the element at a position and returns it detached (the caller deletes it), or
    // null outside 0 to count-1.
    QelZListElement* Del(int32_t index) noexcept;
    // Deletes every element, top first, whatever the auto-delete flag.
    void DelAll() noexcept;

    // No part of the system sets the flag; lists are built with it cleared.
    void SetAutoDelete(uint8_t flag) noexcept { m_bAutoDelete = flag ? 1 : 0; }
    uint8_t IsAutoDelete() const noexcept { return m_bAutoDelete; }

    // The position of the cursor, -1 when there is none (for diagnostics and tests).
    int32_t GetCursorIndex() const noexcept;

    // The walk GetInternal takes to reach index (0 <= index < count) with the cursor at
    // cursorIndex (-1 for none). Walks from the top or the bottom start at the first or last
    // element toward the nearer end; a walk from the cursor replaces it only when strictly
    // shorter, forward before backward.
    static QelZListWalk ChooseWalk(int32_t count, int32_t cursorIndex, int32_t index) noexcept;

protected:
    // The first element without touching the cursor (the sentinel when the list is empty).
    QelZListElement* FirstElement() const noexcept { return m_Top.m_pNext; }
    // Unlinks the first element and returns it detached, or null when the list is empty. A
    // cursor above 0 drops by one (same element); a cursor at 0 is dropped.
    QelZListElement* UnlinkTop() noexcept;
    // Empties the list in one step and returns its former elements as an open chain: the first
    // element, whose next pointers lead to the last one, whose next is null. Each element must
    // be detached (Release) before it is deleted or linked again.
    QelZListElement* CutAll() noexcept;
    // Detaches an element taken from a chain returned by CutAll and returns its successor.
    static QelZListElement* Release(QelZListElement* elem) noexcept;
    // Moves every element of other to the bottom of this list, in order; other becomes empty.
    void SpliceBottom(QelZList& other) noexcept;

private:
    static void LinkAfter(QelZListElement* pos, QelZListElement* elem) noexcept {
        elem->m_pPrev = pos;
        elem->m_pNext = pos->m_pNext;
        pos->m_pNext->m_pPrev = elem;
        pos->m_pNext = elem;
    }
    QelZListElement* Sentinel() const noexcept { return const_cast<QelZListElement*>(&m_Top); }

    int32_t m_nNum;                       // linked elements
    QelZListElement m_Top;                // sentinel: next is the first element, prev the last
    mutable QelZSemaphore m_Sem;          // guards the cursor during indexed access
    mutable int32_t m_nCursor;            // position last reached by indexed access, -1 for none
    mutable QelZListElement* m_pCursor;   // the element at m_nCursor
    uint8_t m_bAutoDelete;
};

inline QelZListElement* QelZList::Get(int32_t index) const noexcept {
    m_Sem.LockFast();
    const int32_t c = m_nCursor;
    if (c != -1) {
        if (index >= m_nNum) {
            m_Sem.Unlock();
            return nullptr;
        }
        if (index == c + 1) {
            QelZListElement* e = m_pCursor->m_pNext;
            m_pCursor = e;
            m_nCursor = index;
            m_Sem.Unlock();
            return e;
        }
        if (index == c) {
            QelZListElement* e = m_pCursor;
            m_Sem.Unlock();
            return e;
        }
    }
    m_Sem.Unlock();
    return GetInternal(index);
}

inline int32_t QelZList::InsBottom(QelZListElement* elem) noexcept {
    LinkAfter(m_Top.m_pPrev, elem);
    return ++m_nNum;
}

inline int32_t QelZList::InsTop(QelZListElement* elem) noexcept {
    LinkAfter(&m_Top, elem);
    if (m_nCursor >= 0) ++m_nCursor;
    return ++m_nNum;
}

// How the sorted insertion compares an element of type E with a key of type K. The default reads
// the element's key with GetKey(); a list keyed by the element itself (K is E) uses the element's
// operator<. Other element types specialise this template.
template <class E, class K>
struct QelZListSortedKey {
    // True when the element's key is below the key.
    static bool Below(const E& elem, const K& key) { return elem.GetKey() < key; }
};
template <class E>
struct QelZListSortedKey<E, E> {
    static bool Below(const E& elem, const E& key) { return elem < key; }
};

// The position at which an element with the given key enters a list of E kept in ascending key
// order: before every element whose key equals it, and count when the last element's key is below
// it. count is the number of elements to consider (clamped to the list's count). Elements are
// reached through the list's indexed access, so the search benefits from the cursor.
template <class E, class K>
int32_t QelZListBinarySearch(const QelZList& list, int32_t count, const K& key) {
    using Key = QelZListSortedKey<E, K>;
    if (count > list.GetNum()) count = list.GetNum();
    if (count <= 0) return 0;
    if (!Key::Below(*static_cast<const E*>(list.Get(0)), key)) return 0;
    if (Key::Below(*static_cast<const E*>(list.Get(count - 1)), key)) return count;
    if (count <= 2) return 1;
    int32_t lo = 1, hi = count - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (Key::Below(*static_cast<const E*>(list.Get(mid)), key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
