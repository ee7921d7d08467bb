// QelZColorCIE: the system's colorimetry toolbox (class-wide, static only): chromaticity
// coordinates, L*a*b* and L*u*v*, the sRGB transfer, the standard illuminants and the sRGB, Adobe
// RGB and wide QELRGB spaces with their shared matrices (QelZColorCIERGB.cpp); colour temperature
// and deviation on the black-body locus, CIE daylight and the underwater light model
// (QelZColorCIETemperature.cpp); Bradford adaptation and conversion matrices
// (QelZColorCIEAdaptation.cpp).
//
// QelZColorCIE.cpp holds the start-up: the black-body locus table in the CIE 1960 uv diagram,
// the piecewise-linear curves of u and v over mired through its rows, and the crossing points of
// neighbouring isotemperature lines that the colour-temperature conversions work from. Init
// builds the curves and crossing points once; they are read-only afterwards. A failed Init leaves
// the model uninitialised so that a later call tries again.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZPixel.h"
#include "qelz/runtime/QelZVector.h"

class QelZCnvPolyLine;

class QelZColorCIE {
public:
    QelZColorCIE() = delete;

    // Status when two neighbouring isotemperature lines are parallel.
    static constexpr int16_t kErrParallelLines = -10101;

    // Builds the curves and crossing points on the first successful call; later calls return 0
    // at once. Returns 0, kErrParallelLines, or the failure status of setting a curve's points
    // (then the model stays uninitialised). Safe from several threads: callers wait until the
    // tables are complete. Exhausted memory throws std::bad_alloc.
    static int16_t Init();
    static bool IsInit() noexcept { return m_bInit.load(std::memory_order_acquire); }

    // Rows of the black-body locus: mired, u, v and t, where (u, v) is the black-body
    // chromaticity at that mired in CIE 1960 uv and the isotemperature line through it has the
    // slope dv/du = 1 / t. 65 rows from 0 to 640 mired, then the terminator row (-1, 0, 0, 0).
    static constexpr int32_t kBlackBodyRows = 65;
    static const double m_BlackBodyTbl[kBlackBodyRows + 1][4];
    static constexpr double m_BlackBodyTblMiredStep = 10.0;

    // The number of rows before the terminator (the first negative mired).
    static int32_t GetBlackBodyRowCount() noexcept;
    // The curves through the points (mired, u) and (mired, v) of the rows; read them only once
    // IsInit() is true.
    static const QelZCnvPolyLine& GetMired2u() noexcept { return Mired2u(); }
    static const QelZCnvPolyLine& GetMired2v() noexcept { return Mired2v(); }
    // The crossing (u, v) of the isotemperature lines of rows j and j + 1, for j from 0 to
    // GetBlackBodyRowCount() - 2; null before Init has succeeded.
    static const _QELZVECTOR2* GetCrossingPoints() noexcept;

    // ---- Standard illuminants and RGB spaces (QelZColorCIERGB.cpp) ----
    // Colours are row vectors and a matrix converts them from the left:
    // out[c] = sum over r of in[r] * M.At(r, c). RGB triples are red, green, blue.

    enum _STANDARD_ILLUMINANT : int32_t {
        STANDARD_ILLUMINANT_A = 0,
        STANDARD_ILLUMINANT_B = 1,
        STANDARD_ILLUMINANT_C = 2,
        STANDARD_ILLUMINANT_D50 = 3,
        STANDARD_ILLUMINANT_D55 = 4,
        STANDARD_ILLUMINANT_D65 = 5,
        STANDARD_ILLUMINANT_D75 = 6,
    };
    // The xy of each illuminant, indexed by _STANDARD_ILLUMINANT.
    static const double m_StandardIlluminantTbl[7][2];
    // The sRGB primaries (red, green, blue) and white point.
    static const _QELZVECTOR2 m_V3sRGB[3];
    static const _QELZVECTOR2 m_WPsRGB;

    // The table row; -1 (xy untouched) outside 0 to 6.
    static int16_t GetxyStandardIlluminant(_QELZVECTOR2* xy, _STANDARD_ILLUMINANT which) noexcept;
    // The three sRGB primaries into primaries[0..2] and, when white is given, the white; 0.
    static int16_t GetsRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept;
    // The RGB-to-XYZ matrix of the space with the three xy primaries and the xy white. Without
    // normalisation RGB (1, 1, 1) maps to 3 (x, y, 1 - x - y) of the white; with it the white
    // has Y = 1. -10101 (M untouched) when the primaries are collinear.
    static int16_t CalcvRGB2XYZMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* primaries,
                                      const _QELZVECTOR2& white, uint8_t normalize) noexcept;
    // The inverse of CalcvRGB2XYZMatrix; its status or the inversion's.
    static int16_t CalcXYZ2vRGBMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* primaries,
                                      const _QELZVECTOR2& white, uint8_t normalize) noexcept;
    // (x Y / y, Y, (1 - x - y) Y / y); (0, 0, 0) when y and Y are both about 0; -1 (out
    // untouched) when y is about 0 and Y is not.
    static int16_t xyY2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& xyY) noexcept;

    // ---- Further RGB spaces, coordinates, lightness and the sRGB transfer (QelZColorCIERGB.cpp) ----
    static const _QELZVECTOR2 m_V3adobeRGB[3];
    static const _QELZVECTOR2 m_WPadobeRGB;
    // The system's wide working space.
    static const _QELZVECTOR2 m_V3QELRGB[3];
    static const _QELZVECTOR2 m_WPQELRGB;

    static int16_t GetadobeRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept;
    static int16_t GetQELRGB(_QELZVECTOR2* primaries, _QELZVECTOR2* white) noexcept;

    // (0.2126, 0.7152, 0.0722) in red, green, blue order, and the same weights blue first.
    static _QELZVECTOR3 GetsRGBLuminanceFactor() noexcept;
    static _QELZVECTOR3 GetsBGRLuminanceFactor() noexcept;

    // Chromaticity conversions. "About 0" below is |v| <= 1e-10. Outputs are untouched on -1.
    // (X / s, Y / s) with s = X + Y + Z; (1/3, 1/3) for s about 0. Always 0.
    static int16_t XYZ2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& XYZ) noexcept;
    static int16_t XYZ2xyY(_QELZVECTOR3* xyY, const _QELZVECTOR3& XYZ) noexcept;
    // CIE 1960 uv; -1 when -2x + 12y + 3 is about 0.
    static int16_t xy2uv(_QELZVECTOR2* uv, const _QELZVECTOR2& xy) noexcept;
    // -1 when u - 4v + 2 is about 0.
    static int16_t uv2xy(_QELZVECTOR2* xy, const _QELZVECTOR2& uv) noexcept;
    // CIE 1976 u'v'; -1 when -2x + 12y + 3 is about 0.
    static int16_t xy2uv1976(_QELZVECTOR2* uv, const _QELZVECTOR2& xy) noexcept;
    // -1 when 3u' - 8v' + 6 is about 0.
    static int16_t uv2xy1976(_QELZVECTOR2* xy, const _QELZVECTOR2& uv) noexcept;
    static int16_t XYZ2uvY(_QELZVECTOR3* uvY, const _QELZVECTOR3& XYZ) noexcept;
    static int16_t XYZ2uvY1976(_QELZVECTOR3* uvY, const _QELZVECTOR3& XYZ) noexcept;
    static int16_t uvY2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& uvY) noexcept;
    static int16_t uvY2XYZ1976(_QELZVECTOR3* XYZ, const _QELZVECTOR3& uvY) noexcept;

    // Lightness with the constants 0.008856 and 903.296295513077 as they stand.
    static constexpr double kLabEpsilon = 0.008856;
    static constexpr double kLabKappa = 903.296295513077;
    static double CalcL(double r) noexcept;
    static double CalcY_Yn(double L) noexcept;
    // L*a*b* and L*u*v* relative to a white; -1 (output untouched) for a white with a zero
    // component (L*a*b*) or whose u'v' cannot be formed (L*u*v*).
    static int16_t XYZ2LAB(_QELZVECTOR3* Lab, const _QELZVECTOR3& XYZ, const _QELZVECTOR3& whiteXYZ) noexcept;
    static int16_t LAB2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& Lab, const _QELZVECTOR3& whiteXYZ) noexcept;
    static int16_t XYZ2LUV(_QELZVECTOR3* Luv, const _QELZVECTOR3& XYZ, const _QELZVECTOR3& whiteXYZ) noexcept;
    static int16_t LUV2XYZ(_QELZVECTOR3* XYZ, const _QELZVECTOR3& Luv, const _QELZVECTOR3& whiteXYZ) noexcept;

    // The sRGB transfer with this system's threshold 0.0034 (and its image 12.92 * 0.0034).
    static double ConvsRGBGamma(double v) noexcept;
    static double RconvsRGBGamma(double v) noexcept;
    static _QELZVECTOR3 ConvsRGBGammaV(const _QELZVECTOR3& v) noexcept;
    static _QELZVECTOR3 RconvsRGBGammaV(const _QELZVECTOR3& v) noexcept;

    // Chroma and hue about a centre: uv2ch measures the hue from the u axis in [0, 2 pi),
    // ch2uv from the v axis (the white-balance controls rely on both conventions). Always 0.
    static int16_t uv2ch(_QELZVECTOR2* ch, const _QELZVECTOR2& uv, const _QELZVECTOR2& centre) noexcept;
    static int16_t ch2uv(_QELZVECTOR2* uv, const _QELZVECTOR2& ch, const _QELZVECTOR2& centre) noexcept;

    // Chromaticity to relative channel weights (the white gives 1/3 each) and back; the
    // inversion's status, or -1 when the weights or the result sum to about 0.
    static int16_t xy2rgb(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy, const _QELZVECTOR2* primaries,
                          const _QELZVECTOR2& white) noexcept;
    static int16_t rgb2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& rgb, const _QELZVECTOR2* primaries,
                          const _QELZVECTOR2& white) noexcept;
    static int16_t xy2sRGB(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy) noexcept;
    static int16_t xy2adobeRGB(_QELZVECTOR3* rgb, const _QELZVECTOR2& xy) noexcept;
    static int16_t sRGB2xy(_QELZVECTOR2* xy, const _QELZVECTOR3& rgb) noexcept;
    // The chromaticities of the three virtual primaries that the rows of M send into the space.
    static int16_t rgb2vRGB(_QELZVECTOR2* xy3, const _QELZMATRIX3& M, const _QELZVECTOR2* primaries,
                            const _QELZVECTOR2& white) noexcept;
    static int16_t sRGB2vRGB(_QELZVECTOR2* xy3, const _QELZMATRIX3& M) noexcept;

    // Shared matrices, each computed once (thread-safe) on first use and returned as a copy.
    static _QELZMATRIX3 GetsRGB2XYZ(uint8_t normalize);
    static _QELZMATRIX3 GetadobeRGB2XYZ(uint8_t normalize);
    static _QELZMATRIX3 GetQELRGB2XYZ(uint8_t normalize);
    static _QELZMATRIX3 GetXYZ2sRGB(uint8_t normalize);
    static _QELZMATRIX3 GetXYZ2adobeRGB(uint8_t normalize);
    static _QELZMATRIX3 GetXYZ2QELRGB(uint8_t normalize);
    // Source RGB to destination RGB through XYZ, without chromatic adaptation.
    static int16_t CalcColorMatrix(_QELZMATRIX3* M, const _QELZVECTOR2* srcPrimaries, _QELZVECTOR2 srcWhite,
                                   const _QELZVECTOR2* dstPrimaries, _QELZVECTOR2 dstWhite) noexcept;
    static _QELZMATRIX3 GetsRGB2QELRGB();
    static _QELZMATRIX3 GetQELRGB2sRGB();
    static _QELZMATRIX3 GetadobeRGB2QELRGB();
    static _QELZMATRIX3 GetQELRGB2adobeRGB();

    // sRGB relative to a white XYZ: (1, 1, 1) gives the white and back. A white whose sRGB
    // image has a zero channel gives (0, 0, 0) from XYZ2sRGB rather than dividing by zero.
    static _QELZVECTOR3 sRGB2XYZ(const _QELZVECTOR3& rgb, const _QELZVECTOR3& whiteXYZ, uint8_t linearise);
    static _QELZVECTOR3 sRGB2XYZPixel(const _QELZPIXEL32& pixel, const _QELZVECTOR3& whiteXYZ);
    static _QELZVECTOR3 XYZ2sRGB(const _QELZVECTOR3& XYZ, const _QELZVECTOR3& whiteXYZ, uint8_t encode);
    static _QELZPIXEL32 XYZ2sRGBPixel(const _QELZVECTOR3& XYZ, const _QELZVECTOR3& whiteXYZ);
    // No negative linear sRGB component (no upper bound).
    static bool IsInsidesRGB(const _QELZVECTOR3& XYZ);

    // ---- Colour temperature (QelZColorCIETemperature.cpp); need Init ----
    static int16_t Kelvin2Mired(double* mired, double K) noexcept;
    static int16_t Mired2Kelvin(double* K, double mired) noexcept;
    // Temperature and signed deviation (positive toward green) of a CIE 1960 uv point; -1
    // outside the table or before Init.
    static int16_t uv2Mired(double* mired, const _QELZVECTOR2& uv, double* deviation) noexcept;
    static int16_t uv2Kelvin(double* K, const _QELZVECTOR2& uv, double* deviation) noexcept;
    static int16_t xy2Mired(double* mired, const _QELZVECTOR2& xy, double* deviation) noexcept;
    static int16_t xy2Kelvin(double* K, const _QELZVECTOR2& xy, double* deviation) noexcept;
    static int16_t Mired2uv(_QELZVECTOR2* uv, double mired, double deviation) noexcept;
    static int16_t Kelvin2uv(_QELZVECTOR2* uv, double K, double deviation) noexcept;
    static int16_t Mired2xy(_QELZVECTOR2* xy, double mired, double deviation) noexcept;
    static int16_t Kelvin2xy(_QELZVECTOR2* xy, double K, double deviation) noexcept;
    static int16_t Kelvin2rgb(_QELZVECTOR3* rgb, const _QELZVECTOR2* primaries, const _QELZVECTOR2& white,
                              double K, double deviation) noexcept;
    static int16_t rgb2Kelvin(double* K, const _QELZVECTOR3& rgb, const _QELZVECTOR2* primaries,
                              const _QELZVECTOR2& white, double* deviation) noexcept;
    // CIE daylight from 3000 K to 25000 K.
    static int16_t CalcxyDaylight(_QELZVECTOR2* xy, double T) noexcept;
    static int16_t CalcDeltaBlackBodyDaylight(double* deviation, double T) noexcept;
    // The underwater model: depth D in centimetres and factor G shift a light's 1960 uv.
    static int16_t CalcWDGF2uvDelta(_QELZVECTOR2* delta, double D, double G) noexcept;
    static int16_t CalcuvDelta2WDGF(double* D, double* G, const _QELZVECTOR2& delta) noexcept;
    static int16_t CalcWDGF2xy(_QELZVECTOR2* xy, const _QELZVECTOR2& xy_s, double D, double G) noexcept;
    static int16_t Calcxy2DaylightWDGF(double* D, double* G, double* T, double* deviation,
                                       const _QELZVECTOR2& xy, int32_t iterations) noexcept;

    // ---- Chromatic adaptation and conversion matrices (QelZColorCIEAdaptation.cpp) ----
    static int16_t XYZD65toXYZD50(_QELZVECTOR3* out, const _QELZVECTOR3& in);
    static int16_t XYZD65toXYZD50(_QELZMATRIX3* out, const _QELZMATRIX3& in);
    static int16_t XYZD50toXYZD65(_QELZVECTOR3* out, const _QELZVECTOR3& in);
    static int16_t XYZD50toXYZD65(_QELZMATRIX3* out, const _QELZMATRIX3& in);
    // Bradford adaptation from the source white to the destination white's chromaticity at the
    // source white's luminance; -1 for whites with a zero Y or a zero cone response.
    static int16_t CalcColorAdaptation(_QELZVECTOR3* out, const _QELZVECTOR3& in,
                                       const _QELZVECTOR3& dstWhiteXYZ, const _QELZVECTOR3& srcWhiteXYZ);
    static int16_t NormalizeColorMatrix(_QELZMATRIX3* N, const _QELZMATRIX3& M, _QELZVECTOR3* gains,
                                        _QELZMATRIX3* residual) noexcept;
    static int16_t CalcConversionMatrix(QelZMatrix3* out, const _QELZMATRIX3& A, double a, double b,
                                        const _QELZMATRIX3& B, double c, double d);
    static int16_t CalcCrossColorMatching(double* weights, double* scale, QelZVector3* point,
                                          const _QELZVECTOR3* P) noexcept;

private:
    // Made on first use, so that a start-up running during static initialisation finds them.
    static QelZCnvPolyLine& Mired2u() noexcept;
    static QelZCnvPolyLine& Mired2v() noexcept;

    static std::atomic<bool> m_bInit;
    static _QELZVECTOR2 m_CrossingPoint[kBlackBodyRows - 1];
};
