// QelEISDevelopLPFH: the horizontal stage of the directional low-pass pair on raw Bayer samples.
// For every pixel it writes the unfiltered sample, the 5-tap horizontal low-pass of the pixel's
// own colour and the value of the colour present in every row (the green of a Bayer sensor):
// the same low-pass at those sites, interpolated from the two neighbours on each side elsewhere
// (format 4035). QelEISDevelopLPFV filters these vertically and blends with the samples.
#pragma once

#include <cstdint>

#include "qele/filter/QelEISFilterNxNPML.h"

class QelEISDevelopLPFH : public QelEISFilterNxNPML {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4085;
    // The taps of both stages: offsets 0 (twice the first), +-1, +-2, +-3, +-4.
    static const int32_t s_Filter[9];

    QelEISDevelopLPFH();
    ~QelEISDevelopLPFH() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    _PIXEL_FORMAT GetPixelFormat() const override { return QelEImageTypeDefine::PF_LOWPASSH; }
    int32_t GetPixelBits() const override { return 48; }
    int32_t GetPixelBytes() const override { return 6; }
    // Mixes the object type; the area rectangle grows by 4 on every side.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // -1 for a source of another format than 17; a null or accepted source goes to the base.
    int16_t SetSrc(QelEImageServer* src) override;
    bool IsProcessRegionByNxNBase() const override { return true; }
    // 4 margin pixels, no lines.
    int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // The pixels of this thread's share (all of them with one thread), each with the kernels of
    // its colour class; with a side line and thread index 0 of one thread, a 32-bit preview.
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                          int32_t count, const _LINEINFO& info) override;
    int16_t EndFiltering() override { return 0; }
    int32_t GetMaxPMLThreadAbility() const override { return 128; }
    int32_t GetMaxThreadAbility() const override { return 4; }

    // The colour phase of pixel (x, y) for a colour address: 0 to 11, or -1 for an address
    // above 11 (or below 0).
    static int32_t Phase(int32_t address, int32_t x, int32_t y) noexcept;
    // Class A (phases 0 and 3: red and blue of a Bayer sensor whose address names red) or B.
    static bool IsClassA(int32_t address, int32_t x, int32_t y) noexcept {
        const int32_t p = Phase(address, x, y);
        return p == 0 || p == 3;
    }
    // 255 x value / maximum, 0 below 0 and 255 from 256 on; a maximum of 0 counts as 65535.
    static uint8_t PreviewByte(int64_t value, uint16_t maximum) noexcept;
};
