#include "qely/QelYOneShotThread.h"

QelYOneShotThread::QelYOneShotThread()
    : m_nRequestedProcessor(-1),
      m_bTriggered(false),
      m_nJob(JOB_NONE),
      m_nCurrentProcessor(-1),
      m_TriggerSem(1, 1),
      m_DoneSem(1, 1),
      m_StartedSem(1, 0),
      m_nResult(0),
      m_bEndRequest(false) {}

QelYOneShotThread::~QelYOneShotThread() {
    if (IsOneShotThreadAlive()) {
        m_bEndRequest.store(true, std::memory_order_release);
        m_TriggerSem.Signal();
        WaitSubThreadExit(HostSemaphore::kWaitForever);
    }
}

int16_t QelYOneShotThread::CreateOneShotThread() {
    if (IsOneShotThreadAlive()) return -1;
    m_bEndRequest.store(false, std::memory_order_relaxed);
    m_nJob.store(JOB_NONE, std::memory_order_relaxed);
    // Empty both semaphores whatever they held before.
    m_TriggerSem.Signal();
    m_TriggerSem.Wait(HostSemaphore::kWaitForever);
    m_DoneSem.Signal();
    m_DoneSem.Wait(HostSemaphore::kWaitForever);
    const int32_t status = CreateThread(0);
    if (status != 0) return static_cast<int16_t>(status);
    // The worker's start-up (the calls of its hooks and Run) is ordered before anything the
    // controlling thread does next, its destruction included.
    m_StartedSem.Wait(HostSemaphore::kWaitForever);
    m_bTriggered = false;
    return 0;
}

int16_t QelYOneShotThread::TriggerOneShotThread() {
    if (!IsOneShotThreadAlive() || m_bTriggered) return -1;
    m_bTriggered = true;
    m_nJob.store(JOB_PENDING, std::memory_order_release);
    m_TriggerSem.Signal();
    return 0;
}

int16_t QelYOneShotThread::WaitOneShotThreadDone() {
    if (!m_bTriggered) return m_nResult.load(std::memory_order_acquire);
    // Clear the flag also when the job run here throws.
    struct ClearTriggered {
        bool& flag;
        ~ClearTriggered() { flag = false; }
    } clear{m_bTriggered};
    uint8_t expected = JOB_PENDING;
    if (m_nJob.compare_exchange_strong(expected, JOB_NONE, std::memory_order_acq_rel)) {
        // The worker had not taken the job: run it here. The trigger signal it leaves behind
        // only wakes the worker once for nothing (it may also carry an end request).
        m_nResult.store(OneShotFunc(), std::memory_order_release);
    } else {
        // The worker claimed the job; it signals done once the job has run.
        m_DoneSem.Wait(HostSemaphore::kWaitForever);
        m_nJob.store(JOB_NONE, std::memory_order_relaxed);
    }
    return m_nResult.load(std::memory_order_acquire);
}

int16_t QelYOneShotThread::RequestOneShotThreadDie() {
    if (!IsOneShotThreadAlive()) return -1;
    m_bEndRequest.store(true, std::memory_order_release);
    m_TriggerSem.Signal();
    return 0;
}

int16_t QelYOneShotThread::KillOneShotThread() {
    if (!IsOneShotThreadAlive()) return -1;
    m_bEndRequest.store(true, std::memory_order_release);
    if (IsOneShotThreadAlive()) m_TriggerSem.Signal();
    WaitSubThreadExit(HostSemaphore::kWaitForever);
    return 0;
}

void QelYOneShotThread::Run() {
    m_StartedSem.Signal();
    m_nCurrentProcessor = GetThreadIdealProcessorStatic();
    for (;;) {
        const int32_t requested = m_nRequestedProcessor.load(std::memory_order_relaxed);
        if (requested >= 0 && requested != m_nCurrentProcessor) {
            SetThreadIdealProcessorStatic(requested);
            m_nCurrentProcessor = requested;
        }
        m_TriggerSem.Wait(HostSemaphore::kWaitForever);
        if (m_bEndRequest.load(std::memory_order_acquire)) break;
        uint8_t expected = JOB_PENDING;
        if (!m_nJob.compare_exchange_strong(expected, JOB_CLAIMED, std::memory_order_acq_rel))
            continue;  // taken back by the collector, or a wake-up left over from one
        int16_t result;
        try {
            result = OneShotFunc();
        } catch (...) {
            result = -1;
        }
        m_nResult.store(result, std::memory_order_release);
        m_DoneSem.Signal();
    }
    m_DoneSem.Signal();
}
