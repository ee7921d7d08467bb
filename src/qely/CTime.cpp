#include "qely/CTime.h"
#include "qelz/runtime/QelZDateTime.h"

#include <cstring>
#include <vector>

namespace {

// Sums in 64 bits and keeps the low 32 bits, as 32-bit seconds arithmetic wraps.
inline int32_t Wrap(int64_t v) noexcept { return int32_t(uint32_t(uint64_t(v))); }

}  // namespace

CTimeSpan::CTimeSpan(int32_t days, int hours, int minutes, int seconds) noexcept
    : m_nSpan(Wrap(int64_t(days) * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 +
                   seconds)) {}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int /*dst*/) noexcept
    : m_nTime(-1) {
    // The zone's rules decide whether daylight-saving time applies.
    QelZDateTime t;
    if (t.SetTime(year, month, day, hour, minute, second, QelZDateTime::ISDST_PLATFORM) == 0) m_nTime = t.m_Time;
}

struct tm CTime::Local() const noexcept {
    struct tm t;
    const time_t v = m_nTime;
    if (!localtime_r(&v, &t)) std::memset(&t, 0, sizeof t);
    return t;
}

int CTime::GetYear() const noexcept { return Local().tm_year + 1900; }
int CTime::GetMonth() const noexcept { return Local().tm_mon + 1; }
int CTime::GetDay() const noexcept { return Local().tm_mday; }
int CTime::GetHour() const noexcept { return Local().tm_hour; }
int CTime::GetMinute() const noexcept { return Local().tm_min; }
int CTime::GetSecond() const noexcept { return Local().tm_sec; }
int CTime::GetDayOfWeek() const noexcept { return Local().tm_wday; }

struct tm* CTime::GetGmtTm() const noexcept {
    static thread_local struct tm record;
    const time_t v = m_nTime;
    if (!gmtime_r(&v, &record)) std::memset(&record, 0, sizeof record);
    return &record;
}

CString CTime::Format(const char* format) const {
    if (!format || !*format) return CString();
    const struct tm t = Local();
    std::vector<char> buf(1024);
    // strftime gives 0 both for a result that does not fit and for an empty result; the buffer
    // grows a few times before the result is taken as empty.
    for (int tries = 0; tries < 8; ++tries) {
        const size_t n = strftime(buf.data(), buf.size(), format, &t);
        if (n > 0) return CString(buf.data(), int(n));
        buf.resize(buf.size() * 4);
    }
    return CString();
}

CTime CTime::GetCurrentTime() noexcept { return CTime(Wrap(int64_t(time(nullptr)))); }

int32_t CTime::GetTimeDiff() noexcept {
    const time_t now = time(nullptr);
    struct tm t;
    if (!localtime_r(&now, &t)) return 0;
    return int32_t(t.tm_gmtoff);
}

CTimeSpan CTime::operator-(const CTime& o) const noexcept {
    return CTimeSpan(Wrap(int64_t(m_nTime) - o.m_nTime));
}
CTime CTime::operator+(const CTimeSpan& s) const noexcept {
    return CTime(Wrap(int64_t(m_nTime) + s.GetTotalSeconds()));
}
CTime CTime::operator-(const CTimeSpan& s) const noexcept {
    return CTime(Wrap(int64_t(m_nTime) - s.GetTotalSeconds()));
}
CTime& CTime::operator+=(const CTimeSpan& s) noexcept {
    m_nTime = Wrap(int64_t(m_nTime) + s.GetTotalSeconds());
    return *this;
}
CTime& CTime::operator-=(const CTimeSpan& s) noexcept {
    m_nTime = Wrap(int64_t(m_nTime) - s.GetTotalSeconds());
    return *this;
}
