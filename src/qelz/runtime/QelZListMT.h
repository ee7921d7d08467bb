// The thread-safe list: a QelZList with a second lock (the structure lock) held around every
// structural change and every read of the count. Lock order: the structure lock, then (inside the
// indexed access) the list's own cursor lock. Elements removed under the structure lock are
// deleted only after it is released.
#pragma once

#include "qelz/runtime/QelZList.h"

class QelZListMT : protected QelZList {
public:
    QelZListMT() noexcept = default;
    // Like QelZList, does not delete elements still linked.
    ~QelZListMT() override = default;

    // Links a detached element at the bottom under the structure lock; returns the count.
    int32_t InsBottom(QelZListElement* elem) noexcept {
        m_StructSem.LockFast();
        const int32_t n = QelZList::InsBottom(elem);
        m_StructSem.Unlock();
        return n;
    }

    // Unlinks every element under the structure lock, then deletes them, top first, after
    // releasing it.
    void DelAll() noexcept {
        m_StructSem.LockFast();
        QelZListElement* e = CutAll();
        m_StructSem.Unlock();
        while (e) {
            QelZListElement* next = Release(e);
            delete e;
            e = next;
        }
    }

protected:
    // For the classes built on this one: every count read, Get, insertion and removal goes
    // under this lock; the QelZList operations themselves take none.
    QelZSemaphore& StructureLock() const noexcept { return m_StructSem; }

private:
    mutable QelZSemaphore m_StructSem;
};

// The typed intrusive face of the thread-safe list: its elements are objects of a class T derived
// from QelZListElement, created by the caller. Every operation takes the structure lock; removed
// elements are returned detached for the caller to delete (outside any list lock).
template <class T>
class QelZListPtrMT : public QelZListMT {
public:
    QelZListPtrMT() noexcept = default;

    int32_t GetNum() const noexcept {
        StructureLock().LockFast();
        const int32_t n = QelZList::GetNum();
        StructureLock().Unlock();
        return n;
    }
    // The element at a position, or null outside 0 to count-1. It stays valid only while no
    // other thread removes it.
    T* Get(int32_t index) const noexcept {
        StructureLock().LockFast();
        // Cast while the element is certainly alive: the downcast may read its type information.
        T* e = static_cast<T*>(QelZList::Get(index));
        StructureLock().Unlock();
        return e;
    }
    int32_t InsBottom(T* elem) noexcept { return QelZListMT::InsBottom(elem); }
    int32_t InsTop(T* elem) noexcept {
        StructureLock().LockFast();
        const int32_t n = QelZList::InsTop(elem);
        StructureLock().Unlock();
        return n;
    }
    // Returns 0, or kQelZErrNoInsertPosition (nothing linked, the caller keeps the element).
    int16_t Ins(int32_t index, T* elem) noexcept {
        StructureLock().LockFast();
        const int16_t st = QelZList::Ins(index, elem);
        StructureLock().Unlock();
        return st;
    }
    // Unlinks the first element and returns it detached, or null when the list is empty.
    T* DelTop() noexcept {
        StructureLock().LockFast();
        QelZListElement* e = UnlinkTop();
        StructureLock().Unlock();
        return static_cast<T*>(e);
    }
    // Unlinks the element at a position and returns it detached, or null when there is none.
    T* Del(int32_t index) noexcept {
        StructureLock().LockFast();
        QelZListElement* e = QelZList::Del(index);
        StructureLock().Unlock();
        return static_cast<T*>(e);
    }
};
