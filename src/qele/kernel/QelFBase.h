// QelFBase: the interface of a line kernel. A kernel is opened over a description of its source
// image, is then asked for output lines one at a time and pulls the source lines it needs from
// the stage before it through a line-source callback, on the caller's thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "qelz/geometry/QelZRect.h"

// The image description a kernel is opened over: a fixed record of 300 bytes, copied whole.
struct _QelFImageInfo {
    int32_t x;            // left edge of the processed area within the whole image
    int32_t y;            // top edge of the processed area
    int32_t width;        // pixels per line of the area
    int32_t height;       // lines of the area
    int32_t reservedA;    // 0, carried unchanged into output descriptions
    int32_t reservedB;
    int32_t pixelBits;    // 8, 16, 24, 32, 48, 64, 112 or 128
    int32_t imageWidth;   // the whole image
    int32_t imageHeight;
    uint8_t alphaKind;    // how a fourth channel is treated, as the producer set it
    uint8_t reservedFlag; // 0
    uint8_t reserved[262];
};
static_assert(sizeof(_QelFImageInfo) == 300, "the image description is 300 bytes");

// What Init reports of a kernel.
struct _QelFInfo {
    int32_t scanFlag;    // 1 for kernels with a scan pass before opening
    int32_t paramBytes;  // size of the kernel's parameter record
};

// The line-source callback: writes the next source line into line (null: skips it); 0 or a
// status the kernel returns unchanged.
typedef int16_t (*QelFGetLineFunc)(void* context, void* line);

class QelFBase {
public:
    // The status of a kernel that refuses a pixel depth, and of an operation a kernel lacks.
    static constexpr int16_t kErrUnsupportedBits = -30001;
    static constexpr int16_t kErrNotSupported = -30002;

    virtual ~QelFBase() = default;
    virtual int16_t Init(_QelFInfo* info) = 0;
    virtual int16_t Scan(_QelFImageInfo* info, QelFGetLineFunc source, void* context, void* param, int32_t mode) = 0;
    virtual int16_t MakeDefaultParam(void* param) = 0;
    virtual int16_t Open(_QelFImageInfo* in, _QelFImageInfo* out, QelFGetLineFunc source, void* param) = 0;
    virtual int16_t GetLine(void* context, void* line) = 0;
    virtual int16_t Close() = 0;
    virtual int16_t End() = 0;
    // 0 when the kernel accepts the depth, else kErrUnsupportedBits.
    virtual int16_t IsSupportedPixelBits(int32_t bits) = 0;
    virtual bool IsPixelConvert() { return false; }
    virtual int16_t PixelConvert(void*, int32_t) { return kErrNotSupported; }
    virtual QelZRect GetFilterEffectPixelArea(_QelFImageInfo*, void*) { return QelZRect(0, 0, 1, 1); }

    // Clears the description and sets the default depth of 24 bits.
    static void QelFImageInfoInit(_QelFImageInfo* info) {
        if (!info) return;
        std::memset(info, 0, sizeof(*info));
        info->pixelBits = 24;
    }
};
