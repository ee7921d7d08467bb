// QelZTccbConvertBase: an image converter. It makes a target image of its own kind for a source
// image and brings rectangles of the target up to date from the source; a layer image element
// keeps one with a converted copy of its image and converts only the rectangles asked for.
// This base converter copies pixels unchanged; derived converters change their kind (for
// example 64-bit pixels to 32-bit ones, QelZTccbConvert64to32).
//
// Converters are owned by their holders and duplicated (Dup) whenever a holder needs its own;
// they are not stored in the container file.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"

class QelZFileFormat;
class QelZTccb;

class QelZTccbConvertBase {
public:
    QelZTccbConvertBase() noexcept = default;
    QelZTccbConvertBase(const QelZTccbConvertBase&) noexcept = default;
    QelZTccbConvertBase& operator=(const QelZTccbConvertBase&) = delete;
    virtual ~QelZTccbConvertBase() = default;

    // Under the source's lock, an image of the source's section with its pixel size, block
    // geometry and default block and no block of its own. Null for a missing source or when
    // the image cannot be made.
    virtual QelZTccb* CreateTccbTarget(QelZTccb* source);
    // Copies rect of source to the same place of target. *done (when given) receives rect on
    // success and (0, 0, 0, 0) on failure. The copy's status (-1 for a missing image).
    virtual int16_t ConvertTccb(QelZTccb* target, QelZTccb* source, const QelZRect& rect, QelZRect* done);
    // A new converter like this one, owned by the caller (null when memory is exhausted).
    virtual QelZTccbConvertBase* Dup() const;
    // Converters are not stored: -1.
    virtual int16_t WriteTo(QelZFileFormat* file);
    virtual int16_t ReadFrom(QelZFileFormat* file);
};
