#include "qely/QelYDateTime.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsLeapYear(int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int32_t month) noexcept {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

// atoi of the piece of text at [pos, pos + n), stopping at the text's end (len bytes).
int32_t PieceToInt(const char* text, size_t len, size_t pos, size_t n) noexcept {
    if (pos >= len) return 0;
    char piece[8];
    const size_t k = len - pos < n ? len - pos : n;
    std::memcpy(piece, text + pos, k);
    piece[k] = 0;
    return std::atoi(piece);
}

}  // namespace

QelYDateTime::QelYDateTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                           int32_t minute, int32_t second) noexcept {
    SetDateTime(year, month, day, hour, minute, second);
}

QelYDateTime::QelYDateTime(const struct tm& t) noexcept { SetDateTime(t); }

QelYDateTime& QelYDateTime::operator=(const struct tm& t) noexcept {
    SetDateTime(t);
    return *this;
}

bool QelYDateTime::SetDateTime(const struct tm& t) noexcept {
    return SetDateTime(int32_t(int64_t(t.tm_year) + 1900), t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

bool QelYDateTime::SetDateTime(const QelYDateTime& other) noexcept {
    *this = other;
    return IsValid();
}

bool QelYDateTime::SetDateTime(int32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) noexcept {
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    m_nHour = hour;
    m_nMinute = minute;
    m_fSecond = double(second);
    return IsValid();
}

bool QelYDateTime::SetDateTime(const char* text) noexcept {
    if (!text) return SetDateTime(0, 0, 0, 0, 0, 0);
    // Only the first 19 bytes can take part; a shorter text ends at its terminator.
    const size_t len = strnlen(text, 19);
    return SetDateTime(PieceToInt(text, len, 0, 4), PieceToInt(text, len, 5, 2),
                       PieceToInt(text, len, 8, 2), PieceToInt(text, len, 11, 2),
                       PieceToInt(text, len, 14, 2), PieceToInt(text, len, 17, 2));
}

int16_t QelYDateTime::Read(const char* text) noexcept {
    if (!text) return -1;
    return SetDateTime(text) ? 0 : -1;
}

int16_t QelYDateTime::Write(QelZString* out) const {
    if (!out || !IsValid()) return -1;
    out->Format("%04d:%02d:%02d:%02d:%02d:%02d", int(m_nYear), int(m_nMonth), int(m_nDay),
                int(m_nHour), int(m_nMinute), int(m_fSecond));
    return 0;
}

QelZString QelYDateTime::Format(const char* /*pattern*/) const { return QelZString(); }

bool QelYDateTime::IsValid() const noexcept {
    if (m_nMonth < 1 || m_nMonth > 12) return false;
    if (m_nDay < 1 || m_nDay > DaysInMonth(m_nYear, m_nMonth)) return false;
    if (m_nHour < 0 || m_nHour > 23) return false;
    if (m_nMinute < 0 || m_nMinute > 59) return false;
    return m_fSecond >= 0.0 && m_fSecond < 60.0;
}

int32_t QelYDateTime::GetYear() const noexcept { return IsValid() ? m_nYear : -1; }
int32_t QelYDateTime::GetMonth() const noexcept { return IsValid() ? m_nMonth : -1; }
int32_t QelYDateTime::GetDay() const noexcept { return IsValid() ? m_nDay : -1; }
int32_t QelYDateTime::GetHour() const noexcept { return IsValid() ? m_nHour : -1; }
int32_t QelYDateTime::GetMinute() const noexcept { return IsValid() ? m_nMinute : -1; }
int32_t QelYDateTime::GetSecond() const noexcept { return IsValid() ? int32_t(m_fSecond) : -1; }

struct tm QelYDateTime::GetDateTime() const noexcept {
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_sec = t.tm_min = t.tm_hour = t.tm_mday = t.tm_mon = t.tm_year = -1;
    t.tm_isdst = -1;
    t.tm_wday = t.tm_yday = -2;
    return t;
}

bool QelYDateTime::SetCurrentTime() noexcept {
    *this = QelYDateTime();
    return IsValid();
}

QelYDateTime& QelYDateTime::operator+=(const QelYDateTimeSpan&) noexcept {
    *this = QelYDateTime();
    return *this;
}

QelYDateTime& QelYDateTime::operator-=(const QelYDateTimeSpan&) noexcept {
    *this = QelYDateTime();
    return *this;
}

bool QelYDateTime::GetFileTime(const QelYPathSpecA&, DATETIME_TYPE) noexcept { return false; }

bool QelYDateTime::SetFileTime(const QelYPathSpecA&, DATETIME_TYPE, uint8_t) const noexcept {
    return false;
}

int16_t QelYDateTime::SetFileTime(const QelZListTemplate<QelYPathSpecA>&, DATETIME_TYPE,
                                  uint8_t) const noexcept {
    return -1;
}

bool QelYDateTime::operator==(const QelYDateTime& o) const noexcept {
    return m_nYear == o.m_nYear && m_nMonth == o.m_nMonth && m_nDay == o.m_nDay &&
           m_nHour == o.m_nHour && m_nMinute == o.m_nMinute && m_fSecond == o.m_fSecond;
}

bool QelYDateTime::operator<(const QelYDateTime& o) const noexcept {
    if (m_nYear != o.m_nYear) return m_nYear < o.m_nYear;
    if (m_nMonth != o.m_nMonth) return m_nMonth < o.m_nMonth;
    if (m_nDay != o.m_nDay) return m_nDay < o.m_nDay;
    if (m_nHour != o.m_nHour) return m_nHour < o.m_nHour;
    if (m_nMinute != o.m_nMinute) return m_nMinute < o.m_nMinute;
    return m_fSecond < o.m_fSecond;
}
