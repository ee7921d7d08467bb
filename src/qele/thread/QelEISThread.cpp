#include "qele/thread/QelEISThread.h"

#include <chrono>
#include <cstring>

#include "qelz/runtime/QelZProgressDivide.h"
#include "qelz/tccb/QelE.h"

uint8_t QelEISThread::m_bHist = 0;

QelEISThread::QelEISThread()
    : m_rcRequest{0, 0, 0, 0},
      m_nFIFOSize(kDefaultFIFOSize),
      m_nLine(0),
      m_bStartPending(0),
      m_bKillOnClose(0),
      m_HistData{},
      m_bOpen(0),
      m_bReadAborted(0),
      m_nCopyOffset(0),
      m_nCopyBytes(0) {}

QelEISThread::~QelEISThread() {
    // The job uses this object's members: end the worker before they go.
    if (IsOneShotThreadAlive()) KillOneShotThread();
    m_Lines.Empty();
}

int64_t QelEISThread::Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void QelEISThread::WaitLine(HostSemaphore& sem, bool counting, int64_t& waits, int64_t& time) {
    const int64_t t0 = counting ? Now() : 0;
    sem.Wait(QelZFIFOPixelLine<unsigned char>::kWaitMs);
    if (counting) {
        waits += 1;
        time += Now() - t0;
    }
}

int16_t QelEISThread::SetFIFOSize(int32_t lines) {
    if (lines < kMinFIFOSize) return -1;
    m_nFIFOSize = lines;
    return 0;
}

int16_t QelEISThread::SetThreadKillOnClose(uint8_t kill) {
    m_bKillOnClose = kill;
    return 0;
}

int16_t QelEISThread::GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const {
    return GetCacheManKeyFromSrc(key, rectKey, rect);
}

void QelEISThread::UndoOpen() {
    QelEImageServerFilter::CloseSequentialRead();
    ProgressEnd2();
    m_Lock.Unlock();
}

int16_t QelEISThread::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_Lock.Lock();
    m_rcRequest = CalcDefaultRect(rect, 0);
    const int32_t height = m_rcRequest.bottom > m_rcRequest.top ? m_rcRequest.bottom - m_rcRequest.top : 0;
    int16_t st = ProgressStart2(progress, height);
    if (st != 0) {
        m_Lock.Unlock();
        return st;
    }
    QelZObjContainer<QelZProgressDivide> divide;
    GetProgressDivide(&divide);
    st = QelEImageServerFilter::OpenSequentialRead(&m_rcRequest, progress ? divide.Get() : nullptr);
    if (st != 0) {
        ProgressEnd2();
        m_Lock.Unlock();
        return st;
    }

    // One FIFO line holds one line of the rectangle; the source fills the part it covers.
    const int32_t pixelBytes = QelEImageServerFilter::GetPixelBytes();
    const int64_t width = int64_t(m_rcRequest.right) - m_rcRequest.left;
    const int64_t lineBytes = width > 0 && pixelBytes > 0 ? width * pixelBytes : 0;
    const _QELZRECT& read = GetReadRect();
    const int64_t copyOffset = (int64_t(read.left) - m_rcRequest.left) * (pixelBytes > 0 ? pixelBytes : 0);
    const int64_t copyBytes = (int64_t(read.right) - read.left) * (pixelBytes > 0 ? pixelBytes : 0);
    if (lineBytes > INT32_MAX || m_Lines.Open(m_nFIFOSize, int32_t(lineBytes)) != 0) {
        m_Lines.Empty();
        UndoOpen();
        return -1;
    }
    const bool covered = copyBytes > 0 && copyOffset >= 0 && copyOffset + copyBytes <= lineBytes;
    m_nCopyOffset = covered ? int32_t(copyOffset) : 0;
    m_nCopyBytes = covered ? int32_t(copyBytes) : 0;
    m_bStartPending = 1;
    m_bReadAborted = 0;
    m_nLine = m_rcRequest.top;

    if (!IsOneShotThreadAlive()) {
        st = CreateOneShotThread();
        if (st != 0) {
            m_Lines.Empty();
            UndoOpen();
            return st;
        }
    }
    m_bOpen = 1;
    return 0;
}

int16_t QelEISThread::GetLine(void* buffer) {
    if (!m_bOpen || m_nLine < m_rcRequest.top || m_nLine >= m_rcRequest.bottom) return -1;
    if (m_bReadAborted) return QelZFIFOPixelLine<unsigned char>::kStatusAborted;
    if (m_bStartPending) {
        m_bStartPending = 0;
        QelZObjContainer<QelZProgressDivide> divide;
        GetProgressDivide(&divide);
        if (divide.Get()) divide->SetMultiThreadMode(1);
        const int16_t st = TriggerOneShotThread();
        if (st != 0) {
            m_Lines.Abort();
            m_bReadAborted = 1;
            return st;
        }
    }

    // Wait for a ready line: look, yield once, look again, idle the progress, wait 1 ms.
    bool waited = false;
    const auto look = [this]() -> int16_t {
        // Ready lines first: the lines committed before an abort of the producer are handed out
        // before its end. Under the FIFO lock, commits and the abort are seen in their order.
        m_Lines.m_Sem.LockFast();
        const int16_t status = m_Lines.GetStatus();
        const int32_t ready = m_Lines.m_Ready.GetNum();
        m_Lines.m_Sem.Unlock();
        return ready > 0 ? int16_t(0) : (status != 0 ? status : int16_t(1));
    };
    int16_t st;
    for (;;) {
        st = look();
        if (st != 1) break;
        QelZThreadBase::SleepStatic(0);
        st = look();
        if (st != 1) break;
        waited = true;
        const int16_t idle = ProgressIdle2();
        if (idle != 0) {
            m_Lines.Abort();
            m_bReadAborted = 1;
            return idle;
        }
        WaitLine(m_Lines.m_semCommitted, m_bHist != 0, m_HistData.nReadWaits, m_HistData.nReadWaitTime);
    }
    if (st != 0) return st;

    // Only the part of the row that the source covered is handed on: the rest of the caller's
    // row stays as it was, as with a direct read.
    const _QELZRECT& read = GetReadRect();
    if (buffer && m_nCopyBytes > 0 && read.top <= m_nLine && m_nLine < read.bottom) {
        const unsigned char* line = m_Lines.Reference();
        if (line) std::memcpy(static_cast<unsigned char*>(buffer) + m_nCopyOffset, line + m_nCopyOffset, size_t(m_nCopyBytes));
    }
    m_Lines.EndReference(1);
    if (m_bHist) {
        m_HistData.nReadLines += 1;
        if (waited) m_HistData.nReadWaitLines += 1;
    }
    m_nLine += 1;
    st = Progress2(m_nLine - m_rcRequest.top);
    if (st != 0) {
        m_Lines.Abort();
        m_bReadAborted = 1;
        return st;
    }
    return 0;
}

int16_t QelEISThread::OneShotFunc() {
    const QelZThreadBase::_THREAD_PRIORITY priority = QelE::m_ThreadPriority.load(std::memory_order_relaxed);
    const bool raised = priority != QelZThreadBase::THREAD_PRIORITY_UNCHANGED &&
                        QelYThreadBase::SetThreadPriorityStatic(priority) == 0;
    const bool hist = m_bHist != 0;
    const int64_t start = hist ? Now() : 0;
    int16_t result = 0;
    for (int32_t y = m_rcRequest.top; y < m_rcRequest.bottom; ++y) {
        unsigned char* line = nullptr;
        bool waited = false;
        int16_t st;
        for (;;) {
            if (IsProgressCancel()) {
                m_Lines.Abort();
                st = 1;
                break;
            }
            st = m_Lines.StartModify(&line);
            if (st != 1) break;
            QelZThreadBase::SleepStatic(0);
            st = m_Lines.StartModify(&line);
            if (st != 1) break;
            waited = true;
            WaitLine(m_Lines.m_semReleased, hist, m_HistData.nWriteWaits, m_HistData.nWriteWaitTime);
        }
        if (st != 0) {
            // A line without buffer (a rectangle of width 0) ends the FIFO, so that the consumer
            // is not left waiting for a line that never comes.
            if (st == -1) m_Lines.EndModify(nullptr);
            result = st;
            break;
        }
        if (hist) {
            m_HistData.nWriteLines += 1;
            if (waited) m_HistData.nWriteWaitLines += 1;
            const int32_t processor = QelYThreadBase::GetCurrentProcessorNo();
            if (processor >= 0 && processor < kProcessors) m_HistData.nLinesOnProcessor[processor] += 1;
        }
        try {
            st = QelEImageServerFilter::GetLine(line);
        } catch (...) {
            st = -1;
        }
        if (st != 0) {
            m_Lines.EndModify(nullptr);  // the line returns to the free list; the FIFO ends
            result = st;
            break;
        }
        m_Lines.EndModify(line);
    }
    if (hist) m_HistData.nJobTime = Now() - start;
    if (raised) QelYThreadBase::SetThreadPriorityStatic(QelZThreadBase::THREAD_PRIORITY_NORMAL);
    return result;
}

int16_t QelEISThread::CloseSequentialRead() {
    if (!m_bOpen) return -1;
    m_bOpen = 0;
    if (m_nLine < m_rcRequest.bottom) m_Lines.Abort();
    if (m_bKillOnClose)
        KillOneShotThread();
    else
        WaitOneShotThreadDone();
    m_Lines.Empty();
    int16_t result = QelEImageServerFilter::CloseSequentialRead();
    if (result != 0)
        ProgressEnd2();
    else
        result = ProgressEnd2();
    m_Lock.Unlock();
    return result;
}
