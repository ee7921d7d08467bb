#include "qelz/rawcodec/QelZMV2.h"

#include "host/HostThread.h"

int16_t QelZMV2Develop::Begin() { return kErrNoKnowledge; }

int16_t QelZMV2Develop::DevelopLine(_QELZPIXEL64*, const _QELZMV2_RAWPIXEL* const*, QelZMV2TypeDefine::_COLORADDRESS,
                                    int32_t, int32_t) {
    return kErrNoKnowledge;
}

int16_t QelZMV2Develop::End() { return 0; }

int16_t QelZMV2::ReadKnoledge(const void*) { return kErrUnknownKnowledge; }

int16_t QelZMV2::LockPass() {
    const uint64_t me = uint64_t(reinterpret_cast<uintptr_t>(HostCurrentTaskID()));
    if (m_nPassOwner.load(std::memory_order_acquire) == me) return kErrPassHeld;
    m_PassMutex.lock();
    m_nPassOwner.store(me, std::memory_order_release);
    return 0;
}

void QelZMV2::UnlockPass() {
    const uint64_t me = uint64_t(reinterpret_cast<uintptr_t>(HostCurrentTaskID()));
    if (m_nPassOwner.load(std::memory_order_acquire) != me) return;
    m_nPassOwner.store(0, std::memory_order_release);
    m_PassMutex.unlock();
}
