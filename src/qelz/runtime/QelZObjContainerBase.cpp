#include "qelz/runtime/QelZObjContainerBase.h"

#include <utility>

#include "qelz/runtime/QelZObjContents.h"

QelZObjTally QelZObjContainerBase::m_AllocatedMemoryBytes;

void QelZObjContainerBase::Adopt(QelZObjContents* c, uint32_t size) noexcept {
    const int32_t n = c->m_nRefCount.load(std::memory_order_relaxed);
    c->m_nRefCount.store(n + 1, std::memory_order_release);
    // Only an object that had no reference enters the tally, and only once: m_nSize is not 0
    // exactly while the object is counted.
    if (n <= 0 && size != 0 && c->m_nSize == 0) {
        c->m_nSize = size;
        m_AllocatedMemoryBytes.Add(size);
    }
    c->m_bOwned = 1;
}

void QelZObjContainerBase::Uncount(QelZObjContents* p) noexcept {
    // An object adopted without a size was never counted and takes nothing out, so the tally
    // never drops below what was added.
    const uint32_t size = p->m_nSize;
    if (size != 0) {
        p->m_nSize = 0;
        m_AllocatedMemoryBytes.Subtract(size);
    }
}

void QelZObjContainerBase::LetGo(QelZObjContents* p, uint8_t bLock) {
    const int32_t n = p->m_nRefCount.load(std::memory_order_relaxed);
    if (n > 0) {
        p->m_nRefCount.store(n - 1, std::memory_order_release);
        if (n == 1 && p->m_bOwned) {
            // Everything read from p happens before the finaliser, which may delete or hand off
            // the object.
            Uncount(p);
            if (bLock) p->m_Lock.Unlock();
            if (p->QelZObjContentsAutomaticFinalize()) delete p;
            return;
        }
    }
    if (bLock) p->m_Lock.Unlock();
}

QelZObjContents* QelZObjContainerBase::_ReleaseAndSet(QelZObjContents* c, uint32_t size,
                                                      uint8_t bKeepLast, uint8_t* pbWasLast,
                                                      uint8_t bDisown, uint8_t bLock) {
    if (c) {
        if (bLock) c->m_Lock.Lock();
        Adopt(c, size);
        if (bLock) c->m_Lock.Unlock();
    }
    QelZObjContents* previous = m_pContents.load(std::memory_order_relaxed);
    m_pContents.store(c, std::memory_order_release);
    if (!previous) return nullptr;

    if (bLock) previous->m_Lock.Lock();
    const bool plain = !bKeepLast && !bDisown;
    const int32_t n = previous->m_nRefCount.load(std::memory_order_relaxed);
    QelZObjContents* result;
    if (n <= 0) {
        // Not referenced (it was never adopted through this count): left as it is.
        result = plain ? previous : nullptr;
    } else if (n == 1) {
        if (previous->m_bOwned && plain) {
            LetGo(previous, bLock);  // finalised and usually deleted; its lock is released
            return nullptr;
        }
        previous->m_nRefCount.store(0, std::memory_order_release);
        if (previous->m_bOwned) {
            // The last reference, kept alive for the caller.
            Uncount(previous);
            if (pbWasLast) *pbWasLast = 1;
            result = previous;
        } else {
            result = plain ? previous : nullptr;
        }
    } else {
        previous->m_nRefCount.store(n - 1, std::memory_order_release);
        if (bDisown) {
            if (previous->m_bOwned) {
                previous->m_bOwned = 0;
                Uncount(previous);
            }
            result = previous;
        } else if (bKeepLast) {
            if (pbWasLast) *pbWasLast = 0;
            result = pbWasLast ? previous : nullptr;
        } else {
            result = previous;
        }
    }
    if (bLock) previous->m_Lock.Unlock();
    return result;
}

namespace {
// Releases the holder locks taken by an operation, also when a finaliser throws.
struct HolderUnlocker {
    QelZBlockSemaphore* m_pFirst;
    QelZBlockSemaphore* m_pSecond;
    ~HolderUnlocker() {
        m_pFirst->Unlock();
        if (m_pSecond) m_pSecond->Unlock();
    }
};
}  // namespace

void QelZObjContainerBase::ReleaseAndSet(const QelZObjContainerBase& other) {
    if (&other == this) {
        m_Lock.Lock();
        HolderUnlocker unlock{&m_Lock, nullptr};
        _ReleaseAndSet(m_pContents.load(std::memory_order_relaxed), 0, 0, nullptr, 0, 1);
        return;
    }
    // Never wait while holding one of the two locks: one try of each per pass, giving back this
    // holder's lock when the other is busy, and a yield between failed passes.
    const HostTaskID id = HostCurrentTaskID();
    for (uint32_t failed = 0;;) {
        if (m_Lock.LockNoWait(id)) {
            if (other.m_Lock.LockNoWait(id)) break;
            m_Lock.Unlock();
        }
        if (failed < 101) {
            ++failed;
            QelZSemaphore::WaitFast();
        } else {
            QelZSemaphore::Wait(1);
        }
    }
    HolderUnlocker unlock{&m_Lock, &other.m_Lock};
    _ReleaseAndSet(other.m_pContents.load(std::memory_order_relaxed), 0, 0, nullptr, 0, 1);
}

int32_t QelZObjContainerBase::GetRefCount() const {
    QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
    const QelZObjContents* c = m_pContents.load(std::memory_order_relaxed);
    return c ? c->GetRefCount() : 0;
}

QelZObjContainerModifyBase QelZObjContainerBase::LockForModify(uint8_t bNoWait) {
    QelZObjContainerModifyBase guard;
    guard.SetContainer(this, bNoWait, 1, 1);
    return guard;
}

QelZObjContainerReferenceBase QelZObjContainerBase::LockForReference(uint8_t bNoWait,
                                                                     uint8_t bLockContainer,
                                                                     uint8_t bLockContents) const {
    QelZObjContainerReferenceBase guard;
    guard.SetContainer(this, bNoWait, bLockContainer, bLockContents);
    return guard;
}

bool QelZObjContainerBase::MultiLock(const QelZObjContainerBase& other,
                                     QelZObjContainerReferenceBase* mine,
                                     QelZObjContainerReferenceBase* otherGuard,
                                     uint8_t bNoWait) const {
    const bool same = &other == this;
    for (;;) {
        uint8_t noObject = 0;
        if (mine->Bind(this, 1, 1, 1, &noObject) == 0) {
            QelZObjContents* myObject = mine->m_pContents;
            // The other holder is locked first (unless it is this one, already locked); its
            // object is locked only when it is not the one locked above, decided while the
            // holder cannot change.
            QelZObjContainerReferenceBase guard;
            if (guard.Bind(&other, 1, same ? 0 : 1, 0, &noObject) == 0) {
                QelZObjContents* otherObject = guard.m_pContents;
                if (otherObject == myObject || otherObject->m_Lock.LockNoWait()) {
                    guard.m_bContentsLocked = otherObject != myObject;
                    *otherGuard = std::move(guard);
                    return true;
                }
            }
            mine->Release();
        }
        // A holder without an object will not get one by waiting here.
        if (bNoWait || noObject) return false;
        QelZSemaphore::Wait(1);
    }
}

QelZObjContainerReferenceBase QelZObjContainerBase::MultiLockForReference(
    const QelZObjContainerBase& other, QelZObjContainerReferenceBase* otherGuard,
    uint8_t bNoWait) const {
    QelZObjContainerReferenceBase guard;
    MultiLock(other, &guard, otherGuard, bNoWait);
    return guard;
}

QelZObjContainerModifyBase QelZObjContainerBase::MultiLockForModifyReference(
    const QelZObjContainerBase& other, QelZObjContainerReferenceBase* otherGuard,
    uint8_t bNoWait) {
    QelZObjContainerModifyBase guard;
    MultiLock(other, &guard, otherGuard, bNoWait);
    return guard;
}
