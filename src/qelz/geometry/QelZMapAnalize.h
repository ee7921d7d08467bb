// A map of the labelled byte ranges of a file: entries (offset, length, label) in ascending order
// of offset, entries with equal offsets in the order they were added. Ranges may overlap or leave
// gaps; the map neither merges, splits nor rejects them. A map is filled and read by one thread.
#pragma once

#include <cstdint>

#include "qelz/runtime/QelZListTemplate.h"
#include "qelz/runtime/QelZString.h"

class QelZMapAnalizeElement {
public:
    QelZMapAnalizeElement() = default;
    QelZMapAnalizeElement(int32_t offset, int32_t length, const char* label)
        : m_nOffset(offset), m_nLength(length), m_Label(label) {}

    int32_t GetOffset() const noexcept { return m_nOffset; }
    int32_t GetLength() const noexcept { return m_nLength; }
    const QelZString& GetLabel() const noexcept { return m_Label; }

private:
    int32_t m_nOffset = 0;
    int32_t m_nLength = 0;
    QelZString m_Label;
};

class QelZMapAnalize {
public:
    // Inserts a range after every range with a smaller or equal offset; a null label is stored
    // as an empty one. 0, or -10202 when the insertion position cannot be reached.
    int16_t AddMap(int32_t offset, int32_t length, const char* label);
    // Removes the first range that starts at offset and, when length >= 0, has that length.
    // 0, or -1 when none matches.
    int16_t DelMap(int32_t offset, int32_t length);

    int32_t GetNum() const noexcept { return m_List.GetNum(); }
    // The entry at index, or null outside 0 to count-1.
    const QelZMapAnalizeElement* Get(int32_t index) const noexcept { return m_List.Get(index); }
    const QelZListTemplate<QelZMapAnalizeElement>& GetList() const noexcept { return m_List; }

private:
    QelZListTemplate<QelZMapAnalizeElement> m_List;
};
