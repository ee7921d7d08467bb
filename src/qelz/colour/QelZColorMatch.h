// QelZColorMatch: fits a colour profile to a scanned colour chart. From the grey patches it
// derives per-channel gains (relative to green, from the second-brightest grey patch) and, on
// request, per-channel tone curves or an overall gain with a black offset; from the colour
// patches it estimates the 3 x 3 colour matrix with the configured QelZColorMatrix. The results
// go into the profile's linear stage, its NonLinear stage and, for a black offset, its
// AfterNonLinear0 stage. The second form matches one scanned chart to the measurements of
// another (the other chart's measured means become the targets).
//
// The caller owns m_pColorMatrix (a configured estimation) and sets the output primaries. One
// matching at a time per record; the chart is not changed.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZVector.h"

class QelZColorChart;
class QelZColorMatrix;
class QelZColorProfile;

class QelZColorMatch {
public:
    QelZColorMatrix* m_pColorMatrix = nullptr;
    double m_EstimateValue = 0.0;  // residual of the last estimation
    _QELZVECTOR2 m_Primaries[3] = {{0, 0}, {0, 0}, {0, 0}};  // xy of red, green, blue
    bool m_bUsePrimaries = false;

    // 0, or -1 for a chart without scans, one or two usable colour patches, a missing profile or
    // colour matrix, no memory, or a black fit whose two grey patches give no slope; else the
    // status of the failing step (earlier profile steps stay applied only when a profile step
    // fails). scale <= 0 means 100.
    int16_t ColorMatching(QelZColorProfile* profile, const QelZColorChart& chart, uint8_t bUseNonLinear,
                          double maxValue, double scale, uint8_t bFitBlack);
    // Chart a's scans with chart b's measured means as targets (b's failed scans leave a's patch
    // out); then the first form without the black fit.
    int16_t ColorMatching(QelZColorProfile* profile, const QelZColorChart& a, const QelZColorChart& b,
                          uint8_t bUseNonLinear, double maxValue, double scale);
};
