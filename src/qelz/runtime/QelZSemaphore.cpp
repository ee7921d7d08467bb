#include "qelz/runtime/QelZSemaphore.h"

std::atomic<uint8_t> QelZSemaphore::m_bExecMFENCE{0};
const uint8_t QelZSemaphore::m_bLockFastEnable = 1;

uint8_t QelZSemaphoreX::m_bInit = 0;
HostTaskID QelZSemaphoreX::m_MainTID = nullptr;

void QelZSemaphore::Wait(int32_t /*hint*/) noexcept { HostYield(); }

void QelZSemaphore::WaitFast() noexcept { Wait(m_bLockFastEnable ? 0 : 1); }

void QelZSemaphore::WaitAndSet(int32_t hint) noexcept {
    if (IsLockFastEnable()) {
        for (int i = 0; i < 100; ++i) {
            if (SetTest() == 0) return;
            Wait(0);
        }
    }
    for (;;) {
        Wait(hint);
        if (SetTest() == 0) return;
    }
}

void QelZSemaphore::WaitAndSetFast() noexcept { WaitAndSet(m_bLockFastEnable ? 0 : 1); }

int16_t QelZSemaphore::Init() noexcept {
    m_bExecMFENCE.store(1, std::memory_order_relaxed);
    return 0;
}

bool QelZBlockSemaphore::TryOnce(HostTaskID id) noexcept {
    if (m_Guard.SetTest() != 0) return false;
    bool ok;
    if (SetTest() == 0) {
        m_OwnerID.store(id, std::memory_order_relaxed);
        m_nCount = 1;
        ok = true;
    } else if (m_OwnerID.load(std::memory_order_relaxed) == id) {
        ++m_nCount;
        ok = true;
    } else {
        ok = false;
    }
    m_Guard.Unlock();
    return ok;
}

void QelZBlockSemaphore::LockInternal(HostTaskID id, HostTaskID /*previousOwner*/) noexcept {
    if (IsLockFastEnable()) {
        for (int i = 0; i < 100; ++i) {
            if (TryOnce(id)) return;
            Wait(0);
        }
    }
    for (;;) {
        if (TryOnce(id)) return;
        Wait(1);
    }
}

void QelZBlockSemaphore::LockFastInternal(HostTaskID id, HostTaskID /*previousOwner*/) noexcept {
    for (;;) {
        if (TryOnce(id)) return;
        Wait(IsLockFastEnable() ? 0 : 1);
    }
}

void QelZBlockSemaphore::Unlock() noexcept {
    if (m_Guard.SetTest() != 0) m_Guard.WaitAndSetFast();
    if (m_nCount > 0) {
        if (--m_nCount == 0) QelZSemaphore::Unlock();
    }
    m_Guard.Unlock();
}

int32_t QelZBlockSemaphore::GetCount() noexcept {
    if (m_Guard.SetTest() != 0) m_Guard.WaitAndSetFast();
    int32_t n = m_nCount;
    m_Guard.Unlock();
    return n;
}

int16_t QelZSemaphoreX::Init() noexcept {
    if (m_bInit == 0) {
        m_MainTID = nullptr;
        m_bInit = 1;
    }
    return 0;
}
