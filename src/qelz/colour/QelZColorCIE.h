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

private:
    // Made on first use, so that a start-up running during static initialisation finds them.
    static QelZCnvPolyLine& Mired2u() noexcept;
    static QelZCnvPolyLine& Mired2v() noexcept;

    static std::atomic<bool> m_bInit;
    static _QELZVECTOR2 m_CrossingPoint[kBlackBodyRows - 1];
};
