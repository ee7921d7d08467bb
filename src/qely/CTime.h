// CTime: a calendar time as signed 32-bit seconds since 1970-01-01 00:00:00 UTC, with its
// local-time fields; CTimeSpan: a signed 32-bit number of seconds.
//
// Local times are converted with the rules of the process's time zone, daylight-saving time
// included (localtime_r and mktime with the zone deciding whether daylight-saving time applies).
#pragma once

#include <cstdint>
#include <ctime>

#include "qely/CString.h"

class CTimeSpan {
public:
    // No defined value until one is assigned (0 here).
    CTimeSpan() noexcept : m_nSpan(0) {}
    CTimeSpan(int32_t seconds) noexcept : m_nSpan(seconds) {}
    // days x 86400 + hours x 3600 + minutes x 60 + seconds.
    CTimeSpan(int32_t days, int hours, int minutes, int seconds) noexcept;

    int32_t GetTotalSeconds() const noexcept { return m_nSpan; }
    bool operator==(const CTimeSpan& o) const noexcept { return m_nSpan == o.m_nSpan; }
    bool operator!=(const CTimeSpan& o) const noexcept { return m_nSpan != o.m_nSpan; }

private:
    int32_t m_nSpan;
};

class CTime {
public:
    CTime() noexcept : m_nTime(0) {}
    CTime(int32_t t) noexcept : m_nTime(t) {}
    // The local time year-month-day hour:minute:second (month 1 to 12). The zone's rules decide
    // whether daylight-saving time applies; dst is accepted for the toolkit's signature only.
    // A time that cannot be represented gives -1.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1) noexcept;

    CTime& operator=(int32_t t) noexcept {
        m_nTime = t;
        return *this;
    }

    int32_t GetTime() const noexcept { return m_nTime; }
    // Local time: four-digit year, month 1 to 12, day 1 to 31, hour, minute, second, weekday
    // 0 (Sunday) to 6.
    int GetYear() const noexcept;
    int GetMonth() const noexcept;
    int GetDay() const noexcept;
    int GetHour() const noexcept;
    int GetMinute() const noexcept;
    int GetSecond() const noexcept;
    int GetDayOfWeek() const noexcept;
    // The broken-down UTC time of the value, in a record of the calling thread that the thread's
    // next call overwrites.
    struct tm* GetGmtTm() const noexcept;
    // strftime of the local time; results of any length.
    CString Format(const char* format) const;

    static CTime GetCurrentTime() noexcept;
    // The offset of local time from UTC now, in seconds (east positive), daylight-saving time
    // included.
    static int32_t GetTimeDiff() noexcept;

    CTimeSpan operator-(const CTime& o) const noexcept;
    CTime operator+(const CTimeSpan& s) const noexcept;
    CTime operator-(const CTimeSpan& s) const noexcept;
    CTime& operator+=(const CTimeSpan& s) noexcept;
    CTime& operator-=(const CTimeSpan& s) noexcept;

    bool operator==(const CTime& o) const noexcept { return m_nTime == o.m_nTime; }
    bool operator!=(const CTime& o) const noexcept { return m_nTime != o.m_nTime; }
    bool operator<(const CTime& o) const noexcept { return m_nTime < o.m_nTime; }
    bool operator>(const CTime& o) const noexcept { return m_nTime > o.m_nTime; }
    bool operator<=(const CTime& o) const noexcept { return m_nTime <= o.m_nTime; }
    bool operator>=(const CTime& o) const noexcept { return m_nTime >= o.m_nTime; }

private:
    // The local-time fields; all zero when the value cannot be converted.
    struct tm Local() const noexcept;

    int32_t m_nTime;
};
