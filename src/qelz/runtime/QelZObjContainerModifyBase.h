// Lock guard for modifying a holder's object: locked like a reference guard, and able to replace
// the holder's object (copy-on-write installs a private copy through SetContents).
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZObjContainerReferenceBase.h"

class QelZObjContainerModifyBase : public QelZObjContainerReferenceBase {
public:
    QelZObjContainerModifyBase() noexcept = default;
    // Copying moves: the new guard takes the locks and the source is left empty, so exactly one
    // guard releases them.
    QelZObjContainerModifyBase(QelZObjContainerModifyBase& src) noexcept
        : QelZObjContainerReferenceBase() {
        TakeOver(src);
    }
    QelZObjContainerModifyBase(QelZObjContainerModifyBase&& src) noexcept
        : QelZObjContainerReferenceBase() {
        TakeOver(src);
    }
    QelZObjContainerModifyBase& operator=(QelZObjContainerModifyBase& src) noexcept {
        if (&src != this) {
            Release();
            TakeOver(src);
        }
        return *this;
    }
    QelZObjContainerModifyBase& operator=(QelZObjContainerModifyBase&& src) noexcept {
        return operator=(static_cast<QelZObjContainerModifyBase&>(src));
    }

    // Replaces the bound holder's object by c (adopting it with `size` bytes for the tally) and
    // lets go of the previous one. c stays locked by the guard afterwards. An unbound guard
    // returns -1 when c is not null (c is left untouched) and 0 when it is null.
    int32_t SetContents(QelZObjContents* c, uint32_t size);
    // SetContents; returns c when it succeeded, else null.
    QelZObjContents* Set(QelZObjContents* c, uint32_t size) {
        return SetContents(c, size) == 0 ? c : nullptr;
    }
};
