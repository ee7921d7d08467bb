#include "qely/QelYBase.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host/HostCompat.h"
#include "host/HostTextIdentity.h"
#include "qelz/runtime/QelZString.h"
#include "qelz/runtime/QelZThreadBase.h"

namespace {

// The timing state: one measurement at a time per process.
std::atomic<int64_t> s_TimerStart{0};
std::atomic<int32_t> s_TimerMode{16};

// Splits text at commas into up to max fields read with atoi; returns the fields found (at
// least one: an empty text is one empty field).
int ReadFields(const char* text, int* values, int max) {
    int n = 0;
    const char* p = text;
    for (;;) {
        if (n < max) values[n] = std::atoi(p);
        ++n;
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return n;
}

CRect Fit(const CRect& src, CRect dst, bool outside) noexcept {
    if (src.Width() == 0 || src.Height() == 0) return CRect(0, 0, 0, 0);
    const double a = double(src.Width()) / double(src.Height());
    int w = dst.Width(), h = dst.Height();
    int l = dst.left, t = dst.top;
    if (h == 0) return CRect(l, t, l + w, t + h);
    const double r = double(w) / double(h);
    if (outside) {
        if (r > a) {
            const int nh = int(double(w) / a);
            t -= (nh - h) / 2;
            h = nh;
        } else if (r < a) {
            const int nw = int(a * double(h));
            l -= (nw - w) / 2;
            w = nw;
        }
    } else {
        if (a > r) {
            const int nh = int(double(w) / a);
            t += (h - nh) / 2;
            h = nh;
        } else if (a < r) {
            const int nw = int(a * double(h));
            l += (w - nw) / 2;
            w = nw;
        }
    }
    return CRect(l, t, l + w, t + h);
}

}  // namespace

CRect QelYBase::GetCenteringRect(CSize inner, CSize outer) noexcept {
    CRect r(0, 0, inner.cx, inner.cy);
    r.OffsetRect((outer.cx - inner.cx) / 2, (outer.cy - inner.cy) / 2);
    return r;
}

void QelYBase::SleepStatic(int32_t ms) { QelZThreadBase::SleepStatic(ms); }

int QelYBase::xchg(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

uint32_t QelYBase::Str2Bin(CString text) {
    text.MakeUpper();
    const char* p = text;
    if (p[0] != '0' || p[1] != 'B') return 0;
    uint32_t v = 0;
    for (p += 2; *p; ++p) {
        if (*p != '0' && *p != '1') return 0;
        v = (v << 1) | uint32_t(*p - '0');
    }
    return v;
}

uint32_t QelYBase::Str2Hex(CString text) {
    text.MakeUpper();
    const char* p = text;
    if (p[0] != '0' || p[1] != 'X') return 0;
    uint32_t v = 0;
    for (p += 2; *p; ++p) {
        const int d = xchg(*p);
        if (d < 0) return 0;
        v = (v << 4) | uint32_t(d);
    }
    return v;
}

void QelYBase::Str2IntArray(CString text, int* values, int count) {
    if (!values || count <= 0) return;
    int n = ReadFields(text, values, count);
    for (int i = n; i < count; ++i) values[i] = values[n - 1];
}

CPoint QelYBase::Str2Point(CString text) {
    int v[2];
    Str2IntArray(text, v, 2);
    return CPoint(v[0], v[1]);
}

CSize QelYBase::Str2Size(CString text) {
    int v[2];
    Str2IntArray(text, v, 2);
    return CSize(v[0], v[1]);
}

CRect QelYBase::Str2Rect(CString text) {
    int v[4];
    Str2IntArray(text, v, 4);
    return CRect(v[0], v[1], v[2], v[3]);
}

CRect QelYBase::GetMinOutsideRect(CRect src, CRect dst) noexcept { return Fit(src, dst, true); }
CRect QelYBase::GetMaxInsideRect(CRect src, CRect dst) noexcept { return Fit(src, dst, false); }
CRect QelYBase::GetMinOutsideRect(CSize src, CSize dst) noexcept {
    return Fit(CRect(0, 0, src.cx, src.cy), CRect(0, 0, dst.cx, dst.cy), true);
}
CRect QelYBase::GetMaxInsideRect(CSize src, CSize dst) noexcept {
    return Fit(CRect(0, 0, src.cx, src.cy), CRect(0, 0, dst.cx, dst.cy), false);
}
CRect QelYBase::GetMinOutsideRect(int w, int h, CSize dst) noexcept {
    return Fit(CRect(0, 0, w, h), CRect(0, 0, dst.cx, dst.cy), true);
}
CRect QelYBase::GetMaxInsideRect(int w, int h, CSize dst) noexcept {
    return Fit(CRect(0, 0, w, h), CRect(0, 0, dst.cx, dst.cy), false);
}
CRect QelYBase::GetMinOutsideRect(int w, int h, CRect dst) noexcept {
    return Fit(CRect(0, 0, w, h), dst, true);
}
CRect QelYBase::GetMaxInsideRect(int w, int h, CRect dst) noexcept {
    return Fit(CRect(0, 0, w, h), dst, false);
}

void QelYBase::ExpandPrefix(CString* text) {
    if (!text || text->Find('&') < 0) return;
    CString out;
    for (const char* p = *text; *p; ++p) {
        out += *p;
        if (*p == '&') out += '&';
    }
    *text = out;
}

bool QelYBase::XchgDIBwSysColor(BITMAPINFOHEADER* header, unsigned char* bits, uint32_t key,
                                uint32_t color) {
    if (!header || !bits) return false;
    // Only a 24-bit bitmap has the 3-byte pixels this walk assumes.
    if (header->biBitCount != 24) return false;
    if (color == 0x80000000u) color = GetSysColor(COLOR_BTNFACE);
    const unsigned char k0 = uint8_t(key), k1 = uint8_t(key >> 8), k2 = uint8_t(key >> 16);
    const unsigned char b = uint8_t(color >> 16), g = uint8_t(color >> 8), r = uint8_t(color);
    const int64_t width = header->biWidth > 0 ? header->biWidth : 0;
    const int64_t rows = header->biHeight > 0 ? header->biHeight : 0;
    const int64_t stride = (width * 3 + 3) & ~int64_t(3);
    for (int64_t y = 0; y < rows; ++y) {
        unsigned char* px = bits + y * stride;
        for (int64_t x = 0; x < width; ++x, px += 3) {
            if (px[0] == k0 && px[1] == k1 && px[2] == k2) {
                px[0] = b;
                px[1] = g;
                px[2] = r;
            }
        }
    }
    return true;
}

bool QelYBase::XchgDIBwSysColor(unsigned char* packedDIB, uint32_t key, uint32_t color) {
    if (!packedDIB) return false;
    // The header may lie at any address inside a packed block: work on an aligned copy.
    BITMAPINFOHEADER h;
    std::memcpy(&h, packedDIB, sizeof h);
    return XchgDIBwSysColor(&h, packedDIB + sizeof h, key, color);
}

void QelYBase::StartTimer(uint8_t mode) {
    // The platform applies no thread priorities (every thread runs at the system's default
    // weight): a priority mode only adds the zero sleep that a priority change is followed by.
    const int32_t m = mode <= 4 ? mode : 16;
    s_TimerMode.store(m, std::memory_order_relaxed);
    if (m != 16) HostCompatSleep(0);
    int64_t now = 0;
    HostPerformanceCounter(&now);
    s_TimerStart.store(now, std::memory_order_relaxed);
}

int64_t QelYBase::EndTimer(char* out, const char* format) {
    int64_t end = 0;
    HostPerformanceCounter(&end);
    if (s_TimerMode.load(std::memory_order_relaxed) != 16) HostCompatSleep(0);
    const int64_t elapsed =
        (end - s_TimerStart.load(std::memory_order_relaxed)) * 1000000 / kHostPerformanceFrequency;
    if (out) std::sprintf(out, format ? format : "time:%dus", int(elapsed));
    return elapsed;
}

const char* QelYBase::BaseName(const char* path) noexcept {
    return QelZString::BaseName(path);
}

char* QelYBase::BaseName(char* path) noexcept {
    return const_cast<char*>(QelZString::BaseName(path));
}

bool QelYBase::CmpExt(const char* path, const char* ext, ...) {
    if (!path) return false;
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    const int32_t n = int32_t(std::strlen(dot));
    bool found = false;
    va_list args;
    va_start(args, ext);
    for (const char* e = ext; e && !found; e = va_arg(args, const char*))
        found = HostIdenticalText(dot, e, n, int32_t(std::strlen(e))) == 0;
    va_end(args);
    return found;
}
