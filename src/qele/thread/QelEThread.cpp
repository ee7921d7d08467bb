#include "qele/thread/QelEThread.h"

#include <chrono>

#include "qelz/tccb/QelE.h"

uint8_t QelEThread::m_bHist = 0;

QelEThread::QelEThread()
    : m_nUseThreadNum(1),
      m_DivAlgolithm(MTDA_SIMPLE),
      m_nDivWidth(0),
      m_DivBoundary{0, 0, 0},
      m_bKillOnClose(0),
      m_HistData{0, 0, 0, 0, 0},
      m_tvTrigger(0),
      m_tvSubStart(0),
      m_tvWaitStart(0),
      m_tvSubEnd(0),
      m_PadBeforeLeft{},
      m_nLeftPos(0),
      m_PadBetween{},
      m_nRightPos(0),
      m_PadAfterRight{} {}

QelEThread::~QelEThread() {
    // Whatever the thread count now: a worker made under an earlier count is ended too.
    if (IsOneShotThreadAlive()) KillOneShotThread();
}

int64_t QelEThread::Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int16_t QelEThread::OneShotFunc() {
    const QelZThreadBase::_THREAD_PRIORITY priority = QelE::m_ThreadPriority;
    const bool raised = priority != QelZThreadBase::THREAD_PRIORITY_UNCHANGED &&
                        QelYThreadBase::SetThreadPriorityStatic(priority) == 0;
    int16_t result;
    try {
        if (m_bHist) {
            m_tvSubStart = Now();
            result = FilteringThread(1);
            m_tvSubEnd = Now();
        } else {
            result = FilteringThread(1);
        }
    } catch (...) {
        result = -1;
    }
    if (raised) QelYThreadBase::SetThreadPriorityStatic(QelZThreadBase::THREAD_PRIORITY_NORMAL);
    return result;
}

int16_t QelEThread::CreateFilteringThread() {
    if (m_nUseThreadNum <= 1) return 1;
    // Prefer the other processor of the calling thread's pair; -2 when the caller has none.
    const int32_t ideal = QelYThreadBase::GetThreadIdealProcessorStatic();
    m_nRequestedProcessor.store(ideal < 0 ? -2 : (ideal ^ 1), std::memory_order_relaxed);
    if (CreateOneShotThread() != 0) {
        m_nUseThreadNum = 1;
        return 1;
    }
    m_nUseThreadNum = 2;
    return 0;
}

int16_t QelEThread::OpenFilteringThread() {
    if (m_nUseThreadNum < 2) return 1;
    if (!IsOneShotThreadAlive()) {
        const int16_t st = CreateFilteringThread();
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelEThread::CloseFilteringThread() {
    if (m_nUseThreadNum < 2) return 1;
    if (m_bKillOnClose) return KillFilteringThread();
    return 0;
}

int16_t QelEThread::TriggerFilteringThread(int32_t width) {
    const int32_t count = m_nUseThreadNum < 1 ? 1 : (m_nUseThreadNum > 2 ? 2 : m_nUseThreadNum);
    m_nLeftPos.store(0, std::memory_order_relaxed);
    m_nRightPos.store(width - 1, std::memory_order_relaxed);
    m_nDivWidth = width;
    for (int32_t k = 0; k < count; ++k)
        m_DivBoundary[k] = int32_t((int64_t(k) * int64_t(width)) / count);
    m_DivBoundary[count] = width;
    int16_t result = 1;
    if (count >= 2) result = TriggerOneShotThread();
    if (m_bHist) m_tvTrigger = Now();
    return result;
}

int16_t QelEThread::WaitFilteringThreadDone() {
    if (m_bHist) {
        m_tvWaitStart = Now();
        m_HistData.nSamples += 1;
        m_HistData.nMainTime += m_tvWaitStart - m_tvTrigger;
    }
    if (m_nUseThreadNum < 2) return 1;
    int16_t result;
    try {
        result = WaitOneShotThreadDone();
    } catch (...) {
        result = -1;  // OneShotFunc absorbs the share's exceptions; kept for a stage's override
    }
    if (m_bHist) {
        m_HistData.nSubTime += m_tvSubEnd - m_tvSubStart;
        m_HistData.nSyncGap += m_tvSubStart - m_tvTrigger;
        m_HistData.nSyncWait += Now() - m_tvWaitStart;
    }
    return result;
}

int16_t QelEThread::RequestFilteringThreadDie() {
    if (m_nUseThreadNum < 2) return 1;
    return RequestOneShotThreadDie();
}

int16_t QelEThread::KillFilteringThread() {
    if (m_nUseThreadNum < 2) return 1;
    return KillOneShotThread();
}

int16_t QelEThread::SetThreadKillOnClose(uint8_t kill) {
    m_bKillOnClose = kill;
    return 0;
}

int32_t QelEThread::GetMaxThreadAbility() const { return 1; }

int16_t QelEThread::SetUseThreadNum(int32_t requested, int32_t* taken) {
    int32_t n = 1;
    if (requested > 0) {
        n = requested;
        const int32_t ability = GetMaxThreadAbility();
        if (ability < n) n = ability;
        if (n > 2) n = 2;
        if (n < 1) n = 1;
    }
    m_nUseThreadNum = n;
    if (taken) *taken = n;
    return 0;
}

int32_t QelEThread::GetUseThreadNum() const { return m_nUseThreadNum; }

int16_t QelEThread::SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) {
    m_DivAlgolithm = algorithm;
    return 0;
}

QelEThread::_MULTI_THREAD_DIV_ALGOLITHM QelEThread::GetThreadDivAlgolithm() const {
    return m_DivAlgolithm;
}

const char* QelEThread::GetMTDAString(_MULTI_THREAD_DIV_ALGOLITHM algorithm) {
    switch (algorithm) {
        case ODD_EVEN: return "ODD_EVEN";
        case LEFT_RIGHT: return "LEFT_RIGHT";
        case MTDA_SIMPLE: return "MTDA_SIMPLE";
        case MTDA_PML: return "MTDA_PML";
    }
    return nullptr;
}
