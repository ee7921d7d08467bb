// Deltas between fast-access tables and incremental updates. A delta table (delta flag 1) holds,
// for each changed cell, the cell's new block or a removal marker (a header alone: element count
// 1 when made here, 0 when read back from the text form; byte size 16; key words 0). Unchanged
// blocks are copied as whole byte ranges with their stored keys; changed blocks are found by
// comparing block keys, never elements.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"

using namespace qelzpixelcopy;
using FastAccess = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

namespace {

// Collects the blocks of a new data buffer: positions, bounds, counts and the table key.
struct Assembler {
    QelZObjContainer<QelZPixelCopyMgr::QelZPixelCopyFastAccessElm> data;
    uint8_t* out = nullptr;
    int32_t size = 0;
    int32_t pos = 0;
    std::vector<FastAccess::_BUFFER_POS_ELM> placed;
    int32_t elementCount = 0;
    int32_t minC = INT32_MAX, minR = INT32_MAX, maxC = -1, maxR = -1;
    QelZCacheManKey key;

    bool Allocate(int32_t bytes) {
        data = new (std::nothrow) QelZPixelCopyMgr::QelZPixelCopyFastAccessElm();
        if (!data.Get() || !data->NewFunc(bytes, 1)) return false;
        out = data->GetData();
        size = bytes;
        return true;
    }
    // Space for a block of the given size at the write position; null when it would not fit.
    uint8_t* Reserve(int32_t column, int32_t row, int32_t bytes) {
        if (bytes < kHeaderBytes || int64_t(pos) + bytes > size) return nullptr;
        placed.push_back({column, row, pos});
        minC = std::min(minC, column);
        minR = std::min(minR, row);
        maxC = std::max(maxC, column);
        maxR = std::max(maxR, row);
        return out + pos;
    }
    // Accounts for the block just written at the last reserved position.
    void Commit(const uint8_t* header) {
        KeyAppendBlock(key, header);
        elementCount += BlockCount(header);
        pos += BlockSize(header);
    }
    bool Copy(int32_t column, int32_t row, const uint8_t* header) {
        uint8_t* w = Reserve(column, row, BlockSize(header));
        if (!w) return false;
        std::memcpy(w, header, size_t(BlockSize(header)));
        Commit(w);
        return true;
    }
    // Installs the assembled blocks into table; false without memory (table unchanged).
    bool InstallInto(FastAccess& table) {
        const int32_t columns = maxC + 1, rows = maxR + 1;
        QelZPixelCopyMgr::QelZPixelCopyAccessTable offsets;
        int32_t* t = offsets.New(columns * rows, 1);
        if (!t) return false;
        for (const auto& p : placed) t[p.column + p.row * columns] = p.offset;
        const QelZRect rect = table.m_UpdateRect;
        const QelZCacheManKey base = table.m_BaseKey;
        table.Install(data.Get(), offsets.Get(), columns, rows, minC, minR, int32_t(placed.size()), elementCount, key,
                      table.m_bDelta);
        table.m_UpdateRect = rect;
        table.m_BaseKey = base;
        return true;
    }
};

// Empties the table's content, keeping its delta flag, update rectangle and base key.
void EmptyContent(FastAccess& table) {
    const QelZRect rect = table.m_UpdateRect;
    const QelZCacheManKey base = table.m_BaseKey;
    table.Install(nullptr, nullptr, 0, 0, 0, 0, 0, 0, QelZCacheManKey(), table.m_bDelta);
    table.m_UpdateRect = rect;
    table.m_BaseKey = base;
}

// Starts rebuilding table's data as newSize bytes: -1 when that exceeds 32 bits or memory runs
// out, 1 when nothing is left (the table's content is emptied), 0 with as ready to fill.
int16_t StartRebuild(FastAccess& table, int64_t newSize, Assembler& as) {
    if (newSize > INT32_MAX) return -1;
    if (newSize < 1) {
        EmptyContent(table);
        return 1;
    }
    return as.Allocate(int32_t(newSize)) ? 0 : -1;
}

}  // namespace

QelZPixelCopyMgr::QelZPixelCopyFastAccess* FastAccess::CreateDeltaFastAccess(const QelZPixelCopyFastAccess* base) const {
    if (!base || base->m_bDelta != m_bDelta) return nullptr;
    if (m_Key == base->m_Key) {
        auto* empty = new (std::nothrow) QelZPixelCopyFastAccess();
        if (empty) empty->m_bDelta = 1;
        return empty;
    }
    const int32_t r0 = std::min(m_nFirstRow, base->m_nFirstRow), r1 = std::max(m_nRows, base->m_nRows);
    const int32_t c0 = std::min(m_nFirstColumn, base->m_nFirstColumn), c1 = std::max(m_nColumns, base->m_nColumns);
    auto changed = [&](int32_t c, int32_t r, const uint8_t** mine) {
        const uint8_t* a = GetPixelCopyDataPtr(c, r);
        const uint8_t* b = base->GetPixelCopyDataPtr(c, r);
        *mine = a;
        if (!a && !b) return false;
        return !(a && b && BlockKey1(a) == BlockKey1(b) && BlockKey2(a) == BlockKey2(b));
    };
    int64_t total = 0;
    int32_t cells = 0;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t* a;
            if (!changed(c, r, &a)) continue;
            ++cells;
            total += a ? BlockSize(a) : kHeaderBytes;
        }
    if (cells == 0 || total > INT32_MAX) return nullptr;

    Assembler as;
    if (!as.Allocate(int32_t(total))) return nullptr;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t* a;
            if (!changed(c, r, &a)) continue;
            if (a) {
                if (!as.Copy(c, r, a)) return nullptr;
            } else {
                uint8_t* w = as.Reserve(c, r, kHeaderBytes);
                if (!w) return nullptr;
                PutHeader(w, 1, kHeaderBytes, QelZCacheManKey());
                as.Commit(w);
            }
        }
    auto* delta = new (std::nothrow) QelZPixelCopyFastAccess();
    if (!delta) return nullptr;
    delta->m_bDelta = 1;
    if (!as.InstallInto(*delta)) {
        delete delta;
        return nullptr;
    }
    return delta;
}

int16_t FastAccess::Update(const QelZPixelCopyFastAccess* other) {
    if (!other) return -1;
    if (!other->m_bDelta) return Set(*other, 1, nullptr, 0);
    // A delta without blocks changes nothing. A delta whose blocks are all removal markers read
    // back from text (element count 0) is applied like any other.
    if (other->m_nBlockCount < 1 || other == this) return 0;

    int64_t added = 0, removed = 0;
    int32_t newBlocks = 0, replaced = 0;
    for (int32_t r = other->m_nFirstRow; r < other->m_nRows; ++r)
        for (int32_t c = other->m_nFirstColumn; c < other->m_nColumns; ++c) {
            const uint8_t* d = other->GetPixelCopyDataPtr(c, r);
            if (!d) continue;
            if (BlockSize(d) > kHeaderBytes) {
                added += BlockSize(d);
                ++newBlocks;
            }
            if (const uint8_t* mine = GetPixelCopyDataPtr(c, r)) {
                removed += BlockSize(mine);
                ++replaced;
            }
        }
    const int64_t newSize = int64_t(GetDataSize()) + added - removed;
    const int32_t expected = m_nBlockCount + newBlocks - replaced;
    Assembler as;
    if (const int16_t st = StartRebuild(*this, newSize, as)) return st > 0 ? 0 : -1;
    const int32_t r0 = std::min(m_nFirstRow, other->m_nFirstRow), r1 = std::max(m_nRows, other->m_nRows);
    const int32_t c0 = std::min(m_nFirstColumn, other->m_nFirstColumn), c1 = std::max(m_nColumns, other->m_nColumns);
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t* d = other->GetPixelCopyDataPtr(c, r);
            const uint8_t* src = d ? (BlockSize(d) > kHeaderBytes ? d : nullptr) : GetPixelCopyDataPtr(c, r);
            if (src && !as.Copy(c, r, src)) return -1;
        }
    if (int32_t(as.placed.size()) != expected || as.pos != newSize) return -1;
    return as.InstallInto(*this) ? 0 : -1;
}

int16_t FastAccess::Update(const QelZListTemplate<QelZPixelCopyInterface>* list) {
    if (!list) return 0;
    const int32_t items = list->GetNum();
    int64_t added = 0, removed = 0;
    int32_t newBlocks = 0, replaced = 0;
    int32_t r0 = m_nFirstRow, r1 = m_nRows, c0 = m_nFirstColumn, c1 = m_nColumns;
    std::vector<std::pair<int32_t, int32_t>> cells;
    cells.reserve(size_t(std::max(items, 0)));
    for (int32_t i = 0; i < items; ++i) {
        const QelZPixelCopyInterface* item = list->Get(i);
        if (!item || item->x < 0 || item->y < 0) return -1;
        const int32_t c = item->x / kBlockWidth, r = item->y / kBlockHeight;
        cells.emplace_back(c, r);
        r0 = std::min(r0, r);
        c0 = std::min(c0, c);
        r1 = std::max(r1, r + 1);
        c1 = std::max(c1, c + 1);
        if (!item->entries || item->entries->empty()) continue;
        for (const auto& e : *item->entries) {
            const int32_t n = e.sources ? e.sources->GetNum() : 0;
            if (n < 1 || n > 32767) return -1;
            added += 6 + 6 * int64_t(n);
        }
        added += kHeaderBytes;
        ++newBlocks;
    }
    for (const auto& cell : cells)
        if (const uint8_t* mine = GetPixelCopyDataPtr(cell.first, cell.second)) {
            removed += BlockSize(mine);
            ++replaced;
        }
    const int64_t newSize = int64_t(GetDataSize()) + added - removed;
    const int32_t expected = m_nBlockCount + newBlocks - replaced;
    Assembler as;
    if (const int16_t st = StartRebuild(*this, newSize, as)) return st > 0 ? 0 : -1;
    int32_t next = 0;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            if (next < items && cells[size_t(next)].first == c && cells[size_t(next)].second == r) {
                const QelZPixelCopyInterface* item = list->Get(next++);
                if (!item) return -1;
                if (!item->entries || item->entries->empty()) continue;
                int64_t bytes = kHeaderBytes;
                for (const auto& e : *item->entries) bytes += 6 + 6 * int64_t(e.sources->GetNum());
                if (bytes > INT32_MAX) return -1;
                uint8_t* w = as.Reserve(c, r, int32_t(bytes));
                if (!w) return -1;
                int32_t p = kHeaderBytes;
                QelZCacheManKey blockKey;
                for (const auto& e : *item->entries) {
                    uint8_t* rec = w + p;
                    const int32_t n = e.sources->GetNum();
                    Put16(rec, e.x);
                    Put16(rec + 2, e.y);
                    Put16(rec + 4, n);
                    for (int32_t k = 0; k < n; ++k) {
                        QelZPixelCopyElm::_QELZPIXELCOPY_SOURCE s;
                        if (!e.sources->GetAt(k, &s)) return -1;
                        Put16(rec + 6 + 6 * k, s.x);
                        Put16(rec + 8 + 6 * k, s.y);
                        Put16(rec + 10 + 6 * k, s.weight);
                    }
                    KeyAppendRecord(blockKey, rec);
                    p += 6 + 6 * n;
                }
                PutHeader(w, int32_t(item->entries->size()), p, blockKey);
                as.Commit(w);
                continue;
            }
            if (const uint8_t* mine = GetPixelCopyDataPtr(c, r))
                if (!as.Copy(c, r, mine)) return -1;
        }
    // Items out of row-major order, or two for one block, are never all reached.
    if (next != items || int32_t(as.placed.size()) != expected || as.pos != newSize) return -1;
    return as.InstallInto(*this) ? 0 : -1;
}
