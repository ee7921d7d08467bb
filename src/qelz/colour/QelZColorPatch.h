// The records of a colour chart: a patch of the grid (target colour, weight, grey mark and its
// rectangle in chart units) and the scan of a patch (the patch's fields, then the sums of the
// accepted pixels' converted channels and the counts of accepted and rejected pixels). Colours
// are (component 0, 1, 2) = (blue, green, red). New records are all zero.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

class QelZIniFileIOSection;

class QelZColorPatch {
public:
    _QELZVECTOR3 color{0, 0, 0};  // target colour
    double weight = 0.0;          // weight in the matching (1 for grey patches)
    bool gray = false;            // a neutral patch
    QelZRect rect;                // chart units; right and bottom exclusive
};

class QelZColorPatchScan : public QelZColorPatch {
public:
    QelZVector3 sum;       // sums of the accepted pixels' converted channels
    int32_t count = 0;     // accepted pixels (0: a failed scan)
    int32_t rejected = 0;  // pixels left out as saturated

    // The item "key=count,rejected,sum0,sum1,sum2" ("%.15g" numbers). -1 for a null section or
    // key; else the section's status.
    int16_t Write(QelZIniFileIOSection* section, const char* key) const;
    // Reads such an item; -1 (this scan unchanged) when the section or key is null, fewer than
    // five numbers are given or a number is not finite. Without asTarget the counts (rounded,
    // saturated to 32 bits) and sums are taken; with asTarget the colour becomes the mean
    // sum / count (-1 for a count below 1) and the sums and counts stay zero.
    int16_t Read(const QelZIniFileIOSection* section, const char* key, uint8_t asTarget);
};
