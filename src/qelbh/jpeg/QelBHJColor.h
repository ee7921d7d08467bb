// The codec's colour conversions. QelBHJRGBtoYCC turns 8-bit red, green and blue into the
// encoder's YCbCr samples (JFIF factors, scaled by 256, luminance centred on zero) by three
// lookups and two additions. QelBHJCompToRGB turns the inverse transform's samples (scaled by 4,
// centred on zero) of YCbCr, RGB or grey images into 8-bit red, green and blue; the YCbCr path is
// table lookup and addition only, the level shift, rounding and clamp folded into the tables.
//
// Both shared tables are built once per process on first use and only read afterwards.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJpegInfo.h"

class QelBHJRGBtoYCC {
public:
    // Makes sure the shared table exists and selects luminance.
    QelBHJRGBtoYCC() noexcept;

    // 2 selects Cb, 3 selects Cr, any other value Y.
    void SelectComponent(int32_t component) noexcept;

    // The selected component of one pixel, scaled by 256 (Y minus 32768, Cb and Cr centred).
    int32_t Convert(uint8_t red, uint8_t green, uint8_t blue) const noexcept {
        return m_pR[red] + m_pG[green] + m_pB[blue] + m_Offset;
    }

    // Fills the shared table once per process: 8 sections of 256 entries, section s holding round(c[s] v 256) for
    // the factors 0.299, 0.587, 0.114 (Y), -0.16874, -0.33126, 0.5 (Cb) and -0.41869, -0.08131
    // (Cr, whose red factor is Cb's blue one, 0.5).
    static void CreateTable() noexcept;

    const int32_t* m_pR = nullptr;
    const int32_t* m_pG = nullptr;
    const int32_t* m_pB = nullptr;
    int32_t m_Offset = 0;

    static int32_t m_RGBtoYCCTable[8 * 256];
};

class QelBHJCompToRGB {
public:
    using ConvertFunc = void (QelBHJCompToRGB::*)(const int32_t** planes) noexcept;

    // Chooses the conversion for the image: an undetermined colour space (0) is first determined
    // from the components - one: grey; three: RGB when identified 'R', 'G', 'B' (82, 71, 66),
    // else YCbCr - and written back into the image information. YCbCr converts by the shared
    // table, RGB channel by channel, every other colour space as grey from the first plane. A
    // null image information gives the grey conversion.
    explicit QelBHJCompToRGB(QELBHJIMAGEINFO* info) noexcept;

    // Each takes the next sample of each plane it reads (advancing the plane pointers by one)
    // and leaves the pixel in m_Out as red, blue, green.
    void ConvertYCC(const int32_t** planes) noexcept;
    void ConvertRGB(const int32_t** planes) noexcept;
    void ConvertGrayscale(const int32_t** planes) noexcept;
    void Convert(const int32_t** planes) noexcept { (this->*m_Convert)(planes); }

    // Builds the shared YCbCr table (once).
    static void CreateYCCtoRGBTable() noexcept;

    // A sample of the inverse transform as an 8-bit level: (v + 2) / 4 rounded down, plus 128,
    // limited to 0 to 255.
    static int32_t Level(int32_t v) noexcept {
        const int64_t l = ((int64_t(v) + 2) >> 2) + 128;
        return l < 0 ? 0 : l > 255 ? 255 : int32_t(l);
    }
    // The YCbCr table's sum (16 fraction bits) as an 8-bit level.
    static int32_t Clamp16(int32_t v) noexcept {
        if (v <= 0) return 0;
        v >>= 16;
        return v > 255 ? 255 : v;
    }

    int32_t m_Out[3] = {0, 0, 0};  // red, blue, green
    ConvertFunc m_Convert;

    // Five sections indexed by a sample's low 12 bits (a 12-bit two's-complement value):
    // [0] luminance with the level shift and rounding, 16384 (v + 513.5) for v >= 0 and
    // 16384 (v + 513) below; [1] to [4] the JFIF factors -0.34414 (Cb to green), -0.71414 (Cr to
    // green), 1.402 (Cr to red), 1.772 (Cb to blue) in units of 2^-14, k v + k/2 for v >= 0 and
    // k v - k/2 below.
    static int32_t m_yccrgbtable[5][4096];
};
