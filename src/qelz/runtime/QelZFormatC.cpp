#include "qelz/runtime/QelZFormatC.h"

#include <cstdio>
#include <locale.h>

locale_t QelZCLocale() {
    static const locale_t s_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return s_c;
}

int QelZVFormatC(char* buffer, size_t size, const char* format, va_list args) {
    if (!format) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    // uselocale changes the calling thread's locale only.
    const locale_t c = QelZCLocale();
    const locale_t old = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
    const int n = std::vsnprintf(buffer, size, format, args);
    if (old != static_cast<locale_t>(0)) uselocale(old);
    return n;
}

int QelZFormatC(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = QelZVFormatC(buffer, size, format, args);
    va_end(args);
    return n;
}
