// QelYPathSpecBase: the common base of the path classes: the static text functions and the
// shared-object header. Paths are values (locals, members, list elements): copying a path starts
// a fresh header and assigning one leaves the header alone, so no sharing state ever travels
// with a path.
#pragma once

#include "qelz/runtime/QelZObjContents.h"
#include "qely/QelYPathSpecBasicFunctions.h"

class QelYPathSpecBase : public QelYPathSpecBasicFunctions, public QelZObjContents {
public:
    QelYPathSpecBase() = default;
    QelYPathSpecBase(const QelYPathSpecBase& other)
        : QelYPathSpecBasicFunctions(other), QelZObjContents() {}
    // Does nothing: derived classes copy their own data.
    QelYPathSpecBase& operator=(const QelYPathSpecBase&) { return *this; }
    ~QelYPathSpecBase() override = default;
};
