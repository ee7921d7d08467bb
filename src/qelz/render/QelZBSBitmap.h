// QelZBSBitmap: the bitmap render object (kind 1), a layer element that shows a tiled image
// through the object's mapping. It has two image slots: the image (0) and the mask (1); the
// current slot is the mask while the mask mode is on, else the image.
//
// This build holds what the image store's operations on layers and the image engine's nodes
// use: the slots behind GetTccbForReference and SetTccb, and a slot's display conversion. Each slot holds its image in a layer image element
// (QelZTccbElement), which render objects showing the same image share; the element hands the
// image back to its section when its last holder lets it go.
#pragma once

#include <cstdint>

#include "qelz/render/QelZBSBase.h"

class QelZTccb;
class QelZTccbConvertBase;
class QelZTccbElement;

class QelZBSBitmap : public QelZBSBase {
public:
    enum _TCCB_ACCESS_KIND : int32_t {
        TCCB_ACCESS_CURRENT = -1,  // the current slot; every value other than 0 and 1 reads so
        TCCB_ACCESS_IMAGE = 0,
        TCCB_ACCESS_MASK = 1
    };

    // An object without images.
    QelZBSBitmap() noexcept;
    // An object showing image (taken over; may be null) with the identity mapping.
    explicit QelZBSBitmap(QelZTccb* image) noexcept;
    // Hands both images back to their sections.
    ~QelZBSBitmap() override;

    _BSTYPE GetBSType() const override { return kBSTypeBitmap; }

    // The object as a bitmap when it is one (kind 1), else null (also for null).
    static QelZBSBitmap* Cast(QelZBSBase* object) noexcept;
    static const QelZBSBitmap* Cast(const QelZBSBase* object) noexcept;

    // The slot a kind addresses: 0 and 1 themselves, any other value the current slot.
    int32_t GetAccessTccbNo(_TCCB_ACCESS_KIND kind) const noexcept;

    // Replaces the image of a slot by a new element holding image (taken over; null empties the
    // slot); the slot's reference to the element held before is dropped. 0.
    virtual int16_t SetTccb(QelZTccb* image, _TCCB_ACCESS_KIND kind);
    // The image of a slot for reading, or null when the slot is empty.
    virtual QelZTccb* GetTccbForReference(_TCCB_ACCESS_KIND kind) const;
    // The conversion used to display the slot's image (a 64-bit image is shown through it):
    // the slot's element keeps a duplicate (null removes it). -1 for an empty slot, else 0.
    int16_t SetTccbConvert(const QelZTccbConvertBase* convert, _TCCB_ACCESS_KIND kind);
    // The slot's conversion, or null.
    const QelZTccbConvertBase* GetTccbConvert(_TCCB_ACCESS_KIND kind) const;
    // The element of a slot (null when the slot is empty).
    QelZTccbElement* GetTccbElement(_TCCB_ACCESS_KIND kind) const noexcept { return m_pElement[GetAccessTccbNo(kind)]; }

private:
    QelZTccbElement* m_pElement[2];  // one reference each, or null
    int32_t m_nAccessTccbNo;  // the current slot: 1 while the mask mode is on, else 0
};
