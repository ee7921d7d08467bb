#include "qele/filter/QelEISFilterNxNPML.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/HostSemaphore.h"

// One batch line's job on the thread service.
class QelEISFilterNxNPML::Job : public QelZThreadServiceJob {
public:
    explicit Job(QelEISFilterNxNPML* owner) : m_pOwner(owner), m_nLine(0), m_nResult(0) {}
    void SetLine(int32_t j) { m_nLine = j; }
    int16_t RunInternal() override {
        int16_t r;
        try {
            r = m_pOwner->RunLine(m_nLine);
        } catch (...) {
            r = -1;
        }
        m_nResult.store(r, std::memory_order_release);
        return r;
    }
    int16_t GetResult() const { return m_nResult.load(std::memory_order_acquire); }

private:
    QelEISFilterNxNPML* m_pOwner;
    int32_t m_nLine;
    std::atomic<int16_t> m_nResult;
};

namespace {

bool HasThreadService() { return !QelZThreadService::m_sptheQelZThreadService.IsEmpty(); }

}  // namespace

QelEISFilterNxNPML::QelEISFilterNxNPML()
    : m_nPMLLines(1), m_bBatch(false), m_bRegion(false), m_nOutBytes(0), m_nBatchCount(0), m_nBatchNext(0) {}

QelEISFilterNxNPML::~QelEISFilterNxNPML() {
    for (auto& j : m_Jobs)
        if (!j.IsEmpty()) j->WaitSubThreadExit(HostSemaphore::kWaitForever);
}

int16_t QelEISFilterNxNPML::SetUseThreadNum(int32_t requested, int32_t* taken) {
    if (GetThreadDivAlgolithm() != MTDA_PML) {
        m_nPMLLines = 1;
        return QelEISFilterNxNBase::SetUseThreadNum(requested, taken);
    }
    int32_t n = 1;
    if (requested > 1 && HasThreadService())
        n = std::max<int32_t>(1, std::min({requested, GetMaxPMLThreadAbility(), kMaxPMLLines}));
    m_nPMLLines = n;
    if (taken) *taken = n;
    return QelEThread::SetUseThreadNum(1, nullptr);
}

int32_t QelEISFilterNxNPML::GetUseThreadNum() const {
    return GetThreadDivAlgolithm() == MTDA_PML ? m_nPMLLines : QelEThread::GetUseThreadNum();
}

int16_t QelEISFilterNxNPML::SetBufferSize(int32_t marginX, int32_t marginY, int32_t holdLines) {
    const bool batch = GetThreadDivAlgolithm() == MTDA_PML && m_nPMLLines > 1;
    return QelEISFilterNxNBase::SetBufferSize(marginX, marginY, batch ? std::max(holdLines, m_nPMLLines) : holdLines);
}

int16_t QelEISFilterNxNPML::OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) {
    const int16_t st = QelEISFilterNxNBase::OpenSequentialRead(rect, progress);
    if (st != 0) return st;
    m_bBatch = GetThreadDivAlgolithm() == MTDA_PML && m_nPMLLines > 1;
    m_nBatchCount = m_nBatchNext = 0;
    if (!m_bBatch) return 0;
    const int64_t bytes = int64_t(GetPixelBytes()) * (int64_t(m_rcFiltering.right) - m_rcFiltering.left);
    bool ok = bytes > 0 && bytes * m_nPMLLines <= INT32_MAX;
    if (ok) {
        try {
            m_nOutBytes = int32_t(bytes);
            m_Out.assign(size_t(bytes) * size_t(m_nPMLLines), 0);
            m_Lines.resize(size_t(m_nPMLLines));
            while (int32_t(m_Jobs.size()) < m_nPMLLines) m_Jobs.emplace_back(new Job(this));
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        QelEISFilterNxNBase::CloseSequentialRead();
        return -1;
    }
    return 0;
}

int16_t QelEISFilterNxNPML::RunLine(int32_t j) {
    Line& line = m_Lines[size_t(j)];
    unsigned char* out = m_Out.data() + size_t(j) * size_t(m_nOutBytes);
    const int32_t pb = GetPixelBytes();
    for (const Span& s : line.spans) {
        const _LINEINFO info{int32_t(int64_t(m_rcFiltering.left) + s.x), line.y, uint8_t(line.y == m_rcFiltering.top)};
        const void* const* rows = line.rows.data() + s.rows + size_t(m_nFilteringMarginY);
        const int16_t st = FilteringLine(out + size_t(s.x) * size_t(pb), rows, s.width, nullptr, 0, 1, info);
        if (st != 0) return st;
    }
    return 0;
}

int16_t QelEISFilterNxNPML::FillBatch() {
    const int32_t left = m_rcFiltering.bottom - m_nLine;
    const int32_t count = std::min(m_nPMLLines, left);
    if (count <= 0) return -1;
    const int32_t my = m_nFilteringMarginY;
    const int64_t width = int64_t(m_rcFiltering.right) - m_rcFiltering.left;
    m_bRegion = HasValidAccessRegion() && IsProcessRegionByNxNBase();
    for (int32_t j = 0; j < count; ++j) {
        Line& line = m_Lines[size_t(j)];
        line.y = m_nLine + j;
        line.spans.clear();
        line.rows.clear();
        int16_t st = QelEImageServerFilterBuffer::GetLine(nullptr);
        if (st != 0) return st;
        int32_t spans[32];
        int32_t n = 2;
        if (m_bRegion) {
            n = CalcAccessRegionCrossPoint(line.y, spans, 32, &m_rcFiltering);
        } else {
            spans[0] = m_rcFiltering.left;
            spans[1] = m_rcFiltering.right - 1;
        }
        if (n <= 0) continue;
        st = StartReference();
        if (st != 0) return st;
        for (int32_t i = 0; i + 1 < n && st == 0; i += 2) {
            const int64_t e = int64_t(spans[i]) - m_rcFiltering.left;
            const int64_t g = int64_t(spans[i + 1]) - spans[i] + 1;
            if (e < 0 || width <= 0 || g < 1 || e + g > width) {
                st = -1;
                break;
            }
            unsigned char** rows = ReferenceLine(int32_t(e));
            if (!rows) {
                st = -1;
                break;
            }
            line.spans.push_back(Span{int32_t(e), int32_t(g), line.rows.size()});
            for (int32_t k = -my; k <= my; ++k) line.rows.push_back(rows[k]);
        }
        EndReference();
        if (st != 0) return st;
    }
    // One job per line: the first here, the others on the service while it is there.
    QelZObjContainer<QelZThreadService> service(QelZThreadService::m_sptheQelZThreadService);
    std::vector<uint8_t> submitted(size_t(count), 0);
    for (int32_t j = 1; j < count; ++j) {
        static_cast<Job*>(m_Jobs[size_t(j)].Get())->SetLine(j);
        if (service.Get()) submitted[size_t(j)] = service->SubmitJob(&m_Jobs[size_t(j)], 0, 0, -1, -1) == 0 ? 1 : 0;
    }
    std::vector<int16_t> results(size_t(count), 0);
    results[0] = RunLine(0);
    // Lines the service has not started yet are taken back and computed here, the last first
    // (the service starts them from the first); then the others are awaited.
    for (int32_t j = count - 1; j >= 1; --j) {
        if (!submitted[size_t(j)] || (service.Get() && service->WithdrawJob(&m_Jobs[size_t(j)]) == 0)) {
            submitted[size_t(j)] = 0;
            results[size_t(j)] = m_Jobs[size_t(j)]->RunInternal();
        }
    }
    for (int32_t j = 1; j < count; ++j) {
        if (!submitted[size_t(j)]) continue;
        Job* job = static_cast<Job*>(m_Jobs[size_t(j)].Get());
        job->WaitSubThreadExit(HostSemaphore::kWaitForever);
        results[size_t(j)] = job->GetResult();
    }
    for (int16_t st : results)
        if (st != 0) return st;
    m_nBatchCount = count;
    m_nBatchNext = 0;
    return 0;
}

int16_t QelEISFilterNxNPML::GetLine(void* dst) {
    if (!m_bBatch) return QelEISFilterNxNBase::GetLine(dst);
    if (m_nBatchNext >= m_nBatchCount) {
        m_nBatchCount = m_nBatchNext = 0;
        const int16_t st = FillBatch();
        if (st != 0) return st;
    }
    const Line& line = m_Lines[size_t(m_nBatchNext)];
    const unsigned char* from = m_Out.data() + size_t(m_nBatchNext) * size_t(m_nOutBytes);
    if (dst) {
        if (m_bRegion) {
            const size_t pb = size_t(GetPixelBytes());
            for (const Span& s : line.spans)
                std::memcpy(static_cast<unsigned char*>(dst) + size_t(s.x) * pb, from + size_t(s.x) * pb,
                            size_t(s.width) * pb);
        } else {
            std::memcpy(dst, from, size_t(m_nOutBytes));
        }
    }
    ++m_nBatchNext;
    ++m_nLine;
    return 0;
}

int16_t QelEISFilterNxNPML::CloseSequentialRead() {
    m_bBatch = false;
    m_nBatchCount = m_nBatchNext = 0;
    m_Out.clear();
    m_Out.shrink_to_fit();
    return QelEISFilterNxNBase::CloseSequentialRead();
}
