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
    // The resampling transforms write a destination area of 4-byte pixels row by row through a
    // sequential writer. The source area is the source's valid rectangle (none when inverted),
    // cut to srcRect when given. With dst null or equal to src the transform works in place: it
    // samples a duplicate made by the source's section and writes src. Quality: 0 and 1 the
    // nearest pixel, 2 bilinear, any other value the 6 x 6 spline. With a callback, after row y
    // is written and y - bandTop > 64 (bandTop starting at the area's top), the callback gets the
    // band (left, bandTop, right, bandTop + 32), whose pixels are in dst by then, and the whole
    // area; a nonzero result stops the transform and becomes its status, else bandTop grows by
    // 32. Rows already written stay when a transform stops.
    //
    // Resamples through affin: each destination pixel (x, y) takes the source at
    // affin.Rconvert(x, y) (no half-pixel shift). The destination area is dstRect, else the
    // bounds of the source area's four corner pixels mapped by affin.Convert (right and bottom
    // one past the largest ceiling). 0 also when there is nothing to do; -1 for a missing source
    // and, without resampling, whenever srcRect is given and the destination area is not empty;
    // kQelZTccbErrPixelSize unless both images have 4-byte pixels; kQelZTccbErrNoMemory when
    // the duplicate or the row buffer cannot be had; kQelZTccbErrSequential when the writer
    // cannot be opened; else the first nonzero status of a sample, a line write or the callback.
    static int16_t AffinTransform(const QelZAffin& affin, QelZTccb* src, const QelZRect* srcRect, QelZTccb* dst,
                                  const QelZRect* dstRect, _ZOOMQUALITY quality, void* user = nullptr,
                                  BandCallback callback = nullptr);
    // Resamples through map: each destination pixel takes the source at map->InverseMap; a
    // pixel without a source, or whose sample fails, gets alpha 0 and keeps the colour bytes the
    // row buffer held. The nearest qualities round to the nearest pixel (floor(p + 0.5)). The
    // destination area is dstRect, else map->CalcMappedRect of the source area; srcRect only
    // cuts the source area. 0, -1 for a missing map or source, kQelZTccbErrPixelSize, the
    // nonzero status of CalcMappedRect, kQelZTccbErrNoMemory, kQelZTccbErrSequential, or the
    // first nonzero status of a line write or the callback.
    static int16_t MapTransform(const QelZMapBase* map, QelZTccb* src, const QelZRect* srcRect, QelZTccb* dst,
                                const QelZRect* dstRect, _ZOOMQUALITY quality, void* user = nullptr,
                                BandCallback callback = nullptr);
    // Mirror rect (the valid rectangle when null; none when inverted) of the image left to right
    // / top to bottom, in place. 0, or -1 for a missing image, an empty area, an access that
    // cannot be opened, a buffer that cannot be had, or a row that cannot be read or written
    // (rows already mirrored stay; a row pair whose read failed is left as it was).
    // FlipVertical needs 4- or 8-byte pixels; FlipHorizontal takes any pixel size.
    static int16_t FlipHorizontal(QelZTccb* image, const QelZRect* rect);
    static int16_t FlipVertical(QelZTccb* image, const QelZRect* rect);

    // ---- end of geometric transforms ----

    // ---- Distortion transform (QelZTccbToolsDistortion.cpp) ----
    // Resamples through a radial model in the frame of the transforms above: destination pixel
    // p takes the source at c + s x (p - c), c the model's centre and s its DistortionFunc of
    // |p - c|^2. Without dstRect the destination area bounds the source area mapped forward
    // (p to c + (p - c) / s) at its four corner pixels and, where the centre lies strictly
    // inside the area's pixel span, at the edge pixels level with the centre. Statuses as for
    // AffinTransform.
    static int16_t DistortionTransform(const QelZDistortion& model, QelZTccb* src, const QelZRect* srcRect,
                                       QelZTccb* dst, const QelZRect* dstRect, _ZOOMQUALITY quality,
                                       void* user = nullptr, BandCallback callback = nullptr);
    // The single-amount form over the source's valid rectangle (l, t, r, b), centre c its middle:
    // a QelZDistortion2 fitted through two point pairs. amount > 0: the corner (l, t) keeps its
    // pixel and the middle of the nearer edge (left edge of a tall image, else top edge) takes
    // the source pixel amount pixels inward. amount <= 0: that edge middle keeps its pixel and
    // the corner takes the source at c + ((l, t) - c) x (amount + L) / L, L half the longer
    // side. 0 gives the identity. With
    // keepArea the destination area is the valid rectangle, else it is computed after b is cut
    // to at most 1. -1 for a missing source, an empty valid rectangle or a model that cannot
    // be fitted (also for an amount that is not finite); else the general form's status.
    static int16_t DistortionTransform(double amount, uint8_t keepArea, QelZTccb* src, QelZTccb* dst,
                                       _ZOOMQUALITY quality, void* user = nullptr, BandCallback callback = nullptr);

    // ---- end of distortion transform ----

    // ---- Channel, colour and comparison operations (QelZTccbToolsChannel.cpp) ----

    // ---- end of channel, colour and comparison operations ----

    // ---- Fills, lines and pixel exchange (QelZTccbToolsDraw.cpp) ----

    // ---- end of fills, lines and pixel exchange ----

    // ---- Layer atlas packing (QelZTccbToolsAtlas.cpp) ----

    // ---- end of layer atlas packing ----
};
