// Stretching a rectangle of one tiled image onto a rectangle of another by nearest sampling:
// through a mapping, line by line, and block by block with integer ratios.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "qelz/colour/QelZColorBlend.h"
#include "qelz/geometry/QelZMapping2.h"
#include "qelz/runtime/QelZProgress.h"
#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbSection.h"
#include "qelz/tccb/QelZTccbSequential.h"
#include "qelz/tccb/QelZTccbTools.h"

namespace {

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// floor(v x k / 65536); the callers keep |v x k| below 2^63.
inline int64_t MulFix(int64_t v, int64_t k) noexcept { return (v * k) >> 16; }

inline int64_t Clamp32(int64_t v) noexcept { return std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX); }

// The identity of a missing mapping: made once, never changed.
const QelZMapping2& IdentityMapping() {
    static const QelZMapping2 identity;
    return identity;
}

bool BothHold4Bytes(const QelZTccb* src, const QelZTccb* dst) noexcept {
    return src->GetPixelSize() == 4 && dst->GetPixelSize() == 4 && src->GetBlockWidth() > 0 &&
           dst->GetBlockWidth() > 0;
}

// Fills dstRect of dst with the nearest source pixels through the mapping, written by a line
// writer with the given optimise mode, transfer mode and blender. Grows dst's valid rectangle by
// dstRect whatever happens.
int16_t SampleNearest(QelZTccb* src, QelZTccb* dst, const QelZRect& dstRect, const QelZMapping2& mapping,
                      uint8_t optimize, uint32_t mode, const QelZColorBlend* blender, QelZProgress* progress) {
    using S = QelZTccbSequential;
    const int32_t ox = mapping.GetOffsetINT().x, oy = mapping.GetOffsetINT().y;
    const int32_t fwd = mapping.GetFact0x10000(), inv = mapping.GetRFact0x10000();
    const QelZRect from = QelZTccbTools::CalcStretchSourceRect(dstRect, ox, oy, fwd, inv);
    const int64_t sw = from.Width(), sh = from.Height();
    const int64_t L = dstRect.left, T = dstRect.top;
    const int64_t dw = dstRect.Width(), dh = dstRect.Height();

    S* reader = src->BeginSequentialAccess(from, 0, 0, 0, S::kModeCopy, nullptr, nullptr);
    S* writer = dst->BeginSequentialAccess(dstRect, 1, optimize, 0, mode, nullptr, blender);
    // The output line, then the source column of every output column (relative to from.left).
    uint32_t* line = (reader && writer) ? new (std::nothrow) uint32_t[size_t(dw) * 2] : nullptr;

    int16_t status = 0;
    if (!reader || !writer) {
        status = kQelZTccbErrSequential;
    } else if (!line) {
        status = kQelZTccbErrNoMemory;
    } else {
        uint32_t* columns = line + dw;
        for (int64_t k = 0; k < dw; ++k)
            columns[k] = uint32_t(std::min<int64_t>(std::max<int64_t>(MulFix(L + k - ox, inv) - from.left, 0), sw - 1));
        if (progress) progress->StartProgress(int32_t(dh));
        int64_t current = -1;  // source row of the reader's current line
        const uint32_t* sourceLine = nullptr;
        int64_t built = -1;  // source row the output line was built from
        for (int64_t j = 0; j < dh; ++j) {
            if (progress) {
                progress->Progress(1, 1);
                if (progress->IsCancel()) {
                    status = kQelZTccbCancelled;
                    break;
                }
            }
            const int64_t sy = std::min<int64_t>(std::max<int64_t>(MulFix(T + j - oy, inv) - from.top, 0), sh - 1);
            if (sy > current) {
                // Rows between are skipped unread; rows are never read twice.
                if (sy > current + 1) reader->SkipLine(int32_t(sy - current - 1));
                sourceLine = static_cast<const uint32_t*>(reader->GetLine());
                if (!sourceLine) {
                    status = kQelZTccbErrSequential;
                    break;
                }
                current = sy;
            }
            if (built != current) {
                for (int64_t k = 0; k < dw; ++k) line[k] = sourceLine[columns[k]];
                built = current;
            }
            if ((status = writer->SetLine(line)) != 0) break;
        }
        if (progress) progress->EndProgress();
    }
    int16_t endStatus = 0;
    QelZTccb::EndSequentialAccess(writer, &endStatus);
    QelZTccb::EndSequentialAccess(reader);
    delete[] line;
    if (status == 0) status = endStatus;
    dst->UpdateValidRect(dstRect);
    return status;
}

// Integer stretch of one axis: the source coordinate of destination coordinate v.
struct StretchAxis {
    int64_t srcExtent, dstExtent, shift;
    int64_t At(int64_t v) const noexcept { return Clamp32(srcExtent * v / dstExtent - shift); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Source rectangle of a destination rectangle

QelZRect QelZTccbTools::CalcStretchSourceRect(const QelZRect& dstRect, int32_t ox, int32_t oy, int32_t fwd,
                                              int32_t inv) noexcept {
    const int64_t L = dstRect.left, T = dstRect.top, R = dstRect.right, B = dstRect.bottom;
    int64_t left = Clamp32(MulFix(L - ox, inv));
    int64_t top = Clamp32(MulFix(T - oy, inv));
    int64_t right, bottom;
    if (inv <= 65536) {
        right = Clamp32(MulFix(R - ox - 1, inv) + 1);
        bottom = Clamp32(MulFix(B - oy - 1, inv) + 1);
    } else {
        right = Clamp32(MulFix(R - ox, inv));
        bottom = Clamp32(MulFix(B - oy, inv));
    }
    // The estimate already holds every pixel the samples take; the widening only brings the
    // forward image over the whole destination. A degenerate scale (fwd 0) would widen without
    // end: the passes are bounded, which changes no sample.
    constexpr int kMaxPasses = 4096;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool changed = false;
        const int64_t l2 = MulFix(left, fwd) + ox;
        const int64_t t2 = MulFix(top, fwd) + oy;
        int64_t r2, b2;
        if (fwd > 65536) {
            r2 = MulFix(right, fwd) + ox;
            b2 = MulFix(bottom, fwd) + oy;
        } else {
            r2 = MulFix(right - 1, fwd) + ox + 1;
            b2 = MulFix(bottom - 1, fwd) + oy + 1;
        }
        if (L < l2 && left > INT32_MIN) --left, changed = true;
        if (r2 < R && right < INT32_MAX) ++right, changed = true;
        if (T < t2 && top > INT32_MIN) --top, changed = true;
        if (b2 < B && bottom < INT32_MAX) ++bottom, changed = true;
        if (!changed) break;
    }
    // Coordinates clamped at the edge of the plane keep at least one pixel.
    if (right <= left) left = right - 1;
    if (bottom <= top) top = bottom - 1;
    return QelZRect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom));
}

// ---------------------------------------------------------------------------------------------
// Stretch through a mapping

int16_t QelZTccbTools::StretchTransferEx(QelZTccb* src, QelZTccb* dst, const QelZRect& dstRect,
                                         const QelZMapping2* mapping, _ALPHABLEND_METHOD method, _ZOOMQUALITY quality,
                                         const QelZColorBlend* blend, QelZProgress* progress) {
    if (dstRect.Width() < 1 || dstRect.Height() < 1) return 0;
    if (!blend || (method != ALPHABLEND_SRCALPHA && method != ALPHABLEND_COMPOSITE))
        return StretchTransferExInternal(src, dst, dstRect, mapping, method, quality, progress);
    if (!mapping) mapping = &IdentityMapping();
    if (!src || !dst) return kQelZTccbErrRefused;
    if (!BothHold4Bytes(src, dst)) return kQelZTccbErrPixelSize;
    return SampleNearest(src, dst, dstRect, *mapping, 1, QelZTccbSequential::kModeBlender, blend, progress);
}

int16_t QelZTccbTools::StretchTransferExInternal(QelZTccb* src, QelZTccb* dst, const QelZRect& dstRect,
                                                 const QelZMapping2* mapping, _ALPHABLEND_METHOD method,
                                                 _ZOOMQUALITY quality, QelZProgress* progress) {
    if (dstRect.Width() < 1 || dstRect.Height() < 1) return 0;
    const QelZPoint at(dstRect.left, dstRect.top);
    if (method != ALPHABLEND_MULTIPLYALPHA) {
        // Nothing to scale: the alpha-blend copy does it.
        if (!mapping) return BlockTransferEx(src, dstRect, dst, at, method, quality, progress);
        if (mapping->GetFact0x10000() == 65536) {
            const int64_t ox = mapping->GetOffsetINT().x, oy = mapping->GetOffsetINT().y;
            const int64_t l = dstRect.left - ox, t = dstRect.top - oy, r = dstRect.right - ox, b = dstRect.bottom - oy;
            // An offset rectangle beyond the 32-bit plane is left to the sampling, which clamps.
            if (Clamp32(l) == l && Clamp32(t) == t && Clamp32(r) == r && Clamp32(b) == b)
                return BlockTransferEx(src, QelZRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b)), dst, at, method,
                                       quality, progress);
        }
    }
    if (!mapping) mapping = &IdentityMapping();
    if (!src || !dst) return kQelZTccbErrRefused;
    if (!BothHold4Bytes(src, dst)) return kQelZTccbErrPixelSize;
    using S = QelZTccbSequential;
    uint32_t mode;
    switch (method) {
        case ALPHABLEND_COMPOSITE: mode = S::kModeOver; break;
        case ALPHABLEND_MULTIPLYALPHA: mode = S::kModeMulAlpha; break;
        case ALPHABLEND_SRCALPHA: mode = S::kModeMixColor; break;
        default: mode = S::kModeCopy; break;
    }
    return SampleNearest(src, dst, dstRect, *mapping, 0, mode, nullptr, progress);
}

// ---------------------------------------------------------------------------------------------
// Block-wise integer stretch

int16_t QelZTccbTools::StretchTransfer(QelZTccb* src, const QelZRect& srcRect, QelZTccb* dst, const QelZRect& dstRect,
                                       unsigned char alignToBlocks) {
    if (!src || !dst) return kQelZTccbErrRefused;
    const int64_t sl = srcRect.left, st = srcRect.top, sr = srcRect.right, sb = srcRect.bottom;
    const int64_t L = dstRect.left, T = dstRect.top, R = dstRect.right, B = dstRect.bottom;
    const int64_t sw = sr - sl, sh = sb - st, dw = R - L, dh = B - T;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return kQelZTccbErrRefused;
    if (!BothHold4Bytes(src, dst)) return kQelZTccbErrPixelSize;
    const int32_t bw = dst->GetBlockWidth(), bh = dst->GetBlockHeight();
    // Extents whose ratios or block parts do not fit 32 bits.
    if (sw > INT32_MAX || sh > INT32_MAX || dw > INT32_MAX - bw || dh > INT32_MAX - bh) return kQelZTccbErrRefused;

    if (src == dst && std::max(sl, L) <= std::min(sr, R) && std::max(st, T) <= std::min(sb, B)) {
        // Blocks written would be sampled again: sample a duplicate of the source rectangle.
        QelZTccbSection* section = src->GetSection();
        if (!section) return kQelZTccbErrRefused;
        QelZTccb* dup;
        {
            QelZStBlock<QelZBlockSemaphore> lock(&src->GetTccbLock());
            dup = section->DupTccb(srcRect, src, 0, -1, 0, nullptr);
        }
        if (!dup) return kQelZTccbErrNoMemory;
        const int16_t status = StretchTransfer(dup, srcRect, dst, dstRect, 0);
        dup->DisposeMySelf();
        return status;
    }

    // Source column of destination column x: sw x x / dw + sl - hx, hx = L x sw / dw; rows alike.
    const StretchAxis cols{sw, dw, L * sw / dw - sl};
    const StretchAxis rows{sh, dh, T * sh / dh - st};
    const QelZPoint blockSize(bw, bh);
    int16_t status = 0;
    // Every block the destination rectangle touches. Aligned, a block is filled from its corner
    // (its part before dstRect's left or top edge included); otherwise from dstRect's edges.
    const int64_t r0 = FloorDiv(T, bh), r1 = FloorDiv(B - 1, bh);
    const int64_t c0 = FloorDiv(L, bw), c1 = FloorDiv(R - 1, bw);
    for (int64_t r = r0; r <= r1 && status == 0; ++r) {
        const int64_t y = alignToBlocks ? r * bh : std::max(T, r * bh);
        const int64_t top = rows.At(y);
        const int64_t bottom = std::max(sb, top + 1);
        for (int64_t c = c0; c <= c1; ++c) {
            const int64_t x = alignToBlocks ? c * bw : std::max(L, c * bw);
            const int64_t left = cols.At(x);
            const int64_t right = std::max(sr, left + 1);
            const QelZRect part(int32_t(x - c * bw), int32_t(y - r * bh), int32_t(x - c * bw + (R - x)),
                                int32_t(y - r * bh + (B - y)));
            // A part that covers the block whole needs no copy of its old pixels.
            const uint8_t whole = (part.left == 0 && part.top == 0 && part.right >= bw && part.bottom >= bh) ? 1 : 0;
            QelZTccbPixelBlock lock;
            if ((status = dst->LockPixelBlockForModify(&lock, int32_t(c), int32_t(r), whole)) != 0) break;
            status = BlockStretchBlt(src, QelZRect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)),
                                     lock.memory, blockSize, part);
            const int16_t unlock = dst->UnlockPixelBlock(&lock, 1);
            if (status == 0) status = unlock;
            if (status != 0) break;
        }
    }
    dst->UpdateValidRect(dstRect);
    return status;
}

int16_t QelZTccbTools::BlockStretchBlt(QelZTccb* src, const QelZRect& srcRect, void* dstPixels,
                                       const QelZPoint& dstSize, const QelZRect& dstPart) {
    if (!src || !dstPixels) return kQelZTccbErrRefused;
    if (src->GetPixelSize() != 4 || src->GetBlockWidth() <= 0) return kQelZTccbErrPixelSize;
    const int64_t sl = srcRect.left, st = srcRect.top;
    const int64_t sw = srcRect.Width(), sh = srcRect.Height();
    const int64_t dw = dstPart.Width(), dh = dstPart.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    if (sw > INT32_MAX || sh > INT32_MAX || dw > INT32_MAX || dh > INT32_MAX) return kQelZTccbErrRefused;
    // The part clipped to the array; j and i count from the part's own corner.
    const int64_t j0 = std::max<int64_t>(0, -int64_t(dstPart.left));
    const int64_t j1 = std::min<int64_t>(dw, int64_t(dstSize.x) - dstPart.left);
    const int64_t i0 = std::max<int64_t>(0, -int64_t(dstPart.top));
    const int64_t i1 = std::min<int64_t>(dh, int64_t(dstSize.y) - dstPart.top);
    if (j1 <= j0 || i1 <= i0) return 0;

    // Source column and row of every array column and row of the part; both grow monotonically,
    // so the pixels taken from one source block form one rectangle of the array.
    std::vector<int32_t> sx(size_t(j1 - j0)), sy(size_t(i1 - i0));
    for (int64_t j = j0; j < j1; ++j) sx[size_t(j - j0)] = int32_t(sl + sw * j / dw);
    for (int64_t i = i0; i < i1; ++i) sy[size_t(i - i0)] = int32_t(st + sh * i / dh);

    const int32_t W = src->GetBlockWidth(), H = src->GetBlockHeight();
    const size_t dstStride = size_t(dstSize.x);
    auto* out = static_cast<uint32_t*>(dstPixels);
    const size_t nx = sx.size(), ny = sy.size();
    for (size_t ia = 0; ia < ny;) {
        const int32_t row = src->BlockRowOf(sy[ia]);
        size_t ib = ia + 1;
        while (ib < ny && src->BlockRowOf(sy[ib]) == row) ++ib;
        const int64_t rowTop = int64_t(row) * H;
        for (size_t ja = 0; ja < nx;) {
            const int32_t col = src->BlockColumnOf(sx[ja]);
            size_t jb = ja + 1;
            while (jb < nx && src->BlockColumnOf(sx[jb]) == col) ++jb;
            const int64_t colLeft = int64_t(col) * W;
            // One lock per source block for all the pixels it gives.
            QelZTccbPixelBlock lock;
            if (const int16_t status = src->LockPixelBlockForReference(&lock, col, row)) return status;
            const auto* block = static_cast<const uint32_t*>(lock.memory);
            for (size_t i = ia; i < ib; ++i) {
                const uint32_t* from = block + size_t(sy[i] - rowTop) * size_t(W);
                uint32_t* to = out + size_t(dstPart.top + i0 + int64_t(i)) * dstStride + size_t(dstPart.left + j0);
                for (size_t j = ja; j < jb; ++j) to[j] = from[size_t(sx[j] - colLeft)];
            }
            if (const int16_t status = src->UnlockPixelBlock(&lock, 0)) return status;
            ja = jb;
        }
        ia = ib;
    }
    return 0;
}
