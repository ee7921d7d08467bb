// QelEISFilterLABTransform: the Lab transform stage. It moves colours in a lightness-and-chroma
// space (format 304 or 560, kept as it is): each pixel's two chroma components are replaced and
// its lightness scaled through a shared 129 x 129 table over the chroma plane
// (QelEISFilterLABTransformLUT). The table is made from colour pairs (a source colour and the
// target it is to become) through three curves over the hue angle: chroma ratio, hue turn and
// lightness slope. Without a table lines pass unchanged.
#pragma once

#include <cstdint>

#include "qele/colour/QelZColor25DLUT.h"
#include "qele/node/QelEImageServerFilter.h"
#include "qele/node/QelEImageTypeDefine.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZSemaphore.h"
#include "qelz/runtime/QelZVector.h"

// The table of the Lab transform with the key of the colour pairs it was made from.
class QelEISFilterLABTransformLUT : public QelZColorLABLUT<128, 128> {
public:
    ~QelEISFilterLABTransformLUT() override = default;
    QelZCacheManKey m_Key;
};

class QelEISFilterLABTransform : public QelEImageServerFilter {
public:
    QelEISFilterLABTransform();
    ~QelEISFilterLABTransform() override;

    _OBJECT_TYPE GetObjectType() const override { return QelEImageTypeDefine::OT_FILTER_LABTRANSFORM; }

    // -1 (lock released) for a source of another format or none; the source's status when it
    // fails. A table is not needed.
    int16_t OpenSequentialRead(const _QELZRECT* rect, QelZProgress* progress) override;
    // The source's line, transformed in place when a table is held.
    int16_t GetLine(void* dst) override;
    int16_t CloseSequentialRead() override;
    // The source's key, the object type and the table's key.
    int16_t GetCacheManKey(QelZCacheManKey* key, QelZCacheManKey* key2, QelZRect* rect) const override;
    // Null clears the source; 304 and 560 are taken; -1 for any other format.
    int16_t SetSrc(QelEImageServer* src) override;

    // Shares the holder's table (an empty holder removes it). 0.
    virtual int16_t SetLUT(QelZObjContainer<QelEISFilterLABTransformLUT> lut);
    // MakeLUT into a new holder, then SetLUT; a failure leaves the stage's table as it was.
    virtual int16_t Set(const _QELZVECTOR3* src, const _QELZVECTOR3* dst, int32_t n);

    // Makes a table from n colour pairs (src[i] becomes dst[i]; first chroma, second chroma,
    // lightness in the units of the fine colour control, scaled by 256, 128 and 128 into pixel
    // units) and makes lut hold it. n = 0 empties lut; -1 with lut unchanged for n < 0, missing
    // arrays, no lut or no memory. Pairs whose source lies at the centre of the chroma plane, has
    // zero lightness or has a value that is not finite are left out of the curves (with none left
    // the table is the identity); every pair enters the key.
    static int16_t MakeLUT(const _QELZVECTOR3* src, const _QELZVECTOR3* dst, int32_t n,
                           QelZObjContainer<QelEISFilterLABTransformLUT>* lut);

    QelZObjContainer<QelEISFilterLABTransformLUT> GetLUT() const { return m_LUT; }

private:
    // The rectangle of the open read (the filter base's m_ReadRect is its part inside the source).
    _QELZRECT m_ReadRect;
    QelZBlockSemaphore m_Lock;
    QelZObjContainer<QelEISFilterLABTransformLUT> m_LUT;
};
