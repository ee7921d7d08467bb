// QelEImageServerFilterBackEnd: the last filter of a develop chain. It takes working pixels
// (48- or 64-bit, 16 bits per channel) and delivers them as 32-, 48- or 64-bit pixels of the
// output range, applying on the way the after part of its colour profile (after matrix, the
// hue-saving colour limit, the after gamma, tone and nonlinear curves as tables) and, with
// oversampling rate 16, the 4 x 4 ordered dither of the 16-bit values onto the output, with an
// optional dithered final quantisation.
//
// Settings are changed only while no read is open; an open hands the rate, output maximum and
// dither switch to the profile, discarding its cache when any of them changed. Columns of a
// request outside the source are delivered as 0 (the out-of-area value).
#pragma once

#include <cstdint>

#include "qele/node/QelEImageServerFilterFrontEnd.h"

class QelZColorNonlinear;

class QelEImageServerFilterBackEnd : public QelEImageServerFilterFrontEnd {
public:
    // Format 32, maximum 255, rate 1, final dither off.
    QelEImageServerFilterBackEnd();
    ~QelEImageServerFilterBackEnd() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_BACKEND; }
    // 32, 48 or 64; -1 (unchanged) for any other.
    int16_t SetPixelFormat(_PIXEL_FORMAT format) override;

    // -1 for a source format other than 48 and 64, an empty width or a failed allocation, or
    // the source's status; 0 with the node's lock held.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // One output row: -1 when closed, for 64-bit source rows into 48-bit output (the row is
    // consumed) or a refused range; the source's status; a failed or cancelled cache build's
    // status; else 0.
    int16_t GetLine(void* buffer) override;
    int16_t CloseSequentialRead() override;

    // What the source's maximum becomes in the output. Needs a profile: without one every
    // component is 65535 (-1 as a 16-bit value).
    virtual _QELZPIXEL64 GetPixelMaxValueSrcConverted() const;
    // Multiplies the profile's gamma by gammaFactor and sets its second after nonlinear stage to
    // the composition of curves (curves[0] applied first; none resets it); a default profile is
    // made when none is held. 0, or -1 when no profile could be made.
    virtual int16_t SetAdditionalConvert(const double& gammaFactor, const QelZColorNonlinear* const* curves,
                                         int32_t count);

    // 1 or 16; -1 (unchanged) for any other.
    int16_t SetOverSamplingRate(int32_t rate);
    int32_t GetOverSamplingRate() const { return m_OverSamplingRate; }
    int16_t SetFinalDitherEnable(uint8_t on);
    uint8_t GetFinalDitherEnable() const { return m_bFinalDitherEnable; }

protected:
    void MixOutputSettings(QelZCacheManKey* key) const override;

    int32_t m_OverSamplingRate;
    QelZBlockSemaphore m_BackLock;
    uint8_t m_bFinalDitherEnable;
};
