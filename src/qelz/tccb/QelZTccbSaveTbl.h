// QelZTccbSaveTbl: lets the images written to or read from one container file store each
// distinct store block once. While images are written it maps every store block (by handle) to
// the file position of the first coded copy of it, so that a second occurrence is written as a
// reference; while they are read it maps every such position to the store block made from it,
// so that references become shared blocks again. It also remembers where layer image elements
// were stored. Block sharing in the store renames merged blocks here (ModifyHandle), so that a
// block merged after it was written is still found under its survivor's handle.
//
// Entries stay in the order of insertion and are never removed; every search is linear from the
// first entry, so the earliest entry wins. A table belongs to the one caller that writes or reads
// a container file, from its first record to its last; it takes no lock.
#pragma once

#include <cstdint>

#include "qelz/vm/QelZMemVirtualHandleMap.h"

class QelZMemAlloc;
class QelZTccbElement;

class QelZTccbSaveTbl : public QelZMemVirtualHandleMap {
public:
    // Growth steps of the two arrays.
    static constexpr int32_t kBlockStep = 1024;
    static constexpr int32_t kElementStep = 128;

    struct BlockEntry {
        int32_t handle;    // store block
        int32_t location;  // file position of the block's first coded part
    };
    struct ElementEntry {
        QelZTccbElement* element;
        int32_t location;
    };

    // Both tables empty; the allocator through which they grow is made here.
    QelZTccbSaveTbl();
    // Frees both arrays and the allocator.
    ~QelZTccbSaveTbl() override;
    QelZTccbSaveTbl(const QelZTccbSaveTbl&) = delete;
    QelZTccbSaveTbl& operator=(const QelZTccbSaveTbl&) = delete;

    // Results: 0, or -1 for "not found" and for "no memory" (nothing is then added).
    //
    // Appends a block entry.
    int16_t SetElement(int32_t handle, int32_t location);
    // The position of the first entry with that handle; *location is untouched when none.
    int16_t ScanLocation(int32_t handle, int32_t* location) const;
    // The handle of the first entry with that position; *handle is untouched when none.
    int16_t ScanHandle(int32_t location, int32_t* handle) const;
    // The first entry with oldHandle gets newHandle.
    int16_t ModifyHandle(int32_t oldHandle, int32_t newHandle) override;

    // Appends an element entry.
    int16_t SetElement(QelZTccbElement* element, int32_t location);
    // The element of the first entry with that position; *element is untouched when none.
    int16_t ScanTccbElement(int32_t location, QelZTccbElement** element) const;
    // The first entry with oldElement gets newElement.
    int16_t ModifyTccbElement(QelZTccbElement* oldElement, QelZTccbElement* newElement);

    // Observers.
    int32_t GetBlockNum() const noexcept { return m_nBlockNum; }
    int32_t GetBlockCapacity() const noexcept { return m_nBlockCapacity; }
    const BlockEntry* GetBlocks() const noexcept { return m_pBlocks; }
    int32_t GetElementNum() const noexcept { return m_nElementNum; }
    int32_t GetElementCapacity() const noexcept { return m_nElementCapacity; }

private:
    // Makes room for one more entry of an array of entrySize-byte entries: 0 or -1.
    int16_t Reserve(void** array, int32_t count, int32_t* capacity, int32_t step, uint32_t entrySize);

    int32_t m_nBlockNum;
    int32_t m_nBlockCapacity;
    BlockEntry* m_pBlocks;
    int32_t m_nElementNum;
    int32_t m_nElementCapacity;
    ElementEntry* m_pElements;
    QelZMemAlloc* m_pAlloc;
};
