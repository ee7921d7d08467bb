#include "qelz/tccb/QelFTccbZoom.h"

#include "qelz/geometry/QelZMapping2.h"

int16_t QelFTccbZoom::StretchTransferEx(QelZTccb* source, QelZTccb* target, const QelZRect& rect,
                                        const QelZMapping2* mapping, QelZTccbTools::_ALPHABLEND_METHOD method,
                                        QelZTccbTools::_ZOOMQUALITY quality, const QelZColorBlend* blend,
                                        QelZProgress* progress, unsigned char /*flag*/) {
    if (rect.right <= rect.left) return 0;
    const double scale = mapping ? mapping->GetFact() : 1.0;
    const bool plain = !mapping || scale == 1.0 || quality < 2 || (quality == 4 && scale >= 0.99);
    if (!plain) return kNotAvailable;
    return QelZTccbTools::StretchTransferEx(source, target, rect, mapping, method, quality, blend, progress);
}
