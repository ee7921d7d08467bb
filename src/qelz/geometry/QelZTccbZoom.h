// Sampling an image at a fractional position with a bilinear filter or a six-sample spline
// filter. The spline falls back to linear interpolation where the samples are smooth, and both
// filters weight colours by alpha where the alpha varies. Pixel (i, j) lies at the integer point
// (i, j). All working data lives on the caller's stack: any number of threads may sample at once.
#pragma once

#include <cstdint>

class QelZPixelSource;

class QelZTccbZoom {
public:
    enum FILTERTYPE : int32_t {
        kFilterBilinear = 0,
        kFilterSpline = 1,  // every other value selects the bilinear filter
    };

    // Writes the four channels of image sampled at (x, y) into out: four bytes for 4-byte pixels,
    // four 16-bit values (0 to 4095) for 8-byte pixels. 0, or 1 (out untouched) when the source
    // pixels cannot be read or the position is not a finite coordinate within the 32-bit range.
    static int16_t GetPixel(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter);
    // The same for 8-byte pixels.
    static int16_t GetPixel16(double x, double y, void* out, QelZPixelSource* image, FILTERTYPE filter);

    // 1 when the window's third and fourth values differ by more than 12.
    static uint8_t IsEdge(const int32_t* w) noexcept;
    // Classifies three samples by the steps p = t1 - t0 and q = t2 - t1: when their magnitudes
    // differ by more than 32, the larger step alone (1 or 2 for p falling or not, 3 or 6 for q);
    // else the sum of the codes of the steps larger than 12.
    static int32_t CheckPattern(const int32_t* t) noexcept;
};
