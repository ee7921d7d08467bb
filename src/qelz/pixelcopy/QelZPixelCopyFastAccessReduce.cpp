// Reduction of a fast-access table for developments at 1/f size, and the update rectangle.
#include <algorithm>
#include <new>
#include <vector>

#include "qelz/pixelcopy/QelZPixelCopyFastAccess.h"
#include "qelz/pixelcopy/QelZPixelCopyPacked.h"
#include "qelz/runtime/QelZProgress.h"

using namespace qelzpixelcopy;
using FastAccess = QelZPixelCopyMgr::QelZPixelCopyFastAccess;

int16_t FastAccess::Convert4FastDevelop(int32_t factor, QelZProgress* progress) {
    if (factor < 2) return 0;
    const uint8_t* oldData = GetData();
    const int32_t oldSize = GetDataSize();
    if (!oldData || oldSize < 1 || !GetAccessTable() || m_nColumns < 1 || m_nRows < 1) return 0;

    const int32_t newColumns = (m_nColumns + factor - 1) / factor;
    const int32_t newRows = (m_nRows + factor - 1) / factor;
    QelZPixelCopyAccessTable table;
    int32_t* offsets = table.New(newColumns * newRows, 1);
    if (!offsets) return -1;
    QelZObjContainer<QelZPixelCopyFastAccessElm> data(new (std::nothrow) QelZPixelCopyFastAccessElm());
    if (!data.Get() || !data->NewFunc(oldSize, 1)) return -1;
    uint8_t* out = data->GetData();

    constexpr int32_t kSlots = kBlockWidth * kBlockHeight;
    std::vector<const uint8_t*> slots(kSlots);
    int32_t pos = 0, blockCount = 0, elementCount = 0;
    int32_t minC = INT32_MAX, minR = INT32_MAX, maxC = -1, maxR = -1;
    QelZCacheManKey tableKey;
    for (int32_t r = m_nFirstRow / factor; r < newRows; ++r) {
        for (int32_t c = m_nFirstColumn / factor; c < newColumns; ++c) {
            if (progress && progress->IsCancel()) return 1;
            const int32_t left = c * kBlockWidth, top = r * kBlockHeight;
            std::fill(slots.begin(), slots.end(), nullptr);
            bool any = false;
            for (int32_t d = 0; d < factor; ++d) {
                for (int32_t e = 0; e < factor; ++e) {
                    const uint8_t* h = GetPixelCopyDataPtr(factor * c + e, factor * r + d);
                    if (!h) continue;
                    RecordWalker walk(h);
                    while (const uint8_t* rec = walk.Next()) {
                        const int32_t sx = Get16(rec) / factor - left, sy = Get16(rec + 2) / factor - top;
                        // A record outside its old block cannot land in this one's slots.
                        if (sx < 0 || sy < 0 || sx >= kBlockWidth || sy >= kBlockHeight) continue;
                        const uint8_t*& slot = slots[size_t(sy * kBlockWidth + sx)];
                        if (!slot) {
                            slot = rec;
                            any = true;
                        }
                    }
                }
            }
            if (!any) continue;
            const int32_t headerPos = pos;
            offsets[c + r * newColumns] = pos;
            pos += kHeaderBytes;
            int32_t records = 0;
            QelZCacheManKey blockKey;
            for (int32_t sy = 0; sy < kBlockHeight; ++sy) {
                if (progress && progress->IsCancel()) return 1;
                for (int32_t sx = 0; sx < kBlockWidth; ++sx) {
                    const uint8_t* rec = slots[size_t(sy * kBlockWidth + sx)];
                    if (!rec) continue;
                    // The reduced record is never longer than the old one.
                    uint8_t* w = out + pos;
                    Put16(w, left + sx);
                    Put16(w + 2, top + sy);
                    const int32_t ns = RecordSources(rec);
                    int32_t written = 0;
                    for (int32_t k = 0; k < ns; ++k) {
                        const uint8_t* s = rec + 6 + 6 * k;
                        const int32_t x = Get16(s) / factor, y = Get16(s + 2) / factor;
                        const int16_t weight = Get16(s + 4);
                        uint8_t* last = w + 6 + 6 * (written - 1);
                        if (written > 0 && Get16(last) == x && Get16(last + 2) == y) {
                            // Merged weights stay at the 16-bit limits instead of wrapping.
                            const int32_t sum = int32_t(Get16(last + 4)) + weight;
                            Put16(last + 4, std::max(-32768, std::min(32767, sum)));
                            continue;
                        }
                        uint8_t* o = w + 6 + 6 * written;
                        Put16(o, x);
                        Put16(o + 2, y);
                        Put16(o + 4, weight);
                        ++written;
                    }
                    Put16(w + 4, written);
                    KeyAppendRecord(blockKey, w);
                    pos += 6 + 6 * written;
                    ++records;
                }
            }
            PutHeader(out + headerPos, records, pos - headerPos, blockKey);
            tableKey += blockKey;
            ++blockCount;
            elementCount += records;
            minC = std::min(minC, c);
            minR = std::min(minR, r);
            maxC = std::max(maxC, c);
            maxR = std::max(maxR, r);
        }
    }
    if (blockCount == 0) {
        // Nothing left (only removal markers or empty blocks): an empty table of the same kind.
        const uint8_t delta = m_bDelta;
        MakeEmpty();
        m_bDelta = delta;
        m_UpdateRect = QelZRect();
        m_BaseKey = QelZCacheManKey();
        return 0;
    }
    if (pos < oldSize && !data->ReallocFunc(pos)) return -10003;
    // The grid ends at the last block written; the offset table keeps the reduced grid's width,
    // so it is rebuilt when the grid shrinks.
    const int32_t columns = maxC + 1, rows = maxR + 1;
    QelZPixelCopyAccessTable finalTable;
    int32_t* finalOffsets = offsets;
    if (columns != newColumns || rows != newRows) {
        finalOffsets = finalTable.New(columns * rows, 1);
        if (!finalOffsets) return -1;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) finalOffsets[c + r * columns] = offsets[c + r * newColumns];
    } else {
        finalTable = table;
    }
    const uint8_t delta = m_bDelta;
    Install(data.Get(), finalTable.Get(), columns, rows, minC, minR, blockCount, elementCount, tableKey, delta);
    return 0;
}

QelZRect FastAccess::GetUpdateRect(const QelZPixelCopyFastAccess* other) const {
    if (!other)
        return QelZRect(m_nFirstColumn * kBlockWidth, m_nFirstRow * kBlockHeight, m_nColumns * kBlockWidth,
                        m_nRows * kBlockHeight);
    const QelZRect& mine = m_UpdateRect;
    if (other->m_Key == m_BaseKey && mine.right > mine.left && mine.bottom > mine.top) return mine;
    const QelZRect& theirs = other->m_UpdateRect;
    if (m_Key == other->m_BaseKey && theirs.right > theirs.left && theirs.bottom > theirs.top) return theirs;

    QelZRect answer;
    bool empty = true;
    const int32_t r0 = std::min(m_nFirstRow, other->m_nFirstRow), r1 = std::max(m_nRows, other->m_nRows);
    const int32_t c0 = std::min(m_nFirstColumn, other->m_nFirstColumn), c1 = std::max(m_nColumns, other->m_nColumns);
    for (int32_t r = r0; r < r1; ++r) {
        for (int32_t c = c0; c < c1; ++c) {
            const uint8_t* a = GetPixelCopyDataPtr(c, r);
            const uint8_t* b = other->GetPixelCopyDataPtr(c, r);
            if (!a && !b) continue;
            if (a && b && BlockKey1(a) == BlockKey1(b) && BlockKey2(a) == BlockKey2(b)) continue;
            const QelZRect cell(c * kBlockWidth, r * kBlockHeight, c * kBlockWidth + kBlockWidth,
                                r * kBlockHeight + kBlockHeight);
            if (empty) {
                answer = cell;
                empty = false;
            } else {
                answer.left = std::min(answer.left, cell.left);
                answer.top = std::min(answer.top, cell.top);
                answer.right = std::max(answer.right, cell.right);
                answer.bottom = std::max(answer.bottom, cell.bottom);
            }
        }
    }
    return answer;
}
