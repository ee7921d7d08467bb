// QelEISFilterUCS: the uniform-colour-space stage, converting between RGB48 and pixels of CIE L*
// with the CIE 1976 u'v' chromaticity as offsets from the white's (format 560). It keeps the Lab
// stage's handling of maxima and metrics and has its own read state, converter and metrics; the
// Lab stage's copies stay in their initial state (their zero metrics still enter the key).
#pragma once

#include "qele/colour/QelEISFilterLAB.h"
#include "qelz/colour/QelZColorUCS.h"

class QelEISFilterUCS : public QelEISFilterLAB {
public:
    QelEISFilterUCS();
    ~QelEISFilterUCS() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_UCS; }
    // Source 48 gives 560, source 560 gives 48, anything else 0.
    _PIXEL_FORMAT GetPixelFormat() const override;
    int32_t GetPixelBits() const override;
    int32_t GetPixelBytes() const override;
    _QELZPIXEL64 GetPixelMaxValue() const override;

    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    int16_t GetLine(void* dst) override;
    int16_t CloseSequentialRead() override;
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const override;
    int16_t SetSrc(QelEImageServer* src) override;
    int16_t SetRGBMetrics(const _QELZMATRIX3& m) override;

    // The converter in use; the chain converts grey samples with it.
    QelZObjContainer<QelZColorUCS> GetUCSConv() const { return m_UCSConv; }

private:
    _QELZRECT m_ReadRect;
    QelZBuffer<_QELZPIXEL48> m_LineBuffer;
    QelZObjContainer<QelZColorUCS> m_UCSConv;
    _QELZMATRIX3 m_RGBMetrics;
    int32_t m_MetricsMaxValue;
    QelZBlockSemaphore m_Lock;
};
