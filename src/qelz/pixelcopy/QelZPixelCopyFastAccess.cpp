#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"

#include <cstring>
#include <new>

#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/runtime/QelZProgress.h"

using namespace qelzpixelcopy;
using FastAccess = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

QelZPixelCopyMgr::QelZPixelCopyFastAccessElm::~QelZPixelCopyFastAccessElm() = default;
QelZPixelCopyMgr::QelZPixelCopyAccessTableElm::~QelZPixelCopyAccessTableElm() = default;

int32_t* QelZPixelCopyMgr::QelZPixelCopyAccessTable::New(int32_t count, uint8_t own) {
    auto* elm = new (std::nothrow) QelZPixelCopyAccessTableElm();
    if (!elm) return nullptr;
    int32_t* entries = elm->New(count, own);
    if (!entries) {
        delete elm;
        return nullptr;
    }
    std::memset(entries, 0xFF, size_t(count) * sizeof(int32_t));
    *this = elm;
    return entries;
}

FastAccess::QelZPixelCopyFastAccess() noexcept
    : m_nColumns(0), m_nRows(0), m_nFirstColumn(0), m_nFirstRow(0), m_nBlockCount(0), m_nElementCount(0), m_bDelta(0) {}

FastAccess::~QelZPixelCopyFastAccess() = default;

void FastAccess::MakeEmpty() {
    m_spData = static_cast<QelZPixelCopyFastAccessElm*>(nullptr);
    m_AccessTable = static_cast<QelZPixelCopyAccessTableElm*>(nullptr);
    m_nColumns = m_nRows = m_nFirstColumn = m_nFirstRow = m_nBlockCount = m_nElementCount = 0;
    m_Key = QelZCacheManKey();
}

int32_t FastAccess::GetDataSize() const noexcept {
    const QelZPixelCopyFastAccessElm* d = m_spData.Get();
    return d ? d->GetCount() : 0;
}

const uint8_t* FastAccess::GetData() const noexcept {
    const QelZPixelCopyFastAccessElm* d = m_spData.Get();
    return d ? d->GetData() : nullptr;
}

int32_t FastAccess::GetAccessTableSize() const noexcept {
    const QelZPixelCopyAccessTableElm* t = m_AccessTable.Get();
    return t ? t->GetCount() : 0;
}

const int32_t* FastAccess::GetAccessTable() const noexcept {
    const QelZPixelCopyAccessTableElm* t = m_AccessTable.Get();
    return t ? t->GetData() : nullptr;
}

bool FastAccess::HoldsData() const noexcept {
    if (m_bDelta) return true;
    return m_nColumns >= 1 && m_nRows >= 1 && m_nBlockCount >= 1 && m_nElementCount >= 1 && GetDataSize() >= 1 &&
           GetAccessTableSize() >= 1;
}

const uint8_t* FastAccess::GetPixelCopyDataPtr(int32_t column, int32_t row) const noexcept {
    if (column < 0 || row < 0 || column >= m_nColumns || row >= m_nRows) return nullptr;
    const int32_t* table = GetAccessTable();
    if (!table) return nullptr;
    const int64_t index = int64_t(column) + int64_t(row) * m_nColumns;
    if (index >= GetAccessTableSize()) return nullptr;
    const int32_t offset = table[index];
    const uint8_t* data = GetData();
    if (offset < 0 || !data) return nullptr;
    // Offsets are made by the builders; one that does not leave room for a header is no block.
    if (int64_t(offset) + kHeaderBytes > GetDataSize()) return nullptr;
    return data + offset;
}

int16_t FastAccess::Compare(const QelZPixelCopyFastAccess& other) const noexcept {
    return m_Key == other.m_Key && m_bDelta == other.m_bDelta ? 0 : -1;
}

int16_t FastAccess::Export(QelZPixelCopyElmList*, QelZProgress*) const { return -2; }

void FastAccess::Install(QelZPixelCopyFastAccessElm* data, QelZPixelCopyAccessTableElm* table, int32_t columns,
                         int32_t rows, int32_t firstColumn, int32_t firstRow, int32_t blockCount,
                         int32_t elementCount, const QelZCacheManKey& key, uint8_t deltaFlag) {
    m_spData = data;
    m_AccessTable = table;
    m_nColumns = columns;
    m_nRows = rows;
    m_nFirstColumn = firstColumn;
    m_nFirstRow = firstRow;
    m_nBlockCount = blockCount;
    m_nElementCount = elementCount;
    m_Key = key;
    m_UpdateRect = QelZRect();
    m_BaseKey = QelZCacheManKey();
    m_bDelta = deltaFlag;
}

int16_t FastAccess::Import(const QelZPixelCopyElmList& list, int32_t factor, QelZProgress* progress,
                           uint8_t deltaFlag) {
    const int32_t n = list.GetNum();
    // Pass 1: the exact size, the bounds and a check of every value that goes into 16 bits.
    int64_t total = 0;
    int32_t maxX = 0, maxY = 0, minX = INT32_MAX, minY = INT32_MAX;
    int64_t prevBlock = -1;
    bool bad = false;
    for (int32_t i = 0; i < n; ++i) {
        if (progress && progress->IsCancel()) return 1;
        const QelZPixelCopyElm* e = list.Get(i);
        if (!e || e->x < 0 || e->y < 0 || e->x > 32767 || e->y > 32767 || e->GetSrcCount() > 32767) {
            bad = true;
            continue;
        }
        const int32_t ns = e->GetSrcCount();
        if (ns > 0) total += 6 + 6 * int64_t(ns);
        if (e->x > maxX) maxX = e->x;
        if (e->y > maxY) maxY = e->y;
        if (e->x < minX) minX = e->x;
        if (e->y < minY) minY = e->y;
        const int64_t block = int64_t(e->x / kBlockWidth) + (int64_t(e->y / kBlockHeight) << 20);
        if (block != prevBlock) total += kHeaderBytes;
        prevBlock = block;
    }
    if (bad || total > INT32_MAX) return -1;
    if (total == 0) {
        MakeEmpty();
        m_UpdateRect = QelZRect();
        m_BaseKey = QelZCacheManKey();
        m_bDelta = deltaFlag;
        return 0;
    }

    QelZObjContainer<QelZPixelCopyFastAccessElm> data(new (std::nothrow) QelZPixelCopyFastAccessElm());
    if (!data.Get() || !data->NewFunc(int32_t(total), 1)) return -1;
    const int32_t columns = maxX / kBlockWidth + 1, rows = maxY / kBlockHeight + 1;
    QelZPixelCopyAccessTable table;
    int32_t* offsets = table.New(columns * rows, 1);
    if (!offsets) return -1;

    // Pass 2: headers and records.
    uint8_t* out = data->GetData();
    int32_t pos = 0, current = -1, headerPos = 0, blockElements = 0, blockCount = 0, elementCount = 0;
    QelZCacheManKey blockKey, tableKey;
    auto closeBlock = [&]() {
        PutHeader(out + headerPos, blockElements, pos - headerPos, blockKey);
        elementCount += blockElements;
        tableKey += blockKey;
        blockKey = QelZCacheManKey();
    };
    for (int32_t i = 0; i < n; ++i) {
        if (progress && progress->IsCancel()) return 1;
        const QelZPixelCopyElm* e = list.Get(i);
        if (!e) return -1;
        const int32_t cell = e->x / kBlockWidth + (e->y / kBlockHeight) * columns;
        if (cell != current) {
            // Blocks must come in row-major order: a cell seen before, or one before the current
            // cell, would give packed data (and so a table key) out of the grid's order.
            if (offsets[cell] >= 0 || cell < current) return -1;
            if (current >= 0) closeBlock();
            headerPos = pos;
            PutHeader(out + pos, 0, 0, QelZCacheManKey());
            offsets[cell] = pos;
            ++blockCount;
            pos += kHeaderBytes;
            current = cell;
            blockElements = 0;
        }
        const int32_t ns = e->GetSrcCount();
        if (ns == 0) continue;
        if (pos + 6 + 6 * int64_t(ns) > total) return -1;  // the list changed under us
        uint8_t* r = out + pos;
        Put16(r, e->x);
        Put16(r + 2, e->y);
        Put16(r + 4, ns);
        for (int32_t k = 0; k < ns; ++k) {
            QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE s;
            if (!e->sources.GetAt(k, &s) || s.x < -32768 || s.x > 32767 || s.y < -32768 || s.y > 32767) return -1;
            Put16(r + 6 + 6 * k, s.x);
            Put16(r + 8 + 6 * k, s.y);
            Put16(r + 10 + 6 * k, s.weight);
        }
        KeyAppendRecord(blockKey, r);
        pos += 6 + 6 * ns;
        ++blockElements;
    }
    closeBlock();
    if (pos != total) return -1;

    QelZPixelCopyAccessTableElm* t = table.Get();
    Install(data.Get(), t, columns, rows, minX / kBlockWidth, minY / kBlockHeight, blockCount, elementCount, tableKey,
            deltaFlag);
    if (factor >= 2) {
        const int16_t st = Convert4FastDevelop(factor, nullptr);
        if (st != 0) return st;
    }
    m_bDelta = deltaFlag;
    return 0;
}

QelZPixelCopyMgr::QelZPixelCopyFastAccess* FastAccess::CreateAnotherInstance() const {
    auto* t = new (std::nothrow) QelZPixelCopyFastAccess();
    if (!t) return nullptr;
    if (t->Set(*this, 1, nullptr, 1) != 0 || (GetData() && !t->GetData()) ||
        (GetAccessTable() && !t->GetAccessTable())) {
        delete t;
        return nullptr;
    }
    t->m_UpdateRect = QelZRect();
    return t;
}

int16_t FastAccess::Set(const QelZPixelCopyFastAccess& other, int32_t factor, QelZProgress* progress,
                        uint8_t deepCopy) {
    if (&other != this) {
        if (deepCopy) {
            const int32_t size = other.GetDataSize();
            if (other.GetData() && size > 0) {
                QelZObjContainer<QelZPixelCopyFastAccessElm> data(new (std::nothrow) QelZPixelCopyFastAccessElm());
                if (data.Get() && data->NewFunc(size, 1)) {
                    std::memcpy(data->GetData(), other.GetData(), size_t(size));
                    m_spData = data;
                } else {
                    m_spData = static_cast<QelZPixelCopyFastAccessElm*>(nullptr);
                }
            } else {
                m_spData = static_cast<QelZPixelCopyFastAccessElm*>(nullptr);
            }
            const int32_t count = other.GetAccessTableSize();
            int32_t* entries = other.GetAccessTable() && count > 0 ? m_AccessTable.New(count, 1) : nullptr;
            if (entries)
                std::memcpy(entries, other.GetAccessTable(), size_t(count) * sizeof(int32_t));
            else
                m_AccessTable = static_cast<QelZPixelCopyAccessTableElm*>(nullptr);
        } else {
            m_spData = other.m_spData;
            m_AccessTable = other.m_AccessTable;
        }
        m_nColumns = other.m_nColumns;
        m_nRows = other.m_nRows;
        m_nFirstColumn = other.m_nFirstColumn;
        m_nFirstRow = other.m_nFirstRow;
        m_nBlockCount = other.m_nBlockCount;
        m_nElementCount = other.m_nElementCount;
        m_Key = other.m_Key;
        m_bDelta = other.m_bDelta;
        m_UpdateRect = other.m_UpdateRect;
    }
    m_BaseKey = QelZCacheManKey();
    if (factor > 1) return Convert4FastDevelop(factor, progress);
    return 0;
}
