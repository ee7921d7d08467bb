// QelEISFilterLAB: the Lab stage, converting a chain's lines between RGB48 and the 48-bit
// L*a*b* form (format 304), line by line, in the direction its source gives: an RGB48 source is
// converted forward, a Lab source back to RGB48. The per-pixel work is done by a shared
// converter that the stage asks the process-wide server for, for its pair (RGB metrics, white
// level): the metrics' rows are the stage's red, green and blue primaries as linear sRGB, the
// white level the largest channel of the source's maximum (forward) or of the stage's own
// maximum (inverse).
//
// Calling order: SetSrc (or SetSrcISContainer), the maximum (SetPixelMaxValueSrc forward,
// SetPixelMaxValue inverse), then the metrics; then reads. Setting the metrics is transactional:
// when the server fails, the previous metrics, white level and converter all stay.
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/colour/QelZColorLAB.h"
#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZMatrix3.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"

class QelEISFilterLAB : public QelEImageServerFilter {
public:
    QelEISFilterLAB();
    ~QelEISFilterLAB() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_LAB; }
    // Source 48 gives 304, source 304 gives 48, anything else (no source too) 0.
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;   // 48, or 0 for format 0
    int32_t GetPixelBytes() const override;  // 6, or 0 for format 0
    _QELZPIXEL64 GetPixelMinValue() const override;
    // The set maximum, or in the inverse direction the stored one; forward, the lightness the
    // converter gives the source's maximum, in all three channels, with 0xFFFF fourth. Before a
    // converter exists, the stored maximum.
    _QELZPIXEL64 GetPixelMaxValue() const override;

    // -1 (lock released) without a converter, for a source of another format, an empty width or
    // a failed buffer; the source's status when it fails to open.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // Null skips a line; -1 without a converter or an open read; the source's status is passed on.
    int16_t GetLine(void* dst) override;
    int16_t CloseSequentialRead() override;
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const override;
    // Null: 0 with the source kept. A source of 48 or the stage's own format is taken; -1 for
    // any other.
    int16_t SetSrc(QelEImageServer* src) override;

    // -1 unless blue, green and red are equal; otherwise stored (all four) and 0.
    virtual int16_t SetPixelMaxValue(const _QELZPIXEL64& max);
    // Without a source 0 and nothing done. Asks the server for the converter of (m, white level)
    // when either changed; the server's status (on failure nothing of the stage changes).
    virtual int16_t SetRGBMetrics(const _QELZMATRIX3& m);
    // SetRGBMetrics with the nine elements reversed (a matrix for blue-green-red order).
    virtual int16_t SetBGRMetrics(const _QELZMATRIX3& m);
    // Null stops assuming a source maximum; otherwise the value is assumed. 0.
    virtual int16_t SetPixelMaxValueSrc(const _QELZPIXEL64* max);
    // The assumed source maximum, else the source's (0 without a source).
    _QELZPIXEL64 GetPixelMaxValueSrc() const;

    // The converter in use (empty before the metrics were set).
    QelZObjContainer<QelZColorLAB> GetLABConv() const { return m_LABConv; }

protected:
    // The white level of the metrics' converter: the largest of blue, green and red of the source
    // maximum, or of this stage's maximum when the source has the colour-space format.
    int32_t MetricsWhiteLevel(_PIXEL_FORMAT colourSpace) const;
    // The output format for the source's format and the stage's colour-space format.
    _PIXEL_FORMAT FormatFor(_PIXEL_FORMAT colourSpace) const;
    // The key of the maximum and assumed source maximum (when set) into k.
    void AppendMaxValues(QelZCacheManKey& k) const;

    _QELZPIXEL64 m_PixelMaxValue;
    uint8_t m_bPixelMaxValue;
    _QELZPIXEL64 m_PixelMaxValueSrc;
    uint8_t m_bPixelMaxValueSrc;
    // The rectangle of the open read (the filter base's m_ReadRect is its part inside the source).
    _QELZRECT m_ReadRect;
    QelZBuffer<_QELZPIXEL48> m_LineBuffer;
    QelZObjContainer<QelZColorLAB> m_LABConv;
    _QELZMATRIX3 m_RGBMetrics;
    int32_t m_MetricsMaxValue;
    QelZBlockSemaphore m_Lock;
};
