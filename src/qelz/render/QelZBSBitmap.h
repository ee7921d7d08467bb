// QelZBSBitmap: the bitmap render object (kind 1), a layer element that shows a tiled image
// through the object's mapping. It has two image slots: the image (0) and the mask (1); the
// current slot is the mask while the mask mode is on, else the image.
//
// This build holds what the image store's operations on layers use: the slots behind
// GetTccbForReference and SetTccb. Each slot owns its image outright and hands it back to its
// section when the image is replaced or the object is destroyed.
#pragma once

#include <cstdint>

#include "qelz/render/QelZBSBase.h"

class QelZTccb;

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

    // Replaces the image of a slot by image (taken over; null empties the slot); the image held
    // before goes back to its section. 0.
    virtual int16_t SetTccb(QelZTccb* image, _TCCB_ACCESS_KIND kind);
    // The image of a slot for reading, or null when the slot is empty.
    virtual QelZTccb* GetTccbForReference(_TCCB_ACCESS_KIND kind) const;

private:
    // Hands an image back to its section (null is ignored).
    static void Release(QelZTccb* image);

    QelZTccb* m_pTccb[2];
    int32_t m_nAccessTccbNo;  // the current slot: 1 while the mask mode is on, else 0
};
