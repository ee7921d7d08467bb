// The vocabulary of the image engine: pixel format codes, object types (the run-time class
// identity of a node) and the raw pixel records of colour-filter data.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZPixel.h"

// One raw colour-filter sample; its colour follows from the node's colour-filter address.
struct _QELEPIXEL_BAYER {
    uint16_t v;
};

// A raw site with three values: the site's own sample, then the values the pixel trace labels
// R and F.
struct _QELEPIXEL_BAYER_SR {
    uint16_t v, r, f;
};

// A 48-bit colour pixel with one byte of warning flags (format 4040): blue, green, red, the
// flags (0: the pixel was not examined) and a reserved byte that nothing writes or reads.
struct _QELEWARNINGPIXEL48 {
    uint16_t b, g, r;
    uint8_t flags;
    uint8_t reserved;
};

static_assert(sizeof(_QELEWARNINGPIXEL48) == 8, "packed warning pixel");
static_assert(sizeof(_QELEPIXEL_BAYER) == 2 && sizeof(_QELEPIXEL_BAYER_SR) == 6, "packed raw records");

// The intermediate of the Gaussian passes on 48-bit RGB (format 4030): the filtered blue, green
// and red, unclipped (inverse kernels reach below 0 and above 65535), then the unfiltered ones;
// the last two bytes are always written as 0, so that equal pixels have equal bytes.
struct _QELEGAUSSIANPIXEL {
    int32_t fb, fg, fr;
    uint16_t b, g, r;
    uint16_t reserved;
};

// The intermediate of the Gaussian passes on 48-bit L*u*v* (format 4031): the filtered L
// (clipped), u and v of the source pixel, then the unfiltered L.
struct _QELEUCS48GAUSSIANPIXEL {
    uint16_t fL;
    int16_t u, v;
    uint16_t L;
};

// The intermediate of the directional low-pass pair (format 4035): the unfiltered raw sample,
// the horizontal low-pass of the pixel's own colour, the value of the colour of every row.
struct _QELEPIXEL_LOWPASSH {
    uint16_t v, own, every;
};

static_assert(sizeof(_QELEGAUSSIANPIXEL) == 20 && sizeof(_QELEUCS48GAUSSIANPIXEL) == 8 &&
                  sizeof(_QELEPIXEL_LOWPASSH) == 6,
              "packed filter intermediates");

class QelEImageTypeDefine {
public:
    // A pixel format code: it fixes the size and layout of a pixel, never its value range.
    typedef int32_t _PIXEL_FORMAT;

    static constexpr _PIXEL_FORMAT PF_DEFAULT = -2;  // a request for the node's own default
    static constexpr _PIXEL_FORMAT PF_UNDEFINED = -1;
    static constexpr _PIXEL_FORMAT PF_NONE = 0;
    static constexpr _PIXEL_FORMAT PF_GRAY16 = 16;
    static constexpr _PIXEL_FORMAT PF_BAYER = 17;
    static constexpr _PIXEL_FORMAT PF_BGR24 = 24;
    static constexpr _PIXEL_FORMAT PF_BGRA32 = 32;
    static constexpr _PIXEL_FORMAT PF_BAYER_SR = 47;
    static constexpr _PIXEL_FORMAT PF_BGR48 = 48;
    static constexpr _PIXEL_FORMAT PF_SIGNED48 = 50;
    static constexpr _PIXEL_FORMAT PF_54 = 54;
    static constexpr _PIXEL_FORMAT PF_BGRA64 = 64;
    static constexpr _PIXEL_FORMAT PF_BGR96 = 96;
    static constexpr _PIXEL_FORMAT PF_LAB48 = 304;
    static constexpr _PIXEL_FORMAT PF_UCS48 = 560;
    static constexpr _PIXEL_FORMAT PF_MV10P = 4000;
    static constexpr _PIXEL_FORMAT PF_MV15P = 4001;
    static constexpr _PIXEL_FORMAT PF_MV16P = 4002;
    static constexpr _PIXEL_FORMAT PF_MV16SRP = 4003;
    static constexpr _PIXEL_FORMAT PF_MV1x = 4010;
    static constexpr _PIXEL_FORMAT PF_MV1xSR = 4011;
    static constexpr _PIXEL_FORMAT PF_SS2 = 4020;
    static constexpr _PIXEL_FORMAT PF_CROMANR = 4021;
    static constexpr _PIXEL_FORMAT PF_CROMANRH = 4022;
    static constexpr _PIXEL_FORMAT PF_BANDNRD200P = 4023;
    static constexpr _PIXEL_FORMAT PF_SS3F = 4024;
    static constexpr _PIXEL_FORMAT PF_SS3S = 4025;
    static constexpr _PIXEL_FORMAT PF_CROMANRMV1x = 4026;
    static constexpr _PIXEL_FORMAT PF_CROMANRMV1xSR = 4027;
    static constexpr _PIXEL_FORMAT PF_CROMANRHMV1x = 4028;
    static constexpr _PIXEL_FORMAT PF_CROMANRHMV1xSR = 4029;
    static constexpr _PIXEL_FORMAT PF_GAUSSIAN = 4030;
    static constexpr _PIXEL_FORMAT PF_UCS48GAUSSIAN = 4031;
    static constexpr _PIXEL_FORMAT PF_BANDNR48P = 4032;
    static constexpr _PIXEL_FORMAT PF_LOWPASSH = 4035;
    static constexpr _PIXEL_FORMAT PF_BANDNRFIRST = 4036;
    static constexpr _PIXEL_FORMAT PF_BANDNRSECOND = 4037;
    static constexpr _PIXEL_FORMAT PF_BANDNRFIRST48 = 4038;
    static constexpr _PIXEL_FORMAT PF_BANDNRSECOND48 = 4039;
    static constexpr _PIXEL_FORMAT PF_WARNING48 = 4040;
    static constexpr _PIXEL_FORMAT PF_EYEDETECT = 4041;

    // The bytes of a pixel of every code, those outside the size table of
    // QelEImageBasicFunctions::PixelFormat2PixelBytes included; 0 for an unknown code.
    static constexpr int32_t PixelBytesOfLayout(_PIXEL_FORMAT f) noexcept {
        switch (f) {
            case 16: case 17: return 2;
            case 24: return 3;
            case 32: return 4;
            case 47: case 48: case 50: case 54: case 304: case 560: case 4000: case 4035: return 6;
            case 64: case 4022: case 4031: case 4036: case 4037: case 4040: return 8;
            case 4001: return 10;
            case 96: case 4002: case 4020: case 4023: case 4024: case 4038: case 4041: return 12;
            case 4010: case 4021: return 14;
            case 4003: case 4028: return 16;
            case 4011: case 4025: return 18;
            case 4029: case 4030: return 20;
            case 4026: return 22;
            case 4039: return 24;
            case 4027: return 26;
            case 4032: return 32;
            default: return 0;
        }
    }

    // The number naming a node's class, grouped by thousands: 100s in-memory nodes, 1000s
    // first-generation file inputs, 2000s Bayer raw inputs, 3000s filters, 4000s develop
    // stages, 5000s scans, 6000s generators.
    typedef int32_t _OBJECT_TYPE;

    // Family ranges (inclusive) that the family casts accept.
    static constexpr bool IsInMemoryType(_OBJECT_TYPE t) noexcept { return t >= 100 && t <= 999; }
    static constexpr bool IsInputType(_OBJECT_TYPE t) noexcept { return t >= 1000 && t <= 2999; }
    static constexpr bool IsBayerInputType(_OBJECT_TYPE t) noexcept { return t >= 2000 && t <= 2999; }
    static constexpr bool IsFilterType(_OBJECT_TYPE t) noexcept { return t >= 3000 && t <= 5999; }
    static constexpr bool IsDevelopType(_OBJECT_TYPE t) noexcept { return t >= 4000 && t <= 4999; }
    static constexpr bool IsScanType(_OBJECT_TYPE t) noexcept { return t >= 5000 && t <= 5999; }
    static constexpr bool IsGeneratorType(_OBJECT_TYPE t) noexcept { return t >= 6000 && t <= 6999; }

    static constexpr _OBJECT_TYPE OT_DIB = 110;
    static constexpr _OBJECT_TYPE OT_TCCB = 120;
    static constexpr _OBJECT_TYPE OT_INPUT_STORAGE = 1010;
    static constexpr _OBJECT_TYPE OT_INPUT_JPEGBASE = 1200;
    static constexpr _OBJECT_TYPE OT_INPUT_JPEG = 1210;
    static constexpr _OBJECT_TYPE OT_FILTER_FRONTEND = 3010;
    static constexpr _OBJECT_TYPE OT_FILTER_BACKEND = 3020;
    static constexpr _OBJECT_TYPE OT_FILTER_CMSTRANSFORM = 3160;
    static constexpr _OBJECT_TYPE OT_FILTER_LAB = 3180;
    static constexpr _OBJECT_TYPE OT_FILTER_LABTRANSFORM = 3190;
    static constexpr _OBJECT_TYPE OT_FILTER_UCS = 3200;
    static constexpr _OBJECT_TYPE OT_FILTER_ROTATEMIRROR = 3520;
    static constexpr _OBJECT_TYPE OT_FILTER_NOP = 3615;
    static constexpr _OBJECT_TYPE OT_FILTER_WARNING = 3640;

    // The pictures embedded in a file, as a 32-bit bit set; a request may name several kinds and
    // a lookup serves the first it finds in its own order.
    typedef uint32_t _SUBIMAGE_KIND;
    static constexpr _SUBIMAGE_KIND SK_NONE = 0;
    static constexpr _SUBIMAGE_KIND SK_IFD1_THUMBNAIL = 0x1;          // IFD 1 (JPEG or RGB)
    static constexpr _SUBIMAGE_KIND SK_MAKERNOTE_THUMBNAIL = 0xF0;    // any of these bits
    static constexpr _SUBIMAGE_KIND SK_SCREENNAIL = 0x700;            // any of these bits
    static constexpr _SUBIMAGE_KIND SK_KVR_SCREENNAIL = 0x100;
    static constexpr _SUBIMAGE_KIND SK_IFD2_IMAGE = 0x1000;
    static constexpr _SUBIMAGE_KIND SK_INTERMEDIATE1 = 0xF0000;       // inputs test 0x10000
    static constexpr _SUBIMAGE_KIND SK_INTERMEDIATE2 = 0xF00000;      // inputs test 0x100000
    static constexpr _SUBIMAGE_KIND SK_DCF_THUMBNAIL_FILE = 0x40000000;
    static constexpr _SUBIMAGE_KIND SK_THUMBNAIL_MASK = 0xF00F1;
    static constexpr _SUBIMAGE_KIND SK_SCREENNAIL_MASK = 0xF00700;

    // The family cast over any node class with GetObjectType(): the node when its type lies in
    // [lo, hi], null otherwise or for a null node.
    template <class T, class Node>
    static T* CastRange(Node* node, _OBJECT_TYPE lo, _OBJECT_TYPE hi) noexcept {
        if (!node) return nullptr;
        const _OBJECT_TYPE t = node->GetObjectType();
        return (t >= lo && t <= hi) ? static_cast<T*>(node) : nullptr;
    }
};
