// QelZMapBase: an abstract point mapping between a source and a destination plane, for
// resampling an image through any mapping a subclass describes. The resampler asks for the
// source position of each destination position and, when it has no destination area, for the
// destination bounds of a source area. Implementations must be callable on a const object.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZVector.h"

class QelZMapBase {
public:
    virtual ~QelZMapBase();

    // Writes to *src the source position of the destination position dst; nonzero when dst has
    // no source (the resampler then leaves that pixel transparent).
    virtual uint8_t InverseMap(_QELZVECTOR2* src, const _QELZVECTOR2& dst) const = 0;
    // Writes to *dst the destination bounds (right and bottom exclusive) of the source area;
    // 0, or a status that stops the resampling.
    virtual int16_t CalcMappedRect(QelZRect* dst, const QelZRect& src) const = 0;
};
