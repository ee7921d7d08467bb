// QelEISFilterGaussianPreprocess: one one-dimensional pass, horizontal or vertical, of an integer
// kernel (a Gaussian or the inverse of one) over 48-bit RGB or L*u*v* pixels. Its output pixel
// carries the filtered values beside the source pixel's unfiltered ones (format 4030 for RGB:
// filtered values in 32 bits, unclipped; 4031 for L*u*v*: only L is filtered, clipped). Two
// passes in a row make a separable blur; the final pass (QelEISFilterGaussian) turns it into an
// unsharp mask. In the adaptive mode the taps are weighted down by the local contrast, so that
// the blur stops at edges.
#pragma once

#include <cstdint>

#include "qele/filter/QelEISFilterNxNPML.h"
#include "qelz/filter/QelZFilterObject1D.h"

class QelEISFilterGaussianPreprocess : public QelEISFilterNxNPML {
public:
    static constexpr _OBJECT_TYPE kObjectType = 3360;

    // An empty kernel, horizontal, adaptive mode off (-1, 0).
    QelEISFilterGaussianPreprocess();
    ~QelEISFilterGaussianPreprocess() override;

    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // 4030 for a source of 48 or 4030, 4031 for 560 or 4031, else 0 (and 160 / 64 bits, 20 / 8
    // bytes, else 0).
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;
    // Mixes the object type, the kernel, the adaptive threshold and range and the direction;
    // the area rectangle grows by the kernel length along the pass's direction.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* rectKey, QelZRect* rect) const override;
    // -1 for a source of another format than 48, 560, 4030 or 4031; a null or accepted source
    // goes to the base.
    int16_t SetSrc(QelEImageServer* src) override;
    bool IsProcessRegionByNxNBase() const override { return true; }
    // Margins: the whole kernel length n, pixels for the horizontal pass, lines for the vertical.
    int16_t StartFiltering(int32_t* marginX, int32_t* marginY, int32_t width) override;
    int16_t FilteringLine(void* dst, const void* const* src, int32_t width, _QELZPIXEL32* side, int32_t index,
                          int32_t count, const _LINEINFO& info) override;
    int16_t EndFiltering() override { return 0; }
    int32_t GetMaxPMLThreadAbility() const override { return 128; }

    // The Gaussian of sigma (derived from size when 0 or less) with the given length rule,
    // whole tap offsets; with inverse, its least-squares inverse when that can be had (else
    // the Gaussian stays and the inverse's status is returned). -1 with the direction unchanged
    // when no kernel of at least 2 taps results.
    int16_t Set(double sigma, uint8_t vertical, int32_t size, double threshold, double base, uint8_t inverse);
    // The photo-editor radius: the Gaussian of sigma radius, base e, the length from threshold,
    // taps at half offsets off the centre. -1 like Set, else 0.
    int16_t SetForPSCompatible(double radius, uint8_t vertical, double threshold);
    // Adaptive mode on when threshold >= 0 and range > 0 (contrast in pixel units). 0.
    int16_t SetAdoptive(int32_t threshold, int32_t range);
    // Copies the kernel into filter (nothing when it is the node's own) and the direction into
    // *vertical when given. -1 for a null filter.
    int16_t GetFilter(QelZFilterObject1D* filter, uint8_t* vertical) const;

    // The node when it is a preprocess pass, else null.
    static QelEISFilterGaussianPreprocess* Cast(QelEImageServer* node);
    static const QelEISFilterGaussianPreprocess* Cast(const QelEImageServer* node);

    const QelZFilterObject1D& GetKernel() const noexcept { return m_Filter; }
    bool IsVertical() const noexcept { return m_bVertical != 0; }
    int32_t GetAdoptiveThreshold() const noexcept { return m_AdoptiveThreshold; }
    int32_t GetAdoptiveRange() const noexcept { return m_AdoptiveRange; }

private:
    QelZFilterObject1D m_Filter;
    int32_t m_AdoptiveThreshold;
    int32_t m_AdoptiveRange;
    uint8_t m_bVertical;
};
