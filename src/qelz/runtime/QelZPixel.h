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

// Three 8-bit channels blue, green, red: the 24-bit pixel of bitmaps.
struct _QELZPIXEL24 {
    uint8_t b, g, r;
};

// Three 32-bit channels blue, green, red: sums of 48-bit pixels.
struct _QELZPIXEL96 {
    uint32_t b, g, r;
};

// Three doubles blue, green, red: averages and spreads of 48-bit pixels.
struct _QELZPIXEL192F {
    double b, g, r;
};

// Three 16-bit channels blue, green, red: the 48-bit pixel.
struct _QELZPIXEL48 {
    uint16_t b, g, r;
};

// The 48-bit pixel as a value type of the colour conversions.
class QelZPixel48 : public _QELZPIXEL48 {
public:
    constexpr QelZPixel48() noexcept : _QELZPIXEL48{0, 0, 0} {}
    constexpr QelZPixel48(const _QELZPIXEL48& p) noexcept : _QELZPIXEL48(p) {}
    constexpr QelZPixel48(uint16_t blue, uint16_t green, uint16_t red) noexcept : _QELZPIXEL48{blue, green, red} {}
};

// Three signed 16-bit channels blue, green, red (values that may fall below 0).
struct _QELZPIXEL48S {
    int16_t b, g, r;
};

// The 48-bit L*a*b* pixel: L = L* * 256, a = a* * 128, b = b* * 128.
struct _QELZPIXEL48LAB {
    uint16_t L;
    int16_t a, b;
};

// The 48-bit UCS pixel: L = L* * 256, du = (u' - u'white) * 65536, dv = (v' - v'white) * 65536.
struct _QELZPIXEL48UCS {
    uint16_t L;
    int16_t du, dv;
};

static_assert(sizeof(_QELZPIXEL32) == 4 && sizeof(_QELZPIXEL64) == 8, "packed pixel records");
static_assert(sizeof(_QELZPIXEL24) == 3 && sizeof(_QELZPIXEL96) == 12, "packed pixel records");
static_assert(sizeof(_QELZPIXEL48) == 6 && sizeof(QelZPixel48) == 6 && sizeof(_QELZPIXEL48S) == 6 &&
                  sizeof(_QELZPIXEL48LAB) == 6 &&
                  sizeof(_QELZPIXEL48UCS) == 6,
              "packed pixel records");

// Four signed 32-bit values in the same channel order (differences, sums of a pixel).
struct _QELZPIXEL128 {
    int32_t b, g, r, a;
};

// Four doubles in the same channel order: the working form of colour conversions.
struct _QELZPIXEL256F {
    double b, g, r, a;
};

// The 32-bit pixel value passed around by the drawing and colour operations; a default-made
// pixel is opaque black.
class QelZPixel32 : public _QELZPIXEL32 {
public:
    constexpr QelZPixel32() noexcept : _QELZPIXEL32{0, 0, 0, 255} {}
    constexpr QelZPixel32(const _QELZPIXEL32& p) noexcept : _QELZPIXEL32(p) {}
    constexpr QelZPixel32(uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) noexcept
        : _QELZPIXEL32{blue, green, red, alpha} {}
};

constexpr bool operator==(const _QELZPIXEL32& x, const _QELZPIXEL32& y) noexcept {
    return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a;
}
constexpr bool operator!=(const _QELZPIXEL32& x, const _QELZPIXEL32& y) noexcept { return !(x == y); }
