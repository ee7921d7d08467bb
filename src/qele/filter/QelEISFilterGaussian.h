// QelEISFilterGaussian: the final pass behind two Gaussian preprocess passes: per pixel and
// channel the unfiltered value plus weight x (filtered - unfiltered), with a coring threshold
// taken off the magnitude of that correction, clipped to 16 bits. Reads format 4030 (writes 48)
// or 4031 (writes 560, only L changed). A negative weight sharpens (unsharp mask).
#pragma once

#include <cstdint>

#include "qele/filter/QelEISFilterNxNPML.h"

class QelEISFilterGaussian : public QelEISFilterNxNPML {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3370;

    // Weight 1.0, threshold 0.
    QelEISFilterGaussian();
    ~QelEISFilterGaussian() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // 48 for a source of 4030, 560 for 4031, else 0; 48 bits and 6 bytes for either.
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;
    // Mixes the object type, the weight and the threshold, then the weight in 1/32768 as the
    // lines use it; the rectangle stays.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // -1 for a source of another format than 4030 or 4031; a null or accepted source goes to the
    // base.
    int16_t SetSrc(QelEImageServer* src) override;
    bool IsProcessRegionByNxNBase() const override { return true; }
    // No margins; the weight in 1/32768 for the lines of this read.
    int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) override;
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                          int32_t count, const _LINEINFO& info) override;
    int16_t EndFiltering() override { return 0; }
    int32_t GetMaxPMLThreadAbility() const override { return 128; }

    // Stores the weight on (filtered - unfiltered) and the coring threshold. 0.
    int16_t Set(double weight, int32_t threshold);
    // The photo-editor amount in percent: weight = amount / -100. 0.
    int16_t SetForPSCompatible(int32_t amount, int32_t threshold);

    double GetWeight() const noexcept { return m_Weight; }
    int32_t GetThreshold() const noexcept { return m_Threshold; }
    // floor(32768 x weight + 0.5), saturated to 32 bits.
    static int32_t WeightQ15(double weight) noexcept;

private:
    double m_Weight;
    int32_t m_Threshold;
    int32_t m_WeightQ15;
};
