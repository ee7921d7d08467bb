// QelZTccbTools: static operations on pixels of tiled images. The raw block copies copy between
// plain pixel arrays (rows of width pixels without padding) and know nothing of tiled images; the
// tiled image's rectangle access is built on them. The other groups below work on whole tiled
// images; each group's definitions live in the source file its heading names.
//
// Clipping of the raw copies: the source rectangle is clipped to the source array and the
// destination rectangle (the clipped source's size at dstPos) to the destination array; a part
// cut off on one side is cut off on the other too, so a negative source corner or destination
// position shifts the copy instead of misplacing it. Nothing is copied when nothing remains.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

class QelZAffin;
class QelZArea;
template <class T>
class QelZBuffer;
class QelZColorBlend;
class QelZColorConvert;
class QelZDIB;
class QelZDistortion;
class QelZLayer;
class QelZLayerList;
class QelZMapBase;
class QelZMapping2;
class QelZProgress;
class QelZTccb;

class QelZTccbTools {
public:
    // How source pixels are combined with destination pixels.
    enum _ALPHABLEND_METHOD : int32_t {
        ALPHABLEND_COPY = 0,          // replaced, alpha included
        ALPHABLEND_SRCALPHA = 1,      // colour mixed by the source alpha, destination alpha kept
        ALPHABLEND_COMPOSITE = 2,     // source composited over the destination
        ALPHABLEND_MULTIPLYALPHA = 3  // destination alpha multiplied by the source alpha
    };
    // Resampling quality of the transforms: 0 and 1 nearest pixel, 2 bilinear, any other value
    // the 6 x 6 spline.
    using _ZOOMQUALITY = int32_t;
    // Called after each band of rows of a transform; nonzero stops it and becomes its status.
    using BandCallback = int16_t (*)(void* user, const _QELZRECT& band, const _QELZRECT& area);

    // Accepted by BlockBitBltEx and never called.
    using BlendFunc = uint8_t (*)(const void*, int32_t, int32_t, const void*, int32_t, int32_t);

    QelZTccbTools() = delete;

    // Copies 4-byte pixels of srcRect of the source array to dstPos of the destination array.
    static void BlockBitBlt(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                            QelZPoint dstSize, QelZPoint dstPos);
    // The same for 8-byte pixels.
    static void BlockBitBlt64(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                              QelZPoint dstSize, QelZPoint dstPos);
    // The same for pixels of any size (1 or more bytes).
    static void BlockBitBltN(int32_t pixelSize, const void* src, QelZPoint srcSize, QelZRect srcRect,
                             void* dst, QelZPoint dstSize, QelZPoint dstPos);
    // Blends 4-byte source pixels into the destination by the source alpha a: each of blue,
    // green and red becomes (s x a + d x (255 - a)) / 255; the destination alpha is kept. fn is
    // not called. 0.
    static int16_t BlockBitBltEx(const void* src, QelZPoint srcSize, QelZRect srcRect, void* dst,
                                 QelZPoint dstSize, QelZPoint dstPos, BlendFunc fn);

    // The clipped copy: false when nothing is to be copied; otherwise the source corner, the
    // destination corner and the size in pixels.
    static bool ClipBlt(QelZPoint srcSize, const QelZRect& srcRect, QelZPoint dstSize, QelZPoint dstPos,
                        QelZPoint* srcFrom, QelZPoint* dstTo, QelZPoint* size) noexcept;

    // ---- Block transfer (QelZTccbToolsTransfer.cpp) ----

    // ---- end of block transfer ----

    // ---- Stretch transfer (QelZTccbToolsStretch.cpp) ----

    // ---- end of stretch transfer ----

    // ---- Geometric transforms (QelZTccbToolsTransform.cpp) ----

    // ---- end of geometric transforms ----

    // ---- Distortion transform (QelZTccbToolsDistortion.cpp) ----

    // ---- end of distortion transform ----

    // ---- Channel, colour and comparison operations (QelZTccbToolsChannel.cpp) ----

    // ---- end of channel, colour and comparison operations ----

    // ---- Fills, lines and pixel exchange (QelZTccbToolsDraw.cpp) ----

    // Sets every pixel of rect to pixel (the image's pixel size in bytes). 0 (also for an empty
    // rect), kQelZTccbErrRefused for a missing image or pixel or when the line writer cannot be
    // opened, kQelZTccbErrNoMemory without a line buffer, or the first failed line write.
    static int16_t FillArea(QelZTccb* image, const QelZRect& rect, const void* pixel);
    // Sets blue, green and red from the first three bytes of colour and the alpha from the byte
    // alpha (each only when given) in the pixels of a 32-bit image inside the area (inside set)
    // or outside it, the area being in view coordinates of mapping (view = image x scale +
    // offset; the identity when null). clip limits the pixels touched; outside without clip
    // works in the valid rectangle. optimise is the writer's block optimisation when the area
    // is its own bounding rectangle. The progress position is set before each row; its cancel
    // stops the fill with kQelZTccbCancelled. 0, kQelZTccbErrRefused for a missing image or area,
    // kQelZTccbErrPixelSize, kQelZTccbErrSequential when the line access cannot be opened or a
    // line cannot be read, the negative count of a failed crossing calculation, or the first
    // failed line write.
    static int16_t FillArea(QelZTccb* image, const QelZArea* area, const QelZMapping2* mapping,
                            const void* colour, const void* alpha, const QelZRect* clip, uint8_t inside,
                            QelZProgress* progress, uint8_t optimise);
    // A one-pixel line including both end points. The colour's first pixel-size bytes are
    // written; images of more than 4 bytes per pixel and a missing image are left alone.
    static void DrawLine(QelZTccb* image, const QelZPoint& from, const QelZPoint& to, const QelZPixel32& colour);
    // Fill (x, y, x + 1, y + length) / (x, y, x + length, y + 1) with the colour. The fill's
    // status; 0 for a missing image, kQelZTccbErrPixelSize above 4 bytes per pixel.
    static int16_t DrawVerticalLine(QelZTccb* image, const QelZPoint& start, int32_t length,
                                    const QelZPixel32& colour);
    static int16_t DrawHorizontalLine(QelZTccb* image, const QelZPoint& start, int32_t length,
                                      const QelZPixel32& colour);
    // A one-pixel frame on the inner edge of rect: the bottom row and right column dark, then
    // the top row and left column light (the bottom-right corner stays dark). The first failed
    // fill's status, else 0; 0 for a missing image, kQelZTccbErrPixelSize above 4 bytes.
    static int16_t Draw3DRect(QelZTccb* image, const QelZRect& rect, const QelZPixel32& light,
                              const QelZPixel32& dark);
    // Writes a packed RGB buffer (rows of width pixels, each red, green, blue as bytes for a
    // 32-bit image or as native 16-bit values for a 64-bit image) into (0, 0, width, height)
    // with full alpha. 0; kQelZTccbErrRefused for a missing or empty buffer or image, another
    // pixel size, a size below 1, a buffer shorter than needed or no line buffer;
    // kQelZTccbErrSequential when the writer cannot be opened; the first failed line write
    // (the remaining rows are still written).
    static int16_t TransferRGBPixelBufferToTccb(QelZTccb* image, const QelZBuffer<unsigned char>* buffer,
                                                int32_t width, int32_t height);
    // Fills buffer with new storage holding the packed RGB pixels of rect (the valid rectangle
    // when null) of a 32- or 64-bit image. 0 only when every row was read; otherwise the buffer
    // is left empty: kQelZTccbErrRefused for a missing image or buffer, another pixel size, an
    // empty area, an area too large for a buffer or no memory; kQelZTccbErrSequential when the
    // reader cannot be opened or a row cannot be read.
    static int16_t MakeRGBPixelBuffer(QelZTccb* image, QelZBuffer<unsigned char>* buffer, const QelZRect* rect);
    // Copies the bitmap into (0, 0, width, line count) of a 32-bit image, line 0 at the top;
    // the alpha is the bitmap's fourth byte with withAlpha, else 255. 0, kQelZTccbErrRefused for
    // a missing image, kQelZTccbErrPixelSize, kQelZTccbErrSequential (also for an empty bitmap)
    // or the first failed line write.
    static int16_t ReadDIB(const QelZDIB& dib, QelZTccb* image, uint8_t withAlpha);
    // Makes the bitmap a top-down 32-bit copy without colour masks of rect of a 32-bit image
    // (the valid rectangle when null). With withAlpha pixels are stored whole; otherwise a
    // pixel of alpha 0 becomes background (white when null) and the others keep their colour,
    // unblended. 0, kQelZTccbErrRefused for a missing image, kQelZTccbErrPixelSize,
    // kQelZTccbErrSequential when the reader cannot be opened (also for an empty area) or a line
    // cannot be read, kQelZTccbErrNoMemory when the bitmap cannot be made.
    static int16_t WriteDIB(QelZTccb* image, QelZDIB& dib, const QelZRect* rect, _QELZPIXEL32* background,
                            uint8_t withAlpha);

    // ---- end of fills, lines and pixel exchange ----

    // ---- Layer atlas packing (QelZTccbToolsAtlas.cpp) ----

    // ---- end of layer atlas packing ----
};
