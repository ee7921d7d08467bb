#include "qelz/runtime/QelZDateTime.h"

#include <sys/stat.h>

#include <ctime>
#include <limits>

#include "qelz/runtime/QelZSemaphore.h"

namespace {

// Serialises the local-time conversions of GetTime.
QelZSemaphore s_timeSem;

bool FitsTime32(std::time_t t) {
    return t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int16_t QelZDateTime::SetTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second, _ISDST isdst) {
    std::tm t{};
    t.tm_year = int(int64_t(year) - 1900);
    t.tm_mon = int(int64_t(month) - 1);
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = isdst == ISDST_STANDARD ? 0 : isdst == ISDST_DAYLIGHT ? 1 : -1;
    const std::time_t v = std::mktime(&t);
    if (v == std::time_t(-1) || !FitsTime32(v)) {
        m_Time = -1;
        return -1;
    }
    m_Time = int32_t(v);
    return 0;
}

void QelZDateTime::SetNow() { m_Time = int32_t(std::time(nullptr)); }

int16_t QelZDateTime::SetFileLastModifiedDateTime(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !FitsTime32(st.st_mtime)) return -1;
    m_Time = int32_t(st.st_mtime);
    return 0;
}

int16_t QelZDateTime::GetTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                              int32_t* minute, int32_t* second) const {
    const int32_t value = m_Time;
    if (value == -1) return -1;
    const std::time_t tt = value;
    std::tm t{};
    s_timeSem.LockFast();
    const bool ok = localtime_r(&tt, &t) != nullptr;
    s_timeSem.Unlock();
    if (!ok) return -1;
    if (year) *year = t.tm_year + 1900;
    if (month) *month = t.tm_mon + 1;
    if (day) *day = t.tm_mday;
    if (hour) *hour = t.tm_hour;
    if (minute) *minute = t.tm_min;
    if (second) *second = t.tm_sec;
    return 0;
}

QelZString QelZDateTime::FormatString(const void* format) const {
    int32_t year, month, day, hour, minute, second;
    if (GetTime(&year, &month, &day, &hour, &minute, &second) != 0) return QelZString("Invalid");
    const char* fmt =
        format ? static_cast<const char*>(format) : "%04d/%02d/%02d %02d:%02d:%02d";
    QelZString text;
    text.Format(fmt, int(year), int(month), int(day), int(hour), int(minute), int(second));
    return text;
}
