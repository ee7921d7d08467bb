// QelZTccbResample: the frame the resampling transforms of QelZTccbTools share. It finds the
// source area and the destination bounds of mapped points, makes the duplicate an in-place
// transform samples from, writes the destination area row by row through a sequential writer
// and reports finished bands of rows to the caller's band callback.
//
// Rows are written from one row buffer of 4-byte pixels, filled with (0, 0, 0, 255) once before
// the first row, so a pixel a row function leaves alone keeps what the buffer held. A band is
// reported after row y is written when y - bandTop > 64: the band (left, bandTop, right,
// bandTop + 32) of the area, after which bandTop grows by 32. The pixels of a reported band are
// in the destination image when the callback runs, also those the writer has not yet written
// back with their row of blocks.
//
// QelZTccbResample::Source is the sampled image as a pixel source for QelZTccbZoom: it keeps a
// few blocks locked for reading between samples, so that neighbouring samples cost no block
// lock. One frame serves one call on one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qelz/geometry/QelZPixelSource.h"
#include "qelz/geometry/QelZRect.h"
#include "qelz/geometry/QelZTccbZoom.h"
#include "qelz/runtime/QelZVector.h"
#include "qelz/tccb/QelZTccbGetPixel.h"
#include "qelz/tccb/QelZTccbStatus.h"
#include "qelz/tccb/QelZTccbTools.h"

class QelZTccb;
class QelZTccbSequential;

class QelZTccbResample {
public:
    // Rows between band reports and the height of a band.
    static constexpr int32_t kBandLag = 64;
    static constexpr int32_t kBandHeight = 32;
    // QelZMath::m_allowance: added before a floor, subtracted before a ceiling.
    static constexpr double kTolerance = 1e-10;

    // floor(v + tolerance), saturated to the 32-bit range; NaN gives 0.
    static int32_t FloorTol(double v) noexcept {
        const double t = v + kTolerance;
        if (t > -2147483648.0 && t < 2147483648.0) {
            const int32_t i = int32_t(t);  // toward zero: one too high for negative fractions
            return double(i) > t ? i - 1 : i;
        }
        return FloorTolSaturated(t);
    }
    // The source's valid rectangle (empty when inverted) intersected with srcRect when given;
    // the all-zero rectangle when empty or when src is null.
    static QelZRect SourceArea(const QelZTccb* src, const QelZRect* srcRect) noexcept;
    // Whether src, and dst when given, hold 4-byte pixels: the only size the transforms
    // resample (kQelZTccbErrPixelSize otherwise).
    static bool FourBytePixels(const QelZTccb* src, const QelZTccb* dst) noexcept;
    // The destination area of count mapped points: the smallest floor(x + tolerance) and
    // floor(y + tolerance), the largest ceil(x - tolerance) + 1 and ceil(y - tolerance) + 1,
    // each saturated to the 32-bit range.
    static QelZRect BoundingArea(const _QELZVECTOR2* points, int32_t count) noexcept;

    QelZTccbResample() = default;
    // Ends a writer left open and disposes of the duplicate.
    ~QelZTccbResample();
    QelZTccbResample(const QelZTccbResample&) = delete;
    QelZTccbResample& operator=(const QelZTccbResample&) = delete;

    // Chooses the images: with dst null or equal to src, the source is duplicated by its section
    // under its own lock, the duplicate is sampled and src is written. 0, or
    // kQelZTccbErrNoMemory when the duplicate cannot be made.
    int16_t Begin(QelZTccb* src, QelZTccb* dst);
    QelZTccb* Sampled() const noexcept { return m_pSampled; }
    QelZTccb* Target() const noexcept { return m_pTarget; }

    // Writes the area's rows top to bottom: fill(y, row) writes the row's width 4-byte pixels
    // into row and returns 0, or a status that ends the run. Returns 0, kQelZTccbErrSequential
    // when the writer cannot be opened, kQelZTccbErrNoMemory without a row buffer, or the first
    // nonzero status of fill, of a line write (the last rows' write included) or of callback.
    template <class Fill>
    int16_t Run(const QelZRect& area, void* user, QelZTccbTools::BandCallback callback, Fill&& fill) {
        int16_t status = Open(area);
        if (status != 0) return status;
        int64_t bandTop = area.top;
        unsigned char* row = m_Row.data();
        for (int64_t y = area.top; y < area.bottom && status == 0; ++y) {
            status = fill(int32_t(y), row);
            if (status == 0) status = WriteRow(row);
            if (status == 0 && callback && y - bandTop > kBandLag) {
                const QelZRect band(area.left, int32_t(bandTop), area.right, int32_t(bandTop + kBandHeight));
                status = PublishBand(band);
                if (status == 0) status = callback(user, band, area);
                bandTop += kBandHeight;
            }
        }
        const int16_t end = Close();
        return status != 0 ? status : end;
    }

    class Source;
    // Fills the area's row y (width 4-byte pixels) by sampling source at position(x, y) for each
    // x: qualities 0 and 1 take the pixel (floor(px + tolerance), floor(py + tolerance)), 2 the
    // bilinear filter, every other value the spline filter. The first nonzero sampling status.
    template <class Position>
    static int16_t SampleRow(const QelZRect& area, int32_t y, unsigned char* row, int32_t quality, Source& source,
                             Position&& position);

    // The sampled image as a pixel source whose reads keep up to kSlots blocks locked.
    class Source final : public QelZPixelSource {
    public:
        static constexpr int kSlots = 4;
        explicit Source(QelZTccb* image) noexcept;
        ~Source() override;
        int32_t GetPixelSize() const override;
        int16_t GetPixel(const QelZRect& src, const QelZRect& layout, void* buf, const QelZPoint& bufSize) override;
        // The pixels of src inside the block of their top-left pixel (locked into a slot when
        // no slot holds it), in place; null when src reaches beyond that block or the block
        // cannot be locked.
        const void* GetPixelsInPlace(const QelZRect& src, size_t* rowBytes) override;
        // Pixel (x, y) through the slots; the block read last is tried first.
        int16_t GetPixel(int32_t x, int32_t y, void* out) {
            const QelZTccbGetPixel* s = m_pLast;
            if (s && x >= s->m_Bounds.left && x < s->m_Bounds.right && y >= s->m_Bounds.top && y < s->m_Bounds.bottom) {
                const unsigned char* p = static_cast<const unsigned char*>(s->m_pMemory) +
                                         (size_t(y - s->m_nOriginY) * size_t(s->m_nBlockWidth) + size_t(x - s->m_nOriginX)) *
                                             m_nPixelSize;
                if (m_nPixelSize == 4)
                    std::memcpy(out, p, 4);
                else
                    std::memcpy(out, p, m_nPixelSize);
                return 0;
            }
            return GetPixelSlow(x, y, out);
        }

    private:
        int16_t GetPixelSlow(int32_t x, int32_t y, void* out);
        // The slot holding the block of (x, y), locking it into the least recently used slot
        // when no slot holds it; null with *status set on failure.
        QelZTccbGetPixel* Slot(int32_t x, int32_t y, int16_t* status);

        QelZTccb* m_pImage;
        size_t m_nPixelSize;
        QelZTccbGetPixel* m_pLast = nullptr;  // the slot read last, or null
        QelZTccbGetPixel m_Slot0, m_Slot1, m_Slot2, m_Slot3;
        QelZTccbGetPixel* m_Slots[kSlots];
        uint32_t m_Used[kSlots];
        uint32_t m_nClock = 0;
    };

private:
    static int32_t FloorTolSaturated(double t) noexcept;
    int16_t Open(const QelZRect& area);
    int16_t WriteRow(const unsigned char* row);
    // Writes the band's rows still held in the writer's line buffer into the target image.
    int16_t PublishBand(const QelZRect& band);
    int16_t Close();

    QelZTccb* m_pSampled = nullptr;
    QelZTccb* m_pTarget = nullptr;
    QelZTccb* m_pDuplicate = nullptr;
    QelZTccbSequential* m_pWriter = nullptr;
    QelZRect m_Area;
    std::vector<unsigned char> m_Row;
};

template <class Position>
int16_t QelZTccbResample::SampleRow(const QelZRect& area, int32_t y, unsigned char* row, int32_t quality,
                                    Source& source, Position&& position) {
    const int64_t width = area.Width();
    if (quality == 0 || quality == 1) {
        for (int64_t i = 0; i < width; ++i) {
            const _QELZVECTOR2 p = position(int32_t(area.left + i), y);
            if (int16_t st = source.GetPixel(FloorTol(p.x), FloorTol(p.y), row + 4 * i)) return st;
        }
        return 0;
    }
    const QelZTccbZoom::FILTERTYPE filter = quality == 2 ? QelZTccbZoom::kFilterBilinear : QelZTccbZoom::kFilterSpline;
    QelZPixelSource* from = &source;
    for (int64_t i = 0; i < width; ++i) {
        const _QELZVECTOR2 p = position(int32_t(area.left + i), y);
        if (int16_t st = QelZTccbZoom::GetPixel(p.x, p.y, row + 4 * i, from, filter)) return st;
    }
    return 0;
}
