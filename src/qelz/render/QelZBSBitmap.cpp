#include "qelz/render/QelZBSBitmap.h"

#include "qelz/tccb/QelZTccb.h"

QelZBSBitmap::~QelZBSBitmap() {
    if (m_pTccb) m_pTccb->DisposeMySelf();
}

QelZTccb* QelZBSBitmap::GetTccbForReference(_TCCB_ACCESS_KIND) const { return m_pTccb; }

int16_t QelZBSBitmap::SetTccb(QelZTccb* image, _TCCB_ACCESS_KIND) {
    if (image == m_pTccb) return 0;
    if (m_pTccb) m_pTccb->DisposeMySelf();
    m_pTccb = image;
    return 0;
}
