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
#include "qelz/runtime/QelZVector.h"

class QelZAffin;
class QelZArea;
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

    // ---- end of fills, lines and pixel exchange ----

    // ---- Layer atlas packing (QelZTccbToolsAtlas.cpp) ----

    // ---- end of layer atlas packing ----
};
