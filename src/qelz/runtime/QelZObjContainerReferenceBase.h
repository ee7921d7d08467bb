// Lock guard on a holder: keeps the holder and/or its object locked (one level of each recursive
// lock) until the guard is rebound, released or destroyed.
#pragma once

#include <cstdint>

class QelZObjContainerBase;
class QelZObjContents;

class QelZObjContainerReferenceBase {
public:
    // An empty guard: no holder, nothing locked.
    QelZObjContainerReferenceBase() noexcept
        : m_pContainer(nullptr), m_pContents(nullptr), m_bContainerLocked(0), m_bContentsLocked(0) {}
    // Moving hands the locks over: the source is left empty, so they are released exactly once.
    QelZObjContainerReferenceBase(QelZObjContainerReferenceBase&& src) noexcept
        : QelZObjContainerReferenceBase() {
        TakeOver(src);
    }
    QelZObjContainerReferenceBase& operator=(QelZObjContainerReferenceBase&& src) noexcept {
        if (&src != this) {
            Release();
            TakeOver(src);
        }
        return *this;
    }
    QelZObjContainerReferenceBase(const QelZObjContainerReferenceBase&) = delete;
    QelZObjContainerReferenceBase& operator=(const QelZObjContainerReferenceBase&) = delete;
    ~QelZObjContainerReferenceBase() { Release(); }

    // Binds the guard to `holder`, locking the holder and/or its object as the flags ask, then
    // releases what the guard held before. Binding to the holder already bound changes nothing.
    // With bNoWait every lock gets one try, and a holder without an object fails too; a failure
    // returns -1 and leaves the guard and all locks as they were. A null holder empties the guard.
    // Returns 0 or -1.
    int32_t SetContainer(const QelZObjContainerBase* holder, uint8_t bNoWait, uint8_t bLockContainer,
                         uint8_t bLockContents) noexcept {
        return Bind(holder, bNoWait, bLockContainer, bLockContents, nullptr);
    }
    // Releases everything and empties the guard.
    void Release() noexcept { SetContainer(nullptr, 0, 1, 1); }

    // True when the guard is bound to no holder (a failed no-wait lock gives such a guard).
    bool IsEmpty() const noexcept { return m_pContainer == nullptr; }
    const QelZObjContainerBase* GetContainer() const noexcept { return m_pContainer; }
    // The holder's object when the guard took it (kept current by SetContents); may be null.
    QelZObjContents* GetContents() const noexcept { return m_pContents; }
    uint8_t IsContainerLocked() const noexcept { return m_bContainerLocked; }
    uint8_t IsContentsLocked() const noexcept { return m_bContentsLocked; }

protected:
    // SetContainer; *pbNoObject (when given) tells whether a no-wait failure came from a holder
    // without an object rather than from a busy lock.
    int32_t Bind(const QelZObjContainerBase* holder, uint8_t bNoWait, uint8_t bLockContainer,
                 uint8_t bLockContents, uint8_t* pbNoObject) noexcept;

    void TakeOver(QelZObjContainerReferenceBase& src) noexcept {
        m_pContainer = src.m_pContainer;
        m_pContents = src.m_pContents;
        m_bContainerLocked = src.m_bContainerLocked;
        m_bContentsLocked = src.m_bContentsLocked;
        src.m_pContainer = nullptr;
        src.m_pContents = nullptr;
        src.m_bContainerLocked = 0;
        src.m_bContentsLocked = 0;
    }

    // The locked holder.
    const QelZObjContainerBase* m_pContainer;
    // The holder's object at the time the guard took it; the object whose lock level the guard
    // holds when m_bContentsLocked is set.
    QelZObjContents* m_pContents;
    // The guard holds one level of the holder's lock.
    uint8_t m_bContainerLocked;
    // The guard holds one level of the object's lock (when m_pContents is not null).
    uint8_t m_bContentsLocked;

    friend class QelZObjContainerBase;
};
