// QelZLayer: an ordered stack of render objects, which it owns, with a current object. This is
// the part of the layer that the tiled-image tools need: inserting by position and reaching
// the objects by index.
#pragma once

#include <cstdint>
#include <vector>

class QelZBSBase;
class QelZMapping2;
class QelZRectList;
class QelZTccbSaveTbl;

class QelZLayer {
public:
    // Insert positions besides an index.
    static constexpr int32_t kInsertAtEnd = -2;
    static constexpr int32_t kInsertAtCurrent = -1;
    static constexpr int32_t kInsertAfterCurrent = -3;
    // A position out of range.
    static constexpr int16_t kErrPosition = -21000;

    QelZLayer() = default;
    ~QelZLayer();
    QelZLayer(const QelZLayer&) = delete;
    QelZLayer& operator=(const QelZLayer&) = delete;

    // Inserts object at position (an index 0 to count, or one of the kInsert... values; after
    // the current object means at the start when there is none) and takes it over. The current
    // object stays current. kErrPosition, with object not taken over, for a position that is
    // negative after that or beyond the end, or a null object. changed, mapping, the flag and
    // table are accepted for the callers' sake and not used by this form.
    int16_t InsertLayer(QelZBSBase* object, int32_t position, QelZRectList* changed, const QelZMapping2* mapping,
                        uint8_t flag, QelZTccbSaveTbl* table);

    int32_t GetNum() const noexcept { return int32_t(m_Objects.size()); }
    // The object at index (0 upwards), or null.
    QelZBSBase* GetLayer(int32_t index) const noexcept;
    // The index of the current object, -1 when there is none.
    int32_t GetCurrent() const noexcept { return m_nCurrent; }
    // Makes the object at index current (-1: none); false for an index out of range.
    bool SetCurrent(int32_t index) noexcept;

private:
    std::vector<QelZBSBase*> m_Objects;
    int32_t m_nCurrent = -1;
};
