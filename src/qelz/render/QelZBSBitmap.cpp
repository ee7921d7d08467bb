#include "qelz/render/QelZBSBitmap.h"

#include <new>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbElement.h"

QelZBSBitmap::QelZBSBitmap() noexcept : m_pElement{nullptr, nullptr}, m_nAccessTccbNo(0) {}

QelZBSBitmap::QelZBSBitmap(QelZTccb* image) noexcept : m_pElement{nullptr, nullptr}, m_nAccessTccbNo(0) {
    SetTccb(image, TCCB_ACCESS_IMAGE);
}

QelZBSBitmap::~QelZBSBitmap() {
    for (QelZTccbElement*& e : m_pElement) {
        if (e) QelZTccbElement::Delete(e);
        e = nullptr;
    }
}

QelZBSBitmap* QelZBSBitmap::Cast(QelZBSBase* object) noexcept {
    return (object && object->GetBSType() == kBSTypeBitmap) ? static_cast<QelZBSBitmap*>(object) : nullptr;
}

const QelZBSBitmap* QelZBSBitmap::Cast(const QelZBSBase* object) noexcept {
    return (object && object->GetBSType() == kBSTypeBitmap) ? static_cast<const QelZBSBitmap*>(object) : nullptr;
}

int32_t QelZBSBitmap::GetAccessTccbNo(_TCCB_ACCESS_KIND kind) const noexcept {
    if (kind == TCCB_ACCESS_IMAGE) return 0;
    if (kind == TCCB_ACCESS_MASK) return 1;
    return m_nAccessTccbNo;
}

int16_t QelZBSBitmap::SetTccb(QelZTccb* image, _TCCB_ACCESS_KIND kind) {
    QelZTccbElement*& slot = m_pElement[GetAccessTccbNo(kind)];
    if (slot && slot->GetTccbForReference() == image) return 0;
    QelZTccbElement* element = nullptr;
    if (image) {
        element = new (std::nothrow) QelZTccbElement(image);
        // Without an element the image cannot be kept: it goes back to its section.
        if (!element && image->DisposeMySelf() != 0) delete image;
    }
    if (slot) QelZTccbElement::Delete(slot);
    slot = element;
    return 0;
}

QelZTccb* QelZBSBitmap::GetTccbForReference(_TCCB_ACCESS_KIND kind) const {
    const QelZTccbElement* e = m_pElement[GetAccessTccbNo(kind)];
    return e ? e->GetTccbForReference() : nullptr;
}

int16_t QelZBSBitmap::SetTccbConvert(const QelZTccbConvertBase* convert, _TCCB_ACCESS_KIND kind) {
    QelZTccbElement* e = m_pElement[GetAccessTccbNo(kind)];
    if (!e) return -1;
    return e->SetTccbConvert(convert) == 0 ? 0 : -1;
}

const QelZTccbConvertBase* QelZBSBitmap::GetTccbConvert(_TCCB_ACCESS_KIND kind) const {
    const QelZTccbElement* e = m_pElement[GetAccessTccbNo(kind)];
    return e ? e->GetTccbConvertForReference() : nullptr;
}
