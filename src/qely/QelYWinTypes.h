// The Windows toolkit's plain records that the compatibility layer passes by value: points,
// sizes, rectangles, colours and the device-independent bitmap header, with their Windows
// member names and layouts.
#pragma once

#include <cstdint>

// A colour 0x00BBGGRR: red in the low byte, then green, then blue.
using COLORREF = uint32_t;

struct tagPOINT {
    int32_t x;
    int32_t y;
};

struct tagSIZE {
    int32_t cx;
    int32_t cy;
};

struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The 40-byte header of a device-independent bitmap.
struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: rows are stored bottom-up
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
using BITMAPINFOHEADER = tagBITMAPINFOHEADER;
static_assert(sizeof(tagBITMAPINFOHEADER) == 40, "the bitmap header is 40 bytes");

// The index of the button-face colour.
constexpr int COLOR_BTNFACE = 15;

// The system colour of an index. The platform has no themed colours: every index gives pure
// green (65280).
COLORREF GetSysColor(int index);
