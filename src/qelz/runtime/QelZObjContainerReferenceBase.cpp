#include "qelz/runtime/QelZObjContainerReferenceBase.h"

#include "qelz/runtime/QelZObjContainerBase.h"
#include "qelz/runtime/QelZObjContents.h"

int32_t QelZObjContainerReferenceBase::Bind(const QelZObjContainerBase* holder, uint8_t bNoWait,
                                            uint8_t bLockContainer, uint8_t bLockContents,
                                            uint8_t* pbNoObject) noexcept {
    if (pbNoObject) *pbNoObject = 0;
    if (holder == m_pContainer) return 0;

    QelZObjContents* contents = nullptr;
    if (holder) {
        // Locking the object alone still holds the holder's lock while the object is read and
        // locked: otherwise another task could let go of the object and delete it in between.
        const bool lockHolder = bLockContainer || bLockContents;
        QelZBlockSemaphore& holderLock = holder->m_Lock;
        if (bNoWait) {
            if (lockHolder && !holderLock.LockNoWait()) return -1;
            contents = holder->m_pContents.load(std::memory_order_acquire);
            if (!contents || (bLockContents && !contents->m_Lock.LockNoWait())) {
                if (!contents && pbNoObject) *pbNoObject = 1;
                if (lockHolder) holderLock.Unlock();
                return -1;
            }
        } else {
            if (lockHolder) holderLock.Lock();
            contents = holder->m_pContents.load(std::memory_order_acquire);
            if (contents && bLockContents) contents->m_Lock.Lock();
        }
        if (lockHolder && !bLockContainer) holderLock.Unlock();
    }

    // Release what the guard held before: the level on the object it locked (which is not
    // necessarily the holder's object by now) and the level on its holder.
    if (m_bContentsLocked && m_pContents) m_pContents->m_Lock.Unlock();
    if (m_bContainerLocked && m_pContainer) m_pContainer->m_Lock.Unlock();

    m_pContainer = holder;
    m_pContents = contents;
    m_bContainerLocked = holder ? bLockContainer : 0;
    m_bContentsLocked = holder ? bLockContents : 0;
    return 0;
}
