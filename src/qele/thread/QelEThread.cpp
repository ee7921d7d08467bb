#include "qele/thread/QelEThread.h"

#include <chrono>

#include "qelz/tccb/QelE.h"

uint8_t QelEThread::m_bHist = 0;

// The share of one thread beyond the object's own two, run by the thread service.
class QelEThread::Job : public QelZThreadServiceJob {
public:
    Job(QelEThread* owner, int32_t index) : m_pOwner(owner), m_nIndex(index), m_nResult(0) {}
    int16_t RunInternal() override {
        int16_t result;
        try {
            result = m_pOwner->FilteringThread(m_nIndex);
        } catch (...) {
            result = -1;
        }
        m_nResult.store(result, std::memory_order_release);
        return result;
    }
    int16_t GetResult() const { return m_nResult.load(std::memory_order_acquire); }

private:
    QelEThread* m_pOwner;
    int32_t m_nIndex;
    std::atomic<int16_t> m_nResult;
};

namespace {

bool HasThreadService() { return !QelZThreadService::m_sptheQelZThreadService.IsEmpty(); }

}  // namespace

QelEThread::QelEThread()
    : m_nUseThreadNum(1),
      m_DivAlgolithm(MTDA_SIMPLE),
      m_nDivWidth(0),
      m_DivBoundary{},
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
      m_PadAfterRight{},
      m_bJobSubmitted{},
      m_nRowThreads(1) {}

QelEThread::~QelEThread() {
    // Whatever the thread count now: a worker made under an earlier count is ended too.
    if (IsOneShotThreadAlive()) KillOneShotThread();
    DropServiceJobs();
}

void QelEThread::MakeServiceJobs() {
    for (int32_t i = kMaxOwnThreads; i < m_nUseThreadNum && i < kMaxThreads; ++i) {
        QelZObjContainer<QelZThreadServiceJob>& holder = m_Jobs[i - kMaxOwnThreads];
        if (holder.IsEmpty()) holder = new Job(this, i);
    }
}

void QelEThread::SubmitServiceJobs(int32_t count) {
    QelZObjContainer<QelZThreadService> service(QelZThreadService::m_sptheQelZThreadService);
    for (int32_t i = kMaxOwnThreads; i < count; ++i) {
        const int32_t slot = i - kMaxOwnThreads;
        m_bJobSubmitted[slot] = 0;
        if (service.Get() && !m_Jobs[slot].IsEmpty())
            m_bJobSubmitted[slot] = service->SubmitJob(&m_Jobs[slot], 0, 0, -1, -1) == 0 ? 1 : 0;
    }
}

int16_t QelEThread::CollectServiceJobs(int32_t count) {
    QelZObjContainer<QelZThreadService> service(QelZThreadService::m_sptheQelZThreadService);
    int16_t first = 0;
    for (int32_t i = kMaxOwnThreads; i < count; ++i) {
        const int32_t slot = i - kMaxOwnThreads;
        Job* job = static_cast<Job*>(m_Jobs[slot].Get());
        int16_t st;
        if (!job) {
            // No job (the service came after the open): the share is computed here.
            try {
                st = FilteringThread(i);
            } catch (...) {
                st = -1;
            }
        } else if (!m_bJobSubmitted[slot] || (service.Get() && service->WithdrawJob(&m_Jobs[slot]) == 0)) {
            st = job->RunInternal();  // not started by the service: computed here
        } else {
            job->WaitSubThreadExit(HostSemaphore::kWaitForever);
            st = job->GetResult();
        }
        m_bJobSubmitted[slot] = 0;
        if (first == 0) first = st;
    }
    return first;
}

void QelEThread::DropServiceJobs() {
    for (QelZObjContainer<QelZThreadServiceJob>& holder : m_Jobs) holder.Release();
}

int64_t QelEThread::Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int16_t QelEThread::OneShotFunc() {
    const QelZThreadBase::_THREAD_PRIORITY priority = QelE::m_ThreadPriority.load(std::memory_order_relaxed);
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
    return 0;
}

int16_t QelEThread::OpenFilteringThread() {
    if (m_nUseThreadNum < 2) return 1;
    if (!IsOneShotThreadAlive()) {
        const int16_t st = CreateFilteringThread();
        if (st != 0) return st;
    }
    if (m_nUseThreadNum > kMaxOwnThreads && HasThreadService()) MakeServiceJobs();
    return 0;
}

int16_t QelEThread::CloseFilteringThread() {
    if (m_nUseThreadNum < 2) return 1;
    if (m_bKillOnClose) return KillFilteringThread();
    return 0;
}

int16_t QelEThread::TriggerFilteringThread(int32_t width) {
    const int32_t count =
        m_nUseThreadNum < 1 ? 1 : (m_nUseThreadNum > kMaxThreads ? kMaxThreads : m_nUseThreadNum);
    m_nLeftPos.store(0, std::memory_order_relaxed);
    m_nRightPos.store(width - 1, std::memory_order_relaxed);
    m_nDivWidth = width;
    for (int32_t k = 0; k < count; ++k)
        m_DivBoundary[k] = int32_t((int64_t(k) * int64_t(width)) / count);
    m_DivBoundary[count] = width;
    int16_t result = 1;
    m_nRowThreads = count;
    if (count >= 2) result = TriggerOneShotThread();
    if (result == 0 && count > kMaxOwnThreads) SubmitServiceJobs(count);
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
    if (m_nRowThreads > kMaxOwnThreads) {
        const int16_t st = CollectServiceJobs(m_nRowThreads);
        if (result == 0) result = st;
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
    DropServiceJobs();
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
        const int32_t cap =
            HasThreadService() && m_DivAlgolithm != LEFT_RIGHT ? kMaxThreads : kMaxOwnThreads;
        if (n > cap) n = cap;
        if (n < 1) n = 1;
    }
    m_nUseThreadNum = n;
    if (taken) *taken = n;
    return 0;
}

int32_t QelEThread::GetUseThreadNum() const { return m_nUseThreadNum; }

int16_t QelEThread::SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) {
    m_DivAlgolithm = algorithm;
    if (algorithm == LEFT_RIGHT && m_nUseThreadNum > kMaxOwnThreads) m_nUseThreadNum = kMaxOwnThreads;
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
