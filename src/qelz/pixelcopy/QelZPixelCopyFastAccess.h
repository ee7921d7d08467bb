// QelZPixelCopyMgr::QelZPixelCopyFastAccess: the compact, keyed form of retouching data. The
// image is cut into blocks of 48 x 85 pixels; the elements of each block are packed into one byte
// buffer (blocks in row-major grid order), and an offset table gives each grid cell's block.
//
// Packed data, native byte order. Block header, 16 bytes: element count (int32), byte size with
// the header (int32), block key words 1 and 2 (uint32). Element record, 6 + 6n bytes: destination
// x, y and n (int16 each), then n sources of x, y and weight (int16 each).
//
// Keys: a block key has, for each record, its destination x and y and then each source's x, y
// and weight appended as sign-extended 32-bit values; the table key has every block key's two
// words appended in data order. Tables with equal keys (and delta flags) have the same content.
//
// A table is changed only by the thread that owns it before it is shared; shared tables are
// read-only and every change goes through a private copy (CreateAnotherInstance). Every builder
// assembles new buffers beside the old ones and installs them only when it succeeds.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"
#include "qelz/pixelcopy/QelZPixelCopyMgr.h"
#include "qelz/runtime/QelZCacheManKey.h"
#include "qelz/runtime/QelZListTemplate.h"

class QelZProgress;
class QelZStorage;

class QelZPixelCopyMgr::QelZPixelCopyFastAccess : public QelZObjContents {
public:
    // Where a block goes while a new data buffer is assembled.
    struct _BUFFER_POS_ELM {
        int32_t column;
        int32_t row;
        int32_t offset;
    };

    QelZPixelCopyFastAccess() noexcept;
    ~QelZPixelCopyFastAccess() override;
    QelZPixelCopyFastAccess(const QelZPixelCopyFastAccess&) = delete;
    QelZPixelCopyFastAccess& operator=(const QelZPixelCopyFastAccess&) = delete;

    // The block header of cell (column, row), or null outside the grid or without a block.
    const uint8_t* GetPixelCopyDataPtr(int32_t column, int32_t row) const noexcept;
    // 0 when both key words and the delta flag are equal, else -1.
    int16_t Compare(const QelZPixelCopyFastAccess& other) const noexcept;
    // Rebuilds the table from a list in block order, reduced by factor when it is 2 or more.
    // 0; 1 cancelled; -1 for an unreadable element, a list out of block order or no memory.
    int16_t Import(const QelZPixelCopyElmList& list, int32_t factor, QelZProgress* progress, uint8_t deltaFlag);
    // Not provided: -2.
    int16_t Export(QelZPixelCopyElmList* list, QelZProgress* progress) const;
    // A new, unshared table equal to this one with copies of its buffers; update rectangle and
    // base key zero. Null without memory.
    QelZPixelCopyFastAccess* CreateAnotherInstance() const;
    // Makes this table equal to other (copying or sharing its buffers), then reduces it when
    // factor is 2 or more (that status; else 0). The base key becomes zero.
    int16_t Set(const QelZPixelCopyFastAccess& other, int32_t factor, QelZProgress* progress, uint8_t deepCopy);

    // Replaces the content by its reduction for a development at 1/factor size. 0; 1 cancelled;
    // -1 no memory; -10003 the buffer could not be shrunk. The table is unchanged unless 0.
    int16_t Convert4FastDevelop(int32_t factor, QelZProgress* progress);
    // With other null, the used area in pixels; otherwise the block-aligned bounding box of every
    // block in which the tables differ, (0, 0, 0, 0) when none.
    QelZRect GetUpdateRect(const QelZPixelCopyFastAccess* other) const;

    // The text form (section of the parameter file).
    int16_t Export(QelZStorage* storage, QelZProgress* progress) const;
    static int16_t Export(QelZStorage* storage, const QelZListTemplate<QelZPixelCopyInterface>* list);
    static int16_t Import(QelZStorage* storage, QelZPixelCopyElmList& list, uint8_t& valid, uint8_t& deltaFlag);
    int16_t Import(QelZStorage* storage, int32_t factor, QelZProgress* progress);

    // A delta table that turns base into this table; null on failure.
    QelZPixelCopyFastAccess* CreateDeltaFastAccess(const QelZPixelCopyFastAccess* base) const;
    // Merges a delta, or becomes a copy of a whole table. 0 or -1 (table unchanged).
    int16_t Update(const QelZPixelCopyFastAccess* other);
    // Merges an update list (one item per block, row-major order). 0 or -1 (table unchanged).
    int16_t Update(const QelZListTemplate<QelZPixelCopyInterface>* list);

    // Holds data: a delta, or a whole table with blocks, elements, data and an offset table.
    bool HoldsData() const noexcept;
    // Bytes of packed data.
    int32_t GetDataSize() const noexcept;
    const uint8_t* GetData() const noexcept;
    int32_t GetAccessTableSize() const noexcept;
    const int32_t* GetAccessTable() const noexcept;

    // Installs data and offset table built elsewhere (the block reader of the lossless codec),
    // with grid, counts, key and delta flag; the update rectangle and base key become zero.
    void Install(QelZPixelCopyFastAccessElm* data, QelZPixelCopyAccessTableElm* table, int32_t columns,
                 int32_t rows, int32_t firstColumn, int32_t firstRow, int32_t blockCount, int32_t elementCount,
                 const QelZCacheManKey& key, uint8_t deltaFlag);

    QelZObjContainer<QelZPixelCopyFastAccessElm> m_spData;
    QelZPixelCopyAccessTable m_AccessTable;
    int32_t m_nColumns;
    int32_t m_nRows;
    int32_t m_nFirstColumn;
    int32_t m_nFirstRow;
    int32_t m_nBlockCount;
    int32_t m_nElementCount;
    QelZCacheManKey m_Key;
    QelZRect m_UpdateRect;
    QelZCacheManKey m_BaseKey;
    uint8_t m_bDelta;

private:
    // Empties the table (no buffers, grid and counts 0, key zero).
    void MakeEmpty();
};
