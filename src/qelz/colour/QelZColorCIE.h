// QelZColorCIE: the system's colorimetry toolbox (class-wide). This file holds its start-up: the
// black-body locus table in the CIE 1960 uv diagram, the piecewise-linear curves of u and v over
// mired through its rows, and the crossing points of neighbouring isotemperature lines that the
// colour-temperature conversions work from.
//
// Init builds the curves and crossing points once; they are read-only afterwards. A failed Init
// leaves the model uninitialised so that a later call tries again.
#pragma once

#include <atomic>
#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZCnvPolyLine;
struct _QELZMATRIX3;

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

private:
    // Made on first use, so that a start-up running during static initialisation finds them.
    static QelZCnvPolyLine& Mired2u() noexcept;
    static QelZCnvPolyLine& Mired2v() noexcept;

    static std::atomic<bool> m_bInit;
    static _QELZVECTOR2 m_CrossingPoint[kBlackBodyRows - 1];
};
