#include "qelz/tccb/QelZTccbBlock.h"

#include <algorithm>
#include <new>

#include "qelz/vm/QelZMemVirtual.h"

namespace {

// A new array of n handles, all -1; null when it cannot be had.
int32_t* NewHandles(int64_t n) noexcept {
    if (n <= 0 || n > INT32_MAX) return nullptr;
    int32_t* p = new (std::nothrow) int32_t[size_t(n)];
    if (p) std::fill(p, p + n, -1);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QelZTccbBlockLine

void QelZTccbBlockLine::Clear() noexcept {
    delete[] m_pHandle;
    m_pHandle = nullptr;
    m_nNum = 0;
    m_nFirstColumn = 0;
}

int16_t QelZTccbBlockLine::SetBlock(int32_t column, int32_t handle) {
    if (m_nNum == 0) {
        int32_t* p = NewHandles(1);
        if (!p) return kQelZVMErrNoMemory;
        delete[] m_pHandle;
        m_pHandle = p;
        m_nFirstColumn = column;
        m_nNum = 1;
    } else {
        const int64_t first = m_nFirstColumn;
        const int64_t last = first + m_nNum - 1;
        if (column < first || column > last) {
            const int64_t newFirst = std::min<int64_t>(first, column);
            const int64_t newLast = std::max<int64_t>(last, column);
            int32_t* p = NewHandles(newLast - newFirst + 1);
            if (!p) return kQelZVMErrNoMemory;
            std::copy(m_pHandle, m_pHandle + m_nNum, p + (first - newFirst));
            delete[] m_pHandle;
            m_pHandle = p;
            m_nFirstColumn = int32_t(newFirst);
            m_nNum = int32_t(newLast - newFirst + 1);
        }
    }
    m_pHandle[int64_t(column) - m_nFirstColumn] = handle;
    return 0;
}

int16_t QelZTccbBlockLine::Dup(QelZMemVirtual* store, const QelZTccbBlockLine& src) {
    if (src.m_nNum == 0) return 0;
    return Dup(store, src, src.m_nFirstColumn, int32_t(int64_t(src.m_nFirstColumn) + src.m_nNum - 1));
}

int16_t QelZTccbBlockLine::Dup(QelZMemVirtual* store, const QelZTccbBlockLine& src, int32_t first,
                               int32_t last) {
    Clear();
    if (src.m_nNum == 0) return 0;
    const int64_t from = std::max<int64_t>(first, src.m_nFirstColumn);
    const int64_t to = std::min<int64_t>(last, int64_t(src.m_nFirstColumn) + src.m_nNum - 1);
    // An empty range gives a row of no cells that keeps the first column asked for.
    m_nFirstColumn = int32_t(from);
    if (to < from) return 0;
    const int64_t n = to - from + 1;
    m_pHandle = NewHandles(n);
    if (!m_pHandle) return kQelZVMErrNoMemory;
    m_nNum = int32_t(n);
    const int32_t* s = src.m_pHandle + (from - src.m_nFirstColumn);
    for (int64_t i = 0; i < n; ++i) {
        if (s[i] < 0) continue;
        const int32_t h = store->Dup(s[i]);
        if (h < 0) return int16_t(h);
        m_pHandle[i] = h;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// QelZTccbBlock

void QelZTccbBlock::Clear() noexcept {
    delete[] m_pLine;
    m_pLine = nullptr;
    m_nRowNum = 0;
    m_nFirstRow = 0;
}

bool QelZTccbBlock::HasNoBlock() const noexcept {
    for (int32_t r = 0; r < m_nRowNum; ++r) {
        const QelZTccbBlockLine& line = m_pLine[r];
        for (int32_t c = 0; c < line.m_nNum; ++c)
            if (line.m_pHandle[c] >= 0) return false;
    }
    return true;
}

int16_t QelZTccbBlock::SetBlock(int32_t column, int32_t row, int32_t handle) {
    if (m_nRowNum == 0) {
        QelZTccbBlockLine* p = new (std::nothrow) QelZTccbBlockLine[1];
        if (!p) return kQelZVMErrNoMemory;
        if (int16_t st = p[0].SetBlock(column, handle)) {
            delete[] p;
            return st;
        }
        delete[] m_pLine;
        m_pLine = p;
        m_nFirstRow = row;
        m_nRowNum = 1;
        return 0;
    }
    const int64_t first = m_nFirstRow;
    const int64_t last = first + m_nRowNum - 1;
    if (row >= first && row <= last) return m_pLine[int64_t(row) - first].SetBlock(column, handle);

    // Rows are added before or after: the old rows move unchanged into a larger array.
    const int64_t newFirst = std::min<int64_t>(first, row);
    const int64_t newLast = std::max<int64_t>(last, row);
    const int64_t n = newLast - newFirst + 1;
    if (n > INT32_MAX) return kQelZVMErrNoMemory;
    QelZTccbBlockLine* p = new (std::nothrow) QelZTccbBlockLine[size_t(n)];
    if (!p) return kQelZVMErrNoMemory;
    // The cell of the new row first, so that a failure leaves the table as it was.
    if (int16_t st = p[int64_t(row) - newFirst].SetBlock(column, handle)) {
        delete[] p;
        return st;
    }
    for (int64_t i = 0; i < m_nRowNum; ++i) {
        QelZTccbBlockLine& from = m_pLine[i];
        QelZTccbBlockLine& to = p[first - newFirst + i];
        to.m_nFirstColumn = from.m_nFirstColumn;
        to.m_nNum = from.m_nNum;
        to.m_pHandle = from.m_pHandle;
        from.m_pHandle = nullptr;
        from.m_nNum = 0;
    }
    delete[] m_pLine;
    m_pLine = p;
    m_nFirstRow = int32_t(newFirst);
    m_nRowNum = int32_t(n);
    return 0;
}

int16_t QelZTccbBlock::Dup(QelZMemVirtual* store, const QelZTccbBlock& src) {
    Clear();
    if (src.m_nRowNum == 0) return 0;
    m_pLine = new (std::nothrow) QelZTccbBlockLine[size_t(src.m_nRowNum)];
    if (!m_pLine) return kQelZVMErrNoMemory;
    m_nFirstRow = src.m_nFirstRow;
    m_nRowNum = src.m_nRowNum;
    for (int32_t r = 0; r < m_nRowNum; ++r)
        if (int16_t st = m_pLine[r].Dup(store, src.m_pLine[r])) return st;
    return 0;
}

int16_t QelZTccbBlock::Dup(QelZMemVirtual* store, const QelZTccbBlock& src, const _QELZRECT& blocks) {
    Clear();
    const int64_t from = std::max<int64_t>(src.m_nFirstRow, blocks.top);
    const int64_t to = std::min<int64_t>(int64_t(src.m_nFirstRow) + src.m_nRowNum - 1, int64_t(blocks.bottom) - 1);
    if (src.m_nRowNum == 0 || to < from) {
        m_nFirstRow = int32_t(std::max<int64_t>(from, INT32_MIN));
        return 0;
    }
    const int64_t n = to - from + 1;
    m_pLine = new (std::nothrow) QelZTccbBlockLine[size_t(n)];
    if (!m_pLine) return kQelZVMErrNoMemory;
    m_nFirstRow = int32_t(from);
    m_nRowNum = int32_t(n);
    // A rectangle whose right edge is at its left gives rows without cells.
    const int64_t last = int64_t(blocks.right) - 1;
    for (int64_t r = 0; r < n; ++r) {
        const QelZTccbBlockLine& line = src.m_pLine[from - src.m_nFirstRow + r];
        if (last < blocks.left) {
            m_pLine[r].m_nFirstColumn = std::max(blocks.left, line.m_nFirstColumn);
            continue;
        }
        if (int16_t st = m_pLine[r].Dup(store, line, blocks.left, int32_t(last))) return st;
    }
    return 0;
}
