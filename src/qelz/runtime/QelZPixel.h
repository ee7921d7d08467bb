// Pixel records of the image side: the 32-bit pixel (four 8-bit channels) and the 64-bit pixel
// (four 16-bit channels), both stored blue, green, red, alpha from the lowest address.
#pragma once

#include <cstdint>

struct _QELZPIXEL32 {
    uint8_t b, g, r, a;
};

struct _QELZPIXEL64 {
    uint16_t b, g, r, a;
};

static_assert(sizeof(_QELZPIXEL32) == 4 && sizeof(_QELZPIXEL64) == 8, "packed pixel records");
