// The pixel access that sampling needs from an image: its pixel size and a copy of a rectangle
// of its pixels into a caller's buffer, for images held elsewhere than in a tiled image (the
// sampler reads QelZTccb directly, through the same two calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelz/geometry/QelZRect.h"

class QelZPixelSource {
public:
    virtual ~QelZPixelSource();

    // Bytes per pixel: 4 for four 8-bit channels, 8 for four 16-bit channels (byte or channel 3
    // is alpha).
    virtual int32_t GetPixelSize() const = 0;
    // Copies the pixels of src into buf, laid out as the rectangle layout within a buffer of
    // bufSize pixels (rows of bufSize.x pixels). 0, or a non-zero status when the pixels cannot
    // be read.
    virtual int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf,
                             const QelZPoint& bufSize) = 0;
    // Where the pixels of src already lie in memory as one piece (rows *rowBytes apart): the
    // address of its top-left pixel, valid until the next call on this source. Null when they do
    // not, the default: the caller then copies them with GetPixel. Lets a sampler read a small
    // neighbourhood without copying it.
    virtual const void* GetPixelsInPlace(const QelZRect& src, size_t* rowBytes);
};
