// QelZPtrArray: an indexed sequence of untyped pointers with an optional comparison callback that
// keeps it sorted (sorting, binary search, insertion at the sorted position without duplicates).
// It never owns or deletes what the pointers point to.
//
// The entries live in a cursor-indexed QelZList, one element per pointer, so a walk over
// ascending indices costs one step per entry and every binary-search probe walks from the
// nearest known position.
//
// Concurrency: the array takes no lock of its own. Positional reads take the list's cursor lock;
// insertion and removal change the list without a lock, so an array shared between threads is
// guarded by its owner.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZList.h"

// The list element of one entry; the pointee is never deleted.
class QelZArrayElement : public QelZListElement {
public:
    explicit QelZArrayElement(void* data) noexcept : m_pData(data) {}
    ~QelZArrayElement() override = default;

    void* m_pData;
};

class QelZPtrArray {
public:
    // Negative when a sorts before b, 0 when they are equal, positive when a sorts after b. The
    // user data is passed unchanged; it is wide enough to carry a pointer.
    using CompareFunc = int32_t (*)(const void* a, const void* b, intptr_t userData);

    // An empty array owning an empty list; no callback, user data 0, ascending.
    QelZPtrArray();
    // The same pointers in the same order, the same callback, user data and order.
    QelZPtrArray(const QelZPtrArray& other);
    // Removes every entry, then deletes the list when the array owns it.
    virtual ~QelZPtrArray();
    // Does nothing when given itself; otherwise this array becomes a copy of other (pointers,
    // callback, user data, order). When an entry cannot be allocated, std::bad_alloc passes up
    // and this array is unchanged.
    virtual QelZPtrArray& operator=(const QelZPtrArray& other);

    int32_t GetSize() const noexcept { return m_pList ? m_pList->GetNum() : 0; }
    // The pointer at a position, or null outside 0 to size-1 (a stored null reads the same).
    void* GetAt(int32_t index) const noexcept;
    // Replaces the pointer at a position; does nothing outside 0 to size-1.
    void SetAt(int32_t index, void* data) noexcept;
    // Appends an entry; returns its index.
    int32_t Add(void* data);
    // Inserts count entries holding data so that the first of them takes the position index
    // (0 to size). A position above the size, a negative one or a count of 0 or less inserts
    // nothing.
    void InsertAt(int32_t index, void* data, int32_t count = 1);
    // Removes the entry at a position; does nothing outside 0 to size-1.
    void RemoveAt(int32_t index) noexcept;
    // Removes every entry, first to last.
    void RemoveAll() noexcept;

    // Stores the callback, user data and order, then sorts the entries ascending by the
    // callback (descending order when the flag is set). Entries that compare equal keep their
    // relative order. With a null callback the three are stored and the order is left as it is.
    // Returns 1. The sort allocates one buffer; when it cannot, std::bad_alloc passes up and the
    // array is unchanged.
    int32_t SortItems(CompareFunc compare, intptr_t userData, uint8_t descending);
    // The comparison of two sort-buffer records (each a pointer and its array): the array's
    // callback applied to the two pointers with the array's user data.
    static int32_t SortItems(const void* a, const void* b);

    // Binary search for an entry comparing equal to data, the entries being in the order the
    // callback and flag define. Returns its index; -1 when there is none, with the position
    // where data belongs (the first entry sorting after it, or the size) written to *pos; -2
    // when no callback is set (*pos untouched). pos may be null.
    int32_t FindItem(void* data, int32_t* pos = nullptr) const;
    // Inserts data at its sorted position unless an entry compares equal to it. Returns 0 when
    // inserted, 1 when an equal entry exists, -1 when no callback is set (nothing inserted).
    int32_t InsertSortedPos(void* data);

    CompareFunc GetCompareFunc() const noexcept { return m_pCompare; }
    intptr_t GetUserData() const noexcept { return m_lUserData; }
    uint8_t IsDescending() const noexcept { return m_bDescending; }

private:
    // One record of the sort buffer.
    struct SortRecord {
        void* data;
        const QelZPtrArray* array;
    };

    QelZArrayElement* ElementAt(int32_t index) const noexcept {
        return m_pList ? static_cast<QelZArrayElement*>(m_pList->Get(index)) : nullptr;
    }

    QelZList* m_pList;
    uint8_t m_bListOwned;
    CompareFunc m_pCompare;
    intptr_t m_lUserData;
    uint8_t m_bDescending;
};
