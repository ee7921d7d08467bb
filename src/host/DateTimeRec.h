// The platform's broken-down local date and time record.
#pragma once

#include <cstdint>

struct DateTimeRec {
    int16_t year;       // e.g. 2024
    int16_t month;      // 1 to 12
    int16_t day;        // 1 to 31
    int16_t hour;       // 0 to 23
    int16_t minute;     // 0 to 59
    int16_t second;     // 0 to 59 (60 for a leap second)
    int16_t dayOfWeek;  // 1 (Sunday) to 7 (Saturday)
};
