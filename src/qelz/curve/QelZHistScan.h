// QelZHistScan: the statistics of one block of an image. Per channel the sum of the samples,
// the sum of their squares (each square divided by 256 before it is added) and their count; and
// a luminance histogram whose bins also carry the colour sums of their pixels.
//
// Bins: bin 0 holds the pixels below the low limit, bin n + 1 those above the high limit, and
// bin 1 + floor((L - low) x n / (high - low + 1)) a pixel of luminance L within the limits.
// Channels 0 to 2 are the pixel's colour channels in its own order; channel 3 serves the fourth
// colour-filter position of Bayer data and takes no part in the statistics.
//
// Sums and counts are 64-bit, so records of whole images (tens of megapixels of 16-bit samples)
// add up without overflow. No lock: fill and add on one thread, query from any.
#pragma once

#include <cstdint>
#include <memory>

#include "qelz/runtime/QelZPixel.h"

class QelZHistScan {
public:
    // The colour sums of channels 0 to 2 of the pixels in one bin, and their number.
    struct Bin {
        int64_t sum[3];
        int64_t count;
    };

    QelZHistScan() noexcept = default;
    QelZHistScan(const QelZHistScan& other);
    QelZHistScan& operator=(const QelZHistScan& other);
    QelZHistScan(QelZHistScan&&) noexcept = default;
    QelZHistScan& operator=(QelZHistScan&&) noexcept = default;
    ~QelZHistScan() = default;

    // --- Filling ---------------------------------------------------------------------------------
    // Gives the record binCount + 2 zeroed bins over luminances low ... high. -1 (nothing
    // changed) for binCount < 1 or high < low.
    int16_t SetBins(int32_t low, int32_t high, int32_t binCount);
    // Adds one sample of a channel (0 to 3): its value to the sum, floor(v^2 / 256) to the square
    // sum, one to the count. Other channels are ignored.
    void AddSample(int32_t channel, uint32_t value) noexcept;
    // Adds a pixel's three colour samples (channels 0 to 2) and enters it into the bin of its
    // luminance, when the record has bins.
    void AddPixel(uint32_t c0, uint32_t c1, uint32_t c2, int32_t luminance) noexcept;

    // --- Statistics ------------------------------------------------------------------------------
    // The sample standard deviation of channels 0 to 2; 0 for a channel of fewer than two
    // samples or no positive variance. Always 0.
    int16_t GetStDev(_QELZPIXEL192F* out) const;
    // Adds the other record's counters and bins (its bins and limits are copied when this record
    // has none).
    QelZHistScan& operator+=(const QelZHistScan& other);
    // The average colour of the in-range pixels between the cumulative percentages lower and
    // upper. 0, or -1 (out untouched) without bins, for unequal channel counts, no pixels,
    // lower >= upper after scaling, or no pixel selected.
    int16_t GetHistAvgPixel(_QELZPIXEL96* out, int32_t lower, int32_t upper) const;
    // The in-range bin index (0 = bin 1) at which the cumulative count reaches percent of the
    // pixels, never above n - 1; -1 without bins, for percent outside 0 ... 100, unequal channel
    // counts or no pixels.
    int32_t GetHistPoint(int32_t percent) const;
    // The average colours of the brightest percent of the pixels (A) and of the next group below
    // them (B); either output may be null. 0, or -1 (outputs untouched) without bins, for unequal
    // channel counts, no pixels, or when either group is empty.
    int16_t GetSpecularAB(double percent, _QELZPIXEL192F* a, _QELZPIXEL192F* b) const;

    const Bin* GetBins() const noexcept { return m_pBins.get(); }

    int64_t m_Sum[4] = {0, 0, 0, 0};
    int64_t m_SquareSum[4] = {0, 0, 0, 0};
    int64_t m_Count[4] = {0, 0, 0, 0};
    std::unique_ptr<Bin[]> m_pBins;
    int32_t m_nLow = 0;
    int32_t m_nHigh = 0;
    int32_t m_nBinNum = 0;

private:
    // The common pixel count of channels 0 to 2, or -1 when they differ.
    int64_t CommonCount() const noexcept;
};
