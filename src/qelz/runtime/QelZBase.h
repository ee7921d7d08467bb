// QelZBase: class-wide services of the base runtime: the one-time start-up of the base library,
// the numeric locale, a 64-bit millisecond clock, random numbers, ceiling division, and the
// parsing of the comma-separated numbers, rectangles and points that settings files hold.
//
// Numbers in settings text are read as in the "C" locale whatever the process locale is
// ("0.5", never "0,5"). The parsers accept any text: a field that is not a number reads as 0,
// a value beyond the 32-bit range saturates at its end, a real number beyond the double range
// reads as the largest finite double of its sign, and a list longer than the room given stops
// at the room. A null text counts as empty.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

template <class T>
class QelZListTemplate;

class QelZBase {
public:
    QelZBase() = delete;

    // The start-up of the base library, run once per process whatever the number of callers or
    // threads (later callers wait until it is complete): the colour conversion tables, the speed
    // tables, the colorimetry tables, the spectral model, the lock classes, the platform layer,
    // the random generator (seeded from the current time) and the locale, in this order.
    // Returns the result of InitLocale (the first call's result, to every caller).
    static int16_t Init();
    // Sets every category to the user's default locale, except the numeric one, which stays
    // "C" so that numbers are written and read with a decimal point. Returns 0, or -1 when the
    // numeric locale was not accepted. It changes the process locale: call it at start-up, before
    // other threads run.
    static int16_t InitLocale();

    // A millisecond clock that never runs backwards, safe from any thread. It starts near the
    // machine's uptime; when the underlying 32-bit millisecond value wraps it advances by 1.
    static uint64_t GetTimeCount();
    // One step of that clock: the count after reading nowMs when the previous reading was
    // prevMs (nowMs - prevMs added, or 1 when the value wrapped).
    static uint64_t NextTimeCount(uint64_t count, uint32_t prevMs, uint32_t nowMs) noexcept;

    // lo + rand() * (hi - lo) / 2147483647, limited to lo..hi; lo when hi - lo is 0 or less (or
    // not a number).
    static double GetRandFLT64(double lo, double hi);
    // lo + rand() * (hi - lo + 1) / 2147483647 in 64 bits, limited to lo..hi; lo when lo >= hi.
    static int32_t GetRandINT32S(int32_t lo, int32_t hi);
    // The ceiling of a / b for positive b: (a + b - 1) / b for a >= 0, a / b (truncating) for
    // a < 0, computed without overflow and saturated to the 32-bit range. 0 when b is 0.
    static int32_t DivUpper(int32_t a, int32_t b) noexcept;

    // The C-locale conversions of one number at the start of a text (leading blanks skipped,
    // stopping at the first character that does not belong to it): a signed decimal integer
    // (saturated), and a real number (non-finite results of overflow become the largest finite
    // double of their sign; "inf" and "nan" read as 0). 0 when no number is there.
    static int32_t StrToINT32S(const char* text) noexcept;
    static double StrToFLT64(const char* text) noexcept;

    // Comma-separated fields into out (at most max values): signed decimal integers, hexadecimal
    // numbers (an optional sign and "0x" prefix allowed; a field without digits ends the list
    // without a value) and real numbers. Returns the number of values stored; max <= 0 or a
    // null out stores nothing and returns 0. An empty text stores one 0, except for the
    // hexadecimal form, which stores nothing.
    static int32_t Str2INT32SArray(const char* text, int32_t* out, int32_t max);
    static int32_t Str2INT32UArray(const char* text, uint32_t* out, int32_t max);
    static int32_t Str2FLT64Array(const char* text, double* out, int32_t max);
    // Appends every field (signed decimal) to the list; returns the number appended (at least 1,
    // or 0 for a null list).
    static int32_t Str2INT32SList(const char* text, QelZListTemplate<int32_t>* list);
    // As Str2INT32SArray for int; max <= 0 stores nothing and returns max itself.
    static int Str2IntArray(const char* text, int* out, int max);
    // Four integers in field order (left, top, right, bottom); otherwise a copy of the fallback,
    // or all zero without one.
    static _QELZRECT Str2Rect(const char* text, const _QELZRECT* fallback);
    // Two integers (x, y); otherwise the fallback, or zero.
    static _QELZPOINT Str2Point(const char* text, const _QELZPOINT* fallback);
    // Reads up to length hexadecimal digits (a negative length or one above 8 counts as 8; 0
    // stores 0); a zero byte ends the text early. Returns 0 with the value stored, or -1 for any
    // other character (or a null pointer), leaving *out unchanged.
    static int16_t StrHex2INT32U(uint32_t* out, const char* text, int32_t length);

    // QelZThreadBase::SleepStatic(ms); returns 0.
    static int16_t QelZThreadBase_SleepStatic(int32_t ms);
};
