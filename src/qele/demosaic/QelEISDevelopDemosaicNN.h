// QelEISDevelopDemosaicNN: nearest-neighbour Bayer demosaic. The three channels of a pixel come
// from the 2 x 2 cell that starts at it (the pixel, the one to its right and the two below).
// Pixels of a four-colour code, or of no code, are black.
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"

class QelEISDevelopDemosaicNN : public QelEISDevelopDemosaicBayer48 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4220;
    ~QelEISDevelopDemosaicNN() override = default;
    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Margins 1 and 1. 0.
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // Fills the whole line whatever the thread index. 0.
    int16_t DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override;
    int16_t EndDemosaic() override { return 0; }
};
