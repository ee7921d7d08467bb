#include "qelz/runtime/QelZList.h"

QelZList::~QelZList() {
    if (m_bAutoDelete) DelAll();
}

int32_t QelZList::GetCursorIndex() const noexcept {
    m_Sem.LockFast();
    const int32_t c = m_nCursor;
    m_Sem.Unlock();
    return c;
}

QelZListWalk QelZList::ChooseWalk(int32_t count, int32_t cursorIndex, int32_t index) noexcept {
    const int32_t half = count / 2;
    if (cursorIndex < 0) {
        if (index < half) return {QelZListWalk::kSentinelForward, index + 1};
        return {QelZListWalk::kSentinelBackward, count - index};
    }
    if (cursorIndex == index) return {QelZListWalk::kAtCursor, 0};

    QelZListWalk best = index < half ? QelZListWalk{QelZListWalk::kTopForward, index}
                                     : QelZListWalk{QelZListWalk::kBottomBackward, count - 1 - index};
    if (best.steps == 0) return best;

    // The wrapping walks pass through the sentinel; 64-bit sums keep huge counts exact.
    const int64_t c = cursorIndex, n = count, i = index;
    const int64_t forward = i > c ? i - c : n - c + i + 1;
    if (forward < best.steps) best = {QelZListWalk::kCursorForward, int32_t(forward)};
    const int64_t backward = i <= c ? c - i : c + n - i + 1;
    if (backward < best.steps) best = {QelZListWalk::kCursorBackward, int32_t(backward)};
    return best;
}

QelZListElement* QelZList::GetInternal(int32_t index) const noexcept {
    if (index < 0 || index >= m_nNum) return nullptr;
    m_Sem.LockFast();
    const QelZListWalk walk = ChooseWalk(m_nNum, m_nCursor, index);
    QelZListElement* e;
    int32_t steps = walk.steps;
    switch (walk.origin) {
    case QelZListWalk::kAtCursor: {
        e = m_pCursor;
        m_Sem.Unlock();
        return e;
    }
    case QelZListWalk::kTopForward:
    case QelZListWalk::kBottomBackward:
        e = walk.origin == QelZListWalk::kTopForward ? m_Top.m_pNext : m_Top.m_pPrev;
        if (steps == 0) {
            // An end element is answered without moving the cursor.
            m_Sem.Unlock();
            return e;
        }
        break;
    case QelZListWalk::kSentinelForward:
    case QelZListWalk::kSentinelBackward:
        e = Sentinel();
        break;
    default:
        e = m_pCursor;
        break;
    }
    const bool forward = walk.origin == QelZListWalk::kTopForward ||
                         walk.origin == QelZListWalk::kSentinelForward ||
                         walk.origin == QelZListWalk::kCursorForward;
    if (forward) {
        while (steps-- > 0) e = e->m_pNext;
    } else {
        while (steps-- > 0) e = e->m_pPrev;
    }
    m_nCursor = index;
    m_pCursor = e;
    m_Sem.Unlock();
    return e;
}

int16_t QelZList::Ins(int32_t index, QelZListElement* elem) noexcept {
    // A negative position has no element before it (and index - 1 must not overflow).
    if (index < 0) return kQelZErrNoInsertPosition;
    if (index == 0) {
        InsTop(elem);
        return 0;
    }
    QelZListElement* prev = Get(index - 1);
    if (!prev) return kQelZErrNoInsertPosition;
    LinkAfter(prev, elem);
    ++m_nNum;
    if (m_nCursor >= index) ++m_nCursor;
    return 0;
}

QelZListElement* QelZList::Del(int32_t index) noexcept {
    QelZListElement* e = Get(index);
    if (!e) return nullptr;
    if (index == m_nCursor) {
        if (index == 0) {
            m_nCursor = -1;
        } else {
            m_nCursor = index - 1;
            m_pCursor = e->m_pPrev;
        }
    } else if (index < m_nCursor) {
        --m_nCursor;
    }
    e->m_pPrev->m_pNext = e->m_pNext;
    e->m_pNext->m_pPrev = e->m_pPrev;
    e->Detach();
    --m_nNum;
    return e;
}

QelZListElement* QelZList::UnlinkTop() noexcept {
    if (m_nNum <= 0) return nullptr;
    QelZListElement* e = m_Top.m_pNext;
    m_Top.m_pNext = e->m_pNext;
    e->m_pNext->m_pPrev = &m_Top;
    e->Detach();
    --m_nNum;
    if (m_nCursor > 0)
        --m_nCursor;
    else
        m_nCursor = -1;
    return e;
}

void QelZList::DelAll() noexcept {
    // As many steps as there were elements at the start: a destructor that links elements into
    // this list again cannot keep the loop going.
    for (int32_t n = m_nNum; n > 0 && m_nNum > 0; --n) delete UnlinkTop();
}

QelZListElement* QelZList::CutAll() noexcept {
    if (m_nNum <= 0) return nullptr;
    QelZListElement* first = m_Top.m_pNext;
    m_Top.m_pPrev->m_pNext = nullptr;
    m_Top.Detach();
    m_nNum = 0;
    m_nCursor = -1;
    m_pCursor = nullptr;
    return first;
}

QelZListElement* QelZList::Release(QelZListElement* elem) noexcept {
    QelZListElement* next = elem->m_pNext;
    elem->Detach();
    return next;
}

void QelZList::SpliceBottom(QelZList& other) noexcept {
    if (&other == this || other.m_nNum <= 0) return;
    QelZListElement* first = other.m_Top.m_pNext;
    QelZListElement* last = other.m_Top.m_pPrev;
    QelZListElement* tail = m_Top.m_pPrev;
    tail->m_pNext = first;
    first->m_pPrev = tail;
    last->m_pNext = &m_Top;
    m_Top.m_pPrev = last;
    m_nNum += other.m_nNum;
    other.m_Top.Detach();
    other.m_nNum = 0;
    other.m_nCursor = -1;
    other.m_pCursor = nullptr;
}
