#include "qelz/runtime/QelZObjTally.h"

void QelZObjTally::Add(uint32_t size) noexcept {
    m_Lock.Lock();
    m_nBytes += size;
    if (m_nBytes > m_nPeakBytes) m_nPeakBytes = m_nBytes;
    ++m_nObjects;
    if (m_nObjects > m_nPeakObjects) m_nPeakObjects = m_nObjects;
    m_Lock.Unlock();
}

void QelZObjTally::Subtract(uint32_t size) noexcept {
    m_Lock.Lock();
    m_nBytes -= size;
    --m_nObjects;
    m_Lock.Unlock();
}

QelZObjTallyValues QelZObjTally::Get() const noexcept {
    m_Lock.Lock();
    QelZObjTallyValues v{m_nBytes, m_nPeakBytes, m_nObjects, m_nPeakObjects};
    m_Lock.Unlock();
    return v;
}
