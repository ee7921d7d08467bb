// QelBHJImageReader: the encoder's image source. The encoder asks a source for the description of
// the image and then for rectangles of one component at a time, already converted to the samples
// the forward transform expects (centred on zero, scaled by 256). Concrete sources derive from it.
#pragma once

#include <cstdint>

#include "qelbh/jpeg/QelBHJpegInfo.h"

class QelBHJImageReader {
public:
    QelBHJImageReader() noexcept = default;
    virtual ~QelBHJImageReader();

    // The w x h samples of one component at (x, y), row-major into out.
    virtual void GetImage(int32_t x, int32_t y, int32_t w, int32_t h, int32_t component, int32_t* out) = 0;
    // Fills the description of the image.
    virtual void GetImageInfo(QELBHJIMAGEINFO* info) = 0;
    // The w x h samples of all three components of an 8-bit source at (x, y) in one pass over
    // the pixels: exactly what GetImage gives for components 0, 1 and 2 (which fit 16 bits),
    // into planes[c][row * stride + column]. False (nothing written) when the source has no
    // such pass; the coefficient store then asks GetImage block by block.
    virtual bool GetImageYCC(int32_t x, int32_t y, int32_t w, int32_t h, int16_t* const planes[3], int32_t stride);
    // Stores the densities in dots per inch.
    virtual void SetDpi(int32_t x, int32_t y) {
        m_DpiX = x;
        m_DpiY = y;
    }
    // One line of source data for line-wise encoders; -1: the source has none.
    virtual int32_t GetLineData(int32_t line, void* dst);
    // A new source over the same pixels, owned by the caller.
    virtual QelBHJImageReader* Dup4Reference() const = 0;

    // The base quantisation tables in natural order: index 0 the luminance table, 1 the
    // chrominance table of ITU-T T.81 Annex K (Tables K.1 and K.2); null for any other index.
    static const QELBHJQUANTIZETABLE* GetStandardQtable(int32_t index) noexcept;

    int32_t m_DpiX = 72;
    int32_t m_DpiY = 72;
};
