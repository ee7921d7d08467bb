// QelEISDevelopDemosaic0: the Bayer stage without interpolation. Each sample goes into the
// channel of its own filter colour; the other two channels are 0. Pixels of a four-colour code,
// or of no code, are black.
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"

class QelEISDevelopDemosaic0 : public QelEISDevelopDemosaicBayer48 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4210;
    ~QelEISDevelopDemosaic0() override = default;
    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // No margins: the engine hands the kernel a copy of the source line. 0.
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // Fills the whole line whatever the thread index. 0.
    int16_t DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override;
    int16_t EndDemosaic() override { return 0; }
};
