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

    // Copies srcRect of src to dst with its top-left corner at dstPos, straight between locked
    // blocks, cut along the block grids of both images (which may differ). Within one image,
    // rectangles that meet or touch are copied from a duplicate of the source rectangle. The
    // destination's valid rectangle grows by the destination rectangle, also after a cancel.
    // Progress advances once per source piece. 0; 1 when the reporter cancelled; -1 for a
    // missing image or a rectangle leaving the 32-bit plane; kQelZTccbErrPixelSize for unequal
    // pixel sizes; the status of a block that cannot be locked (the copy stops there).
    static int16_t BlockTransfer(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZPoint& dstPos,
                                 QelZProgress* progress);
    // Copies (method ALPHABLEND_COPY) or blends srcRect of src into dst at dstPos line by line;
    // ALPHABLEND_SRCALPHA mixes the colour by the source alpha, every other method composites.
    // quality and progress are not used. Within one image, overlapping rectangles are read from
    // a duplicate. 0 for an empty rectangle; -1 for a missing image; kQelZTccbErrPixelSize unless
    // both images hold 4-byte pixels; kQelZTccbErrSequential when a line access cannot be opened
    // or a line read; a failed write's status.
    static int16_t BlockTransferEx(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZPoint& dstPos,
                                   _ALPHABLEND_METHOD method, _ZOOMQUALITY quality, QelZProgress* progress);
    // Copies srcRect of src to dstPos of dst (src itself when null) row by row through oriented
    // access; pixels of any size, equal on both sides. Overlapping rectangles of one image are
    // read from a duplicate of the image. -1 for a missing source, unequal pixel sizes or no row
    // buffer; an access's status.
    static int16_t BlockXFer(QelZTccb* src, const _QELZRECT& srcRect, const _QELZPOINT& dstPos, QelZTccb* dst);

    // ---- end of block transfer ----

    // ---- Stretch transfer (QelZTccbToolsStretch.cpp) ----

    // Fills dstRect of dst with src seen through mapping (the identity when null), sampling the
    // nearest source pixel. With a colour-blend object and method ALPHABLEND_SRCALPHA or
    // ALPHABLEND_COMPOSITE the pixels are blended through the object's BlendWithAlpha; otherwise
    // as StretchTransferExInternal. quality is not used. 0 (also for an empty dstRect); 1 when
    // cancelled; -1 for a missing image; kQelZTccbErrPixelSize unless both images hold 4-byte
    // pixels; kQelZTccbErrSequential when a line access cannot be opened or a source line read;
    // a failed write's status. Past the checks the valid rectangle grows by dstRect.
    static int16_t StretchTransferEx(QelZTccb* src, QelZTccb* dst, const QelZRect& dstRect,
                                     const QelZMapping2* mapping, _ALPHABLEND_METHOD method, _ZOOMQUALITY quality,
                                     const QelZColorBlend* blend, QelZProgress* progress);
    // The same without a colour-blend object. A missing or non-scaling mapping hands over to
    // BlockTransferEx (except ALPHABLEND_MULTIPLYALPHA, which always samples).
    static int16_t StretchTransferExInternal(QelZTccb* src, QelZTccb* dst, const QelZRect& dstRect,
                                             const QelZMapping2* mapping, _ALPHABLEND_METHOD method,
                                             _ZOOMQUALITY quality, QelZProgress* progress);
    // Stretches srcRect of src onto dstRect of dst block by block with integer ratios. With
    // alignToBlocks the blocks are filled whole from their corners (the parts before dstRect's
    // left and top edges included); without it only dstRect is written. Within one image,
    // rectangles that meet are read from a duplicate of srcRect. 0; -1 for an empty rectangle
    // or a missing image; kQelZTccbErrPixelSize unless both images hold 4-byte pixels; the
    // status of a destination block that cannot be locked (the stretch stops there).
    static int16_t StretchTransfer(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZRect& dstRect,
                                   unsigned char alignToBlocks);
    // Samples srcRect of src (4-byte pixels) into dstPart of a raw 4-byte pixel array of dstSize:
    // array column dstPart.left + j takes source column left + width x j / dstPart width, rows
    // likewise; the part is clipped to the array. Each source block is locked once for the
    // pixels it gives. 0, or the first failed block lock's or unlock's status.
    static int16_t BlockStretchBlt(QelZTccb* src, const QelZRect& srcRect, void* dstPixels, const QelZPoint& dstSize,
                                   const QelZRect& dstPart);
    // The source rectangle whose nearest samples cover dstRect through a mapping of integer
    // offset (ox, oy), 16.16 scale fwd and inverse scale inv: the inverse estimate, widened one
    // pixel at a time until its forward image covers dstRect.
    static QelZRect CalcStretchSourceRect(const QelZRect& dstRect, int32_t ox, int32_t oy, int32_t fwd,
                                          int32_t inv) noexcept;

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

    // Channel selectors of XchgChannelData: what output channel k of a pixel becomes.
    static constexpr int32_t kChannelKeep = -100;        // channel k of the pixel itself
    static constexpr int32_t kChannelSelf = -99;         // -99 .. -96: channel 0 .. 3 of the pixel
    static constexpr int32_t kChannelSelfInvert = -95;   // -95 .. -92: 255 minus channel 0 .. 3
    static constexpr int32_t kChannelSecond = -91;       // -91 .. -88: channel 0 .. 3 of the second image
    static constexpr int32_t kChannelSecondInvert = -87; // -87 .. -84: 255 minus those
                                                         // any other value: that constant mod 256

    // Rebuilds every pixel of rect of a 32-bit image from the four selectors (output channels
    // blue, green, red, alpha), all computed from the pixel as read. The second image, when
    // given, is a 32-bit image read at *secondRect when that has rect's width and height, else
    // at rect; when it is the image itself it is read from a duplicate. -1 for a missing image,
    // a pixel size other than 4 (either image), a selector naming a second image that is not
    // given, or a row buffer not had; else the status of a failed oriented access.
    static int16_t XchgChannelData(QelZTccb* image, QelZRect rect, int32_t sel0, int32_t sel1, int32_t sel2,
                                   int32_t sel3, QelZTccb* second, QelZRect* secondRect);
    // Replaces every pixel equal to from (all four bytes) by to in rect (the valid rectangle when
    // null) of a 32-bit image, reading from a duplicate. -1 for a missing image,
    // kQelZTccbErrPixelSize for a pixel size other than 4, kQelZTccbErrSequential when a line
    // access cannot be opened (an empty area too) or a line is missing, or a write's status.
    // (The pixel types are named with their class keys: qelz/runtime/QelZPixel.h defines them.)
    static int16_t PermuteColor(QelZTccb* image, const class QelZPixel32& from, const class QelZPixel32& to,
                                const QelZRect* rect);
    // Converts rect of the 64-bit source into the same rectangle of the 32-bit destination
    // through convert, writing only blocks whose pixels change. With converted, rect is first
    // widened to whole blocks of both images and the rectangle converted is handed back there on
    // success. -1 for missing images or converter, other pixel sizes, or a rectangle with
    // neither width nor height; kQelZTccbErrSequential when a line access cannot be opened or a
    // source line is missing; kQelZTccbErrNoMemory without a line buffer; else the status of the
    // conversion or of a line write.
    static int16_t Convert64to32(QelZTccb* dst, QelZTccb* src, const QelZRect& rect, QelZColorConvert* convert,
                                 QelZRect* converted);
    // Compares rect of first (its valid rectangle when null) with the area of the same size of
    // second at *secondPos (at the same place when null). Each result is optional: pixels
    // compared, equal pixels, the root mean square of the channel differences over the differing
    // pixels, the largest absolute difference per channel, and the bounding rectangle of the
    // differing pixels ((0, 0, 0, 0) when none differ). Counts are stored even after a failed
    // read. -1 for a missing image, unequal pixel sizes, a size other than 4 or 8, an empty area,
    // one with more than 2^31 - 1 pixels or one leaving the plane, or no row buffer; else the
    // status of a failed oriented access.
    static int16_t CompareTccb(QelZTccb* first, QelZTccb* second, int32_t* total, int32_t* equal, double* rms,
                               struct _QELZPIXEL128* maxDiff, _QELZRECT* diffRect, const _QELZRECT* rect,
                               const _QELZPOINT* secondPos);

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

    // Packs the images shown by the bitmap render objects of the layers of list (those whose
    // current image has the atlas's pixel size and is neither the atlas nor the window source)
    // side by side into atlas, and re-points every such object at its window of the atlas (of
    // windowSource instead, when given and its valid rectangle equals the atlas's), its mapping
    // offset moved so that each pixel is shown where it was before. Layout: shelves of the
    // widest image's width rounded up to the atlas's block height, tallest images first; an
    // image of 4-byte pixels whose rectangle lies inside that of an image just placed and whose
    // pixels equal that image's top-left part shares its place. 0 (also when nothing is taken);
    // -1 for a missing list or atlas, a window source of another pixel size, or a failure; the
    // status of a failed copy. A failure part-way leaves the objects re-pointed so far as they are.
    static int16_t OptimizeLayerList(QelZLayerList* list, QelZTccb* atlas, QelZTccb* windowSource);
    // The same for one layer, left where it is (in its list, if any) and with its owner; no
    // window source. -1 for a missing layer or atlas.
    static int16_t OptimizeLayer(QelZLayer* layer, QelZTccb* atlas);

    // ---- end of layer atlas packing ----
};
