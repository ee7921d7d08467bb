// QelYDateTimeSpan: the span between two dates. Spans carry no value on this platform: every
// span is invalid, setters change nothing and report false, getters report INT32_MIN (no value),
// ==, < and > are false and !=, <= and >= true, and arithmetic gives an empty span. Nothing in
// the system reads a span's value.
#pragma once

#include <cstdint>
#include <ctime>

class QelYDateTimeSpan {
public:
    QelYDateTimeSpan() noexcept = default;
    QelYDateTimeSpan(int32_t /*days*/, int32_t /*hours*/, int32_t /*minutes*/,
                     int32_t /*seconds*/) noexcept {}
    explicit QelYDateTimeSpan(const struct tm& /*t*/) noexcept {}
    QelYDateTimeSpan(const QelYDateTimeSpan&) noexcept = default;
    QelYDateTimeSpan& operator=(const QelYDateTimeSpan&) noexcept = default;
    virtual ~QelYDateTimeSpan() = default;

    bool SetDateTimeSpan(const QelYDateTimeSpan&) noexcept { return false; }
    bool SetDateTimeSpan(int32_t, int32_t, int32_t, int32_t) noexcept { return false; }
    bool SetDateTimeSpan(const struct tm&) noexcept { return false; }
    bool IsValid() const noexcept { return false; }
    int32_t GetDays() const noexcept { return INT32_MIN; }
    int32_t GetHours() const noexcept { return INT32_MIN; }
    int32_t GetMinutes() const noexcept { return INT32_MIN; }
    int32_t GetSeconds() const noexcept { return INT32_MIN; }

    bool operator==(const QelYDateTimeSpan&) const noexcept { return false; }
    bool operator!=(const QelYDateTimeSpan&) const noexcept { return true; }
    bool operator<(const QelYDateTimeSpan&) const noexcept { return false; }
    bool operator>(const QelYDateTimeSpan&) const noexcept { return false; }
    bool operator<=(const QelYDateTimeSpan&) const noexcept { return true; }
    bool operator>=(const QelYDateTimeSpan&) const noexcept { return true; }
    QelYDateTimeSpan operator+(const QelYDateTimeSpan&) const noexcept { return {}; }
    QelYDateTimeSpan operator-(const QelYDateTimeSpan&) const noexcept { return {}; }
    QelYDateTimeSpan operator-() const noexcept { return {}; }
    QelYDateTimeSpan& operator+=(const QelYDateTimeSpan&) noexcept { return *this; }
    QelYDateTimeSpan& operator-=(const QelYDateTimeSpan&) noexcept { return *this; }
};
