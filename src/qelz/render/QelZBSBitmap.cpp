#include "qelz/render/QelZBSBitmap.h"

#include "qelz/tccb/QelZTccb.h"

QelZBSBitmap::QelZBSBitmap() noexcept : m_pTccb{nullptr, nullptr}, m_nAccessTccbNo(0) {}

QelZBSBitmap::QelZBSBitmap(QelZTccb* image) noexcept : m_pTccb{image, nullptr}, m_nAccessTccbNo(0) {}

QelZBSBitmap::~QelZBSBitmap() {
    Release(m_pTccb[0]);
    Release(m_pTccb[1]);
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
    QelZTccb*& slot = m_pTccb[GetAccessTccbNo(kind)];
    if (slot != image) {
        Release(slot);
        slot = image;
    }
    return 0;
}

QelZTccb* QelZBSBitmap::GetTccbForReference(_TCCB_ACCESS_KIND kind) const {
    return m_pTccb[GetAccessTccbNo(kind)];
}

void QelZBSBitmap::Release(QelZTccb* image) {
    if (image) image->DisposeMySelf();
}
