// printf-style formatting in the "C" locale, so that numbers in text forms never depend on the
// process locale (a decimal point, never a comma).
#pragma once

#include <locale.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The "C" locale, made once; null when it cannot be had (the process locale is used then).
locale_t QelZCLocale();

// As vsnprintf: writes at most size bytes (terminator included) and returns the length of the
// complete result, or a negative value when formatting failed. A null buffer with size 0 only
// measures.
int QelZVFormatC(char* buffer, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int QelZFormatC(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

#include "qelz/runtime/QelZString.h"

// Formats into a caller's buffer that must hold the whole text; returns the number of
// characters (0, with an empty text, when formatting fails). A null buffer only measures.
template <class... Args>
int32_t QelZFormatCInto(char* buffer, const char* format, Args... args) {
    const int n = QelZFormatC(nullptr, 0, format, args...);
    if (n < 0) {
        if (buffer) buffer[0] = 0;
        return 0;
    }
    if (buffer) QelZFormatC(buffer, size_t(n) + 1, format, args...);
    return n;
}

// The formatted text as a string (empty when formatting fails).
template <class... Args>
QelZString QelZFormatCString(const char* format, Args... args) {
    QelZString s;
    const int n = QelZFormatC(nullptr, 0, format, args...);
    if (n > 0) QelZFormatC(s.GetBufferSetLength(n), size_t(n) + 1, format, args...);
    return s;
}
