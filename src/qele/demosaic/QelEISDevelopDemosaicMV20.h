// QelEISDevelopDemosaicMV20: the Bayer demosaic through the pattern-learning engine. Each line
// goes through the engine's develop part with the seven source lines around it; a read is one
// develop pass, during which the node holds the engine exclusively (the develop part keeps its
// line buffers in the engine).
#pragma once

#include "qele/demosaic/QelEISDevelopDemosaicBase.h"
#include "qelz/rawcodec/QelZMV2.h"

class QelEISDevelopDemosaicMV20 : public QelEISDevelopDemosaicBayer48 {
public:
    static constexpr _OBJECT_TYPE kObjectType = 4400;
    QelEISDevelopDemosaicMV20();
    ~QelEISDevelopDemosaicMV20() override;
    _OBJECT_TYPE GetObjectType() const override { return kObjectType; }
    // Margins 3 and 3; takes the engine and begins a pass: 0, or the pass's status (-1 without
    // an engine, or when the calling thread holds the engine for another pass already).
    int16_t StartDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
    // The develop part's status; the output line is written only on 0.
    int16_t DemosaicLine(_QELZPIXEL48* dst, const uint16_t* const* src, int32_t width, _COLORADDRESS colorAddress,
                         _QELZPIXEL32* monitor, int32_t threadIndex, int32_t threadCount) override;
    // Ends the pass and gives the engine back: the pass's end status.
    int16_t EndDemosaic() override;

    // Stores the engine. 0.
    virtual int16_t SetDeveloper(QelZObjContainer<QelZMV2> developer);

protected:
    QelZObjContainer<QelZMV2> m_Developer;

private:
    uint8_t m_bPass;  // a pass is running on the engine
};
