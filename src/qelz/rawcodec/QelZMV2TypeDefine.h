// Types shared by the raw readers and the pattern-learning demosaic. Readers only report a
// colour-filter phase; what each phase means for the pixel layout belongs to the demosaic side.
#pragma once

#include <cstdint>

class QelZMV2TypeDefine {
public:
    // The colour-filter phase code of a Bayer sensor: which of the four 2 x 2 arrangements the
    // first pixel of the image starts in. Values 0 to 3.
    typedef int32_t _COLORADDRESS;

    static constexpr _COLORADDRESS kColorAddressFirst = 0;
    static constexpr _COLORADDRESS kColorAddressLast = 3;

    static constexpr bool IsValidColorAddress(_COLORADDRESS a) noexcept {
        return a >= kColorAddressFirst && a <= kColorAddressLast;
    }
};
