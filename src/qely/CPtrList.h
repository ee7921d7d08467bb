// CPtrList: a list of untyped pointers that it does not own. Positions are 1-based item
// indexes; position 0 means "none". One thread at a time.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "qely/CObject.h"

class CPtrList : public CObject {
public:
    // The block size is not used.
    explicit CPtrList(int blockSize = 10);
    ~CPtrList() override = default;

    int GetCount() const noexcept { return int(m_Items.size()); }
    // Appends p; returns its position.
    int32_t AddTail(void* p);
    // 1 when the list is not empty, otherwise 0.
    int32_t GetHeadPosition() const noexcept { return m_Items.empty() ? 0 : 1; }
    // The element at position, which advances to the next element (0 after the last). With
    // position 0, or one outside the list, returns null and sets position to 0.
    void* GetNext(int32_t& position) const noexcept;
    // Removes the element at position (nothing for a position outside the list).
    void RemoveAt(int32_t position);
    // The position of the first element equal to p from position start on (0: from the first);
    // 0 when none.
    int32_t Find(void* p, int32_t start = 0) const noexcept;

private:
    std::vector<void*> m_Items;
};
