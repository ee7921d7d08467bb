// A date and time as seconds since 1970-01-01 00:00:00 UTC in a signed 32-bit value; -1 means
// unset or invalid. File times, capture times and expiry dates use it.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZString.h"

class QelZFileFormat;
class QelZProgress;

class QelZDateTime {
public:
    // Daylight-saving handling when a local time is converted.
    enum _ISDST : int32_t {
        ISDST_STANDARD = 0,   // standard time
        ISDST_DAYLIGHT = 1,   // daylight-saving time
        ISDST_PLATFORM = -1,  // the platform decides (any value other than 0 and 1)
    };

    // Converts a local time (month 1 to 12). Returns 0, or -1 when it cannot be represented;
    // m_Time then becomes -1.
    int16_t SetTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                    int32_t second, _ISDST isdst);
    // The current time.
    void SetNow();
    // The file's modification time. Returns 0, or -1 (m_Time unchanged) when the file's status
    // cannot be read or its time does not fit.
    int16_t SetFileLastModifiedDateTime(const char* path);
    // Breaks the value into local year (four digits), month 1 to 12, day, hour, minute and
    // second; null pointers are skipped. Returns 0, or -1 when unset or not convertible.
    int16_t GetTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                    int32_t* second) const;

    // The value as text: the printf format (a text, or null for "%04d/%02d/%02d %02d:%02d:%02d")
    // filled with year, month, day, hour, minute and second in that order; "Invalid" when
    // GetTime fails.
    QelZString FormatString(const void* format = nullptr) const;

    // The 16-byte record inside a container session, little-endian: version 1, m_Time and 8
    // zero bytes, through the container's raw write and read. The progress is not used.
    // ReadFrom returns the read's status, or -10708 for another version; m_Time changes only
    // on success.
    int16_t WriteTo(QelZFileFormat* file, QelZProgress* progress = nullptr) const;
    int16_t ReadFrom(QelZFileFormat* file, QelZProgress* progress = nullptr);

    // Seconds since 1970-01-01 00:00:00 UTC; -1 when unset. Starts unset.
    int32_t m_Time = -1;
};
