// Holder of a shared object (QelZObjContents): a recursive lock and a pointer to the object.
// Holders adopt objects, share them with other holders and let go of them; the last holder of an
// owned object finalises it and, usually, deletes it. The typed form is QelZObjContainer<T>.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZObjContainerModifyBase.h"
#include "qelz/runtime/QelZObjContainerReferenceBase.h"
#include "qelz/runtime/QelZObjTally.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelZObjContents;

class QelZObjContainerBase {
public:
    // An empty holder.
    QelZObjContainerBase() noexcept : m_pContents(nullptr) {}
    // Shares the object of `other`.
    QelZObjContainerBase(const QelZObjContainerBase& other) : m_pContents(nullptr) {
        ReleaseAndSet(other);
    }
    QelZObjContainerBase& operator=(const QelZObjContainerBase& other) {
        ReleaseAndSet(other);
        return *this;
    }
    // Lets go of the object (a finaliser that throws here ends the process).
    ~QelZObjContainerBase() { ReleaseAndSet(nullptr, 0); }

    // Makes the holder refer to c, adopting it with `size` bytes for the tally, and lets go of
    // the previous object. Takes the holder's lock itself.
    void ReleaseAndSet(QelZObjContents* c, uint32_t size) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
        _ReleaseAndSet(c, size, 0, nullptr, 0, 1);
    }
    // Makes the holder share the object of `other`, letting go of its own. The two holder locks
    // are taken by one-try attempts with back-off, so holders need no lock order between them.
    void ReleaseAndSet(const QelZObjContainerBase& other);

    // The core exchange; the caller holds the holder's lock. Adopts c (may be null) with `size`,
    // then lets go of the previous object. bKeepLast: the previous object is never deleted; when
    // this was its last reference it is returned (and *pbWasLast set to 1). bDisown: the previous
    // object is no longer owned, so no holder will finalise or delete it. bLock: lock each object
    // while its count changes. Result, by the previous object's count before the call:
    //   none:            null (nothing to let go of)
    //   0 or less:       unchanged; itself without flags, else null
    //   1, owned:        no flag: finalised, usually deleted, null; a flag: kept alive and taken
    //                    out of the tally, *pbWasLast = 1, itself
    //   1, not owned:    count 0; itself without flags, else null
    //   2 or more:       count - 1; bDisown: no longer owned nor counted, itself; bKeepLast:
    //                    *pbWasLast = 0, itself when pbWasLast is given, else null; no flag: itself
    QelZObjContents* _ReleaseAndSet(QelZObjContents* c, uint32_t size, uint8_t bKeepLast,
                                    uint8_t* pbWasLast, uint8_t bDisown, uint8_t bLock);

    // Empties the holder (lets go of its object).
    void Release() { ReleaseAndSet(nullptr, 0); }
    // Empties the holder without deleting the object: returns it when this holder had its last
    // reference (*pbWasLast = 1), else null without pbWasLast, or the object with *pbWasLast = 0.
    QelZObjContents* ReleaseKeepLast(uint8_t* pbWasLast = nullptr) {
        QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
        return _ReleaseAndSet(nullptr, 0, 1, pbWasLast, 0, 1);
    }
    // Empties the holder and makes its object unowned (taken out of the tally): no holder will
    // finalise or delete it any more. Returns the object (or null, see _ReleaseAndSet).
    QelZObjContents* ReleaseDisown() {
        QelZStBlock<QelZBlockSemaphore> lock(&m_Lock);
        return _ReleaseAndSet(nullptr, 0, 0, nullptr, 1, 1);
    }

    // Locks the holder and its object for modification. A failed no-wait attempt (a lock held by
    // another task, or no object) gives an empty guard and leaves every lock as it was.
    QelZObjContainerModifyBase LockForModify(uint8_t bNoWait);
    // Locks what the flags ask for; a failed no-wait attempt gives an empty guard.
    QelZObjContainerReferenceBase LockForReference(uint8_t bNoWait, uint8_t bLockContainer,
                                                   uint8_t bLockContents) const;
    // Locks this holder and `other` (and both objects) together, both holding objects. Returns the
    // guard on this holder and writes the guard on `other` to *otherGuard. When `other` is this
    // holder, or refers to the same object, its guard takes no second lock of it. On failure (with
    // bNoWait, or when a holder has no object) returns an empty guard and leaves *otherGuard as it
    // was; nothing stays locked. Without bNoWait, busy locks are waited for.
    QelZObjContainerReferenceBase MultiLockForReference(const QelZObjContainerBase& other,
                                                        QelZObjContainerReferenceBase* otherGuard,
                                                        uint8_t bNoWait) const;
    // The same for modifying this holder's object while reading `other`'s.
    QelZObjContainerModifyBase MultiLockForModifyReference(const QelZObjContainerBase& other,
                                                           QelZObjContainerReferenceBase* otherGuard,
                                                           uint8_t bNoWait);

    // The held object (may be null). Safe without the lock; stable only while it is held.
    QelZObjContents* GetContents() const noexcept {
        return m_pContents.load(std::memory_order_acquire);
    }
    bool IsEmpty() const noexcept { return GetContents() == nullptr; }
    // The held object's reference count, read under the holder's lock; 0 when empty.
    int32_t GetRefCount() const;
    // The holder's recursive lock (guards the pointer), for callers that lock holders themselves
    // around _ReleaseAndSet.
    QelZBlockSemaphore& GetLock() const noexcept { return m_Lock; }

    // Bytes and objects adopted with a size and not yet let go of, in the whole process.
    static QelZObjTally m_AllocatedMemoryBytes;

private:
    // The holder's own recursive lock; guards m_pContents.
    mutable QelZBlockSemaphore m_Lock;
    // The held object. Written under m_Lock; atomic because it is read without it.
    std::atomic<QelZObjContents*> m_pContents;

    // Adds one reference to c (its lock held by the caller when it matters); an object that had
    // none is owned from now on and, with a size, counted in the tally.
    static void Adopt(QelZObjContents* c, uint32_t size) noexcept;
    // Takes an object out of the tally when it is counted there.
    static void Uncount(QelZObjContents* p) noexcept;
    // Drops one reference to p. With bLock the caller holds one level of p's lock, which is
    // released here: before finalising when this was the last reference of an owned object.
    static void LetGo(QelZObjContents* p, uint8_t bLock);
    // Locks this holder into `mine` and `other` into *otherGuard (see MultiLockForReference).
    bool MultiLock(const QelZObjContainerBase& other, QelZObjContainerReferenceBase* mine,
                   QelZObjContainerReferenceBase* otherGuard, uint8_t bNoWait) const;

    friend class QelZObjContainerReferenceBase;
    friend class QelZObjContainerModifyBase;
};
