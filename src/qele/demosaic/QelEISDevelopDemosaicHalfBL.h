// QelEISDevelopDemosaicHalfBL: the reduced-size bilinear demosaic for pyramid previews. With
// factor f it computes one RGB48 pixel for every f-th source column of every f-th source row, by
// the bilinear interpolation of QelEISDevelopDemosaicBL at that source pixel; nothing is averaged
// over the f x f block. Pixels it does not compute (no Bayer colour code, or outside the access
// region's spans of the row) are zero.
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicHalfBase.h"

class QelEISDevelopDemosaicHalfBL : public QelEISDevelopDemosaicHalfBayer48 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4120;
    // Factor 2.
    QelEISDevelopDemosaicHalfBL();
    ~QelEISDevelopDemosaicHalfBL() override = default;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    int32_t GetNowPyramidResolutionFact() const override { return QelEImageServer::GetNowPyramidResolutionFact(); }
    // The source's keys, then the object type and the factor; a region grows by 1 and is then
    // divided by the factor. The source's status.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* regionKey, QelZRect* region) const override;

    // Margins 1 and 1. 0.
    int16_t StartDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t outWidth, int32_t srcWidth) override;
    // One output row: 0; -1 for a non-positive width with an access region or a span outside
    // the row (spans before it stay written).
    int16_t DemosaicLineHalf(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t outWidth, int32_t srcWidth,
                             _COLORADDRESS colorAddress, _QELZPIXEL32* monitor, int32_t threadIndex,
                             int32_t threadCount, const _LINEINFO& info) override;
    int16_t EndDemosaicHalf() override { return 0; }

    // Output columns x0 to x1 (inclusive) of one row: column X from source column X x factor of
    // src[-1] to src[1]. A colour code outside 0 to 3 writes nothing.
    static void CalcLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t x0, int32_t x1,
                         _COLORADDRESS colorAddress, int32_t factor);
};
