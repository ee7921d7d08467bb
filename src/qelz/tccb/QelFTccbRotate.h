// QelFTccbRotate: turning tiled images of 4-byte pixels. Quarter turns (90, 180 and 270 degrees
// counter-clockwise) are exact pixel moves through the oriented line access; other angles need
// the resampling rotation, which is not built in this system yet, and are refused.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/runtime/QelZPixel.h"

class QelZTccb;

class QelFTccbRotate {
public:
    using Callback = int16_t (*)(void* user, int32_t percent);

    QelFTccbRotate() = delete;

    // Turns source (sourceRect, or its valid rectangle about its centre when null; cx and cy
    // are then not used) counter-clockwise by angle degrees into targetRect of target, which
    // must have the turned rectangle's size and lie either at the source rectangle's corner or
    // at the origin; the offset must be (0, 0). Both images need 4-byte pixels. True on success; false for
    // any other angle, size or pixel kind, or a failed access (with *status set when given).
    static bool Rotate(QelZTccb* source, const QelZRect* sourceRect, double cx, double cy, QelZTccb* target,
                       const QelZRect* targetRect, QelZPoint offset, double angle, uint32_t flags, void* user,
                       Callback callback, int16_t* status, _QELZPIXEL32* background);
};
