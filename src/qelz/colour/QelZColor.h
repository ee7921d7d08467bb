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

    // Skin likelihoods 0..255 over 16 values x 16 saturations x 32 hues, entry [v][s][h] at
    // h + 32 s + 512 v (fixed data, QelZColorSkinTables.cpp).
    static constexpr int32_t kSkinTblSize = 8192;
    static const uint8_t m_SkinJudgeTbl0[kSkinTblSize];
    static const uint8_t m_SkinJudgeTbl1[kSkinTblSize];

    // Status of the forms that take a pixel size other than 3 or 4 bytes.
    static constexpr int16_t kErrPixelSize = -10002;

    // ---- 8-bit runs. Pixels are blue, green, red (a fourth byte is copied unchanged); steps
    // are in bytes; a count <= 0 does nothing. YCbCr needs Init, HSV needs QelZSpeed::Init. ----
    static void BGR2YCC(uint8_t* p);
    static void BGR2YCC(const uint8_t* in, uint8_t* out);
    static void BGR2YCC(uint8_t* p, int32_t count, int32_t step);
    static void BGR2YCC(const uint8_t* in, uint8_t* out, int32_t count, int32_t inStep, int32_t outStep);
    static void YCC2BGR(uint8_t* p);
    static void YCC2BGR(const uint8_t* in, uint8_t* out);
    static void YCC2BGR(uint8_t* p, int32_t count, int32_t step);
    static void YCC2BGR(const uint8_t* in, uint8_t* out, int32_t count, int32_t inStep, int32_t outStep);

    // H on a circle of 256 (red 0, green 85, blue 170), S and V 0..255, stored over B, G, R.
    static void BGR2HSV(uint8_t* p, int32_t count, int32_t step);
    static int16_t BGR2HSV(const void* in, void* out, int32_t count, int32_t bytesPerPixel);
    static void HSV2BGR(uint8_t* p, int32_t count, int32_t step);
    static int16_t HSV2BGR(const void* in, void* out, int32_t count, int32_t bytesPerPixel);
    // As HSV2BGR, stored red first.
    static void HSV2RGB(uint8_t* p, int32_t count, int32_t step);
    static void BGR2HSVwithHSVTbl(uint8_t* p, const uint8_t* hTable, const uint8_t* sTable, const uint8_t* vTable,
                                  int32_t count, int32_t step);
    static void HSV2BGRwithHSVTbl(uint8_t* p, const uint8_t* hTable, const uint8_t* sTable, const uint8_t* vTable,
                                  int32_t count, int32_t step);
    static void BGR2BGRwithHSVTbl(uint8_t* p, const uint8_t* hTable, const uint8_t* sTable, const uint8_t* vTable,
                                  int32_t count, int32_t step);
    static void BGR2BGRwithTbl(uint8_t* p, const uint8_t* bTable, const uint8_t* gTable, const uint8_t* rTable,
                               int32_t count, int32_t step);
    // 255 - R, 255 - G, 255 - B; the two are the same operation.
    static int16_t BGR2CMY(const void* in, void* out, int32_t count, int32_t bytesPerPixel);
    static int16_t CMY2BGR(const void* in, void* out, int32_t count, int32_t bytesPerPixel);
    // Grey: ceil((B + 6G + 3R) / 10), the truncated mean, the maximum.
    static void BGR2MONO(uint8_t* p, int32_t count, int32_t step);
    static void BGR2MONO_AVG(uint8_t* p, int32_t count, int32_t step);
    static void BGR2MONO_MAX(uint8_t* p, int32_t count, int32_t step);
    // 16-bit grey; the weighted form truncates.
    static void BGR2MONO16(uint16_t* p, int32_t count, int32_t step);
    static void BGR2MONO_AVG16(uint16_t* p, int32_t count, int32_t step);
    static void BGR2MONO_MAX16(uint16_t* p, int32_t count, int32_t step);

    // ---- Single colours ----
    // H in [0, 1), S in [0, 1], V in the unit of the inputs.
    static void BGR2HSV_FLT64(double b, double g, double r, double* h, double* s, double* v);
    static void HSV2BGR_FLT64(double h, double s, double v, double* b, double* g, double* r);
    // H on a circle of 65536, S 0..65535.
    static void BGR2HSV16(uint16_t b, uint16_t g, uint16_t r, uint16_t* h, uint16_t* s, uint16_t* v);
    static void HSV2BGR16(uint16_t h, uint16_t s, uint16_t v, uint16_t* b, uint16_t* g, uint16_t* r);
    // H in [0, 1] (1.0 without hue), S and L in [0, 1].
    static void BGRtoHSL(double b, double g, double r, double* h, double* s, double* l);
    static void HSLtoBGR(double h, double s, double l, double* b, double* g, double* r);
    static void BGRtoHSL8U(uint8_t b, uint8_t g, uint8_t r, uint8_t* h, uint8_t* s, uint8_t* l);
    static void HSLtoBGR8U(uint8_t h, uint8_t s, uint8_t l, uint8_t* b, uint8_t* g, uint8_t* r);
    // Trilinear skin likelihoods from the two tables; a null output is skipped.
    static void JudgeSkinBL_HSV(uint8_t h, uint8_t s, uint8_t v, uint8_t* likelihood0, uint8_t* likelihood1);
};
