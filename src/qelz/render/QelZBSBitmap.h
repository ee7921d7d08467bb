// QelZBSBitmap: the bitmap render object of a layer, showing one tiled image. This form holds
// its image directly and owns it: destroying the object disposes of the image through its
// section.
#pragma once

#include "qelz/render/QelZBSBase.h"

class QelZTccb;

class QelZBSBitmap : public QelZBSBase {
public:
    // The slot of the image asked for; -1 is the object's current slot. This form has one.
    using _TCCB_ACCESS_KIND = int32_t;

    // Takes over image (which may be null).
    explicit QelZBSBitmap(QelZTccb* image) noexcept : m_pTccb(image) {}
    ~QelZBSBitmap() override;

    // The object as a bitmap render object, or null when it is of another kind.
    static QelZBSBitmap* Cast(QelZBSBase* object) noexcept { return dynamic_cast<QelZBSBitmap*>(object); }

    // The image shown, or null.
    virtual QelZTccb* GetTccbForReference(_TCCB_ACCESS_KIND kind) const;
    // Replaces the image shown; the old one is disposed of. 0.
    virtual int16_t SetTccb(QelZTccb* image, _TCCB_ACCESS_KIND kind);

private:
    QelZTccb* m_pTccb;
};
