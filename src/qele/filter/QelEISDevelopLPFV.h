// QelEISDevelopLPFV: the vertical stage of the directional low-pass pair: filters the values of
// QelEISDevelopLPFH vertically (class A over the rows of the same colour, class B over every
// row) and blends the result with the unfiltered sample by the strength, writing raw samples.
#pragma once

#include <cstdint>

#include "qele/filter/QelEISFilterNxNPML.h"

class QelEISDevelopLPFV : public QelEISFilterNxNPML {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4086;

    // Strength 256 (the full low-pass).
    QelEISDevelopLPFV();
    ~QelEISDevelopLPFV() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _PIXEL_FORMAT GetPixelFormat() const override { return QelEImageTypeDefine::PF_BAYER; }
    int32_t GetPixelBits() const override { return 16; }
    int32_t GetPixelBytes() const override { return 2; }
    // Mixes the object type and the strength; the area rectangle grows by 4 on every side.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // -1 for a source of another format than 4035; a null or accepted source goes to the base.
    int16_t SetSrc(QelEImageServer* src) override;
    bool IsProcessRegionByNxNBase() const override { return true; }
    // No margin pixels, 4 lines.
    int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) override;
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                          int32_t count, const _LINEINFO& info) override;
    int16_t EndFiltering() override { return 0; }
    int32_t GetMaxPMLThreadAbility() const override { return 128; }
    int32_t GetMaxThreadAbility() const override { return 4; }

    // The share of the filtered value in 1/256, clamped to 0 ... 256. 0.
    int16_t Set(int32_t strength);
    int32_t GetStrength() const noexcept { return m_Strength; }

private:
    int32_t m_Strength;
};
