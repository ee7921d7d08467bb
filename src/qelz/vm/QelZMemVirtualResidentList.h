// The manager's list of the handles that hold a pool block, most recently used at the head.
// A doubly linked list through the handles' own links, so that moving a given handle to the head
// or the tail, or unlinking it, costs a constant. Its one-byte lock is the innermost lock of the
// block virtual memory except for the pool's lock and a store's I/O lock; every operation below
// except Lock and Unlock is called with it held.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/vm/QelZMemVirtualHandle.h"

class QelZMemVirtualResidentList {
public:
    QelZMemVirtualResidentList() noexcept : m_nNum(0) {
        m_Head.m_pResNext = m_Head.m_pResPrev = &m_Head;
    }
    QelZMemVirtualResidentList(const QelZMemVirtualResidentList&) = delete;
    QelZMemVirtualResidentList& operator=(const QelZMemVirtualResidentList&) = delete;

    void Lock() noexcept { m_Sem.LockFast(); }
    void Unlock() noexcept { m_Sem.Unlock(); }

    int32_t GetNum() const noexcept { return m_nNum; }
    QelZMemVirtualHandle* Head() const noexcept { return Handle(m_Head.m_pResNext); }
    QelZMemVirtualHandle* Tail() const noexcept { return Handle(m_Head.m_pResPrev); }
    // The neighbour toward the head, null at the head.
    QelZMemVirtualHandle* Prev(const QelZMemVirtualHandle* h) const noexcept {
        return Handle(h->m_pResPrev);
    }
    // The neighbour toward the tail, null at the tail.
    QelZMemVirtualHandle* Next(const QelZMemVirtualHandle* h) const noexcept {
        return Handle(h->m_pResNext);
    }
    // The handle at a position (0 is the head), reached from the nearer end; null outside.
    QelZMemVirtualHandle* At(int32_t index) const noexcept {
        if (index < 0 || index >= m_nNum) return nullptr;
        if (index < m_nNum / 2) {
            QelZMemVirtualHandle* h = Head();
            for (int32_t i = 0; i < index; ++i) h = Next(h);
            return h;
        }
        QelZMemVirtualHandle* h = Tail();
        for (int32_t i = m_nNum - 1; i > index; --i) h = Prev(h);
        return h;
    }

    void PushHead(QelZMemVirtualHandle* h) noexcept { LinkAfter(&m_Head, h); }
    void PushTail(QelZMemVirtualHandle* h) noexcept { LinkAfter(m_Head.m_pResPrev, h); }
    void Unlink(QelZMemVirtualHandle* h) noexcept {
        h->m_pResPrev->m_pResNext = h->m_pResNext;
        h->m_pResNext->m_pResPrev = h->m_pResPrev;
        h->m_pResNext = h->m_pResPrev = nullptr;
        --m_nNum;
    }
    void MoveHead(QelZMemVirtualHandle* h) noexcept {
        if (m_Head.m_pResNext == h) return;
        Unlink(h);
        PushHead(h);
    }
    void MoveTail(QelZMemVirtualHandle* h) noexcept {
        if (m_Head.m_pResPrev == h) return;
        Unlink(h);
        PushTail(h);
    }

private:
    QelZMemVirtualHandle* Handle(QelZMemVirtualResidentLink* link) const noexcept {
        return link == &m_Head ? nullptr : static_cast<QelZMemVirtualHandle*>(link);
    }
    void LinkAfter(QelZMemVirtualResidentLink* pos, QelZMemVirtualHandle* h) noexcept {
        QelZMemVirtualResidentLink* link = h;
        link->m_pResPrev = pos;
        link->m_pResNext = pos->m_pResNext;
        pos->m_pResNext->m_pResPrev = link;
        pos->m_pResNext = link;
        ++m_nNum;
    }

    QelZSemaphore m_Sem;
    QelZMemVirtualResidentLink m_Head;
    int32_t m_nNum;
};
