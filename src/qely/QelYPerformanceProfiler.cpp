#include "qely/QelYPerformanceProfiler.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "qelz/io/QelZStorageFile.h"
#include "qelz/io/QelZStorageTools.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZStringEx.h"
#include "qely/QelYPathSpecA.h"

std::atomic<uint8_t> QelYPerformanceProfiler::m_bProfile{0};
QelYPerformanceProfilerList QelYPerformanceProfiler::m_List;

namespace {

int64_t NowMicroseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void QelYPerformanceProfilerList::LinkLocked(QelYPerformanceProfiler* e) noexcept {
    if (e->IsDetached()) QelZList::InsBottom(e);
}

void QelYPerformanceProfilerList::UnlinkLocked(QelYPerformanceProfiler* e) noexcept {
    if (e->IsDetached()) return;
    const int32_t n = QelZList::GetNum();
    QelZListElement* p = FirstElement();
    for (int32_t i = 0; i < n; ++i, p = p->GetNext()) {
        if (p == e) {
            QelZList::Del(i);
            return;
        }
    }
}

QelYPerformanceProfiler::QelYPerformanceProfiler(const char* name) noexcept : m_pszName(name) {}

QelYPerformanceProfiler::~QelYPerformanceProfiler() {
    m_List.Lock();
    m_List.UnlinkLocked(this);
    m_List.Unlock();
}

void QelYPerformanceProfiler::AddMeasurement(int64_t us, int32_t loops) noexcept {
    m_List.Lock();
    if (m_nCount == 0 || us > m_llMax) {
        m_llMax = us;
        m_nMaxLoop = loops;
    }
    if (m_nCount == 0 || us < m_llMin) {
        m_llMin = us;
        m_nMinLoop = loops;
    }
    m_llTotal += us;
    ++m_nCount;
    if (loops > 0) m_llLoops += loops;
    m_List.LinkLocked(this);
    m_List.Unlock();
}

void QelYPerformanceProfiler::Report(QelZString* out) const {
    if (!out) return;
    const char* name = m_pszName ? m_pszName : "(NULL)";
    const int64_t avg = m_nCount > 0 ? m_llTotal / m_nCount : 0;
    if (m_llLoops > 0) {
        out->Format("%s\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%d\t%.6f\t%" PRId64
                    "\t%d\t%d\r\n",
                    name, m_llTotal / 1000, avg, m_llMin, m_llMax, int(m_nCount),
                    double(m_llTotal) / double(m_llLoops), m_llLoops, int(m_nMinLoop),
                    int(m_nMaxLoop));
    } else {
        out->Format("%s\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%d\r\n", name,
                    m_llTotal / 1000, avg, m_llMin, m_llMax, int(m_nCount));
    }
}

int32_t QelYPerformanceProfiler::AllReport(QelZStringEx* out) {
    if (!out) return -1;
    *out = "";
    int32_t lines = 0;
    QelZString line;
    m_List.Lock();
    m_List.ForEachLocked([&](QelYPerformanceProfiler* p) {
        if (p->m_nCount <= 0) return;
        p->Report(&line);
        *out += static_cast<const char*>(line);
        ++lines;
    });
    m_List.Unlock();
    return lines;
}

int32_t QelYPerformanceProfiler::WriteReport(const QelYPathSpecA& path) {
    if (!path.IsValid()) return -1;
    QelZObjContainer<QelZStorageFile> file;
    if (path.CreateStorageFile(&file) != 0) return -1;
    QelZStringEx report;
    const int32_t lines = AllReport(&report);
    if (lines <= 0) return lines;
    if (file->CreateOpen(QelZFile::PERM_WRITE_NEW) != 0) return -1;
    QelZString heading;
    heading.Format("QelYPerformanceProfiler::WriteReport() : %d functions measured", int(lines));
    int16_t st = QelZStorageTools::WriteStringWithEOL(file, heading);
    if (st == 0) st = QelZStorageTools::WriteString(file, report);
    file->Close();
    return st == 0 ? lines : -1;
}

QelYPerformanceProfilerSession::QelYPerformanceProfilerSession(
    QelYPerformanceProfiler& profiler) noexcept
    : m_pProfiler(QelYPerformanceProfiler::IsProfile() ? &profiler : nullptr),
      m_llStart(m_pProfiler ? NowMicroseconds() : 0),
      m_nLoops(0) {}

QelYPerformanceProfilerSession::~QelYPerformanceProfilerSession() {
    if (m_pProfiler) m_pProfiler->AddMeasurement(NowMicroseconds() - m_llStart, m_nLoops);
}
