// The platform's tiled image: the store's image with its valid rectangle in the compatibility
// layer's rectangle. Made by the platform section (QelYTccbSection::NewTccb).
#pragma once

#include <cstdint>

#include "qelz/tccb/QelZTccb.h"
#include "qely/compat/CRect.h"

class QelYTccb : public QelZTccb {
public:
    QelYTccb(QelZTccbSection* section, int32_t tag, const char* name) : QelZTccb(section, tag, name) {}
    ~QelYTccb() override;

    // The valid rectangle; (0, 0, 0, 0) when right is below left or bottom below top. Also
    // stored into out when it is given.
    CRect GetValidRect(CRect* out) const noexcept;
};
