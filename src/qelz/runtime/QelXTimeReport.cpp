#include "qelz/runtime/QelXTimeReport.h"

#include <cstring>

#include "host/HostCompat.h"
#include "qelz/runtime/QelZFormatC.h"

int32_t QelXTimeReport::m_ReportMode = 4;

QelXTimeReport::QelXTimeReport() noexcept
    : m_llStart(0), m_llFrequency(0), m_nTaskInfo(0), m_bRunning(0), m_szReport{} {}

void QelXTimeReport::Start() noexcept {
    int64_t now = 0;
    HostPerformanceCounter(&now);
    m_llStart = now;
    m_llFrequency = kHostPerformanceFrequency;
    m_nTaskInfo = 0;
    m_bRunning = 1;
}

int32_t QelXTimeReport::End(uint8_t bShow, const char* format) {
    if (!m_bRunning) return -1;
    int64_t counter = m_llStart;
    HostPerformanceCounter(&counter);
    // (counter - start) * 1000000 / frequency, saturated instead of overflowing.
    int64_t us = 0;
    if (m_llFrequency > 0) {
        int64_t diff, scaled;
        if (__builtin_sub_overflow(counter, m_llStart, &diff))
            diff = counter < 0 ? INT64_MIN : INT64_MAX;
        if (__builtin_mul_overflow(diff, int64_t(1000000), &scaled))
            scaled = diff < 0 ? INT64_MIN : INT64_MAX;
        us = scaled / m_llFrequency;
    }
    const int32_t result = us > INT32_MAX ? INT32_MAX : (us < INT32_MIN ? INT32_MIN : int32_t(us));

    const size_t used = strnlen(m_szReport, kReportSize - 1);
    m_szReport[used] = '\0';
    QelZFormatC(m_szReport + used, kReportSize - used, format ? format : "TIME=%d micro sec\n",
                int(result));

    int64_t restart = counter;
    HostPerformanceCounter(&restart);
    m_llStart = restart;
    if (m_ReportMode != 4) HostCompatSleep(0);
    m_bRunning = 0;
    if (bShow) HostMessageBox(m_szReport, 0, 0, nullptr, nullptr);
    return result;
}
