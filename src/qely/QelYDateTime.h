// QelYDateTime: a calendar date and time (Gregorian date, hour, minute, second) with a validity
// test, ordering and the fixed text form "YYYY:MM:DD:hh:mm:ss" that parameter files store.
//
// The clock, file times, span arithmetic, weekdays and pattern formatting are not offered on
// this platform: those operations give the empty value, false or -1 as documented below, and
// their callers take that as "no time available".
#pragma once

#include <cstdint>
#include <ctime>

#include "qely/QelYDateTimeSpan.h"
#include "qelz/runtime/QelZString.h"

class QelYPathSpecA;
template <class T>
class QelZListTemplate;

class QelYDateTime {
public:
    // Which file time a file-time operation means (callers use 2 and 3).
    enum DATETIME_TYPE : int32_t {
        DATETIME_CREATE = 1,
        DATETIME_UPDATE = 2,
        DATETIME_ACCESS = 3,
    };

    // The empty value: every field 0 (invalid).
    QelYDateTime() noexcept = default;
    QelYDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                 int32_t second) noexcept;
    // year = tm_year + 1900, month = tm_mon + 1, and the day, hour, minute and second.
    explicit QelYDateTime(const struct tm& t) noexcept;
    QelYDateTime(const QelYDateTime&) noexcept = default;
    QelYDateTime& operator=(const QelYDateTime&) noexcept = default;
    QelYDateTime& operator=(const struct tm& t) noexcept;
    virtual ~QelYDateTime() = default;

    // Each setter stores the fields and returns IsValid().
    bool SetDateTime(const struct tm& t) noexcept;
    bool SetDateTime(const QelYDateTime& other) noexcept;
    bool SetDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second) noexcept;
    // Reads fixed positions: year from bytes 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15,
    // second 17-18, each piece converted like atoi (a missing or digitless piece gives 0); the
    // separators are not looked at, and nothing past the end of a short text is read. A null
    // text gives the empty value.
    bool SetDateTime(const char* text) noexcept;

    // -1 for a null text; otherwise SetDateTime(text) and 0 when valid, -1 when not.
    int16_t Read(const char* text) noexcept;
    // -1 (out unchanged) for a null out or an invalid value; otherwise
    // "%04d:%02d:%02d:%02d:%02d:%02d" of year, month, day, hour, minute, whole seconds, and 0.
    int16_t Write(QelZString* out) const;
    // Formatting by a pattern is not offered: an empty text whatever the pattern.
    QelZString Format(const char* pattern) const;

    // Month 1-12, day within the month (proleptic Gregorian leap years), hour 0-23, minute 0-59,
    // second in [0, 60); any year.
    bool IsValid() const noexcept;

    // The field of a valid value; -1 for an invalid one. GetSecond gives whole seconds.
    int32_t GetYear() const noexcept;
    int32_t GetMonth() const noexcept;
    int32_t GetDay() const noexcept;
    int32_t GetHour() const noexcept;
    int32_t GetMinute() const noexcept;
    int32_t GetSecond() const noexcept;
    // Not offered: -1.
    int32_t GetDayOfWeek() const noexcept { return -1; }
    int32_t GetDayOfYear() const noexcept { return -1; }
    // Not offered: tm_sec to tm_year and tm_isdst -1, tm_wday and tm_yday -2.
    struct tm GetDateTime() const noexcept;

    // The clock is not read: the empty value (and false).
    bool SetCurrentTime() noexcept;
    static QelYDateTime GetCurrentTime() noexcept { return QelYDateTime(); }
    static QelYDateTime GetSystemCurrentTime() noexcept { return QelYDateTime(); }

    // Span arithmetic is not offered: + and - give the empty value, += and -= set it, and the
    // difference of two dates is an empty span.
    QelYDateTime operator+(const QelYDateTimeSpan&) const noexcept { return QelYDateTime(); }
    QelYDateTime operator-(const QelYDateTimeSpan&) const noexcept { return QelYDateTime(); }
    QelYDateTime& operator+=(const QelYDateTimeSpan&) noexcept;
    QelYDateTime& operator-=(const QelYDateTimeSpan&) noexcept;
    QelYDateTimeSpan operator-(const QelYDateTime&) const noexcept { return QelYDateTimeSpan(); }

    // File times are neither read nor written: false, false and -1; nothing changes.
    bool GetFileTime(const QelYPathSpecA& path, DATETIME_TYPE type) noexcept;
    bool SetFileTime(const QelYPathSpecA& path, DATETIME_TYPE type, uint8_t flag) const noexcept;
    int16_t SetFileTime(const QelZListTemplate<QelYPathSpecA>& paths, DATETIME_TYPE type,
                        uint8_t flag) const noexcept;

    // All fields equal (the second compared as a floating-point number).
    bool operator==(const QelYDateTime& o) const noexcept;
    bool operator!=(const QelYDateTime& o) const noexcept { return !(*this == o); }
    // Lexicographic on (year, month, day, hour, minute, second).
    bool operator<(const QelYDateTime& o) const noexcept;
    bool operator>(const QelYDateTime& o) const noexcept { return o < *this; }
    bool operator<=(const QelYDateTime& o) const noexcept { return !(o < *this); }
    bool operator>=(const QelYDateTime& o) const noexcept { return !(*this < o); }

    int32_t m_nYear = 0;
    int32_t m_nMonth = 0;
    int32_t m_nDay = 0;
    int32_t m_nHour = 0;
    int32_t m_nMinute = 0;
    double m_fSecond = 0.0;
};
