#include "qelz/runtime/QelZObjContainerModifyBase.h"

#include "qelz/runtime/QelZObjContainerBase.h"
#include "qelz/runtime/QelZObjContents.h"

int32_t QelZObjContainerModifyBase::SetContents(QelZObjContents* c, uint32_t size) {
    if (!m_pContainer) return c ? -1 : 0;
    QelZObjContainerBase* holder = const_cast<QelZObjContainerBase*>(m_pContainer);
    // The guard normally holds the holder's lock already; one more level keeps the exchange
    // guarded for a guard bound without it, and is released on every way out.
    QelZStBlock<QelZBlockSemaphore> holderLock(&holder->m_Lock);

    if (c) {
        c->m_Lock.Lock();  // this level belongs to the guard from now on
        QelZObjContainerBase::Adopt(c, size);
    }
    // The object whose lock level the guard held until now.
    QelZObjContents* guardLevel = m_bContentsLocked ? m_pContents : nullptr;
    QelZObjContents* previous = holder->m_pContents.exchange(c, std::memory_order_acq_rel);
    m_pContents = c;
    m_bContentsLocked = c ? 1 : 0;

    if (previous) {
        // LetGo needs one level of previous's lock and releases it: the guard's own level when
        // it held one on previous, otherwise a fresh one.
        if (previous == guardLevel) {
            guardLevel = nullptr;
        } else {
            previous->m_Lock.Lock();
        }
        if (guardLevel) guardLevel->m_Lock.Unlock();
        QelZObjContainerBase::LetGo(previous, 1);
    } else if (guardLevel) {
        guardLevel->m_Lock.Unlock();
    }
    return 0;
}
