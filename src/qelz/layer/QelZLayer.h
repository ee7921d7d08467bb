// QelZLayer: an ordered stack of render objects (QelZBSBase), drawn from the bottom (position
// 0) up. The layer owns its render objects and deletes them with itself. A layer is itself a
// list element, so that a layer list (QelZLayerList) can hold layers.
//
// Positions naming an existing object: 0 .. count-1, -2 the top, -1 the active position, -3
// the one above the active position. Insertion positions: 0 .. count, -2 above the top, -1
// the active position, -3 the active position plus one (0 without an active position).
//
// This build holds the stack itself: access by position and insertion. Update areas and the
// sharing of equal image data between render objects are not computed yet: InsertLayer accepts
// an update list and an optimise flag and adds no area and shares nothing.
//
// No lock of its own: one thread changes a layer at a time.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZList.h"

class QelZBSBase;
class QelZMapping2;
class QelZRectList;
class QelZTccbSaveTbl;

// A position that names no render object, or an insertion position outside 0 .. count.
constexpr int16_t kQelZLayerErrPosition = -21000;

class QelZLayer : public QelZListElement {
public:
    // Insertion positions besides an index.
    static constexpr int32_t kInsertAtEnd = -2;
    static constexpr int32_t kInsertAtCurrent = -1;
    static constexpr int32_t kInsertAfterCurrent = -3;

    QelZLayer() noexcept = default;
    // Deletes the render objects, bottom first.
    ~QelZLayer() override;
    QelZLayer(const QelZLayer&) = delete;
    QelZLayer& operator=(const QelZLayer&) = delete;

    // The render object at a position, or null when the position names none. It stays the
    // layer's.
    QelZBSBase* GetLayer(int32_t position) const;
    // The number of render objects.
    int32_t GetLayerCount() const noexcept { return m_BSList.GetNum(); }
    // The active position, -1 when there is none.
    int32_t GetCurrent() const noexcept { return m_nCurrent; }
    // Makes the object at position active (-1: none); false for a position naming no object.
    bool SetCurrent(int32_t position) noexcept {
        if (position < -1 || position >= GetLayerCount()) return false;
        m_nCurrent = position;
        return true;
    }

    // Inserts object at an insertion position; on success the layer owns it. kQelZLayerErrPosition
    // for a position outside the stack, -1 for a null object or one that is in a list already
    // (it stays the caller's in both cases). The active position does not change.
    int16_t InsertLayer(QelZBSBase* object, int32_t position, QelZRectList* changed, const QelZMapping2* mapping,
                        uint8_t optimise, QelZTccbSaveTbl* table);

    QelZList m_BSList;        // the render objects, bottom first; deleted by the layer
    int32_t m_nCurrent = -1;  // the active position, -1 for none
};
