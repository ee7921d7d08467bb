// Sampling an image at a fractional position with a bilinear filter or a six-sample spline
// filter. The spline falls back to linear interpolation where the samples are smooth, and both
// filters weight colours by alpha where the alpha varies. Pixel (i, j) lies at the integer point
// (i, j). All working data lives on the caller's stack: any number of threads may sample at once.
//
// ConvCCD2RGB fills one colour channel of a tiled image whose channel was sampled only at some
// sensor positions (a colour filter mosaic), by the same spline along lines.
#pragma once

#include <cstdint>

class QelZPixelSource;
class QelZTccb;

class QelZTccbZoom {
public:
    enum FILTERTYPE : int32_t {
        kFilterBilinear = 0,
        kFilterSpline = 1,  // every other value selects the bilinear filter
    };

    // Writes the four channels of image sampled at (x, y) into out: four bytes for 4-byte pixels,
    // four 16-bit values (0 to 4095) for 8-byte pixels. 0, or 1 (out untouched) when the source
    // pixels cannot be read or the position is not a finite coordinate within the 32-bit range.
    // Pixels outside the image's valid rectangle read as the tiled image returns them.
    static int16_t GetPixel(double x, double y, void* out, QelZTccb* image, FILTERTYPE filter);
    static int16_t GetPixel(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter);
    // The same for 8-byte pixels.
    static int16_t GetPixel16(double x, double y, void* out, QelZTccb* image, FILTERTYPE filter);
    static int16_t GetPixel16(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter);

    // 1 when the window's third and fourth values differ by more than 12.
    static uint8_t IsEdge(const int32_t* w) noexcept;
    // Classifies three samples by the steps p = t1 - t0 and q = t2 - t1: when their magnitudes
    // differ by more than 32, the larger step alone (1 or 2 for p falling or not, 3 or 6 for q);
    // else the sum of the codes of the steps larger than 12.
    static int32_t CheckPattern(const int32_t* t) noexcept;

    // Fills byte `channel` (0 to 3) of the 4-byte pixels inside the image's valid rectangle from
    // the positions where it is known, in place. Offsets below count from the rectangle's
    // top-left corner. type:
    //   0 to 3   known at one phase of the 2 x 2 grid: 0 (even column, even row), 1 (odd, odd),
    //            2 (odd, even), 3 (even, odd); known columns are completed vertically, then every
    //            row horizontally.
    //   4, 5     known on odd rows, every second column, the column phase alternating between
    //            rows 1, 5, 9... and 3, 7, 11... (type 4: even columns on rows 1, 5, 9...);
    //            known rows are completed horizontally, then every column vertically.
    //   6, 7     known on one colour of a checkerboard; type 6 estimates the pixels whose offsets
    //            have an even sum, type 7 those with an odd sum, from diagonal then anti-diagonal
    //            splines. Pixels outside the valid rectangle are read as the image returns them.
    //   10, 12, 14, 15  edge-directed forms of 0, 2, 4 and 5: where a window has an edge between
    //            its middle samples the position moves toward the side a companion channel shows
    //            to be smooth.
    // Other types, other channels, images without 4-byte pixels and valid rectangles that are
    // empty or reach within 8 pixels of the 32-bit limits change nothing. Always 0; pixel reads
    // and writes that fail are not reported.
    static int16_t ConvCCD2RGB(QelZTccb* image, int32_t channel, int32_t type);
};
