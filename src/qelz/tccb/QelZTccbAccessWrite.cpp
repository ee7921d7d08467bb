// QelZTccbAccess: masked copies between pixel buffers and the block-by-block write of a
// rectangle into a tiled image.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qelz/tccb/QelZTccb.h"
#include "qelz/tccb/QelZTccbAccess.h"
#include "qelz/tccb/QelZTccbStatus.h"

namespace {

inline int64_t FloorDiv(int64_t a, int64_t d) noexcept {
    int64_t q = a / d;
    if (a % d < 0) --q;
    return q;
}

// Narrows [lo, hi) of offsets u so that start + u stays inside [0, extent).
inline void Narrow(int64_t start, int64_t extent, int64_t* lo, int64_t* hi) noexcept {
    *lo = std::max(*lo, -start);
    *hi = std::min(*hi, extent - start);
}

}  // namespace

int32_t QelZTccbAccess::BlitWithMask(const _QELZPIXEL32* src, const QelZPoint& srcSize, const QelZRect& srcRect,
                                     const _QELZPIXEL32* mask, const QelZPoint& maskSize, const QelZPoint& maskPoint,
                                     _QELZPIXEL32* dst, const QelZPoint& dstSize, const QelZPoint& dstPoint,
                                     bool* changed) const {
    if (changed) *changed = false;
    if (!src || !dst || srcRect.IsEmpty()) return 0;
    // Offsets (u, v) from the rectangle's corner that every buffer holds.
    int64_t u0 = 0, u1 = srcRect.Width(), v0 = 0, v1 = srcRect.Height();
    Narrow(srcRect.left, srcSize.x, &u0, &u1);
    Narrow(srcRect.top, srcSize.y, &v0, &v1);
    Narrow(dstPoint.x, dstSize.x, &u0, &u1);
    Narrow(dstPoint.y, dstSize.y, &v0, &v1);
    if (mask) {
        Narrow(maskPoint.x, maskSize.x, &u0, &u1);
        Narrow(maskPoint.y, maskSize.y, &v0, &v1);
    }
    if (u1 <= u0 || v1 <= v0) return 0;
    const int32_t n = int32_t(u1 - u0);
    const size_t srcRow = size_t(srcSize.x), dstRow = size_t(dstSize.x), maskRow = mask ? size_t(maskSize.x) : 0;
    // The channel mask laid out as a pixel in memory: its byte k is channel k.
    const uint32_t cm = GetChannelMask();
    const _QELZPIXEL32 cmPixel = {uint8_t(cm), uint8_t(cm >> 8), uint8_t(cm >> 16), uint8_t(cm >> 24)};
    uint32_t cmWord;
    std::memcpy(&cmWord, &cmPixel, 4);
    std::vector<_QELZPIXEL32> scratch;
    if (mask && !IsPlain()) scratch.resize(size_t(n));
    bool any = false;
    for (int64_t v = v0; v < v1; ++v) {
        const _QELZPIXEL32* s = src + size_t(srcRect.top + v) * srcRow + size_t(srcRect.left + u0);
        _QELZPIXEL32* d = dst + size_t(dstPoint.y + v) * dstRow + size_t(dstPoint.x + u0);
        if (mask) {
            const _QELZPIXEL32* m = mask + size_t(maskPoint.y + v) * maskRow + size_t(maskPoint.x + u0);
            any |= BlendRowTracked(s, d, m, n, scratch.data());
        } else {
            for (int32_t i = 0; i < n; ++i) {
                uint32_t sw, dw;
                std::memcpy(&sw, &s[i], 4);
                std::memcpy(&dw, &d[i], 4);
                const uint32_t r = (sw & cmWord) | (dw & ~cmWord);
                if (r != dw) {
                    std::memcpy(&d[i], &r, 4);
                    any = true;
                }
            }
        }
    }
    if (changed) *changed = any;
    return int32_t(v1 - v0);
}

int32_t QelZTccbAccess::BlockBitBltWithMask(const _QELZPIXEL32* src, const QelZPoint& srcSize,
                                            const QelZRect& srcRect, const _QELZPIXEL32* mask,
                                            const QelZPoint& maskSize, const QelZPoint& maskPoint,
                                            _QELZPIXEL32* dst, const QelZPoint& dstSize,
                                            const QelZPoint& dstPoint) const {
    return BlitWithMask(src, srcSize, srcRect, mask, maskSize, maskPoint, dst, dstSize, dstPoint, nullptr);
}

int16_t QelZTccbAccess::SetPixel(QelZTccb* tccb, const QelZRect& dstRect, const QelZRect& srcRect,
                                 const _QELZPIXEL32* src, const QelZPoint& srcSize, const QelZRect& maskRect,
                                 const _QELZPIXEL32* mask, const QelZPoint& maskSize) {
    if (!tccb) return kQelZTccbErrRefused;
    if (!mask && IsChannelMaskFull()) return tccb->SetPixel(dstRect, srcRect, src, srcSize);
    const int64_t w = dstRect.Width(), h = dstRect.Height();
    if (srcRect.Width() != w || srcRect.Height() != h || maskRect.Width() != w || maskRect.Height() != h)
        return kQelZTccbErrRectSize;
    if (tccb->GetPixelSize() != 4) return kQelZTccbErrPixelSize;
    // Nothing to write: the valid rectangle is not pulled toward an empty one.
    if (dstRect.IsEmpty() || !src) return 0;

    // The part of dstRect whose source and mask lie inside their buffers, in image coordinates.
    int64_t x0 = dstRect.left, x1 = dstRect.right, y0 = dstRect.top, y1 = dstRect.bottom;
    auto clip = [&](const QelZRect& r, const QelZPoint& size) {
        const int64_t dx = int64_t(dstRect.left) - r.left, dy = int64_t(dstRect.top) - r.top;
        x0 = std::max<int64_t>(x0, dx);
        x1 = std::min<int64_t>(x1, dx + std::max<int32_t>(size.x, 0));
        y0 = std::max<int64_t>(y0, dy);
        y1 = std::min<int64_t>(y1, dy + std::max<int32_t>(size.y, 0));
    };
    clip(srcRect, srcSize);
    if (mask) clip(maskRect, maskSize);

    if (x0 < x1 && y0 < y1) {
        const int64_t W = tccb->GetBlockWidth(), H = tccb->GetBlockHeight();
        if (W <= 0 || H <= 0) return kQelZTccbErrRefused;
        const QelZPoint blockSize{int32_t(W), int32_t(H)};
        const int64_t r0 = FloorDiv(y0, H), r1 = FloorDiv(y1 - 1, H);
        const int64_t c0 = FloorDiv(x0, W), c1 = FloorDiv(x1 - 1, W);
        for (int64_t r = r0; r <= r1; ++r) {
            const int64_t top = std::max<int64_t>(y0, r * H), bottom = std::min<int64_t>(y1, (r + 1) * H);
            for (int64_t c = c0; c <= c1; ++c) {
                const int64_t left = std::max<int64_t>(x0, c * W), right = std::min<int64_t>(x1, (c + 1) * W);
                const QelZRect part(int32_t(srcRect.left + (left - dstRect.left)),
                                    int32_t(srcRect.top + (top - dstRect.top)),
                                    int32_t(srcRect.left + (right - dstRect.left)),
                                    int32_t(srcRect.top + (bottom - dstRect.top)));
                const QelZPoint maskAt(int32_t(maskRect.left + (left - dstRect.left)),
                                       int32_t(maskRect.top + (top - dstRect.top)));
                const QelZPoint blockAt(int32_t(left - c * W), int32_t(top - r * H));
                QelZTccbPixelBlock lock;
                if (const int16_t st = tccb->LockPixelBlockForModify(&lock, int32_t(c), int32_t(r), 0)) return st;
                // No image lock is held while the pixels are blended.
                bool changed = false;
                BlitWithMask(src, srcSize, part, mask, maskSize, maskAt, static_cast<_QELZPIXEL32*>(lock.memory),
                             blockSize, blockAt, &changed);
                // A block whose pixels all stayed is unlocked unchanged, so that a shared block
                // is not split by a write that changed nothing.
                if (const int16_t st = tccb->UnlockPixelBlock(&lock, changed ? 1 : 0)) return st;
            }
        }
    }
    tccb->UpdateValidRect(dstRect);
    return 0;
}
