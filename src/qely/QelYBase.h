// QelYBase: static helpers of the platform layer written against the compatibility layer's
// Windows-style types: numbers, points, sizes and rectangles parsed from text, rectangles of one
// aspect ratio fitted into or around others, key-colour replacement in 24-bit bitmaps, a simple
// timer, extension tests and path base names.
#pragma once

#include <cstdint>

#include "qely/CGeometry.h"
#include "qely/CString.h"
#include "qely/QelYWinTypes.h"

class CWnd;

class QelYBase {
public:
    QelYBase() = delete;

    // The rectangle (0, 0, inner) moved by half the difference of the sizes (halves truncate
    // toward zero).
    static CRect GetCenteringRect(CSize inner, CSize outer) noexcept;
    static void SleepStatic(int32_t ms);

    // The value of a hexadecimal digit (0-9, A-F, a-f), or -1.
    static int xchg(char c) noexcept;
    // "0B" followed only by the digits 0 and 1 (letter case ignored), read as a binary number;
    // any other text gives 0.
    static uint32_t Str2Bin(CString text);
    // "0X" followed only by hexadecimal digits, read as a hexadecimal number; otherwise 0.
    static uint32_t Str2Hex(CString text);
    // count values from comma-separated fields read with atoi; when the text has fewer fields
    // the last one is used again; extra fields are ignored.
    static void Str2IntArray(CString text, int* values, int count);
    static CPoint Str2Point(CString text);
    static CSize Str2Size(CString text);
    // left, top, right, bottom.
    static CRect Str2Rect(CString text);

    // The smallest rectangle of src's aspect ratio that contains dst, centred on it; the largest
    // one inside dst, centred in it. An empty src (zero width or height) gives (0, 0, 0, 0).
    static CRect GetMinOutsideRect(CRect src, CRect dst) noexcept;
    static CRect GetMaxInsideRect(CRect src, CRect dst) noexcept;
    static CRect GetMinOutsideRect(CSize src, CSize dst) noexcept;
    static CRect GetMaxInsideRect(CSize src, CSize dst) noexcept;
    static CRect GetMinOutsideRect(int w, int h, CSize dst) noexcept;
    static CRect GetMaxInsideRect(int w, int h, CSize dst) noexcept;
    static CRect GetMinOutsideRect(int w, int h, CRect dst) noexcept;
    static CRect GetMaxInsideRect(int w, int h, CRect dst) noexcept;

    // Doubles every "&" (so that a label shows it instead of taking it as a mnemonic prefix).
    static void ExpandPrefix(CString* text);

    // Replaces every pixel equal to key (compared as the key's bytes, lowest first) by color,
    // written as the bytes blue, green, red, in a 24-bit bottom-up bitmap whose rows are padded
    // to 4 bytes. color 0x80000000 stands for the button-face colour. False when the header or
    // the bits are missing, or the header is not a 24-bit one; else true.
    static bool XchgDIBwSysColor(BITMAPINFOHEADER* header, unsigned char* bits, uint32_t key,
                                 uint32_t color);
    // The same for a packed bitmap whose pixels follow its 40-byte header.
    static bool XchgDIBwSysColor(unsigned char* packedDIB, uint32_t key, uint32_t color);

    // Starts a measurement. mode picks a thread priority for it (0 time-critical, 1 highest,
    // 2 normal, 3 lowest, 4 idle, any other value none). Measurements must not overlap.
    static void StartTimer(uint8_t mode);
    // Ends it: the elapsed microseconds of the performance counter, also written into out
    // (when given) with format (or "time:%dus" without one) and the value as an int.
    static int64_t EndTimer(char* out, const char* format = nullptr);

    // Pointer just past the last "/" or "\" of the path met as a character of its own (the path
    // is walked as QelZString::BaseName walks it: well-formed UTF-8 by UTF-8 rules, other text by
    // the Shift-JIS lead-byte table); the whole path when there is none; null for null.
    static const char* BaseName(const char* path) noexcept;
    static char* BaseName(char* path) noexcept;
    // True when the path's extension, from its last ".", equals one of the extensions listed
    // (with their dot, the list ending with a null pointer), ASCII letter case ignored; false
    // when the path has no ".".
    static bool CmpExt(const char* path, const char* ext, ...);

    static bool IsWindowsNT() noexcept { return false; }
    static void RemoveMessageForLocalMessageLoop(CWnd* /*wnd*/) noexcept {}
};
