// QelZTccbAnalyze: measurements of regions of 32-bit tiled images for the red-eye and skin-area
// analysis: masks grown from a seed pixel by a predicate, histograms of a per-pixel value,
// weighted centres of gravity, area and perimeter of polygons, the variance of a histogram,
// simple line drawing, and the outlines of marked areas (QelZTccbAnalyzeOutline.cpp). All
// operations are static; the class has no state.
//
// Every operation works on 4-byte pixels (_QELZPIXEL32) and refuses images of another pixel
// size. Rectangles are (left, top, right, bottom) with the right and bottom edges exclusive.
// Work images are private to one call; the lock of an image that is duplicated is held only
// while its duplicate is made.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

template <class T>
class QelZBuffer;
template <class T>
class QelZListTemplate;
class QelZLayer;
class QelZOutlinePoint;
class QelZTccb;

class QelZTccbAnalyze {
public:
    // True accepts the source pixel and fills *out with the pixel to write into the mask.
    using MaskJudgeFunc = uint8_t (*)(_QELZPIXEL32& source, _QELZPIXEL32* out, void* user);
    // A value or weight of one pixel.
    using PixelValueFunc = int32_t (*)(_QELZPIXEL32& pixel);
    // True for a pixel that belongs to the area whose outline is traced.
    using OutlineJudgeFunc = uint8_t (*)(_QELZPIXEL32& pixel);

    // The rectangle "found" starts as: growing it is a minimum and maximum per edge.
    static constexpr _QELZRECT kNoneFound = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // The position returned when there is nothing to weigh.
    static constexpr int32_t kNoPosition = INT32_MIN;

    QelZTccbAnalyze() = delete;

    // A 4-connected fill from the seed (x, y) within bounds: every pixel reachable from the seed
    // through pixels the predicate accepts is accepted once, the predicate's out pixel is
    // written at its place in mask, *count (when given) counts the accepted pixels and found
    // becomes their bounding box (kNoneFound when none). The predicate is called at most once
    // per pixel. The fill keeps its marks in the alpha byte of a private empty duplicate of
    // mask and runs without recursion, so any region size is safe.
    // 0; -1 when the work image cannot be made (or an image is missing or not 4-byte); -2 when
    // mask's default colour is not transparent (nothing is filled then).
    static int16_t CreateMaskTccb(int32_t x, int32_t y, QelZTccb* source, const QelZRect& bounds,
                                  QelZRect& found, QelZTccb* mask, MaskJudgeFunc predicate, void* user,
                                  int32_t* count);

    // Counts value(pixel) over rect, rows from the top: histogram gets (last - first) + 3
    // counters; a value v in [first, last] counts at v - first, a smaller one at
    // (last - first) + 1 (except INT32_MIN, which counts nowhere), a larger one at
    // (last - first) + 2. *mean (when given and some value was in range) is the integer mean of
    // the values in range. Returns the number of values in range. last below first, or an image
    // that is not 4-byte, gives an empty histogram and 0.
    static int32_t CreateHistogram(QelZTccb* image, const QelZRect& rect, PixelValueFunc value,
                                   QelZBuffer<int32_t>& histogram, int32_t* mean, int32_t first, int32_t last);

    // The mean position of the pixels of rect weighted by weight(pixel), truncated; negative
    // weights are skipped. (kNoPosition, kNoPosition) when rect is empty or the weights add up
    // to 0.
    static QelZPoint CalcCenterOfGravity(QelZTccb* image, const QelZRect& rect, PixelValueFunc weight);

    // The number of pixels of the closed polygon through the points, outline included: the
    // outline is drawn with DrawLine on an empty duplicate of image and filled from outside.
    // A last point equal to the first is left out. *centre (when given) becomes the mean
    // position of the outline and interior pixels. -1 when the canvas cannot be made (or image
    // is missing or not 4-byte); -2 when image's default colour is not transparent.
    static int32_t CalcArea(const _QELZPOINT* points, int32_t count, QelZTccb* image, QelZPoint* centre);

    // The length of the closed polygon through the points: axis-parallel steps count their
    // length, diagonal ones dy x 1.41421356, others their Euclidean length. A last point equal
    // to the first is left out.
    static double CalcPerimeter(const _QELZPOINT* points, int32_t count);

    // The sum over i < count of (first + i - centre)^2 x histogram[i], divided by the sum of the
    // counters; 0 when the counters add up to 0.
    static double CalcValiance(const int32_t* histogram, int32_t count, int32_t centre, int32_t first);

    // A one-pixel line from `from` to `to`, both ends included: one pixel per row when the line
    // is steeper than 45 degrees, else one per column, the other coordinate rounded.
    static void DrawLine(QelZTccb* image, const _QELZPOINT& from, const _QELZPOINT& to,
                         const _QELZPIXEL32& pixel);
    // The four sides of rect, its right and bottom coordinates themselves drawn.
    static void DrawRect(QelZTccb* image, const _QELZRECT& rect, const _QELZPIXEL32& pixel);
    // A diagonal cross of half size h around centre.
    static void DrawCross(QelZTccb* image, const _QELZPOINT& centre, const _QELZPIXEL32& pixel, int32_t h);

    // CalcArea's fill predicate: accepts a transparent pixel (alpha 0) and paints it opaque
    // blue; rejects any other pixel, and always when out is null.
    static uint8_t Jugde4CalcArea(_QELZPIXEL32& source, _QELZPIXEL32* out, void* user);
    // CalcArea's centre weight: 0 for opaque blue (blue 255, alpha 255), 1 for any other pixel.
    static int32_t Jugde4CenterOfGravity(_QELZPIXEL32& pixel);

    // ---- Outline tracing (QelZTccbAnalyzeOutline.cpp) ----

    // The outlines of the areas of rect whose pixels satisfy the predicate, as closed lists of
    // pixel positions in the order their start points are found (rows from the top, each row
    // from the left). The marked area is first opened with a 3 x 3 square (thin parts and
    // single pixels drop out); its boundary pixels are followed clockwise on screen, an outer
    // outline starting at its top-left boundary pixel. Boundaries of fewer than 10 pixels in
    // all yield nothing. Every boundary pixel gets green 255 in image (other bytes kept).
    // When layer is given, the marks of the opening are added to it as a bitmap render object.
    // outlines is emptied first. 1 when two or more outlines were found, 0 when fewer; -1 when
    // a work image cannot be made (outlines left as they were), or image is missing or not
    // 4-byte.
    static int16_t CreateOutline(QelZTccb* image, QelZRect rect, OutlineJudgeFunc predicate,
                                 QelZListTemplate<QelZOutlinePoint>& outlines, QelZLayer* layer);

    // ---- end of outline tracing ----

private:
    // An empty duplicate of image made by its section under image's lock: the same pixel size,
    // block geometry and default block, and no block of its own. Null on failure.
    static QelZTccb* MakeWorkImage(QelZTccb* image);
    // Whether image is present and holds 4-byte pixels.
    static bool Is32(const QelZTccb* image) noexcept;
    // Reads n pixels of row y from column x into out through the image's rectangle access
    // (pixel by pixel when that fails).
    static void ReadRow(QelZTccb* image, int32_t x, int32_t y, int32_t n, _QELZPIXEL32* out);
};
