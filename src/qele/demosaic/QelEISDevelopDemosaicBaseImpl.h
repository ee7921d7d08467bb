// The member definitions of the demosaic engine template, included by the files that
// instantiate it.
#pragma once

#include <cstring>
#include <new>

#include "host/HostThread.h"
#include "qele/demosaic/QelEISDevelopDemosaicBase.h"
#include "qelz/runtime/QelZDebug.h"
#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/tccb/QelZTccb.h"

#define QELE_DEMOSAIC_TEMPLATE \
    template <class In, QelEImageTypeDefine::_PIXEL_FORMAT InFmt, class Out, QelEImageTypeDefine::_PIXEL_FORMAT OutFmt>
#define QELE_DEMOSAIC_CLASS QelEISDevelopDemosaicBaseT<In, InFmt, Out, OutFmt>

namespace qele_demosaic_detail {
// A status read as an unsigned 16-bit number above 1: any negative status.
inline bool IsFailure(int16_t st) { return uint16_t(st) > 1; }
}  // namespace qele_demosaic_detail

QELE_DEMOSAIC_TEMPLATE
QELE_DEMOSAIC_CLASS::QelEISDevelopDemosaicBaseT()
    : m_DemosaicRect{0, 0, 0, 0},
      m_CurrentLine(0),
      m_MarginX(0),
      m_MarginY(0),
      m_PMLJobNum(0),
      m_PMLThreadNum(1),
      m_TriggerToken(1, 1),
      m_NextJob(0),
      m_CallDst(nullptr),
      m_CallSrc(nullptr),
      m_CallWidth(0),
      m_CallColorAddress(-1),
      m_CallMonitor(nullptr),
      m_OneLine{nullptr},
      m_bOpen(0),
      m_nFailed(0),
      m_nDelivered(0) {
    this->m_bMonitoring = 0;
}

QELE_DEMOSAIC_TEMPLATE
QELE_DEMOSAIC_CLASS::~QelEISDevelopDemosaicBaseT() {
    // The worker calls this object's kernel: it ends before this part of the object goes.
    if (QelEThread::GetUseThreadNum() > 1) KillFilteringThread();
    m_MonitorLine.DeleteFunc();
    m_MonitorIO.EndAccess(nullptr);
    // Each job waits until it is idle as its last reference goes.
    m_PMLJobs.DeleteFunc();
    m_LineFIFO.Empty();
    m_LineBuffer.DeleteFunc();
}

// ---- Threads ----

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::SetUseThreadNum(int32_t count, int32_t* taken) {
    if (GetThreadDivAlgolithm() == MTDA_PML) {
        int32_t n = 1;
        if (HasThreadService() && count > 0) {
            n = count;
            const int32_t ability = GetMaxPMLThreadAbility();
            if (n > ability) n = ability;
            if (n > kMaxPMLThreads) n = kMaxPMLThreads;
            if (n < 1) n = 1;
        }
        m_PMLThreadNum = n;
        if (taken) *taken = n;
        return QelEThread::SetUseThreadNum(1, nullptr);
    }
    const int16_t st = QelEThread::SetUseThreadNum(count, taken);
    if (st != 0) return st;
    m_PMLThreadNum = 1;
    return 0;
}

QELE_DEMOSAIC_TEMPLATE
int32_t QELE_DEMOSAIC_CLASS::GetUseThreadNum() const {
    return GetThreadDivAlgolithm() == MTDA_PML ? m_PMLThreadNum : QelEThread::GetUseThreadNum();
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) {
    const int32_t n = GetUseThreadNum();
    const int16_t st = QelEThread::SetThreadDivAlgolithm(algorithm);
    if (st != 0) return st;
    return SetUseThreadNum(n, nullptr);
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::FilteringThread(int32_t index) {
    return DemosaicLine(m_CallDst, m_CallSrc, m_CallWidth, m_CallColorAddress, m_CallMonitor, index,
                        QelEThread::GetUseThreadNum());
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::CallDemosaicLine() {
    // The filter threads' count, also under MTDA_PML, whose multi-line count does not split rows.
    const int32_t threads = QelEThread::GetUseThreadNum();
    const int16_t trig = TriggerFilteringThread(m_CallWidth);
    if (qele_demosaic_detail::IsFailure(trig)) return trig;
    const int16_t r0 =
        DemosaicLine(m_CallDst, m_CallSrc, m_CallWidth, m_CallColorAddress, m_CallMonitor, 0, threads);
    const int16_t r1 = WaitFilteringThreadDone();
    return (r1 == 0 || r1 == 1) ? r0 : r1;
}

// ---- Opening ----

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_OpenLock.Lock();
    bool started = false;
    auto fail = [&](int16_t st) -> int16_t {
        if (started) EndDemosaic();
        m_LineBuffer.DeleteFunc();
        m_LineFIFO.Reset();
        this->ProgressEnd2();
        m_OpenLock.Unlock();
        return st;
    };
    if (m_bOpen) {
        // One window serves one read: a nested open by the reading task is refused without
        // touching the open read.
        m_OpenLock.Unlock();
        return -1;
    }
    QelEImageServer* src = this->GetSrc();
    if (!src || src->GetPixelBytes() != int32_t(sizeof(In)) || src->GetPixelFormat() != InFmt) return fail(-1);
    m_DemosaicRect = rect ? *rect : src->GetImageValidRect();
    const int64_t width64 = int64_t(m_DemosaicRect.right) - m_DemosaicRect.left;
    const int64_t height64 = int64_t(m_DemosaicRect.bottom) - m_DemosaicRect.top;
    if (width64 > INT32_MAX || height64 > INT32_MAX) return fail(-1);
    const int32_t width = width64 > 0 ? int32_t(width64) : 0;

    m_MarginX = 0;
    m_MarginY = 0;
    const int16_t sst = StartDemosaic(&m_MarginX, &m_MarginY, width);
    if (sst != 0) return fail(sst);
    started = true;
    if (m_MarginX < 0 || m_MarginY < 0) return fail(-1);

    // The mode. Rows of a method without a window are never made by jobs.
    const bool window = m_MarginX > 0 || m_MarginY > 0;
    m_PMLJobNum = (m_PMLThreadNum >= 2 && HasThreadService() && window && width > 0) ? m_PMLThreadNum - 1 : 0;
    QelZProgress* srcProgress = progress;
    if (m_PMLJobNum > 0) {
        const int32_t jobs = m_PMLJobNum;
        if (m_LineFIFO.Open(jobs, width) != 0) return fail(-1);
        const int16_t pst = this->ProgressStart2(progress, int32_t(height64 > 0 ? height64 : 0));
        if (pst != 0) return fail(pst);
        QelZObjContainer<QelZProgressDivide> divide;
        this->GetProgressDivide(&divide);
        if (divide.Get()) srcProgress = divide.Get();
        if (!m_PMLJobs.New(jobs)) return fail(-1);
        for (int32_t i = 0; i < jobs; ++i) {
            PMLThreadJob* job = new (std::nothrow) PMLThreadJob(this, jobs - 2);
            if (!job) return fail(-1);
            m_PMLJobs[i] = job;
        }
        m_NextJob = 0;
        // A token left taken by an earlier read's failure is given back.
        m_TriggerToken.Signal();
    }
    if (this->SetBufferSize(m_MarginX, m_MarginY, m_PMLJobNum) != 0) return fail(-1);
    if (!window && !m_LineBuffer.New(width > 0 ? width : 1)) return fail(-1);
    const int16_t wst = Window::OpenSequentialRead(&m_DemosaicRect, srcProgress);
    if (wst != 0) return fail(wst);
    m_CurrentLine.store(m_DemosaicRect.top);
    m_nFailed = 0;
    m_nDelivered = 0;

    // Monitoring: one 32-bit value per pixel into a new tiled image, in the single-line mode.
    this->DisposeMonitoringResult();
    if (this->m_bMonitoring && m_PMLJobNum == 0 && width > 0) {
        QelZTccb* image = QelEImageBasicFunctions::CreateTccb(4);
        if (image && m_MonitorLine.New(width)) {
            std::memset(static_cast<void*>(m_MonitorLine.GetData()), 0, size_t(width) * sizeof(_QELZPIXEL32));
            this->m_MonitoringResult = image;
            if (m_MonitorIO.BeginAccess(image, QelZTccbPixelsIO::_ORIENTATION(1), 1, &m_DemosaicRect, 0) != 0) {
                m_MonitorLine.DeleteFunc();
                this->DisposeMonitoringResult();
            }
        } else {
            m_MonitorLine.DeleteFunc();
            if (image) {
                QelZObjContainer<QelZTccb> drop(image);
            }
        }
    }
    m_bOpen = 1;
    OpenFilteringThread();
    return 0;
}

// ---- Rows ----

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::GetLineSub(void* dst, QelZObjContainer<PMLThreadJob>* job) {
    const bool pml = m_PMLJobNum > 0;
    auto skip = [&]() -> int16_t {
        const int16_t st = Window::GetLine(nullptr);
        if (pml) {
            if (st == 0) m_CurrentLine.fetch_add(1);
            m_TriggerToken.Signal();
        }
        return st;
    };
    if (!dst) return skip();

    const _QELZRECT& r = m_DemosaicRect;
    const int32_t width = r.right - r.left;
    const int32_t row = m_CurrentLine.load();
    int32_t spans[2 * kMaxPieces];
    int32_t count = 2;
    spans[0] = r.left;
    spans[1] = r.right - 1;
    if (this->HasValidAccessRegion() && IsProcessRegionByDemosaicBase()) {
        count = this->CalcAccessRegionCrossPoint(row, spans, 2 * kMaxPieces, &r);
        if (count == 0) return skip();  // the row misses the region: nothing of dst is written
        if (count < 0) {
            // More pieces than the engine cuts: the whole row is computed as one piece, so that
            // no pixel inside the region is left unwritten.
            count = 2;
            spans[0] = r.left;
            spans[1] = r.right - 1;
        }
    }
    if (width <= 0) return skip();

    const _COLORADDRESS lineAddress =
        QelEShiftColorAddress(this->GetColorAddress(), ((row & 1) << 1) | (r.left & 1));
    Out* out = static_cast<Out*>(dst);
    int16_t st = 0;

    if (m_MarginX == 0 && m_MarginY == 0) {
        In* line = m_LineBuffer.GetData();
        if (!line) return -1;
        st = Window::GetLine(line);
        if (st != 0) return st;
    } else {
        st = Window::GetLine(nullptr);
        if (st != 0) {
            if (pml) m_TriggerToken.Signal();
            return st;
        }
        if (!pml) {
            st = this->StartReference();
            if (st != 0) return st;
        }
    }
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const int64_t e = int64_t(spans[i]) - r.left;
        const int64_t w = int64_t(spans[i + 1]) - spans[i] + 1;
        if (e < 0 || w < 1 || e + w > width) {
            st = -1;
            break;
        }
        const _COLORADDRESS address = QelEShiftColorAddress(lineAddress, int32_t(e & 1));
        _QELZPIXEL32* monitor = m_MonitorLine.GetData() ? m_MonitorLine.GetData() + e : nullptr;
        if (m_MarginX == 0 && m_MarginY == 0) {
            m_OneLine[0] = m_LineBuffer.GetData() + e;
            m_CallDst = out + e;
            m_CallSrc = m_OneLine;
            m_CallWidth = int32_t(w);
            m_CallColorAddress = address;
            m_CallMonitor = monitor;
            st = CallDemosaicLine();
        } else if (!pml) {
            unsigned char** lines = this->ReferenceLine(int32_t(e));
            if (!lines) {
                st = -1;
                break;
            }
            m_CallDst = out + e;
            m_CallSrc = reinterpret_cast<const In* const*>(lines);
            m_CallWidth = int32_t(w);
            m_CallColorAddress = address;
            m_CallMonitor = monitor;
            st = CallDemosaicLine();
        } else {
            const bool last = i + 3 >= count;
            unsigned char** lines = this->ReferenceLine4PML(int32_t(e));
            if (!lines) {
                // The chain stops here: nothing was triggered for the next row.
                m_TriggerToken.Signal();
                st = -1;
                break;
            }
            st = CallDemosaicLinePML(out + e, reinterpret_cast<const In* const*>(lines), int32_t(w), address,
                                     uint8_t(last ? 1 : 0), job);
        }
        if (st != 0) break;
    }
    if (!pml && (m_MarginX > 0 || m_MarginY > 0)) this->EndReference();
    if (st == 0 && m_MonitorLine.GetData()) m_MonitorIO.SetPixels(m_MonitorLine.GetData());
    return st;
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::GetLine(void* dst) {
    if (!m_bOpen) return -1;
    if (m_nFailed != 0) return m_nFailed;
    int16_t st;
    if (m_PMLJobNum > 0) {
        st = GetLinePML(dst);
    } else {
        st = GetLineSub(dst, nullptr);
        if (st == 0) m_CurrentLine.fetch_add(1);
    }
    // A row that failed leaves the window out of step with the rows: the read ends here.
    if (st != 0) m_nFailed = st;
    return st;
}

// ---- Multi-line mode ----

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::TriggerParallelMultiLineJob(Out* line, QelZObjContainer<PMLThreadJob>* next) {
    const int32_t jobs = m_PMLJobNum;
    if (jobs < 1 || m_PMLJobs.GetCount() < jobs) return -1;
    QelZObjContainer<PMLThreadJob>& slot = m_PMLJobs[m_NextJob];
    PMLThreadJob* job = slot.Get();
    if (!job) return -1;
    job->WaitSubThreadExit(HostSemaphore::kWaitForever);
    job->m_pLine.store(line);
    QelZObjContainer<PMLThreadJob> local(slot);
    m_NextJob = (m_NextJob + 1) % jobs;
    int16_t st = -1;
    QelZObjContainer<QelZThreadService> service(QelZThreadService::m_sptheQelZThreadService);
    if (service.Get()) {
        QelZObjContainer<QelZThreadServiceJob> submitted(local.Get());
        st = service->SubmitJob(&submitted, 0, 0, -1, -1);
    }
    if (next && st == 0) *next = local;
    return st;
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::CallDemosaicLinePML(Out* dst, const In* const* lines, int32_t width,
                                                 _COLORADDRESS colorAddress, uint8_t lastPiece,
                                                 QelZObjContainer<PMLThreadJob>* next) {
    if (lastPiece) {
        const int32_t row = m_CurrentLine.fetch_add(1) + 1;
        if (!m_TriggerLock.LockNoWait()) {
            // The close is draining: the chain ends here.
            m_TriggerToken.Signal();
        } else if (row >= m_DemosaicRect.bottom) {
            m_TriggerToken.Signal();
            m_TriggerLock.Unlock();
        } else {
            Out* line = nullptr;
            const int16_t bst = m_LineFIFO.BeginModify(&line);
            if (bst == 0) {
                m_TriggerToken.TryWait();
                const int16_t tst = TriggerParallelMultiLineJob(line, next);
                if (tst != 0) {
                    m_LineFIFO.EndModifyEx(line, 1);
                    m_TriggerToken.Signal();
                    m_TriggerLock.Unlock();
                    return tst;
                }
                m_TriggerLock.Unlock();
            } else {
                m_TriggerToken.Signal();
                m_TriggerLock.Unlock();
                if (bst != 1) return bst;
            }
        }
    }
    return DemosaicLine(dst, lines, width, colorAddress, nullptr, 0, 1);
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::GetLineJob(Out* line, QelZObjContainer<PMLThreadJob>* next) {
    const int16_t st = GetLineSub(line, next);
    if (st != 0) {
        m_LineFIFO.EndModifyEx(line, 1);
        m_TriggerToken.Signal();
        return st;
    }
    for (;;) {
        if (this->IsProgressCancel()) {
            m_LineFIFO.EndModifyEx(line, 1);
            return 1;
        }
        int16_t r = m_LineFIFO.EndModifyEx(line, 0);
        if (r != 1) return r;
        for (int32_t i = 0; i < 100; ++i) {
            HostYield();
            r = m_LineFIFO.EndModifyEx(line, 0);
            if (r != 1) return r;
        }
        m_LineFIFO.m_semTurn.Wait(QelZFIFOPixelLine<Out>::kWaitMs);
    }
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::PMLThreadJob::RunInternal() {
    QelZObjContainer<PMLThreadJob> next;
    int16_t st = m_pEngine->GetLineJob(m_pLine.load(), &next);
    if (st != 0) return st;
    if (m_nStealLimit <= 0 || next.IsEmpty()) return 0;
    for (int32_t k = 0; k < m_nStealLimit; ++k) {
        QelZObjContainer<QelZThreadService> service(QelZThreadService::m_sptheQelZThreadService);
        PMLThreadJob* job = next.Get();
        if (!service.Get() || !job) return 0;
        // The reference keeps the withdrawn job while next is replaced by the job it triggers.
        QelZObjContainer<QelZThreadServiceJob> held(job);
        if (service->WithdrawJob(&held) != 0) return 0;
        st = job->m_pEngine->GetLineJob(job->m_pLine.load(), &next);
        if (st != 0) return st;
    }
    return 0;
}

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::GetLinePML(void* dst) {
    const _QELZRECT& r = m_DemosaicRect;
    // Ends the FIFO so that running jobs stop, and returns the status; a cancel is reported as
    // such even when a job saw it first and ended the FIFO.
    auto end = [&](int16_t st) -> int16_t {
        m_LineFIFO.Abort();
        if (st != 1 && (this->IsProgressCancel() || this->ProgressIdle2() != 0)) return 1;
        return st;
    };
    if (m_nDelivered >= r.bottom - r.top) return -1;  // every row was delivered
    if (m_CurrentLine.load() == r.top) {
        QelZObjContainer<QelZProgressDivide> divide;
        this->GetProgressDivide(&divide);
        if (divide.Get()) divide->SetMultiThreadMode(1);
        const int16_t st = GetLineSub(dst, nullptr);
        if (st != 0) return end(st);
    } else {
        bool ready = false;
        bool delivered = false;
        if (m_TriggerToken.TryWait()) {
            // No chain runs: look at the FIFO, hand back a finished line, restart the chain.
            const int16_t status = m_LineFIFO.CheckReady();
            if (status != 0 && status != 1) {
                m_TriggerToken.Signal();
                return end(status);
            }
            if (status == 0) {
                CopyOutPML(dst, m_LineFIFO.Reference());
                m_LineFIFO.EndReference(1);
                delivered = true;
            }
            if (m_CurrentLine.load() >= r.bottom) {
                m_TriggerToken.Signal();
            } else {
                Out* line = nullptr;
                const int16_t bst = m_LineFIFO.BeginModify(&line);
                if (bst == 0) {
                    const int16_t tst = TriggerParallelMultiLineJob(line, nullptr);
                    if (tst != 0) {
                        m_LineFIFO.EndModifyEx(line, 1);
                        m_TriggerToken.Signal();
                        return end(tst);
                    }
                } else {
                    m_TriggerToken.Signal();
                    if (bst != 1) return end(bst);
                }
            }
        }
        if (!delivered) {
            for (;;) {
                int16_t status = m_LineFIFO.CheckReady();
                if (status == 1) {
                    HostYield();
                    status = m_LineFIFO.CheckReady();
                }
                if (status != 1) {
                    ready = status == 0;
                    if (!ready) return end(status);
                    break;
                }
                if (this->ProgressIdle2() != 0) return end(1);
                m_LineFIFO.m_semCommitted.Wait(QelZFIFOPixelLine<Out>::kWaitMs);
            }
            CopyOutPML(dst, m_LineFIFO.Reference());
            m_LineFIFO.EndReference(1);
        }
    }
    ++m_nDelivered;
    // Progress counts the rows whose source the window has taken.
    if (this->Progress2(m_CurrentLine.load() - r.top) != 0) return end(1);
    return 0;
}

QELE_DEMOSAIC_TEMPLATE
void QELE_DEMOSAIC_CLASS::CopyOutPML(void* dst, const Out* line) const {
    if (!dst || !line) return;
    const _QELZRECT& r = m_DemosaicRect;
    const int32_t width = r.right - r.left;
    Out* out = static_cast<Out*>(dst);
    if (!this->HasValidAccessRegion() || !IsProcessRegionByDemosaicBase()) {
        std::memcpy(out, line, size_t(width) * sizeof(Out));
        return;
    }
    // Only the pieces the job computed: the caller's pixels between them and in rows that miss
    // the region stay as they were, as in the single-line mode.
    int32_t spans[2 * kMaxPieces];
    const int32_t count = this->CalcAccessRegionCrossPoint(r.top + m_nDelivered, spans, 2 * kMaxPieces, &r);
    if (count < 0) {
        std::memcpy(out, line, size_t(width) * sizeof(Out));
        return;
    }
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const int64_t e = int64_t(spans[i]) - r.left;
        const int64_t w = int64_t(spans[i + 1]) - spans[i] + 1;
        if (e < 0 || w < 1 || e + w > width) continue;
        std::memcpy(out + e, line + e, size_t(w) * sizeof(Out));
    }
}

QELE_DEMOSAIC_TEMPLATE
void QELE_DEMOSAIC_CLASS::DrainPML() {
    // Holding the trigger lock stops the chain at its next trigger; with the token the chain is
    // known to have stopped.
    m_TriggerLock.Lock();
    m_TriggerToken.Wait(HostSemaphore::kWaitForever);
    m_TriggerLock.Unlock();
    m_TriggerToken.Signal();
    for (;;) {
        m_LineFIFO.m_Sem.LockFast();
        const int32_t inWork = m_LineFIFO.m_Modify.GetNum();
        m_LineFIFO.m_Sem.Unlock();
        if (inWork < 1) break;
        m_LineFIFO.m_semCommitted.Wait(QelZFIFOPixelLine<Out>::kWaitMs);
    }
    m_LineFIFO.Empty();
    QelZDebug::Assert(m_PMLJobs.GetCount() == m_PMLJobNum, __FILE__, __LINE__, "PML job count", 0);
    for (int32_t i = 0; i < m_PMLJobs.GetCount(); ++i) {
        QelZObjContainer<PMLThreadJob> job(m_PMLJobs[i]);
        if (job.Get()) job->WaitSubThreadExit(HostSemaphore::kWaitForever);
    }
}

// ---- Closing ----

QELE_DEMOSAIC_TEMPLATE
int16_t QELE_DEMOSAIC_CLASS::CloseSequentialRead() {
    if (!m_bOpen) return -1;
    const bool pml = m_PMLJobNum > 0;
    if (pml) DrainPML();
    int16_t st = Window::CloseSequentialRead();
    EndDemosaic();
    m_CurrentLine.store(0);
    m_LineBuffer.DeleteFunc();
    if (pml) {
        const int16_t pst = this->ProgressEnd2();
        if (st == 0) st = pst;
    }
    if (m_MonitorLine.GetData()) {
        m_MonitorLine.DeleteFunc();
        m_MonitorIO.EndAccess(nullptr);
    }
    CloseFilteringThread();
    m_bOpen = 0;
    m_OpenLock.Unlock();
    return st;
}

#undef QELE_DEMOSAIC_TEMPLATE
#undef QELE_DEMOSAIC_CLASS
