#include "qelz/runtime/QelZPtrArray.h"

#include <algorithm>
#include <memory>
#include <vector>

QelZPtrArray::QelZPtrArray()
    : m_pList(new QelZList), m_bListOwned(1), m_pCompare(nullptr), m_lUserData(0),
      m_bDescending(0) {}

// Once the delegated constructor has run, a throwing assignment (which leaves this array empty)
// is cleaned up by the destructor.
QelZPtrArray::QelZPtrArray(const QelZPtrArray& other) : QelZPtrArray() {
    QelZPtrArray::operator=(other);
}

QelZPtrArray::~QelZPtrArray() {
    RemoveAll();
    if (m_bListOwned) delete m_pList;
}

QelZPtrArray& QelZPtrArray::operator=(const QelZPtrArray& other) {
    if (&other == this) return *this;
    // The copy is built in a list of its own and takes the place of the current one only when
    // complete.
    std::unique_ptr<QelZList> fresh(new QelZList);
    try {
        const int32_t n = other.GetSize();
        for (int32_t i = 0; i < n; ++i) fresh->InsBottom(new QelZArrayElement(other.GetAt(i)));
    } catch (...) {
        fresh->DelAll();
        throw;
    }
    RemoveAll();
    if (m_bListOwned) delete m_pList;
    m_pList = fresh.release();
    m_bListOwned = 1;
    m_pCompare = other.m_pCompare;
    m_lUserData = other.m_lUserData;
    m_bDescending = other.m_bDescending;
    return *this;
}

void* QelZPtrArray::GetAt(int32_t index) const noexcept {
    QelZArrayElement* e = ElementAt(index);
    return e ? e->m_pData : nullptr;
}

void QelZPtrArray::SetAt(int32_t index, void* data) noexcept {
    QelZArrayElement* e = ElementAt(index);
    if (e) e->m_pData = data;
}

int32_t QelZPtrArray::Add(void* data) {
    return m_pList->InsBottom(new QelZArrayElement(data)) - 1;
}

void QelZPtrArray::InsertAt(int32_t index, void* data, int32_t count) {
    if (index < 0 || index > GetSize()) return;
    for (int32_t k = 0; k < count; ++k) {
        QelZArrayElement* e = new QelZArrayElement(data);
        if (m_pList->Ins(index, e) != 0) {
            // Cannot happen for a position checked above; the size only grows in this loop.
            delete e;
            return;
        }
    }
}

void QelZPtrArray::RemoveAt(int32_t index) noexcept {
    if (!m_pList) return;
    delete static_cast<QelZArrayElement*>(m_pList->Del(index));
}

void QelZPtrArray::RemoveAll() noexcept {
    if (m_pList) m_pList->DelAll();
}

int32_t QelZPtrArray::SortItems(const void* a, const void* b) {
    const SortRecord* ra = static_cast<const SortRecord*>(a);
    const SortRecord* rb = static_cast<const SortRecord*>(b);
    const QelZPtrArray* array = ra->array;
    return array->m_pCompare(ra->data, rb->data, array->m_lUserData);
}

int32_t QelZPtrArray::SortItems(CompareFunc compare, intptr_t userData, uint8_t descending) {
    m_pCompare = compare;
    m_lUserData = userData;
    m_bDescending = descending;
    const int32_t n = GetSize();
    if (!compare || n < 2) return 1;

    std::vector<SortRecord> buffer;
    buffer.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) buffer.push_back({GetAt(i), this});
    // A merge sort: stays within the buffer whatever the callback answers, and keeps entries
    // that compare equal in their order.
    std::stable_sort(buffer.begin(), buffer.end(), [](const SortRecord& x, const SortRecord& y) {
        return SortItems(&x, &y) < 0;
    });
    // The existing entries take the sorted pointers in place: nothing to allocate any more.
    for (int32_t i = 0; i < n; ++i) {
        const SortRecord& r = descending ? buffer[size_t(n - 1 - i)] : buffer[size_t(i)];
        SetAt(i, r.data);
    }
    return 1;
}

int32_t QelZPtrArray::FindItem(void* data, int32_t* pos) const {
    if (!m_pCompare) return -2;
    const int32_t n = GetSize();
    if (n <= 0) {
        if (pos) *pos = 0;
        return -1;
    }
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        int32_t r = m_pCompare(GetAt(mid), data, m_lUserData);
        if (m_bDescending) r = r > 0 ? -1 : (r < 0 ? 1 : 0);  // negated without overflow
        if (r == 0) {
            if (pos) *pos = mid;
            return mid;
        }
        if (r > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (pos) *pos = hi;
    return -1;
}

int32_t QelZPtrArray::InsertSortedPos(void* data) {
    int32_t pos = -1;
    const int32_t r = FindItem(data, &pos);
    if (r == -2) return -1;
    if (r >= 0) return 1;
    InsertAt(pos, data, 1);
    return 0;
}
