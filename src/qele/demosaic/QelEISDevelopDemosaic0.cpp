#include "qele/demosaic/QelEISDevelopDemosaic0.h"

int16_t QelEISDevelopDemosaic0::StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 0;
    *marginY = 0;
    return 0;
}

int16_t QelEISDevelopDemosaic0::DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width,
                                             _COLORADDRESS colorAddress, _QELZPIXEL32*, int32_t, int32_t) {
    const uint16_t* s = src[0];
    for (int32_t x = 0; x < width; ++x) {
        _QELZPIXEL48& d = dst[x];
        d.b = d.g = d.r = 0;
        if (colorAddress < 0 || colorAddress > 3) continue;
        switch (colorAddress ^ (x & 1)) {
            case 0: d.r = s[x]; break;
            case 1:
            case 2: d.g = s[x]; break;
            default: d.b = s[x]; break;
        }
    }
    return 0;
}
