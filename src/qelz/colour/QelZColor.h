// QelZColor: the shared tables of the 8-bit colour conversions (gamma 1.8 and 1/1.8, division by
// 10, YCbCr to and from RGB). The tables are built once by Init, before any conversion reads
// them, from constants only; they are read-only afterwards. QelZColor also reaches the tables of
// QelZSpeed, which the HSV conversions read.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZSpeed.h"

// Terms of the YCbCr to RGB conversion for one Cb value (index read as a signed byte a):
// the green term a * 86 / 256 and the blue term a * 454 / 256, truncated toward zero.
struct QelZYCC2RGBCbEntry {
    int8_t green;
    int16_t blue;
};
// The same for one Cr value: the red term a * 359 / 256 and the green term a * 183 / 256.
struct QelZYCC2RGBCrEntry {
    int16_t red;
    int8_t green;
};
// Terms of the RGB to YCbCr conversion for one channel value: its contributions to Y, Cb and Cr.
struct QelZRGB2YCCEntry {
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
};

class QelZColor : public QelZSpeed {
public:
    QelZColor() noexcept {}
    ~QelZColor() {}

    // Builds the tables on the first call; a later call (from any thread) returns once they are
    // complete. Returns 0.
    static int16_t Init();

    static constexpr int32_t kDiv10TblSize = 2560;

    // Set (release) once the tables are complete.
    static std::atomic<uint8_t> m_bTblCreated;
    // Entry i = trunc(255 * (i / 255)^1.8).
    static uint8_t m_GammaTbl[256];
    // Entry i = trunc(255 * (i / 255)^(1 / 1.8)).
    static uint8_t m_rGammaTbl[256];
    // Entry k = (k + 9) / 10 for k = 0 .. 2550; the rest 0.
    static uint8_t m_Div10Tbl[kDiv10TblSize];
    static QelZYCC2RGBCbEntry YCC2RGB_CbTbl[256];
    static QelZYCC2RGBCrEntry YCC2RGB_CrTbl[256];
    // R: 77j/256, 43j/256, j/2. G: 150j/256, 85j/256, 107j/256. B: 29j/256, j/2, 21j/256.
    static QelZRGB2YCCEntry RGB2YCC_RTbl[256];
    static QelZRGB2YCCEntry RGB2YCC_GTbl[256];
    static QelZRGB2YCCEntry RGB2YCC_BTbl[256];
};
