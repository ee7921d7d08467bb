// QelZPixelCopyParam: the retouching of a development parameter set, a holder of one fast-access
// table or of none. Tables are shared between holders and never changed in place once shared:
// Append and Independent4Modify work on a private copy, Substruct installs new tables.
#pragma once

#include <cstdint>

#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"

class QelZPixelCopyParam : public QelZObjContainer<QelZPixelCopyMgr::QelZPixelCopyFastAccess> {
public:
    using Table = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

    QelZPixelCopyParam() noexcept = default;
    QelZPixelCopyParam(const QelZPixelCopyParam&) = default;
    QelZPixelCopyParam& operator=(const QelZPixelCopyParam&) = default;
    using QelZObjContainer<Table>::operator=;

    // Replaces a held table by a private copy. 0 (-1 without memory; the table is kept).
    int16_t Independent4Modify();
    // Applies the change other (a whole table replaces, a delta is merged) to this parameter.
    // flag has no effect.
    int16_t Append(const QelZPixelCopyParam& other, uint8_t flag);
    // Turns this parameter into the change that leads from other to it. 0, or -1 (unchanged).
    int16_t Substruct(const QelZPixelCopyParam& other);
    bool operator!=(const QelZPixelCopyParam& other) const;
};
