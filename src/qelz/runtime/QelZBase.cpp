#include "qelz/runtime/QelZBase.h"
#include "qelz/runtime/QelZFormatC.h"

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>

#include "host/HostThread.h"
#include "qelz/colour/QelZColor.h"
#include "qelz/colour/QelZColorCIE.h"
#include "qelz/colour/QelZColorSpectralBasics.h"
#include "qelz/runtime/QelZDateTime.h"
#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZSpeed.h"
#include "qelz/runtime/QelZThreadBase.h"
#include "qelz/runtime/QelZWinNT.h"

static_assert(RAND_MAX <= 2147483647, "the random scaling assumes a 31-bit generator");

namespace {

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t Saturate32(int64_t v) noexcept {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// A hexadecimal number at p: blanks, an optional sign, an optional "0x" prefix, then digits.
// False when there is no digit. A magnitude beyond 32 bits gives 0xFFFFFFFF; a negative value
// wraps as an unsigned 32-bit value.
bool ParseHex(const char* p, uint32_t* value) noexcept {
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    if (HexDigit(*p) < 0) return false;
    uint64_t v = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p)
        if (v <= 0xFFFFFFFFu) v = v * 16 + uint64_t(d);
    if (v > 0xFFFFFFFFu)
        *value = 0xFFFFFFFFu;
    else
        *value = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    return true;
}

// Walks the comma-separated fields of text: convert(p, index) reads the field starting at p and
// stores value index, or returns false to stop without storing. Stops after max values.
template <class Convert>
int32_t ForEachField(const char* text, int32_t max, Convert convert) {
    if (!text) text = "";
    int32_t stored = 0;
    const char* p = text;
    while (stored < max) {
        if (!convert(p, stored)) break;
        ++stored;
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return stored;
}

}  // namespace

// --- Start-up ---------------------------------------------------------------------------------

int16_t QelZBase::Init() {
    static std::once_flag once;
    static int16_t result = 0;  // written inside call_once, read after it
    std::call_once(once, [] {
        QelZColor::Init();
        QelZSpeed::Init();
        QelZColorCIE::Init();
        QelZColorSpectreBasicFunctions::Init();
        QelZSemaphore::Init();
        QelZSemaphoreX::Init();
        QelZWinNT::Init();
        QelZDateTime now;
        now.SetNow();
        std::srand(unsigned(now.m_Time));
        result = InitLocale();
    });
    return result;
}

int16_t QelZBase::InitLocale() {
    std::setlocale(LC_ALL, "");
    // Numbers are written and read with a decimal point whatever the user's locale says.
    return std::setlocale(LC_NUMERIC, "C") ? 0 : -1;
}

// --- Clock, random numbers, division ------------------------------------------------------------

uint64_t QelZBase::NextTimeCount(uint64_t count, uint32_t prevMs, uint32_t nowMs) noexcept {
    return nowMs >= prevMs ? count + (nowMs - prevMs) : count + 1;
}

uint64_t QelZBase::GetTimeCount() {
    static QelZSemaphore s_sem;
    static uint64_t s_TimeCount = 0;
    static uint32_t s_TickCountPrev = 0;
    s_sem.LockFast();
    // Ticks of 1/60 s as milliseconds, modulo 2^32.
    const uint32_t now = uint32_t(uint64_t(double(HostTickCount()) * 16.666666666666668));
    s_TimeCount = NextTimeCount(s_TimeCount, s_TickCountPrev, now);
    s_TickCountPrev = now;
    const uint64_t count = s_TimeCount;
    s_sem.Unlock();
    return count;
}

double QelZBase::GetRandFLT64(double lo, double hi) {
    const double range = hi - lo;
    if (!(range > 0.0)) return lo;
    double v = lo + double(std::rand()) * range / 2147483647.0;
    if (!std::isfinite(v)) return lo;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

int32_t QelZBase::GetRandINT32S(int32_t lo, int32_t hi) {
    if (lo >= hi) return lo;
    const int64_t span = int64_t(hi) - int64_t(lo) + 1;
    int64_t v = int64_t(lo) + int64_t(std::rand()) * span / 2147483647;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return int32_t(v);
}

int32_t QelZBase::DivUpper(int32_t a, int32_t b) noexcept {
    if (b == 0) return 0;
    const int64_t x = a, y = b;
    return Saturate32(x >= 0 ? (x + y - 1) / y : x / y);
}

// --- Text to numbers ------------------------------------------------------------------------------

int32_t QelZBase::StrToINT32S(const char* text) noexcept {
    if (!text) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= int64_t(1) << 40) v = v * 10 + (*p - '0');  // beyond that it saturates anyway
    return Saturate32(negative ? -v : v);
}

double QelZBase::StrToFLT64(const char* text) noexcept {
    if (!text) return 0.0;
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    // Without a locale object (it cannot be made only when memory is exhausted at start-up) the
    // process locale's conversion is used; the start-up keeps its numeric part "C".
    const locale_t loc = QelZCLocale();
    const double v = loc ? strtod_l(text, &end, loc) : std::strtod(text, &end);
    const bool read = end != text;
    const bool overflow = errno == ERANGE;
    errno = savedErrno;
    if (!read || std::isnan(v)) return 0.0;
    if (std::isinf(v)) return overflow ? (v > 0 ? DBL_MAX : -DBL_MAX) : 0.0;
    return v;
}

int32_t QelZBase::Str2INT32SArray(const char* text, int32_t* out, int32_t max) {
    if (!out || max <= 0) return 0;
    return ForEachField(text, max, [out](const char* p, int32_t i) {
        out[i] = StrToINT32S(p);
        return true;
    });
}

int32_t QelZBase::Str2INT32UArray(const char* text, uint32_t* out, int32_t max) {
    if (!out || max <= 0) return 0;
    return ForEachField(text, max, [out](const char* p, int32_t i) { return ParseHex(p, &out[i]); });
}

int32_t QelZBase::Str2FLT64Array(const char* text, double* out, int32_t max) {
    if (!out || max <= 0) return 0;
    return ForEachField(text, max, [out](const char* p, int32_t i) {
        out[i] = StrToFLT64(p);
        return true;
    });
}

int32_t QelZBase::Str2INT32SList(const char* text, QelZListTemplate<int32_t>* list) {
    if (!list) return 0;
    return ForEachField(text, INT32_MAX, [list](const char* p, int32_t) {
        list->InsBottom(StrToINT32S(p));
        return true;
    });
}

int QelZBase::Str2IntArray(const char* text, int* out, int max) {
    if (max <= 0) return max;
    if (!out) return 0;
    return ForEachField(text, max, [out](const char* p, int32_t i) {
        out[i] = StrToINT32S(p);
        return true;
    });
}

_QELZRECT QelZBase::Str2Rect(const char* text, const _QELZRECT* fallback) {
    int32_t v[4];
    if (Str2INT32SArray(text, v, 4) == 4) return _QELZRECT{v[0], v[1], v[2], v[3]};
    return fallback ? *fallback : _QELZRECT{0, 0, 0, 0};
}

_QELZPOINT QelZBase::Str2Point(const char* text, const _QELZPOINT* fallback) {
    int32_t v[2];
    if (Str2INT32SArray(text, v, 2) == 2) return _QELZPOINT{v[0], v[1]};
    return fallback ? *fallback : _QELZPOINT{0, 0};
}

int16_t QelZBase::StrHex2INT32U(uint32_t* out, const char* text, int32_t length) {
    if (!out) return -1;
    if (length == 0) {
        *out = 0;
        return 0;
    }
    if (!text) return -1;
    if (length < 0 || length > 8) length = 8;
    uint32_t v = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '\0') break;
        const int d = HexDigit(text[i]);
        if (d < 0) return -1;
        v = (v << 4) | uint32_t(d);
    }
    *out = v;
    return 0;
}

int16_t QelZBase::QelZThreadBase_SleepStatic(int32_t ms) {
    QelZThreadBase::SleepStatic(ms);
    return 0;
}
