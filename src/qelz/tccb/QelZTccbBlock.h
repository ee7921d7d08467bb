// The block table of a tiled image: rows of block handles of the section's block store. Block
// (c, r) is held when row r lies within the rows and column c within that row's cells; a cell
// holding -1, or a block outside the table, has no store block of its own and reads as the
// image's default block. The table only grows: rows and cells are never removed.
//
// Every handle >= 0 in a table holds one reference in the store. Storing a handle with SetBlock
// neither takes nor drops a reference (the caller's business); Dup takes one for every handle it
// copies. The table has no lock: its image's lock guards it.
#pragma once

#include <cstdint>

#include "qelz/geometry/QelZRect.h"

class QelZMemVirtual;

// One block row: the handles of the columns first .. first + count - 1.
class QelZTccbBlockLine {
public:
    QelZTccbBlockLine() noexcept : m_nFirstColumn(0), m_nNum(0), m_pHandle(nullptr) {}
    ~QelZTccbBlockLine() { delete[] m_pHandle; }
    QelZTccbBlockLine(const QelZTccbBlockLine&) = delete;
    QelZTccbBlockLine& operator=(const QelZTccbBlockLine&) = delete;

    // The handle of a column, -1 outside the cells held.
    int32_t GetBlock(int32_t column) const noexcept {
        // The unsigned difference is below the count exactly for the columns held, whatever the
        // signs (the cells never reach beyond the 32-bit range).
        const uint32_t i = uint32_t(column) - uint32_t(m_nFirstColumn);
        return i < uint32_t(m_nNum) ? m_pHandle[i] : -1;
    }
    // Stores handle in the cell of column, growing the row to reach it (new cells hold -1).
    // 0, or kQelZVMErrNoMemory when the row cannot grow (nothing changed).
    int16_t SetBlock(int32_t column, int32_t handle);
    // Copies src (this row must be empty), taking one store reference for every handle >= 0.
    // kQelZVMErrNoMemory, or the store's status when a reference cannot be taken: the copy then
    // holds the handles duplicated so far and -1 for the rest.
    int16_t Dup(QelZMemVirtual* store, const QelZTccbBlockLine& src);
    // The same restricted to the columns first .. last (inclusive) of src.
    int16_t Dup(QelZMemVirtual* store, const QelZTccbBlockLine& src, int32_t first, int32_t last);
    // Frees the cells without touching the store.
    void Clear() noexcept;

    int32_t m_nFirstColumn;  // index of the first block column held
    int32_t m_nNum;          // cells held
    int32_t* m_pHandle;      // m_nNum handles, null when m_nNum is 0
};

// The rows first .. first + count - 1.
class QelZTccbBlock {
public:
    QelZTccbBlock() noexcept : m_nFirstRow(0), m_nRowNum(0), m_pLine(nullptr) {}
    ~QelZTccbBlock() { delete[] m_pLine; }
    QelZTccbBlock(const QelZTccbBlock&) = delete;
    QelZTccbBlock& operator=(const QelZTccbBlock&) = delete;

    // The handle of block (column, row), -1 when the block has no store block of its own.
    int32_t GetBlock(int32_t column, int32_t row) const noexcept {
        const uint32_t i = uint32_t(row) - uint32_t(m_nFirstRow);
        return i < uint32_t(m_nRowNum) ? m_pLine[i].GetBlock(column) : -1;
    }
    // The row of a block row, or null outside the rows held.
    const QelZTccbBlockLine* GetLine(int32_t row) const noexcept {
        const uint32_t i = uint32_t(row) - uint32_t(m_nFirstRow);
        return i < uint32_t(m_nRowNum) ? m_pLine + i : nullptr;
    }
    // Stores handle in cell (column, row), growing the table as needed. 0, or
    // kQelZVMErrNoMemory when it cannot grow (nothing changed).
    int16_t SetBlock(int32_t column, int32_t row, int32_t handle);
    // Copies src whole (this table must be empty), taking one store reference per handle.
    int16_t Dup(QelZMemVirtual* store, const QelZTccbBlock& src);
    // Copies the part of src within a rectangle of block indices (right and bottom exclusive);
    // indices keep their values, and a range that comes out empty gives an empty row or table.
    int16_t Dup(QelZMemVirtual* store, const QelZTccbBlock& src, const _QELZRECT& blocks);
    // Frees every row without touching the store.
    void Clear() noexcept;
    // Whether the table holds no handle >= 0.
    bool HasNoBlock() const noexcept;

    int32_t m_nFirstRow;          // index of the first block row held
    int32_t m_nRowNum;            // rows held
    QelZTccbBlockLine* m_pLine;   // m_nRowNum rows, null when m_nRowNum is 0
};
