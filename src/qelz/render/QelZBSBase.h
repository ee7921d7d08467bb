// QelZBSBase: a render object of a layer, drawn through its mapping from its own coordinates to
// the layer's. This is the part of the render object that the tiled-image tools need: the
// mapping and a name for display.
#pragma once

#include <string>

#include "qelz/geometry/QelZMapping2.h"

class QelZBSBase {
public:
    QelZBSBase() = default;
    virtual ~QelZBSBase();
    QelZBSBase(const QelZBSBase&) = delete;
    QelZBSBase& operator=(const QelZBSBase&) = delete;

    // A copy of the object's mapping; with a parent mapping, the object's mapping followed by
    // the parent's.
    virtual QelZMapping2 GetMapping(const QelZMapping2* parent) const;
    // Replaces the object's mapping (the parent is accepted for the callers' sake and not used).
    virtual void SetMapping(const QelZMapping2& mapping, const QelZMapping2* parent);

    // The display name (UTF-8); null sets an empty one.
    void SetName(const char* name) { m_Name = name ? name : ""; }
    const char* GetName() const noexcept { return m_Name.c_str(); }

private:
    QelZMapping2 m_Mapping;
    std::string m_Name;
};
