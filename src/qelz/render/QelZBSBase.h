// QelZBSBase: a render object, one element of a layer (QelZLayer). Layers keep their render
// objects in a list ordered from the lowest object (index 0) to the topmost; every kind of
// render object derives from this class. This build holds what the image store's operations on
// layers use: the object's kind and its mapping from its own coordinates to the layer's.
#pragma once

#include <cstdint>
#include <string>

#include "qelz/geometry/QelZMapping2.h"
#include "qelz/runtime/QelZList.h"

class QelZBSBase : public QelZListElement {
public:
    // The kind of a render object: 0 the base itself, 1 a bitmap (QelZBSBitmap).
    using _BSTYPE = int32_t;
    static constexpr _BSTYPE kBSTypeBase = 0;
    static constexpr _BSTYPE kBSTypeBitmap = 1;

    // The identity mapping.
    QelZBSBase() = default;
    ~QelZBSBase() override = default;
    QelZBSBase(const QelZBSBase&) = delete;
    QelZBSBase& operator=(const QelZBSBase&) = delete;

    virtual _BSTYPE GetBSType() const { return kBSTypeBase; }

    // Stores the object's own mapping so that its composition with parent gives mapping (parent
    // null: mapping itself). A composed scale that is not positive stores the identity. 0.
    virtual int16_t SetMapping(const QelZMapping2& mapping, const QelZMapping2* parent);
    // The mapping from object coordinates to parent's destination (parent null: the object's
    // own mapping): the object's mapping followed by parent; the identity when the composed
    // scale is not positive.
    virtual QelZMapping2 GetMapping(const QelZMapping2* parent) const;

    // The display name (UTF-8); null sets an empty one.
    void SetName(const char* name) { m_Name = name ? name : ""; }
    const char* GetName() const noexcept { return m_Name.c_str(); }

protected:
    QelZMapping2 m_Mapping;
    std::string m_Name;
};
