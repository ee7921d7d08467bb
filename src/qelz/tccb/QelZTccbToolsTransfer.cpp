// Rectangle copies between tiled images: block-wise, line-wise with an alpha-blend method, and
// row-wise through oriented access.
#include <algorithm>
#include <cstdint>

#include "qelz/runtime/QelZBuffer.h"
#include "qelz/runtime/QelZObjContainer.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbPixelsIO.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Whether two rectangles share at least one pixel.
inline bool Overlap(int64_t l0, int64_t t0, int64_t r0, int64_t b0, int64_t l1, int64_t t1, int64_t r1,
                    int64_t b1) noexcept {
    return l0 < r1 && l1 < r0 && t0 < b1 && t1 < b0;
}

// Whether two rectangles meet: they overlap or touch along an edge or at a corner.
inline bool Meet(int64_t l0, int64_t t0, int64_t r0, int64_t b0, int64_t l1, int64_t t1, int64_t r1,
                 int64_t b1) noexcept {
    return std::max(l0, l1) <= std::min(r0, r1) && std::max(t0, t1) <= std::min(b0, b1);
}

// A duplicate of rect of an image (blocks shared, coordinates kept), made under the image's
// lock; disposed of through its section when the holder goes.
class RectDuplicate {
public:
    RectDuplicate(QelZTccb* image, const QelZRect& rect) : m_pDup(nullptr) {
        QelZTccbSection* section = image->GetSection();
        if (!section) return;
        QelZStBlock<QelZBlockSemaphore> lock(&image->GetTccbLock());
        m_pDup = section->DupTccb(rect, image, 0, -1, 0, nullptr);
    }
    ~RectDuplicate() {
        if (m_pDup) m_pDup->DisposeMySelf();
    }
    RectDuplicate(const RectDuplicate&) = delete;
    RectDuplicate& operator=(const RectDuplicate&) = delete;
    QelZTccb* Get() const noexcept { return m_pDup; }

private:
    QelZTccb* m_pDup;
};

// Rows from source row sy (destination row dy) to the next block-row boundary of either image.
inline int64_t BandRows(int64_t sy, int64_t dy, int64_t bottom, int64_t sH, int64_t dH) noexcept {
    const int64_t srcEnd = (FloorDiv(sy, sH) + 1) * sH;
    const int64_t dstEnd = (FloorDiv(dy, dH) + 1) * dH;
    return std::min({bottom - sy, srcEnd - sy, dstEnd - dy});
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Block-wise copy

int16_t QelZTccbTools::BlockTransfer(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZPoint& dstPos,
                                     QelZProgress* progress) {
    if (!src || !dst) return kQelZTccbErrRefused;
    const int64_t l = srcRect.left, t = srcRect.top, r = srcRect.right, b = srcRect.bottom;
    const int64_t w = r - l, h = b - t;
    // Nothing to copy: the valid rectangle is not pulled toward an empty one.
    if (w <= 0 || h <= 0) return 0;
    const int64_t x = dstPos.x, y = dstPos.y;
    if (x + w > INT32_MAX || y + h > INT32_MAX) return kQelZTccbErrRefused;
    const int32_t ps = src->GetPixelSize();
    if (ps < 1 || ps != dst->GetPixelSize() || src->GetBlockWidth() <= 0 || dst->GetBlockWidth() <= 0)
        return kQelZTccbErrPixelSize;

    if (src == dst && Meet(l, t, r, b, x, y, x + w, y + h)) {
        // The copy would read what it has just written: it reads a duplicate instead.
        RectDuplicate dup(src, srcRect);
        if (!dup.Get()) return kQelZTccbErrNoMemory;
        return BlockTransfer(dup.Get(), srcRect, dst, dstPos, nullptr);
    }

    const int32_t sW = src->GetBlockWidth(), sH = src->GetBlockHeight();
    const int32_t dW = dst->GetBlockWidth(), dH = dst->GetBlockHeight();
    const QelZPoint srcSize(sW, sH), dstSize(dW, dH);

    if (progress) {
        // One step per source piece: the bands times the source block columns of a band.
        int64_t bands = 0;
        for (int64_t sy = t; sy < b; ++bands) sy += BandRows(sy, y + (sy - t), b, sH, dH);
        const int64_t pieces = bands * (FloorDiv(r - 1, sW) - FloorDiv(l, sW) + 1);
        progress->StartProgress(int32_t(std::min<int64_t>(pieces, INT32_MAX)));
    }

    int16_t status = 0;
    for (int64_t sy = t; sy < b && status == 0;) {
        const int64_t dy = y + (sy - t);
        const int64_t rows = BandRows(sy, dy, b, sH, dH);
        const int32_t srcRow = int32_t(FloorDiv(sy, sH));
        const int32_t dstRow = int32_t(FloorDiv(dy, dH));
        const int32_t srcTop = int32_t(sy - int64_t(srcRow) * sH);
        const int32_t dstTop = int32_t(dy - int64_t(dstRow) * dH);
        for (int64_t sx = l; sx < r;) {
            if (progress) {
                progress->Progress(1, 1);
                if (progress->IsCancel()) {
                    status = kQelZTccbCancelled;
                    break;
                }
            }
            const int32_t srcCol = int32_t(FloorDiv(sx, sW));
            const int64_t pieceEnd = std::min<int64_t>(r, (int64_t(srcCol) + 1) * sW);
            QelZTccbPixelBlock from;
            if ((status = src->LockPixelBlockForReference(&from, srcCol, srcRow)) != 0) break;
            for (int64_t px = sx; px < pieceEnd;) {
                const int64_t dx = x + (px - l);
                const int32_t dstCol = int32_t(FloorDiv(dx, dW));
                const int64_t run = std::min<int64_t>(pieceEnd - px, (int64_t(dstCol) + 1) * dW - dx);
                const int32_t dstLeft = int32_t(dx - int64_t(dstCol) * dW);
                // A part that covers its destination block whole needs no copy of the old pixels.
                const uint8_t whole = (run == dW && rows == dH) ? 1 : 0;
                QelZTccbPixelBlock to;
                if ((status = dst->LockPixelBlockForModify(&to, dstCol, dstRow, whole)) != 0) break;
                const int32_t srcLeft = int32_t(px - int64_t(srcCol) * sW);
                const QelZRect part(srcLeft, srcTop, srcLeft + int32_t(run), srcTop + int32_t(rows));
                const QelZPoint at(dstLeft, dstTop);
                if (ps == 4)
                    BlockBitBlt(from.memory, srcSize, part, to.memory, dstSize, at);
                else
                    BlockBitBltN(ps, from.memory, srcSize, part, to.memory, dstSize, at);
                if ((status = dst->UnlockPixelBlock(&to, 1)) != 0) break;
                px += run;
            }
            const int16_t unlock = src->UnlockPixelBlock(&from, 0);
            if (status == 0) status = unlock;
            if (status != 0) break;
            sx = pieceEnd;
        }
        sy += rows;
    }

    dst->UpdateValidRect(int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h));
    if (progress) progress->EndProgress();
    return status;
}

// ---------------------------------------------------------------------------------------------
// Line-wise copy with an alpha-blend method

int16_t QelZTccbTools::BlockTransferEx(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZPoint& dstPos,
                                       _ALPHABLEND_METHOD method, _ZOOMQUALITY, QelZProgress*) {
    const int64_t l = srcRect.left, t = srcRect.top, r = srcRect.right, b = srcRect.bottom;
    const int64_t w = r - l, h = b - t;
    if (w < 1 || h < 1) return 0;
    if (!src || !dst) return kQelZTccbErrRefused;
    if (src->GetPixelSize() != 4 || dst->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    const int64_t x = dstPos.x, y = dstPos.y;
    if (x + w > INT32_MAX || y + h > INT32_MAX) return kQelZTccbErrRefused;
    const QelZRect dstRect(int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h));

    if (src == dst && Overlap(l, t, r, b, x, y, x + w, y + h)) {
        // The readers would meet lines the writer has already changed: read a duplicate.
        RectDuplicate dup(src, srcRect);
        if (!dup.Get()) return kQelZTccbErrNoMemory;
        return BlockTransferEx(dup.Get(), srcRect, dst, dstPos, method, 0, nullptr);
    }

    using S = QelZTccbSequential;
    const bool copy = method == ALPHABLEND_COPY;
    // Method 1 mixes the colour by the source alpha; every other method composites.
    const uint32_t blendMode = method == ALPHABLEND_SRCALPHA ? S::kModeMixColor : S::kModeOver;
    S* srcLines = src->BeginSequentialAccess(srcRect, 0, 0, 0, S::kModeCopy, nullptr, nullptr);
    S* dstLines = copy ? nullptr : dst->BeginSequentialAccess(dstRect, 0, 0, 0, S::kModeCopy, nullptr, nullptr);
    S* writer = dst->BeginSequentialAccess(dstRect, 1, 0, 0, S::kModeCopy, nullptr, nullptr);

    int16_t status = 0;
    const bool opened = srcLines && writer && (copy || dstLines);
    if (!opened) {
        status = kQelZTccbErrSequential;
    } else {
        for (int64_t i = 0; i < h; ++i) {
            void* line;
            if (copy) {
                line = srcLines->GetLine();
                if (!line) {
                    status = kQelZTccbErrSequential;
                    break;
                }
            } else {
                line = dstLines->GetLine();
                const void* from = line ? srcLines->GetLine() : nullptr;
                if (!from) {
                    status = kQelZTccbErrSequential;
                    break;
                }
                // The destination reader's line is combined in place; it is not read again.
                QelZTccb::TransferPixelBlock(line, from, int32_t(w), blendMode, 4, nullptr, nullptr);
            }
            if ((status = writer->SetLine(line)) != 0) break;
        }
    }
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(writer, &endStatus);
    QelZTccb::EndSequentialAccess(dstLines);
    QelZTccb::EndSequentialAccess(srcLines);
    // The last row of blocks is written as the writer ends: its failure is the copy's too.
    if (status == 0) status = endStatus;
    if (opened) dst->UpdateValidRect(dstRect);
    return status;
}

// ---------------------------------------------------------------------------------------------
// Row-wise copy through oriented access

int16_t QelZTccbTools::BlockXFer(QelZTccb* src, const _QELZRECT& srcRect, const _QELZPOINT& dstPos, QelZTccb* dst) {
    if (!src) return kQelZTccbErrRefused;
    if (!dst) dst = src;
    const int64_t l = srcRect.left, t = srcRect.top, r = srcRect.right, b = srcRect.bottom;
    const int64_t w = r - l, h = b - t;
    const int64_t x = dstPos.x, y = dstPos.y;
    if (x + w > INT32_MAX || y + h > INT32_MAX) return kQelZTccbErrRefused;

    if (src == dst && w > 0 && h > 0 && Overlap(l, t, r, b, x, y, x + w, y + h)) {
        // Rows would be read after rows above them were written: read a duplicate of the image.
        QelZTccb* dup = src->DupTccb(-1, 0, nullptr);
        if (!dup) return kQelZTccbErrNoMemory;
        // The last holder hands the duplicate back to its section.
        QelZObjContainer<QelZTccb> holder(dup);
        return BlockXFer(dup, srcRect, dstPos, dst);
    }
    if (src->GetPixelSize() != dst->GetPixelSize()) return kQelZTccbErrRefused;

    constexpr QelZTccbPixelsIO::_ORIENTATION ORIENTATION_NORMAL = QelZTiffExifTypeDefine::ORIENTATION_NORMAL;
    QelZTccbPixelsIO reader;
    int16_t status = reader.BeginAccess(src, ORIENTATION_NORMAL, 0, &srcRect, 1);
    if (status != 0) return status;
    const int64_t rowBytes = int64_t(reader.GetLineLength()) * src->GetPixelSize();
    QelZBuffer<unsigned char> row;
    if (rowBytes > INT32_MAX || !row.New(int32_t(rowBytes))) {
        reader.EndAccess(nullptr);
        return kQelZTccbErrRefused;
    }
    const _QELZRECT dstRect = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    QelZTccbPixelsIO writer;
    status = writer.BeginAccess(dst, ORIENTATION_NORMAL, 1, &dstRect, 1);
    if (status == 0) {
        for (int64_t i = 0; i < h; ++i) {
            if ((status = reader.GetPixels(row.GetData())) != 0) break;
            if ((status = writer.SetPixels(row.GetData())) != 0) break;
        }
        writer.EndAccess(nullptr);
    }
    reader.EndAccess(nullptr);
    return status;
}
