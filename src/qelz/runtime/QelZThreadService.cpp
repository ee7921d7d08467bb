#include "qelz/runtime/QelZThreadService.h"

QelZObjContainer<QelZThreadService> QelZThreadService::m_sptheQelZThreadService;

QelZThreadServiceJob::QelZThreadServiceJob(Callback callback, int32_t arg1, int32_t arg2) noexcept
    : m_pfnCallback(callback), m_nArg1(arg1), m_nArg2(arg2), m_semIdle(1, 1), m_bQueued(0) {}

QelZThreadServiceJob::~QelZThreadServiceJob() { WaitSubThreadExit(HostSemaphore::kWaitForever); }

int16_t QelZThreadServiceJob::InsertJobList() {
    const bool taken = m_semIdle.TryWait();
    m_bQueued.store(1, std::memory_order_release);
    return taken ? 0 : kErrBusy;
}

int16_t QelZThreadServiceJob::DeleteJobList() {
    m_bQueued.store(0, std::memory_order_release);
    m_semIdle.Signal();
    return 0;
}

int16_t QelZThreadServiceJob::RunInternal() { return m_pfnCallback ? m_pfnCallback(m_nArg1, m_nArg2) : 0; }

int16_t QelZThreadServiceJob::WaitSubThreadExit(int32_t timeoutMs) {
    if (!IsQueued()) return -1;
    if (!m_semIdle.Wait(timeoutMs)) return kErrTimeout;
    m_semIdle.Signal();
    return IsQueued() ? 0 : -1;
}
