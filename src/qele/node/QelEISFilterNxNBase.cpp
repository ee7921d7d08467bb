#include "qele/node/QelEISFilterNxNBase.h"

namespace {

// A status read as an unsigned 16-bit number above 1: any negative status.
bool IsFailure(int16_t st) { return uint16_t(st) > 1; }

}  // namespace

QelEISFilterNxNBase::QelEISFilterNxNBase()
    : m_rcFiltering{0, 0, 0, 0},
      m_nLine(0),
      m_nFilteringMarginX(0),
      m_nFilteringMarginY(0),
      m_nUsePMLThreadNum(1),
      m_pFilterDst(nullptr),
      m_ppFilterSrc(nullptr),
      m_nFilterX(0),
      m_nFilterWidth(0),
      m_OneLineRow{nullptr},
      m_bFilteringOpen(0) {}

QelEISFilterNxNBase::~QelEISFilterNxNBase() {
    // The worker calls this object's kernel: it ends before this part of the object goes.
    if (QelEThread::GetUseThreadNum() > 1) KillFilteringThread();
    m_OneLine.DeleteFunc();
}

// ---- Threads ----

int16_t QelEISFilterNxNBase::SetUsePMLThreadNum(int32_t, int32_t* taken) {
    m_nUsePMLThreadNum = 1;
    if (taken) *taken = 1;
    return 0;
}

int16_t QelEISFilterNxNBase::SetUseThreadNum(int32_t requested, int32_t* taken) {
    int16_t first, second;
    if (GetThreadDivAlgolithm() == MTDA_PML) {
        first = SetUsePMLThreadNum(requested, taken);
        second = QelEThread::SetUseThreadNum(1, nullptr);
    } else {
        first = QelEThread::SetUseThreadNum(requested, taken);
        second = SetUsePMLThreadNum(1, nullptr);
    }
    return first ? first : second;
}

int32_t QelEISFilterNxNBase::GetUseThreadNum() const {
    return GetThreadDivAlgolithm() == MTDA_PML ? m_nUsePMLThreadNum : QelEThread::GetUseThreadNum();
}

int16_t QelEISFilterNxNBase::SetThreadDivAlgolithm(_MULTI_THREAD_DIV_ALGOLITHM algorithm) {
    const int32_t n = GetUseThreadNum();
    const int16_t st = QelEThread::SetThreadDivAlgolithm(algorithm);
    if (st != 0) return st;
    return SetUseThreadNum(n, nullptr);
}

int16_t QelEISFilterNxNBase::FilteringThread(int32_t index) {
    const _LINEINFO info{int32_t(int64_t(m_rcFiltering.left) + m_nFilterX), m_nLine,
                         uint8_t(m_nLine == m_rcFiltering.top)};
    return FilteringLine(m_pFilterDst, m_ppFilterSrc, m_nFilterWidth, nullptr, index, GetUseThreadNum(), info);
}

int16_t QelEISFilterNxNBase::CallFilteringLine() {
    const int16_t trig = TriggerFilteringThread(m_nFilterWidth);
    if (IsFailure(trig)) return trig;
    const _LINEINFO info{int32_t(int64_t(m_rcFiltering.left) + m_nFilterX), m_nLine,
                         uint8_t(m_nLine == m_rcFiltering.top)};
    const int16_t r0 =
        FilteringLine(m_pFilterDst, m_ppFilterSrc, m_nFilterWidth, nullptr, 0, GetUseThreadNum(), info);
    const int16_t r1 = WaitFilteringThreadDone();
    return IsFailure(r1) ? r1 : r0;
}

// ---- Reading ----

int16_t QelEISFilterNxNBase::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    m_FilteringLock.Lock();
    int16_t st = 0;
    if (m_bFilteringOpen) {
        st = -1;  // one window serves one read: a nested open is refused
    } else {
        m_rcFiltering = CalcDefaultRect(rect, 0);
        const int64_t w = int64_t(m_rcFiltering.right) - m_rcFiltering.left;
        m_nFilteringMarginX = 0;
        m_nFilteringMarginY = 0;
        st = StartFiltering(&m_nFilteringMarginX, &m_nFilteringMarginY, int32_t(w > 0 ? w : 0));
        if (st == 0) st = SetBufferSize(m_nFilteringMarginX, m_nFilteringMarginY, 0);
        if (st == 0 && m_nFilteringMarginX == 0 && m_nFilteringMarginY == 0) {
            const int32_t pb = QelEImageServerFilter::GetPixelBytes();
            const int64_t bytes = int64_t(pb) * w;
            if (pb <= 0 || w <= 0 || bytes > INT32_MAX || !m_OneLine.New(int32_t(bytes))) st = -1;
        }
        if (st == 0) {
            st = QelEImageServerFilterBuffer::OpenSequentialRead(&m_rcFiltering, progress);
            if (st != 0) m_OneLine.DeleteFunc();
        }
    }
    if (st != 0) {
        ProgressEnd2();
        m_FilteringLock.Unlock();
        return st;
    }
    m_nLine = m_rcFiltering.top;
    m_bFilteringOpen = 1;
    OpenFilteringThread();
    return 0;
}

int16_t QelEISFilterNxNBase::ComputeWholeRow(void* dst) {
    m_nFilterX = 0;
    m_nFilterWidth = m_rcFiltering.right - m_rcFiltering.left;
    m_pFilterDst = dst;
    if (m_nFilteringMarginX == 0 && m_nFilteringMarginY == 0) {
        if (!m_OneLine.GetData()) return -1;
        const int16_t st = QelEImageServerFilterBuffer::GetLine(m_OneLine.GetData());
        if (st != 0) return st;
        m_OneLineRow[0] = m_OneLine.GetData();
        m_ppFilterSrc = m_OneLineRow;
        return CallFilteringLine();
    }
    int16_t st = QelEImageServerFilterBuffer::GetLine(nullptr);
    if (st != 0) return st;
    st = StartReference();
    if (st != 0) return st;
    unsigned char** rows = ReferenceLine(0);
    if (!rows) {
        st = -1;
    } else {
        m_ppFilterSrc = reinterpret_cast<const void* const*>(rows);
        st = CallFilteringLine();
    }
    EndReference();
    return st;
}

int16_t QelEISFilterNxNBase::ComputeRegionRow(unsigned char* dst) {
    int32_t spans[32];
    const int32_t n = CalcAccessRegionCrossPoint(m_nLine, spans, 32, &m_rcFiltering);
    if (n <= 0) return QelEImageServerFilterBuffer::GetLine(nullptr);
    const int64_t w = int64_t(m_rcFiltering.right) - m_rcFiltering.left;
    const int32_t outBytes = GetPixelBytes();
    const int32_t srcBytes = QelEImageServerFilter::GetPixelBytes();
    const bool oneLine = m_nFilteringMarginX == 0 && m_nFilteringMarginY == 0;
    int16_t st = 0;
    if (oneLine) {
        if (!m_OneLine.GetData()) return -1;
        st = QelEImageServerFilterBuffer::GetLine(m_OneLine.GetData());
        if (st != 0) return st;
    } else {
        st = QelEImageServerFilterBuffer::GetLine(nullptr);
        if (st != 0) return st;
        st = StartReference();
        if (st != 0) return st;
    }
    for (int32_t i = 0; i + 1 < n && st == 0; i += 2) {
        const int64_t e = int64_t(spans[i]) - m_rcFiltering.left;
        const int64_t g = int64_t(spans[i + 1]) - spans[i] + 1;
        if (e < 0 || w <= 0 || g < 1 || e + g > w) {
            st = -1;
            break;
        }
        m_nFilterX = int32_t(e);
        m_nFilterWidth = int32_t(g);
        m_pFilterDst = dst + size_t(e) * size_t(outBytes);
        if (oneLine) {
            m_OneLineRow[0] = m_OneLine.GetData() + size_t(e) * size_t(srcBytes);
            m_ppFilterSrc = m_OneLineRow;
        } else {
            unsigned char** rows = ReferenceLine(int32_t(e));
            if (!rows) {
                st = -1;
                break;
            }
            m_ppFilterSrc = reinterpret_cast<const void* const*>(rows);
        }
        st = CallFilteringLine();
    }
    if (!oneLine) EndReference();
    return st;
}

int16_t QelEISFilterNxNBase::GetLine(void* dst) {
    if (!m_bFilteringOpen) return -1;
    const bool region = dst && HasValidAccessRegion() && IsProcessRegionByNxNBase();
    const int16_t st = region ? ComputeRegionRow(static_cast<unsigned char*>(dst)) : ComputeWholeRow(dst);
    if (st == 0) ++m_nLine;
    return st;
}

int16_t QelEISFilterNxNBase::CloseSequentialRead() {
    if (!m_bFilteringOpen) return -1;
    const int16_t st = QelEImageServerFilterBuffer::CloseSequentialRead();
    EndFiltering();
    m_nLine = 0;
    m_OneLine.DeleteFunc();
    CloseFilteringThread();
    m_bFilteringOpen = 0;
    m_FilteringLock.Unlock();
    return st;
}
