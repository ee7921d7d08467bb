#include "qele/demosaic/QelEISDevelopDemosaicNN.h"

int16_t QelEISDevelopDemosaicNN::StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
    *marginX = 1;
    *marginY = 1;
    return 0;
}

int16_t QelEISDevelopDemosaicNN::DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width,
                                              _COLORADDRESS colorAddress, _QELZPIXEL32*, int32_t, int32_t) {
    const uint16_t* S = src[0];
    const uint16_t* N = src[1];
    for (int32_t x = 0; x < width; ++x) {
        _QELZPIXEL48& d = dst[x];
        d.b = d.g = d.r = 0;
        if (colorAddress < 0 || colorAddress > 3) continue;
        switch (colorAddress ^ (x & 1)) {
            case 0: d.b = N[x + 1]; d.g = S[x + 1]; d.r = S[x]; break;
            case 1: d.b = N[x]; d.g = S[x]; d.r = S[x + 1]; break;
            case 2: d.b = S[x + 1]; d.g = S[x]; d.r = N[x]; break;
            default: d.b = S[x]; d.g = S[x + 1]; d.r = N[x + 1]; break;
        }
    }
    return 0;
}
