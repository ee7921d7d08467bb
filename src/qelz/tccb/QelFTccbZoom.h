// QelFTccbZoom: scaling of tiled images through a mapping. Only the plain nearest-pixel stretch
// is available here (no mapping, a scale of exactly 1, zoom quality below 2, or quality 4 at a
// scale of 0.99 or more); the filtered zoom of the other qualities answers kNotAvailable.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/tccb/QelZTccbTools.h"

class QelZColorBlend;
class QelZMapping2;
class QelZProgress;
class QelZTccb;

class QelFTccbZoom {
public:
    // The filtered zoom asked for: not built in this system yet.
    static constexpr int16_t kNotAvailable = -10401;

    QelFTccbZoom() = delete;

    // Scales source through mapping into rect of target. An empty rectangle does nothing (0).
    // The plain stretch's status, or kNotAvailable.
    static int16_t StretchTransferEx(QelZTccb* source, QelZTccb* target, const QelZRect& rect,
                                     const QelZMapping2* mapping, QelZTccbTools::_ALPHABLEND_METHOD method,
                                     QelZTccbTools::_ZOOMQUALITY quality, const QelZColorBlend* blend,
                                     QelZProgress* progress, unsigned char flag);
};
